// The settings store: one INI file per user, in the format Qt's QSettings
// reads and writes. The file is only ever replaced whole, so reads take no
// lock, and a write of a value the file already holds (most of start-up) is
// done without one; a value other than the one last seen there goes
// straight to the lock. Within an event, values are kept and read back as
// written; when it ends (or at once outside one) they are stored together:
// under the lock the file is re-read and only their keys change, so running
// instances and the user's own edits never undo one another. The very first
// file is made whole without the lock, in one step that cannot replace
// another writer's. No call waits more than about a second for the lock:
// past that a write reports failure, and the next ones for two seconds try
// once without waiting. One store serves every window of the program; an
// event that begins while another is under way (in a nested event loop) is
// stored with the outer one when that ends.
#pragma once

#include "tarmuno/interfaces.hpp"

#include <QDeadlineTimer>
#include <QList>
#include <QString>

namespace tarmuno::ui {

class QtSettingsStore final : public SettingsStore {
public:
    QtSettingsStore() = default;
    ~QtSettingsStore() override;
    QtSettingsStore(const QtSettingsStore&) = delete;
    QtSettingsStore& operator=(const QtSettingsStore&) = delete;

    std::string read(std::string_view app, std::string_view section, std::string_view key) override;
    bool write(std::string_view app, std::string_view section, std::string_view key,
               std::string_view value) override;
    void beginEvent() override;
    bool endEvent() override;

    // The first start's file holds nothing but what that start wrote; one
    // lost to a power cut is only a first start again. So until this is
    // called (once the first window has painted) a file made anew is synced
    // to the disk later, here or when the store goes, not on the way to the
    // first paint. From then on every write is synced as it is made.
    void startUpDone();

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
        bool sameKey(const Change& other) const {
            return file == other.file && section == other.section && key == other.key;
        }
    };
    void see(const Change& change);
    void syncFirstFile();
    // Under one lock, one re-read and one replacement of the file.
    bool store(const QString& file, const QList<Change>& changes);

    int events_ = 0;      // events under way, nested
    QList<Change> kept_;  // their values, stored when the outermost ends
    QList<Change> seen_;  // the values last read from or stored in the file
    // After a wait for the lock ran out, writes until then try once without
    // waiting, so one event that stores several values waits only once.
    QDeadlineTimer noWaitUntil_;
    bool syncLater_ = true;
    int firstFile_ = -1;  // made anew, not yet synced
    QString firstFileFolder_;
};

}  // namespace tarmuno::ui
