#include "tarmuno/fee.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/texts.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tarmuno {
namespace {

constexpr std::int64_t kHalfStep = RateStep / 2;

// What the rate field can hold: a stored rate start-up kept, which rounds
// to position 1 of the control (25000 < rate < 75000; any other position
// writes its own rate), or a position x the step, at most 1000 x 50000 =
// 50000000 < 2^26. As 25000 > 2^14, its 53-bit mantissa has no bit below
// 2^(14 - 52) = 2^-38. A stay read from two-character pieces is at most
// (99 - -9) h + (99 - -9) min = 65880 tenths of a minute < 2^17. Pricing
// takes any rate below 2^46 in steps of 2^-46: its whole part and its
// fraction in those steps are each below 2^46, so times a stay below
// 2^(46 + 17) = 2^63. Any other rate is an overflow.
constexpr int kRateBits = 46;

const char* const kOverflow = "Taşma";

std::string digitsOf(std::int64_t value) {
    std::array<char, 20> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), end);
}

// A piece of at most two characters holds at most two digits or one
// decimal digit, so its value in tenths is a small exact integer.
int tenthsOf(std::string_view piece) {
    const double tenths = LeadingNumber(piece) * 10;  // within 1e-13 of a whole number
    return static_cast<int>(tenths < 0 ? tenths - 0.5 : tenths + 0.5);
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
void appendClock(std::string& text, int hourTenths, int minuteTenths) {
    appendClockPiece(text, hourTenths);
    text += ':';
    appendClockPiece(text, minuteTenths);
}

std::string rateText(double rate) {
    if (rate == std::trunc(rate)) return NumberText(rate);
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), rate, std::chars_format::fixed);
    std::string text(buffer.data(), end);
    for (char& c : text) {
        if (c == '.') c = ',';
    }
    return text;
}

}  // namespace

FeeWorking PriceStay(std::string_view start, std::string_view exit, std::string_view rateText) {
    return PriceStay(start, exit, StrictNumber(rateText));
}

FeeWorking PriceStay(std::string_view start, std::string_view exit, double rate) {
    FeeWorking w;
    w.start = start;
    w.exit = exit;
    w.startHourTenths = tenthsOf(FirstChars(start, 2));
    w.startMinuteTenths = tenthsOf(LastChars(start, 2));
    w.exitHourTenths = tenthsOf(FirstChars(exit, 2));
    w.exitMinuteTenths = tenthsOf(LastChars(exit, 2));
    w.plainTimes = HasClockShape(start) && HasClockShape(exit);

    w.stayHourTenths = w.exitHourTenths - w.startHourTenths;
    if (w.stayHourTenths < 0) {
        w.stayHourTenths += 240;
        w.nextDay = true;
    }
    w.stayMinuteTenths = w.exitMinuteTenths - w.startMinuteTenths;
    if (w.stayMinuteTenths < 0) {
        // No second wrap of the hours: a stay "ending" minutes before it began
        // within the same hour prices negative and shows as 0.
        w.stayMinuteTenths += 600;
        w.stayHourTenths -= 10;
    }

    w.rate = rate;
    const std::int64_t stayTenthsOfMinutes =
        std::int64_t{w.stayHourTenths} * 60 + w.stayMinuteTenths;

    // The price is |rate| x |stay| / 600, and |rate| x |stay| is whole x
    // |stay| + fraction x |stay| / 2^46: floored here, its cut part is below
    // one, so it changes neither the price's floor nor its hundredths.
    const double magnitude = std::fabs(w.rate);
    if (!(magnitude < 0x1p46)) throw CalcError(kOverflow);
    const double whole = std::trunc(magnitude);
    const double fraction = std::ldexp(magnitude - whole, kRateBits);
    if (fraction != std::trunc(fraction)) throw CalcError(kOverflow);
    const std::int64_t stay = std::abs(stayTenthsOfMinutes);
    const std::int64_t fractionTimesStay = static_cast<std::int64_t>(fraction) * stay;
    const std::int64_t price600 =  // the price x 600
        static_cast<std::int64_t>(whole) * stay + (fractionTimesStay >> kRateBits);

    w.priceNegative = w.rate * static_cast<double>(stayTenthsOfMinutes) < 0;
    // To the nearest hundredth, a half going away from zero: the cut part
    // of price600 is below one and moves no rounding of (price600 + 3) / 6.
    const std::int64_t hundredths = (price600 + 3) / 6;
    // The sign is put in front afterwards: "-" + a string makes GCC 12 at
    // -O3 warn of an overlapping copy that cannot happen.
    w.priceWhole = digitsOf(hundredths / 100);
    if (w.priceNegative) w.priceWhole.insert(0, 1, '-');
    w.priceHundredths = static_cast<int>(hundredths % 100);
    w.priceExact = price600 % 6 == 0 && fractionTimesStay % (std::int64_t{1} << kRateBits) == 0;

    // Half a step up, then down to the step; a negative charge shows as 0.
    // In whole numbers, so an exact half step always goes up.
    const std::int64_t fee =
        w.priceNegative ? 0 : (price600 / 600 + kHalfStep) / RateStep * RateStep;
    w.fee = digitsOf(fee);
    w.feeAmount = fee;
    return w;
}

std::int64_t FeeWorking::stayMinutes() const {
    // Tenths of an hour and of a minute, rounded half away from zero.
    const std::int64_t tenthsOfMinutes = std::int64_t{stayHourTenths} * 60 + stayMinuteTenths;
    return tenthsOfMinutes >= 0 ? (tenthsOfMinutes + 5) / 10 : -((-tenthsOfMinutes + 5) / 10);
}

std::string ExplainFee(const FeeWorking& w) {
    std::string text;
    if (!w.trace.empty()) {
        for (const std::string& line : w.trace) {
            if (!text.empty()) text += '\n';
            text += line;
        }
        return text;
    }
    text.reserve(96);
    if (!w.plainTimes) {
        text += "Okunan: ";
        appendClock(text, w.startHourTenths, w.startMinuteTenths);
        text += " → ";
        appendClock(text, w.exitHourTenths, w.exitMinuteTenths);
        text += '\n';
    }
    const bool stayNegative = std::int64_t{w.stayHourTenths} * 60 + w.stayMinuteTenths < 0;
    if (stayNegative && w.priceNegative) {
        // No "-1 sa 55 dk" and no price of it: the exit is before the start.
        text += "süre yok → ";
        text += w.fee;
        text += " (çıkış başlangıçtan önce)";
        return text;
    }
    appendTenths(text, w.stayHourTenths);
    text += " sa ";
    appendTenths(text, w.stayMinuteTenths);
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
        text += stayNegative ? " (çıkış başlangıçtan önce)" : " (eksi tutar)";
    }
    return text;
}

}  // namespace tarmuno
