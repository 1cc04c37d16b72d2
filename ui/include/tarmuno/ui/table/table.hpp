// A table of the floor: one calculator window and what drives it. The map
// of the classes and how a stay flows through them, from the window to the
// ledger's module and on to paper, is docs/architecture.md.
#pragma once

// Beyond moc, which cannot read the standard library's C++20 headers.
#ifndef Q_MOC_RUN
#include "tarmuno/calculator.hpp"
#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/stay_keeper.hpp"
#endif

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCloseEvent;
class QDialog;
class QTimer;

namespace tarmuno::ui {

class Form01;
class LedgerRoom;

class Table final : public QObject {
    Q_OBJECT

public:
    // Makes table `number`'s window and its controller and runs the start-up
    // sequence; check ended() before showing the window.
    static std::unique_ptr<Form01> open(SettingsStore& store, const Clock& clock,
                                        Messages& messages, int number = 1);
    // The controller of a window open() made.
    static Table* of(const Form01& view);

    Form01& view() const { return view_; }
    int number() const;
    bool ended() const { return calculator_.ended(); }

    // The stays shown are kept in `ledger` from now on: opened after the
    // first paint, written when the user pauses, closed by "Şimdi". With
    // `till`, the same ledger's voids and shift closes, Gün Defteri has the
    // till's buttons too.
    void keepStaysIn(Ledger& ledger);
    void keepStaysIn(Ledger& ledger, ShiftBook& till);
#ifndef Q_MOC_RUN
    template <LedgerAndShiftBook Both>
    void keepStaysIn(Both& both) {
        keepStaysIn(static_cast<Ledger&>(both), static_cast<ShiftBook&>(both));
    }
#endif
    // Stays begun from now on are priced by the tariff in force in
    // `tariffs`, each by its own version (none in force: the calculator's
    // rate). Only with a ledger (keepStaysIn first).
    void priceBy(TariffStore& tariffs);
    // The table class this window's stays are priced by ("Sınıf" in its
    // menus): kept in the settings under its number, taken by each stay
    // begun from now on; a running stay keeps the class it began with.
    // Empty: the tariff's own bands, as with a class the tariff lacks.
    void setTableClass(const std::string& name);
    const std::string& tableClass() const { return tableClass_; }
    // "Gün Defteri" (Ctrl+L), made on first use.
    void showLedger();
    // Makes an earlier stay the one shown: its start back in the start field,
    // the stay shown until now kept as open first.
    void resumeStay(const Stay& stay);
    // The ledger's row of the stay this table shows; 0 while it has none.
    std::int64_t shownStayRow() const { return keeper_ ? keeper_->shownRow() : 0; }
    // Which other open table shows a ledger row: its number, or 0. A stay
    // runs at one table at a time, so "Devam ettir" leaves those alone.
    using ShownElsewhere = std::function<int(std::int64_t row)>;
    void setShownElsewhere(ShownElsewhere shownElsewhere);
    // Another table's window closed: a stay it showed may be resumed here now.
    void otherWindowClosed();
    // The ledger changed: an open Gün Defteri shows it again.
    void ledgerChanged();

    // Whether a stay runs here.
    bool isFree() const { return free_; }
    // "Mola" (Ctrl+P): the stay shown pauses, or plays on; written to the
    // ledger before the window shows it. Only a stay a tariff prices.
    void togglePause();
    bool isPaused() const { return keeper_ && keeper_->paused(); }
    // Whether the stay shown is a customer's: busy, and started by the clerk
    // (or brought back from the ledger).
    bool isStarted() const { return !free_ && started_; }
    // Whether both times shown are times of day (HH:MM, 00-23 and 00-59).
    bool timesReadable() const;
    // Why "Taşı" cannot take the stay shown elsewhere; empty when it can.
    std::string handOverRefusal() const;
    // No stay runs from now on; the one shown is neither billed nor kept.
    void setFree();
    // A running stay from the ledger, back at this table: its start, its
    // exit (the clock's while tracking) and its own rate. Busy from now.
    void restore(const Stay& stay);
    // "Hesap": bills the stay shown, shows the amount to collect and leaves
    // the table free. False when it was refused or not confirmed.
    bool bill();
    // "Taşı": the stay shown, kept open, leaves this table for another,
    // which takes it with restore(); this table is free then. From its first
    // second: a stay the ledger has not taken yet goes as it stands. None
    // where handOverRefusal() says why.
    std::optional<Stay> handOver();
    // What the calculator priced for the stay shown, if it priced one.
    const FeeWorking* shown() const;
    // When the stay shown began.
    DateTime stayOpened() const;
    // Closing the window asks what becomes of a running stay, unless the
    // program is ending and has asked once for every table.
    void setAskOnClose(bool ask) { askOnClose_ = ask; }
    // A stay runs here that closing the window would lose or leave open.
    bool hasStayToAskAbout() const;
    // "Gün Defteri", made on first use; none without a ledger, or when the
    // ledger room cannot be loaded (which is told).
    QDialog* ledgerWindow();
    // Whether its Gün Defteri is open on the screen now.
    bool showsLedger() const;

signals:
    // Free or busy, the times or the fee changed.
    void changed();
    // This table wrote to the ledger.
    void wroteLedger();

private:
    Table(Form01& view, SettingsStore& store, const Clock& clock, Messages& messages);

    void wire();
    void startNow();
    void tick();
    void stayChanged();
    void startTyped();
    void toggleInfo();
    void closing(QCloseEvent* event);
    void becomeBusy();
    void becomeFree();
    void showTimesNow();
    void showStoredRate();
    // Bills what `working` priced, after the checks; the amount is shown
    // over the window, or alone when the window is going.
    bool billShown(bool windowGoing);
    bool refused(const FeeWorking& working);
    bool confirmedLong(const FeeWorking& working);
    void showAmount(const FeeWorking& working, const std::optional<Stay>& billed, bool alone);
    void keepOpenNow();
    void showStayRate(const Stay& stay);
    bool resumeAsked(const Stay& stay);
    bool keepsShown() const;
    void takeOver(const Stay& stay);

    Form01& view_;
    SettingsStore& store_;
    Messages& messages_;
    HeldClock clock_;
    Calculator calculator_;
    QTimer* timer1_ = nullptr;     // the clock's tick, every 10 s
    QTimer* keepTimer_ = nullptr;  // the user's pause before the open stay is written
    bool ticking_ = false;             // while the clock's tick writes the fields
    bool trackingSwitchedOn_ = false;  // by the user, and no tick since
    bool free_ = false;
    bool started_ = false;  // the stay shown is a customer's
    bool loading_ = true;   // Form_Load writes the start: no customer's
    bool askOnClose_ = true;
    DateTime loaded_;  // when the window started: its first stay's beginning

    Ledger* ledger_ = nullptr;
    ShiftBook* till_ = nullptr;
    std::optional<StayKeeper> keeper_;
    QPointer<QDialog> ledgerWindow_;
    const LedgerRoom* room_ = nullptr;  // what made ledgerWindow_ and runs it
    QPointer<QWidget> amountBox_;
    ShownElsewhere shownElsewhere_;
    TariffStore* tariffs_ = nullptr;
    std::string tableClass_;  // as stored under the window's number
};

}  // namespace tarmuno::ui
