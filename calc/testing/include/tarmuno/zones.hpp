// Time zones for tests, fuzzing and benchmarks: one read from the system's
// zone database, and one whose clocks change once, at a chosen minute.
#pragma once

#include "tarmuno/tariff.hpp"

#include <cstdint>
#include <string>

namespace tarmuno {

// A zone of the system's database ("Europe/Berlin"), read with localtime_r
// under TZ. Sets TZ for the whole process while it is read: for
// single-threaded tests only.
class SystemZone final : public TimeZone {
public:
    explicit SystemZone(std::string name);
    int offsetAt(std::int64_t utcMinute) const override;

private:
    std::string name_;
};

class OneChangeZone final : public TimeZone {
public:
    constexpr OneChangeZone(int before, std::int64_t change, int after)
        : before_(before), change_(change), after_(after) {}
    int offsetAt(std::int64_t utcMinute) const override {
        return utcMinute < change_ ? before_ : after_;
    }

private:
    int before_;
    std::int64_t change_;
    int after_;
};

}  // namespace tarmuno
