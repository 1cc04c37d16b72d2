// The built program, run as a user would from a shell: its options, every
// way the window system can fail, and a start on X11 and on Wayland.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Waits up to 10 s, handling events, for `condition`, then checks it.
#define TARMUNO_WAIT(condition)                                                  \
    do {                                                                         \
        static_cast<void>(QTest::qWaitFor([&] { return (condition); }, 10000)); \
        QVERIFY(condition);                                                      \
    } while (false)

// For a check that nothing happened: waits past the moment it would have,
// twice as long as `tookMs` (what the thing it would come with took, so a
// busy machine waits longer), and 300 ms at least.
void waitPast(qint64 tookMs) { QTest::qWait(static_cast<int>(std::max<qint64>(300, 2 * tookMs))); }

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// A home of its own, none of the caller's display variables, and a locale
// that is neither the caller's nor one that Qt 6.8 warns about leaving
// (it says so on stderr when it has to switch a non-UTF-8 one to UTF-8).
QProcessEnvironment cleanEnvironment(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                             "XDG_SESSION_TYPE", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return environment;
}

// Nothing but what a fresh login has, and no locale at all (env -i).
QProcessEnvironment bareEnvironment(const QString& home) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    return environment;
}

// "NAME=VALUE" pairs into an environment; "-NAME" removes one.
void insertAll(QProcessEnvironment& environment, const QStringList& variables) {
    for (const QString& variable : variables) {
        if (variable.startsWith(QLatin1Char('-'))) {
            environment.remove(variable.mid(1));
            continue;
        }
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    }
}

// An X server that wants a cookie, on a display number of its own.
class XServer {
public:
    explicit XServer(const QString& folder) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xauth = QStandardPaths::findExecutable(QStringLiteral("xauth"));
        if (xvfb.isEmpty() || xauth.isEmpty()) {
            problem_ = QStringLiteral("Xvfb or xauth is not installed: no X11 check");
            return;
        }
        cookies_ = folder + QStringLiteral("/Xauthority");
        wrongCookies_ = folder + QStringLiteral("/Xauthority-wrong");
        for (int n = 4000 + static_cast<int>(::getpid() % 1000); n < 6000; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
            display_ = QStringLiteral(":%1").arg(n);
            if (!addCookie(xauth, cookies_) || !addCookie(xauth, wrongCookies_)) {
                problem_ = QStringLiteral("xauth could not write a cookie");
                return;
            }
            server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            server_.start(xvfb, {display_, QStringLiteral("-auth"), cookies_,
                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            server_.waitForStarted();
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            for (int i = 0;
                 i < 100 && server_.state() == QProcess::Running && !QFile::exists(socket); ++i) {
                QTest::qWait(50);
            }
            if (server_.state() == QProcess::Running && QFile::exists(socket)) return;
            server_.kill();
            server_.waitForFinished();
        }
        problem_ = QStringLiteral("Xvfb did not start on any display number tried");
    }
    ~XServer() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished();
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const QString& problem() const { return problem_; }
    const QString& display() const { return display_; }
    const QString& cookies() const { return cookies_; }
    // {x} the display, {cookies} the right XAUTHORITY, {wrong} one with
    // another cookie for the same display.
    QString fill(QString text) const {
        return text.replace(QStringLiteral("{x}"), display_)
            .replace(QStringLiteral("{cookies}"), cookies_)
            .replace(QStringLiteral("{wrong}"), wrongCookies_);
    }
    QStringList fill(const QStringList& texts) const {
        QStringList filled;
        for (const QString& text : texts) filled << fill(text);
        return filled;
    }

private:
    bool addCookie(const QString& xauth, const QString& file) const {
        QString cookie;
        for (int i = 0; i < 4; ++i) {
            cookie += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                               QLatin1Char('0'));
        }
        // A file there already, or xauth warns that it makes one.
        static_cast<void>(QFile(file).open(QIODevice::WriteOnly | QIODevice::Truncate));
        return QProcess::execute(
                   xauth, {QStringLiteral("-q"), QStringLiteral("-f"), file, QStringLiteral("add"),
                           display_, QStringLiteral("."), cookie}) == 0;
    }

    QProcess server_;
    QString display_, cookies_, wrongCookies_, problem_;
};

