/*
 * Finds the user's folders, creates missing folders with mode 0700, and reads and writes files
 * through plain POSIX calls. userFolder takes an absolute XDG variable first and otherwise builds
 * on homeFolder, giving an empty string when neither yields a path; makePrivateFolders refuses
 * that empty string. readSmallFile and writeAll carry on after a short transfer or an interrupted
 * call, and the reader reports its outcome as a status beside the bytes.
 */
#include "tarmuno/ui/platform/files.hpp"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tarmuno::ui {

QString homeFolder() {
    const QByteArray home = qgetenv("HOME");
    // A relative HOME would depend on the working directory, so it is passed over for the password
    // entry of the effective user.
    if (home.startsWith('/')) return QFile::decodeName(home);
    if (const passwd* account = ::getpwuid(::geteuid());
        account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/') {
        return QFile::decodeName(account->pw_dir);
    }
    return {};
}

QString userFolder(UserFolder kind) {
    const char* variable = "XDG_CONFIG_HOME";
    QString underHome = QStringLiteral("/.config");
    if (kind == UserFolder::Data) {
        variable = "XDG_DATA_HOME";
        underHome = QStringLiteral("/.local/share");
    } else if (kind == UserFolder::State) {
        variable = "XDG_STATE_HOME";
        underHome = QStringLiteral("/.local/state");
    }
    const QByteArray xdg = qgetenv(variable);
    if (xdg.startsWith('/')) return QDir::cleanPath(QFile::decodeName(xdg));
    const QString home = homeFolder();
    return home.isEmpty() ? QString() : QDir::cleanPath(home + underHome);
}

bool makePrivateFolders(const QString& folder) {
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    if (path.isEmpty()) return false;
    // Each round makes one more level: /a/b/c gives /a, /a/b and then /a/b/c, where no slash is
    // left. Searching from 1 skips the root.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        // The mode given is the most mkdir sets, so a loose umask cannot widen it.
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (slash < 0) break;
    }
    struct stat info {};
    // EEXIST is also what mkdir reports for a plain file in the last place, so the kind is checked
    // here.
    if (::stat(path.constData(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

SmallFile readSmallFile(const QString& path, qsizetype maxBytes) {
    using Status = SmallFile::Status;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        return {errno == ENOENT ? Status::Absent : Status::NotReadable, {}};
    }
    // Opening a device or a FIFO could block, or do something to it.
    if (!S_ISREG(info.st_mode)) return {Status::NotReadable, {}};
    if (info.st_size > maxBytes) return {Status::TooLong, {}};

    // If the path was swapped after stat, O_NONBLOCK keeps a FIFO from blocking here and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {errno == ENOENT ? Status::Absent : Status::NotReadable, {}};
    SmallFile result;
    // Replaced between the look and the open: this is what was opened.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // One byte more than may be taken, to see a file that grew.
        QByteArray bytes(std::min<qsizetype>(info.st_size, maxBytes) + 1, Qt::Uninitialized);
        qsizetype size = 0;
        for (;;) {
            if (size == bytes.size()) {
                // With maxBytes 100 and a reported size of 0 the buffer grows as it fills: 1, 2, 4
                // up to 64, then 101. Filling byte 101 proves the file too long.
                if (size > maxBytes) {
                    result.status = Status::TooLong;
                    break;
                }
                bytes.resize(std::min<qsizetype>(size * 2, maxBytes + 1));
            }
            const ssize_t got =
                ::read(fd, bytes.data() + size, static_cast<std::size_t>(bytes.size() - size));
            if (got > 0) {
                size += got;
            } else if (got == 0) {
                bytes.truncate(size);
                result = {size > maxBytes ? Status::TooLong : Status::Read, std::move(bytes)};
                break;
            } else if (errno != EINTR) {
                break;
            }
        }
    }
    ::close(fd);
    if (result.status != Status::Read) result.bytes.clear();
    return result;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        // A short write moves on by what was taken; on false, part of the data may already be out.
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace tarmuno::ui
