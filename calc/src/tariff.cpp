#include "tarmuno/tariff.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/texts.hpp"
#include "tarmuno/utf8.hpp"

#include <algorithm>
#include <array>

namespace tarmuno {
namespace {

constexpr std::int64_t kDay = 1440;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {  // b > 0
    return a / b - (a % b < 0 ? 1 : 0);
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

bool isRealDate(const Date& d) {
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= daysInMonth(d.year, d.month);
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t dayNumber(const Date& d) {
    const std::int64_t y = d.month <= 2 ? d.year - 1 : d.year;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (d.month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date dateOfDay(std::int64_t z) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const auto year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

// 1970-01-01 was a Thursday.
int weekdayOfDay(std::int64_t day) { return static_cast<int>(day + 3 - floorDiv(day + 3, 7) * 7); }

std::int64_t localMinute(const DateTime& t) {
    if (!isRealDate(t.date) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59) {
        throw CalcError("Geçersiz zaman: " + DateTimeText(t));
    }
    return dayNumber(t.date) * kDay + t.hour * 60 + t.minute;
}

DateTime dateTimeOf(std::int64_t local) {
    const std::int64_t day = floorDiv(local, kDay);
    const auto minute = static_cast<int>(local - day * kDay);
    return {dateOfDay(day), minute / 60, minute % 60, 0};
}

// The band's end in minutes after its starting day's midnight: past 1440
// when it runs into the next day.
int endOf(const Band& band) {
    const int to = band.to == 0 ? 1440 : band.to;
    return to <= band.from ? to + 1440 : to;
}

// The universal minute a local one names: the earliest showing not before
// `notBefore`, or where the clocks skipped it, as read before they moved.
std::int64_t universal(const TimeZone& zone, std::int64_t local, std::int64_t notBefore) {
    const int before = zone.offsetAt(local - 2 * kDay);
    const int after = zone.offsetAt(local + 2 * kDay);
    const std::int64_t early = local - std::max(before, after);
    const std::int64_t late = local - std::min(before, after);
    const bool earlyShown = zone.offsetAt(early) == std::max(before, after);
    const bool lateShown = zone.offsetAt(late) == std::min(before, after);
    if (!earlyShown && !lateShown) return local - before;
    if (earlyShown && (early >= notBefore || !lateShown)) return early;
    return late;
}

// Which band a local minute is in, for one set of bands.
class BandFinder {
public:
    BandFinder(const Tariff& tariff, const std::vector<Band>& bands) : bands_(bands) {
        for (const Holiday& h : tariff.holidays)
            holidays_.push_back({dayNumber(h.date), h.from, false});
        std::sort(holidays_.begin(), holidays_.end(),
                  [](const Day& a, const Day& b) { return a.day < b.day; });
        critical_.push_back(0);
        for (const Band& band : bands_) {
            critical_.push_back(band.from);
            critical_.push_back(band.to);
            if (band.holiday) {
                if (Day* h = holiday(dayNumber(*band.holiday))) h->ownBands = true;
            }
        }
        for (const Day& h : holidays_) critical_.push_back(h.from);
        std::sort(critical_.begin(), critical_.end());
        critical_.erase(std::unique(critical_.begin(), critical_.end()), critical_.end());
    }

    // The band's index, or -1 for the house rate.
    int find(std::int64_t local) {
        const std::int64_t day = floorDiv(local, kDay);
        const auto t = static_cast<int>(local - day * kDay);
        for (std::size_t i = 0; i < bands_.size(); ++i) {
            const Band& band = bands_[i];
            const int end = endOf(band);
            if (band.from <= t && t < std::min(end, 1440) && startsOn(band, day, t)) {
                return static_cast<int>(i);
            }
            // Past midnight a band still belongs to the day it began on.
            if (end > 1440 && t < end - 1440 && startsOn(band, day - 1, 1439)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The next local minute after `local` at which the band may change.
    std::int64_t nextChange(std::int64_t local) const {
        const std::int64_t day = floorDiv(local, kDay);
        const auto t = static_cast<int>(local - day * kDay);
        const auto next = std::upper_bound(critical_.begin(), critical_.end(), t);
        return day * kDay + (next == critical_.end() ? kDay : *next);
    }

private:
    struct Day {
        std::int64_t day;
        int from;
        bool ownBands;
    };

    Day* holiday(std::int64_t day) {
        const auto found = std::lower_bound(holidays_.begin(), holidays_.end(), day,
                                            [](const Day& h, std::int64_t d) { return h.day < d; });
        return found != holidays_.end() && found->day == day ? &*found : nullptr;
    }

    // Whether `band` is one of `day`'s bands at minute `t` of that day.
    bool startsOn(const Band& band, std::int64_t day, int t) {
        if (const Day* h = holiday(day); h && t >= h->from) {
            if (h->ownBands) return band.holiday && dayNumber(*band.holiday) == day;
            return !band.holiday && HasDay(band.days, kSunday);
        }
        return !band.holiday && HasDay(band.days, weekdayOfDay(day));
    }

    const std::vector<Band>& bands_;
    std::vector<Day> holidays_;
    std::vector<int> critical_;
};

struct Span {
    std::int64_t from;  // universal minutes
    std::int64_t until;
    int band;  // -1 the house rate
    bool pause;
    bool endedByItself;
};

// The first minute in (from, until) with another offset than `from`'s.
std::int64_t offsetEnd(const TimeZone& zone, std::int64_t from, std::int64_t until) {
    const int offset = zone.offsetAt(from);
    if (zone.offsetAt(until - 1) == offset) return until;
    std::int64_t same = from;
    std::int64_t other = until - 1;
    while (other - same > 1) {
        const std::int64_t mid = same + (other - same) / 2;
        (zone.offsetAt(mid) == offset ? same : other) = mid;
    }
    return other;
}

void cutPlayed(const TimeZone& zone, BandFinder& finder, std::int64_t from, std::int64_t until,
               std::vector<Span>& spans) {
    while (from < until) {
        const std::int64_t sameOffset = offsetEnd(zone, from, until);
        const int offset = zone.offsetAt(from);
        const std::int64_t local = from + offset;
        const int band = finder.find(local);
        const std::int64_t end = std::min(sameOffset, finder.nextChange(local) - offset);
        if (!spans.empty() && !spans.back().pause && spans.back().band == band &&
            spans.back().until == from) {
            spans.back().until = end;
        } else {
            spans.push_back({from, end, band, false, false});
        }
        from = end;
    }
}

std::int64_t charge(const Tariff& t, std::int64_t played) {
    if (played == 0 || played < t.grace) return 0;
    const std::int64_t block = t.firstBlock > 0 ? t.firstBlock : t.step;
    if (played <= block) return block;
    if (t.step == 0) return played;
    const std::int64_t over = played - block;
    return block + (over / t.step + (over % t.step > t.tolerance ? 1 : 0)) * t.step;
}

// --- the trace -------------------------------------------------------------

std::string hundredthsText(std::int64_t hundredths, bool exact) {
    std::string text = GroupedDigits(hundredths / 100);
    if (!exact || hundredths % 100 != 0) {
        text += ',';
        text += static_cast<char>('0' + hundredths % 100 / 10);
        text += static_cast<char>('0' + hundredths % 10);
    }
    return text;
}

// Sixtieths of a lira to hundredths, a half up.
std::int64_t hundredthsOf(std::int64_t amount60) {
    return amount60 / 60 * 100 + (amount60 % 60 * 100 + 30) / 60;
}

void appendTime(std::string& text, const DateTime& t, bool dated) {
    const auto two = [&text](int n) {
        text += static_cast<char>('0' + n / 10);
        text += static_cast<char>('0' + n % 10);
    };
    if (dated) {
        two(t.date.day);
        text += '.';
        two(t.date.month);
        text += ' ';
    }
    two(t.hour);
    text += ':';
    two(t.minute);
}

void writeTrace(Bill& bill, const Tariff& tariff, bool firstBlockAdded) {
    bool dated = false;
    for (const BillPart& part : bill.parts) {
        dated = dated || !(part.from.date == bill.parts.front().from.date) ||
                !(part.until.date == bill.parts.front().from.date);
    }
    std::int64_t shown = 0;  // the parts as shown, in hundredths
    for (const BillPart& part : bill.parts) {
        std::string line;
        appendTime(line, part.from, dated);
        line += "–";
        appendTime(line, part.until, dated);
        line += ' ';
        line += part.name;
        line += ' ';
        line += std::to_string(part.minutes);
        line += " dk";
        if (part.pause) {
            if (part.pauseEndedByItself) line += " (kendiliğinden bitti)";
        } else if (part.charged > part.minutes) {
            line += " (+" + std::to_string(part.charged - part.minutes) +
                    (firstBlockAdded ? " dk ilk blok)" : " dk adım)");
        } else if (part.charged < part.minutes) {
            line += " (−" + std::to_string(part.minutes - part.charged) +
                    (bill.free ? " dk ücretsiz)" : " dk tolerans)");
        }
        if (part.rate != 0) line += " × " + GroupedDigits(part.rate);
        const bool exact = part.amount60 % 60 == 0;
        const std::int64_t hundredths = hundredthsOf(part.amount60);
        shown += hundredths;
        line += exact ? " = " : " ≈ ";
        line += hundredthsText(hundredths, exact);
        bill.trace.push_back(std::move(line));
    }
    // What makes the lines add up on paper: the rounding to the amount step,
    // against the parts as shown.
    const std::int64_t rounding = (bill.amount - bill.minimumTopUp) * 100 - shown;
    if (rounding != 0) {
        bill.trace.push_back(std::string("Yuvarlama ") + (rounding < 0 ? "−" : "+") +
                             hundredthsText(rounding < 0 ? -rounding : rounding, true));
    }
    if (bill.minimumTopUp != 0) {
        bill.trace.push_back("En az ücret " + GroupedDigits(tariff.minimum) + " (+" +
                             GroupedDigits(bill.minimumTopUp) + ")");
    }
    std::string summary = "Oynanan " + std::to_string(bill.played) + " dk · ücretlendirilen " +
                          std::to_string(bill.charged) + " dk · Tarife \"" + bill.tariffName +
                          "\" s." + std::to_string(bill.tariffVersion);
    if (!bill.tableClass.empty()) summary += " · " + bill.tableClass;
    summary += " → " + AmountText(bill.amount);
    bill.trace.push_back(std::move(summary));
}

}  // namespace

bool IsTariffName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes || !IsValidUtf8(name)) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '"' || (static_cast<unsigned char>(c) < 0x20) || c == 0x7F;
    });
}

std::int64_t MinutesBetween(const DateTime& from, const DateTime& until) {
    return localMinute(until) - localMinute(from);
}

DateTime AddMinutes(const DateTime& at, std::int64_t minutes) {
    DateTime moved = dateTimeOf(localMinute(at) + minutes);
    moved.second = at.second;
    return moved;
}

Tariff HouseTariff(std::int64_t rate) {
    Tariff tariff;
    tariff.houseRate = rate;
    return tariff;
}

Bill price(const StayEvents& events, const Tariff& tariff) {
    static const FixedZone kAsRead;
    return price(events, tariff, kAsRead);
}

Bill price(const StayEvents& events, const Tariff& tariff, const TimeZone& zone) {
    if (const auto problem = TariffProblem(tariff)) throw CalcError(*problem);
    const std::vector<Band>* bands = &tariff.bands;
    if (!events.tableClass.empty()) {
        const auto found =
            std::find_if(tariff.classes.begin(), tariff.classes.end(),
                         [&](const TableClass& c) { return c.name == events.tableClass; });
        if (found == tariff.classes.end()) {
            throw CalcError("Tarifede \"" + events.tableClass + "\" sınıfı yok");
        }
        bands = &found->bands;
    }

    const std::int64_t start =
        universal(zone, localMinute(events.start), 0 - (std::int64_t{1} << 40));
    std::int64_t last = start;
    struct Resolved {
        std::int64_t from;
        std::optional<std::int64_t> until;
    };
    std::vector<Resolved> pauses;
    pauses.reserve(events.pauses.size());
    for (const Pause& pause : events.pauses) {
        const std::int64_t from = universal(zone, localMinute(pause.from), last);
        if (from < last) throw CalcError("Mola sırası bozuk: " + DateTimeText(pause.from));
        last = from;
        std::optional<std::int64_t> until;
        if (pause.until) {
            until = universal(zone, localMinute(*pause.until), last);
            if (*until < from) throw CalcError("Mola bitmeden önce: " + DateTimeText(*pause.until));
            last = *until;
        } else if (&pause != &events.pauses.back()) {
            throw CalcError("Bitmemiş moladan sonra mola");
        }
        pauses.push_back({from, until});
    }
    const std::int64_t exit = universal(zone, localMinute(events.exit), last);
    if (exit < last) throw CalcError("Çıkış başlangıçtan ya da moladan önce");
    if (exit - start > kMaxStayDays * kDay) throw CalcError("Kalış bir yıldan uzun");

    BandFinder finder(tariff, *bands);
    std::vector<Span> spans;
    std::int64_t at = start;
    for (const Resolved& pause : pauses) {
        cutPlayed(zone, finder, at, pause.from, spans);
        const std::int64_t until = pause.until.value_or(exit);
        std::int64_t end = until;
        if (tariff.longestPause > 0) end = std::min(until, pause.from + tariff.longestPause);
        if (end > pause.from) spans.push_back({pause.from, end, -1, true, end < until});
        at = end;
    }
    cutPlayed(zone, finder, at, exit, spans);

    Bill bill;
    bill.tariffName = tariff.name;
    bill.tariffVersion = tariff.version;
    bill.tableClass = events.tableClass;
    bill.parts.reserve(spans.size());
    for (const Span& span : spans) {
        BillPart part;
        part.from = dateTimeOf(span.from + zone.offsetAt(span.from));
        // The end as the clock read in the part's last minute.
        part.until = dateTimeOf(span.until - 1 + zone.offsetAt(span.until - 1) + 1);
        part.pause = span.pause;
        part.pauseEndedByItself = span.endedByItself;
        part.minutes = span.until - span.from;
        if (span.pause) {
            part.name = "Mola";
            part.rate = tariff.pauseRate;
            bill.paused += part.minutes;
        } else {
            const Band* band =
                span.band < 0 ? nullptr : &(*bands)[static_cast<std::size_t>(span.band)];
            part.name = band ? band->name : "Saat ücreti";
            part.rate = band ? band->rate : tariff.houseRate;
            bill.played += part.minutes;
        }
        part.charged = part.minutes;
        bill.parts.push_back(std::move(part));
    }

    // The time played to the block and step, once; what that added is
    // charged in the last band, what it took off comes off the end.
    bill.charged = charge(tariff, bill.played);
    // Within the grace nothing is owed, not even for a pause: else a
    // stay that was all pause would cost less once play began.
    bill.free = bill.played < tariff.grace;
    std::int64_t extra = bill.charged - bill.played;
    for (auto part = bill.parts.rbegin(); part != bill.parts.rend(); ++part) {
        if (part->pause) {
            if (bill.free) part->charged = 0;
            continue;
        }
        if (extra > 0) {
            part->charged += extra;
            extra = 0;
        } else if (extra < 0) {
            const std::int64_t off = std::min(part->charged, -extra);
            part->charged -= off;
            extra += off;
        }
    }

    std::int64_t total60 = 0;
    for (BillPart& part : bill.parts) {
        part.amount60 = part.charged * part.rate;
        total60 += part.amount60;
    }
    const std::int64_t step = tariff.amountStep;
    const std::int64_t rounded = (total60 + 30 * step) / (60 * step) * step;
    bill.rounding60 = rounded * 60 - total60;
    if (bill.charged > 0 && rounded < tariff.minimum) bill.minimumTopUp = tariff.minimum - rounded;
    bill.amount = rounded + bill.minimumTopUp;
    const int block = tariff.firstBlock > 0 ? tariff.firstBlock : tariff.step;
    writeTrace(bill, tariff, bill.played < block);
    return bill;
}

std::optional<std::string> TariffProblem(const Tariff& t) {
    const auto rateProblem = [](std::int64_t rate) { return rate < 0 || rate > kMaxRate; };
    if (!IsTariffName(t.name)) return "Tarifenin adı geçersiz";
    if (t.version < 0) return "Sürüm eksi olamaz";
    if (rateProblem(t.houseRate)) return "Saat ücreti 0 ile 10^12 arasında olmalı";
    if (t.firstBlock < 0 || t.firstBlock > kDay) return "İlk blok 0 ile 1440 dk arasında olmalı";
    if (t.step < 0 || t.step > kDay) return "Adım 0 ile 1440 dk arasında olmalı";
    if (t.tolerance < 0 || (t.step == 0 ? t.tolerance != 0 : t.tolerance >= t.step)) {
        return "Tolerans adımdan kısa olmalı";
    }
    if (t.grace < 0 || t.grace > kDay) return "Ücretsiz süre 0 ile 1440 dk arasında olmalı";
    if (t.amountStep < 1 || t.amountStep > kMaxRate)
        return "Tutar adımı 1 ile 10^12 arasında olmalı";
    if (t.minimum < 0 || t.minimum > kMaxRate || t.minimum % t.amountStep != 0) {
        return "En az ücret tutar adımının katı olmalı";
    }
    if (rateProblem(t.pauseRate)) return "Mola ücreti 0 ile 10^12 arasında olmalı";
    if (t.longestPause < 0 || t.longestPause > kMaxStayDays * kDay) return "En uzun mola geçersiz";
    if (t.holidays.size() > kMaxHolidays) return "Tatil çok";
    // Sorted, so that a tariff of many holidays is checked as fast as it is
    // priced.
    std::vector<Date> holidays;
    holidays.reserve(t.holidays.size());
    for (const Holiday& h : t.holidays) {
        if (!isRealDate(h.date)) return "Tatil tarihi geçersiz";
        if (h.from < 0 || h.from >= kDay) return "Tatilin başlangıç saati geçersiz";
        holidays.push_back(h.date);
    }
    std::sort(holidays.begin(), holidays.end());
    if (const auto twice = std::adjacent_find(holidays.begin(), holidays.end());
        twice != holidays.end()) {
        return "Tatil iki kez: " + DateText(*twice);
    }
    if (t.classes.size() > kMaxClasses) return "Sınıf çok";
    std::size_t bandCount = t.bands.size();
    for (const TableClass& c : t.classes) bandCount += c.bands.size();
    if (bandCount > kMaxBands) return "Bant çok";
    const auto bandProblem = [&holidays,
                              &rateProblem](const Band& b) -> std::optional<std::string> {
        if (!IsTariffName(b.name)) return "Bandın adı geçersiz";
        if (b.from < 0 || b.from >= kDay || b.to < 0 || b.to >= kDay) {
            return "\"" + b.name + "\" bandının saatleri geçersiz";
        }
        if (rateProblem(b.rate)) return "\"" + b.name + "\" bandının ücreti geçersiz";
        if (b.holiday) {
            if (b.days != 0) return "\"" + b.name + "\" bandı tatilin: günleri olmaz";
            if (!std::binary_search(holidays.begin(), holidays.end(), *b.holiday)) {
                return "\"" + b.name + "\" bandının tatili listede yok";
            }
        } else if ((b.days & kEveryDay) == 0 || (b.days & ~kEveryDay) != 0) {
            return "\"" + b.name + "\" bandının günleri geçersiz";
        }
        return std::nullopt;
    };
    for (const Band& b : t.bands) {
        if (auto problem = bandProblem(b)) return problem;
    }
    for (std::size_t i = 0; i < t.classes.size(); ++i) {
        if (!IsTariffName(t.classes[i].name)) return "Sınıfın adı geçersiz";
        for (std::size_t j = 0; j < i; ++j) {
            if (t.classes[j].name == t.classes[i].name)
                return "Sınıf iki kez: " + t.classes[i].name;
        }
        for (const Band& b : t.classes[i].bands) {
            if (auto problem = bandProblem(b)) return problem;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const Tariff> TariffVersions::publish(Tariff edited) {
    edited.version = versions_.empty() ? 1 : versions_.rbegin()->first + 1;
    if (TariffProblem(edited)) return nullptr;
    auto published = std::make_shared<const Tariff>(std::move(edited));
    versions_.emplace(published->version, published);
    return published;
}

std::shared_ptr<const Tariff> TariffVersions::find(std::int64_t version) const {
    const auto found = versions_.find(version);
    return found == versions_.end() ? nullptr : found->second;
}

std::shared_ptr<const Tariff> TariffVersions::latest() const {
    return versions_.empty() ? nullptr : versions_.rbegin()->second;
}

}  // namespace tarmuno
