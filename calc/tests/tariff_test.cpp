#include "tarmuno/tariff.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/fee.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/zones.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarmuno {
namespace {

using ::testing::ElementsAre;

// "2026-12-25 17:20", local.
DateTime at(std::string_view text) {
    const auto time =
        ParseDateTime(std::string(text.substr(0, 10)) + "T" + std::string(text.substr(11)) + ":00");
    EXPECT_TRUE(time) << text;
    return time.value_or(DateTime{});
}

Band band(std::string name, Weekdays days, std::string_view from, std::string_view to,
          std::int64_t rate) {
    const auto minutes = [](std::string_view clock) {
        return (clock[0] - '0') * 600 + (clock[1] - '0') * 60 + (clock[3] - '0') * 10 +
               (clock[4] - '0');
    };
    return {std::move(name), days, std::nullopt, minutes(from), minutes(to), rate};
}

constexpr Weekdays kFriday = 1U << 4;
constexpr Weekdays kSaturday = 1U << 5;
constexpr Weekdays kSundayOnly = 1U << kSunday;

// The hall of the trace in the docs: day and evening bands, an hour in
// full, then every quarter with three minutes' tolerance.
Tariff standard() {
    Tariff t;
    t.name = "Standart";
    t.version = 7;
    t.houseRate = 500000;
    t.bands = {band("Gündüz", kEveryDay, "10:00", "18:00", 400000),
               band("Akşam", kEveryDay, "18:00", "02:00", 600000)};
    t.firstBlock = 60;
    t.step = 15;
    t.tolerance = 3;
    return t;
}

// Plain pricing: no block, no step, so each part shows its own minutes.
Tariff byTheMinute(std::vector<Band> bands, std::int64_t houseRate = 60000) {
    Tariff t;
    t.name = "Dakika";
    t.houseRate = houseRate;
    t.bands = std::move(bands);
    t.amountStep = 1;
    return t;
}

StayEvents stay(std::string_view start, std::string_view exit,
                std::vector<std::pair<std::string_view, std::string_view>> pauses = {}) {
    StayEvents events{at(start), at(exit), {}, {}};
    for (const auto& [from, until] : pauses) events.pauses.push_back({at(from), at(until)});
    return events;
}

// Every bill's parts add up to it, exactly.
void expectAddsUp(const Bill& bill) {
    std::int64_t sum = 0;
    std::int64_t played = 0;
    std::int64_t charged = 0;
    for (const BillPart& part : bill.parts) {
        sum += part.amount60;
        EXPECT_EQ(part.amount60, part.charged * part.rate);
        if (!part.pause) {
            played += part.minutes;
            charged += part.charged;
        }
    }
    EXPECT_EQ(sum + bill.rounding60, (bill.amount - bill.minimumTopUp) * 60);
    EXPECT_EQ(played, bill.played);
    EXPECT_EQ(charged, bill.charged);
}

struct Shape {
    std::string name;
    std::int64_t minutes;
    std::int64_t charged;
};

MATCHER_P3(Part, name, minutes, charged, "") {
    return arg.name == name && arg.minutes == minutes && arg.charged == charged;
}

TEST(Price, TheHallsExampleBillAndItsTrace) {
    // Friday: a day band into an evening band, with a break across 18:00.
    const Bill bill = price(
        stay("2026-12-25 17:20", "2026-12-25 19:01", {{"2026-12-25 17:50", "2026-12-25 18:05"}}),
        standard());
    EXPECT_THAT(
        bill.trace,
        ElementsAre("17:20–17:50 Gündüz 30 dk × 400.000 = 200.000", "17:50–18:05 Mola 15 dk = 0",
                    "18:05–19:01 Akşam 56 dk (+4 dk adım) × 600.000 = 600.000",
                    "Oynanan 86 dk · ücretlendirilen 90 dk · Tarife \"Standart\" s.7 → "
                    "800.000 TL"));
    EXPECT_EQ(bill.amount, 800000);
    EXPECT_EQ(bill.paused, 15);
    expectAddsUp(bill);
}

// Each case prices one stay by the minute and lists its parts.
struct BandCase {
    const char* what;
    std::vector<Band> bands;
    StayEvents events;
    std::vector<Shape> parts;
};

TEST(Price, BandsCutTheStayWhereTheyChange) {
    const Band evening = band("Akşam", kEveryDay, "18:00", "02:00", 600000);
    const BandCase cases[] = {
        {"across midnight the evening band runs on, then the house rate",
         {evening},
         stay("2026-12-25 23:00", "2026-12-26 03:00"),
         {{"Akşam", 180, 180}, {"Saat ücreti", 60, 60}}},
        {"00:00 as an end is the end of the day",
         {band("Gece", kEveryDay, "20:00", "00:00", 120000)},
         stay("2026-12-25 23:30", "2026-12-26 00:30"),
         {{"Gece", 30, 30}, {"Saat ücreti", 30, 30}}},
        {"23:59 as an end leaves the day's last minute to the house rate",
         {band("Gece", kEveryDay, "20:00", "23:59", 120000)},
         stay("2026-12-25 23:30", "2026-12-26 00:30"),
         {{"Gece", 29, 29}, {"Saat ücreti", 31, 31}}},
        {"00:00-00:00 is the whole day",
         {band("Cuma", kFriday, "00:00", "00:00", 120000)},
         stay("2026-12-24 23:00", "2026-12-26 01:00"),
         {{"Saat ücreti", 60, 60}, {"Cuma", 1440, 1440}, {"Saat ücreti", 60, 60}}},
        {"a gap between bands is the house rate, an overlap the first band's",
         {band("Öğle", kEveryDay, "10:00", "14:00", 120000),
          band("İkindi", kEveryDay, "12:00", "16:00", 180000)},
         stay("2026-12-25 09:00", "2026-12-25 17:00"),
         {{"Saat ücreti", 60, 60},
          {"Öğle", 240, 240},
          {"İkindi", 120, 120},
          {"Saat ücreti", 60, 60}}},
        {"the same overlap the other way round",
         {band("İkindi", kEveryDay, "12:00", "16:00", 180000),
          band("Öğle", kEveryDay, "10:00", "14:00", 120000)},
         stay("2026-12-25 09:00", "2026-12-25 17:00"),
         {{"Saat ücreti", 60, 60},
          {"Öğle", 120, 120},
          {"İkindi", 240, 240},
          {"Saat ücreti", 60, 60}}},
        {"Friday's late band belongs to Friday: it runs into Saturday, before "
         "Saturday's own",
         {band("Cuma gecesi", kFriday, "22:00", "03:00", 900000),
          band("Cumartesi", kSaturday, "00:00", "00:00", 300000)},
         stay("2026-12-26 00:30", "2026-12-26 04:00"),
         {{"Cuma gecesi", 150, 150}, {"Cumartesi", 60, 60}}},
        {"a wrapping band of a day not listed does not run into the next",
         {band("Cuma gecesi", kFriday, "22:00", "03:00", 900000)},
         stay("2026-12-24 23:00", "2026-12-25 01:00"),  // Thursday night
         {{"Saat ücreti", 120, 120}}},
        {"a stay over 24 hours goes round the bands twice",
         {evening},
         stay("2026-12-25 12:00", "2026-12-26 20:00"),
         {{"Saat ücreti", 360, 360},
          {"Akşam", 480, 480},
          {"Saat ücreti", 960, 960},
          {"Akşam", 120, 120}}},
    };
    for (const BandCase& c : cases) {
        const Bill bill = price(c.events, byTheMinute(c.bands));
        ASSERT_EQ(bill.parts.size(), c.parts.size()) << c.what;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_THAT(bill.parts[i],
                        Part(c.parts[i].name, c.parts[i].minutes, c.parts[i].charged))
                << c.what << ", part " << i;
        }
        expectAddsUp(bill);
    }
}

