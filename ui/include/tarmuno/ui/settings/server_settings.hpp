// [Sunucu] in the settings file: the hall's server, and this counter's name
// in the hall. No password ever: libpq reads ~/.pgpass.
#pragma once

#include "tarmuno/interfaces.hpp"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tarmuno::ui {

struct ServerSettings {
    QString address;   // Adres=: a host name, or a Unix-socket folder
    QString database;  // Veritabanı=
    QString user;      // Kullanıcı=
    QString counter;   // Kasa=: this counter's name, "K2"
};
inline constexpr std::string_view kServerSection = "Sunucu";
inline constexpr std::string_view kServerAddressKey = "Adres";
inline constexpr std::string_view kServerDatabaseKey = "Veritabanı";
inline constexpr std::string_view kServerUserKey = "Kullanıcı";
inline constexpr std::string_view kCounterKey = "Kasa";

// Nothing, with `problem` empty, when no server is set (Adres= missing or
// empty): the counter works alone as ever. Nothing, with the reason, when a
// server is set but the rest is missing or wrong. Only read: the program
// never writes [Sunucu].
std::optional<ServerSettings> ReadServerSettings(SettingsStore& store, QString& problem);

// This counter's name when [Sunucu] is set and sound; empty otherwise, and
// then receipts are numbered as ever.
std::string StoredCounter(SettingsStore& store);

}  // namespace tarmuno::ui
