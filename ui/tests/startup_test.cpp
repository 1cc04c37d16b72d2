// Before the window: Qt's own texts in Turkish whatever the locale, the
// command line, and the check for a display to open the window on.
#include "tarmuno/ui/startup.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/form01.hpp"
#include "test_support.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

QString okButtonText() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarmuno"), QStringLiteral("x"),
                    QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

// What a user reads in a menu: no mnemonic marks, no shortcut.
QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        texts << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    }
    return texts;
}

// A socket that accepts connections, as a display server's does.
class Listening {
public:
    Listening(const std::string& path, bool abstract) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                   path.size() + (abstract ? 0 : 1));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
              ::listen(fd_, 4) == 0;
    }
    ~Listening() {
        if (fd_ >= 0) ::close(fd_);
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

// Sets the display variables for one case and puts them back afterwards.
class Environment {
public:
    explicit Environment(const std::map<const char*, QString>& values) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                 "XDG_RUNTIME_DIR"}) {
            saved_[name] = qEnvironmentVariableIsSet(name)
                               ? std::optional<QByteArray>(qgetenv(name))
                               : std::nullopt;
            qunsetenv(name);
        }
        for (const auto& [name, value] : values) qputenv(name, value.toUtf8());
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::map<const char*, std::optional<QByteArray>> saved_;
};

