#include "tarmuno/stay_keeper.hpp"

#include "tarmuno/in_memory_ledger.hpp"
#include "tarmuno/in_memory_program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tarmuno {
namespace {

class Keeper : public ::testing::Test, protected InMemoryProgram {
protected:
    // Tracking is stored as off before load() so that the exit stays as the tests type it;
    // otherwise it would follow the clock.
    Keeper() {
        storeValue(kTrackingKey, "0");
        window.load();
    }

    void show(const char* start, const char* exit) {
        window.setText(TextField::Baslangic, start);
        window.setText(TextField::Cikis, exit);
    }
    // Ctrl+N at the wall clock's time: the stay shown ends, the next begins.
    void newStay() {
        // Closing must come before the fields change, because shown() is the working of whatever
        // they hold. Equal start and exit then price at 0, which counts as no stay yet.
        keeper.close(shown());
        show("09:00", "09:00");
    }
    // What the calculator priced for the stay on screen.
    const FeeWorking& shown() const { return *calculator.working(); }
    // EXPECT is used because ASSERT needs a function returning void. An empty ledger gives a
    // default Stay, so the test fails without dereferencing begin().
    Stay only() const {
        EXPECT_EQ(ledger.rows.size(), 1u);
        return ledger.rows.empty() ? Stay{} : ledger.rows.begin()->second;
    }

