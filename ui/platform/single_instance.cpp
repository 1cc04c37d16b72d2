#include "tarmuno/ui/platform/single_instance.hpp"

#include "tarmuno/ui/platform/files.hpp"

#include <QByteArray>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarmuno::ui {
namespace {

constexpr char kRequest[] = "tarmuno activate\n";
constexpr char kAnswer[] = "ok\n";
// A connection that says nothing sensible within this long is dropped.
constexpr int kClientMs = 2000;
constexpr qsizetype kLongestKey = 48;

bool privateToUs(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool socketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray native = QFile::encodeName(path);
    if (static_cast<std::size_t>(native.size()) >= sizeof address.sun_path) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    return true;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool ready(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd wait{fd, events, 0};
        const int got = ::poll(&wait, 1, static_cast<int>(deadline.remainingTime()));
        if (got > 0) return true;
        if (got == 0 || errno != EINTR) return false;
    }
}

// One start that asked: it gets its answer once it has said what it wants.
class Client final : public QObject {
public:
    Client(int fd, SingleInstance& instance, QObject* parent)
        : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this, &instance] {
            char bytes[64];
            const ssize_t got = ::recv(fd_, bytes, sizeof bytes, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
            if (got > 0 && heard_.size() + got <= qsizetype(sizeof kRequest)) {
                heard_.append(bytes, got);
                if (!heard_.endsWith('\n')) return;
                if (heard_ == kRequest) {
                    emit instance.activationRequested();
                    static_cast<void>(::send(fd_, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL));
                }
            }
            deleteLater();
        });
        QTimer::singleShot(kClientMs, this, &QObject::deleteLater);
    }
    ~Client() override { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

private:
    int fd_;
    QSocketNotifier notifier_;
    QByteArray heard_;
};

}  // namespace

SingleInstance::SingleInstance(QString folder, const QString& display) {
    if (folder.isEmpty()) return;
    QString name = display;
    for (QChar& c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'_';
        if (!plain) c = u'_';
    }
    if (name.size() > kLongestKey || name != display) {
        // Unusual names still get a name of their own, short enough for a socket.
        name = name.left(16) + u'-' +
               QString::fromLatin1(
                   QCryptographicHash::hash(display.toUtf8(), QCryptographicHash::Sha256)
                       .toHex()
                       .left(16));
    }
    const QString base = folder + QStringLiteral("/tarmuno-") + name;
    lockPath_ = base + QStringLiteral(".lock");
    socketPath_ = base;
}

SingleInstance::~SingleInstance() {
    stopListening();
    if (lockFd_ >= 0) ::close(lockFd_);
    if (ledgerFd_ >= 0) ::close(ledgerFd_);
}

QString SingleInstance::ledgerLockFile() {
    const QString data = userFolder(UserFolder::Data);
    return data.isEmpty() ? QString() : data + QStringLiteral("/Tarmuno/defter.kilit");
}

SingleInstance::LedgerClaim SingleInstance::holdLedger(const QString& lockFile, int waitMs) {
    // Where no ledger can be written either, the ledger says so itself.
    if (lockFile.isEmpty() || !makePrivateFolders(QFileInfo(lockFile).absolutePath())) {
        return LedgerClaim::Held;
    }
    // Never through a link, never blocking on a FIFO: a plain file of ours.
    const int fd = ::open(QFile::encodeName(lockFile).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return errno == ELOOP || errno == EISDIR ? LedgerClaim::Unusable : LedgerClaim::Held;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return LedgerClaim::Unusable;
    }
    ::fchmod(fd, 0600);
    const QDeadlineTimer deadline(waitMs);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(fd, F_SETLK, &whole) != 0) {
        if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || deadline.hasExpired()) {
            ::close(fd);
            return errno == EAGAIN || errno == EACCES || errno == EINTR ? LedgerClaim::Taken
                                                                        : LedgerClaim::Unusable;
        }
        QThread::msleep(50);
    }
    // A POSIX lock goes with any descriptor of the file this process closes:
    // this one is kept until the end, and the ledger's is kept as long.
    if (ledgerFd_ >= 0) ::close(ledgerFd_);
    ledgerFd_ = fd;
    return LedgerClaim::Held;
}

