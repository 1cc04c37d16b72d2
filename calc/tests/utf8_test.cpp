/*
 * Pins the UTF-8 decoder to hand-picked bytes: table rows fix what NextUtf8 reports at offset 0
 * and, from the same row, IsValidUtf8's verdict on the whole text. The second test adds empty
 * text, errors after good characters and a start past offset 0.
 */
#include "tarmuno/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarmuno {
namespace {

using Kind = Utf8Sequence::Kind;

struct Case {
    const char* name;
    // The NUL row needs its explicit length: built from the literal alone, the view would stop at
    // the zero and be empty.
    std::string_view text;
    Kind kind;
    char32_t code;       // when valid
    std::size_t length;  // bytes taken, or left when truncated
};

// The first sequence of each text, and whether the whole text is valid:
// the boundaries of each length, and each way a sequence can fail.
TEST(Utf8, ReadsOneSequenceAtATime) {
    // Malformed rows expect length 1 however many bytes follow. E2 82 is Truncated with 2 bytes
    // left, but E2 82 41 is Malformed, since 41 cannot continue the sequence.
    const Case cases[] = {
        {"ASCII", "a", Kind::Valid, U'a', 1},
        {"NUL", std::string_view("\0", 1), Kind::Valid, 0, 1},
        {"last one-byte", "\x7F", Kind::Valid, 0x7F, 1},
        {"first two-byte", "\xC2\x80", Kind::Valid, 0x80, 2},
        {"ç", "\xC3\xA7", Kind::Valid, 0xE7, 2},
        {"first three-byte", "\xE0\xA0\x80", Kind::Valid, 0x800, 3},
        {"last before surrogates", "\xED\x9F\xBF", Kind::Valid, 0xD7FF, 3},
        {"first four-byte", "\xF0\x90\x80\x80", Kind::Valid, 0x10000, 4},
        {"last code point", "\xF4\x8F\xBF\xBF", Kind::Valid, 0x10FFFF, 4},
        {"stray continuation", "\x80", Kind::Malformed, 0, 1},
        {"overlong two-byte lead", "\xC1\xBF", Kind::Malformed, 0, 1},
        {"overlong three-byte", "\xE0\x9F\xBF", Kind::Malformed, 0, 1},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", Kind::Malformed, 0, 1},
        {"surrogate", "\xED\xA0\x80", Kind::Malformed, 0, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", Kind::Malformed, 0, 1},
        {"lead past F4", "\xF5\x80\x80\x80", Kind::Malformed, 0, 1},
        {"broken off", "\xE2\x82" "A", Kind::Malformed, 0, 1},
        {"ends inside", "\xE2\x82", Kind::Truncated, 0, 2},
        {"ends after the lead", "\xF0", Kind::Truncated, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Sequence got = NextUtf8(c.text, 0);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.length, c.length);
        if (c.kind == Kind::Valid) {
            EXPECT_EQ(got.code, c.code);
        }
        // Holds only while each valid row is exactly one sequence; good bytes followed by bad ones
        // would need a separate expectation.
        EXPECT_EQ(IsValidUtf8(c.text), c.kind == Kind::Valid);
    }
}

TEST(Utf8, AWholeTextIsValidOnlyToTheEnd) {
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("Başlangıç 10:30 — Ücret"));
    EXPECT_FALSE(IsValidUtf8("Başlangıç\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xC3\xA7\x80"));
    const std::string_view text = "a\xC3\xA7";
    // Offset 1 skips the a; C3 A7 then gives (3 << 6) + 0x27 = 0xE7.
    EXPECT_EQ(NextUtf8(text, 1).code, 0xE7U);
}

}  // namespace
}  // namespace tarmuno
