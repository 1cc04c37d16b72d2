// The user's folders and the few ways the program touches small files of
// its own: found, made and read the same way by every part of it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

namespace tarmuno::ui {

// HOME when it is absolute, else the account's; empty when there is none.
QString homeFolder();

// Where per-user files of each kind live: $XDG_CONFIG_HOME, $XDG_DATA_HOME,
// $XDG_STATE_HOME when absolute, else ~/.config, ~/.local/share,
// ~/.local/state. Empty with no home folder. (Qt's QStandardPaths takes a
// relative XDG value and a relative HOME as they stand, and has no state
// folder before Qt 6.7, so it is not asked.)
enum class UserFolder { Config, Data, State };
QString userFolder(UserFolder kind);

// Makes every missing folder of `folder`'s path the user's alone (0700,
// whatever the umask); folders already there keep their mode. True when
// `folder` is a folder at the end.
bool makePrivateFolders(const QString& folder);

// A file of a few hundred bytes read whole, never so that the open or the
// read could block: only a regular file is opened (no FIFO, device or
// socket), and one longer than `maxBytes` is not taken.
struct SmallFile {
    enum class Status { Read, Absent, NotReadable, TooLong };
    Status status = Status::NotReadable;
    QByteArray bytes;  // when Read
};
SmallFile readSmallFile(const QString& path, qsizetype maxBytes);

// Writes all of it, through interrupted and partial writes. False on an error.
bool writeAll(int fd, const char* data, std::size_t size);
inline bool writeAll(int fd, const QByteArray& data) {
    return writeAll(fd, data.constData(), static_cast<std::size_t>(data.size()));
}

}  // namespace tarmuno::ui
