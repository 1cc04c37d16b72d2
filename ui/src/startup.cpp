/*
 * Prepares a graphical start: loads Qt's Turkish texts, turns the arguments into a plain result,
 * and finds out whether a display server answers before a window is attempted. parseCommandLine()
 * prints nothing and does not exit; it hands texts, exit code and ledger request back in a
 * CommandLine. checkDisplay() takes that same object, lets its platform and display override the
 * environment, and probes sockets by connecting to them. Its parser texts go through the
 * application's translators, so installQtTurkish() has to run first for them to appear in Turkish.
 * SocketImages stands apart and holds an environment variable for as long as it lives.
 */
#include "tarmuno/ui/startup.hpp"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarmuno::ui {

// An empty folder means Qt's own translations directory. The translator is installed only once
// loaded; on success the application owns it as its parent, on failure it is deleted here and the
// texts stay as they were.
bool installQtTurkish(QCoreApplication& app, const QString& folder) {
    auto* translator = new QTranslator(&app);
    const QString where =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QStringLiteral("qtbase_tr"), where) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

namespace {

// Looks the text up in the context Qt's own parser uses, so the translations in qtbase_tr apply.
// With no translator installed the English source text comes back.
QString tr(const char* text) { return QCoreApplication::translate("QCommandLineParser", text); }

// Qt's own options, handled by the application object; known here so that
// they are not taken for mistakes.
const char* const kQtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "style",           "stylesheet",         "display"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

// The checks run in order of precedence: a parse error beats help, help beats version, version
// beats the ledger. Platform and display are filled in only when none of these ended the run.
CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // Makes "-platform" mean the same as "--platform", as Qt's options are usually typed. By
    // default the parser would read it as the short options p, l, a and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Süreli bir kalışın ücretini saat ücretine göre hesaplar."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  tr("Displays help on commandline options."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     tr("Displays version information."));
    const QCommandLineOption ledger(
        QStringLiteral("ledger"),
        QStringLiteral("Günün kalışlarını (ya da verilen YYYY-AA-GG gününün) CSV olarak yazar."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(ledger);
    parser.addPositionalArgument(QStringLiteral("[YYYY-AA-GG]"), QStringLiteral("--ledger için gün"));
    for (const char* name : kQtValueOptions) {
        // The value name is what makes the option take a value. Without it, "xcb" in "-platform
        // xcb" would count as a positional argument and be refused below.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    const QString program =
        arguments.isEmpty() ? QStringLiteral("tarmuno") : QFileInfo(arguments.first()).fileName();
    const auto usageError = [&](const QString& message) {
        result.run = false;
        result.exitCode = 2;
        result.err = QStringLiteral("%1: %2\nSeçenekler için / for the options: %1 --help\n")
                         .arg(program, message);
    };
    if (!parser.parse(arguments)) {
        usageError(parser.errorText());
        return result;
    }
    if (parser.isSet(help)) {
        result.run = false;
        result.out = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.run = false;
        result.out = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                   QCoreApplication::applicationVersion());
        return result;
    }
    // The day is passed on as typed, without checking its form. With two or more days this branch
    // is skipped and the positional check below ends in a usage error.
    if (parser.isSet(ledger) && parser.positionalArguments().size() <= 1) {
        result.run = false;
        result.ledger = true;
        if (!parser.positionalArguments().isEmpty()) {
            result.ledgerDay = parser.positionalArguments().first();
        }
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        usageError(QStringLiteral("beklenmeyen argüman '%1' (unexpected argument)")
                       .arg(parser.positionalArguments().first()));
        return result;
    }
    // Set only when given, so that checkDisplay() can tell a missing option, which falls back to
    // the environment, from one given as empty.
    if (parser.isSet(QStringLiteral("platform"))) {
        result.platform = parser.value(QStringLiteral("platform"));
    }
    if (parser.isSet(QStringLiteral("display"))) {
        result.display = parser.value(QStringLiteral("display"));
    }
    return result;
}

namespace {

// Owns one descriptor and closes it on scope exit, which also ends the probe's connection. Copying
// is deleted because two owners would close the same descriptor twice. A failed socket() leaves
// -1, which callers test through fd().
class Socket {
public:
    explicit Socket(int domain) : fd_(::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool unixSocketAccepts(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte stays reserved, for the closing zero of a file path or the leading zero that marks
    // an abstract name. A longer path is refused, since a cut one would name another socket.
    const std::size_t room = sizeof(address.sun_path) - 1;
    if (path.empty() || path.size() > room) return false;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name is exactly as long as the length says, so no trailing zero may be counted.
    // For "/tmp/.X11-unix/X0", 17 characters, both forms add one byte to the name: the leading
    // zero or the closing one.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    const Socket socket(AF_UNIX);
    return socket.fd() >= 0 &&
           ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// An unreachable host must not hold up the start for long.
bool tcpAccepts(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool accepted = false;
    // Tries each resolved address, such as IPv6 and then IPv4, until one accepts; each gets its
    // own socket of the matching family.
    for (addrinfo* a = found; a && !accepted; a = a->ai_next) {
        const Socket socket(a->ai_family);
        if (socket.fd() < 0) continue;
        ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);
        if (::connect(socket.fd(), a->ai_addr, a->ai_addrlen) == 0) {
            accepted = true;
        } else if (errno == EINPROGRESS) {
            pollfd wait{socket.fd(), POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A socket turns writable when connecting fails as well as when it succeeds, so
            // SO_ERROR decides. The 2000 ms limit applies per address, not to the whole list.
            accepted = ::poll(&wait, 1, 2000) == 1 &&
                       ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                       error == 0;
        }
    }
    ::freeaddrinfo(found);
    return accepted;
}

// DISPLAY is [host]:number[.screen]; an empty host or "unix" means the local
// socket, a path means that socket.
bool xDisplayUsable(const QString& display) {
    if (display.isEmpty()) return false;
    if (display.startsWith(QLatin1Char('/'))) {
        return unixSocketAccepts(display.section(QLatin1Char(':'), 0, 0).toStdString(), false);
    }
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    QString host = display.left(colon);
    if (host.contains(QLatin1Char('/'))) host = host.section(QLatin1Char('/'), 1);  // proto/host
    bool ok = false;
    // "tcp/box:10.1" gives host "box" and number 10, the screen being dropped, and so TCP port
    // 6010.
    const int number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok || number < 0) return false;
    if (host.isEmpty() || host == QLatin1String("unix")) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        // Either the abstract socket or the one in the file system is enough.
        return unixSocketAccepts(path, true) || unixSocketAccepts(path, false);
    }
    return tcpAccepts(host.toStdString(), 6000 + number);
}

// A relative WAYLAND_DISPLAY is looked up under XDG_RUNTIME_DIR and an absolute one is used as it
// is. When it is unset, no default socket name is tried.
bool waylandUsable() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) return true;  // handed over by a launcher
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty()) return false;
    if (QDir::isAbsolutePath(name)) return unixSocketAccepts(name.toStdString(), false);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    return unixSocketAccepts((runtime + QLatin1Char('/') + name).toStdString(), false);
}

bool waylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

const QString kNoDisplay = QStringLiteral(
    "tarmuno: Pencereyi açacak ekran yok: %1 / No display to open the window on: %2");

}  // namespace

