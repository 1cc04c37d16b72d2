// The program's window. It owns every element, implements the calculator's
// view of them and wires each element's change signal to its operation.
#pragma once

#include "tarmuno/calculator.hpp"
#include "tarmuno/interfaces.hpp"
// Beyond moc, which cannot read the standard library's C++20 headers.
#ifndef Q_MOC_RUN
#include "tarmuno/ledger.hpp"
#include "tarmuno/stay_keeper.hpp"
#endif

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollBar;
class QShortcut;
class QStyle;
class QTextEdit;
class QTimer;

namespace tarmuno::ui {

class ClickArea;
class LedgerWindow;

class Form01 final : public QWidget, public Elements {
    Q_OBJECT

public:
    // Runs the start-up sequence before returning; check ended() before
    // showing the window. `number` tells it from the program's other windows.
    Form01(SettingsStore& store, const Clock& clock, Messages& messages, int number = 1,
           QWidget* parent = nullptr);
    ~Form01() override;

    bool ended() const { return calculator_.ended(); }

    // The stays shown are kept in `ledger` from now on: opened after the
    // first paint, written when the user pauses, closed by "Şimdi".
    void keepStaysIn(Ledger& ledger, const WallClock& clock);
    // "Gün Defteri" (Ctrl+L), made on first use.
    void showLedger();
    // Makes an earlier stay the one shown: its start back in the start field,
    // the stay shown until now kept as open first.
    void resumeStay(const Stay& stay);
    // This window's number, from 1: its title's and its stays' in the ledger.
    int windowNumber() const { return number_; }
    // The title (and with it the name a screen reader says) with the number,
    // "Tarmuno — 2", or plainly "Tarmuno"; its "Gün Defteri" follows.
    void showNumberInTitle(bool shown);
    // The ledger's row of the stay this window shows; 0 while it has none.
    std::int64_t shownStayRow() const { return keeper_ ? keeper_->shownRow() : 0; }
    // Which other open window shows a ledger row: its number, or 0. A stay
    // runs in one window at a time, so "Devam ettir" leaves those alone.
    using ShownElsewhere = std::function<int(std::int64_t row)>;
    void setShownElsewhere(ShownElsewhere shownElsewhere);
    // Another window closed: a stay it showed may be resumed here now.
    void otherWindowClosed();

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

signals:
    // Ctrl+Shift+N, or "Yeni pencere" in the start field's menu.
    void newWindowRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildElements();
    void buildInfoBoxes();
    void fixLook(QWidget* root);
    void wireEvents();
    void wireKeys();
    QLineEdit* field(TextField field) const;
    QWidget* infoBox(InfoBox box) const;

    // Keyboard and focus.
    void startStayNow();
    void toggleInfo();
    void stayChanged();
    void showStartFieldMenu(const QPoint& at);
    bool passTypingOn(QEvent* event);
    void coverFields(bool covered);
    bool holdsFocus(const QWidget* widget) const;

    QIcon scaledBackground_;  // built on first use, at scales other than 1 and 2
    bool iconSet_ = false;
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

    QAction* simdi_ = nullptr;  // Ctrl+N and the start field's menu
    QAction* gunDefteri_ = nullptr;  // Ctrl+L and the start field's menu
    QAction* yeniPencere_ = nullptr;  // Ctrl+Shift+N and the start field's menu
    QShortcut* closeInfo_ = nullptr;
    bool fieldsCovered_ = false;
    bool ticking_ = false;             // while the clock's tick writes the fields
    bool trackingSwitchedOn_ = false;  // by the user, and no tick since
    QPointer<QWidget> focusBeforeCover_;

    const int number_;
    QString titleNumber_;  // " — 2" while the title shows the number
    const Clock& clock_;
    Calculator calculator_;

    Ledger* ledger_ = nullptr;
    const WallClock* wallClock_ = nullptr;
    std::optional<StayKeeper> keeper_;
    QTimer* keepTimer_ = nullptr;  // the user's pause before the open stay is written
    QPointer<LedgerWindow> ledgerWindow_;
    ShownElsewhere shownElsewhere_;
};

}  // namespace tarmuno::ui
