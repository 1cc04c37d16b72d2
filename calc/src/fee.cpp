#include "tarmuno/fee.hpp"

#include "tarmuno/conversions.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace tarmuno {
namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

constexpr std::int64_t kHalfStep = RateStep / 2;

// Minutes in tenths: the price is rate x stay10 / 600.
constexpr std::int64_t kTenthsPerHour = 600;

template <typename Int>
Int floorDiv(Int a, Int b) {  // b > 0
    Int q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

std::string intText(Int128 value) {
    if (value >= INT64_MIN && value <= INT64_MAX) {
        std::array<char, 24> digits{};
        const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                             static_cast<std::int64_t>(value));
        return std::string(digits.data(), end);
    }
    const bool negative = value < 0;
    UInt128 magnitude =
        negative ? static_cast<UInt128>(-(value + 1)) + 1 : static_cast<UInt128>(value);
    std::array<char, 48> digits{};
    std::size_t at = digits.size();
    while (magnitude != 0) {
        digits[--at] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    }
    if (negative) digits[--at] = '-';
    return std::string(digits.data() + at, digits.size() - at);
}

// A piece of at most two characters holds at most two digits or one
// decimal digit, so its value in tenths is a small exact integer.
int tenthsOf(std::string_view piece) {
    const double tenths = LeadingNumber(piece) * 10;  // within 1e-13 of a whole number
    return static_cast<int>(tenths < 0 ? tenths - 0.5 : tenths + 0.5);
}

bool isPlainTime(std::string_view text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return text.size() == 5 && digit(text[0]) && digit(text[1]) && text[2] == ':' &&
           digit(text[3]) && digit(text[4]);
}

// The exact price numerator / denominator with the denominator positive, or
// nothing when the rate is too large for 128 bits.
struct Exact {
    Int128 numerator;
    Int128 denominator;
};

std::optional<Exact> exactPrice(double rate, std::int64_t stay10) {
    if (rate == 0 || stay10 == 0) return Exact{0, 1};
    // The common case: a whole rate, where 64 bits hold rate x stay.
    if (rate == std::trunc(rate) && std::fabs(rate) < 0x1p45) {
        return Exact{static_cast<std::int64_t>(rate) * stay10, kTenthsPerHour};
    }
    // rate = mantissa x 2^exponent with an odd mantissa.
    int exponent = 0;
    const double fraction = std::frexp(rate, &exponent);
    auto mantissa = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    exponent -= 53;
    const int zeros = std::countr_zero(static_cast<std::uint64_t>(std::llabs(mantissa)));
    mantissa >>= zeros;  // exact: those bits are zero
    exponent += zeros;
    const Int128 product = Int128{mantissa} * stay10;  // below 2^71
    if (exponent >= 0) {
        const auto magnitude = static_cast<UInt128>(product < 0 ? -product : product);
        const int bits = 128 - (magnitude >> 64 != 0
                                    ? std::countl_zero(static_cast<std::uint64_t>(magnitude >> 64))
                                    : 64 + std::countl_zero(static_cast<std::uint64_t>(magnitude)));
        if (bits + exponent > 125) return std::nullopt;
        return Exact{product * (Int128{1} << exponent), kTenthsPerHour};
    }
    if (-exponent > 100) {
        // Below a thousandth of a unit: only its sign decides the floor.
        return Exact{product < 0 ? -1 : 1, Int128{1} << 110};
    }
    return Exact{product, Int128{kTenthsPerHour} << -exponent};
}

void appendTenths(std::string& text, int tenths) {
    if (tenths < 0) text += '-';
    const int magnitude = std::abs(tenths);
    std::array<char, 12> digits{};
    const auto [end, ec] =
        std::to_chars(digits.data(), digits.data() + digits.size(), magnitude / 10);
    text.append(digits.data(), end);
    if (magnitude % 10 != 0) {
        text += ',';
        text += static_cast<char>('0' + magnitude % 10);
    }
}

void appendClockPiece(std::string& text, int tenths) {
    if (tenths % 10 == 0 && tenths >= 0 && tenths < 1000) {
        const int whole = tenths / 10;
        text += static_cast<char>('0' + whole / 10);
        text += static_cast<char>('0' + whole % 10);
    } else {
        appendTenths(text, tenths);
    }
}

// A time as read: hour and minute pieces, HH:MM when they are whole.
void appendClock(std::string& text, int hour10, int minute10) {
    appendClockPiece(text, hour10);
    text += ':';
    appendClockPiece(text, minute10);
}

std::string rateText(double rate) {
    if (rate == std::trunc(rate) && std::fabs(rate) < 9.0e15) return NumberText(rate);
    std::array<char, 400> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), rate, std::chars_format::fixed);
    std::string text(buffer.data(), ec == std::errc{} ? end : buffer.data());
    for (char& c : text) {
        if (c == '.') c = ',';
    }
    return text;
}

