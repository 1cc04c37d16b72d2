#include "tarmuno/ui/table/table.hpp"

#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/settings/server_settings.hpp"
#include "tarmuno/ui/platform/utf8.hpp"
#include "tarmuno/ui/window/accessibility.hpp"
#include "tarmuno/ui/window/form01.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/texts.hpp"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <utility>

namespace tarmuno::ui {
namespace {

constexpr int kTimerIntervalMs = 10000;
// The open stay is written once the user pauses this long, as the fee is
// announced: at most the last moment of typing is lost.
constexpr int kKeepOpenAfterMs = 600;
// A stay this long is more likely a mistyped time than a customer.
constexpr int kLongStayHourTenths = 120;
// Each window's table class, under its number: "[Sınıf]" "2=Snooker".
constexpr std::string_view kClassSection = "Sınıf";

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
    : QObject(&view),
      view_(view),
      store_(store),
      messages_(messages),
      clock_(clock),
      calculator_(view, store, clock_, messages),
      loaded_(clock_.now()) {
    // A damaged name is none: the tariff's own bands.
    tableClass_ = store_.read(kSettingsApp, kClassSection, std::to_string(number()));
    if (!IsTariffName(tableClass_)) tableClass_.clear();
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kTimerIntervalMs);
    wire();
    calculator_.Form_Load();
    loading_ = false;
    timer1_->start();
}

int Table::number() const { return view_.windowNumber(); }

void Table::wire() {
    // Each change event reads the clock once; the calculator and the keeper
    // then see the same moment.
    connect(&view_, &Form01::startChanged, this, [this] {
        clock_.read();
        startTyped();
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
        view_.showRate(view_.text(TextField::SaatUcreti), view_.ratePosition(),
                       view_.text(TextField::SaatUcreti));
        stayChanged();
    });
    connect(&view_, &Form01::trackingToggled, this, [this] { calculator_.C_Takip_Click(); });
    connect(&view_, &Form01::trackingClicked, this,
            [this](bool checked) { trackingSwitchedOn_ = checked; });
    connect(&view_, &Form01::infoRequested, this, &Table::toggleInfo);
    connect(&view_, &Form01::nowRequested, this, &Table::startNow);
    connect(&view_, &Form01::billRequested, this, [this] { bill(); });
    connect(&view_, &Form01::pauseRequested, this, &Table::togglePause);
    connect(&view_, &Form01::ledgerRequested, this, &Table::showLedger);
    connect(&view_, &Form01::shiftCloseRequested, this, [this] {
        if (QDialog* window = ledgerWindow()) room_->closeShift(*window, &view_);
    });
    connect(&view_, &Form01::closing, this, &Table::closing);
    connect(&view_, &Form01::tableClassesRequested, this, [this] {
        QStringList names;
        if (const std::shared_ptr<const Tariff> tariff = tariffs_ ? tariffs_->inForce() : nullptr) {
            for (const TableClass& c : tariff->classes) names << fromUtf8(c.name);
        }
        view_.showTableClasses(names, fromUtf8(tableClass_));
    });
    connect(&view_, &Form01::tableClassChosen, this,
            [this](const QString& name) { setTableClass(name.toStdString()); });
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

DateTime Table::stayOpened() const { return keeper_ ? keeper_->shownOpened() : loaded_; }

bool Table::hasStayToAskAbout() const {
    return isStarted() && !calculator_.ended() && shown() && shown()->feeAmount != 0;
}

bool Table::timesReadable() const {
    return shown() && ParseClock(shown()->start) && ParseClock(shown()->exit);
}

// A figure no clock can show, or the calculator's own stay before the clerk
// started one, is never kept as a customer's running fee.
bool Table::keepsShown() const { return isStarted() && !calculator_.ended() && timesReadable(); }

std::string Table::handOverRefusal() const {
    const std::string table = "Masa " + std::to_string(number());
    if (calculator_.ended() || !keeper_) return table + " gün defterine yazamıyor.";
    if (!isStarted()) return table + ": başlamış bir kalış yok.";
    if (!timesReadable()) return table + ": saat okunamıyor; önce saati düzeltin.";
    return {};
}

void Table::tick() {
    clock_.read();
    if (free_) {
        // Both times follow the clock, tracking or not: no stay, no fee.
        view_.setClockWrites(true);
        showTimesNow();
        view_.setClockWrites(false);
        emit changed();
        return;
    }
    // What a tick writes is the clock's, but for the first one after the
    // user switched tracking on: its exit time is the user's news.
    ticking_ = !std::exchange(trackingSwitchedOn_, false);
    view_.setClockWrites(ticking_);
    calculator_.Timer1_Timer();
    ticking_ = false;
    view_.setClockWrites(false);
    if (keeper_ && keepsShown() && keeper_->endLongPause(*shown())) {
        view_.showPaused(false);
        calculator_.UcretHesapla();
        emit wroteLedger();
        messages_.notice("Masa " + std::to_string(number()) +
                         ": mola en uzun süresini doldurdu ve kendiliğinden bitti; oyun sürüyor.");
    }
    if (keeper_ && keepsShown() && keeper_->tick(*shown())) emit wroteLedger();
    emit changed();
}

void Table::togglePause() {
    if (!keeper_ || calculator_.ended() || !keepsShown()) return;
    clock_.read();
    const bool wasPaused = keeper_->paused();
    if (!(wasPaused ? keeper_->playOn(*shown()) : keeper_->pause(*shown()))) {
        messages_.notice("Masa " + std::to_string(number()) +
                         (keeper_->pricing().tariff
                              ? ": mola gün defterine yazılamadı; kalış olduğu gibi sürüyor."
                              : ": mola yalnızca bir tarife yürürlükteyken başlayan kalışa "
                                "verilir."));
        return;
    }
    view_.showPaused(!wasPaused);
    calculator_.UcretHesapla();
    announce(&view_, QStringLiteral("Masa %1: %2")
                         .arg(number())
                         .arg(wasPaused ? QStringLiteral("mola bitti, oyun sürüyor")
                                        : QStringLiteral("mola")));
    emit wroteLedger();
    emit changed();
}

void Table::showTimesNow() {
    const std::string now = TimeOfDayText(clock_);
    view_.showTimes(now, now, !free_);
    calculator_.UcretHesapla();
}

// The clock's own changes are written by the tick, at most once a minute.
void Table::stayChanged() {
    if (keeper_ && !ticking_ && isStarted()) keepTimer_->start();
    emit changed();
}

// A start typed into a free table, or into the window as it opened, starts
// a stay: the customer sat down then.
void Table::startTyped() {
    if (!isStarted() && !ticking_ && !loading_) becomeBusy();
}

void Table::becomeBusy() {
    if (isStarted()) return;
    free_ = false;
    started_ = true;
    if (keeper_) keeper_->discard();
    loaded_ = clock_.now();
    view_.showFree(false);
}

void Table::becomeFree() {
    free_ = true;
    started_ = false;
    view_.showPaused(false);
    if (keepTimer_) keepTimer_->stop();
    view_.showFree(true);
    showStoredRate();
    showTimesNow();
    emit changed();
}

void Table::setFree() {
    if (free_ || calculator_.ended()) return;
    clock_.read();
    if (keeper_) keeper_->discard();
    becomeFree();
}

// The stored rate back in the field after a stay that had its own.
void Table::showStoredRate() {
    const std::string stored = store_.read(kSettingsApp, kSettingsSection, kRateKey);
    const std::optional<double> rate = TryStrictNumber(stored);
    if (!rate || stored == view_.text(TextField::SaatUcreti)) return;
    const double position = std::nearbyint(*rate / RateStep);
    if (!(position >= kMinRatePosition && position <= kMaxRatePosition)) return;
    view_.showRate(stored, static_cast<int>(position), stored);
}

// "Şimdi": on a free table a stay starts now; on a busy one the stay shown
// is billed and the next customer's starts now. Both times at once, priced
// once, so the fee never shows the new start against the old exit.
void Table::startNow() {
    if (calculator_.ended()) return;
    clock_.read();
    const bool starting = !isStarted();
    if (starting) {
        becomeBusy();
    } else if (!billShown(false)) {
        return;
    }
    showTimesNow();
    // A bill says itself in its box; a start has nothing else to say it.
    if (starting) {
        // On the floor from its first second, though its fee is still 0.
        keepOpenNow();
        announce(&view_, QStringLiteral("Masa %1: kalış başladı, başlangıç %2")
                             .arg(number())
                             .arg(fromUtf8(view_.text(TextField::Baslangic))));
    }
    emit changed();
}

bool Table::bill() {
    if (calculator_.ended() || free_) return false;
    clock_.read();
    if (!billShown(false)) return false;
    becomeFree();
    return true;
}

bool Table::refused(const FeeWorking& working) {
    for (const auto& [text, name] : {std::pair{&working.start, "Başlangıç"},
                                     std::pair{&working.exit, "Çıkış"}}) {
        if (ParseClock(*text)) continue;
        const std::string why = text->empty() ? std::string(name) + " saati boş"
                                              : std::string(name) + " saati okunamıyor (\"" +
                                                    *text + "\"; SS:DD olmalı)";
        messages_.notice(why + ". Hesap yazılmadı; saati düzeltip yeniden deneyin.");
        return true;
    }
    return false;
}

bool Table::confirmedLong(const FeeWorking& working) {
    if (working.stayHourTenths < kLongStayHourTenths) return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tarmuno"),
                    QStringLiteral("Masa %1: kalış 12 saat ya da daha uzun (%2 — %3). Saatler "
                                   "doğru mu? Hesap yazılsın mı?")
                        .arg(number())
                        .arg(fromUtf8(DurationText(working.stayMinutes())),
                             fromUtf8(AmountText(working.feeAmount))),
                    QMessageBox::NoButton, &view_);
    box.setObjectName(QStringLiteral("Uzun kalış"));
    QPushButton* yes = box.addButton(QStringLiteral("&Hesabı yaz"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("&Vazgeç"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

bool Table::billShown(bool windowGoing) {
    if (!shown()) return false;
    // What was checked and confirmed is what is billed, though the clock's
    // tick may move the exit while a question waits.
    const FeeWorking working = *shown();
    if (refused(working) || !confirmedLong(working)) return false;
    std::optional<Stay> billed;
    if (keeper_) {
        keepTimer_->stop();
        billed = keeper_->close(working);
        emit wroteLedger();
    }
    if (working.feeAmount != 0) showAmount(working, billed, windowGoing);
    return true;
}

void Table::showAmount(const FeeWorking& working, const std::optional<Stay>& billed, bool alone) {
    if (amountBox_) amountBox_->close();
    // A stay paid before is asked only the rest.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Hesap"),
                                QStringLiteral("Masa %1: %2")
                                    .arg(number())
                                    .arg(fromUtf8(BillText(working.stayMinutes(), working.feeAmount,
                                                           billed ? billed->paidBefore : 0))),
                                QMessageBox::NoButton, alone ? nullptr : &view_);
    box->setObjectName(QStringLiteral("Hesap"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QPushButton* print = box->addButton(QStringLiteral("&Fiş yazdır"), QMessageBox::ActionRole);
    print->setObjectName(QStringLiteral("Fiş yazdır"));
    QPushButton* done = box->addButton(QStringLiteral("&Tamam"), QMessageBox::AcceptRole);
    done->setObjectName(QStringLiteral("Tamam"));
    box->setDefaultButton(done);
    box->setEscapeButton(done);
    print->setEnabled(billed.has_value() && ledger_);
    if (billed && ledger_) {
        // Printing leaves the box open: the amount is still to be collected.
        disconnect(print, &QAbstractButton::clicked, nullptr, nullptr);
        if (alone) {
            // The window is going, its Gün Defteri with it: the box prints
            // through one of its own, which outlives the table.
            std::string problem;
            const LedgerRoom* room = ledgerRoom(&problem);
            QDialog* receipts = room ? room->makeWindow(
                                           *ledger_, [](const Stay&) { return false; },
                                           [](std::int64_t) { return 0; }, box)
                                     : nullptr;
            if (receipts) {
                room->setTill(*receipts, {nullptr, number(), {},
                                          [store = &store_] { return StoredBusiness(*store); }, {}, {},
                                          [store = &store_] { return StoredCounter(*store); }});
                connect(print, &QAbstractButton::clicked, receipts, [room, receipts, stay = *billed] {
                    room->printReceipt(*receipts, stay);
                });
            } else {
                print->setEnabled(false);
            }
        } else {
            connect(print, &QAbstractButton::clicked, this, [this, stay = *billed] {
                if (QDialog* window = ledgerWindow()) room_->printReceipt(*window, stay);
            });
            // Left alone by a window closed later, the box prints no more: the
            // receipt is in Gün Defteri.
            connect(this, &QObject::destroyed, print, [print] { print->setEnabled(false); });
        }
    }
    amountBox_ = box;
    box->show();
}

void Table::toggleInfo() {
    calculator_.Image1_Click();
    view_.announceInfo();
}

void Table::keepStaysIn(Ledger& ledger, ShiftBook& till) {
    keepStaysIn(ledger);
    till_ = &till;
}

void Table::keepStaysIn(Ledger& ledger) {
    ledger_ = &ledger;
    clock_.read();
    keeper_.emplace(ledger, clock_, number());
    calculator_.priceBy(&keeper_->pricing());
    keepTimer_ = new QTimer(this);
    keepTimer_->setSingleShot(true);
    keepTimer_->setInterval(kKeepOpenAfterMs);
    connect(keepTimer_, &QTimer::timeout, this, [this] {
        clock_.read();
        keepOpenNow();
    });
}

void Table::priceBy(TariffStore& tariffs) {
    if (!keeper_) return;
    tariffs_ = &tariffs;
    keeper_->setTableClass(tableClass_);
    keeper_->priceBy(&tariffs);
    view_.showTableClass(fromUtf8(tableClass_));
}

void Table::setTableClass(const std::string& name) {
    if (!IsTariffName(name) && !name.empty()) return;
    if (name == tableClass_) return;
    clock_.read();
    // Written first, so the running stay is the ledger's with its own class.
    if (isStarted()) keepOpenNow();
    tableClass_ = name;
    if (keeper_) keeper_->setTableClass(name);
    view_.showTableClass(fromUtf8(name));
    if (!store_.write(kSettingsApp, kClassSection, std::to_string(number()), name)) {
        messages_.notice("Masa " + std::to_string(number()) +
                         ": sınıf ayarlara yazılamadı; program yeniden başlayınca eski sınıfla "
                         "açılır.");
    }
    announce(&view_, QStringLiteral("Masa %1: sınıf %2; yeni kalışlar bununla ücretlendirilir")
                         .arg(number())
                         .arg(name.empty() ? QStringLiteral("Genel") : fromUtf8(name)));
    emit changed();
}

void Table::keepOpenNow() {
    if (!keeper_ || !keepsShown()) return;
    if (keeper_->keepOpen(*shown())) emit wroteLedger();
}

QDialog* Table::ledgerWindow() {
    if (!ledger_) return nullptr;
    if (!ledgerWindow_) {
        std::string problem;
        room_ = ledgerRoom(&problem);
        if (!room_) {
            messages_.notice("Gün Defteri açılamadı, bölümü yüklenemedi: " + problem);
            return nullptr;
        }
        ledgerWindow_ = room_->makeWindow(
            *ledger_, [this](const Stay& stay) { return resumeAsked(stay); },
            [this](std::int64_t row) { return shownElsewhere_ ? shownElsewhere_(row) : 0; },
            &view_);
        ledgerWindow_->setWindowTitle(QStringLiteral("Gün Defteri") + view_.titleNumber());
        room_->setWaiting(*ledgerWindow_,
                          [this] { return keeper_ ? keeper_->waiting() : std::vector<Stay>{}; });
        room_->setTill(*ledgerWindow_,
                       {till_,
                        number(),
                        [this] { return StoredDayStart(store_); },
                        [this] { return StoredBusiness(store_); },
                        [this] {
                            clock_.read();
                            return clock_.now();
                        },
                        {[](QWidget* where, const QString& message) { announce(where, message); },
                         [](QWidget* field) { setAccessibleRole(field, AccessibleRole::Text); }},
                        [this] { return StoredCounter(store_); }});
    }
    return ledgerWindow_;
}

void Table::showLedger() {
    QDialog* window = ledgerWindow();
    if (!window) return;
    clock_.read();
    room_->showDay(*window, BusinessDay(clock_.now(), StoredDayStart(store_)));
    window->show();
    window->raise();
    window->activateWindow();
}

bool Table::showsLedger() const { return ledgerWindow_ && ledgerWindow_->isVisible(); }

void Table::ledgerChanged() {
    if (ledgerWindow_ && ledgerWindow_->isVisible()) room_->refresh(*ledgerWindow_);
}

// A billed stay is paid for: reopening it is asked first, with its figures.
bool Table::resumeAsked(const Stay& stay) {
    // A table has one open stay: the customer shown keeps it.
    if (hasStayToAskAbout() && keeper_ && stay.id != keeper_->shownRow()) {
        messages_.notice("Masa " + std::to_string(number()) +
                         ": bir kalış sürüyor; seçilen kalış burada devam ettirilmedi. Önce "
                         "sürenin hesabını yazın ya da boş bir masanın Gün Defteri'nden devam "
                         "ettirin.");
        return false;
    }
    if (stay.closed) {
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("Devam ettir"),
            QStringLiteral("Bu kalışın hesabı yazıldı: %1 – %2, %3, %4. Yeniden "
                           "açılıp bu masada sürsün mü?")
                .arg(fromUtf8(stay.start), fromUtf8(stay.exit),
                     fromUtf8(DurationText(stay.minutes)), fromUtf8(AmountText(stay.fee))),
            QMessageBox::NoButton, ledgerWindow_ ? static_cast<QWidget*>(ledgerWindow_) : &view_);
        box.setObjectName(QStringLiteral("Devam ettir"));
        QPushButton* yes = box.addButton(QStringLiteral("&Devam ettir"), QMessageBox::AcceptRole);
        QPushButton* no = box.addButton(QStringLiteral("&Vazgeç"), QMessageBox::RejectRole);
        box.setDefaultButton(no);
        box.exec();
        if (box.clickedButton() != yes) return false;
    }
    resumeStay(stay);
    // Back to the calculator, where the stay runs now.
    view_.raise();
    view_.activateWindow();
    return true;
}

void Table::resumeStay(const Stay& stay) {
    if (!keeper_ || calculator_.ended() || !shown()) return;
    clock_.read();
    keepTimer_->stop();
    takeOver(stay);
    view_.showTimes(stay.start, TimeOfDayText(clock_), false);
    calculator_.UcretHesapla();
    keepOpenNow();
    emit changed();
}

void Table::restore(const Stay& stay) {
    if (!keeper_ || calculator_.ended() || !shown()) return;
    clock_.read();
    keepTimer_->stop();
    takeOver(stay);
    const std::string exit = view_.trackingChecked() ? TimeOfDayText(clock_) : stay.exit;
    view_.showTimes(stay.start, exit, false);
    calculator_.UcretHesapla();
    keepOpenNow();
    emit changed();
}

// The stay shown until now is kept as open first, unless it was none of a
// customer's (a free table's, or the window's before a stay was started) or
// its times are none of a clock's: then what was last written of it stays.
// One that costs nothing yet gives the table up to the stay taken over, as a
// table has one open stay.
void Table::takeOver(const Stay& stay) {
    const bool costsNothing = keepsShown() && !hasStayToAskAbout();
    if (keepsShown() && !costsNothing) {
        keeper_->resume(*shown(), stay);
    } else {
        if (isStarted() && !costsNothing) {
            keeper_->handedOver();
        } else {
            keeper_->discard();
        }
        keeper_->resume(FeeWorking{}, stay);
    }
    free_ = false;
    started_ = true;
    view_.showFree(false);
    view_.showPaused(keeper_->paused());
    showStayRate(stay);
}

// A stay keeps the rate it began with; the stored rate stays as it is.
void Table::showStayRate(const Stay& stay) {
    const std::string stored = store_.read(kSettingsApp, kSettingsSection, kRateKey);
    const double position = std::nearbyint(static_cast<double>(stay.rate) / RateStep);
    if (stay.rate <= 0 || !(position >= kMinRatePosition && position <= kMaxRatePosition)) return;
    view_.showRate(NumberText(static_cast<double>(stay.rate)), static_cast<int>(position), stored);
}

std::optional<Stay> Table::handOver() {
    if (!handOverRefusal().empty()) return std::nullopt;
    clock_.read();
    keepTimer_->stop();
    static_cast<void>(keeper_->keepOpen(*shown()));
    // A stay of its first minutes (no fee yet) or one the ledger has not
    // taken goes as it stands; the table taking it writes it.
    Stay stay = keeper_->shownStay(*shown()).value_or(Stay{});
    stay.opened = keeper_->shownOpened();
    stay.start = shown()->start;
    stay.exit = shown()->exit;
    stay.rate = std::llround(shown()->rate);
    stay.window = number();
    stay.id = keeper_->shownRow();
    const StayTariff& pricing = keeper_->pricing();
    stay.tariffVersion = pricing.tariff ? pricing.tariff->version : 0;
    stay.tableClass = shown()->tableClass;
    stay.pauses = pricing.pauses;
    // The row goes with the stay: this table begins afresh without removing it.
    keeper_->handedOver();
    becomeFree();
    emit wroteLedger();
    return stay;
}

void Table::setShownElsewhere(ShownElsewhere shownElsewhere) {
    shownElsewhere_ = std::move(shownElsewhere);
}

void Table::otherWindowClosed() {
    if (ledgerWindow_) room_->updateResume(*ledgerWindow_);
}

void Table::closing(QCloseEvent* event) {
    if (calculator_.ended()) return;
    clock_.read();
    if (askOnClose_ && hasStayToAskAbout()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tarmuno"),
                        QStringLiteral("Masa %1: kalış sürüyor (%2 — %3). Pencere kapanırken "
                                       "hesabı yazılsın mı, yoksa açık mı kalsın?")
                            .arg(number())
                            .arg(fromUtf8(DurationText(shown()->stayMinutes())),
                                 fromUtf8(AmountText(shown()->feeAmount))),
                        QMessageBox::NoButton, &view_);
        box.setObjectName(QStringLiteral("Masa kapanıyor"));
        QPushButton* bill = box.addButton(QStringLiteral("&Hesap"), QMessageBox::AcceptRole);
        QPushButton* keep = box.addButton(QStringLiteral("&Açık bırak"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QStringLiteral("&Vazgeç"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == bill) {
            if (!billShown(true)) {
                event->ignore();
                return;
            }
            return;
        }
        if (box.clickedButton() != keep) {
            event->ignore();
            return;
        }
    }
    if (keeper_ && keepsShown()) {
        keepTimer_->stop();
        if (keeper_->keepOpen(*shown())) emit wroteLedger();
    }
}

}  // namespace tarmuno::ui
