// The figures people read, one form a kind, whichever window or paper shows them.
#include "tarmuno/texts.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarmuno {
namespace {

TEST(Texts, EachKindReadsOneWay) {
    EXPECT_EQ(AmountText(0), "0 TL");
    EXPECT_EQ(AmountText(750000), "750.000 TL");
    EXPECT_EQ(AmountText(-50000), "-50.000 TL");  // a short drawer
    EXPECT_EQ(AmountText(std::numeric_limits<std::int64_t>::min()),
              "-9.223.372.036.854.775.808 TL");
    EXPECT_EQ(ClockText(9, 5), "09:05");
    EXPECT_EQ(ClockText(0, 0), "00:00");
    EXPECT_EQ(ClockText(23, 59, 59), "23:59:59");
    EXPECT_EQ(DayText({2026, 12, 24}), "24.12.2026");
    EXPECT_EQ(DayText({1, 1, 1}), "01.01.0001");
    EXPECT_EQ(DayText({9999, 2, 28}), "28.02.9999");
}

// The shape alone is what the calculator's tooltip asks (99:99 is read as
// typed); a time of day is that shape with a real hour and minute.
TEST(Texts, AClockShapeIsATimeOfDayOnlyWithinTheDay) {
    const struct {
        std::string_view text;
        bool shape;
        std::optional<int> minutes;
    } cases[] = {
        {"00:00", true, 0},
        {"09:05", true, 545},
        {"23:59", true, 1439},
        {"24:00", true, std::nullopt},
        {"12:60", true, std::nullopt},
        {"99:99", true, std::nullopt},
        {"9:05", false, std::nullopt},
        {"09.05", false, std::nullopt},
        {"09:05 ", false, std::nullopt},
        {"", false, std::nullopt},
        {"0a:00", false, std::nullopt},
        {"０9:05", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasClockShape(c.text), c.shape) << c.text;
        EXPECT_EQ(ParseClock(c.text), c.minutes) << c.text;
    }
}

}  // namespace
}  // namespace tarmuno
