// Long runs and wall-clock jumps against the fake clock.
#include "tarmuno/conversions.hpp"
#include "tarmuno/in_memory_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarmuno {
namespace {

// The fee for a stay of the given length at 500000 an hour, from the elapsed
// time rather than the field texts: whole hours and minutes, half a step up.
// An exit in the start's clock hour but at an earlier minute (the last
// startMinute minutes of a day-long stay) prices at 0, as the hour
// difference does not wrap twice.
std::string expectedFee(int elapsedMinutes, int startMinute) {
    if (elapsedMinutes >= 24 * 60 - startMinute) return "0";
    const std::int64_t price = std::int64_t{500000} * elapsedMinutes / 60;  // floored
    return std::to_string((price + 25000) / 50000 * 50000);
}

class Clockwork : public ::testing::Test, protected InMemoryProgram {};

TEST_F(Clockwork, ADayOfTicksAcrossMidnightPricesEveryMinute) {
    clock.set(20, 17, 40);
    window.load();
    const auto writes = store.writes.size();
    int checkedMinutes = 0;
    for (int tick = 1; tick <= 8640; ++tick) {
        clock.advance(10);
        window.tick();
        const int elapsedSeconds = tick * 10 + 40;  // the start field holds 20:17
        if (clock.time.second < 10) {                // the first tick of each minute
            ASSERT_EQ(window.text(TextField::Cikis), TimeOfDayText(clock)) << tick;
            ASSERT_EQ(window.text(TextField::Ucret), expectedFee(elapsedSeconds / 60 % 1440, 17))
                << "after " << elapsedSeconds / 60 << " minutes, at " << TimeOfDayText(clock);
            ++checkedMinutes;
        }
    }
    EXPECT_EQ(checkedMinutes, 1440);
    EXPECT_EQ(window.text(TextField::Cikis), "20:17");  // a whole day later
    // Ticks store nothing and tell nothing, however long they run.
    EXPECT_EQ(store.writes.size(), writes);
    EXPECT_TRUE(messages.notices.empty());
    EXPECT_TRUE(messages.failures.empty());
}

TEST_F(Clockwork, WallClockJumpsAreFollowedAtTheNextTick) {
    clock.set(10, 0);
    window.load();
    clock.set(12, 0);
    window.tick();
    ASSERT_EQ(window.text(TextField::Ucret), "1000000");

    struct Jump {
        int seconds;
        const char* exit;
        const char* fee;
    };
    const Jump jumps[] = {
        {-3600, "11:00", "500000"},      // back an hour
        {86400, "11:00", "500000"},      // forward a day: the same time of day
        {-5400, "09:30", "11750000"},    // back before the start: 23 h 30 min
        {3 * 3600, "12:30", "1250000"},  // forward again
    };
    for (const auto& jump : jumps) {
        clock.advance(jump.seconds);
        window.tick();
        EXPECT_EQ(window.text(TextField::Cikis), jump.exit) << jump.seconds;
        EXPECT_EQ(window.text(TextField::Ucret), jump.fee) << jump.seconds;
    }
}

TEST(LongFields, OnlyWhatTheFieldKeepsIsRead) {
    // A line edit keeps 32767 UTF-16 units: the minute piece is read from
    // the end of what is kept, not of what was given.
    struct Case {
        std::string exit;
        const char* fee;  // from 10:00 at 500000
    };
    const std::string fill(32763, ' ');
    const Case cases[] = {
        {"11" + fill + "30", "750000"},                             // exactly at the limit
        {"11" + fill + "305", "750000"},                            // one over: the 5 is cut
        {"11" + fill + " 30", "550000"},                            // " 30" cut to " 3": 3 minutes
        {"11" + std::string(100000, 'x') + "30", "500000"},         // minute piece "xx"
        {"11" + std::string(32764, 'x') + "\U0001F600", "500000"},  // cut between halves
        {"11" + std::string(50000, '\0') + "30", "500000"},
    };
    for (const auto& c : cases) {
        InMemoryProgram p;
        p.window.setText(TextField::SaatUcreti, "500000");
        p.window.setText(TextField::Baslangic, "10:00");
        p.window.setText(TextField::Cikis, c.exit);
        EXPECT_EQ(p.window.text(TextField::Ucret), c.fee) << c.exit.size();
        EXPECT_LE(p.window.text(TextField::Cikis).size(), kTextFieldMaxLength);
        EXPECT_TRUE(p.messages.failures.empty());
    }
}

}  // namespace
}  // namespace tarmuno
