// Ids made on a counter, unique across the hall without asking anyone:
// UUID version 7 (RFC 9562), 48 bits of Unix milliseconds, then random bits.
// One generator numbers one counter's ids in rising order, even within a
// millisecond and when the clock steps back, so a counter's changes sort as
// they were made.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarmuno {

using Uuid = std::array<std::uint8_t, 16>;

class Uuid7Generator {
public:
    // `random` gives 64 fresh random bits a call.
    explicit Uuid7Generator(std::function<std::uint64_t()> random) : random_(std::move(random)) {}

    // An id for a change made at `unixMillis`; above every id it gave before.
    Uuid next(std::int64_t unixMillis);
    std::string nextText(std::int64_t unixMillis);

private:
    std::function<std::uint64_t()> random_;
    std::uint64_t millis_ = 0;
    // The 74 bits after the time, taken as one number: rand_a (12) above
    // rand_b (62). Within one millisecond it counts up from a random start.
    std::uint64_t high_ = 0;  // rand_a
    std::uint64_t low_ = 0;   // rand_b
    bool started_ = false;
};

// 8-4-4-4-12 lower-case hex digits.
std::string UuidText(const Uuid& uuid);
// A UUID of that form (either case); nothing for any other text.
std::optional<Uuid> ParseUuid(std::string_view text);
// Nothing unless it is a version 7 UUID with the RFC's variant; else its
// milliseconds.
std::optional<std::int64_t> Uuid7Millis(const Uuid& uuid);

}  // namespace tarmuno
