// The tariff file from arbitrary text, and bills from arbitrary tariffs and
// stays: reading never fails other than with an error, a tariff read writes
// back to itself, a bill's parts add up to it, pricing again gives the same
// bill, and under one band a longer stay never costs less.
#include "fuzz_input.hpp"
#include "tarmuno/conversions.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/tariff.hpp"
#include "tarmuno/texts.hpp"
#include "tarmuno/zones.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarmuno;

namespace {

// Numbers taken from the input's bytes; zeros once they run out.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    std::int64_t below(std::int64_t bound) {  // 0 <= n < bound
        std::uint64_t n = 0;
        for (int i = 0; i < 5 && at_ < bytes_.size(); ++i) {
            n = n << 8 | static_cast<unsigned char>(bytes_[at_++]);
        }
        return static_cast<std::int64_t>(n % static_cast<std::uint64_t>(bound));
    }
    std::int64_t rate() {  // mostly hall-sized, now and then the largest
        const std::int64_t kind = below(8);
        return kind == 0 ? kMaxRate - below(1000) : below(200) * 10000 + below(2) * below(10000);
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

constexpr std::int64_t kFirstDay = 20'807;  // 2026-12-20, a Sunday

DateTime localOf(std::int64_t local) {
    // Days near kFirstDay only: December 2026 into February 2027.
    const std::int64_t day = local / 1440;
    const auto minute = static_cast<int>(local % 1440);
    Date date{2026, 12, 20};
    for (std::int64_t d = kFirstDay; d < day; ++d) date = NextDate(date);
    return {date, minute / 60, minute % 60, 0};
}

Band randomBand(Bytes& in) {
    Band band;
    band.name = "B" + std::to_string(in.below(100));
    band.days = static_cast<Weekdays>(in.below(127) + 1);
    band.from = static_cast<int>(in.below(4) == 0 ? 0 : in.below(1440));
    band.to = static_cast<int>(in.below(4) == 0 ? 0 : in.below(1440));
    band.rate = in.rate();
    return band;
}

Tariff randomTariff(Bytes& in) {
    Tariff t;
    t.name = "Fuzz";
    t.version = in.below(100);
    t.houseRate = in.rate();
    const auto bands = in.below(7);
    for (std::int64_t i = 0; i < bands; ++i) t.bands.push_back(randomBand(in));
    t.firstBlock = static_cast<int>(in.below(3) == 0 ? 0 : in.below(181));
    t.step = static_cast<int>(in.below(3) == 0 ? 0 : in.below(61));
    t.tolerance = t.step == 0 ? 0 : static_cast<int>(in.below(t.step));
    t.grace = static_cast<int>(in.below(16));
    t.amountStep = in.below(4) == 0 ? in.below(100000) + 1 : 50000;
    t.minimum = in.below(10) * t.amountStep;
    t.pauseRate = in.below(2) == 0 ? 0 : in.rate();
    t.longestPause = static_cast<int>(in.below(3) == 0 ? 0 : in.below(120) + 1);
    const auto holidays = in.below(4);
    for (std::int64_t i = 0; i < holidays; ++i) {
        const Holiday h{localOf((kFirstDay + in.below(10)) * 1440).date,
                        static_cast<int>(in.below(2) == 0 ? 0 : in.below(1440))};
        bool again = false;
        for (const Holiday& other : t.holidays) again = again || other.date == h.date;
        if (again) continue;
        t.holidays.push_back(h);
        if (in.below(2) == 0) {
            Band own = randomBand(in);
            own.holiday = h.date;
            own.days = 0;
            t.bands.insert(
                t.bands.begin() + in.below(static_cast<std::int64_t>(t.bands.size()) + 1), own);
        }
    }
    return t;
}

// A stay of up to three days from the given universal minute, with up to
// three pauses, in local time as the zone shows it.
StayEvents randomStay(Bytes& in, const TimeZone& zone, std::int64_t start, std::int64_t& exit) {
    const auto local = [&zone](std::int64_t u) { return localOf(u + zone.offsetAt(u)); };
    exit = start + (in.below(4) == 0 ? in.below(30) : in.below(3 * 1440));
    StayEvents events{local(start), local(exit), {}, {}};
    std::int64_t at = start;
    const auto pauses = in.below(4);
    for (std::int64_t i = 0; i < pauses && at < exit; ++i) {
        const std::int64_t from = at + in.below(exit - at + 1);
        const std::int64_t until = from + in.below(exit - from + 1);
        const bool open = i + 1 == pauses && in.below(3) == 0;
        events.pauses.push_back({local(from), open ? std::nullopt : std::optional(local(until))});
        at = until;
    }
    return events;
}

void checkBill(const Bill& bill, const Tariff& tariff) {
    std::int64_t sum = 0;
    std::int64_t played = 0;
    std::int64_t charged = 0;
    std::int64_t paused = 0;
    for (const BillPart& part : bill.parts) {
        if (part.amount60 != part.charged * part.rate || part.minutes <= 0 || part.charged < 0) {
            std::abort();
        }
        sum += part.amount60;
        (part.pause ? paused : played) += part.minutes;
        if (!part.pause) charged += part.charged;
    }
    if (sum + bill.rounding60 != (bill.amount - bill.minimumTopUp) * 60) std::abort();
    if (played != bill.played || charged != bill.charged || paused != bill.paused) std::abort();
    if (bill.amount % tariff.amountStep != 0 || bill.amount < 0) std::abort();
    if (bill.free != (bill.played < tariff.grace)) std::abort();
    if (bill.free && (bill.amount != 0 || bill.charged != 0)) std::abort();
    if (bill.charged > 0 && bill.amount < tariff.minimum) std::abort();
    // Within half a step of the parts' sum, unless the minimum lifted it.
    if (bill.minimumTopUp == 0 && 2 * std::abs(bill.rounding60) > 60 * tariff.amountStep)
        std::abort();
    const std::size_t lines = bill.parts.size() + 1 + (bill.minimumTopUp != 0 ? 1 : 0);
    if (bill.trace.size() != lines && bill.trace.size() != lines + 1) std::abort();
    if (fuzz::finalFigure(bill.trace.back()) != GroupedDigits(bill.amount)) std::abort();
}

bool sameBill(const Bill& a, const Bill& b) {
    return a.amount == b.amount && a.trace == b.trace && a.rounding60 == b.rounding60;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = fuzz::splitInput({reinterpret_cast<const char*>(data), size}, 2);
    const TariffReading reading = ReadTariff(pieces[0]);
    if (reading.tariff.has_value() == !reading.error.empty()) std::abort();
    if (reading.tariff) {
        const std::string text = TariffText(*reading.tariff);
        const TariffReading again = ReadTariff(text);
        if (!again.tariff || !(*again.tariff == *reading.tariff) ||
            TariffText(*again.tariff) != text) {
            std::abort();
        }
    }

    Bytes in(pieces[1]);
    const Tariff tariff = reading.tariff ? *reading.tariff : randomTariff(in);
    const std::int64_t start =
        (kFirstDay + 1) * 1440 + in.below(20 * 1440);  // local on or after kFirstDay
    const int offset = static_cast<int>(in.below(27 * 60)) - 12 * 60;
    const OneChangeZone changing(offset, start + in.below(2 * 1440),
                                 offset + (in.below(2) == 0 ? 60 : -60));
    const FixedZone fixed(offset);
    const TimeZone& zone = in.below(2) == 0 ? static_cast<const TimeZone&>(fixed) : changing;

    std::int64_t exit = 0;
    StayEvents events = randomStay(in, zone, start, exit);
    if (!tariff.classes.empty() && in.below(2) == 0) {
        const auto which = in.below(static_cast<std::int64_t>(tariff.classes.size()));
        events.tableClass = tariff.classes[static_cast<std::size_t>(which)].name;
    }
    const Bill bill = price(events, tariff, zone);
    checkBill(bill, tariff);
    if (!sameBill(bill, price(events, tariff, zone))) std::abort();

    // One band all week: a longer stay never costs less.
    Tariff one = tariff;
    one.bands.clear();
    one.classes.clear();
    if (in.below(2) == 0) one.bands.push_back({"Tek", kEveryDay, std::nullopt, 0, 0, in.rate()});
    events = randomStay(in, fixed, start, exit);
    const Bill shorter = price(events, one, fixed);
    events.exit = localOf(exit + offset + 1 + in.below(180));
    const Bill longer = price(events, one, fixed);
    checkBill(longer, one);
    if (longer.amount < shorter.amount || longer.played < shorter.played) std::abort();
    return 0;
}
