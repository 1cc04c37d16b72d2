#include "tarmuno/texts.hpp"

namespace tarmuno {
namespace {

void appendTwoDigits(std::string& text, int value) {
    text += static_cast<char>('0' + (value / 10) % 10);
    text += static_cast<char>('0' + value % 10);
}

bool digit(char c) { return c >= '0' && c <= '9'; }
int twoDigits(std::string_view text, std::size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

std::string GroupedDigits(std::int64_t value) {
    // The magnitude unsigned, so the most negative value has one too.
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string reversed;
    int inGroup = 0;
    do {
        if (inGroup == 3) {
            reversed += '.';
            inGroup = 0;
        }
        reversed += static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++inGroup;
    } while (magnitude != 0);
    if (value < 0) reversed += '-';
    return {reversed.rbegin(), reversed.rend()};
}

std::string AmountText(std::int64_t amount) { return GroupedDigits(amount) + " TL"; }

std::string DurationText(std::int64_t minutes) {
    if (minutes < 60) return std::to_string(minutes) + " dk";
    std::string text = std::to_string(minutes / 60) + " sa";
    if (minutes % 60 != 0) text += " " + std::to_string(minutes % 60) + " dk";
    return text;
}

std::string BillText(std::int64_t minutes, std::int64_t fee, std::int64_t paidBefore) {
    std::string text = DurationText(minutes) + " — " + AmountText(fee);
    if (paidBefore != 0) text += "; " + DueText(fee, paidBefore);
    return text;
}

std::string DueText(std::int64_t fee, std::int64_t paidBefore) {
    const std::int64_t due = fee - paidBefore;
    return "önceden ödenen " + AmountText(paidBefore) +
           (due < 0 ? "; geri verilecek " + AmountText(-due) : "; alınacak " + AmountText(due));
}

std::string ClockText(int hour, int minute) {
    std::string text;
    text.reserve(5);
    appendTwoDigits(text, hour);
    text += ':';
    appendTwoDigits(text, minute);
    return text;
}

std::string ClockText(int hour, int minute, int second) {
    std::string text = ClockText(hour, minute);
    text += ':';
    appendTwoDigits(text, second);
    return text;
}

std::string DayText(const Date& date) {
    std::string text;
    text.reserve(10);
    appendTwoDigits(text, date.day);
    text += '.';
    appendTwoDigits(text, date.month);
    text += '.';
    appendTwoDigits(text, date.year / 100);
    appendTwoDigits(text, date.year % 100);
    return text;
}

bool HasClockShape(std::string_view text) {
    return text.size() == 5 && digit(text[0]) && digit(text[1]) && text[2] == ':' &&
           digit(text[3]) && digit(text[4]);
}

std::optional<int> ParseClock(std::string_view text) {
    if (!HasClockShape(text)) return std::nullopt;
    const int hour = twoDigits(text, 0);
    const int minute = twoDigits(text, 3);
    if (hour > 23 || minute > 59) return std::nullopt;
    return hour * 60 + minute;
}

}  // namespace tarmuno
