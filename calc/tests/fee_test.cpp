#include "tarmuno/fee.hpp"
#include "fuzz_input.hpp"
#include "tarmuno/in_memory_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarmuno {
namespace {

struct FeeCase {
    const char* start;
    const char* exit;
    const char* rate;
    const char* fee;
};

struct Shown {
    std::string fee;
    std::string explanation;
};

// The rate goes in first, as the changes to the times already price with it. c.fee isn't looked
// at, so a caller may leave it blank. A new program per call keeps cases apart.
Shown shownFor(const FeeCase& c) {
    InMemoryProgram p;
    p.window.setText(TextField::SaatUcreti, c.rate);
    p.window.setText(TextField::Baslangic, c.start);  // each change prices the stay again
    p.window.setText(TextField::Cikis, c.exit);
    p.calculator.UcretHesapla();
    EXPECT_TRUE(p.messages.failures.empty());
    return {p.window.text(TextField::Ucret), p.window.feeExplanation()};
}

TEST(Fee, PricesTheStayRoundedToTheStepAndExplainsIt) {
    // A stay crosses midnight when the exit hour is below the start hour: 14:35 to 00:00 is 9 h 25
    // min, raw 4708333. 10:30 to 10:20 share an hour, so that stay remains -10 minutes and shows
    // 0. -9:-9 to 99:99 is 6588 minutes, raw 5492745000.
    const FeeCase cases[] = {
        {"10:00", "11:00", "500000", "500000"},
        {"10:00", "10:30", "500000", "250000"},
        {"10:00", "10:02", "500000", "0"},       // 16666 stays below half a step
        {"10:00", "10:03", "500000", "50000"},   // exactly 25000 rounds up
        {"23:30", "00:15", "500000", "400000"},  // across midnight
        {"10:30", "10:20", "500000", "0"},       // negative charge shows 0
        {"", "", "500000", "0"},
        {"12:34", "12:34", "500000", "0"},
        {"14:35", "", "500000", "4700000"},     // empty reads as 00:00
        {"9:05", "10:05", "500000", "500000"},  // one-digit hour reads as 9
        {"10:5", "10:30", "500000", "250000"},  // one-digit minute reads as 0
        {"10:00", "11:00", "50000", "50000"},
        {"10:00", "10:30", "50000", "50000"},    // 25000 exactly
        {"10:00", "10:29", "50000", "0"},        // 24166 just below
        {"10:00", "10:02", "1000000", "50000"},  // raw 58333
        {"00:00", "23:59", "50000000", "1199150000"},
        {"10:00", "11:00", "60000", "50000"},  // a kept odd stored rate
        {"ab:cd", "xy", "500000", "0"},
        {"10:00", "12:00", " 60000 ", "100000"},
        {"10:00", "10:30", "2050000", "1050000"},  // 1025000 exactly: up
        {"10:00", "10:30", "2150000", "1100000"},
        {"10:00", "10:03", "25000.5", "0"},           // 1250.025: far below
        {"10:00", "10:30", "50000.000001", "50000"},  // just above 25000
        {"10:00", "10:.5", "3000000", "50000"},       // half a minute: 25000 exactly
        {"10:00", "10:30", "-50000", "0"},
        {"-9:-9", "99:99", "50025000", "5492750000"},  // the longest stay at the highest rate
        {"10:00", "11:00", "70368744177663.5", "70368744200000"},  // the largest rate priced
    };
    for (const auto& c : cases) {
        const Shown shown = shownFor(c);
        EXPECT_EQ(shown.fee, c.fee) << c.start << " -> " << c.exit << " at " << c.rate;
        // The last figure of the explanation must be the fee shown, so the two can't drift apart.
        EXPECT_EQ(fuzz::finalFigure(shown.explanation), shown.fee) << shown.explanation;
    }
}

TEST(Fee, EveryExactHalfStepRoundsUp) {
    // At each rate of the control, every stay up to a day whose price is an
    // odd multiple of 25000: the fee is the step above, never the one below.
    int halfSteps = 0;
    for (std::int64_t position = 1; position <= 1000; ++position) {
        const std::int64_t rate = position * 50000;
        const std::string rateText = std::to_string(rate);
        for (int minutes = 0; minutes < 60; ++minutes) {
            // Whole hours add a multiple of 50000, so the minutes alone decide. The first
            // condition makes sure that dividing by 60 is exact before the remainder is looked at;
            // 3 minutes at 500000 give 25000 and qualify.
            if (rate * minutes % 60 != 0 || rate * minutes / 60 % 50000 != 25000) continue;
            for (const int hours : {0, 1, 9, 23}) {
                const std::int64_t price = rate * hours + rate * minutes / 60;
                char start[] = "00:00";
                char exit[] = "00:00";
                // Only the digits are replaced; the colon at index 2 stays.
                exit[0] = static_cast<char>('0' + hours / 10);
                exit[1] = static_cast<char>('0' + hours % 10);
                exit[3] = static_cast<char>('0' + minutes / 10);
                exit[4] = static_cast<char>('0' + minutes % 10);
                ASSERT_EQ(PriceStay(start, exit, rateText).fee, std::to_string(price + 25000))
                    << rate << " for " << hours << " h " << minutes << " min";
                ++halfSteps;
            }
        }
    }
    // Guards against a filter that lets nothing through, with which the test would pass without
    // checking anything.
    EXPECT_GT(halfSteps, 0);
}

TEST(Fee, ExplanationShowsTheStayAsRead) {
    struct Case {
        const char* start;
        const char* exit;
        const char* rate;
        const char* explanation;
    };
    const Case cases[] = {
        {"10:00", "11:45", "500000", "1 sa 45 dk × 500000 = 875000 → 900000"},
        {"23:30", "00:15", "500000", "0 sa 45 dk (ertesi gün) × 500000 = 375000 → 400000"},
        {"10:30", "10:20", "500000", "süre yok → 0 (çıkış başlangıçtan önce)"},
        {"20:35", "20:30", "650000", "süre yok → 0 (çıkış başlangıçtan önce)"},
        {"ab:30", "xy", "500000", "Okunan: 00:30 → 00:00\nsüre yok → 0 (çıkış başlangıçtan önce)"},
        {"09:47", "13:12", "550000", "3 sa 25 dk × 550000 ≈ 1879166,67 → 1900000"},
        // Hundredths rounded, not cut.
        {"09:00", "09:38", "500000", "0 sa 38 dk × 500000 ≈ 316666,67 → 300000"},
        {"09:00", "09:01", "50000", "0 sa 1 dk × 50000 ≈ 833,33 → 0"},
        {"ab:cd", "xy", "500000", "Okunan: 00:00 → 00:00\n0 sa 0 dk × 500000 = 0 → 0"},
        {"9:05", "10:5", "500000",
         "Okunan: 09:05 → 10:00\n0 sa 55 dk × 500000 ≈ 458333,33 → 450000"},
        {"10:00", "10:.5", "3000000",
         "Okunan: 10:00 → 10:0,5\n0 sa 0,5 dk × 3000000 = 25000 → 50000"},
        {"10:00", "11:00", "60000.5", "1 sa 0 dk × 60000,5 = 60000,50 → 50000"},
        {"10:00", "11:00", "-50000", "1 sa 0 dk × -50000 = -50000 → 0 (eksi tutar)"},
        // The finest bit a rate of the field has, 2^-38, and the finest one priced.
        {"10:00", "11:00", "25000.000000000003637978807091712951660156250",
         "1 sa 0 dk × 25000,000000000004 ≈ 25000,00 → 50000"},
        {"10:00", "11:00", "1.4210854715202004e-14",
         "1 sa 0 dk × 0,000000000000014210854715202004 ≈ 0,00 → 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownFor({c.start, c.exit, c.rate, ""}).explanation, c.explanation);
    }
}

TEST(Fee, ARateTheFieldNeverHoldsIsAnOverflow) {
    // From 2^46 up, or finer than 2^-46 (0.1, 2^-47): whatever the stay, an
    // empty one too.
    for (const char* rate : {"70368744177664", "-70368744177664", "1e300", "0.1",
                             "7.10542735760100185870945453643798828125e-15"}) {
        InMemoryProgram p;
        // A mark that must survive; a fee of 0 would also fit a stay of no minutes.
        p.window.setText(TextField::Ucret, "250000");
        p.window.setText(TextField::SaatUcreti, rate);
        p.window.setText(TextField::Baslangic, "10:00");
        p.window.setText(TextField::Cikis, "10:00");
        // Both times are set after the rate, yet one failure is expected, as the first ends the
        // program.
        ASSERT_EQ(p.messages.failures.size(), 1U) << rate;
        EXPECT_NE(p.messages.failures[0].find("Taşma"), std::string::npos) << rate;
        EXPECT_EQ(p.window.text(TextField::Ucret), "250000") << rate;
    }
}

TEST(Fee, DamagedRateFieldIsAFailureNotAFee) {
    InMemoryProgram p;
    p.window.setText(TextField::Ucret, "250000");
    p.window.setText(TextField::SaatUcreti, "abc");
    p.calculator.UcretHesapla();
    ASSERT_EQ(p.messages.failures.size(), 1U);
    EXPECT_NE(p.messages.failures[0].find("Tür uyuşmazlığı"), std::string::npos);
    EXPECT_EQ(p.window.text(TextField::Ucret), "250000");  // untouched, not half-written
    EXPECT_TRUE(p.window.feeExplanation().empty());
    EXPECT_TRUE(p.calculator.ended());
}

}  // namespace
}  // namespace tarmuno
