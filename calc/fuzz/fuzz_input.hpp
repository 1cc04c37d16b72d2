// Splits one fuzz input into several texts: pieces separated by a 0xFF byte,
// which never occurs in UTF-8, so every other byte (NULs included) stays data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarmuno::fuzz {

inline std::vector<std::string> splitInput(const std::uint8_t* data, std::size_t size,
                                           std::size_t pieces) {
    std::vector<std::string> out(pieces);
    std::size_t piece = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && piece + 1 < pieces) {
            ++piece;
        } else {
            out[piece].push_back(static_cast<char>(data[i]));
        }
    }
    return out;
}

// A fee text is plain digits, no leading zero, and a multiple of 50000.
inline bool isFeeText(const std::string& text) {
    if (text.empty() || text.size() > 400) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    if (text == "0") return true;
    if (text.front() == '0' || text.size() < 5) return false;
    const std::string tail = text.substr(text.size() - 5);
    return tail == "00000" || tail == "50000";
}

}  // namespace tarmuno::fuzz
