#include "tarmuno/uuid7.hpp"

namespace tarmuno {

namespace {
constexpr std::uint64_t kMillisMask = (std::uint64_t{1} << 48) - 1;
constexpr std::uint64_t kHighMask = (std::uint64_t{1} << 12) - 1;
constexpr std::uint64_t kLowMask = (std::uint64_t{1} << 62) - 1;
constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool IsDashAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
}  // namespace

Uuid Uuid7Generator::next(std::int64_t unixMillis) {
    const std::uint64_t now =
        unixMillis < 0 ? 0 : static_cast<std::uint64_t>(unixMillis) & kMillisMask;
    if (!started_ || now > millis_) {
        millis_ = now;
        high_ = random_() & kHighMask;
        // The top bit clear leaves at least 2^61 steps within the millisecond.
        low_ = random_() & (kLowMask >> 1);
        started_ = true;
    } else if (++low_ > kLowMask) {
        // Within the same millisecond, or the clock went back: count on.
        low_ = 0;
        if (++high_ > kHighMask) {
            high_ = 0;
            millis_ = (millis_ + 1) & kMillisMask;
        }
    }
    Uuid out{};
    for (int i = 0; i < 6; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(millis_ >> (40 - 8 * i));
    out[6] = static_cast<std::uint8_t>(0x70 | (high_ >> 8));
    out[7] = static_cast<std::uint8_t>(high_);
    out[8] = static_cast<std::uint8_t>(0x80 | (low_ >> 56));
    for (int i = 1; i < 8; ++i)
        out[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(low_ >> (56 - 8 * i));
    return out;
}

std::string Uuid7Generator::nextText(std::int64_t unixMillis) { return UuidText(next(unixMillis)); }

std::string UuidText(const Uuid& uuid) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[uuid[i] >> 4];
        text += kHex[uuid[i] & 0x0f];
    }
    return text;
}

std::optional<Uuid> ParseUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid out{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (IsDashAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0 || IsDashAt(i + 1)) return std::nullopt;
        out[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return out;
}

std::optional<std::int64_t> Uuid7Millis(const Uuid& uuid) {
    if ((uuid[6] & 0xf0) != 0x70 || (uuid[8] & 0xc0) != 0x80) return std::nullopt;
    std::uint64_t millis = 0;
    for (std::size_t i = 0; i < 6; ++i) millis = millis << 8 | uuid[i];
    return static_cast<std::int64_t>(millis);
}

}  // namespace tarmuno
