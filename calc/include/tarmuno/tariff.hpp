// A tariff: the hall's price list as time bands, a first block and steps,
// grace, a minimum, holidays, pauses and table classes; and `price`, which
// turns a stay's events into a bill and its trace, a line a part. Pure
// integer arithmetic: a bill reproduces to the lira from the same events and
// the same tariff version. A window reaches it through StayFee (stay_fee.hpp).
#pragma once

#include "tarmuno/interfaces.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmuno {

// Local time as the zone makes it from universal time. Minutes throughout:
// a stay is priced by the minute, and the fields show minutes.
class TimeZone {
public:
    virtual ~TimeZone() = default;
    // Minutes east of UTC in effect at `utcMinute` (minutes since
    // 1970-01-01 00:00 UTC). Pricing assumes it changes at most once a day.
    virtual int offsetAt(std::int64_t utcMinute) const = 0;
};

// A zone that never changes its clocks: Türkiye (+03:00 all year), or local
// time taken as it reads.
class FixedZone final : public TimeZone {
public:
    explicit constexpr FixedZone(int offsetMinutes = 0) : offset_(offsetMinutes) {}
    int offsetAt(std::int64_t) const override { return offset_; }

private:
    int offset_;
};

// Monday is bit 0, Sunday bit 6.
using Weekdays = std::uint8_t;
inline constexpr Weekdays kEveryDay = 0x7F;
inline constexpr int kSunday = 6;
constexpr bool HasDay(Weekdays days, int day) {  // day 0..6
    return (static_cast<unsigned>(days) >> static_cast<unsigned>(day) & 1U) != 0;
}

struct Band {
    std::string name;
    Weekdays days = kEveryDay;
    // A holiday's own band: it applies on that holiday only, and has no `days`.
    std::optional<Date> holiday;
    int from = 0;           // minutes after midnight, 0..1439
    int to = 0;             // 0..1439; 0 is the end of the day; to <= from runs past midnight
    std::int64_t rate = 0;  // an hour
    bool operator==(const Band&) const = default;
};

struct Holiday {
    Date date;
    int from = 0;  // a half day begins here (minutes after midnight); 0 the whole day
    bool operator==(const Holiday&) const = default;
};

struct TableClass {
    std::string name;
    std::vector<Band> bands;  // in place of the tariff's own bands
    bool operator==(const TableClass&) const = default;
};

// Limits that keep every product within 64 bits and every file small.
inline constexpr std::int64_t kMaxRate = 1'000'000'000'000;  // an hour, or an amount
inline constexpr int kMaxStayDays = 366;
inline constexpr std::size_t kMaxBands = 1000;  // in a tariff, its classes' included
inline constexpr std::size_t kMaxHolidays = 1000;
inline constexpr std::size_t kMaxClasses = 100;
inline constexpr std::size_t kMaxNameBytes = 100;

// A name the file can hold: UTF-8, no quote, no control character.
bool IsTariffName(std::string_view name);

// A version of the price list. Once published (TariffVersions) it never
// changes: an edit is a new version.
struct Tariff {
    std::string name = "Saat ücreti";
    std::int64_t version = 0;
    std::int64_t houseRate = 0;       // the default band, where no band matches
    std::vector<Band> bands;          // the first that matches wins
    int firstBlock = 0;               // minutes charged in full; 0: the first step is the block
    int step = 0;                     // minutes; 0: charged by the minute after the block
    int tolerance = 0;                // minutes into a step before it counts, below `step`
    int grace = 0;                    // a stay played for less costs nothing
    std::int64_t minimum = 0;         // a multiple of amountStep
    std::int64_t amountStep = 50000;  // the bill to the nearest, halves up
    std::int64_t pauseRate = 0;       // an hour of pause
    int longestPause = 0;             // minutes after which a pause ends by itself; 0 never
    std::vector<Holiday> holidays;
    std::vector<TableClass> classes;
    bool operator==(const Tariff&) const = default;
};

// The calculator's rule as a tariff: rate x stay, to the nearest 50000.
Tariff HouseTariff(std::int64_t rate);

// What is wrong with a tariff, in the manager's words; nothing when sound.
std::optional<std::string> TariffProblem(const Tariff& tariff);

struct Pause {
    DateTime from;
    std::optional<DateTime> until;  // none: still paused at the exit
    bool operator==(const Pause&) const = default;
};

// A stay's events in local time. Seconds are dropped: a stay is priced by
// the minute, as its fields show it. A local time the clocks skipped reads
// as if they had not moved yet; one they showed twice is its first showing
// that is not before the event before it.
struct StayEvents {
    DateTime start;
    DateTime exit;
    std::vector<Pause> pauses;  // in order, within the stay, not overlapping
    std::string tableClass;     // empty: the tariff's own bands
};

struct BillPart {
    DateTime from;  // local
    DateTime until;
    std::string name;  // the band's, or "Mola"
    bool pause = false;
    bool pauseEndedByItself = false;
    std::int64_t minutes = 0;  // played (or paused)
    std::int64_t charged = 0;  // after the block and step; pauses: minutes
    std::int64_t rate = 0;
    std::int64_t amount60 = 0;  // charged x rate: sixtieths of a lira, exact
};

struct Bill {
    std::int64_t amount = 0;  // what the customer pays
    std::int64_t played = 0;  // minutes, pauses taken out
    std::int64_t paused = 0;
    std::int64_t charged = 0;
    bool free = false;  // shorter than the grace
    std::vector<BillPart> parts;
    // The parts' exact sum, then brought to the amount step and up to the
    // minimum: parts + rounding60 / 60 + minimumTopUp == amount, exactly.
    std::int64_t rounding60 = 0;
    std::int64_t minimumTopUp = 0;
    std::string tariffName;
    std::int64_t tariffVersion = 0;
    std::string tableClass;  // as priced: empty when the tariff's own bands
    // The bill explained, a line a part, then the rounding, the minimum
    // and a closing line with the amount.
    std::vector<std::string> trace;
};

// Local times a whole number of minutes apart, seconds dropped; and a time
// moved on by minutes (seconds kept).
std::int64_t MinutesBetween(const DateTime& from, const DateTime& until);
DateTime AddMinutes(const DateTime& at, std::int64_t minutes);

// Throws CalcError for a tariff with a problem, an exit before the start, a
// stay longer than kMaxStayDays, or pauses out of order or outside the stay.
Bill price(const StayEvents& events, const Tariff& tariff, const TimeZone& zone);
// Local times as they read, no clock changes.
Bill price(const StayEvents& events, const Tariff& tariff);

// The tariff file: "tarmuno-tarife 1" on its first line, then a setting a
// line (docs/tariff.md). Reading is strict: the first fault ends it, with its
// line. Never throws.
inline constexpr int kTariffFormat = 1;
struct TariffReading {
    std::optional<Tariff> tariff;
    std::string error;  // "satır 4: ..." when there is no tariff
};
TariffReading ReadTariff(std::string_view text);
// The file for a sound tariff; reading it back gives the same tariff.
std::string TariffText(const Tariff& tariff);

// The published versions, numbered from 1. A version, once given out, is
// never changed or taken back.
class TariffVersions {
public:
    // Publishes `edited` as the next version, which it returns; nothing when
    // the tariff has a problem.
    std::shared_ptr<const Tariff> publish(Tariff edited);
    std::shared_ptr<const Tariff> find(std::int64_t version) const;
    std::shared_ptr<const Tariff> latest() const;

private:
    std::map<std::int64_t, std::shared_ptr<const Tariff>> versions_;
};

}  // namespace tarmuno
