#include "tarmuno/ledger.hpp"

#include "tarmuno/calculator.hpp"
#include "tarmuno/conversions.hpp"
#include "tarmuno/fee.hpp"
#include "tarmuno/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace tarmuno {
namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Needs a month from 1 to 12, as it indexes the table directly; dateAt tests the month before it
// calls this.
int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// Exactly `width` ASCII digits at `at`.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t width) {
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Reads only the first ten characters and ignores what follows, so ParseDateTime can use it on a
// longer text; ParseDate adds the length check. A day must exist in its month: 2023-02-29 gives
// nothing, 2024-02-29 a date.
std::optional<Date> dateAt(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month)) {
        return std::nullopt;
    }
    return Date{*year, *month, *day};
}

void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

}  // namespace

std::optional<Date> ParseDate(std::string_view text) {
    if (text.size() != 10) return std::nullopt;
    return dateAt(text);
}

namespace {

// Zero-padded digits of a field the parsers keep in range; by hand, as a
// day of a million lines prints two of these a line.
void appendDigits(std::string& out, int value, int width) {
    // Digits fill the buffer from its end, then zeros pad up to width: 7 with width 2 gives "07".
    // A longer value is written whole and a negative one as 0.
    char digits[12];
    int at = 12;
    auto left = static_cast<unsigned>(value < 0 ? 0 : value);
    do {
        digits[--at] = static_cast<char>('0' + left % 10);
        left /= 10;
    } while (left != 0);
    for (int pad = width - (12 - at); pad > 0; --pad) out += '0';
    out.append(digits + at, digits + 12);
}

}  // namespace

std::string DateText(const Date& date) {
    std::string text;
    text.reserve(10);
    appendDigits(text, date.year, 4);
    text += '-';
    appendDigits(text, date.month, 2);
    text += '-';
    appendDigits(text, date.day, 2);
    return text;
}

std::optional<DateTime> ParseDateTime(std::string_view text) {
    if (text.size() != 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto date = dateAt(text);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    const auto second = digitsAt(text, 17, 2);
    if (!date || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    return DateTime{*date, *hour, *minute, *second};
}

std::string DateTimeText(const DateTime& time) {
    std::string text = DateText(time.date);
    text += 'T';
    appendDigits(text, time.hour, 2);
    text += ':';
    appendDigits(text, time.minute, 2);
    text += ':';
    appendDigits(text, time.second, 2);
    return text;
}

Date NextDate(const Date& date) {
    if (date.day < daysInMonth(date.year, date.month)) return {date.year, date.month, date.day + 1};
    if (date.month < 12) return {date.year, date.month + 1, 1};
    return {date.year + 1, 1, 1};
}

Date PreviousDate(const Date& date) {
    if (date.day > 1) return {date.year, date.month, date.day - 1};
    if (date.month > 1) return {date.year, date.month - 1, daysInMonth(date.year, date.month - 1)};
    return {date.year - 1, 12, 31};
}

// dayStart counts minutes after midnight. With 360, a time of 05:59 is minute 359 and belongs to
// the day before, while 06:00 belongs to its own date.
Date BusinessDay(const DateTime& at, int dayStart) {
    return at.hour * 60 + at.minute < dayStart ? PreviousDate(at.date) : at.date;
}

// Keeps the stays of one business day out of two calendar days, ordered by opening time, then id.
// The vectors are taken by value so that stays can be moved out of them.
std::vector<Stay> BusinessDayStays(std::vector<Stay> first, std::vector<Stay> next,
                                   const Date& date, int dayStart) {
    std::vector<Stay> stays;
    for (auto* part : {&first, &next}) {
        for (Stay& stay : *part) {
            if (stay.businessDay(dayStart) == date) stays.push_back(std::move(stay));
        }
    }
    std::stable_sort(stays.begin(), stays.end(), [](const Stay& a, const Stay& b) {
        return a.opened != b.opened ? a.opened < b.opened : a.id < b.id;
    });
    return stays;
}

std::vector<Stay> BusinessDayOf(Ledger& ledger, const Date& date, int dayStart) {
    // A calendar day's stays are a business day's when the day starts at midnight.
    if (dayStart == 0) return ledger.day(date);
    return BusinessDayStays(ledger.day(date), ledger.day(NextDate(date)), date, dayStart);
}

static_assert(kMaxStayRate == std::int64_t{kMaxRatePosition} * RateStep);

bool FiguresInRange(std::int64_t minutes, std::int64_t rate, std::int64_t fee) {
    return minutes >= 0 && minutes <= kMaxStayMinutes && rate >= 0 && rate <= kMaxStayRate &&
           fee >= 0 && fee <= kMaxStayFee;
}

bool AddAmount(std::int64_t& sum, std::int64_t amount) {
    std::int64_t added = 0;
    if (__builtin_add_overflow(sum, amount, &added)) return false;
    sum = added;
    return true;
}

namespace {

// The bytes of a C0 or C1 control character, or DEL, at `at`; 0 for none.
std::size_t controlAt(std::string_view text, std::size_t at, bool keepLineBreaks) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && !(keepLineBreaks && byte == '\n')) || byte == 0x7F) return 1;
    // C1 in UTF-8: U+0080..U+009F, 0xC2 then 0x80..0x9F.
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

// In place; nearly every text has none, and is left without a copy.
void makePrintable(std::string& text, bool keepLineBreaks = false) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t control = controlAt(text, from, keepLineBreaks);
        if (text[from] != '\0') text[to++] = control != 0 ? ' ' : text[from];
        from += control != 0 ? control : 1;
    }
    text.resize(to);
}

}  // namespace

