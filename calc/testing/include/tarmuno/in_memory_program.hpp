// The whole program without a window: the calculator wired to in-memory
// elements, settings store, clock and messages.
#pragma once

#include "tarmuno/calculator.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/memory_window.hpp"

#include <string>
#include <string_view>

namespace tarmuno {

struct InMemoryProgram {
    InMemoryProgram() { window.attach(calculator); }
    InMemoryProgram(const InMemoryProgram&) = delete;
    InMemoryProgram& operator=(const InMemoryProgram&) = delete;

    // The program's own settings, as the store holds them.
    void storeValue(std::string_view key, std::string_view value) {
        store.values[{std::string(kSettingsApp), std::string(kSettingsSection), std::string(key)}] =
            value;
    }
    std::string stored(std::string_view key) {
        return store.read(kSettingsApp, kSettingsSection, key);
    }

    MemoryWindow window;
    MemorySettingsStore store;
    ManualClock clock;
    RecordingMessages messages;
    Calculator calculator{window, store, clock, messages};
};

}  // namespace tarmuno
