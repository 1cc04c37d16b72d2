#include "tarmuno/shift.hpp"

#include "tarmuno/hall.hpp"

#include "tarmuno/calculator.hpp"
#include "tarmuno/conversions.hpp"
#include "tarmuno/stay_fee.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tarmuno {
namespace {

// 25.12.2026 14:05, as a Turkish customer reads a date.
std::string localText(const DateTime& at) {
    return DayText(at.date) + ' ' + ClockText(at.hour, at.minute);
}

std::string tableText(int table) { return "Masa " + std::to_string(table); }

}  // namespace

std::optional<int> ParseDayStart(std::string_view text) { return ParseClock(text); }

int StoredDayStart(SettingsStore& store) {
    // A text that does not parse, an empty one included, counts as midnight, so the business day
    // then equals the calendar day.
    return ParseDayStart(store.read(kSettingsApp, kSettingsSection, kDayStartKey)).value_or(0);
}

std::string StoredBusiness(SettingsStore& store) {
    return BusinessName(store.read(kSettingsApp, kSettingsSection, kBusinessKey));
}

std::string BusinessName(std::string_view text) {
    // One line on the receipt, whatever the file holds, and no override of
    // the direction the lines after it are read in (U+202A..U+202E,
    // U+2066..U+2069: E2 80 AA..AE, E2 81 A6..A9).
    const std::string name = PrintableText(text);
    std::string kept;
    kept.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "\xE2\x80") == 0 && i + 2 < name.size() &&
            static_cast<unsigned char>(name[i + 2]) >= 0xAA &&
            static_cast<unsigned char>(name[i + 2]) <= 0xAE) {
            i += 2;
        } else if (name.compare(i, 2, "\xE2\x81") == 0 && i + 2 < name.size() &&
                   static_cast<unsigned char>(name[i + 2]) >= 0xA6 &&
                   static_cast<unsigned char>(name[i + 2]) <= 0xA9) {
            i += 2;
        } else {
            kept += name[i];
        }
    }
    return kept;
}

// Expects dayStart in minutes from 0 to 1439, as ParseDayStart gives it. With 390, the range runs
// from 06:30 on the day to 06:30 on the next date.
DayRange BusinessDayRange(const Date& day, int dayStart) {
    const int hour = dayStart / 60;
    const int minute = dayStart % 60;
    return {DateTime{day, hour, minute, 0}, DateTime{NextDate(day), hour, minute, 0}};
}

bool FeeFollowsItsVersion(const Stay& stay, const TariffVersionOf& versionOf) {
    if (stay.tariffVersion == 0) return FeeFollowsRule(stay);
    if (!FiguresInRange(stay.minutes, stay.rate, stay.fee) || !versionOf) return false;
    const std::shared_ptr<const Tariff> tariff = versionOf(stay.tariffVersion);
    if (!tariff) return false;
    try {
        return StayFee(stay, tariff).feeAmount == stay.fee;
    } catch (const CalcError&) {
        return false;
    }
}

std::int64_t PausedMinutes(const Stay& stay) {
    std::int64_t paused = 0;
    const DateTime end = stay.closed.value_or(stay.opened);
    for (const Pause& pause : stay.pauses) {
        const DateTime until = pause.until.value_or(end);
        if (pause.from < until) paused += MinutesBetween(pause.from, until);
    }
    return paused;
}

ShiftReport CountShift(std::int64_t number, std::optional<DateTime> opened, DateTime closed,
                       const std::vector<Stay>& closedStays, const std::vector<VoidedStay>& voids,
                       const std::vector<Stay>& openStays, std::int64_t openingFloat,
                       std::int64_t counted, const TariffVersionOf& versionOf) {
    ShiftReport report;
    report.number = number;
    report.opened = opened;
    report.closed = closed;
    report.voids = voids;
    report.carriedOver = openStays;
    report.openingFloat = openingFloat;
    report.counted = counted;

    std::set<std::int64_t> voided;
    for (const VoidedStay& entry : voids) voided.insert(entry.stay.id);
    std::map<int, TableTakings> tables;
    for (const Stay& stay : closedStays) {
        if (!stay.closed || voided.count(stay.id) != 0) continue;
        std::int64_t takings = report.takings;
        std::int64_t tableTakings = tables[stay.window].takings;
        if (!FeeFollowsItsVersion(stay, versionOf) || !AddAmount(takings, stay.fee) ||
            !AddAmount(tableTakings, stay.fee)) {
            report.unsound.push_back(stay.id);
            continue;
        }
        report.pausedMinutes += PausedMinutes(stay);
        TableTakings& table = tables[stay.window];
        table.table = stay.window;
        ++table.count;
        table.takings = tableTakings;
        ++report.count;
        report.takings = takings;
    }
    for (const auto& entry : tables) {
        if (entry.second.count > 0) report.tables.push_back(entry.second);
    }
    report.collected = report.takings;
    for (const Stay& stay : closedStays) {
        if (stay.closed && voided.count(stay.id) == 0 && stay.paidBefore != 0 &&
            std::find(report.unsound.begin(), report.unsound.end(), stay.id) == report.unsound.end()) {
            report.resumed.push_back(stay);
        }
    }
    report.expected = openingFloat + report.collected;
    report.difference = counted - report.expected;
    return report;
}

