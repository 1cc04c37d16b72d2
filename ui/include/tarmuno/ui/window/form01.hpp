// The calculator window: every element, the Elements the calculator works
// on, and its keys and look. What a change means is its controller's
// (tarmuno/ui/table/table.hpp): the window only says what the user did.
#pragma once

// Beyond moc, which cannot read the standard library's C++20 headers.
#ifndef Q_MOC_RUN
#include "tarmuno/interfaces.hpp"
#endif

#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <string_view>

class QAction;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QScrollBar;
class QShortcut;
class QStyle;
class QTextEdit;

namespace tarmuno::ui {

class ClickArea;

class Form01 final : public QWidget, public Elements {
    Q_OBJECT

public:
    // `number` tells it from the program's other windows.
    explicit Form01(int number = 1, QWidget* parent = nullptr);
    ~Form01() override;

    // This window's number, from 1: its title's and its stays' in the ledger.
    int windowNumber() const { return number_; }
    // The title (and with it the name a screen reader says) with the number,
    // "Masa 2", or plainly "Tarmuno".
    void showNumberInTitle(bool shown);
    // " — 2" while the title shows the number, else empty.
    const QString& titleNumber() const { return titleNumber_; }
    // A free table's title ends with " (boş)".
    void showFree(bool free);
    // A paused stay's table says "mola" in its title.
    void showPaused(bool paused);
    // The program's icon, as every window of it shows it.
    static const QIcon& programIcon();
    // A rate shown without stepping the rate control's change handling, as
    // a stay's own rate; `stored` is the rate the settings hold, named in
    // the field's description while the two differ.
    void showRate(std::string_view rate, int position, std::string_view stored);

    // While on, what the window writes is the clock's: no news to a screen
    // reader.
    void setClockWrites(bool clockWrites) { clockWrites_ = clockWrites; }
    // Both times at once, without raising their change handling; with
    // `news`, each is told as the command's news even where it showed already.
    void showTimes(std::string_view start, std::string_view exit, bool news = true);
    // Tells a screen reader what the info boxes now show, or where the focus
    // is once they closed.
    void announceInfo();
    // "Tarife" and "Fiyat listesi yazdır" in the menus, disabled while the
    // program has no tariff store to give them.
    void setTariffAvailable(bool available);
    // "Sınıf" in the menus: the tariff's own bands ("Genel", an empty name)
    // and `classes`, `chosen` checked. Filled while tableClassesRequested()
    // is handled, as the menu opens.
    void showTableClasses(const QStringList& classes, const QString& chosen);
    // The window's class: in its menu's caption, its tooltip and the
    // description a screen reader says; the title stays short.
    void showTableClass(const QString& chosen);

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
    // What the user or the program changed; raised at once, also for the
    // program's own writes, as the calculator expects.
    void startChanged();
    void exitChanged();
    void rateStepped();
    void trackingToggled();
    // The user clicked "Gerçek zamanı takip et" (not the program's setting).
    void trackingClicked(bool checked);
    // F1 or a click on the name strip.
    void infoRequested();
    // Ctrl+N, or "Şimdi" in the start field's menu.
    void nowRequested();
    // Ctrl+L, or "Gün Defteri" in the start field's menu.
    void ledgerRequested();
    // Ctrl+Shift+N, or "Yeni pencere" in the start field's menu.
    void newWindowRequested();
    // Ctrl+Return, or "Hesap" in the start field's menu.
    void billRequested();
    // Ctrl+M, or "Masalar" in the start field's menu.
    void tablesRequested();
    // Ctrl+P: "Mola", the stay shown pauses or plays on.
    void pauseRequested();
    // "Vardiya kapat" in the start field's menu or the window's.
    void shiftCloseRequested();
    // "Tarife" in the start field's menu or the window's.
    void tariffRequested();
    // "Fiyat listesi yazdır" in the start field's menu or the window's.
    void priceListRequested();
    // The "Sınıf" menu opens: showTableClasses() fills it now.
    void tableClassesRequested();
    // A class chosen in it; empty: the tariff's own bands.
    void tableClassChosen(const QString& name);
    // Ctrl+Q.
    void quitRequested();
    // The window is painted for the first time.
    void firstPainted();
    // The window is about to close; ignoring the event keeps it open.
    void closing(QCloseEvent* event);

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
    void showStartFieldMenu(const QPoint& at);
    bool passTypingOn(QEvent* event);
    void coverFields(bool covered);
    bool holdsFocus(const QWidget* widget) const;

    QIcon scaledBackground_;  // built on first use, at scales other than 1 and 2
    bool painted_ = false;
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
    QStyle* style_ = nullptr;

    QAction* simdi_ = nullptr;  // Ctrl+N and the start field's menu
    QAction* gunDefteri_ = nullptr;  // Ctrl+L and the start field's menu
    QAction* yeniPencere_ = nullptr;  // Ctrl+Shift+N and the start field's menu
    QAction* hesap_ = nullptr;        // Ctrl+Return and the start field's menu
    QAction* masalar_ = nullptr;      // Ctrl+M and the start field's menu
    QAction* vardiya_ = nullptr;      // the start field's menu and the window's
    QAction* tarife_ = nullptr;       // the start field's menu and the window's
    QAction* fiyatListesi_ = nullptr;  // the start field's menu and the window's
    QAction* sinif_ = nullptr;         // its menu: the classes, the window's checked
    QShortcut* closeInfo_ = nullptr;
    bool fieldsCovered_ = false;
    bool clockWrites_ = false;  // while the clock's tick writes the fields
    QPointer<QWidget> focusBeforeCover_;

    const int number_;
    QString titleNumber_;  // " — 2" while the title shows the number
    bool free_ = false;
    bool paused_ = false;
};

}  // namespace tarmuno::ui
