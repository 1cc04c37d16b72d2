// The figures people read in the windows, the notices and on paper, each
// kind written one way: an amount 1.300.000 TL, a stay's length 1 sa 30 dk,
// a time of day 14:05, a day 24.12.2026. The calculator's own fields and
// its fee's tooltip keep their own forms (conversions.hpp, fee.hpp).
#pragma once

#include "tarmuno/interfaces.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarmuno {

// Digits in threes between dots, 1.300.000, as an amount is typed back into
// a field; a minus in front of a negative one.
std::string GroupedDigits(std::int64_t value);
// An amount for people: grouped and marked, 750.000 TL; a minus for a short
// drawer.
std::string AmountText(std::int64_t amount);
// A stay's length: "1 sa", "45 dk", "1 sa 30 dk".
std::string DurationText(std::int64_t minutes);
// A bill as the clerk reads it: "1 sa 30 dk — 750.000 TL", and for a stay
// paid in part before, "; önceden ödenen 500.000 TL; alınacak 250.000 TL"
// after it.
std::string BillText(std::int64_t minutes, std::int64_t fee, std::int64_t paidBefore);
// What a stay paid in part before asks for: "önceden ödenen 500.000 TL;
// alınacak 250.000 TL", or "geri verilecek" where its fee came out below
// what was paid (its times corrected after it was resumed).
std::string DueText(std::int64_t fee, std::int64_t paidBefore);
// A time of day, two digits each: 14:05, or 14:05:09 with the seconds.
std::string ClockText(int hour, int minute);
std::string ClockText(int hour, int minute, int second);
// A day as a Turkish reader writes it: 24.12.2026.
std::string DayText(const Date& date);

// Two ASCII digits, ':', two ASCII digits, whatever their values.
bool HasClockShape(std::string_view text);
// Exactly HH:MM of a real time of day, 00:00..23:59: its minutes after
// midnight; nothing for anything else.
std::optional<int> ParseClock(std::string_view text);

}  // namespace tarmuno