// Listens where an X server would on TCP, and answers what no X server does.
class NotAnXServer {
public:
    NotAnXServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        for (int n = 100 + static_cast<int>(::getpid() % 800); fd_ >= 0 && n < 1000; ++n) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
            if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd_, 4) == 0) {
                display_ = QStringLiteral("127.0.0.1:%1").arg(n);
                break;
            }
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd wait{fd_, POLLIN, 0};
                if (::poll(&wait, 1, 50) != 1) continue;
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) continue;
                const char answer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
                static_cast<void>(::write(client, answer, sizeof answer - 1));
                ::close(client);
            }
        });
    }
    ~NotAnXServer() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    NotAnXServer(const NotAnXServer&) = delete;
    NotAnXServer& operator=(const NotAnXServer&) = delete;
    const QString& display() const { return display_; }

private:
    int fd_;
    QString display_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Run run(const QStringList& arguments, const QProcessEnvironment& environment,
        const QString& program = QStringLiteral(TARMUNO_BINARY)) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted() || !process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.status = process.exitStatus();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Starts the program and waits for the settings it writes at start, the
// sign that the window was built, and for `shown` in what it logs; the
// program must still be running then.
template <typename Shown>
bool startsAndShows(QProcess& process, const QString& home, QString* log, Shown shown,
                    const QStringList& arguments = {}) {
    process.start(QStringLiteral(TARMUNO_BINARY), arguments);
    const QString settings = home + QStringLiteral("/config/Tarmuno/Tarmuno.conf");
    bool done = false;
    for (int i = 0; i < 200 && !done && process.state() != QProcess::NotRunning; ++i) {
        process.waitForReadyRead(50);
        *log += QString::fromUtf8(process.readAllStandardError());
        done = QFile::exists(settings) && shown(*log);
    }
    const bool running = process.state() == QProcess::Running;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished();
    *log += QString::fromUtf8(process.readAllStandardError());
    return done && running;
}

QList<xcb_window_t> sorted(QList<xcb_window_t> windows) {
    std::sort(windows.begin(), windows.end());
    return windows;
}

// What is on an X server's screen, as a user sees it: the program's shown
// windows and which window is on top.
class Screen {
public:
    Screen(const QString& display, const QString& cookies) {
        qputenv("XAUTHORITY", cookies.toLocal8Bit());
        connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection_) == 0) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        }
    }
    ~Screen() { xcb_disconnect(connection_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool connected() const { return root_ != 0; }

    // The shown top-level windows whose class names the program, bottom first.
    QList<xcb_window_t> programWindows() const {
        QList<xcb_window_t> found;
        for (const xcb_window_t window : shownWindows()) {
            xcb_get_property_reply_t* name = xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                nullptr);
            const QByteArray wmClass =
                name ? QByteArray(static_cast<const char*>(xcb_get_property_value(name)),
                                  xcb_get_property_value_length(name))
                     : QByteArray();
            std::free(name);
            if (wmClass.toLower().contains("tarmuno")) found << window;
        }
        return found;
    }

    // A window of another program over the whole screen, on top of all.
    xcb_window_t cover() {
        const xcb_window_t window = xcb_generate_id(connection_);
        const uint32_t overrideRedirect = 1;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 4000, 4000, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        xcb_map_window(connection_, window);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return window;
    }
    // The shown window on top of all the others.
    xcb_window_t top() const {
        const QList<xcb_window_t> shown = shownWindows();
        return shown.isEmpty() ? XCB_NONE : shown.last();
    }

private:
    // Every shown top-level window, bottom first.
    QList<xcb_window_t> shownWindows() const {
        QList<xcb_window_t> shown;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return shown;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) shown << children[i];
            std::free(attributes);
        }
        std::free(tree);
        return shown;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    std::optional<XServer> x_;
    NotAnXServer notX_;

    // A home of its own, with every folder of the program's in it, on the
    // test's X server.
    QProcessEnvironment onTheXServer(const QString& home) const {
        QProcessEnvironment variables = cleanEnvironment(home);
        insertAll(variables, x_->fill(QStringList{"DISPLAY={x}", "XAUTHORITY={cookies}"}));
        variables.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        variables.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        return variables;
    }

    // A module of the program's, beside the program built here or beside
    // a copy of it.
    static QString moduleIn(const QString& name) {
        return QDir::cleanPath(QFileInfo(QStringLiteral(TARMUNO_BINARY)).path() +
                               QStringLiteral("/../" TARMUNO_MODULE_DIR "/") + name);
    }
    static QString moduleIn(const QTemporaryDir& copy, const QString& name) {
        return copy.path() + QStringLiteral("/" TARMUNO_MODULE_DIR "/") + name;
    }
    // The program copied into `copy`'s bin/, with only the modules named.
    static QString copyOfTheProgram(const QTemporaryDir& copy, const QStringList& modules) {
        const QString program = copy.path() + QStringLiteral("/bin/tarmuno");
        const bool made = QDir().mkpath(copy.path() + QStringLiteral("/bin")) &&
                          QDir().mkpath(copy.path() + QStringLiteral("/" TARMUNO_MODULE_DIR)) &&
                          QFile::copy(QStringLiteral(TARMUNO_BINARY), program);
        bool copied = made;
        for (const QString& module : modules) {
            copied = QFile::copy(moduleIn(module), moduleIn(copy, module)) && copied;
        }
        return copied ? program : QString();
    }