TEST(Price, TheBusinessDayDoesNotMoveTheBands) {
    // With the day beginning at 06:00, Saturday 04:00 is Friday's business
    // day in the ledger; its price still follows Saturday's clock.
    ASSERT_EQ(BusinessDay(at("2026-12-26 04:00"), 6 * 60), (Date{2026, 12, 25}));
    const Tariff tariff = byTheMinute({band("Cuma", kFriday, "00:00", "00:00", 900000),
                                       band("Cumartesi", kSaturday, "00:00", "00:00", 300000)});
    const Bill bill = price(stay("2026-12-26 04:00", "2026-12-26 05:00"), tariff);
    EXPECT_THAT(bill.parts, ElementsAre(Part("Cumartesi", 60, 60)));
    EXPECT_EQ(bill.amount, 300000);
}

TEST(Price, HolidaysUseSundayBandsOrTheirOwnFromTheirStart) {
    // 2026-10-28 is a Wednesday, its afternoon the eve of 29 October.
    Tariff tariff = byTheMinute({band("Gündüz", kEveryDay & ~kSundayOnly, "00:00", "00:00", 300000),
                                 band("Pazar", kSundayOnly, "00:00", "00:00", 700000)});
    tariff.holidays = {{{2026, 10, 28}, 13 * 60}, {{2026, 10, 29}, 0}};
    EXPECT_THAT(price(stay("2026-10-28 12:00", "2026-10-28 14:00"), tariff).parts,
                ElementsAre(Part("Gündüz", 60, 60), Part("Pazar", 60, 60)));
    EXPECT_THAT(price(stay("2026-10-29 10:00", "2026-10-29 11:00"), tariff).parts,
                ElementsAre(Part("Pazar", 60, 60)));

    // Bands of its own replace Sunday's; where they leave a gap the house
    // rate stands.
    Band bayram = band("Bayram", 0, "10:00", "20:00", 800000);
    bayram.holiday = Date{2026, 10, 29};
    tariff.bands.insert(tariff.bands.end(), bayram);
    EXPECT_THAT(price(stay("2026-10-29 09:00", "2026-10-29 11:00"), tariff).parts,
                ElementsAre(Part("Saat ücreti", 60, 60), Part("Bayram", 60, 60)));
    // The eve is not the holiday: Sunday's bands still.
    EXPECT_THAT(price(stay("2026-10-28 13:00", "2026-10-28 14:00"), tariff).parts,
                ElementsAre(Part("Pazar", 60, 60)));
    EXPECT_EQ(TariffProblem(tariff), std::nullopt);
}

