// The fuzz targets' inputs, which the tests read too, and the texts they check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarmuno::fuzz {

// Splits one fuzz input into several texts: pieces separated by a 0xFF byte,
// which never occurs in UTF-8, so every other byte (NULs included) stays data.
inline std::vector<std::string> splitInput(std::string_view input, std::size_t pieces) {
    std::vector<std::string> out(pieces);
    std::size_t piece = 0;
    for (const char c : input) {
        if (static_cast<unsigned char>(c) == 0xFF && piece + 1 < pieces) {
            ++piece;
        } else {
            out[piece].push_back(c);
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

// The figure a fee explanation ends on: the fee after "→ ".
inline std::string finalFigure(const std::string& explanation) {
    const auto arrow = explanation.rfind("→ ");
    if (arrow == std::string::npos) return "";
    const auto from = arrow + std::string("→ ").size();
    return explanation.substr(from, explanation.find(' ', from) - from);
}

}  // namespace tarmuno::fuzz