std::string PrintableText(std::string_view text, bool keepLineBreaks) {
    std::string out(text);
    makePrintable(out, keepLineBreaks);
    return out;
}

bool FeeFollowsRule(const Stay& stay) {
    if (!FiguresInRange(stay.minutes, stay.rate, stay.fee)) return false;
    const auto rate = static_cast<double>(stay.rate);
    const FeeWorking low = PriceStay(stay.start, stay.exit, std::max(0.0, rate - 0.5));
    const FeeWorking high = PriceStay(stay.start, stay.exit, rate + 0.5);
    return low.stayMinutes() == stay.minutes && stay.fee >= low.feeAmount &&
           stay.fee <= high.feeAmount;
}

std::string_view StateText(StayState state) {
    switch (state) {
        case StayState::Kapandi:
            return kStateKapandi;
        case StayState::Iptal:
            return kStateIptal;
        case StayState::Acik:
            break;
    }
    return kStateAcik;
}

namespace {

// What a row's times and state make of a stay: nothing when the row is no
// stay.
struct RowTimes {
    DateTime opened;
    std::optional<DateTime> closed;
    bool voided = false;
};
template <typename Text>
bool textTooLong(const BasicStayRow<Text>& row) {
    for (const auto* text : {&row.opened, &row.closed, &row.start, &row.exit, &row.working,
                             &row.state, &row.tableClass, &row.pauses}) {
        if (text->size() > kMaxStayText) return true;
    }
    return false;
}

template <typename Text>
bool tariffUnsound(const BasicStayRow<Text>& row) {
    if (row.tariffVersion < 0 || (!row.tableClass.empty() && !IsTariffName(row.tableClass))) {
        return true;
    }
    if (row.pauses.empty()) return false;
    const auto opened = ParseDateTime(row.opened);
    if (!opened) return false;  // no stay for its times, named or not as they are
    std::optional<DateTime> closed;
    if (!row.closed.empty()) {
        closed = ParseDateTime(row.closed);
        if (!closed) return false;
    }
    return !ReadPauses(row.pauses, *opened, closed);
}

template <typename Text>
std::optional<RowTimes> checkedRow(const BasicStayRow<Text>& row) {
    if (textTooLong(row) || tariffUnsound(row)) return std::nullopt;
    const auto opened = ParseDateTime(row.opened);
    if (!opened) return std::nullopt;
    RowTimes times{*opened, std::nullopt, false};
    if (row.state == kStateKapandi || row.state == kStateIptal) {
        times.closed = ParseDateTime(row.closed);
        if (!times.closed) return std::nullopt;
        times.voided = row.state == kStateIptal;
    } else if (row.state != kStateAcik || !row.closed.empty()) {
        return std::nullopt;
    }
    if (row.window < 1 || row.window > 1'000'000 || row.shift < 0 || !IsValidUtf8(row.start) ||
        !IsValidUtf8(row.exit) || !IsValidUtf8(row.working) ||
        !FiguresInRange(row.minutes, row.rate, row.fee)) {
        return std::nullopt;
    }
    return times;
}

}  // namespace

