// A settings store, a clock and a message sink held in memory, for running
// the calculator without a desktop: tests, benchmarks and fuzzing.
#pragma once

#include "tarmuno/interfaces.hpp"

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tarmuno {

class MemorySettingsStore final : public SettingsStore {
public:
    using Address = std::tuple<std::string, std::string, std::string>;

    std::string read(std::string_view app, std::string_view section,
                     std::string_view key) override {
        const auto found = values.find(Address{app, section, key});
        return found == values.end() ? std::string{} : found->second;
    }

    bool write(std::string_view app, std::string_view section, std::string_view key,
               std::string_view value) override {
        writes.emplace_back(key, value);
        if (failWrites) return false;
        values[Address{app, section, key}] = value;
        return true;
    }

    std::map<Address, std::string> values;
    std::vector<std::pair<std::string, std::string>> writes;  // key, value; failed ones too
    bool failWrites = false;
};

class ManualClock final : public Clock {
public:
    TimeOfDay localTime() const override { return now; }

    void set(int hour, int minute, int second = 0) { now = {hour, minute, second}; }

    // Moves on by whole seconds, wrapping at midnight like a wall clock.
    void advance(int seconds) {
        int total = ((now.hour * 60 + now.minute) * 60 + now.second + seconds) % 86400;
        if (total < 0) total += 86400;
        now = {total / 3600, total / 60 % 60, total % 60};
    }

    TimeOfDay now{};
};

class RecordingMessages final : public Messages {
public:
    void notice(std::string_view text) override { notices.emplace_back(text); }
    void failure(std::string_view text) override { failures.emplace_back(text); }

    std::vector<std::string> notices;
    std::vector<std::string> failures;
};

}  // namespace tarmuno
