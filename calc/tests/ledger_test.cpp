#include "tarmuno/ledger.hpp"
#include "tarmuno/texts.hpp"

#include "tarmuno/in_memory_ledger.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tarmuno {
namespace {

TEST(Ledger, DatesAreRealDaysOnly) {
    const struct {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        {"2026-12-24", Date{2026, 12, 24}},
        {"2024-02-29", Date{2024, 2, 29}},  // leap year
        {"2000-02-29", Date{2000, 2, 29}},  // divisible by 400
        {"0001-01-01", Date{1, 1, 1}},
        {"9999-12-31", Date{9999, 12, 31}},
        {"2026-02-29", std::nullopt},
        {"1900-02-29", std::nullopt},  // divisible by 100
        {"2026-04-31", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-01-00", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"2026-1-01", std::nullopt},
        {"2026-01-011", std::nullopt},
        {"2026/01/01", std::nullopt},
        {"2026-01/01", std::nullopt},  // each separator counts
        {"2026/01-01", std::nullopt},
        // The characters either side of the digits, which would count as -1 and 10.
        {"2026-1/-01", std::nullopt},
        {"2026-0:-01", std::nullopt},
        {"2026-01-1/", std::nullopt},
        {"202:-01-01", std::nullopt},
        {"+026-01-01", std::nullopt},
        {"2026-01-0 ", std::nullopt},
        {"", std::nullopt},
        {"bugün", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDate(c.text), c.date) << c.text;
        // An accepted date must come out of DateText unchanged, which works because the form
        // leaves no freedom: four, two and two digits with hyphens.
        if (c.date) {
            EXPECT_EQ(DateText(*c.date), c.text);
        }
    }
}

TEST(Ledger, DateTimesReadBackAsWritten) {
    const DateTime time{{2026, 12, 24}, 14, 5, 0};
    EXPECT_EQ(DateTimeText(time), "2026-12-24T14:05:00");
    EXPECT_EQ(ParseDateTime("2026-12-24T14:05:00"), time);
    EXPECT_EQ(ParseDateTime("2026-12-24T23:59:59"), (DateTime{{2026, 12, 24}, 23, 59, 59}));
    // The date part follows the same real-day rule, seconds are required, and nothing may follow
    // them, not even a zone letter.
    for (const char* bad : {"2026-12-24 14:05:00", "2026-12-24T24:00:00", "2026-12-24T14:60:00",
                            "2026-12-24T14:05:60", "2026-12-24T14:05", "2026-02-30T00:00:00",
                            "2026-12-24T14:05:00Z", "2026-12-24T14-05:00", "2026-12-24T14:05-00",
                            "2026-12/24T14:05:00", "2026-12-24T1::05:00", "2026-12-24T14:0/:00",
                            "2026-12-24T14:05:0:"}) {
        EXPECT_EQ(ParseDateTime(bad), std::nullopt) << bad;
    }
}

TEST(Ledger, AmountsGroupInThrees) {
    // The lowest value has no positive counterpart in 64 bits, so its digits can't be had by
    // negating it first. -999 shows that the sign takes no place in a group.
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.000"},
        {50000, "50.000"},
        {1300000, "1.300.000"},
        {100000000, "100.000.000"},
        {-50000, "-50.000"},
        {-999, "-999"},
        {std::numeric_limits<std::int64_t>::max(), "9.223.372.036.854.775.807"},
        {std::numeric_limits<std::int64_t>::min(), "-9.223.372.036.854.775.808"},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupedDigits(c.value), c.text) << c.value;
}

// The figures agree with each other: 14:05 to 15:50 is 105 minutes, 875000 at 500000 an hour, and
// the exact half rounds up to 900000.
Stay closedStay() {
    Stay stay;
    stay.id = 7;
    stay.opened = {{2026, 12, 24}, 14, 5, 0};
    stay.closed = DateTime{{2026, 12, 24}, 15, 50, 30};
    stay.start = "14:05";
    stay.exit = "15:50";
    stay.minutes = 105;
    stay.rate = 500000;
    stay.fee = 900000;
    stay.working = "1 sa 45 dk × 500000 = 875000 → 900000";
    stay.window = 1;
    return stay;
}

// The row's texts where the row keeps them, as the export reads them.
StayRowView viewOf(const StayRow& row) {
    return {row.id,         row.opened,  row.closed,        row.start,      row.exit,  row.minutes,
            row.rate,       row.fee,     row.working,       row.window,     row.state, row.shift,
            row.paidBefore, row.receipt, row.tariffVersion, row.tableClass, row.pauses};
}

TEST(Ledger, CsvCellsQuoteOnlyWhatNeedsItAndRunNoFormula) {
    Stay stay = closedStay();
    std::string out;
    AppendCsvLine(out, stay);
    EXPECT_EQ(out, "2026-12-24T14:05:00;2026-12-24T15:50:30;14:05;15:50;105;500000;900000;kapandi;1\n");

    stay.closed.reset();
    const struct {
        std::string_view start;
        const char* field;
    } cases[] = {
        {"1;4:05", "\"1;4:05\""},
        {"\"14\"", "\"\"\"14\"\"\""},
        // No control character goes out: a line break is a space.
        {"14\n05", "14 05"},
        {"14\r05", "14 05"},
        {"14\x1b[2J\a", "14 [2J "},
        {"14\u0085\u009b", "14  "},
        {"ş,14", "ş,14"},  // a comma is no separator here
        {"", ""},
        // What a spreadsheet would run as a formula is written as text.
        {"=HYPERLINK(\"http://x/\";\"a\")", "\"'=HYPERLINK(\"\"http://x/\"\";\"\"a\"\")\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"1=2", "1=2"},  // only a first character counts
        {" =1", " =1"},
        {"\t=1", " =1"},
        {"\r=1", " =1"},
        // NUL bytes are dropped, also before a formula's first character.
        {std::string_view("14\0:05", 6), "14:05"},
        {std::string_view("\0=1", 3), "'=1"},
    };
    for (const auto& c : cases) {
        stay.start = std::string(c.start);
        out.clear();
        AppendCsvLine(out, stay);
        EXPECT_EQ(out, std::string("2026-12-24T14:05:00;;") + c.field +
                           ";15:50;105;500000;900000;acik;1\n")
            << c.start;
    }
}

// The export writes a row's line from its stored texts, without a stay
// made of them: line for line what the stay gives, and nothing for a row
// that is none.
TEST(Ledger, ARowsLineIsItsStaysLine) {
    Stay open = closedStay();
    open.closed.reset();
    open.window = 7;
    Stay voided = closedStay();
    voided.voided = true;
    voided.shift = 3;
    Stay typed = closedStay();
    typed.start = std::string("=1;\"x\"\0", 8);
    typed.exit = "@A1";
    typed.minutes = 0;
    typed.fee = kMaxStayFee;
    for (const Stay& stay : {closedStay(), open, voided, typed}) {
        const StayRow row = EncodeStay(stay);
        std::string expected = "before\n";
        AppendCsvLine(expected, stay);
        std::string out = "before\n";
        EXPECT_TRUE(AppendCsvLine(out, viewOf(row)));
        EXPECT_EQ(out, expected);
    }
    // Only a form DateTimeText writes is taken as it stands.
    StayRow row = EncodeStay(closedStay());
    for (const char* time : {"2026-12-24 14:05:00", "2026-12-24T14:05:00Z", "2026-02-30T14:05:00",
                             "0000-12-24T14:05:00", "2026-12-24T24:00:00", "+026-12-24T14:05:00"}) {
        row.opened = time;
        std::string out = "before";
        EXPECT_FALSE(AppendCsvLine(out, viewOf(row))) << time;
        EXPECT_EQ(out, "before");
    }
}

TEST(Ledger, RowsDecodeBackIntoTheirStay) {
    const Stay closed = closedStay();
    EXPECT_EQ(DecodeStay(EncodeStay(closed)), closed);
    Stay open = closed;
    open.closed.reset();
    EXPECT_EQ(EncodeStay(open).state, "acik");
    EXPECT_EQ(DecodeStay(EncodeStay(open)), open);
    EXPECT_EQ(closed.day(), (Date{2026, 12, 24}));

    // A stay billed after midnight belongs to the day it was billed on.
    Stay overnight = closed;
    overnight.closed = DateTime{{2026, 12, 25}, 0, 10, 0};
    EXPECT_EQ(overnight.day(), (Date{2026, 12, 25}));

    // A void keeps the stay closed and its row; a close's number goes along.
    Stay voided = closed;
    voided.voided = true;
    voided.shift = 3;
    EXPECT_EQ(EncodeStay(voided).state, "iptal");
    EXPECT_EQ(voided.state(), StayState::Iptal);
    EXPECT_EQ(DecodeStay(EncodeStay(voided)), voided);
    std::string csv;
    AppendCsvLine(csv, voided);
    // The last cell is the window, 1; the shift number 3 doesn't appear.
    EXPECT_EQ(csv, "2026-12-24T14:05:00;2026-12-24T15:50:30;14:05;15:50;105;500000;900000;iptal;1\n");
}

TEST(Ledger, ABusinessDayTakesTheEarlyHoursOfTheNextDate) {
    MemoryLedger memory;
    Ledger* ledger = &memory;
    // Saves a stay billed at the given time, with the tag in start to know it by. The time has to
    // be valid, as closed is dereferenced for opened. The id is cleared, or all would carry the
    // fixture's 7.
    const auto billedAt = [&](const char* closed, const char* tag) {
        Stay stay = closedStay();
        stay.id = 0;
        stay.start = tag;
        stay.closed = ParseDateTime(closed);
        stay.opened = *stay.closed;
        ASSERT_TRUE(memory.save(stay));
    };
    billedAt("2026-12-25T05:59:00", "24'ün gecesi");
    billedAt("2026-12-25T06:00:00", "25 sabah");
    billedAt("2026-12-26T01:30:00", "25'in gecesi");
    billedAt("2026-12-26T06:00:00", "26 sabah");
    const auto starts = [&](const Date& day, int dayStart) {
        std::vector<std::string> texts;
        for (const Stay& stay : ledger->businessDay(day, dayStart)) texts.push_back(stay.start);
        return texts;
    };
    using Texts = std::vector<std::string>;
    // The 25th runs from its own 06:00 up to, but not including, 06:00 on the 26th. So 05:59 on
    // the 25th still counts to the 24th, and 01:30 on the 26th to the 25th.
    EXPECT_EQ(starts({2026, 12, 25}, 6 * 60), (Texts{"25 sabah", "25'in gecesi"}));
    EXPECT_EQ(starts({2026, 12, 24}, 6 * 60), (Texts{"24'ün gecesi"}));
    // Midnight: calendar days, as always.
    EXPECT_EQ(starts({2026, 12, 25}, 0), (Texts{"24'ün gecesi", "25 sabah"}));
    // Over a year's end.
    billedAt("2027-01-01T02:00:00", "yılbaşı gecesi");
    // The day after 31 December has to carry into both month and year.
    EXPECT_EQ(starts({2026, 12, 31}, 6 * 60), (Texts{"yılbaşı gecesi"}));
}

// The first and last code point each length of UTF-8 holds, and those
// beside the surrogates, are texts a row may hold.
// Every code point is kept but the control characters, which are shown as
// spaces: DEL, C1 (U+0080..U+009F), C0 but a line break in the working.
TEST(Ledger, RowsKeepEveryCodePointButControls) {
    const struct {
        const char* text;
        const char* shown;
        const char* working;
    } cases[] = {
        {"\x7F", " ", " "},
        {"\xC2\x80", " ", " "},
        {"\xC2\x9F", " ", " "},
        {"\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
        {"\xDF\xBF", "\xDF\xBF", "\xDF\xBF"},
        {"\xE0\xA0\x80", "\xE0\xA0\x80", "\xE0\xA0\x80"},
        {"\xED\x9F\xBF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        {"\xEE\x80\x80", "\xEE\x80\x80", "\xEE\x80\x80"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a\xC2\x80" "b", "a b", "a b"},
        {"a\x1b[31mb\x07", "a [31mb ", "a [31mb "},
        {"1 sa\n2 dk\r", "1 sa 2 dk ", "1 sa\n2 dk "},
    };
    for (const auto& c : cases) {
        StayRow row = EncodeStay(closedStay());
        row.start = c.text;
        row.exit = c.text;
        row.working = c.text;
        const std::optional<Stay> stay = DecodeStay(row);
        ASSERT_TRUE(stay.has_value()) << c.text;
        EXPECT_EQ(stay->start, c.shown);
        EXPECT_EQ(stay->exit, c.shown);
        EXPECT_EQ(stay->working, c.working);
    }
    StayRow row = EncodeStay(closedStay());
    row.start = std::string("14\0:05", 6);
    EXPECT_EQ(DecodeStay(row)->start, "14:05");
}

TEST(Ledger, RowsThatAreNoStayAreRefused) {
    const StayRow good = EncodeStay(closedStay());
    const struct {
        const char* what;
        void (*damage)(StayRow&);
    } cases[] = {
        {"opened not a time", [](StayRow& r) { r.opened = "dün"; }},
        {"closed without a time", [](StayRow& r) { r.closed.clear(); }},
        {"open with a closing time", [](StayRow& r) { r.state = "acik"; }},
        {"unknown state", [](StayRow& r) { r.state = "kapandı"; }},
        {"window 0", [](StayRow& r) { r.window = 0; }},
        {"fee below 0", [](StayRow& r) { r.fee = -50000; }},
        {"fee past any stay's", [](StayRow& r) { r.fee = kMaxStayFee + 1; }},
        {"fee the largest number", [](StayRow& r) { r.fee = std::numeric_limits<std::int64_t>::max(); }},
        {"rate below 0", [](StayRow& r) { r.rate = -1; }},
        {"rate past the field's", [](StayRow& r) { r.rate = kMaxStayRate + 1; }},
        {"minutes below 0", [](StayRow& r) { r.minutes = -5; }},
        {"minutes past any stay's", [](StayRow& r) { r.minutes = kMaxStayMinutes + 1; }},
        {"window past any count", [](StayRow& r) { r.window = std::int64_t{1} << 40; }},
        {"start not UTF-8", [](StayRow& r) { r.start = "\xC3"; }},
        {"exit a surrogate", [](StayRow& r) { r.exit = "\xED\xA0\x80"; }},
        {"working overlong", [](StayRow& r) { r.working = "\xC0\xAF"; }},
        {"U+007F overlong in two", [](StayRow& r) { r.start = "\xC1\xBF"; }},
        {"U+07FF overlong in three", [](StayRow& r) { r.start = "\xE0\x9F\xBF"; }},
        {"U+FFFF overlong in four", [](StayRow& r) { r.start = "\xF0\x8F\xBF\xBF"; }},
        {"the last surrogate", [](StayRow& r) { r.start = "\xED\xBF\xBF"; }},
        {"past U+10FFFF", [](StayRow& r) { r.start = "\xF4\x90\x80\x80"; }},
        {"a continuation cut short", [](StayRow& r) { r.start = "\xE2\x82"; }},
        {"a continuation that is none", [](StayRow& r) { r.start = "\xE2\x28\xA1"; }},
    };
    for (const auto& c : cases) {
        StayRow row = good;
        c.damage(row);
        EXPECT_EQ(DecodeStay(row), std::nullopt) << c.what;
        std::string line;
        EXPECT_FALSE(AppendCsvLine(line, viewOf(row))) << c.what;
        EXPECT_EQ(line, "") << c.what;
    }
}

}  // namespace
}  // namespace tarmuno