SingleInstance::Claim SingleInstance::claim(int waitMs) {
    sockaddr_un address{};
    // A folder whose path leaves no room for the socket's name is no place to meet.
    if (lockPath_.isEmpty() || !socketAddress(socketPath_, address)) return Claim::Alone;
    lockFd_ = ::open(QFile::encodeName(lockPath_).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (lockFd_ < 0) return Claim::Alone;
    struct stat info {};
    if (::fstat(lockFd_, &info) != 0 || !S_ISREG(info.st_mode)) return Claim::Alone;

    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            if (listen()) return Claim::First;
            // Held by one that cannot be reached, the lock would only keep
            // every later start waiting.
            ::flock(lockFd_, LOCK_UN);
            return Claim::Alone;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return Claim::Alone;
        // The holder may be starting (not listening yet) or ending (no
        // longer listening): ask again until it answers or lets go.
        QDeadlineTimer attempt(std::min<qint64>(deadline.remainingTime(), 1000));
        if (handOver(static_cast<int>(attempt.remainingTime()))) return Claim::HandedOver;
        if (deadline.hasExpired()) return Claim::Unreachable;
        QThread::msleep(50);
    }
}

bool SingleInstance::listen() {
    sockaddr_un address{};
    if (!socketAddress(socketPath_, address)) return false;
    // The lock is ours, so what stands there was left by a program that ended.
    ::unlink(address.sun_path);
    serverFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (serverFd_ < 0) return false;
    if (::bind(serverFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(serverFd_, 8) != 0) {
        ::close(serverFd_);
        serverFd_ = -1;
        return false;
    }
    incoming_ = new QSocketNotifier(serverFd_, QSocketNotifier::Read, this);
    connect(incoming_, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(serverFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // The folder is the user's alone; root could still reach in.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        new Client(fd, *this, this);
    }
}

bool SingleInstance::handOver(int waitMs) {
    sockaddr_un address{};
    if (!socketAddress(socketPath_, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const QDeadlineTimer deadline(waitMs);
    bool answered = false;
    // A program that closes on us must not end this one with SIGPIPE.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(sizeof kRequest - 1)) {
        QByteArray heard;
        char bytes[16];
        while (heard.size() < qsizetype(sizeof kAnswer) && ready(fd, POLLIN, deadline)) {
            const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
            if (got <= 0) break;
            heard.append(bytes, got);
        }
        answered = heard == kAnswer;
    }
    ::close(fd);
    return answered;
}

void SingleInstance::stopListening() {
    if (serverFd_ < 0) return;
    delete incoming_;
    incoming_ = nullptr;
    sockaddr_un address{};
    if (socketAddress(socketPath_, address)) ::unlink(address.sun_path);
    ::close(serverFd_);
    serverFd_ = -1;
}

QString SingleInstance::privateFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && privateToUs(runtime)) return QFile::decodeName(runtime);
    // A name in /tmp that someone else made first, or that is not a plain
    // private folder, is never used.
    const QByteArray fallback = "/tmp/tarmuno-" + QByteArray::number(::geteuid());
    if (::mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) return {};
    return privateToUs(fallback) ? QFile::decodeName(fallback) : QString();
}

QString SingleInstance::displayKey(const QString& platform,
                                   const std::optional<QString>& displayArgument) {
    if (platform == QLatin1String("xcb")) {
        const QString name = displayArgument.value_or(qEnvironmentVariable("DISPLAY"));
        const qsizetype colon = name.lastIndexOf(u':');
        if (colon < 0) return QStringLiteral("x11-") + name;
        QString host = name.left(colon);
        if (host == QLatin1String("unix")) host.clear();
        const QString number = name.mid(colon + 1).section(u'.', 0, 0);
        return QStringLiteral("x11-") + (host.isEmpty() ? QString() : host + u'-') + number;
    }
    if (platform.startsWith(QLatin1String("wayland"))) {
        const QString name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
        return name.startsWith(QLatin1String("wayland")) ? name
                                                         : QStringLiteral("wayland-") + name;
    }
    return platform;
}

}  // namespace tarmuno::ui
