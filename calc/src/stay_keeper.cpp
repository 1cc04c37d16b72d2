#include "tarmuno/stay_keeper.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/texts.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarmuno {
namespace {

bool sameMinute(const DateTime& a, const DateTime& b) {
    return a.date == b.date && a.hour == b.hour && a.minute == b.minute;
}

// Whether `next` is `written` with only what the clock moves changed.
bool onlyTheClockMoved(const Stay& written, Stay next) {
    next.exit = written.exit;
    next.minutes = written.minutes;
    next.fee = written.fee;
    next.working = written.working;
    return next == written;
}

}  // namespace

StayKeeper::StayKeeper(Ledger& ledger, const Clock& clock, int window)
    : ledger_(ledger), clock_(clock), window_(window) {
    beginNext(clock_.now());
}

std::optional<Stay> StayKeeper::shownStay(const FeeWorking& shown) const {
    if (!ParseClock(shown.start) || !ParseClock(shown.exit)) return std::nullopt;
    Stay stay = open_;
    stay.start = shown.start;
    stay.exit = shown.exit;
    stay.rate = std::llround(shown.rate);
    stay.fee = shown.feeAmount;
    stay.minutes = shown.stayMinutes();
    stay.working = ExplainFee(shown);
    stay.tariffVersion = shown.tariffVersion;
    stay.tableClass = shown.tableClass;
    stay.pauses = pricing_.pauses;
    return stay;
}

void StayKeeper::writeWaiting() {
    // Stops at the first refusal and erases an entry only once it is saved, so nothing is lost or
    // overtakes an older stay.
    while (!waiting_.empty() && ledger_.save(waiting_.front())) {
        waiting_.erase(waiting_.begin());
    }
}

void StayKeeper::beginNext(const DateTime& now) {
    open_ = Stay{};
    open_.opened = now;
    open_.window = window_;
    written_.reset();
    billedBefore_.reset();
    pricing_ = {tariffs_ ? tariffs_->inForce() : nullptr, now, {}, tableClass_};
}

bool StayKeeper::writePauses(const FeeWorking& shown, std::vector<Pause> before) {
    // Priced with the pause as it stands now: the fee stops or goes on from here.
    std::optional<Stay> stay;
    try {
        stay = shownStay(StayFee(shown.start, shown.exit, shown.rate, &pricing_));
    } catch (const CalcError&) {
    }
    // A time being corrected has no stay to write the pause with.
    if (!stay || !ledger_.save(*stay)) {
        pricing_.pauses = std::move(before);
        return false;
    }
    open_.id = stay->id;
    written_ = std::move(stay);
    lastWrite_ = clock_.now();
    return true;
}

bool StayKeeper::pause(const FeeWorking& shown) {
    if (!pricing_.tariff || paused()) return false;
    std::vector<Pause> before = pricing_.pauses;
    // A clock set back never puts a pause before the stay or the last pause:
    // the ledger reads pauses only in order, within their stay.
    DateTime from = std::max(clock_.now(), open_.opened);
    if (!before.empty()) from = std::max(from, before.back().until.value_or(from));
    pricing_.pauses.push_back({from, std::nullopt});
    return writePauses(shown, std::move(before));
}

bool StayKeeper::playOn(const FeeWorking& shown) {
    if (!paused()) return false;
    std::vector<Pause> before = pricing_.pauses;
    pricing_.pauses.back().until = std::max(clock_.now(), pricing_.pauses.back().from);
    return writePauses(shown, std::move(before));
}

bool StayKeeper::endLongPause(const FeeWorking& shown) {
    if (!paused() || !pricing_.tariff || pricing_.tariff->longestPause <= 0) return false;
    const DateTime end = AddMinutes(pricing_.pauses.back().from, pricing_.tariff->longestPause);
    if (clock_.now() < end) return false;
    std::vector<Pause> before = pricing_.pauses;
    pricing_.pauses.back().until = end;
    return writePauses(shown, std::move(before));
}