TEST(Price, BlockStepToleranceAndGraceRoundTheTimePlayedOnce) {
    Tariff tariff = standard();
    tariff.grace = 5;
    tariff.bands = {band("Gündüz", kEveryDay, "10:00", "18:00", 400000)};
    const struct {
        const char* exit;
        std::int64_t charged;
        std::int64_t amount;
    } cases[] = {
        {"10:00", 0, 0},        // zero length
        {"10:04", 0, 0},        // inside the grace
        {"10:05", 60, 400000},  // the grace's edge: the first block in full
        {"11:00", 60, 400000},
        {"11:03", 60, 400000},  // the tolerance
        {"11:04", 75, 500000},  // one step
        {"11:18", 75, 500000},
        {"11:19", 90, 600000},
        {"17:59", 480, 3200000},  // 479: 14 minutes into a step count
        {"18:00", 480, 3200000},
        {"18:04", 495, 3350000},  // the step past the band at its rate: 3.325.000, a half up
    };
    for (const auto& c : cases) {
        const Bill bill =
            price(stay("2026-12-25 10:00", std::string("2026-12-25 ") + c.exit), tariff);
        EXPECT_EQ(bill.charged, c.charged) << c.exit;
        EXPECT_EQ(bill.amount, c.amount) << c.exit;
        EXPECT_EQ(bill.free, bill.played < 5) << c.exit;
        expectAddsUp(bill);
    }
}

