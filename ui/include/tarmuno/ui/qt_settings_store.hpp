// The settings store: one INI file per user, in the format Qt's QSettings
// reads and writes. Every write re-reads the file under a lock and changes
// only its own key, so running instances and the user's own edits never undo
// one another; nothing is cached between calls. No call waits more than about
// a second: past that a write reports failure and the next one tries again.
#pragma once

#include "tarmuno/interfaces.hpp"

#include <QDeadlineTimer>
#include <QList>
#include <QString>

namespace tarmuno::ui {

class QtSettingsStore final : public SettingsStore {
public:
    std::string read(std::string_view app, std::string_view section, std::string_view key) override;
    bool write(std::string_view app, std::string_view section, std::string_view key,
               std::string_view value) override;
    void beginEvent() override;
    bool endEvent() override;

    // $XDG_CONFIG_HOME/<app>/<app>.conf, or ~/.config/... when that is unset
    // or relative; the account's home folder when HOME is unset. Empty when
    // there is no home folder at all.
    static QString fileName(std::string_view app);

private:
    struct Change {
        QString file;
        QString section;
        QString key;
        QString text;
    };
    // Under one lock, one re-read and one replacement of the file.
    bool store(const QString& file, const QList<Change>& changes);

    bool inEvent_ = false;
    QList<Change> kept_;  // this event's values, stored when it ends
    // After a wait for the lock ran out, writes until then try once without
    // waiting, so one event that stores several values waits only once.
    QDeadlineTimer noWaitUntil_;
};

}  // namespace tarmuno::ui