bool waylandPlugin() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}).isEmpty();
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // Runs first: no translation installed yet.
    void missingTranslationFallsBackQuietly() {
        QTemporaryDir empty;
        QVERIFY(!installQtTurkish(*qApp, empty.path()));
        QCOMPARE(okButtonText(), QStringLiteral("OK"));
    }

    // The test runs with LANG=C: Turkish comes from the program, not the
    // locale.
    void qtTextsAreTurkish() {
        QCOMPARE(qgetenv("LANG"), QByteArray("C"));
        QVERIFY(installQtTurkish(*qApp));
        QCOMPARE(okButtonText(), QStringLiteral("Tamam"));

        MemorySettingsStore store;
        ManualClock clock;
        RecordingMessages messages;
        Form01 form(store, clock, messages);
        auto* start = form.findChild<QLineEdit*>(QStringLiteral("Başlangıç"));
        QVERIFY(start);
        const std::unique_ptr<QMenu> menu(start->createStandardContextMenu());
        const QStringList texts = menuTexts(menu.get());
        QVERIFY2(texts.contains(QStringLiteral("Kopyala")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("Tümünü Seç")), qPrintable(texts.join(u'|')));
        QVERIFY2(!texts.contains(QStringLiteral("Copy")), qPrintable(texts.join(u'|')));
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("run");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");  // a piece of standard output
        QTest::addColumn<QString>("err");  // a piece of standard error
        const QString p = QStringLiteral("tarmuno");
        QTest::newRow("none") << QStringList{p} << true << 0 << QString() << QString();
        QTest::newRow("--help") << QStringList{p, "--help"} << false << 0 << "--version"
                                << QString();
        QTest::newRow("-h") << QStringList{p, "-h"} << false << 0 << "-h, --help" << QString();
        QTest::newRow("--version") << QStringList{p, "--version"} << false << 0 << "Tarmuno 1.0.0\n"
                                   << QString();
        QTest::newRow("-v") << QStringList{p, "-v"} << false << 0 << "Tarmuno 1.0.0\n" << QString();
        QTest::newRow("unknown") << QStringList{p, "--nope"} << false << 2 << QString() << "'nope'";
        QTest::newRow("unknown short") << QStringList{p, "-x"} << false << 2 << QString() << "'x'";
        QTest::newRow("argument") << QStringList{p, "dosya"} << false << 2 << QString()
                                  << "'dosya'";
        QTest::newRow("Qt's -platform")
            << QStringList{p, "-platform", "offscreen"} << true << 0 << QString() << QString();
        QTest::newRow("Qt's -style") << QStringList{p, "-style", "fusion", "-reverse"} << true << 0
                                     << QString() << QString();
        QTest::newRow("value missing")
            << QStringList{p, "-platform"} << false << 2 << QString() << "platform";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, run);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const CommandLine parsed = parseCommandLine(arguments);
        QCOMPARE(parsed.run, run);
        QCOMPARE(parsed.exitCode, exitCode);
        QVERIFY2(parsed.out.contains(out), qPrintable(parsed.out));
        QVERIFY2(parsed.err.contains(err), qPrintable(parsed.err));
        QCOMPARE(parsed.out.isEmpty(), out.isEmpty());
        QCOMPARE(parsed.err.isEmpty(), err.isEmpty());
        if (exitCode == 2) QVERIFY(parsed.err.contains(QStringLiteral("--help")));
    }

    void helpIsTurkishAndHidesQtOptions() {
        const CommandLine parsed = parseCommandLine({QStringLiteral("tarmuno"), "--help"});
        QVERIFY2(parsed.out.contains(QStringLiteral("Seçenekler")), qPrintable(parsed.out));
        QVERIFY(!parsed.out.contains(QStringLiteral("platform")));
    }

    void platformOptionsAreKept() {
        const CommandLine parsed =
            parseCommandLine({QStringLiteral("tarmuno"), "-platform", "wayland", "-display", ":7"});
        QCOMPARE(parsed.platform, std::optional<QString>(QStringLiteral("wayland")));
        QCOMPARE(parsed.display, std::optional<QString>(QStringLiteral(":7")));
    }

    void socketImagesOnlyWhileTheConnectionIsMade() {
        const char* name = "QT_XCB_NO_MITSHM";
        const QByteArray saved = qgetenv(name);
        const bool wasSet = qEnvironmentVariableIsSet(name);
        qunsetenv(name);
        {
            const SocketImages guard;
            QVERIFY(qEnvironmentVariableIsSet(name));
        }
        QVERIFY(!qEnvironmentVariableIsSet(name));  // nothing started later inherits it

        qputenv(name, "");  // the user's own choice, even an empty one, stays
        { const SocketImages guard; }
        QVERIFY(qEnvironmentVariableIsSet(name));
        QCOMPARE(qgetenv(name), QByteArray());

        if (wasSet) qputenv(name, saved);
        else qunsetenv(name);
    }

    void display() {
        QTemporaryDir runtime;
        // An X display of our own in the abstract namespace, and one that
        // is certainly not there.
        int free = -1, taken = -1;
        std::unique_ptr<Listening> x;
        for (int n = 4000 + static_cast<int>(::getpid() % 1000); n < 6000 && taken < 0; ++n) {
            auto candidate =
                std::make_unique<Listening>("/tmp/.X11-unix/X" + std::to_string(n), true);
            if (candidate->ok()) {
                if (free < 0) {
                    free = n;  // bound just now: nobody else has it
                    continue;
                }
                taken = n;
                x = std::move(candidate);
            }
        }
        QVERIFY(taken > 0 && free > 0);
        const QString xOn = QStringLiteral(":%1").arg(taken);
        const QString xOff = QStringLiteral(":%1.0").arg(free);
        const Listening wayland((runtime.path() + "/wayland-test").toStdString(), false);
        QVERIFY(wayland.ok());
        const QString rt = runtime.path();
        const bool plugin = waylandPlugin();

        struct Case {
            const char* name;
            std::map<const char*, QString> environment;
            CommandLine commandLine;
            bool fine;
            std::optional<QString> usePlatform;
            const char* says;  // in the problem line
        };
        const auto with = [](std::optional<QString> platform, std::optional<QString> display) {
            CommandLine c;
            c.platform = std::move(platform);
            c.display = std::move(display);
            return c;
        };
        const Case cases[] = {
            {"nothing", {}, {}, false, std::nullopt, "WAYLAND_DISPLAY"},
            {"X", {{"DISPLAY", xOn}}, {}, true, std::nullopt, ""},
            {"X not there", {{"DISPLAY", xOff}}, {}, false, std::nullopt, "DISPLAY"},
            {"X malformed", {{"DISPLAY", "nonsense"}}, {}, false, std::nullopt, "DISPLAY"},
            {"Wayland only",
             {{"WAYLAND_DISPLAY", "wayland-test"}, {"XDG_RUNTIME_DIR", rt}},
             {},
             plugin,
             plugin ? std::optional<QString>(QStringLiteral("wayland")) : std::nullopt,
             "qt6-wayland"},
            {"Wayland by path",
             {{"WAYLAND_DISPLAY", rt + "/wayland-test"}},
             {},
             plugin,
             plugin ? std::optional<QString>(QStringLiteral("wayland")) : std::nullopt,
             "qt6-wayland"},
            {"Wayland not there",
             {{"WAYLAND_DISPLAY", "wayland-none"}, {"XDG_RUNTIME_DIR", rt}},
             {},
             false,
             std::nullopt,
             "WAYLAND_DISPLAY"},
            {"both",
             {{"DISPLAY", xOn}, {"WAYLAND_DISPLAY", rt + "/wayland-test"}},
             {},
             true,
             std::nullopt,
             ""},
            {"offscreen asked for", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true, std::nullopt, ""},
            {"xcb asked for, no X", {{"QT_QPA_PLATFORM", "xcb"}}, {}, false, std::nullopt, "xcb"},
            {"xcb asked for",
             {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", xOn}},
             {},
             true,
             std::nullopt,
             ""},
            {"wayland asked for, only X",
             {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", xOn}},
             {},
             false,
             std::nullopt,
             "wayland"},
            {"a list, the second there",
             {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", xOn}},
             {},
             true,
             std::nullopt,
             ""},
            {"-platform over the environment",
             {{"QT_QPA_PLATFORM", "xcb"}},
             with(QStringLiteral("offscreen"), std::nullopt),
             true,
             std::nullopt,
             ""},
            {"-display over DISPLAY",
             {{"DISPLAY", xOff}},
             with(std::nullopt, xOn),
             true,
             std::nullopt,
             ""},
        };
        for (const Case& c : cases) {
            const Environment environment(c.environment);
            const DisplayCheck check = checkDisplay(c.commandLine);
            QVERIFY2(check.problem.has_value() != c.fine, c.name);
            QVERIFY2(check.usePlatform == c.usePlatform, c.name);
            if (check.problem) {
                QVERIFY2(!check.problem->contains(QLatin1Char('\n')), c.name);
                QVERIFY2(check.problem->contains(QString::fromUtf8(c.says)),
                         qPrintable(QString::fromUtf8(c.name) + ": " + *check.problem));
            }
        }
    }
};

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tarmuno"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
