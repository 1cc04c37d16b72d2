#include "tarmuno/stay_fee.hpp"

#include "tarmuno/texts.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tarmuno {
namespace {

DateTime minuteOf(DateTime at) {
    at.second = 0;
    return at;
}

}  // namespace

StayEvents EventsOf(const FeeWorking& fields, const StayTariff& by) {
    StayEvents events;
    events.tableClass = by.tableClass;
    const DateTime opened = minuteOf(by.opened);
    events.start = opened;
    // The clerk may type a start a little before or after the moment the
    // stay began, across midnight too: the day that puts it nearest.
    if (const std::optional<int> clock = ParseClock(fields.start)) {
        DateTime best{};
        std::int64_t bestGap = -1;
        for (const std::int64_t day : std::array<std::int64_t, 3>{-1440, 0, 1440}) {
            DateTime candidate{AddMinutes(opened, day).date, *clock / 60, *clock % 60, 0};
            const std::int64_t gap = std::abs(MinutesBetween(candidate, opened));
            if (bestGap < 0 || gap < bestGap) {
                best = candidate;
                bestGap = gap;
            }
        }
        events.start = best;
    }
    events.exit = AddMinutes(events.start, std::max<std::int64_t>(0, fields.stayMinutes()));
    // A pause counts within the stay the fields give, and only there.
    for (const Pause& recorded : by.pauses) {
        Pause pause{minuteOf(recorded.from),
                    recorded.until ? std::optional(minuteOf(*recorded.until)) : std::nullopt};
        if (pause.from < events.start) pause.from = events.start;
        if (pause.until && events.exit < *pause.until) pause.until = events.exit;
        if (events.exit < pause.from || (pause.until && *pause.until < pause.from)) continue;
        if (!events.pauses.empty()) {
            const Pause& before = events.pauses.back();
            if (!before.until || pause.from < *before.until) continue;
        }
        events.pauses.push_back(pause);
    }
    return events;
}

FeeWorking StayFee(std::string_view start, std::string_view exit, double rate,
                   const StayTariff* by) {
    FeeWorking working = PriceStay(start, exit, rate);
    if (!by || !by->tariff) return working;
    const Tariff& tariff = *by->tariff;
    StayTariff within = *by;
    if (std::none_of(tariff.classes.begin(), tariff.classes.end(),
                     [&](const TableClass& c) { return c.name == within.tableClass; })) {
        within.tableClass.clear();
    }
    // An exit before the start is no stay, as the calculator shows it.
    if (working.stayMinutes() < 0) return working;
    const Bill bill = price(EventsOf(working, within), tariff);
    working.feeAmount = bill.amount;
    working.fee = std::to_string(bill.amount);
    working.tariffVersion = tariff.version;
    working.tableClass = bill.tableClass;
    working.trace = bill.trace;
    return working;
}

FeeWorking StayFee(const Stay& stay, std::shared_ptr<const Tariff> tariff) {
    const StayTariff by{std::move(tariff), stay.opened, stay.pauses, stay.tableClass};
    return StayFee(stay.start, stay.exit, static_cast<double>(stay.rate), &by);
}

}  // namespace tarmuno
