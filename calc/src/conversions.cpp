#include "tarmuno/conversions.hpp"

#include "tarmuno/interfaces.hpp"
#include "tarmuno/texts.hpp"
#include "tarmuno/utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tarmuno {
namespace {

constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* const kTypeMismatch = "Tür uyuşmazlığı";
const char* const kOverflow = "Taşma";

// Up to 15 digits are exact in a double, and the fields hold little else;
// this keeps the fee cheap enough to run on every keystroke.
// (An out parameter rather than an optional: returning one stalls on the
// store-to-load of its double, which showed up as half the fee's time.)
bool plainInteger(std::string_view digits, double& result) {
    if (digits.empty() || digits.size() > 15) return false;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    result = static_cast<double>(value);
    return true;
}

}  // namespace

// A character is complete only when the next one starts, so "ş9:30" with count 2 stops at the
// colon and gives the three bytes of "ş9". Shorter text comes back whole.
std::string_view FirstChars(std::string_view text, std::size_t count) {
    if (count == 0) return text.substr(0, 0);
    std::size_t complete = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Stray continuation bytes at the start make one character together.
        if (i != 0 && !IsUtf8Continuation(text[i])) {
            if (++complete == count) return text.substr(0, i);
        }
    }
    return text;
}

std::string_view LastChars(std::string_view text, std::size_t count) {
    if (count == 0) return text.substr(text.size());
    std::size_t found = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        if ((i == 0 || !IsUtf8Continuation(text[i])) && ++found == count) return text.substr(i);
    }
    return text;
}

// Blanks are skipped even between digits, and reading stops at the first character that does not
// fit: "1 2:30" gives 12 and ":5" gives 0.
double LeadingNumber(std::string_view text) {
    bool negative = false;
    bool signSeen = false;
    bool pointSeen = false;
    bool digitSeen = false;
    double digits = 0;  // the digits read as a whole number
    double scale = 1;   // 10 to the number of digits after the point
    for (const char c : text) {
        if (isBlank(c)) continue;
        if ((c == '+' || c == '-') && !signSeen && !digitSeen && !pointSeen) {
            signSeen = true;
            negative = c == '-';
        } else if (isDigit(c)) {
            digitSeen = true;
            digits = digits * 10 + (c - '0');
            if (pointSeen) scale *= 10;
        } else if (c == '.' && !pointSeen) {
            pointSeen = true;
        } else {
            break;
        }
    }
    if (!digitSeen) return 0.0;
    // Dividing once at the end, rather than adding up tenths digit by digit, keeps short decimals
    // correctly rounded: "-.5" is -5 / 10.
    return (negative ? -digits : digits) / scale;
}

namespace {

bool parseStrict(std::string_view text, double& result) {
    const auto isSpace = [](char c) { return isBlank(c) || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;

    bool negative = false;
    // from_chars takes no leading plus, so one sign is taken off here and applied to the value
    // afterwards.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars alone would also take "inf", "nan" and a second sign.
    if (text.empty() || !(isDigit(text.front()) || text.front() == '.')) return false;

    double value = 0;
    if (plainInteger(text, value)) {
        result = negative ? -value : value;
        return true;
    }
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Requiring the end of the text refuses "12a" and "1,5", where from_chars stops early without
    // an error.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return false;
    }
    result = negative ? -value : value;
    return true;
}

}  // namespace

std::optional<double> TryStrictNumber(std::string_view text) {
    double value = 0;
    if (parseStrict(text, value)) return value;
    return std::nullopt;
}

// An event handler that lets this exception out ends the run, so start-up tests stored text with
// TryStrictNumber first.
double StrictNumber(std::string_view text) {
    double value = 0;
    if (parseStrict(text, value)) return value;
    throw CalcError(kTypeMismatch);
}

std::string NumberText(double value) {
    if (!std::isfinite(value)) throw CalcError(kOverflow);
    if (value == 0) return "0";  // never "-0"
    if (value == std::trunc(value) && std::fabs(value) < 9.0e15) {
        std::array<char, 20> digits{};
        const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                             static_cast<std::int64_t>(value));
        return std::string(digits.data(), end);
    }
    // The largest double has 309 digits, which with a sign fit these 312 characters.
    std::array<char, std::numeric_limits<double>::max_exponent10 + 4> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, 0);
    if (ec != std::errc{}) throw CalcError(kOverflow);
    std::string result(buffer.data(), end);
    return result == "-0" ? "0" : result;
}

std::int16_t NearestInteger(double value) {
    const double rounded = std::nearbyint(value);
    // The range check is negated so that NaN, for which both comparisons are false, throws too. It
    // follows the rounding: 32767.4 passes as 32767, while 32767.5 becomes 32768 and throws.
    if (!(rounded >= std::numeric_limits<std::int16_t>::min() &&
          rounded <= std::numeric_limits<std::int16_t>::max())) {
        throw CalcError(kOverflow);
    }
    return static_cast<std::int16_t>(rounded);
}

std::string TimeOfDayText(const Clock& clock) {
    const TimeOfDay now = clock.localTime();
    return ClockText(now.hour, now.minute);
}

}  // namespace tarmuno