    MemoryLedger ledger;
    // The first stay begins at 09:00, when the window loads.
    static const Clock& atNine(ManualClock& clock) {
        clock.set(9, 0);
        return clock;
    }
    // The clock is set inside this initializer because the keeper takes the first stay's opening
    // moment as it is constructed; the constructor's body would run too late. The ledger is
    // declared earlier as the keeper refers to it.
    StayKeeper keeper{ledger, atNine(clock), 1};
};

TEST_F(Keeper, ClosingRecordsTheStayShownWithItsWorking) {
    clock.time = {{2026, 12, 24}, 10, 45, 12};
    show("09:00", "10:45");
    newStay();
    const Stay stay = only();
    EXPECT_EQ(stay.state(), StayState::Kapandi);
    // The opening moment comes from the clock at construction, although the clock has since moved
    // to 10:45:12.
    EXPECT_EQ(stay.opened, (DateTime{{2026, 12, 24}, 9, 0, 0}));
    EXPECT_EQ(stay.closed, clock.time);
    EXPECT_EQ(stay.start, "09:00");
    EXPECT_EQ(stay.exit, "10:45");
    EXPECT_EQ(stay.minutes, 105);
    EXPECT_EQ(stay.rate, 500000);
    // 105 minutes at 500000 an hour make 875000, halfway between two steps of 50000, and halfway
    // goes up.
    EXPECT_EQ(stay.fee, 900000);
    EXPECT_EQ(stay.working, "1 sa 45 dk × 500000 = 875000 → 900000");
    EXPECT_EQ(stay.window, 1);

    // The next stay is a stay of its own, begun when the last one closed.
    show("10:45", "11:45");
    keeper.keepOpen(shown());
    ASSERT_EQ(ledger.rows.size(), 2u);
    const Stay next = ledger.rows.rbegin()->second;
    EXPECT_EQ(next.state(), StayState::Acik);
    EXPECT_EQ(next.opened, clock.time);
    EXPECT_NE(next.id, stay.id);
}

// Ended before it cost anything, a stay is billed nothing and leaves no row.
TEST_F(Keeper, AStayWithoutAFeeIsNotRecorded) {
    show("09:00", "09:02");  // rounds to 0
    ASSERT_EQ(window.text(TextField::Ucret), "0");
    keeper.keepOpen(shown());
    keeper.tick(shown());
    newStay();
    EXPECT_TRUE(ledger.rows.empty());
}

// A customer is on the floor from the first minute: the stay is open in the
// ledger while its fee is still 0, and stays open when its fee goes back to
// 0 (the start corrected to the exit), so a crash then loses no one.
TEST_F(Keeper, AStayIsKeptOpenWhileItsFeeIsZero) {
    show("09:00", "09:02");
    keeper.keepOpen(shown());
    EXPECT_EQ(only().state(), StayState::Acik);
    EXPECT_EQ(only().fee, 0);
    EXPECT_EQ(only().start, "09:00");
    EXPECT_EQ(only().rate, 500000);
    const std::int64_t id = only().id;
    EXPECT_EQ(keeper.shownRow(), id);

    show("09:00", "10:00");
    keeper.keepOpen(shown());
    EXPECT_EQ(only().fee, 500000);
    show("10:00", "10:00");
    keeper.keepOpen(shown());
    EXPECT_EQ(only().id, id);
    EXPECT_EQ(only().state(), StayState::Acik);
    EXPECT_EQ(only().start, "10:00");
    EXPECT_EQ(only().fee, 0);
}

// What no clock can show is no stay: never written, and a row already
// written keeps its last times while one is being corrected.
TEST_F(Keeper, TimesThatAreNoTimesOfDayAreNeverWritten) {
    for (const auto& [start, exit] : {std::pair{"25:70", "10:00"}, std::pair{"09:00", ""},
                                      std::pair{"9:00", "10:00"}, std::pair{"09:00", "10:60"}}) {
        show(start, exit);
        EXPECT_FALSE(keeper.shownStay(shown())) << start << "-" << exit;
        keeper.keepOpen(shown());
        keeper.tick(shown());
        EXPECT_TRUE(ledger.rows.empty()) << start << "-" << exit;
    }
    show("09:00", "10:00");
    keeper.keepOpen(shown());
    show("25:70", "10:00");
    EXPECT_FALSE(keeper.keepOpen(shown()));
    EXPECT_EQ(only().start, "09:00");
    EXPECT_EQ(only().state(), StayState::Acik);
}

TEST_F(Keeper, TheOpenStayIsWrittenOnlyWhenItChangedAndKeepsItsRow) {
    show("09:00", "10:00");
    keeper.keepOpen(shown());
    keeper.keepOpen(shown());
    // The second call finds nothing changed since the first and leaves the ledger alone.
    EXPECT_EQ(ledger.attempts, 1);
    const std::int64_t id = only().id;

    show("08:30", "10:00");
    keeper.keepOpen(shown());
    EXPECT_EQ(ledger.attempts, 2);
    EXPECT_EQ(only().id, id);
    EXPECT_EQ(only().start, "08:30");
    EXPECT_EQ(only().state(), StayState::Acik);

    // Closed, it is the same row, billed.
    newStay();
    EXPECT_EQ(only().id, id);
    EXPECT_EQ(only().state(), StayState::Kapandi);
}

TEST_F(Keeper, TicksWriteAtMostOnceAMinute) {
    window.clickTracking();  // the exit follows the clock
    clock.set(10, 0, 5);
    int writes = 0;
    for (int second = 0; second < 180; second += 10) {
        clock.advance(10);
        window.tick();
        const int before = ledger.attempts;
        keeper.tick(shown());
        writes += ledger.attempts - before;
    }
    // 10:00:15 .. 10:03:05 covers four minutes of the wall clock.
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(only().exit, "10:03");
    // The first was the stay's first write; then only the clock moved it,
    // which the ledger may make lasting with its next write.
    EXPECT_EQ(ledger.refreshes, 3);

    // A start the clerk typed that a tick writes first is written as a
    // pause's write is, not left to the next.
    window.setText(TextField::Baslangic, "09:30");
    clock.advance(60);
    window.tick();
    keeper.tick(shown());
    EXPECT_EQ(only().start, "09:30");
    EXPECT_EQ(ledger.attempts, 5);
    EXPECT_EQ(ledger.refreshes, 3);
}

TEST_F(Keeper, WhatTheLedgerRefusesWaitsAndGoesFirstAtTheNextChance) {
    ledger.failing = true;
    show("09:00", "10:00");
    newStay();
    show("09:00", "11:00");
    newStay();
    show("09:00", "12:00");
    keeper.keepOpen(shown());
    // Only the two closed stays queue up. The open one is still on screen and can be written from
    // there at the next call.
    ASSERT_EQ(keeper.waiting().size(), 2u);
    EXPECT_TRUE(ledger.rows.empty());

    ledger.failing = false;
    keeper.keepOpen(shown());
    EXPECT_TRUE(keeper.waiting().empty());
    ASSERT_EQ(ledger.rows.size(), 3u);
    auto row = ledger.rows.begin();
    EXPECT_EQ(row->second.exit, "10:00");
    EXPECT_EQ(row->second.state(), StayState::Kapandi);
    EXPECT_EQ((++row)->second.exit, "11:00");
    EXPECT_EQ((++row)->second.exit, "12:00");
    EXPECT_EQ(row->second.state(), StayState::Acik);
}

TEST_F(Keeper, ResumingKeepsTheStayShownAndReopensTheEarlierOne) {
    show("09:00", "10:00");
    newStay();
    const Stay earlier = only();
    show("10:00", "10:30");

    keeper.resume(shown(), earlier);
    show(earlier.start.c_str(), "10:30");
    keeper.keepOpen(shown());

    ASSERT_EQ(ledger.rows.size(), 2u);
    const Stay resumed = ledger.rows.at(earlier.id);
    EXPECT_EQ(resumed.state(), StayState::Acik);
    EXPECT_EQ(resumed.opened, earlier.opened);
    EXPECT_EQ(resumed.exit, "10:30");
    // It was paid: its next bill asks only the rest.
    EXPECT_EQ(resumed.paidBefore, earlier.fee);
    EXPECT_EQ(keeper.shownStay(shown())->due(), resumed.fee - earlier.fee);
    const Stay kept = ledger.rows.rbegin()->second;
    EXPECT_EQ(kept.state(), StayState::Acik);
    EXPECT_EQ(kept.start, "10:00");

    // Nothing is lost by resuming while the ledger refuses writes either.
    ledger.failing = true;
    show("11:00", "12:00");
    keeper.resume(shown(), kept);
    ASSERT_EQ(keeper.waiting().size(), 1u);
    EXPECT_EQ(keeper.waiting().front().start, "11:00");
    EXPECT_EQ(keeper.waiting().front().id, earlier.id);
}

// A ledger that refuses the next `refuse` saves, then takes them again.
class FlakyLedger final : public Ledger {
public:
    bool save(Stay& stay) override {
        if (refuse > 0) {
            --refuse;
            return false;
        }
        return rows.save(stay);
    }
    bool refresh(Stay& stay) override { return save(stay); }
    bool remove(std::int64_t id) override { return rows.remove(id); }
    void open() override { rows.open(); }
    std::vector<Stay> day(const Date& date) override { return rows.day(date); }
    std::vector<Stay> businessDay(const Date& date, int dayStart) override {
        return rows.businessDay(date, dayStart);
    }
    void setDayStart(int dayStart) override { rows.setDayStart(dayStart); }
    DaySummary summary(const Date& date) override { return rows.summary(date); }
    std::vector<Stay> newestFirst(const Date& date, StayState part, std::int64_t first, int count,
                                  const std::vector<std::int64_t>& leftOut) override {
        return rows.newestFirst(date, part, first, count, leftOut);
    }
    std::int64_t countIn(const Date& date, StayState part,
                         const std::vector<std::int64_t>& ids) override {
        return rows.countIn(date, part, ids);
    }
    std::vector<Stay> openStays(const Date& from, const Date& until) override {
        return rows.openStays(from, until);
    }
    std::string trouble() const override { return rows.trouble(); }

