// The in-memory fields keep what the toolkit's line edits keep; the window
// test compares the two directly, these pin the rules down without Qt.
#include "tarmuno/in_memory_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarmuno {
namespace {

TEST(MemoryWindow, SetTextKeepsWhatALineEditKeeps) {
    struct Case {
        std::string given;
        std::string kept;
    };
    const Case cases[] = {
        {"10:30", "10:30"},
        {"1\n2\t3\r", "1\n2\t3\r"},  // controls stay when set
        {"\xEF\xBB\xBF"
         "10:30",
         "10:30"},                           // a leading byte order mark goes
        {"1\xEF\xBB\xBF", "1\xEF\xBB\xBF"},  // elsewhere it stays
        {"a\xE2\x82"
         "b",
         "a\uFFFD\uFFFD"
         "b"},                                               // malformed: one per byte
        {"\xF0\x9F\x98", "\uFFFD\uFFFD\uFFFD"},              // unfinished at the end
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},              // an encoded surrogate
        {"\xC0\x80", "\uFFFD\uFFFD"},                        // overlong
        {std::string(32767, '9'), std::string(32767, '9')},  // at the limit
        {std::string(32768, '9'), std::string(32767, '9')},  // cut there
        {std::string(32766, '9') + "\U0001F600", std::string(32766, '9') + "?"},  // half a pair
    };
    for (const auto& c : cases) {
        InMemoryProgram p;
        p.window.setText(TextField::Baslangic, c.given);
        EXPECT_EQ(p.window.text(TextField::Baslangic), c.kept) << c.given.size();
    }
}

TEST(MemoryWindow, KeysTypeOnlyWhatALineEditTypes) {
    struct Case {
        std::string keys;
        std::string typed;
    };
    const Case cases[] = {
        {"9:05", "9:05"},
        {"\t\n\r\x01\x7F\xC2\x85", ""},            // controls type nothing
        {"\xEF\xBB\xBF", ""},                      // a lone byte order mark is no text
        {"\u0870\U000E0080", "\u0870\U000E0080"},  // assigned; beyond the BMP all type
        {"\xC2\xAD\xEE\x80\x80\U0001F600", "\xC2\xAD\xEE\x80\x80\U0001F600"},
        {"\xE2\x82", "\uFFFD\uFFFD"},  // one malformed key
    };
    for (const auto& c : cases) {
        InMemoryProgram p;
        p.window.typeKeys(TextField::Cikis, c.keys);
        EXPECT_EQ(p.window.text(TextField::Cikis), c.typed);
    }
}

TEST(MemoryWindow, EditingAtTheLimitAndInReadOnlyFields) {
    InMemoryProgram p;
    p.window.setText(TextField::Cikis, std::string(32766, '1'));
    p.window.typeKeys(TextField::Cikis, "\U0001F600");  // only its first half fits
    EXPECT_EQ(p.window.text(TextField::Cikis), std::string(32766, '1') + "?");
    p.window.typeKeys(TextField::Cikis, "2");
    EXPECT_EQ(p.window.text(TextField::Cikis).size(), 32767U);
    p.window.backspace(TextField::Cikis);
    p.window.paste(TextField::Cikis, "34");
    EXPECT_EQ(p.window.text(TextField::Cikis), std::string(32766, '1') + "3");

    p.window.setText(TextField::Baslangic, "a\U0001F600");
    p.window.backspace(TextField::Baslangic);  // a whole pair a key
    EXPECT_EQ(p.window.text(TextField::Baslangic), "a");

    p.window.setText(TextField::Ucret, "0");
    p.window.typeKeys(TextField::Ucret, "5");
    p.window.paste(TextField::SaatUcreti, "5");
    p.window.backspace(TextField::Ucret);
    EXPECT_EQ(p.window.text(TextField::Ucret), "0");
    EXPECT_EQ(p.window.text(TextField::SaatUcreti), "");
}

}  // namespace
}  // namespace tarmuno
