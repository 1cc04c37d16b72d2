#include "tarmuno/in_memory_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarmuno {
namespace {

struct FeeCase {
    const char* start;
    const char* exit;
    const char* rate;
    const char* fee;
};

std::string feeFor(const FeeCase& c) {
    InMemoryProgram p;
    p.window.setText(TextField::SaatUcreti, c.rate);
    p.window.setText(TextField::Baslangic, c.start);  // each change prices the stay again
    p.window.setText(TextField::Cikis, c.exit);
    p.calculator.UcretHesapla();
    EXPECT_TRUE(p.messages.failures.empty());
    return p.window.text(TextField::Ucret);
}

TEST(Fee, PricesTheStayRoundedToTheStep) {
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(feeFor(c), c.fee) << c.start << " -> " << c.exit << " at " << c.rate;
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
    EXPECT_TRUE(p.calculator.ended());
}

}  // namespace
}  // namespace tarmuno
