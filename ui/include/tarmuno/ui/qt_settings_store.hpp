// The settings store on QSettings: one file per user, written and synced to
// disk at every change, with the result checked.
#pragma once

#include "tarmuno/interfaces.hpp"

#include <QSettings>

namespace tarmuno::ui {

class QtSettingsStore final : public SettingsStore {
public:
    std::string read(std::string_view app, std::string_view section, std::string_view key) override;
    bool write(std::string_view app, std::string_view section, std::string_view key,
               std::string_view value) override;

    // The file format: UTF-8 text in [section] and key=value lines. Its
    // writer fails, and so keeps the old file, when the data cannot reach
    // the disk.
    static QSettings::Format format();
};

}  // namespace tarmuno::ui
