// The built program, run as a user would from a shell: its options, a
// missing display, and a start on Wayland.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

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

Run run(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARMUNO_BINARY), arguments);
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
bool startsAndShows(QProcess& process, const QString& home, QString* log, Shown shown) {
    process.start(QStringLiteral(TARMUNO_BINARY), {});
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

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;

private slots:
    // No display at all: these never need one.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "-v, --version" << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "Seçenekler" << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "Tarmuno 1.0.0\n"
                                   << QString();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << "Tarmuno 1.0.0\n" << QString();
        QTest::newRow("unknown") << QStringList{"--yok"} << 2 << QString()
                                 << "Bilinmeyen seçenek 'yok'";
        QTest::newRow("argument") << QStringList{"dosya"} << 2 << QString() << "'dosya'";
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run r = run(arguments, cleanEnvironment(home_.path()));
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        QCOMPARE(r.out.isEmpty(), out.isEmpty());
        if (exitCode == 2) QVERIFY2(r.err.count(QLatin1Char('\n')) <= 2, qPrintable(r.err));
    }

    // One plain line instead of Qt's advice to reinstall and an abort.
    void noDisplay_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::newRow("nothing") << QString() << QString();
        QTest::newRow("X display not there") << "DISPLAY"
                                             << ":59999";
        QTest::newRow("Wayland not there") << "WAYLAND_DISPLAY"
                                           << "wayland-yok";
        QTest::newRow("xcb asked for") << "QT_QPA_PLATFORM"
                                       << "xcb";
    }
    void noDisplay() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QProcessEnvironment environment = cleanEnvironment(home_.path());
        if (!variable.isEmpty()) environment.insert(variable, value);
        const Run r = run({}, environment);
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(r.err.contains(QStringLiteral("DISPLAY")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("reinstall")), qPrintable(r.err));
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