// Copies the row and hands the temporary to the overload below. Without the explicit copy this
// call would pick itself again.
std::optional<Stay> DecodeStay(const StayRow& row) { return DecodeStay(StayRow(row)); }

std::optional<Stay> DecodeStay(StayRow&& row) {
    const auto times = checkedRow(row);
    if (!times) return std::nullopt;
    Stay stay;
    stay.id = row.id;
    stay.opened = times->opened;
    stay.closed = times->closed;
    stay.voided = times->voided;
    stay.start = std::move(row.start);
    stay.exit = std::move(row.exit);
    makePrintable(stay.start);
    makePrintable(stay.exit);
    stay.minutes = row.minutes;
    stay.rate = row.rate;
    stay.fee = row.fee;
    stay.working = std::move(row.working);
    makePrintable(stay.working, true);
    stay.window = static_cast<int>(row.window);
    stay.shift = row.shift;
    stay.paidBefore = row.paidBefore;
    stay.receipt = row.receipt;
    stay.tariffVersion = row.tariffVersion;
    stay.tableClass = std::move(row.tableClass);
    if (!row.pauses.empty()) stay.pauses = *ReadPauses(row.pauses, stay.opened, stay.closed);
    return stay;
}

std::string PausesText(const std::vector<Pause>& pauses) {
    std::string text;
    for (const Pause& pause : pauses) {
        if (!text.empty()) text += ';';
        text += DateTimeText(pause.from);
        text += '/';
        if (pause.until) text += DateTimeText(*pause.until);
    }
    return text;
}

std::optional<std::vector<Pause>> ReadPauses(std::string_view text, const DateTime& opened,
                                             const std::optional<DateTime>& closed) {
    std::vector<Pause> pauses;
    DateTime after = opened;
    bool ended = false;  // the last pause read has no end: none may follow
    while (!text.empty()) {
        const std::size_t semicolon = text.find(';');
        const std::string_view piece = text.substr(0, semicolon);
        text =
            semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
        if (semicolon != std::string_view::npos && text.empty()) return std::nullopt;
        const std::size_t slash = piece.find('/');
        if (slash == std::string_view::npos || ended) return std::nullopt;
        Pause pause;
        const auto from = ParseDateTime(piece.substr(0, slash));
        if (!from || *from < after) return std::nullopt;
        pause.from = *from;
        if (slash + 1 < piece.size()) {
            pause.until = ParseDateTime(piece.substr(slash + 1));
            if (!pause.until || *pause.until < pause.from) return std::nullopt;
        }
        ended = !pause.until;
        after = pause.until.value_or(pause.from);
        if (closed && *closed < after) return std::nullopt;
        pauses.push_back(pause);
    }
    return pauses;
}

StayRow EncodeStay(const Stay& stay) {
    return {stay.id,
            DateTimeText(stay.opened),
            stay.closed ? DateTimeText(*stay.closed) : std::string(),
            stay.start,
            stay.exit,
            stay.minutes,
            stay.rate,
            stay.fee,
            stay.working,
            stay.window,
            std::string(StateText(stay.state())),
            stay.shift,
            stay.paidBefore,
            stay.receipt,
            stay.tariffVersion,
            stay.tableClass,
            PausesText(stay.pauses)};
}