// The problem text is set only when no display was found. usePlatform is set only when nobody
// named a platform, X does not answer, and Wayland both answers and has its plugin.
DisplayCheck checkDisplay(const CommandLine& commandLine) {
    DisplayCheck result;
    const QString display = commandLine.display.value_or(qEnvironmentVariable("DISPLAY"));
    const QString platforms =
        commandLine.platform.value_or(qEnvironmentVariable("QT_QPA_PLATFORM")).trimmed();

    if (!platforms.isEmpty()) {
        // Qt tries each of a list in turn; platforms without a display
        // server (offscreen, vnc, eglfs ...) are taken at their word.
        for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Arguments after a colon are cut off before the name is compared. The prefix test
            // below also takes in variants such as "wayland-egl".
            const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
            if (name == QLatin1String("xcb")) {
                if (xDisplayUsable(display)) return result;
            } else if (name.startsWith(QLatin1String("wayland"))) {
                if (waylandUsable()) return result;
            } else {
                return result;
            }
        }
        result.problem = kNoDisplay.arg(
            QStringLiteral("%1 için DISPLAY ya da WAYLAND_DISPLAY kullanılamıyor.").arg(platforms),
            QStringLiteral("DISPLAY or WAYLAND_DISPLAY is not usable for %1.").arg(platforms));
        return result;
    }

    if (xDisplayUsable(display)) return result;
    if (waylandUsable()) {
        if (waylandPluginInstalled()) {
            result.usePlatform = QStringLiteral("wayland");
            return result;
        }
        result.problem =
            kNoDisplay.arg(QStringLiteral("Wayland için qt6-wayland paketi kurulu değil."),
                           QStringLiteral("Wayland needs the qt6-wayland package."));
        return result;
    }
    result.problem =
        kNoDisplay.arg(QStringLiteral("DISPLAY ve WAYLAND_DISPLAY kullanılamıyor."),
                       QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is usable."));
    return result;
}

namespace {
constexpr char kNoShm[] = "QT_XCB_NO_MITSHM";
}

// A value already in the environment is left alone, and set_ remembers that so the destructor does
// not remove it. The object must be alive when Qt's xcb plugin starts and reads the variable.
SocketImages::SocketImages() : set_(!qEnvironmentVariableIsSet(kNoShm)) {
    if (set_) qputenv(kNoShm, "1");
}

SocketImages::~SocketImages() {
    if (set_) qunsetenv(kNoShm);
}

}  // namespace tarmuno::ui