TEST(Price, WhatRoundingAddsGoesToTheLastBandWhatItTakesComesOffTheEnd) {
    // 58 minutes of day, 4 of evening: 62 played is 60 charged, the 2 taken
    // off the evening; 40 played is 60, the 20 added at the evening rate.
    const Tariff tariff = standard();
    EXPECT_THAT(price(stay("2026-12-25 17:02", "2026-12-25 18:04"), tariff).trace,
                ElementsAre("17:02–18:00 Gündüz 58 dk × 400.000 ≈ 386.666,67",
                            "18:00–18:04 Akşam 4 dk (−2 dk tolerans) × 600.000 = 20.000",
                            "Yuvarlama −6.666,67",
                            "Oynanan 62 dk · ücretlendirilen 60 dk · Tarife \"Standart\" s.7 → "
                            "400.000 TL"));
    EXPECT_THAT(price(stay("2026-12-25 17:40", "2026-12-25 18:20"), tariff).parts,
                ElementsAre(Part("Gündüz", 20, 20), Part("Akşam", 20, 40)));
    // More taken off than the last part holds comes off the one before.
    EXPECT_THAT(price(stay("2026-12-25 16:59", "2026-12-25 18:01"), tariff).parts,
                ElementsAre(Part("Gündüz", 61, 60), Part("Akşam", 1, 0)));
}

TEST(Price, PausesAreTakenOutOfTheTimePlayed) {
    Tariff tariff = standard();
    // Inside the first block: 30 minutes played are the block, the break free.
    Bill bill = price(
        stay("2026-12-25 10:00", "2026-12-25 10:50", {{"2026-12-25 10:20", "2026-12-25 10:40"}}),
        tariff);
    EXPECT_THAT(bill.parts,
                ElementsAre(Part("Gündüz", 20, 20), Part("Mola", 20, 20), Part("Gündüz", 10, 40)));
    EXPECT_EQ(bill.trace[2], "10:40–10:50 Gündüz 10 dk (+30 dk ilk blok) × 400.000 ≈ 266.666,67");
    EXPECT_EQ(bill.amount, 400000);
    expectAddsUp(bill);

    // A pause never adds a step: 74 minutes played with a break is 75.
    bill = price(
        stay("2026-12-25 10:00", "2026-12-25 11:44", {{"2026-12-25 10:30", "2026-12-25 11:00"}}),
        tariff);
    EXPECT_EQ(bill.played, 74);
    EXPECT_EQ(bill.charged, 75);

    // A rate for paused time, and a pause that ends by itself.
    tariff.pauseRate = 100000;
    tariff.longestPause = 30;
    bill = price(
        stay("2026-12-25 10:00", "2026-12-25 12:00", {{"2026-12-25 10:30", "2026-12-25 11:30"}}),
        tariff);
    EXPECT_THAT(bill.parts,
                ElementsAre(Part("Gündüz", 30, 30), Part("Mola", 30, 30), Part("Gündüz", 60, 60)));
    EXPECT_EQ(bill.trace[1], "10:30–11:00 Mola 30 dk (kendiliğinden bitti) × 100.000 = 50.000");
    EXPECT_EQ(bill.amount, 650000);  // 90 min at 400.000, 30 at 100.000
    expectAddsUp(bill);

    // Still paused at the exit: the pause runs to it.
    StayEvents open = stay("2026-12-25 10:00", "2026-12-25 11:10");
    open.pauses.push_back({at("2026-12-25 11:00"), std::nullopt});
    EXPECT_THAT(price(open, standard()).parts,
                ElementsAre(Part("Gündüz", 60, 60), Part("Mola", 10, 10)));

    // Inside the grace the whole stay is free, its pause too.
    tariff.grace = 10;
    bill = price(
        stay("2026-12-25 10:00", "2026-12-25 10:30", {{"2026-12-25 10:05", "2026-12-25 10:28"}}),
        tariff);
    EXPECT_EQ(bill.amount, 0);
    EXPECT_TRUE(bill.free);
    expectAddsUp(bill);

    // All pause is within the grace too: play beginning must not make it cheaper.
    StayEvents allPause = stay("2026-12-25 10:00", "2026-12-25 10:20");
    allPause.pauses.push_back({at("2026-12-25 10:00"), std::nullopt});
    EXPECT_EQ(price(allPause, tariff).amount, 0);
    tariff.grace = 0;
    EXPECT_EQ(price(allPause, tariff).amount, 50000);  // 20 minutes at 100.000, a half up
}