void AppendCsvField(std::string& out, std::string_view text) {
    // A spreadsheet runs a cell starting so as a formula: a quote first
    // makes it text.
    const auto formula = [](char c) {
        return std::string_view("=+-@").find(c) != std::string_view::npos;
    };
    // A control character goes out as a space (a C1 one begins with 0xC2).
    const auto special = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || byte == 0xC2 || c == ';' || c == '"';
    };
    // Nearly every cell is a time as typed: written as it stands.
    if ((text.empty() || !formula(text.front())) &&
        std::none_of(text.begin(), text.end(), special)) {
        out += text;
        return;
    }
    std::string cell = PrintableText(text);
    if (!cell.empty() && formula(cell.front())) cell.insert(cell.begin(), '\'');
    if (cell.find_first_of(";\"") == std::string::npos) {
        out += cell;
        return;
    }
    out += '"';
    for (const char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

namespace {

// Both AppendCsvLine overloads share this column order. Only start and exit pass through
// AppendCsvField, as they hold typed text; the numbers are written plain, so a negative one gets
// no leading quote.
void appendLine(std::string& out, std::string_view opened, std::string_view closed,
                std::string_view start, std::string_view exit, std::int64_t minutes,
                std::int64_t rate, std::int64_t fee, std::string_view state, std::int64_t window) {
    out += opened;
    out += ';';
    out += closed;
    out += ';';
    AppendCsvField(out, start);
    out += ';';
    AppendCsvField(out, exit);
    out += ';';
    appendNumber(out, minutes);
    out += ';';
    appendNumber(out, rate);
    out += ';';
    appendNumber(out, fee);
    out += ';';
    out += state;
    out += ';';
    appendNumber(out, window);
    out += '\n';
}

}  // namespace

void AppendCsvLine(std::string& out, const Stay& stay) {
    appendLine(out, DateTimeText(stay.opened),
               stay.closed ? DateTimeText(*stay.closed) : std::string(), stay.start, stay.exit,
               stay.minutes, stay.rate, stay.fee, StateText(stay.state()), stay.window);
}

bool UnreadableRow(const StayRowView& row) {
    return textTooLong(row) || !FiguresInRange(row.minutes, row.rate, row.fee) ||
           tariffUnsound(row);
}

bool AppendCsvLine(std::string& out, const StayRowView& row) {
    // A refused row returns false with out unchanged, so no partial line is left behind.
    if (!checkedRow(row)) return false;
    // A time the check read back is in the one form DateTimeText writes,
    // and the state one of StateText's: both go out as stored.
    appendLine(out, row.opened, row.closed, row.start, row.exit, row.minutes, row.rate, row.fee,
               row.state, row.window);
    return true;
}

DaySummary SummaryOf(const std::vector<Stay>& day) {
    DaySummary summary;
    for (const Stay& stay : day) {
        ++summary.stays;
        summary.otherWindows = summary.otherWindows || stay.window != 1;
        if (stay.state() == StayState::Acik) {
            ++summary.running.count;
            summary.running.fees += stay.fee;
        }
        if (stay.state() != StayState::Kapandi) continue;
        WindowTakings& window = summary.closedByWindow[stay.window];
        ++window.closed;
        window.takings += stay.fee;
    }
    return summary;
}

namespace {

// The part's stays of the calendar day, newest first, as a store that keeps
// no order of its own gives them.
std::vector<Stay> partOf(std::vector<Stay> stays, StayState part,
                         const std::vector<std::int64_t>& leftOut) {
    std::erase_if(stays, [&](const Stay& stay) {
        return stay.state() != part ||
               std::find(leftOut.begin(), leftOut.end(), stay.id) != leftOut.end();
    });
    std::stable_sort(stays.begin(), stays.end(), [](const Stay& a, const Stay& b) {
        // Stays with a closing time are placed by it, others by their opening time; with equal
        // times the higher id comes first.
        const DateTime& at = a.closed ? *a.closed : a.opened;
        const DateTime& bt = b.closed ? *b.closed : b.opened;
        return at != bt ? bt < at : b.id < a.id;
    });
    return stays;
}

}  // namespace

std::vector<Stay> NewestFirstOf(std::vector<Stay> day, StayState part, std::int64_t first,
                                int count, const std::vector<std::int64_t>& leftOut) {
    std::vector<Stay> stays = partOf(std::move(day), part, leftOut);
    if (first < 0 || count <= 0 || first >= static_cast<std::int64_t>(stays.size())) return {};
    const auto begin = stays.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = begin + std::min<std::ptrdiff_t>(count, stays.end() - begin);
    return {begin, end};
}

std::int64_t CountIn(const std::vector<Stay>& day, StayState part,
                     const std::vector<std::int64_t>& ids) {
    const std::vector<Stay> stays = partOf(day, part, {});
    return std::count_if(stays.begin(), stays.end(), [&](const Stay& stay) {
        return std::find(ids.begin(), ids.end(), stay.id) != ids.end();
    });
}

std::vector<Stay> OpenStaysOf(Ledger& ledger, const Date& from, const Date& until) {
    std::vector<Stay> open;
    for (Date date = from; !(until < date); date = NextDate(date)) {
        for (Stay& stay : ledger.day(date)) {
            if (stay.state() == StayState::Acik) open.push_back(std::move(stay));
        }
    }
    return open;
}

}  // namespace tarmuno
