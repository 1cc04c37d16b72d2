#include "tarmuno/ui/settings/server_settings.hpp"

#include "tarmuno/calculator.hpp"
#include "tarmuno/hall.hpp"

namespace tarmuno::ui {

std::optional<ServerSettings> ReadServerSettings(SettingsStore& store, QString& problem) {
    problem.clear();
    const auto value = [&](std::string_view key) {
        return QString::fromStdString(store.read(kSettingsApp, kServerSection, key)).trimmed();
    };
    ServerSettings settings{value(kServerAddressKey), value(kServerDatabaseKey),
                            value(kServerUserKey), value(kCounterKey)};
    if (settings.address.isEmpty()) return std::nullopt;
    if (settings.database.isEmpty() || settings.user.isEmpty()) {
        problem = QStringLiteral("[Sunucu] Veritabanı= ve Kullanıcı= gerekli");
        return std::nullopt;
    }
    if (!IsCounterName(settings.counter.toStdString())) {
        problem = QStringLiteral(
            "[Sunucu] Kasa= bu kasanın adı olmalı: en çok 16 harf, rakam, - ya da _ (ör. K2)");
        return std::nullopt;
    }
    return settings;
}

std::string StoredCounter(SettingsStore& store) {
    QString problem;
    const std::optional<ServerSettings> settings = ReadServerSettings(store, problem);
    return settings ? settings->counter.toStdString() : std::string();
}

}  // namespace tarmuno::ui