TEST(Price, TheMinimumAgainstTheRounding) {
    Tariff tariff = byTheMinute({}, 600000);
    tariff.amountStep = 50000;
    tariff.minimum = 300000;
    const struct {
        const char* exit;
        std::int64_t amount;
        std::int64_t topUp;
    } cases[] = {
        {"10:00", 0, 0},            // nothing played, nothing owed
        {"10:01", 300000, 300000},  // 10.000 rounds to 0, the minimum stands
        {"10:24", 300000, 50000},   // 240.000 rounds to 250.000
        {"10:28", 300000, 0},       // 280.000 rounds to the minimum itself
        {"10:31", 300000, 0},       // 310.000 rounds down to it
        {"10:33", 350000, 0},       // 330.000 rounds up past it
    };
    for (const auto& c : cases) {
        const Bill bill =
            price(stay("2026-12-25 10:00", std::string("2026-12-25 ") + c.exit), tariff);
        EXPECT_EQ(bill.amount, c.amount) << c.exit;
        EXPECT_EQ(bill.minimumTopUp, c.topUp) << c.exit;
        expectAddsUp(bill);
    }
    EXPECT_THAT(price(stay("2026-12-25 10:00", "2026-12-25 10:24"), tariff).trace,
                ElementsAre("10:00–10:24 Saat ücreti 24 dk × 600.000 = 240.000",
                            "Yuvarlama +10.000", "En az ücret 300.000 (+50.000)",
                            "Oynanan 24 dk · ücretlendirilen 24 dk · Tarife \"Dakika\" s.0 → "
                            "300.000 TL"));
}

TEST(Price, ThePartsAsShownAddUpOnPaper) {
    // Three thirds of a kuruş: the rounding line makes up what the shown
    // parts leave.
    Tariff tariff = byTheMinute(
        {band("A", kEveryDay, "10:00", "10:01", 100), band("B", kEveryDay, "10:01", "10:02", 100)},
        100);
    const Bill bill = price(stay("2026-12-25 10:00", "2026-12-25 10:03"), tariff);
    EXPECT_THAT(bill.trace,
                ElementsAre("10:00–10:01 A 1 dk × 100 ≈ 1,67", "10:01–10:02 B 1 dk × 100 ≈ 1,67",
                            "10:02–10:03 Saat ücreti 1 dk × 100 ≈ 1,67", "Yuvarlama −0,01",
                            "Oynanan 3 dk · ücretlendirilen 3 dk · "
                            "Tarife \"Dakika\" s.0 → 5 TL"));
    expectAddsUp(bill);
}

TEST(Price, AStaySpanningDaysShowsDatesInItsTrace) {
    const Bill bill = price(stay("2026-12-25 23:00", "2026-12-26 01:00"),
                            byTheMinute({band("Cuma", kFriday, "00:00", "00:00", 60000)}));
    EXPECT_EQ(bill.trace[0], "25.12 23:00–26.12 00:00 Cuma 60 dk × 60.000 = 60.000");
    EXPECT_EQ(bill.trace[1], "26.12 00:00–26.12 01:00 Saat ücreti 60 dk × 60.000 = 60.000");
}

TEST(Price, TableClassesHaveTheirOwnBands) {
    Tariff tariff = standard();
    tariff.classes = {{"Snooker", {band("Snooker", kEveryDay, "00:00", "00:00", 900000)}},
                      {"PlayStation", {}}};
    StayEvents events = stay("2026-12-25 10:00", "2026-12-25 11:00");
    events.tableClass = "Snooker";
    Bill bill = price(events, tariff);
    EXPECT_EQ(bill.amount, 900000);
    EXPECT_EQ(
        bill.trace.back(),
        "Oynanan 60 dk · ücretlendirilen 60 dk · Tarife \"Standart\" s.7 · Snooker → 900.000 TL");
    events.tableClass = "PlayStation";  // no bands: the house rate all day
    EXPECT_EQ(price(events, tariff).amount, 500000);
    events.tableClass = "Dart";
    EXPECT_THROW(price(events, tariff), CalcError);
}