private slots:
    void initTestCase() { x_.emplace(home_.path()); }
    void cleanupTestCase() { x_.reset(); }

    // A program whose ledger modules are missing or damaged (cut short, a
    // FIFO in their place) says so in one line and ends, on the command
    // line; the window opens and runs on all the same.
    void withoutItsLedgerModuleTheProgramSaysSo_data() {
        QTest::addColumn<QString>("module");
        QTest::newRow("missing") << QString();
        QTest::newRow("cut to 100000 bytes") << QStringLiteral("cut");
        QTest::newRow("a FIFO") << QStringLiteral("fifo");
    }
    void withoutItsLedgerModuleTheProgramSaysSo() {
        QFETCH(QString, module);
        QTemporaryDir copy;
        const QString program = copyOfTheProgram(
            copy, {QStringLiteral("tarmuno-command-line.so"), QStringLiteral("tarmuno-window.so")});
        QVERIFY(!program.isEmpty());
        for (const char* name : {"tarmuno-ledger.so", "tarmuno-ledger-text.so"}) {
            const QString modulePath = moduleIn(copy, QString::fromLatin1(name));
            if (module == QStringLiteral("cut")) {
                QVERIFY(QFile::copy(moduleIn(QString::fromLatin1(name)), modulePath));
                QVERIFY(QFile::resize(modulePath, 100000));
            }
            if (module == QStringLiteral("fifo")) {
                QCOMPARE(::mkfifo(QFile::encodeName(modulePath).constData(), 0600), 0);
            }
        }
        const QString textModule = moduleIn(copy, QStringLiteral("tarmuno-ledger-text.so"));
        const QProcessEnvironment environment = cleanEnvironment(home_.path());
        for (const char* option : {"--ledger", "--z-raporu"}) {
            const Run result = run({QString::fromLatin1(option)}, environment, program);
            QCOMPARE(result.status, QProcess::NormalExit);
            QCOMPARE(result.exitCode, 1);
            QCOMPARE(result.out, QString());
            QVERIFY2(result.err.startsWith(QStringLiteral(
                         "tarmuno: gün defteri bölümü yüklenemedi / cannot load the ledger "
                         "module: ")) &&
                         result.err.contains(textModule) && result.err.count('\n') == 1 &&
                         result.err.endsWith('\n'),
                     qPrintable(result.err));
        }
        QProcessEnvironment offscreen = environment;
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess window;
        window.setProcessEnvironment(offscreen);
        window.start(program);
        QVERIFY(window.waitForStarted());
        // Past the moment the stays left running would come back from the ledger.
        QVERIFY(!window.waitForFinished(3000));
        QCOMPARE(window.state(), QProcess::Running);
        window.kill();
        window.waitForFinished();
    }

    // The command line needs no window module; a start that would open a
    // window without one says so in one line and ends.
    void withoutItsWindowModuleOnlyTheWindowFails() {
        QTemporaryDir copy;
        const QString program = copyOfTheProgram(
            copy, {QStringLiteral("tarmuno-command-line.so"), QStringLiteral("tarmuno-ledger-text.so"),
                   QStringLiteral("tarmuno-ledger.so")});
        QVERIFY(!program.isEmpty());
        const QProcessEnvironment environment = cleanEnvironment(home_.path());
        const Run ledger = run({QStringLiteral("--ledger")}, environment, program);
        QCOMPARE(ledger.exitCode, 0);
        QVERIFY2(ledger.out.startsWith(QStringLiteral("acilis;kapanis;")), qPrintable(ledger.out));
        QProcessEnvironment offscreen = environment;
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Run window = run({}, offscreen, program);
        QCOMPARE(window.status, QProcess::NormalExit);
        QCOMPARE(window.exitCode, 1);
        QVERIFY2(window.err ==
                     QStringLiteral("tarmuno: pencere bölümü yüklenemedi / cannot load the window "
                                    "module: ") +
                         moduleIn(copy, QStringLiteral("tarmuno-window.so")) +
                         QStringLiteral(": No such file or directory\n"),
                 qPrintable(window.err));
    }

    // No display at all: these never need one. Every error is one line,
    // Turkish / English, then where to find the options; the argument at
    // fault is named as typed.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("notErr");  // must not be named
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "-v, --version" << QString()
                                << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "Seçenekler / Options" << QString()
                            << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "Tarmuno 1.0.0\n"
                                   << QString() << QString();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << "Tarmuno 1.0.0\n"
                            << QString() << QString();
        QTest::newRow("unknown") << QStringList{"--yok"} << 2 << QString()
                                 << "bilinmeyen seçenek '--yok' / unknown option '--yok'"
                                 << QString();
        QTest::newRow("unknown, one dash")
            << QStringList{"-yok"} << 2 << QString() << "'-yok'" << QString();
        QTest::newRow("argument") << QStringList{"dosya"} << 2 << QString()
                                  << "unexpected argument 'dosya'" << QString();
        QTest::newRow("--ledger, two days") << QStringList{"--ledger", "2026-12-25", "2026-12-24"}
                                            << 2 << QString() << "unexpected argument '2026-12-24'"
                                            << "2026-12-25";
        QTest::newRow("--version extra") << QStringList{"--version", "extra"} << 2 << QString()
                                         << "'--version' takes no argument: 'extra'" << QString();
        QTest::newRow("-h extra") << QStringList{"-h", "extra"} << 2 << QString()
                                  << "'-h' takes no argument: 'extra'" << QString();
        QTest::newRow("--version=1") << QStringList{"--version=1"} << 2 << QString()
                                     << "'--version' takes no value" << QString();
        QTest::newRow("--ledger=day") << QStringList{"--ledger=2026-12-25"} << 2 << QString()
                                      << "'--ledger' takes no value" << QString();
        QTest::newRow("-platform without a name") << QStringList{"-platform"} << 2 << QString()
                                                  << "'-platform' needs a value" << QString();
        QTest::newRow("-platform: no such platform")
            << QStringList{"-platform", "garbage"} << 2 << QString()
            << "'garbage' is not a platform; installed: " << QString();
        QTest::newRow("-platform: a list of none installed")
            << QStringList{"-platform", "garbage;rubbish:size=1"} << 2 << QString()
            << "'garbage;rubbish:size=1' is not a platform" << QString();
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, notErr);
        const Run r = run(arguments, cleanEnvironment(home_.path()));
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        QCOMPARE(r.out.isEmpty(), out.isEmpty());
        if (!notErr.isEmpty()) QVERIFY2(!r.err.contains(notErr), qPrintable(r.err));
        if (exitCode == 2) {
            const QStringList lines = r.err.split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 3);  // and a final line break
            QVERIFY2(lines[0].startsWith(QStringLiteral("tarmuno: ")), qPrintable(r.err));
            QVERIFY2(lines[0].contains(QStringLiteral(" / ")), qPrintable(r.err));
            QCOMPARE(lines[1], QStringLiteral("Seçenekler için: tarmuno --help / for the "
                                              "options: tarmuno --help"));
        }
    }

    // The platforms it names are those Qt would start, and one of them is.
    void platformNamedIsAccepted() {
        const Run refused = run({QStringLiteral("-platform"), QStringLiteral("garbage")},
                                cleanEnvironment(home_.path()));
        const QString named =
            refused.err.section(QStringLiteral("installed: "), 1).section(QLatin1Char('\n'), 0, 0);
        const QStringList platforms = named.split(QStringLiteral(", "));
        QVERIFY2(platforms.contains(QStringLiteral("offscreen")), qPrintable(refused.err));
        // Spelt as Qt takes it, with an argument and in a list.
        for (const QString& asked :
             {QStringLiteral("OffScreen"), QStringLiteral("garbage;offscreen:size=1")}) {
            QTemporaryDir home;
            QProcess process;
            process.setProcessEnvironment(cleanEnvironment(home.path()));
            QString log;
            QVERIFY2(startsAndShows(process, home.path(), &log, [](const QString&) { return true; },
                                    {QStringLiteral("-platform"), asked}),
                     qPrintable(asked + QStringLiteral(": ") + log));
        }
    }

    // Without a locale, Qt 6.8 warns at every start that it had to switch
    // to UTF-8; the program switches first, quietly.
    void noLocaleNoWarning() {
        const Run r = run({QStringLiteral("--version")}, bareEnvironment(home_.path()));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("Tarmuno 1.0.0\n"));
        QCOMPARE(r.err, QString());
    }

    // One plain line and exit 1, wherever the window system fails: no
    // abort, no advice to reinstall, nothing Qt or libxcb would add.
    void noDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");  // NAME=VALUE, see XServer::fill
        QTest::addColumn<bool>("needsX");
        QTest::addColumn<QString>("says");
        const QString neither = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY");
        QTest::newRow("nothing") << QStringList() << QStringList() << false << neither;
        QTest::newRow("X display not there")
            << QStringList() << QStringList{"DISPLAY=:59999"} << false << neither;
        QTest::newRow("X display malformed")
            << QStringList() << QStringList{"DISPLAY=nonsense"} << false << neither;
        QTest::newRow("Wayland not there")
            << QStringList() << QStringList{"WAYLAND_DISPLAY=wayland-yok"} << false << "DISPLAY";
        QTest::newRow("xcb asked for")
            << QStringList() << QStringList{"QT_QPA_PLATFORM=xcb"} << false << "for xcb.";
        QTest::newRow("no such platform")
            << QStringList()
            << QStringList{"QT_QPA_PLATFORM=garbage", "DISPLAY={x}", "XAUTHORITY={cookies}"} << true
            << "QT_QPA_PLATFORM: 'garbage' is not a platform; installed: ";
        QTest::newRow("X refuses: no cookie")
            << QStringList() << QStringList{"DISPLAY={x}", "XAUTHORITY=/nonexistent"} << true
            << neither;
        QTest::newRow("X refuses: wrong cookie")
            << QStringList() << QStringList{"DISPLAY={x}", "XAUTHORITY={wrong}"} << true << neither;
        QTest::newRow("screen the display lacks")
            << QStringList() << QStringList{"DISPLAY={x}.9", "XAUTHORITY={cookies}"} << true
            << neither;
        QTest::newRow("-display: screen the display lacks")
            << QStringList{"-display", "{x}.9"} << QStringList{"XAUTHORITY={cookies}"} << true
            << neither;
        QTest::newRow("TCP host that is no X server")
            << QStringList() << QStringList{"DISPLAY=" + notX_.display()} << false << neither;
    }
    void noDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(bool, needsX);
        QFETCH(QString, says);
        if (needsX && !x_->problem().isEmpty()) QSKIP(qPrintable(x_->problem()));
        QVERIFY2(!notX_.display().isEmpty(), "no TCP port free for the impostor");
        QProcessEnvironment variables = cleanEnvironment(home_.path());
        insertAll(variables, x_->fill(environment));
        const Run r = run(x_->fill(arguments), variables);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(QStringLiteral("tarmuno: ")), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(r.err.endsWith(QLatin1Char('\n')), qPrintable(r.err));
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    }

    // Where the X server lets it in, the window opens, and nothing is said
    // on the way, with or without a locale.
    void startsOnX_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("bare");
        QTest::newRow("DISPLAY") << QStringList() << QStringList{"DISPLAY={x}"} << false;
        QTest::newRow("DISPLAY, no locale") << QStringList() << QStringList{"DISPLAY={x}"} << true;
        // A root shell: a locale, but no session and so no runtime folder.
        QTest::newRow("no XDG_RUNTIME_DIR")
            << QStringList() << QStringList{"DISPLAY={x}", "-XDG_RUNTIME_DIR"} << false;
        QTest::newRow("-display over DISPLAY")
            << QStringList{"-display", "{x}"} << QStringList{"DISPLAY=:59999"} << false;
        QTest::newRow("a list, the second there")
            << QStringList() << QStringList{"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY={x}"} << false;
    }
    void startsOnX() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(bool, bare);
        if (!x_->problem().isEmpty()) QSKIP(qPrintable(x_->problem()));
        QTemporaryDir home;
        QProcessEnvironment variables =
            bare ? bareEnvironment(home.path()) : cleanEnvironment(home.path());
        insertAll(variables, x_->fill(environment + QStringList{"XAUTHORITY={cookies}"}));
        QProcess process;
        process.setProcessEnvironment(variables);
        QString log;
        const bool started = startsAndShows(
            process, home.path(), &log, [](const QString&) { return true; }, x_->fill(arguments));
        QVERIFY2(started, qPrintable(log));
        // A list's first entry, Wayland, is not there: Qt says so and goes on.
        if (!variables.contains(QStringLiteral("QT_QPA_PLATFORM"))) QCOMPARE(log, QString());
    }

    // The background at twice the scale is a module of its own: a screen at
    // scale 1 never maps it, one at scale 2 does.
    void theLargerBackgroundIsLoadedOnlyWhereItIsDrawn() {
        if (!x_->problem().isEmpty()) QSKIP(qPrintable(x_->problem()));
        Screen screen(x_->display(), x_->cookies());
        QVERIFY(screen.connected());
        qint64 drawnAt2Ms = 0;  // spawn to the larger background mapped
        for (const char* scale : {"2", "1"}) {
            QElapsedTimer spawned;
            spawned.start();
            QTemporaryDir home;
            QProcessEnvironment variables = cleanEnvironment(home.path());
            insertAll(variables, x_->fill(QStringList{"DISPLAY={x}", "XAUTHORITY={cookies}"}));
            variables.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
            variables.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
            variables.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
            QProcess program;
            program.setProcessEnvironment(variables);
            program.start(QStringLiteral(TARMUNO_BINARY));
            const auto mapped = [&] {
                QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
                return maps.open(QIODevice::ReadOnly) &&
                       maps.readAll().contains("/tarmuno-pictures-2x.so");
            };
            if (scale[0] == '2') {
                TARMUNO_WAIT(mapped());
                drawnAt2Ms = spawned.elapsed();
            } else {
                TARMUNO_WAIT(screen.programWindows().size() == 1);
                waitPast(drawnAt2Ms);  // drawn by now: past when scale 2 had mapped it
                QVERIFY(!mapped());
            }
            program.kill();
            program.waitForFinished();
        }
    }

    // One program per user and display. A second start, with the first's
    // windows under another program's, ends at once with 0, adds no
    // window, leaves the windows' record alone and brings a window of the
    // first forward; the options that need no window still work beside it.
    void aSecondStartHandsOver() {
        if (!x_->problem().isEmpty()) QSKIP(qPrintable(x_->problem()));
        Screen screen(x_->display(), x_->cookies());
        QVERIFY(screen.connected());
        QTemporaryDir home;
        const QProcessEnvironment variables = onTheXServer(home.path());
        const QString record = home.path() + QStringLiteral("/state/Tarmuno/pencereler");
        QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/state/Tarmuno")));
        {
            QFile file(record);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("1\n2\n");
        }

        QProcess first;
        first.setProcessEnvironment(variables);
        first.start(QStringLiteral(TARMUNO_BINARY));
        TARMUNO_WAIT(screen.programWindows().size() == 2);
        const QList<xcb_window_t> windows = screen.programWindows();
        const xcb_window_t cover = screen.cover();
        TARMUNO_WAIT(screen.top() == cover);

        QElapsedTimer handOver;
        handOver.start();
        const Run second = run({}, variables);
        QCOMPARE(second.status, QProcess::NormalExit);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.err, QString());
        TARMUNO_WAIT(windows.contains(screen.top()));
        waitPast(handOver.elapsed());  // a window the hand-over made would be shown with the raise
        QCOMPARE(sorted(screen.programWindows()), sorted(windows));

        const Run version = run({QStringLiteral("--version")}, variables);
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QStringLiteral("Tarmuno 1.0.0\n"));
        const Run help = run({QStringLiteral("--help")}, variables);
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.contains(QStringLiteral("--ledger")), qPrintable(help.out));
        const Run ledger = run({QStringLiteral("--ledger")}, variables);
        QCOMPARE(ledger.exitCode, 0);
        QVERIFY2(ledger.out.startsWith(QStringLiteral("acilis;kapanis;")), qPrintable(ledger.out));

        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(sorted(screen.programWindows()), sorted(windows));
        first.kill();
        first.waitForFinished();
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("1\n2\n"));
    }

    // The socket a killed program leaves behind blocks nothing: the next
    // start runs, and takes the hand-overs from then on.
    void aKilledProgramsSocketDoesNotBlock() {
        if (!x_->problem().isEmpty()) QSKIP(qPrintable(x_->problem()));
        Screen screen(x_->display(), x_->cookies());
        QVERIFY(screen.connected());
        QTemporaryDir home;
        const QProcessEnvironment variables = onTheXServer(home.path());

        QProcess killed;
        killed.setProcessEnvironment(variables);
        killed.start(QStringLiteral(TARMUNO_BINARY));
        TARMUNO_WAIT(screen.programWindows().size() == 1);
        const QStringList left = QDir(home.path()).entryList({QStringLiteral("tarmuno-*")},
                                                             QDir::System | QDir::Files);
        killed.kill();  // SIGKILL: nothing of its own runs on the way out
        killed.waitForFinished();
        QCOMPARE(QDir(home.path()).entryList({QStringLiteral("tarmuno-*")},
                                             QDir::System | QDir::Files),
                 left);
        QVERIFY2(left.size() == 2, qPrintable(left.join(u' ')));  // the lock and the socket
        TARMUNO_WAIT(screen.programWindows().isEmpty());

        QProcess next;
        next.setProcessEnvironment(variables);
        next.start(QStringLiteral(TARMUNO_BINARY));
        TARMUNO_WAIT(screen.programWindows().size() == 1);
        const QList<xcb_window_t> windows = screen.programWindows();
        QElapsedTimer handOver;
        handOver.start();
        const Run third = run({}, variables);
        QCOMPARE(third.exitCode, 0);
        TARMUNO_WAIT(windows.contains(screen.top()));  // handed over: the next's window raised
        waitPast(handOver.elapsed());  // a window the hand-over made would be shown with the raise
        QCOMPARE(screen.programWindows(), windows);
        QCOMPARE(next.state(), QProcess::Running);
        next.kill();
        next.waitForFinished();
    }

    // A start that meets the ledger's lock says so and ends; while its box
    // waits, a further start is not handed to it (that would end the
    // further start at once, with nothing said and exit 0).
    void aStartRefusedByTheLedgersLockTakesNoHandOver() {
        if (!x_->problem().isEmpty()) QSKIP(qPrintable(x_->problem()));
        Screen screen(x_->display(), x_->cookies());
        QVERIFY(screen.connected());
        QTemporaryDir home;
        const QProcessEnvironment variables = onTheXServer(home.path());
        QProcess first;
        first.setProcessEnvironment(variables);
        first.start(QStringLiteral(TARMUNO_BINARY));
        TARMUNO_WAIT(screen.programWindows().size() == 1);

        // Another runtime folder: no socket of the first's, only its ledger.
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner));
        QProcessEnvironment elsewhere = variables;
        elsewhere.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const QString said = QStringLiteral("başka bir yerde zaten çalışıyor");
        const auto saysSo = [&said](QProcess& process, QString& log) {
            return QTest::qWaitFor([&] {
                log += QString::fromUtf8(process.readAllStandardError());
                return log.contains(said);
            }, 10000);
        };
        QProcess refused;
        refused.setProcessEnvironment(elsewhere);
        QElapsedTimer started;
        started.start();
        refused.start(QStringLiteral(TARMUNO_BINARY));
        QString refusedLog;
        QVERIFY2(saysSo(refused, refusedLog), qPrintable(refusedLog));
        const qint64 toRefuse = started.elapsed();
        QCOMPARE(refused.state(), QProcess::Running);  // its box waits for the clerk

        QProcess further;
        further.setProcessEnvironment(elsewhere);
        further.start(QStringLiteral(TARMUNO_BINARY));
        // A hand-over is quicker than a whole start up to the refusal.
        QVERIFY(!further.waitForFinished(static_cast<int>(std::max<qint64>(300, 2 * toRefuse))));
        refused.kill();
        refused.waitForFinished();
        QString furtherLog;
        QVERIFY2(saysSo(further, furtherLog), qPrintable(furtherLog));
        for (QProcess* process : {&further, &first}) {
            process->kill();
            process->waitForFinished();
        }
    }

    // A platform that needs no display server is taken at its word.
    void offscreenStarts() {
        QTemporaryDir home;
        QProcess process;
        QProcessEnvironment environment = cleanEnvironment(home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        QString log;
        QVERIFY2(startsAndShows(process, home.path(), &log, [](const QString&) { return true; }),
                 qPrintable(log));
    }

    // On a Wayland compositor alone the window opens natively, whether Qt
    // is told to use Wayland or finds it by itself.
    void wayland_data() {
        QTest::addColumn<bool>("askForWayland");
        QTest::newRow("QT_QPA_PLATFORM=wayland") << true;
        QTest::newRow("only WAYLAND_DISPLAY") << false;
    }
    void wayland() {
        QFETCH(bool, askForWayland);
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty()) QSKIP("weston is not installed: no Wayland check");
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                             QStringLiteral("/platforms"));
        if (platforms.entryList({QStringLiteral("libqwayland*.so")}).isEmpty()) {
            QSKIP("qt6-wayland is not installed: no Wayland check");
        }
        QTemporaryDir home;
        QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString socket =
            QStringLiteral("tarmuno-test-%1").arg(QCoreApplication::applicationPid());
        QProcess compositor;
        compositor.setProcessEnvironment(cleanEnvironment(home.path()));
        compositor.setProcessChannelMode(QProcess::MergedChannels);
        compositor.start(weston,
                         {QStringLiteral("--backend=headless-backend.so"),
                          QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0")});
        QVERIFY(compositor.waitForStarted());
        const QString socketPath = home.path() + QLatin1Char('/') + socket;
        for (int i = 0; i < 100 && !QFile::exists(socketPath); ++i) QTest::qWait(50);
        if (!QFile::exists(socketPath)) {
            compositor.kill();
            compositor.waitForFinished();
            QSKIP(qPrintable(QStringLiteral("weston did not start: ") +
                             QString::fromUtf8(compositor.readAll()).left(300)));
        }

        QProcessEnvironment environment = cleanEnvironment(home.path());
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        if (askForWayland) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        // libwayland 1.23 logs an object as wl_buffer#17, earlier ones as wl_buffer@17.
        const QRegularExpression attached(QStringLiteral(R"(\.attach\(wl_buffer[@#]\d)"));
        const QRegularExpression toplevel(QStringLiteral(R"(xdg_toplevel[@#]\d)"));
        QString log;
        const bool started = startsAndShows(program, home.path(), &log,
                                            [&](const QString& l) { return l.contains(attached); });
        compositor.terminate();
        if (!compositor.waitForFinished(5000)) compositor.kill();
        compositor.waitForFinished();

        QVERIFY2(started, qPrintable(log.right(2000)));
        // The window as the compositor was asked to show it: a toplevel
        // with the caption, configured, and a picture attached.
        QVERIFY2(log.contains(QStringLiteral(".set_title(\"Tarmuno\")")), "no toplevel window");
        QVERIFY2(log.contains(toplevel) && log.contains(QStringLiteral(".configure(")),
                 "never configured");
        QVERIFY2(log.contains(attached), "nothing drawn");
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "cli_test.moc"
