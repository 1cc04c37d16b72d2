// Text <-> number <-> time conversions. Every value the calculator handles
// lives as field or settings text, so these rules decide what the window shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarmuno {

class Clock;

// Step of the rate control and rounding step of the fee.
inline constexpr std::int32_t RateStep = 50000;

// A failure that abandons the running event: the program reports it and ends.
class CalcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Texts are UTF-8; these count code points, not bytes. Malformed bytes never
// split a character further than the bytes themselves allow.
std::string_view FirstChars(std::string_view text, std::size_t count);
std::string_view LastChars(std::string_view text, std::size_t count);

// Lenient: skips blanks anywhere, optional sign, digits, optional '.' and
// digits; stops at the first character that cannot continue. Never fails.
// The nearest double for up to 15 digits; the fee reads two characters.
double LeadingNumber(std::string_view text);

// Strict: the whole text (blanks around allowed) must be a finite decimal
// number; '.' is the only decimal separator whatever the locale.
std::optional<double> TryStrictNumber(std::string_view text);
double StrictNumber(std::string_view text);  // throws CalcError

// Plain digits, a leading '-' when negative, no grouping, no fraction.
std::string NumberText(double value);  // throws CalcError when not finite

// Round half to even into a 16-bit integer; throws CalcError on overflow.
std::int16_t NearestInteger(double value);

// Local time of day as two-digit 24-hour HH:MM, independent of the locale.
std::string TimeOfDayText(const Clock& clock);

}  // namespace tarmuno
