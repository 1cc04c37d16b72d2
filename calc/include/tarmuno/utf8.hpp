// UTF-8 read one code point at a time: the one reading of it that the
// ledger's checks, the text functions and the toolkit's model share.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarmuno {

constexpr bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

struct Utf8Sequence {
    enum class Kind {
        Valid,      // `code`, in `length` bytes
        Malformed,  // no code point starts here: a stray or invalid byte, a
                    // sequence broken off, overlong, a surrogate, past U+10FFFF
        Truncated,  // the text ends within a sequence that was sound so far;
                    // `length` is the bytes left
    };
    Kind kind = Kind::Malformed;
    char32_t code = 0;
    std::size_t length = 1;
};

// The sequence that starts at `at`, which is within `text`.
Utf8Sequence NextUtf8(std::string_view text, std::size_t at);

// Every byte of `text` is part of a valid sequence.
bool IsValidUtf8(std::string_view text);

}  // namespace tarmuno
