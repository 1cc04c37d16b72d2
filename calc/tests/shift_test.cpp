#include "tarmuno/shift.hpp"

#include "tarmuno/calculator.hpp"
#include "tarmuno/in_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace tarmuno {
namespace {

// The result is dereferenced unchecked, so the text must be a valid date and time.
DateTime at(std::string_view text) { return *ParseDateTime(text); }

Stay closedStay(std::int64_t id, int table, std::int64_t fee, std::string_view closed) {
    Stay stay;
    stay.id = id;
    stay.window = table;
    stay.fee = fee;
    stay.rate = fee * 2 / 3;  // the fee of 90 minutes under the fee rule
    stay.start = "10:00";
    stay.exit = "11:30";
    stay.minutes = 90;
    stay.opened = at("2026-12-25T10:00:00");
    stay.closed = at(closed);
    return stay;
}

TEST(DayStart, OnlyAWholeClockTimeIsADayStart) {
    const struct {
        std::string_view text;
        // Minutes after midnight, so 23:59 gives 23 * 60 + 59 = 1439; nullopt marks a text that is
        // refused whole, even for one trailing space or a missing leading zero.
        std::optional<int> minutes;
    } cases[] = {
        {"00:00", 0},         {"06:00", 360},       {"23:59", 1439},      {"24:00", std::nullopt},
        {"06:60", std::nullopt}, {"6:00", std::nullopt}, {"06:00 ", std::nullopt},
        {"", std::nullopt},   {"-1:00", std::nullopt}, {"06-00", std::nullopt},
        {"０6:00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDayStart(c.text), c.minutes) << c.text;
}

TEST(BusinessDay, AMomentBeforeTheDayStartBelongsToTheDayBefore) {
    const int six = 6 * 60;
    // Six hours before 01:30 on the 26th is 19:30 on the 25th, and that date is the business day.
    EXPECT_EQ(BusinessDay(at("2026-12-26T01:30:00"), six), (Date{2026, 12, 25}));
    EXPECT_EQ(BusinessDay(at("2026-12-26T05:59:59"), six), (Date{2026, 12, 25}));
    EXPECT_EQ(BusinessDay(at("2026-12-26T06:00:00"), six), (Date{2026, 12, 26}));
    // The default keeps calendar days.
    EXPECT_EQ(BusinessDay(at("2026-12-26T00:00:00"), 0), (Date{2026, 12, 26}));
    // Across the ends of a month, a year and a leap February.
    EXPECT_EQ(BusinessDay(at("2027-01-01T02:00:00"), six), (Date{2026, 12, 31}));
    // 2028 is a leap year, so the day before 1 March is the 29th; in 2027 it is the 28th.
    EXPECT_EQ(BusinessDay(at("2028-03-01T02:00:00"), six), (Date{2028, 2, 29}));
    EXPECT_EQ(BusinessDay(at("2027-03-01T02:00:00"), six), (Date{2027, 2, 28}));
}

// The range is half open: its first moment belongs to the day, its end already to the next one.
// Consecutive days thus share no moment and leave no gap.
TEST(BusinessDay, ItsRangeRunsFromOneDayStartToTheNext) {
    const DayRange range = BusinessDayRange(Date{2026, 12, 31}, 6 * 60);
    EXPECT_EQ(range.from, at("2026-12-31T06:00:00"));
    EXPECT_EQ(range.until, at("2027-01-01T06:00:00"));
    for (const DateTime inside : {range.from, at("2027-01-01T05:59:59")}) {
        EXPECT_EQ(BusinessDay(inside, 6 * 60), (Date{2026, 12, 31}));
    }
    EXPECT_EQ(BusinessDay(range.until, 6 * 60), (Date{2027, 1, 1}));
}

// A billed stay whose figures no pricing gives is left out of every sum,
// and named for the close to refuse.
TEST(Shift, StaysOffTheFeeRuleAreLeftOutAndNamed) {
    std::vector<Stay> closed = {
        closedStay(1, 1, 750000, "2026-12-25T11:30:00"),
        closedStay(2, 1, 750000, "2026-12-25T11:40:00"),
        closedStay(3, 2, 750000, "2026-12-25T11:50:00"),
        closedStay(4, 2, 750000, "2026-12-25T12:00:00"),
        closedStay(5, 3, 750000, "2026-12-25T12:10:00"),
        closedStay(6, 1, 400000, "2026-12-25T12:20:00"),
    };
    closed[1].fee = std::numeric_limits<std::int64_t>::max();
    closed[2].fee = 800000;  // 90 minutes at 500000 make 750000
    closed[3].minutes = 91;
    closed[4].fee = -750000;
    closed[5].exit = "12:30";  // two and a half hours, not one and a half
    const ShiftReport report = CountShift(1, {}, at("2026-12-25T14:00:00"), closed, {}, {}, 0, 0);
    EXPECT_EQ(report.unsound, (std::vector<std::int64_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.takings, 750000);
    ASSERT_EQ(report.tables.size(), 1u);
    EXPECT_EQ(report.tables[0].takings, 750000);
    EXPECT_EQ(LeftOutText(report.unsound, std::ssize(report.unsound), "x"),
              "kalış 2, 3, 4 ve 2 kalış daha: x");
    EXPECT_EQ(LeftOutText({7}, 1, "x"), "kalış 7: x");
    EXPECT_EQ(LeftOutText({7, 9}, 5, "x"), "kalış 7, 9 ve 3 kalış daha: x");
}

// A rate is kept whole: a fee any rate rounding to it gives is the rule's.
TEST(Shift, AFeeFollowsTheRuleAtAnyRateThatRoundsToItsOwn) {
    Stay stay = closedStay(1, 1, 50000, "2026-12-25T11:30:00");
    stay.start = "10:00";
    stay.exit = "10:01";
    stay.minutes = 1;
    stay.rate = 1500000;  // 25000 exactly: half a step goes up
    EXPECT_TRUE(FeeFollowsRule(stay));
    stay.rate = 1499999;  // 24999.98..: down
    EXPECT_FALSE(FeeFollowsRule(stay));
    stay.fee = 0;
    EXPECT_TRUE(FeeFollowsRule(stay));
    // 4500000 makes 75000, up to 100000; a rate of 4499999.6, kept as
    // 4500000, makes 74999.99, down to 50000.
    stay.rate = 4500000;
    for (const std::int64_t fee : {50000, 100000}) {
        stay.fee = fee;
        EXPECT_TRUE(FeeFollowsRule(stay)) << fee;
    }
    stay.fee = 150000;
    EXPECT_FALSE(FeeFollowsRule(stay));
    EXPECT_TRUE(FiguresInRange(kMaxStayMinutes, kMaxStayRate, kMaxStayFee));
    stay.start = "-9:-9";
    stay.exit = "99:99";
    stay.minutes = kMaxStayMinutes;
    stay.rate = kMaxStayRate;
    stay.fee = kMaxStayFee;
    EXPECT_TRUE(FeeFollowsRule(stay));  // the longest stay at the highest rate
}

// Texts a file holds cannot make lines of their own in a report, nor turn
// the direction of the lines after the business's name.
TEST(Shift, StoredTextsMakeNoLinesOfTheirOwn) {
    const std::vector<Stay> closed = {closedStay(1, 1, 750000, "2026-12-25T11:30:00"),
                                      closedStay(2, 2, 400000, "2026-12-25T12:00:00")};
    Stay running = closedStay(3, 4, 50000, "2026-12-25T12:00:00");
    running.closed.reset();
    running.start = "12:45\nKapanan kalış: 7";
    const std::vector<VoidedStay> voids = {
        {closed[1], at("2026-12-25T12:10:00"),
         "boş\nKapanan kalış: 99, toplam 99.000.000 TL\r\x1b[2J\xC2\x9B", 2}};
    const std::string text = ShiftReportText(CountShift(
        1, {}, at("2026-12-25T14:00:00"), closed, voids, {running}, 0, 0));
    EXPECT_EQ(text.find("\nKapanan kalış: 99"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nKapanan kalış: 7"), std::string::npos) << text;
    EXPECT_NE(text.find("\nKapanan kalış: 1, toplam 750.000 TL\n"), std::string::npos) << text;
    for (const char control : {'\r', '\x1b'}) EXPECT_EQ(text.find(control), std::string::npos);
    EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);

    MemorySettingsStore store;
    store.values[{std::string(kSettingsApp), std::string(kSettingsSection), std::string(kBusinessKey)}] =
        "\xE2\x80\xAEKafe\xE2\x81\xA6 \xC2\x85" "Ada\x07\xE2\x80\x8F";
    EXPECT_EQ(StoredBusiness(store), "Kafe  Ada \xE2\x80\x8F");  // a mark is no override
}

TEST(Shift, VoidsAreListedAndLeftOutAndOpenStaysCarriedOver) {
    const std::vector<Stay> closed = {
        closedStay(1, 1, 750000, "2026-12-25T11:30:00"),
        closedStay(2, 2, 400000, "2026-12-25T12:00:00"),
        closedStay(3, 1, 300000, "2026-12-25T13:00:00"),
        closedStay(4, 5, 50000, "2026-12-25T13:05:00"),
    };
    // The voided stay is also in the closed list, so CountShift has to leave it out itself. It is
    // the only stay of table 5, which therefore gets no line among the tables.
    const std::vector<VoidedStay> voids = {
        {closed[3], at("2026-12-25T13:10:00"), "boş masa", 5}};
    Stay running;
    running.id = 9;
    running.window = 4;
    running.start = "12:45";
    running.opened = at("2026-12-25T12:45:00");
    const ShiftReport report = CountShift(2, at("2026-12-25T09:00:00"), at("2026-12-25T14:00:00"),
                                          closed, voids, {running}, 200000, 1600000);
    ASSERT_EQ(report.tables.size(), 2u);
    EXPECT_EQ(report.tables[0].table, 1);
    EXPECT_EQ(report.tables[0].count, 2);
    // 750000 + 300000, the two stays of table 1; the 400000 of table 2 brings the total to
    // 1450000.
    EXPECT_EQ(report.tables[0].takings, 1050000);
    EXPECT_EQ(report.tables[1].table, 2);
    EXPECT_EQ(report.count, 3);
    EXPECT_EQ(report.takings, 1450000);
    // The opening float of 200000 plus the takings of 1450000. The difference is counted minus
    // expected, 1600000 - 1650000, so a shortage is negative.
    EXPECT_EQ(report.expected, 1650000);
    EXPECT_EQ(report.difference, -50000);

    EXPECT_EQ(ShiftReportText(report),
              "Z raporu 2\n"
              "Açılış: 25.12.2026 09:00\n"
              "Kapanış: 25.12.2026 14:00\n"
              "\n"
              "Masa 1: 2 kalış, 1.050.000 TL\n"
              "Masa 2: 1 kalış, 400.000 TL\n"
              "Kapanan kalış: 3, toplam 1.450.000 TL\n"
              "\n"
              "İptal edilen: 1\n"
              "  Masa 5, 10:00–11:30, 50.000 TL: boş masa\n"
              "\n"
              "Açılış kasası: 200.000 TL\n"
              "Beklenen nakit: 1.650.000 TL\n"
              "Sayılan nakit: 1.600.000 TL\n"
              "Fark: -50.000 TL\n"
              "\n"
              "Devreden açık kalış: 1\n"
              "  Masa 4, başlangıç 12:45\n");
}

// With no earlier closing the opening moment is nullopt, and without takings the expected cash is
// just the float.
TEST(Shift, AnEmptyFirstShiftExpectsItsFloat) {
    const ShiftReport report =
        CountShift(1, std::nullopt, at("2026-12-25T14:00:00"), {}, {}, {}, 100000, 100000);
    EXPECT_TRUE(report.tables.empty());
    EXPECT_EQ(report.expected, 100000);
    EXPECT_EQ(report.difference, 0);
    const std::string text = ShiftReportText(report);
    EXPECT_NE(text.find("Açılış: ilk vardiya\n"), std::string::npos) << text;
    // The sections for voided and carried-over stays are dropped when empty, heading included.
    EXPECT_EQ(text.find("İptal"), std::string::npos) << text;
    EXPECT_EQ(text.find("Devreden"), std::string::npos) << text;
}

TEST(Receipt, SpeaksToTheCustomerWithGroupedAmounts) {
    Receipt receipt;
    receipt.business = "Yıldız Bilardo";
    receipt.table = 2;
    receipt.number = 17;
    receipt.stay = closedStay(5, 2, 750000, "2026-12-25T11:30:00");
    const std::vector<std::string> expected = {
        "Yıldız Bilardo",       "Kalış fişi",    "Masa 2",        "Fiş no: 17",
        "Giriş: 10:00",         "Çıkış: 11:30",  "Süre: 1 sa 30 dk",
        "Saat ücreti: 500.000 TL", "1 sa 30 dk × 500.000 = 750.000 → 750.000",
        "Tutar: 750.000 TL", "Tarih: 25.12.2026 11:30",
    };
    EXPECT_EQ(ReceiptLines(receipt), expected);
    receipt.business.clear();
    EXPECT_EQ(ReceiptLines(receipt).front(), "Kalış fişi");
    // A counter of a hall numbers its own: no other counter gives the same.
    receipt.counter = "K2";
    EXPECT_EQ(ReceiptLines(receipt)[2], "Fiş no: K2-000017");
}

TEST(Receipt, WorkingLineShowsHowTheFeeCameAbout) {
    const struct {
        std::int64_t minutes;
        std::int64_t rate;
        std::int64_t fee;
        std::string_view line;
    } cases[] = {
        {90, 650000, 1000000, "1 sa 30 dk × 650.000 = 975.000 → 1.000.000"},
        {55, 500000, 450000, "55 dk × 500.000 ≈ 458.333,33 → 450.000"},
        {1, 30, 0, "1 dk × 30 = 0,50 → 0"},
        {60, 500000, 500000, "1 sa × 500.000 = 500.000 → 500.000"},
    };
    for (const auto& c : cases) {
        Stay stay = closedStay(1, 1, c.fee, "2026-12-25T11:30:00");
        stay.minutes = c.minutes;
        stay.rate = c.rate;
        EXPECT_EQ(ReceiptWorking(stay), c.line);
    }
}

TEST(Shift, TheReportIsHeadedWithTheBusiness) {
    ShiftReport report =
        CountShift(3, std::nullopt, at("2026-12-25T14:00:00"), {}, {}, {}, 0, 0);
    EXPECT_EQ(ShiftReportText(report).rfind("Z raporu 3\n", 0), 0U);
    report.business = "Yıldız Bilardo";
    EXPECT_EQ(ShiftReportText(report).rfind("Yıldız Bilardo\nZ raporu 3\n", 0), 0U);
}

// A stay resumed after it was paid: its whole fee, what was paid before
// and what is collected now, on the receipt and in the Z report.
TEST(Receipt, AResumedStaySaysWhatWasPaidBefore) {
    Receipt receipt;
    receipt.table = 1;
    receipt.stay = closedStay(1, 1, 750000, "2026-12-25T11:30:00");
    receipt.stay.paidBefore = 500000;
    const std::vector<std::string> lines = ReceiptLines(receipt);
    const auto tutar = std::find(lines.begin(), lines.end(), "Tutar: 750.000 TL");
    ASSERT_NE(tutar, lines.end());
    EXPECT_EQ(*(tutar + 1), "Önceden ödenen: 500.000 TL");
    EXPECT_EQ(*(tutar + 2), "Alınacak: 250.000 TL");
    EXPECT_EQ(BillText(90, 750000, 500000),
              "1 sa 30 dk — 750.000 TL; önceden ödenen 500.000 TL; alınacak 250.000 TL");
    EXPECT_EQ(BillText(45, 250000, 0), "45 dk — 250.000 TL");
    // Its times corrected after it was resumed, it comes out below what was paid.
    EXPECT_EQ(BillText(30, 250000, 500000),
              "30 dk — 250.000 TL; önceden ödenen 500.000 TL; geri verilecek 250.000 TL");

    const ShiftReport report = CountShift(1, std::nullopt, at("2026-12-25T14:00:00"),
                                          {receipt.stay}, {}, {}, 0, 0);
    EXPECT_EQ(report.resumed.size(), 1u);
    EXPECT_NE(
        ShiftReportText(report).find(
            "  Masa 1: 1 sa 30 dk — 750.000 TL; önceden ödenen 500.000 TL; alınacak 250.000 TL\n"),
        std::string::npos)
        << ShiftReportText(report);
}

// A part that is zero is not written, except that zero minutes still reads "0 dk"; 725 is 12 * 60
// + 5.
TEST(Receipt, DurationsReadAsPeopleSayThem) {
    const struct {
        std::int64_t minutes;
        std::string_view text;
    } cases[] = {{0, "0 dk"}, {45, "45 dk"}, {60, "1 sa"}, {90, "1 sa 30 dk"}, {725, "12 sa 5 dk"}};
    for (const auto& c : cases) EXPECT_EQ(DurationText(c.minutes), c.text) << c.minutes;
}

}  // namespace
}  // namespace tarmuno
