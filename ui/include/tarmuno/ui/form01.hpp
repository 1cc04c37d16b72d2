// The program's window. It owns every element, implements the calculator's
// view of them and wires each element's change signal to its operation.
#pragma once

#include "tarmuno/calculator.hpp"
#include "tarmuno/interfaces.hpp"

#include <QIcon>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QStyle;
class QTextEdit;
class QTimer;

namespace tarmuno::ui {

class ClickArea;

class Form01 final : public QWidget, public Elements {
    Q_OBJECT

public:
    // Runs the start-up sequence before returning; check ended() before
    // showing the window.
    Form01(SettingsStore& store, const Clock& clock, Messages& messages, QWidget* parent = nullptr);
    ~Form01() override;

    bool ended() const { return calculator_.ended(); }

    using QWidget::isVisible;
    using QWidget::setVisible;

    std::string text(TextField field) const override;
    void setText(TextField field, std::string_view text) override;
    int ratePosition() const override;
    void setRatePosition(int position) override;
    bool trackingChecked() const override;
    void setTrackingChecked(bool checked) override;
    bool isVisible(InfoBox box) const override;
    void setVisible(InfoBox box, bool visible) override;
    void setFeeExplanation(std::string_view text) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildElements();
    void wireEvents();
    QLineEdit* field(TextField field) const;

    QIcon background_;  // picks the 1x or 2x picture for the screen
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label3_ = nullptr;
    QLabel* label4_ = nullptr;
    QLabel* label5_ = nullptr;
    ClickArea* image1_ = nullptr;
    QLineEdit* saatUcreti_ = nullptr;
    QScrollBar* sSaatUcreti_ = nullptr;
    QLineEdit* baslangic_ = nullptr;
    QLineEdit* cikis_ = nullptr;
    QLineEdit* ucret_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QCheckBox* cTakip_ = nullptr;
    QLineEdit* bilgi1_ = nullptr;
    QTextEdit* bilgi2_ = nullptr;
    QTimer* timer1_ = nullptr;
    QStyle* style_ = nullptr;

    Calculator calculator_;
};

}  // namespace tarmuno::ui
