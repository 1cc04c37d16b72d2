#include "tarmuno/ui/settings/qt_settings_store.hpp"

#include "ini_format.hpp"
#include "tarmuno/ui/platform/files.hpp"
#include "tarmuno/ui/platform/utf8.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace tarmuno::ui {
namespace {

// How long a write waits for another writer's lock.
constexpr int kLockWaitMs = 1000;
constexpr int kNoWaitAfterTimeoutMs = 2000;
constexpr unsigned long kLockPollUs = 1000;
// A lock that names no live process of this machine: another host's, or one
// a writer was killed before filling in. A writer holds the lock for
// milliseconds, so one older than this is abandoned; it is short enough to
// be waited out within one wait.
constexpr qint64 kAbandonedLockMs = 500;
constexpr qint64 kLeftoverAgeSecs = 60;

enum class Presence { Absent, Regular, Other };

Presence presenceOf(const QString& path, bool followLinks) {
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    const int result =
        followLinks ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info);
    if (result != 0) return errno == ENOENT ? Presence::Absent : Presence::Other;
    return S_ISREG(info.st_mode) ? Presence::Regular : Presence::Other;
}

// A settings file far past any this program writes is not read.
constexpr qsizetype kLongestFile = 16 * 1024 * 1024;

// The file's bytes; empty when there is none; nothing when it exists but
// cannot be read.
std::optional<QByteArray> readFile(const QString& path) {
    SmallFile file = readSmallFile(path, kLongestFile);
    switch (file.status) {
        case SmallFile::Status::Read:
            return std::move(file.bytes);
        case SmallFile::Status::Absent:
            return QByteArray();
        case SmallFile::Status::NotReadable:
        case SmallFile::Status::TooLong:
            break;
    }
    return std::nullopt;
}

// Qt would take a lock it cannot tie to a live process of this machine, and
// its own guard over removing a stale lock ("<lock>.rmlock"), for stale
// only by age; then a live writer's lock that merely looks old, as on a file
// system with whole-second times, gets removed under it. So Qt is told to
// trust no age and such locks are judged here, on one open file: a live
// owner holds a file lock on it (across network mounts too), its content
// names the owner, and only the file found free is removed.
void clearAbandoned(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat held {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        char buffer[512];
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
        const QList<QByteArray> lines =
            QByteArray(buffer, got > 0 ? static_cast<qsizetype>(got) : 0).split('\n');
        bool named = false;
        const qint64 pid = lines.value(0).toLongLong(&named);
        const QByteArray host = lines.value(2);
        // Qt also records the boot; a number from before a restart names nobody.
        const QByteArray boot = lines.value(4);
        const bool here =
            named && pid > 0 && lines.size() >= 3 &&
            (host.isEmpty() || QString::fromUtf8(host) == QSysInfo::machineHostName()) &&
            (boot.isEmpty() || boot == QSysInfo::bootUniqueId());
        bool abandoned = false;
        if (here) {
            // Between closing and removing its lock, an owner holds no file lock.
            abandoned = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        } else {
            // Empty, garbled or another host's. Whole-second times can make a
            // fresh file look up to a second old.
            const qint64 ageMs = QDateTime::fromSecsSinceEpoch(held.st_mtim.tv_sec)
                                     .addMSecs(held.st_mtim.tv_nsec / 1000000)
                                     .msecsTo(QDateTime::currentDateTime());
            const qint64 limit = kAbandonedLockMs + (held.st_mtim.tv_nsec == 0 ? 1000 : 0);
            abandoned = ageMs >= limit || ageMs <= -kAbandonedLockMs;
        }
        struct stat now {};
        if (abandoned && ::lstat(native.constData(), &now) == 0 && now.st_ino == held.st_ino &&
            now.st_dev == held.st_dev) {
            ::unlink(native.constData());
        }
    }
    ::close(fd);
}

// This program's temporary files beside a settings file: "<name>.tmp-" and
// 16 hex digits, a name no one else gives a file.
const QString kTemporaryInfix = QStringLiteral(".tmp-");
constexpr qsizetype kTemporaryDigits = 16;

QString temporaryName(const QString& file) {
    return file + kTemporaryInfix +
           QString::number(QRandomGenerator::global()->generate64(), 16)
               .rightJustified(kTemporaryDigits, u'0');
}

