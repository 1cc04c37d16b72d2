/*
 * Checks the conversions between field text and numbers, mostly by tables of input and expected
 * result. A typed time is read leniently in two steps, a piece of characters from either end and
 * then the number at its front, where text without digits gives 0. Strict reading, number text and
 * rounding throw CalcError instead for what they can't express.
 */
#include "tarmuno/conversions.hpp"

#include "tarmuno/in_memory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarmuno {
namespace {

TEST(Pieces, CountCodePointsNotBytes) {
    struct Case {
        std::string text;
        std::string first2;
        std::string last2;
    };
    const Case cases[] = {
        {"", "", ""},
        {"9", "9", "9"},
        {"10:30", "10", "30"},
        {"9:05", "9:", "05"},
        {"10:5", "10", ":5"},
        {"Çı", "Çı", "Çı"},
        {"Çıkış", "Çı", "ış"},
        {"ş9:0ğ", "ş9", "0ğ"},
        {"€𝟗:𝟘5", "€𝟗", "𝟘5"},  // 3- and 4-byte characters
        {"e\xCC\x81"
         "12",
         "e\xCC\x81", "12"},  // a combining mark is a code point of its own
    };
    // Text shorter than two characters comes back whole from both ends, so "9" serves as hour and
    // minute alike. "10:5" ends in ":5", which LeadingNumber then reads as 0.
    for (const auto& c : cases) {
        EXPECT_EQ(FirstChars(c.text, 2), c.first2) << c.text;
        EXPECT_EQ(LastChars(c.text, 2), c.last2) << c.text;
    }
    EXPECT_EQ(FirstChars("23:59:59", 5), "23:59");
    EXPECT_EQ(FirstChars("abc", 0), "");
    EXPECT_EQ(LastChars("abc", 0), "");
}

TEST(Pieces, MalformedUtf8StaysWithinTheText) {
    // Leading stray continuation bytes count as one character, a truncated
    // sequence as another; both ends agree on that and no byte is lost.
    const std::string text =
        "\x80\x80"
        "1\xC3";
    // The bytes split as 80 80, 1 and C3, three characters, so the first one and the last two
    // together make up the whole text.
    EXPECT_EQ(FirstChars(text, 1), "\x80\x80");
    EXPECT_EQ(FirstChars(text, 2),
              "\x80\x80"
              "1");
    EXPECT_EQ(LastChars(text, 1), "\xC3");
    EXPECT_EQ(LastChars(text, 2), "1\xC3");
    EXPECT_EQ(LastChars(text, 3), text);
    EXPECT_EQ(FirstChars(text, 3), text);
}

TEST(LeadingNumber, ReadsWhatStandsInFront) {
    struct Case {
        const char* text;
        double value;
    };
    // Blanks, tabs and line feeds are skipped even inside a number, so "1 2" gives 12, but a
    // carriage return ends the reading. No exponent is read: "1e3" gives 1.
    const Case cases[] = {
        {"", 0},     {"09", 9},  {"9:", 9},    {"30", 30},  {":5", 0},  {" 7", 7}, {"-3", -3},
        {"+4", 4},   {"1.", 1},  {".5", 0.5},  {".", 0},    {"-", 0},   {"+", 0},  {"12", 12},
        {"1 2", 12}, {"ab", 0},  {"\t\n8", 8}, {"- 3", -3}, {"--3", 0}, {"3-", 3}, {"1.2.3", 1.2},
        {"  ", 0},   {"\r5", 0}, {"1e3", 1},   {"٣", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
    // 0.0 == -0.0 holds, so the table can't tell them apart; the sign needs its own check.
    EXPECT_FALSE(std::signbit(LeadingNumber("-")));
}

TEST(StrictNumber, AcceptsWholeNumbersOnly) {
    struct Case {
        const char* text;
        double value;
    };
    const Case good[] = {{"500000", 500000}, {" 125000 ", 125000}, {"-60000", -60000}, {"+7", 7},
                         {"0.5", 0.5},       {"1e5", 100000},      {"\t1\n", 1},       {"007", 7}};
    for (const auto& c : good) EXPECT_EQ(StrictNumber(c.text), c.value) << c.text;

    // Unlike with LeadingNumber, a good start isn't enough: "12abc" and "1 2" are refused. So is
    // "1e400", which a double can't hold.
    const char* const bad[] = {"",      "   ",  "abc",      "12abc", "1,5", "nan",
                               "inf",   "-inf", "infinity", "0x10",  "--1", "+-1",
                               "1e400", "1 2",  ".",        "-",     "5e",  "٣"};
    for (const char* text : bad) {
        EXPECT_FALSE(TryStrictNumber(text).has_value()) << '"' << text << '"';
        EXPECT_THROW(StrictNumber(text), CalcError) << '"' << text << '"';
    }
}

TEST(NumberText, PlainDigits) {
    EXPECT_EQ(NumberText(4700000), "4700000");
    EXPECT_EQ(NumberText(0), "0");
    EXPECT_EQ(NumberText(-0.0), "0");
    EXPECT_EQ(NumberText(-50000), "-50000");
    EXPECT_EQ(NumberText(50000000), "50000000");
    EXPECT_EQ(NumberText(1e20), "100000000000000000000");
    EXPECT_THROW(NumberText(std::numeric_limits<double>::quiet_NaN()), CalcError);
    EXPECT_THROW(NumberText(std::numeric_limits<double>::infinity()), CalcError);
}

TEST(NearestInteger, HalvesGoToEven) {
    struct Case {
        double value;
        int result;
    };
    // The result must lie within -32768 to 32767 after rounding: -32768.5 goes to the even -32768
    // and fits, while 32767.5 below goes to 32768 and throws.
    const Case cases[] = {{10.0, 10}, {2.5, 2},   {1.5, 2}, {3.5, 4},         {1.2, 1},
                          {-2.5, -2}, {-1.5, -2}, {0.5, 0}, {32767.4, 32767}, {-32768.5, -32768}};
    for (const auto& c : cases) EXPECT_EQ(NearestInteger(c.value), c.result) << c.value;

    for (const double value :
         {70000.0, 32767.5, -32769.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(NearestInteger(value), CalcError) << value;
    }
}

TEST(TimeOfDayText, TwoDigitTwentyFourHour) {
    ManualClock clock;
    struct Case {
        TimeOfDay time;
        const char* text;
    };
    const Case cases[] = {{{0, 7, 59}, "00:07"},
                          {{23, 59, 59}, "23:59"},
                          {{9, 5, 33}, "09:05"},
                          {{16, 5, 0}, "16:05"}};
    // Seconds are cut off, not rounded: 00:07:59 still reads 00:07.
    for (const auto& c : cases) {
        clock.set(c.time.hour, c.time.minute, c.time.second);
        EXPECT_EQ(TimeOfDayText(clock), c.text);
    }
}

}  // namespace
}  // namespace tarmuno
