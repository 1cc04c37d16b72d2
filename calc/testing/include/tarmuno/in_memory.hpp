// A settings store, a clock and a message sink held in memory, for running
// the calculator without a desktop: tests, benchmarks and fuzzing.
#pragma once

#include "tarmuno/interfaces.hpp"

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tarmuno {

class MemorySettingsStore final : public SettingsStore {
public:
    using Address = std::tuple<std::string, std::string, std::string>;

    std::string read(std::string_view app, std::string_view section,
                     std::string_view key) override {
        const Address address{app, section, key};
        if (const auto kept = kept_.find(address); kept != kept_.end()) return kept->second;
        const auto found = values.find(address);
        return found == values.end() ? std::string{} : found->second;
    }

    bool write(std::string_view app, std::string_view section, std::string_view key,
               std::string_view value) override {
        writes.emplace_back(key, value);
        if (failWrites) return false;
        (inEvent_ && keepUntilEventEnds ? kept_ : values)[Address{app, section, key}] = value;
        return true;
    }

    void beginEvent() override {
        ++eventsBegun;
        inEvent_ = true;
    }

    bool endEvent() override {
        ++eventsEnded;
        inEvent_ = false;
        auto kept = std::exchange(kept_, {});
        std::erase_if(kept, [this](const auto& entry) {
            const auto found = values.find(entry.first);
            return found != values.end() && found->second == entry.second;
        });
        if (kept.empty()) return true;  // nothing new to store
        if (failEventEnds) return false;
        ++commits;
        for (auto& [address, value] : kept) values[address] = std::move(value);
        return true;
    }

    std::map<Address, std::string> values;
    std::vector<std::pair<std::string, std::string>> writes;  // key, value; failed ones too
    bool failWrites = false;
    // As a store that stores an event's values together when it ends.
    bool keepUntilEventEnds = false;
    bool failEventEnds = false;  // then the kept values are lost
    int eventsBegun = 0;
    int eventsEnded = 0;
    int commits = 0;  // event ends that stored something

private:
    bool inEvent_ = false;
    std::map<Address, std::string> kept_;
};

class ManualClock final : public Clock {
public:
    DateTime now() const override { return time; }

    void set(int hour, int minute, int second = 0) {
        time.hour = hour;
        time.minute = minute;
        time.second = second;
    }

    // Moves on by whole seconds, wrapping at midnight on the same day: the
    // time of day is what the calculator reads.
    void advance(int seconds) {
        int total = ((time.hour * 60 + time.minute) * 60 + time.second + seconds) % 86400;
        if (total < 0) total += 86400;
        set(total / 3600, total / 60 % 60, total % 60);
    }

    DateTime time{{2026, 12, 24}, 0, 0, 0};
};

class RecordingMessages final : public Messages {
public:
    void notice(std::string_view text) override { notices.emplace_back(text); }
    void failure(std::string_view text) override { failures.emplace_back(text); }

    std::vector<std::string> notices;
    std::vector<std::string> failures;
};

}  // namespace tarmuno