TEST(Price, EventsOutOfOrderAreRefusedNotPriced) {
    const Tariff tariff = standard();
    const StayEvents wrong[] = {
        stay("2026-12-25 11:00", "2026-12-25 10:59"),
        stay("2026-12-25 10:00", "2026-12-25 11:00", {{"2026-12-25 09:59", "2026-12-25 10:10"}}),
        stay("2026-12-25 10:00", "2026-12-25 11:00", {{"2026-12-25 10:50", "2026-12-25 11:01"}}),
        stay("2026-12-25 10:00", "2026-12-25 11:00", {{"2026-12-25 10:20", "2026-12-25 10:10"}}),
        stay("2026-12-25 10:00", "2026-12-25 11:00",
             {{"2026-12-25 10:20", "2026-12-25 10:30"}, {"2026-12-25 10:25", "2026-12-25 10:40"}}),
        stay("2026-01-01 10:00", "2027-01-03 10:00"),  // longer than a year
        StayEvents{DateTime{{2026, 2, 30}, 10, 0, 0}, at("2026-03-01 10:00"), {}, {}},
    };
    for (const StayEvents& events : wrong) EXPECT_THROW(price(events, tariff), CalcError);
    StayEvents open = stay("2026-12-25 10:00", "2026-12-25 11:00");
    open.pauses = {{at("2026-12-25 10:10"), std::nullopt},
                   {at("2026-12-25 10:20"), at("2026-12-25 10:30")}};
    EXPECT_THROW(price(open, tariff), CalcError);

    Tariff broken = standard();
    broken.tolerance = 15;
    EXPECT_THROW(price(stay("2026-12-25 10:00", "2026-12-25 11:00"), broken), CalcError);
}

// Berlin's clocks go forward at 02:00 on 29 March 2026 and back at 03:00 on
// 25 October; Istanbul's stay at +03:00.
TEST(Price, ClockChangesCountTheMinutesThatPassed) {
    const SystemZone berlin("Europe/Berlin");
    const SystemZone istanbul("Europe/Istanbul");
    const Tariff tariff = byTheMinute({band("Akşam", kEveryDay, "18:00", "02:00", 600000)});
    const struct {
        const TimeZone& zone;
        const char* start;
        const char* exit;
        std::vector<Shape> parts;
    } cases[] = {
        {berlin,
         "2026-03-28 23:00",
         "2026-03-29 04:00",
         {{"Akşam", 180, 180}, {"Saat ücreti", 60, 60}}},
        {istanbul,
         "2026-03-28 23:00",
         "2026-03-29 04:00",
         {{"Akşam", 180, 180}, {"Saat ücreti", 120, 120}}},
        // A time the clocks skipped reads as before they moved: 02:30 is 03:30.
        {berlin,
         "2026-03-29 01:30",
         "2026-03-29 02:30",
         {{"Akşam", 30, 30}, {"Saat ücreti", 30, 30}}},
        // The hour shown twice: from its first showing on.
        {berlin, "2026-10-25 02:10", "2026-10-25 02:50", {{"Saat ücreti", 40, 40}}},
        {berlin,
         "2026-10-25 01:30",
         "2026-10-25 03:30",
         {{"Akşam", 30, 30}, {"Saat ücreti", 150, 150}}},
        {istanbul,
         "2026-10-25 01:30",
         "2026-10-25 03:30",
         {{"Akşam", 30, 30}, {"Saat ücreti", 90, 90}}},
        // An exit that reads before the start is the second showing.
        {berlin, "2026-10-25 02:50", "2026-10-25 02:10", {{"Saat ücreti", 20, 20}}},
    };
    for (const auto& c : cases) {
        const Bill bill = price(stay(c.start, c.exit), tariff, c.zone);
        ASSERT_EQ(bill.parts.size(), c.parts.size()) << c.start;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_THAT(bill.parts[i],
                        Part(c.parts[i].name, c.parts[i].minutes, c.parts[i].charged))
                << c.start;
        }
        expectAddsUp(bill);
    }
    // The trace shows the clock as it read: the band's end at 02:00, then 03:00.
    EXPECT_EQ(price(stay("2026-03-28 23:00", "2026-03-29 04:00"), tariff, berlin).trace[1],
              "29.03 03:00–29.03 04:00 Saat ücreti 60 dk × 60.000 = 60.000");
    EXPECT_THROW(price(stay("2026-10-25 02:50", "2026-10-25 01:50"), tariff, berlin), CalcError);
}

