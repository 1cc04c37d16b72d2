#include "tarmuno/ui/ledger/late_ledger.hpp"

#include <unistd.h>

#include <utility>

namespace tarmuno::ui {

LateLedger::LateLedger(Messages& messages) : messages_(messages) {}

Ledger* LateLedger::real() {
    if (store_.ledger) return store_.ledger.get();
    if (!problem_.empty()) return nullptr;
    const LedgerRoom* room = ledgerRoom(&problem_);
    if (!room) {
        messages_.notice("Gün defteri bölümü yüklenemedi: " + problem_ +
                         ".\nKalışlar kaydedilemiyor; program çalışmaya devam ediyor.");
        return nullptr;
    }
    const std::string path = room->fileName();
    store_ = room->makeLedger(path, messages_,
                              server_ ? server_->counter.toStdString() : std::string());
    if (dayStart_) store_.ledger->setDayStart(*dayStart_);
    store_.ledger->open();
    // The ledger made its hall tables as it opened: the worker finds them,
    // and never makes a file of its own where the ledger could make none.
    if (server_ && ::access(path.c_str(), F_OK) == 0)
        hall_ = room->startHall(*server_, path);
    else if (server_)
        hallProblem_ = "gün defteri açılamadı; sunucuya bağlanılmıyor";
    return store_.ledger.get();
}

void LateLedger::load() { static_cast<void>(real()); }

void LateLedger::setServer(std::optional<ServerSettings> server) { server_ = std::move(server); }

bool LateLedger::wrote(bool done) {
    if (done && hall_) hall_->sendNow();
    return done;
}

// Before the room is loaded the keeper holds the stay and writes it later.
bool LateLedger::save(Stay& stay) { return wrote(store_.ledger && store_.ledger->save(stay)); }
bool LateLedger::refresh(Stay& stay) {
    return wrote(store_.ledger && store_.ledger->refresh(stay));
}

bool LateLedger::remove(std::int64_t id) {
    return wrote(store_.ledger && store_.ledger->remove(id));
}

std::vector<Stay> LateLedger::day(const Date& date) {
    Ledger* ledger = real();
    return ledger ? ledger->day(date) : std::vector<Stay>{};
}

std::vector<Stay> LateLedger::businessDay(const Date& date, int dayStart) {
    Ledger* ledger = real();
    return ledger ? ledger->businessDay(date, dayStart) : std::vector<Stay>{};
}

void LateLedger::setDayStart(int dayStart) {
    if (store_.ledger) {
        store_.ledger->setDayStart(dayStart);
    } else {
        dayStart_ = dayStart;
    }
}

DaySummary LateLedger::summary(const Date& date) {
    Ledger* ledger = real();
    return ledger ? ledger->summary(date) : DaySummary{};
}

std::vector<Stay> LateLedger::newestFirst(const Date& date, StayState part, std::int64_t first,
                                          int count, const std::vector<std::int64_t>& leftOut) {
    Ledger* ledger = real();
    return ledger ? ledger->newestFirst(date, part, first, count, leftOut) : std::vector<Stay>{};
}

std::int64_t LateLedger::countIn(const Date& date, StayState part,
                                 const std::vector<std::int64_t>& ids) {
    Ledger* ledger = real();
    return ledger ? ledger->countIn(date, part, ids) : 0;
}

std::vector<Stay> LateLedger::openStays(const Date& from, const Date& until) {
    Ledger* ledger = real();
    return ledger ? ledger->openStays(from, until) : std::vector<Stay>{};
}

std::string LateLedger::trouble() const {
    if (store_.ledger) return store_.ledger->trouble();
    return problem_.empty() ? std::string() : "Gün defteri bölümü yüklenemedi: " + problem_;
}

VoidOutcome LateLedger::voidStay(std::int64_t id, const std::string& reason, int window,
                                 const DateTime& at) {
    const VoidOutcome outcome =
        real() ? store_.book->voidStay(id, reason, window, at) : VoidOutcome::Failed;
    wrote(outcome == VoidOutcome::Done);
    return outcome;
}

std::vector<VoidedStay> LateLedger::voidsOf(const std::vector<Stay>& stays) {
    return real() ? store_.book->voidsOf(stays) : std::vector<VoidedStay>{};
}

std::vector<VoidedStay> LateLedger::voidsOn(const Date& day) {
    return real() ? store_.book->voidsOn(day) : std::vector<VoidedStay>{};
}

std::optional<ShiftReport> LateLedger::pendingShift(const DateTime& at, int dayStart) {
    return real() ? store_.book->pendingShift(at, dayStart) : std::nullopt;
}

void LateLedger::setBusiness(const std::string& business) {
    if (real()) store_.book->setBusiness(business);
}

std::optional<ShiftReport> LateLedger::closeShift(const DateTime& at, int dayStart,
                                                  std::int64_t openingFloat, std::int64_t counted) {
    std::optional<ShiftReport> closed =
        real() ? store_.book->closeShift(at, dayStart, openingFloat, counted) : std::nullopt;
    wrote(closed.has_value());
    return closed;
}

// Read only once loaded: a window that starts a stay before then prices it
// by the calculator's rate, as every stay did before tariffs.
std::shared_ptr<const Tariff> LateLedger::inForce() {
    return store_.tariffs ? store_.tariffs->inForce() : nullptr;
}

std::shared_ptr<const Tariff> LateLedger::version(std::int64_t number) {
    return real() && store_.tariffs ? store_.tariffs->version(number) : nullptr;
}

std::optional<std::int64_t> LateLedger::publish(const Tariff& edited) {
    return real() && store_.tariffs ? store_.tariffs->publish(edited) : std::nullopt;
}

bool LateLedger::stopTariff() { return real() && store_.tariffs && store_.tariffs->stopTariff(); }

}  // namespace tarmuno::ui