std::string LeftOutText(const std::vector<std::int64_t>& named, std::int64_t count,
                        std::string_view why) {
    const std::int64_t shown = std::min<std::int64_t>({3, count, std::ssize(named)});
    std::string text = "kalış ";
    for (std::int64_t i = 0; i < shown; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(named[static_cast<std::size_t>(i)]);
    }
    if (count > shown) text += " ve " + std::to_string(count - shown) + " kalış daha";
    text += ": ";
    text += why;
    return text;
}

std::string ShiftReportText(const ShiftReport& report) {
    std::string out;
    const auto line = [&out](const std::string& text) {
        out += text;
        out += '\n';
    };
    if (!report.business.empty()) line(report.business);
    line("Z raporu " + std::to_string(report.number));
    if (report.businessDay) {
        line("İş günü: " + DayText(*report.businessDay));
    }
    line("Açılış: " + (report.opened ? localText(*report.opened) : std::string("ilk vardiya")));
    line("Kapanış: " + localText(report.closed));
    line("");
    for (const TableTakings& table : report.tables) {
        line(tableText(table.table) + ": " + std::to_string(table.count) + " kalış, " +
             AmountText(table.takings));
    }
    line("Kapanan kalış: " + std::to_string(report.count) + ", toplam " +
         AmountText(report.takings));
    if (!report.resumed.empty()) {
        line("");
        line("Devam ettirilen: " + std::to_string(report.resumed.size()));
        for (const Stay& stay : report.resumed) {
            line("  " + tableText(stay.window) + ": " +
                 BillText(stay.minutes, stay.fee, stay.paidBefore));
        }
    }
    if (report.collected != report.takings) {
        line("Tahsil edilen: " + AmountText(report.collected));
    }
    if (report.pausedMinutes != 0) line("Mola: " + DurationText(report.pausedMinutes));
    if (!report.voids.empty()) {
        line("");
        line("İptal edilen: " + std::to_string(report.voids.size()));
        for (const VoidedStay& entry : report.voids) {
            line("  " + tableText(entry.stay.window) + ", " + PrintableText(entry.stay.start) +
                 "–" + PrintableText(entry.stay.exit) + ", " + AmountText(entry.stay.fee) + ": " +
                 PrintableText(entry.reason));
        }
    }
    line("");
    line("Açılış kasası: " + AmountText(report.openingFloat));
    line("Beklenen nakit: " + AmountText(report.expected));
    line("Sayılan nakit: " + AmountText(report.counted));
    line("Fark: " + AmountText(report.difference));
    if (!report.carriedOver.empty()) {
        line("");
        line("Devreden açık kalış: " + std::to_string(report.carriedOver.size()));
        for (const Stay& stay : report.carriedOver) {
            line("  " + tableText(stay.window) + ", başlangıç " + PrintableText(stay.start));
        }
    }
    return out;
}

std::string ReceiptWorking(const Stay& stay) {
    // In hundredths, rounded half up; a stay billed is whole minutes at a
    // whole rate, so this is the price the fee was rounded from.
    const std::int64_t times6000 = stay.rate * stay.minutes * 100;
    const std::int64_t hundredths = (times6000 + 30) / 60;
    std::string price = GroupedDigits(hundredths / 100);
    if (hundredths % 100 != 0) {
        price += ',' + std::to_string(hundredths % 100 / 10) + std::to_string(hundredths % 10);
    }
    return DurationText(stay.minutes) + " × " + GroupedDigits(stay.rate) +
           (times6000 % 60 == 0 ? " = " : " ≈ ") + price + " → " + GroupedDigits(stay.fee);
}

std::vector<std::string> ReceiptLines(const Receipt& receipt) {
    std::vector<std::string> lines;
    if (!receipt.business.empty()) lines.push_back(receipt.business);
    lines.push_back("Kalış fişi");
    lines.push_back(tableText(receipt.table));
    lines.push_back("Fiş no: " + (receipt.counter.empty()
                                      ? std::to_string(receipt.number)
                                      : ReceiptNumber(receipt.counter, receipt.number)));
    lines.push_back("Giriş: " + receipt.stay.start);
    lines.push_back("Çıkış: " + receipt.stay.exit);
    lines.push_back("Süre: " + DurationText(receipt.stay.minutes));
    if (receipt.stay.tariffVersion == 0) {
        lines.push_back("Saat ücreti: " + AmountText(receipt.stay.rate));
        lines.push_back(ReceiptWorking(receipt.stay));
    } else {
        // Its tariff's trace, a line a part, as the fee's tooltip showed it.
        const std::string& trace = receipt.stay.working;
        for (std::size_t at = 0; at < trace.size();) {
            const std::size_t end = std::min(trace.find('\n', at), trace.size());
            lines.push_back(PrintableText(trace.substr(at, end - at)));
            at = end + 1;
        }
    }
    lines.push_back("Tutar: " + AmountText(receipt.stay.fee));
    if (receipt.stay.paidBefore != 0) {
        lines.push_back("Önceden ödenen: " + AmountText(receipt.stay.paidBefore));
        lines.push_back("Alınacak: " + AmountText(receipt.stay.due()));
    }
    const DateTime when = receipt.stay.closed.value_or(receipt.stay.opened);
    lines.push_back("Tarih: " + localText(when));
    return lines;
}

}  // namespace tarmuno