    MemoryLedger rows;
    // A count rather than a switch, so that one save can fail and the next succeed within a single
    // call to the keeper.
    int refuse = 0;
};

TEST_F(Keeper, AnotherWindowsKeeperRecordsEveryStayUnderItsNumber) {
    StayKeeper second{ledger, clock, 2};
    show("09:00", "10:00");
    second.close(shown());
    show("10:00", "11:00");
    second.keepOpen(shown());
    ASSERT_EQ(ledger.rows.size(), 2u);
    // One stay was written by close() and the other by keepOpen(), so both paths must carry the
    // number.
    for (const auto& [id, stay] : ledger.rows) EXPECT_EQ(stay.window, 2) << stay.exit;
}

TEST_F(Keeper, ClosingAStayWhoseFeeWentToZeroLeavesNoOpenRow) {
    show("09:00", "10:00");
    keeper.keepOpen(shown());
    ASSERT_EQ(only().state(), StayState::Acik);
    show("09:00", "09:00");  // back to no stay, and closed before the pause ends
    // False means nothing was billed; the open row written earlier still has to go.
    EXPECT_FALSE(keeper.close(shown()));
    EXPECT_TRUE(ledger.rows.empty());
}

// A resumed stay was paid for: ended or discarded at a fee of 0 (its start
// corrected), its row is never taken away but goes back to the bill it was
// paid by, so the table is free and the drawer unchanged.
TEST_F(Keeper, APaidStayResumedGoesBackToItsBillAtAFeeOfZero) {
    show("09:00", "10:00");
    newStay();
    const Stay paid = only();
    for (const bool discard : {false, true}) {
        keeper.resume(shown(), paid);
        show("09:00", "10:30");
        keeper.keepOpen(shown());
        show("10:00", "10:00");
        keeper.keepOpen(shown());
        EXPECT_EQ(ledger.rows.at(paid.id).state(), StayState::Acik) << discard;
        if (discard) {
            keeper.discard();
        } else {
            const std::optional<Stay> billed = keeper.close(shown());
            ASSERT_TRUE(billed);
            EXPECT_EQ(billed->due(), 0);
        }
        ASSERT_EQ(ledger.rows.count(paid.id), 1u) << discard;
        const Stay& row = ledger.rows.at(paid.id);
        EXPECT_EQ(row.state(), StayState::Kapandi) << discard;
        EXPECT_EQ(row.fee, paid.fee) << discard;
        EXPECT_EQ(row.exit, paid.exit) << discard;
        EXPECT_EQ(row.closed, paid.closed) << discard;
    }
}

TEST_F(Keeper, AStayBilledWhileOthersWaitGoesBehindThem) {
    FlakyLedger flaky;
    StayKeeper waits{flaky, clock, 1};
    flaky.refuse = 1;
    show("09:00", "10:00");
    // True although the save was refused: the stay is billed and waits in the keeper.
    ASSERT_TRUE(waits.close(shown()));
    ASSERT_EQ(waits.waiting().size(), 1u);
    // The ledger refuses the waiting stay once more, then would take the next.
    flaky.refuse = 1;
    show("09:00", "11:00");
    waits.close(shown());
    // After the refused retry the keeper must not try the newer stay, which would be accepted and
    // get its row ahead of the older one.
    ASSERT_EQ(waits.waiting().size(), 2u);
    EXPECT_TRUE(flaky.rows.rows.empty());
    show("09:00", "12:00");
    waits.keepOpen(shown());
    ASSERT_EQ(flaky.rows.rows.size(), 3u);
    auto row = flaky.rows.rows.begin();  // in the order the ledger took them
    EXPECT_EQ(row->second.exit, "10:00");
    EXPECT_EQ((++row)->second.exit, "11:00");
    EXPECT_EQ((++row)->second.exit, "12:00");
}

TEST_F(Keeper, ATickWritesWhatChangedOnlyOnceTheMinuteMovedOn) {
    clock.set(10, 0, 5);
    show("09:00", "10:00");
    keeper.keepOpen(shown());
    ASSERT_EQ(ledger.attempts, 1);
    show("08:30", "10:00");  // typed, its pause not over yet
    // Still the minute of the last write, so the typed change is held back until 10:01.
    clock.set(10, 0, 15);
    keeper.tick(shown());
    EXPECT_EQ(ledger.attempts, 1);
    EXPECT_EQ(only().start, "09:00");
    clock.set(10, 1, 5);
    keeper.tick(shown());
    EXPECT_EQ(ledger.attempts, 2);
    EXPECT_EQ(only().start, "08:30");
}

TEST_F(Keeper, DiscardingTakesTheOpenRowAwayAndBillsNothing) {
    show("09:00", "10:00");
    keeper.keepOpen(shown());
    ASSERT_EQ(ledger.rows.size(), 1u);
    clock.set(10, 0);
    keeper.discard();
    EXPECT_TRUE(ledger.rows.empty());
    // 0 stands for no row. The next stay opens at the moment of discarding, 10:00, not at the old
    // start.
    EXPECT_EQ(keeper.shownRow(), 0);
    EXPECT_EQ(keeper.shownOpened(), (DateTime{{2026, 12, 24}, 10, 0, 0}));
}

}  // namespace
}  // namespace tarmuno
