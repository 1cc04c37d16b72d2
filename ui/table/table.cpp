#include "tarmuno/ui/table/table.hpp"

#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/window/form01.hpp"

#include "tarmuno/conversions.hpp"

#include <QCloseEvent>
#include <QTimer>

#include <utility>

namespace tarmuno::ui {
namespace {

constexpr int kTimerIntervalMs = 10000;
// The open stay is written once the user pauses this long, as the fee is
// announced: at most the last moment of typing is lost.
constexpr int kKeepOpenAfterMs = 600;

}  // namespace

std::unique_ptr<Form01> Table::open(SettingsStore& store, const Clock& clock, Messages& messages,
                                    int number) {
    auto view = std::make_unique<Form01>(number);
    // A child of its window: it goes with it, after the elements, which
    // reach it only through the window's signals.
    new Table(*view, store, clock, messages);
    return view;
}

Table* Table::of(const Form01& view) {
    return view.findChild<Table*>(QString(), Qt::FindDirectChildrenOnly);
}

Table::Table(Form01& view, SettingsStore& store, const Clock& clock, Messages& messages)
    : QObject(&view), view_(view), store_(store), clock_(clock), calculator_(view, store, clock_, messages) {
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kTimerIntervalMs);
    wire();
    calculator_.Form_Load();
    timer1_->start();
}

int Table::number() const { return view_.windowNumber(); }

void Table::wire() {
    // Each change event reads the clock once; the calculator and the keeper
    // then see the same moment.
    connect(&view_, &Form01::startChanged, this, [this] {
        clock_.read();
        calculator_.Baslangic_Change();
        stayChanged();
    });
    connect(&view_, &Form01::exitChanged, this, [this] {
        clock_.read();
        calculator_.Cikis_Change();
        stayChanged();
    });
    connect(&view_, &Form01::rateStepped, this, [this] {
        clock_.read();
        calculator_.S_SaatUcreti_Change();
        stayChanged();
    });
    connect(&view_, &Form01::trackingToggled, this, [this] { calculator_.C_Takip_Click(); });
    connect(&view_, &Form01::trackingClicked, this,
            [this](bool checked) { trackingSwitchedOn_ = checked; });
    connect(&view_, &Form01::infoRequested, this, &Table::toggleInfo);
    connect(&view_, &Form01::nowRequested, this, &Table::startNow);
    connect(&view_, &Form01::ledgerRequested, this, &Table::showLedger);
    connect(&view_, &Form01::closing, this, &Table::closing);
    connect(&view_, &Form01::firstPainted, this, [this] {
        // The ledger opens out of the start's way.
        if (ledger_) QTimer::singleShot(0, this, [this] { ledger_->open(); });
    });
    connect(&view_, &QWidget::windowTitleChanged, this, [this] {
        if (ledgerWindow_) {
            ledgerWindow_->setWindowTitle(QStringLiteral("Gün Defteri") + view_.titleNumber());
        }
    });
    connect(timer1_, &QTimer::timeout, this, &Table::tick);
}

const FeeWorking* Table::shown() const {
    const std::optional<FeeWorking>& working = calculator_.working();
    return working ? &*working : nullptr;
}

void Table::tick() {
    clock_.read();
    // What a tick writes is the clock's, but for the first one after the
    // user switched tracking on: its exit time is the user's news.
    ticking_ = !std::exchange(trackingSwitchedOn_, false);
    view_.setClockWrites(ticking_);
    calculator_.Timer1_Timer();
    ticking_ = false;
    view_.setClockWrites(false);
    if (keeper_ && !calculator_.ended() && shown()) keeper_->tick(*shown());
}

// The clock's own changes are written by the tick, at most once a minute.
void Table::stayChanged() {
    if (keeper_ && !ticking_) keepTimer_->start();
}

// A new stay from now: both times at once, priced once, so the fee never
// shows the new start against the old exit.
void Table::startNow() {
    if (calculator_.ended()) return;
    clock_.read();
    if (keeper_ && shown()) {
        keepTimer_->stop();
        keeper_->close(*shown());
    }
    const std::string now = TimeOfDayText(clock_);
    view_.showTimes(now, now);
    calculator_.UcretHesapla();
}

void Table::toggleInfo() {
    calculator_.Image1_Click();
    view_.announceInfo();
}

void Table::keepStaysIn(Ledger& ledger) {
    ledger_ = &ledger;
    clock_.read();
    keeper_.emplace(ledger, clock_, number());
    keepTimer_ = new QTimer(this);
    keepTimer_->setSingleShot(true);
    keepTimer_->setInterval(kKeepOpenAfterMs);
    connect(keepTimer_, &QTimer::timeout, this, [this] {
        clock_.read();
        if (!calculator_.ended() && shown()) keeper_->keepOpen(*shown());
    });
}

void Table::showLedger() {
    if (!ledger_) return;
    if (!ledgerWindow_) {
        ledgerWindow_ = new LedgerWindow(
            *ledger_, [this](const Stay& stay) { resumeStay(stay); },
            [this](std::int64_t row) { return shownElsewhere_ ? shownElsewhere_(row) : 0; },
            &view_);
        ledgerWindow_->setWindowTitle(QStringLiteral("Gün Defteri") + view_.titleNumber());
        ledgerWindow_->setTill({dynamic_cast<ShiftBook*>(ledger_), number(),
                                [this] { return StoredDayStart(store_); },
                                [this] { return StoredBusiness(store_); },
                                [this] {
                                    clock_.read();
                                    return clock_.now();
                                }});
    }
    clock_.read();
    ledgerWindow_->showDay(BusinessDay(clock_.now(), StoredDayStart(store_)));
    ledgerWindow_->show();
    ledgerWindow_->raise();
    ledgerWindow_->activateWindow();
}

void Table::resumeStay(const Stay& stay) {
    if (!keeper_ || calculator_.ended() || !shown()) return;
    clock_.read();
    keepTimer_->stop();
    keeper_->resume(*shown(), stay);
    view_.showTimes(stay.start, TimeOfDayText(clock_), false);
    calculator_.UcretHesapla();
    if (shown()) keeper_->keepOpen(*shown());
}

void Table::setShownElsewhere(ShownElsewhere shownElsewhere) {
    shownElsewhere_ = std::move(shownElsewhere);
}

void Table::otherWindowClosed() {
    if (ledgerWindow_) ledgerWindow_->updateResume();
}

void Table::closing(QCloseEvent*) {
    if (keeper_ && !calculator_.ended() && shown()) {
        clock_.read();
        keepTimer_->stop();
        keeper_->keepOpen(*shown());
    }
}

}  // namespace tarmuno::ui