// Temporary files of writers killed before they could rename them: ours, by
// name and owner, and left untouched for a minute, since one just made may
// be a live writer's (from another host, whose lock looked abandoned).
void removeLeftovers(const QString& file) {
    const QFileInfo target(file);
    const QString prefix = target.fileName() + kTemporaryInfix;
    const QDir folder = target.absoluteDir();
    const QStringList candidates =
        folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - kLeftoverAgeSecs;
    for (const QString& candidate : candidates) {
        const QStringView digits = QStringView(candidate).sliced(prefix.size());
        if (digits.size() != kTemporaryDigits ||
            !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
            })) {
            continue;
        }
        const QByteArray path = QFile::encodeName(folder.filePath(candidate));
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && info.st_mtime < cutoff) {
            ::unlink(path.constData());
        }
    }
}

// So the renamed file survives a crash as well.
void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

enum class Created { Yes, AlreadyThere, Failed };

// A file that is not there yet is made whole in one step that cannot replace
// anything: written unnamed, synced, then given its name, which fails if
// another writer has named one first. Nothing is kept or lost, so the first
// start needs no lock. With `unsynced`, the sync is left to the caller, which
// is handed the file to sync.
Created createWhole(const QString& folder, const QString& path, const QByteArray& data,
                    int* unsynced) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return Created::Failed;  // no unnamed files here: the locked way does it
    Created result = Created::Failed;
    if (writeAll(fd, data) && (unsynced || ::fdatasync(fd) == 0)) {
        const QByteArray unnamed = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, unnamed.constData(), AT_FDCWD, QFile::encodeName(path).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            result = Created::Yes;
        } else if (errno == EEXIST) {
            result = Created::AlreadyThere;
        }
    }
    if (result == Created::Yes && unsynced) {
        *unsynced = fd;
    } else {
        ::close(fd);
    }
    return result;
}

// What a link points to, through up to 128 links.
QString linkTarget(const QString& file) {
    QFileInfo info(file);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// The file replaced whole, keeping its mode (a new one is the user's alone):
// the new bytes go to a temporary file beside it, synced, then renamed over
// it. A file its owner made read-only stays as it is; on a full disk the old
// file stays.
bool replaceWhole(const QString& path, const QByteArray& data) {
    const QByteArray native = QFile::encodeName(path);
    struct stat old {};
    const bool existed = ::stat(native.constData(), &old) == 0;
    if (existed ? ::access(native.constData(), W_OK) != 0 : errno != ENOENT) return false;
    const QByteArray temporary = QFile::encodeName(temporaryName(path));
    const int fd =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               0600);
    if (fd < 0) return false;
    bool written = (!existed || ::fchmod(fd, old.st_mode & 07777) == 0) && writeAll(fd, data) &&
                   ::fdatasync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.constData(), native.constData()) == 0) return true;
    ::unlink(temporary.constData());
    return false;
}

}  // namespace

QtSettingsStore::~QtSettingsStore() { syncFirstFile(); }

void QtSettingsStore::startUpDone() {
    syncLater_ = false;
    syncFirstFile();
}

void QtSettingsStore::syncFirstFile() {
    if (firstFile_ < 0) return;
    ::fdatasync(firstFile_);
    ::close(firstFile_);
    firstFile_ = -1;
    syncFolder(firstFileFolder_);
}

QString QtSettingsStore::fileName(std::string_view app) {
    const QString config = userFolder(UserFolder::Config);
    if (config.isEmpty()) return {};
    const QString name = fromUtf8(app);
    return QDir::cleanPath(config + u'/' + name + u'/' + name + QStringLiteral(".conf"));
}

std::string QtSettingsStore::read(std::string_view app, std::string_view section,
                                  std::string_view key) {
    const QString file = fileName(app);
    if (file.isEmpty()) return {};
    for (const Change& change : kept_) {
        if (change.file == file && change.section == fromUtf8(section) &&
            change.key == fromUtf8(key)) {
            return change.text.toStdString();
        }
    }
    const std::optional<QByteArray> data = readFile(file);
    if (!data) return {};
    // The file is only ever replaced whole, so it needs no lock to be read.
    const std::optional<QString> value = ini::value(*data, fromUtf8(section), fromUtf8(key));
    if (value) see({file, fromUtf8(section), fromUtf8(key), *value});
    return value ? value->toStdString() : std::string();
}

void QtSettingsStore::see(const Change& change) {
    seen_.removeIf([&](const Change& seen) { return seen.sameKey(change); });
    seen_.append(change);
}