void StayKeeper::priceBy(TariffStore* tariffs) {
    tariffs_ = tariffs;
    const DateTime opened = open_.opened;  // a copy: beginning again clears the stay
    if (open_.id == 0 && !written_) beginNext(opened);
}

void StayKeeper::setTableClass(std::string name) {
    tableClass_ = std::move(name);
    if (open_.id == 0 && !written_) pricing_.tableClass = tableClass_;
}

bool StayKeeper::keepOpenAt(const FeeWorking& shown, const DateTime& now, bool tick) {
    const std::size_t waited = waiting_.size();
    writeWaiting();
    const bool wroteWaiting = waiting_.size() != waited;
    std::optional<Stay> stay = shownStay(shown);
    // A time being corrected keeps what was written of the stay last.
    if (!stay || stay == written_) return wroteWaiting;
    const bool refresh = tick && written_ && onlyTheClockMoved(*written_, *stay);
    if (!(refresh ? ledger_.refresh(*stay) : ledger_.save(*stay))) {
        return wroteWaiting;  // tried again at the next pause or tick
    }
    open_.id = stay->id;
    written_ = std::move(stay);
    lastWrite_ = now;
    return true;
}

bool StayKeeper::keepOpen(const FeeWorking& shown) { return keepOpenAt(shown, clock_.now()); }

bool StayKeeper::tick(const FeeWorking& shown) {
    const DateTime now = clock_.now();
    return (!lastWrite_ || !sameMinute(now, *lastWrite_)) && keepOpenAt(shown, now, true);
}

std::optional<Stay> StayKeeper::close(const FeeWorking& shown) {
    writeWaiting();
    const DateTime now = clock_.now();
    std::optional<Stay> billed = shownStay(shown);
    // A stay ended before it cost anything owes nothing: no bill, no row.
    // One that was paid before goes back to the bill it was paid by.
    if (billed && billed->fee == 0) {
        billed = paidBill();
    } else if (billed) {
        billed->closed = now;
    }
    if (billed) {
        // Behind what already waits, so the ledger takes them in their order.
        if (!waiting_.empty() || !ledger_.save(*billed)) waiting_.push_back(*billed);
    } else if (open_.id != 0 && open_.paidBefore == 0) {
        // Left as an open stay when it cannot be taken away now: nothing billed.
        // A row that was paid for is never taken away: it holds money.
        static_cast<void>(ledger_.remove(open_.id));
    }
    beginNext(now);
    return billed;
}

void StayKeeper::discard() {
    writeWaiting();
    if (std::optional<Stay> paid = paidBill()) {
        if (!ledger_.save(*paid)) waiting_.push_back(std::move(*paid));
    } else if (open_.id != 0 && open_.paidBefore == 0) {
        static_cast<void>(ledger_.remove(open_.id));
    }
    beginNext(clock_.now());
}

std::optional<Stay> StayKeeper::paidBill() const {
    if (!billedBefore_ || open_.paidBefore == 0) return std::nullopt;
    Stay bill = *billedBefore_;
    bill.window = window_;
    bill.paidBefore = open_.paidBefore;
    return bill;
}

void StayKeeper::handedOver() { beginNext(clock_.now()); }

void StayKeeper::resume(const FeeWorking& shown, const Stay& stay) {
    if (stay.id != open_.id || stay.id == 0) {
        static_cast<void>(keepOpen(shown));
        // What the ledger did not take waits, as open, rather than being dropped.
        if (std::optional<Stay> current = shownStay(shown); current && current != written_) {
            waiting_.push_back(std::move(*current));
        }
    }
    open_ = stay;
    // A billed stay was paid its fee: its next bill asks only for the rest.
    if (stay.closed && !stay.voided) {
        open_.paidBefore = stay.fee;
        billedBefore_ = stay;
    }
    open_.closed.reset();
    open_.window = window_;
    written_.reset();
    // Its own version, however many were published since.
    pricing_ = {
        stay.tariffVersion != 0 && tariffs_ ? tariffs_->version(stay.tariffVersion) : nullptr,
        stay.opened, stay.pauses, stay.tableClass};
}

}  // namespace tarmuno