TEST(Price, WithoutATariffEveryFeeIsTheCalculators) {
    std::mt19937_64 random(20261225);
    const auto clock = [&random] {
        const auto minutes = static_cast<int>(random() % 1440);
        std::string text = "00:00";
        text[0] = static_cast<char>('0' + minutes / 600);
        text[1] = static_cast<char>('0' + minutes / 60 % 10);
        text[3] = static_cast<char>('0' + minutes % 60 / 10);
        text[4] = static_cast<char>('0' + minutes % 10);
        return text;
    };
    for (int i = 0; i < 20000; ++i) {
        // The rate field's positions, and any whole rate besides.
        const std::int64_t rate = i % 2 == 0
                                      ? static_cast<std::int64_t>(random() % 1000 + 1) * 50000
                                      : static_cast<std::int64_t>(random() % 100'000'000);
        const std::string start = clock();
        const std::string exit = clock();
        const Date day{2026, 12, 25};
        const DateTime from{day, (start[0] - '0') * 10 + start[1] - '0',
                            (start[3] - '0') * 10 + start[4] - '0', 0};
        DateTime to{day, (exit[0] - '0') * 10 + exit[1] - '0', (exit[3] - '0') * 10 + exit[4] - '0',
                    0};
        const FeeWorking working = PriceStay(start, exit, std::to_string(rate));
        if (to.hour < from.hour) {
            to.date = NextDate(day);  // the calculator's midnight wrap
        } else if (to < from) {
            // Minutes before the start in the same hour: the calculator
            // shows 0 for a stay that ends before it began; the model
            // refuses it.
            ASSERT_EQ(working.feeAmount, 0) << start << " " << exit;
            ASSERT_THROW(price({from, to, {}, {}}, HouseTariff(rate)), CalcError);
            continue;
        }
        const Bill bill = price({from, to, {}, {}}, HouseTariff(rate));
        ASSERT_EQ(bill.amount, working.feeAmount) << start << " " << exit << " " << rate;
        ASSERT_EQ(bill.played, working.stayMinutes()) << start << " " << exit;
    }
}

TEST(TariffVersions, AnEditIsANewVersionAndOldBillsReproduce) {
    TariffVersions versions;
    const auto first = versions.publish(standard());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->version, 1);
    const StayEvents events = stay("2026-12-25 17:20", "2026-12-25 19:01");
    const Bill before = price(events, *first);

    Tariff edited = *versions.latest();
    edited.bands[1].rate = 900000;
    const auto second = versions.publish(edited);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->version, 2);
    EXPECT_NE(price(events, *second).amount, before.amount);
    // The stay kept version 1: its bill is what it was, to the lira and line.
    const Bill again = price(events, *versions.find(before.tariffVersion));
    EXPECT_EQ(again.amount, before.amount);
    EXPECT_EQ(again.trace, before.trace);

    edited.tolerance = 99;
    EXPECT_EQ(versions.publish(edited), nullptr);
    EXPECT_EQ(versions.latest(), second);
    EXPECT_EQ(versions.find(3), nullptr);
}

}  // namespace
}  // namespace tarmuno
