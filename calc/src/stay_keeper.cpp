#include "tarmuno/stay_keeper.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/fee.hpp"

#include <cmath>
#include <utility>

namespace tarmuno {
namespace {

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    const auto number = TryStrictNumber(text);
    if (!number || std::fabs(*number) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*number));
}

std::string minuteOf(const DateTime& time) { return DateTimeText(time).substr(0, 16); }

}  // namespace

StayKeeper::StayKeeper(Ledger& ledger, const WallClock& clock, int window)
    : ledger_(ledger), clock_(clock), window_(window) {
    open_.opened = clock_.now();
    open_.window = window_;
}

std::optional<Stay> StayKeeper::shownStay(const Elements& shown) const {
    const auto fee = wholeNumber(shown.text(TextField::Ucret));
    const auto rate = wholeNumber(shown.text(TextField::SaatUcreti));
    if (!fee || *fee == 0 || !rate) return std::nullopt;
    Stay stay = open_;
    stay.start = shown.text(TextField::Baslangic);
    stay.exit = shown.text(TextField::Cikis);
    stay.rate = *rate;
    stay.fee = *fee;
    try {
        const FeeWorking working = PriceStay(stay.start, stay.exit, shown.text(TextField::SaatUcreti));
        stay.minutes = std::llround(working.hours10 * 6.0 + working.minutes10 / 10.0);
        stay.working = ExplainFee(working);
    } catch (const CalcError&) {
        return std::nullopt;  // the calculator reports it
    }
    return stay;
}

void StayKeeper::writeWaiting() {
    while (!waiting_.empty() && ledger_.save(waiting_.front())) {
        waiting_.erase(waiting_.begin());
    }
}

void StayKeeper::keepOpenAt(const Elements& shown, const DateTime& now) {
    writeWaiting();
    std::optional<Stay> stay = shownStay(shown);
    if (!stay) {
        if (open_.id != 0 && ledger_.remove(open_.id)) {
            open_.id = 0;
            written_.reset();
        }
        return;
    }
    if (stay == written_) return;
    if (!ledger_.save(*stay)) return;  // tried again at the next pause or tick
    open_.id = stay->id;
    written_ = std::move(stay);
    lastWriteMinute_ = minuteOf(now);
}

void StayKeeper::keepOpen(const Elements& shown) { keepOpenAt(shown, clock_.now()); }

void StayKeeper::tick(const Elements& shown) {
    const DateTime now = clock_.now();
    if (minuteOf(now) != lastWriteMinute_) keepOpenAt(shown, now);
}

void StayKeeper::close(const Elements& shown) {
    writeWaiting();
    const DateTime now = clock_.now();
    if (std::optional<Stay> stay = shownStay(shown)) {
        stay->closed = now;
        if (!waiting_.empty() || !ledger_.save(*stay)) waiting_.push_back(std::move(*stay));
    } else if (open_.id != 0) {
        // Left as an open stay when it cannot be taken away now: nothing billed.
        static_cast<void>(ledger_.remove(open_.id));
    }
    open_ = Stay{};
    open_.opened = now;
    open_.window = window_;
    written_.reset();
}

void StayKeeper::resume(const Elements& shown, const Stay& stay) {
    if (stay.id != open_.id || stay.id == 0) {
        keepOpen(shown);
        // What the ledger did not take waits, as open, rather than being dropped.
        if (std::optional<Stay> current = shownStay(shown); current && current != written_) {
            waiting_.push_back(std::move(*current));
        }
    }
    open_ = stay;
    open_.closed.reset();
    open_.window = window_;
    written_.reset();
}

}  // namespace tarmuno
