#include "tarmuno/stay_fee.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/in_memory_ledger.hpp"
#include "tarmuno/in_memory_program.hpp"
#include "tarmuno/in_memory_tariffs.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/stay_keeper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tarmuno {
namespace {

DateTime at(int day, int hour, int minute, int second = 0) {
    return {{2026, 12, day}, hour, minute, second};
}

// Day and evening bands, an hour in full, then every quarter with three
// minutes' tolerance, at `evening` an hour after 18:00.
Tariff standard(std::int64_t evening = 600000) {
    Tariff t;
    t.name = "Standart";
    t.houseRate = 500000;
    t.bands = {{"Gündüz", kEveryDay, std::nullopt, 10 * 60, 18 * 60, 400000},
               {"Akşam", kEveryDay, std::nullopt, 18 * 60, 2 * 60, evening}};
    t.firstBlock = 60;
    t.step = 15;
    t.tolerance = 3;
    t.classes = {{"Snooker", {{"Snooker", kEveryDay, std::nullopt, 0, 0, 900000}}}};
    return t;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Whatever the fields hold, a stay with no tariff is priced exactly as the
// calculator prices it: the same fee, figures and explanation, or the same
// refusal.
TEST(StayFee, WithoutATariffIsTheCalculatorsRuleOnRandomFields) {
    const unsigned start = std::random_device{}();
    SCOPED_TRACE("random start " + std::to_string(start));
    std::mt19937 random(start);
    const std::string pieces = "0123456789:.,- e+";
    const auto text = [&] {
        std::string t;
        const int length = std::uniform_int_distribution<int>(0, 6)(random);
        for (int i = 0; i < length; ++i) {
            t += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        }
        // Most fields hold a time of day.
        if (random() % 3 != 0) {
            t = std::to_string(100 + random() % 24).substr(1) + ":" +
                std::to_string(100 + random() % 60).substr(1);
        }
        return t;
    };
    const double rates[] = {0, 50000, 500000, 725000.5, -50000, 50'000'000, 0x1p46, 1e300};
    for (int i = 0; i < 200'000; ++i) {
        const std::string from = text();
        const std::string until = text();
        const double rate = random() % 4 == 0 ? rates[random() % std::size(rates)]
                                              : static_cast<double>(random() % 1001) * 50000;
        const StayTariff none{nullptr, at(25, 9, 0), {{at(25, 9, 10), at(25, 9, 20)}}, "Snooker"};
        for (const StayTariff* by : {static_cast<const StayTariff*>(nullptr), &none}) {
            std::optional<FeeWorking> expected;
            std::optional<FeeWorking> got;
            try {
                expected = PriceStay(from, until, rate);
            } catch (const CalcError&) {
            }
            try {
                got = StayFee(from, until, rate, by);
            } catch (const CalcError&) {
            }
            ASSERT_EQ(got.has_value(), expected.has_value()) << from << " " << until << " " << rate;
            if (!got) continue;
            ASSERT_EQ(got->feeAmount, expected->feeAmount) << from << " " << until << " " << rate;
            ASSERT_EQ(got->fee, expected->fee);
            ASSERT_EQ(got->stayMinutes(), expected->stayMinutes());
            ASSERT_EQ(ExplainFee(*got), ExplainFee(*expected));
            ASSERT_EQ(got->tariffVersion, 0);
            ASSERT_TRUE(got->trace.empty());
        }
    }
}

// The stay a tariff prices: the start field's time on the day nearest the
// moment it began, the minutes the fields give, its pauses within it.
TEST(StayFee, EventsComeFromTheFieldsAndTheMomentTheStayBegan) {
    struct Case {
        const char* name;
        const char* start;
        const char* exit;
        DateTime opened;
        std::vector<Pause> pauses;
        DateTime wantStart;
        DateTime wantExit;
        std::vector<Pause> wantPauses;
    };
    const std::vector<Case> cases{
        {"as begun", "17:20", "19:01", at(25, 17, 20, 31), {}, at(25, 17, 20), at(25, 19, 1), {}},
        {"typed earlier, before midnight",
         "23:55",
         "00:30",
         at(26, 0, 2),
         {},
         at(25, 23, 55),
         at(26, 0, 30),
         {}},
        {"typed a little later, past midnight",
         "00:05",
         "01:00",
         at(25, 23, 58),
         {},
         at(26, 0, 5),
         at(26, 1, 0),
         {}},
        {"no time of day: from the moment begun",
         "1,5:00",
         "19:00",
         at(25, 17, 20, 40),
         {},
         at(25, 17, 20),
         AddMinutes(at(25, 17, 20), PriceStay("1,5:00", "19:00", 1).stayMinutes()),
         {}},
        {"exit before start: no minutes",
         "19:01",
         "19:00",
         at(25, 19, 1),
         {},
         at(25, 19, 1),
         at(25, 19, 1),
         {}},
        {"pauses cut to the stay, seconds dropped",
         "17:20",
         "19:00",
         at(25, 17, 25),
         {{at(25, 17, 10), at(25, 17, 30, 59)},
          {at(25, 18, 0, 10), at(25, 18, 15)},
          {at(25, 18, 50), std::nullopt},
          {at(25, 19, 5), at(25, 19, 10)}},
         at(25, 17, 20),
         at(25, 19, 0),
         {{at(25, 17, 20), at(25, 17, 30)},
          {at(25, 18, 0), at(25, 18, 15)},
          {at(25, 18, 50), std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StayTariff by{nullptr, c.opened, c.pauses, ""};
        const StayEvents events = EventsOf(PriceStay(c.start, c.exit, 500000), by);
        EXPECT_EQ(events.start, c.wantStart);
        EXPECT_EQ(events.exit, c.wantExit);
        EXPECT_EQ(events.pauses, c.wantPauses);
    }
}

TEST(StayFee, ATariffPricesTheStayAndItsTraceIsTheWorking) {
    auto tariff = std::make_shared<Tariff>(standard());
    tariff->version = 7;
    const StayTariff by{tariff, at(25, 17, 20), {{at(25, 17, 50), at(25, 18, 5)}}, ""};
    const FeeWorking working = StayFee("17:20", "19:01", 500000, &by);
    const Bill bill = price({at(25, 17, 20), at(25, 19, 1), by.pauses, ""}, *tariff);
    EXPECT_EQ(working.feeAmount, 800000);
    EXPECT_EQ(working.feeAmount, bill.amount);
    EXPECT_EQ(working.fee, "800000");
    EXPECT_EQ(working.tariffVersion, 7);
    EXPECT_EQ(ExplainFee(working), joined(bill.trace));
    EXPECT_NE(ExplainFee(working).find("Mola 15 dk"), std::string::npos);

    // Its class's bands when the tariff has that class, the tariff's own when not.
    StayTariff snooker = by;
    snooker.pauses.clear();
    snooker.tableClass = "Snooker";
    const FeeWorking classed = StayFee("17:20", "18:20", 500000, &snooker);
    EXPECT_EQ(classed.feeAmount, 900000);
    EXPECT_EQ(classed.tableClass, "Snooker");
    snooker.tableClass = "Yok";
    EXPECT_EQ(StayFee("17:20", "18:20", 500000, &snooker).feeAmount, 450000);
    EXPECT_EQ(StayFee("17:20", "18:20", 500000, &snooker).tableClass, "");
}

// The receipt of a tariff's bill shows its trace, never a rate × time it
// was not priced by; a flat one shows the rate and its working as before.
TEST(StayFee, AReceiptShowsTheTraceOfATariffsBill) {
    auto tariff = std::make_shared<Tariff>(standard());
    tariff->version = 3;
    const StayTariff by{tariff, at(25, 17, 20), {}, ""};
    const FeeWorking working = StayFee("17:20", "19:01", 500000, &by);
    Receipt receipt;
    receipt.table = 2;
    receipt.number = 12;
    receipt.stay.opened = at(25, 17, 20);
    receipt.stay.closed = at(25, 19, 1);
    receipt.stay.start = "17:20";
    receipt.stay.exit = "19:01";
    receipt.stay.minutes = working.stayMinutes();
    receipt.stay.rate = 500000;
    receipt.stay.fee = working.feeAmount;
    receipt.stay.working = ExplainFee(working);
    receipt.stay.tariffVersion = 3;
    const std::vector<std::string> lines = ReceiptLines(receipt);
    for (const std::string& line : working.trace) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Saat ücreti"), std::string::npos) << line;
        EXPECT_NE(line, ReceiptWorking(receipt.stay));
    }
    receipt.stay.tariffVersion = 0;
    const std::vector<std::string> flat = ReceiptLines(receipt);
    EXPECT_NE(std::find(flat.begin(), flat.end(), ReceiptWorking(receipt.stay)), flat.end());
}

class TariffKeeper : public ::testing::Test, protected InMemoryProgram {
protected:
    TariffKeeper() {
        storeValue(kTrackingKey, "0");
        window.load();
    }
    void show(const char* start, const char* exit) {
        window.setText(TextField::Baslangic, start);
        window.setText(TextField::Cikis, exit);
    }
    const FeeWorking& shown() const { return *calculator.working(); }
    Stay only() const {
        EXPECT_EQ(ledger.rows.size(), 1u);
        return ledger.rows.empty() ? Stay{} : ledger.rows.begin()->second;
    }

    MemoryLedger ledger;
    MemoryTariffs tariffs;
    // The first stay begins at 17:20.
    static const Clock& atStart(ManualClock& clock) {
        clock.time = at(25, 17, 20);
        return clock;
    }
    StayKeeper keeper{ledger, atStart(clock), 1};
};

// A stay keeps the version it started with, billed or resumed after a
// newer one is published; its row holds that version and the trace.
TEST_F(TariffKeeper, AStayIsPricedByTheVersionItStartedWith) {
    ASSERT_EQ(tariffs.publish(standard()), 1);
    keeper.priceBy(&tariffs);
    calculator.priceBy(&keeper.pricing());
    show("17:20", "18:20");
    ASSERT_FALSE(calculator.ended()) << (messages.failures.empty() ? "" : messages.failures[0]);
    ASSERT_EQ(shown().feeAmount, 450000) << ExplainFee(shown());
    ASSERT_TRUE(keeper.keepOpen(shown()));
    ASSERT_EQ(tariffs.publish(standard(1'200'000)), 2);
    clock.time = at(25, 19, 1);
    show("17:20", "19:01");
    // 40 dk Gündüz and 65 charged Akşam at version 1's 600000: 916666 → 900000
    // (version 2's would be 1550000).
    EXPECT_EQ(shown().feeAmount, 900000);
    const std::optional<Stay> billed = keeper.close(shown());
    ASSERT_TRUE(billed);
    EXPECT_EQ(billed->tariffVersion, 1);
    EXPECT_EQ(billed->fee, 900000);
    EXPECT_EQ(billed->working, joined(shown().trace));
    EXPECT_EQ(ledger.rows.at(billed->id), *billed);
    // Priced again from the row alone, by its own version.
    EXPECT_EQ(StayFee(*billed, tariffs.version(1)).feeAmount, billed->fee);

    // The next stay begins with version 2; the billed one, resumed, keeps 1.
    EXPECT_EQ(keeper.pricing().tariff->version, 2);
    keeper.resume(shown(), *billed);
    EXPECT_EQ(keeper.pricing().tariff->version, 1);
    clock.time = at(25, 19, 16);
    show("17:20", "19:16");
    EXPECT_EQ(shown().tariffVersion, 1);
    EXPECT_EQ(shown().feeAmount, 1'050'000);  // 120 charged: 40 Gündüz, 80 Akşam at 600000
}

// A pause is written with the stay before it counts; while it lasts the
// fee stands still; a pause the ledger would not take is not one; a pause
// past the tariff's longest ends by itself at that minute.
TEST_F(TariffKeeper, APauseIsWrittenAndTheFeeStandsStill) {
    Tariff tariff = standard();
    tariff.longestPause = 30;
    ASSERT_TRUE(tariffs.publish(tariff));
    keeper.priceBy(&tariffs);
    calculator.priceBy(&keeper.pricing());
    clock.time = at(25, 18, 30);
    show("17:20", "18:30");
    ASSERT_TRUE(keeper.keepOpen(shown()));
    ledger.failing = true;
    EXPECT_FALSE(keeper.pause(shown()));
    EXPECT_FALSE(keeper.paused());
    ledger.failing = false;
    ASSERT_TRUE(keeper.pause(shown()));
    EXPECT_TRUE(keeper.paused());
    EXPECT_EQ(only().pauses, (std::vector<Pause>{{at(25, 18, 30), std::nullopt}}));
    calculator.UcretHesapla();
    const std::int64_t atPause = shown().feeAmount;
    clock.time = at(25, 18, 50);
    show("17:20", "18:50");
    EXPECT_EQ(shown().feeAmount, atPause);
    EXPECT_FALSE(keeper.endLongPause(shown()));  // 20 minutes in

    ASSERT_TRUE(keeper.playOn(shown()));
    EXPECT_EQ(only().pauses, (std::vector<Pause>{{at(25, 18, 30), at(25, 18, 50)}}));
    EXPECT_FALSE(keeper.playOn(shown()));

    ASSERT_TRUE(keeper.pause(shown()));
    clock.time = at(25, 19, 25);
    show("17:20", "19:25");
    ASSERT_TRUE(keeper.endLongPause(shown()));
    EXPECT_FALSE(keeper.paused());
    EXPECT_EQ(only().pauses.back(), (Pause{at(25, 18, 50), at(25, 19, 20)}));
    calculator.UcretHesapla();
    // 125 minutes less 50 paused: 75 played, as a stay without pauses of 75.
    const StayTariff plain{tariffs.inForce(), at(25, 17, 20), {}, ""};
    EXPECT_EQ(shown().feeAmount, StayFee("17:20", "18:35", 500000, &plain).feeAmount);
}

// A clock set back never writes a pause the ledger would not read back:
// none before the stay began, none ending before it began.
TEST_F(TariffKeeper, AClockSetBackKeepsThePausesInOrder) {
    ASSERT_TRUE(tariffs.publish(standard()));
    keeper.priceBy(&tariffs);
    calculator.priceBy(&keeper.pricing());
    clock.time = at(25, 18, 0);
    show("17:20", "18:00");
    ASSERT_TRUE(keeper.pause(shown()));
    clock.time = at(25, 17, 50);
    ASSERT_TRUE(keeper.playOn(shown()));
    clock.time = at(25, 17, 0);
    ASSERT_TRUE(keeper.pause(shown()));
    const Stay stay = only();
    EXPECT_EQ(stay.pauses,
              (std::vector<Pause>{{at(25, 18, 0), at(25, 18, 0)}, {at(25, 18, 0), std::nullopt}}));
    EXPECT_TRUE(ReadPauses(PausesText(stay.pauses), stay.opened, std::nullopt));
}

// A stay priced by the calculator's rule has no pause.
TEST_F(TariffKeeper, NoPauseWithoutATariff) {
    keeper.priceBy(&tariffs);
    show("17:20", "18:20");
    EXPECT_FALSE(keeper.pause(shown()));
    EXPECT_FALSE(keeper.paused());
}

// With none in force the keeper writes what it wrote before tariffs.
TEST_F(TariffKeeper, NoneInForceKeepsTheFlatRate) {
    keeper.priceBy(&tariffs);
    calculator.priceBy(&keeper.pricing());
    show("17:20", "18:20");
    const std::optional<Stay> billed = keeper.close(shown());
    ASSERT_TRUE(billed);
    EXPECT_EQ(billed->tariffVersion, 0);
    EXPECT_EQ(billed->fee, 500000);
    EXPECT_EQ(billed->working, "1 sa 0 dk × 500000 = 500000 → 500000");
    ASSERT_TRUE(tariffs.publish(standard()));
    ASSERT_TRUE(tariffs.stopTariff());
    show("17:20", "18:21");
    EXPECT_EQ(shown().tariffVersion, 0);
}

}  // namespace
}  // namespace tarmuno