bool QtSettingsStore::write(std::string_view app, std::string_view section, std::string_view key,
                            std::string_view value) {
    const QString file = fileName(app);
    if (file.isEmpty()) return false;
    const Change change{file, fromUtf8(section), fromUtf8(key), fromUtf8(value)};
    // A later value of the event replaces an earlier one.
    kept_.removeIf([&](const Change& kept) { return kept.sameKey(change); });

    // Start-up stores values that are mostly there already. Seeing that
    // needs no lock: whoever replaces the file later would keep it. A value
    // other than the one last seen in the file is a change, and the file is
    // read only once, under the lock.
    const bool changed = std::any_of(seen_.cbegin(), seen_.cend(), [&](const Change& seen) {
        return seen.sameKey(change) && seen.text != change.text;
    });
    if (const auto data = changed ? std::nullopt : readFile(file);
        data && ini::holdsOnly(*data, change.section, change.key, change.text))
        return true;

    if (events_ > 0) {
        kept_.append(change);
        return true;
    }
    return store(file, {change});
}

void QtSettingsStore::beginEvent() { ++events_; }

bool QtSettingsStore::endEvent() {
    if (events_ > 0) --events_;
    if (events_ > 0) return true;
    const QList<Change> changes = std::exchange(kept_, {});
    bool stored = true;
    // One file in practice; grouped so each file is locked and written once.
    QStringList files;
    for (const Change& change : changes) {
        if (!files.contains(change.file)) files << change.file;
    }
    for (const QString& file : files) {
        QList<Change> forFile;
        for (const Change& change : changes) {
            if (change.file == file) forFile << change;
        }
        stored = store(file, forFile) && stored;
    }
    return stored;
}

bool QtSettingsStore::store(const QString& file, const QList<Change>& changes) {
    const QString folder = QFileInfo(file).absolutePath();
    if (!makePrivateFolders(folder)) return false;
    // A folder that cannot take the new file fails now, not after a wait on
    // a lock that could never be taken or would be of no use.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) return false;
    // A lock path that is not a file never clears, and reading it could block.
    const QString lockPath = file + QStringLiteral(".lock");
    const QString guardPath = lockPath + QStringLiteral(".rmlock");
    if (presenceOf(lockPath, false) == Presence::Other ||
        presenceOf(guardPath, false) == Presence::Other) {
        return false;
    }

    // Nothing to keep and nobody writing: the file is made without the lock.
    // Should another writer name it first, it is changed the locked way.
    if (presenceOf(file, false) == Presence::Absent &&
        presenceOf(lockPath, false) == Presence::Absent) {
        std::optional<QByteArray> whole = QByteArray();
        for (const Change& change : changes) {
            whole = ini::withValue(*whole, change.section, change.key, change.text);
            if (!whole) return false;
        }
        int unsynced = -1;
        switch (createWhole(folder, file, *whole, syncLater_ ? &unsynced : nullptr)) {
            case Created::Yes:
                if (unsynced >= 0) {
                    syncFirstFile();  // an earlier one, if any, first
                    firstFile_ = unsynced;
                    firstFileFolder_ = folder;
                } else {
                    syncFolder(folder);
                }
                return true;
            case Created::AlreadyThere:
            case Created::Failed:
                break;
        }
    }

    QLockFile lock(lockPath);
    lock.setStaleLockTime(0);
    const QDeadlineTimer deadline(noWaitUntil_.hasExpired() ? kLockWaitMs : 0);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) return false;
        clearAbandoned(lockPath);
        clearAbandoned(guardPath);
        if (deadline.hasExpired()) {
            noWaitUntil_.setRemainingTime(kNoWaitAfterTimeoutMs);
            return false;
        }
        // Short pauses: another writer holds the lock for a millisecond or
        // two and may take it again at once, so a rare look would miss the
        // moments it is free.
        QThread::usleep(kLockPollUs);
    }
    noWaitUntil_ = QDeadlineTimer();
    // Qt makes the lock file as the umask lets.
    ::chmod(QFile::encodeName(lockPath).constData(), 0600);

    const std::optional<QByteArray> before = readFile(file);
    if (!before) return false;  // what it holds could not be kept
    std::optional<QByteArray> after = before;
    for (const Change& change : changes) {
        after = ini::withValue(*after, change.section, change.key, change.text);
        if (!after) return false;
    }
    if (*after != *before) {
        // A link stays: what it points to is replaced.
        const QString target = linkTarget(file);
        removeLeftovers(target);
        if (!replaceWhole(target, *after)) return false;
        syncFolder(QFileInfo(target).absolutePath());
    }
    for (const Change& change : changes) see(change);
    return true;
}

}  // namespace tarmuno::ui
