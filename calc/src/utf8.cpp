/*
 * Decodes UTF-8 one sequence at a time and tells valid, malformed and cut-off sequences apart.
 * NextUtf8 needs a position inside the text; IsValidUtf8 walks the text with it and refuses a
 * cut-off end as well.
 */
#include "tarmuno/utf8.hpp"

namespace tarmuno {

Utf8Sequence NextUtf8(std::string_view text, std::size_t at) {
    using Kind = Utf8Sequence::Kind;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {Kind::Valid, lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07U;
    } else {
        return {};
    }
    const std::size_t left = text.size() - at;
    for (std::size_t k = 1; k < length; ++k) {
        // Checked before the read, which would otherwise run past the end. E2 82 at the end is
        // truncated with length 2.
        if (k == left) return {Kind::Truncated, 0, left};
        const char next = text[at + k];
        if (!IsUtf8Continuation(next)) return {};
        code = (code << 6) | (static_cast<unsigned char>(next) & 0x3FU);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past Unicode's end: E0 80 80 decodes to 0,
    // below the 0x800 that three bytes require.
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
    return {Kind::Valid, code, length};
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {  // most of it, without a call
            ++i;
            continue;
        }
        const Utf8Sequence next = NextUtf8(text, i);
        if (next.kind != Utf8Sequence::Kind::Valid) return false;
        i += next.length;
    }
    return true;
}

}  // namespace tarmuno