// The fee and the shown price from the exact price numerator / denominator.
template <typename Int>
void settle(FeeWorking& w, Int numerator, Int denominator) {
    const Int whole = floorDiv(numerator, denominator);
    const Int fee = floorDiv<Int>(whole + kHalfStep, RateStep) * RateStep;
    w.fee = fee < 0 ? "0" : intText(fee);

    w.priceNegative = numerator < 0;
    const Int magnitude = w.priceNegative ? -numerator : numerator;
    const Int rest = magnitude % denominator;
    w.priceWhole = intText(w.priceNegative ? -(magnitude / denominator) : magnitude / denominator);
    if (w.priceNegative && magnitude < denominator) w.priceWhole = "-0";
    w.priceHundredths = static_cast<int>(rest * 100 / denominator);
    w.priceExact = rest * 100 % denominator == 0;
}

}  // namespace

FeeWorking PriceStay(std::string_view start, std::string_view exit, std::string_view rateText) {
    FeeWorking w;
    w.startHour10 = tenthsOf(FirstChars(start, 2));
    w.startMinute10 = tenthsOf(LastChars(start, 2));
    w.exitHour10 = tenthsOf(FirstChars(exit, 2));
    w.exitMinute10 = tenthsOf(LastChars(exit, 2));
    w.plainTimes = isPlainTime(start) && isPlainTime(exit);

    w.hours10 = w.exitHour10 - w.startHour10;
    if (w.hours10 < 0) {
        w.hours10 += 240;
        w.nextDay = true;
    }
    w.minutes10 = w.exitMinute10 - w.startMinute10;
    if (w.minutes10 < 0) {
        // No second wrap of the hours: a stay "ending" minutes before it began
        // within the same hour prices negative and shows as 0.
        w.minutes10 += 600;
        w.hours10 -= 10;
    }

    w.rate = StrictNumber(rateText);
    const std::int64_t stay10 = std::int64_t{w.hours10} * 60 + w.minutes10;

    // Half a step up, then down to the step; a negative charge shows as 0.
    // In whole numbers, so an exact half step always goes up.
    if (const auto price = exactPrice(w.rate, stay10)) {
        // Nearly always within 64 bits, where the arithmetic is far cheaper.
        const auto fits = [](Int128 v) { return v >= INT64_MIN / 128 && v <= INT64_MAX / 128; };
        if (fits(price->numerator) && fits(price->denominator)) {
            settle(w, static_cast<std::int64_t>(price->numerator),
                   static_cast<std::int64_t>(price->denominator));
        } else {
            settle(w, price->numerator, price->denominator);
        }
        return w;
    }

    // Rates beyond about 2^108 (only an outside change puts one in the field):
    // doubles, whose integers are far coarser than a step here anyway.
    const double price = w.hours10 / 10.0 * w.rate + w.rate * (w.minutes10 / 10.0) / 60;
    const double fee = Floor((Floor(price) + kHalfStep) / RateStep) * RateStep;
    w.fee = fee < 0 ? "0" : NumberText(fee);
    w.priceNegative = price < 0;
    w.priceWhole = NumberText(std::trunc(price));
    w.priceExact = false;
    return w;
}

std::string ExplainFee(const FeeWorking& w) {
    std::string text;
    text.reserve(96);
    if (!w.plainTimes) {
        text += "Okunan: ";
        appendClock(text, w.startHour10, w.startMinute10);
        text += " → ";
        appendClock(text, w.exitHour10, w.exitMinute10);
        text += '\n';
    }
    appendTenths(text, w.hours10);
    text += " sa ";
    appendTenths(text, w.minutes10);
    text += " dk";
    if (w.nextDay) text += " (ertesi gün)";
    text += " × ";
    text += rateText(w.rate);
    text += w.priceExact ? " = " : " ≈ ";
    text += w.priceWhole;
    if (w.priceHundredths != 0 || !w.priceExact) {
        text += ',';
        text += static_cast<char>('0' + w.priceHundredths / 10);
        text += static_cast<char>('0' + w.priceHundredths % 10);
    }
    text += " → ";
    text += w.fee;
    if (w.priceNegative) {
        const bool stayNegative = std::int64_t{w.hours10} * 60 + w.minutes10 < 0;
        text += stayNegative ? " (çıkış başlangıçtan önce)" : " (eksi tutar)";
    }
    return text;
}

std::string FeeExplanation(std::string_view start, std::string_view exit, std::string_view rate) {
    if (!TryStrictNumber(rate)) return {};
    try {
        return ExplainFee(PriceStay(start, exit, rate));
    } catch (const CalcError&) {
        return {};  // a fee too large to write: the calculator fails on it too
    }
}

}  // namespace tarmuno
