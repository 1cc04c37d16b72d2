// Before the window: Qt's own texts in Turkish whatever the locale, the
// command line, the line said when there is no display, and the
// environment set up for Qt.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/platform/display.hpp"
#include "tarmuno/ui/platform/environment.hpp"
#include "tarmuno/ui/platform/startup.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "test_support.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include <langinfo.h>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

// Builds a message box that is never shown and reads the label of its OK button. A new box is made
// on each call, so the label reflects the translations installed at that moment; the first two
// tests compare it before and after Turkish is installed.
QString okButtonText() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarmuno"), QStringLiteral("x"),
                    QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

// What a user reads in a menu: no mnemonic marks, no shortcut.
QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // A separator is an action too, but it has no text a user could read.
        if (action->isSeparator()) continue;
        // The part before the tab is the label and the part after it the shortcut, so
        // "&Kopyala\tCtrl+C" becomes "Kopyala".
        texts << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    }
    return texts;
}

// Sets the display and locale variables for one case and puts them back
// afterwards.
class Environment {
public:
    // Clears every variable in the list before setting the ones given, so a case sees only what it
    // names and nothing from the shell that started the test. A name passed in must also be in
    // this list, or the destructor will not put it back.
    explicit Environment(const std::map<const char*, QString>& values) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM",
                                 "LANG", "LC_ALL", "LC_CTYPE"}) {
            // qgetenv returns an empty array both for an unset variable and for one set to
            // nothing. The optional keeps the two apart, so the destructor knows whether to set or
            // to unset.
            saved_[name] = qEnvironmentVariableIsSet(name)
                               ? std::optional<QByteArray>(qgetenv(name))
                               : std::nullopt;
            qunsetenv(name);
        }
        for (const auto& [name, value] : values) qputenv(name, value.toUtf8());
    }
    // Runs at the end of each loop pass and also when a failed check returns early, so a failing
    // case does not leak its variables into the next test. It also undoes changes the tested code
    // made to the listed variables.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    // A copy would restore the same variables a second time, at some later moment.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    // The keys are string literals, so the pointers stay valid until the destructor reads them.
    std::map<const char*, std::optional<QByteArray>> saved_;
};

// Looks for the plugin file in Qt's own plugin directory. A missing directory gives an empty list
// and so false. noDisplayLine picks its expected text by this answer.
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
        // The directory holds no translation file, so the call has to report false, and the
        // English label then shows that nothing was installed.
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
        const auto window = Table::open(store, clock, messages);
        Form01& form = *window;
        auto* start = form.findChild<QLineEdit*>(QStringLiteral("Başlangıç"));
        QVERIFY(start);
        const std::unique_ptr<QMenu> menu(start->createStandardContextMenu());
        const QStringList texts = menuTexts(menu.get());
        QVERIFY2(texts.contains(QStringLiteral("Kopyala")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("Tümünü Seç")), qPrintable(texts.join(u'|')));
        QVERIFY2(!texts.contains(QStringLiteral("Copy")), qPrintable(texts.join(u'|')));
        // Keys as the keyboard names them, not Qt's Turkish "Ctrl+Dönüş".
        const QAction* bill = form.findChild<QAction*>(QStringLiteral("Hesap"));
        QCOMPARE(bill->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Enter"));
        QCOMPARE(QKeySequence(Qt::CTRL | Qt::Key_Enter).toString(QKeySequence::NativeText),
                 QStringLiteral("Ctrl+Enter"));
        // Qt 6.8's Turkish spells the modifiers out ("Kontrol"); keyboards do not.
        QCOMPARE(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_N)
                     .toString(QKeySequence::NativeText),
                 QStringLiteral("Ctrl+Alt+Shift+N"));
    }

    // In each row an empty out or err means that stream must stay empty, while any other text only
    // has to occur somewhere in it. The first argument is the program's name, as in argv.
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
        QTest::newRow("unknown") << QStringList{p, "--nope"} << false << 2 << QString() << "'--nope'";
        QTest::newRow("unknown short") << QStringList{p, "-x"} << false << 2 << QString() << "'-x'";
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
        // An empty string is contained in any text, so for the row "none" this check passes
        // whatever was printed; the isEmpty comparisons below are what catch unexpected output.
        QVERIFY2(parsed.out.contains(out), qPrintable(parsed.out));
        QVERIFY2(parsed.err.contains(err), qPrintable(parsed.err));
        QCOMPARE(parsed.out.isEmpty(), out.isEmpty());
        QCOMPARE(parsed.err.isEmpty(), err.isEmpty());
        // Whatever the mistake was, the error text has to point the user to the help.
        if (exitCode == 2) QVERIFY(parsed.err.contains(QStringLiteral("--help")));
    }

    void helpIsTurkishAndHidesQtOptions() {
        const CommandLine parsed = parseCommandLine({QStringLiteral("tarmuno"), "--help"});
        QVERIFY2(parsed.out.contains(QStringLiteral("Seçenekler")), qPrintable(parsed.out));
        // No option line of Qt's (the usage line may echo a path that has
        // any word in it).
        QVERIFY2(!parsed.out.contains(QStringLiteral("\n  -platform")), qPrintable(parsed.out));
        // Shows that option lines really begin with a newline and two spaces; without it, the
        // check for -platform above could pass merely because the layout had changed.
        QVERIFY2(parsed.out.contains(QStringLiteral("\n  --ledger")), qPrintable(parsed.out));
    }

    void platformOptionsAreKept() {
        const CommandLine parsed =
            parseCommandLine({QStringLiteral("tarmuno"), "-platform", "wayland", "-display", ":7"});
        QCOMPARE(parsed.platform, std::optional<QString>(QStringLiteral("wayland")));
        QVERIFY(parsed.run);
    }

    // Whatever the locale, Qt finds UTF-8 characters (else Qt 6.8 warns on
    // standard error), and so does a program started from here.
    void utf8Characters() {
        struct Case {
            const char* name;
            std::map<const char*, QString> environment;
            const char* variable;  // set to C.UTF-8, or nothing changed
        };
        // The expected variable follows from precedence. LC_ALL overrides the others, so with
        // LC_ALL=POSIX a change to LC_CTYPE would have no effect. With LANG=xx_YY.UTF-8 setting
        // LC_CTYPE is not enough either, because the remaining categories would still ask for the
        // absent locale and setlocale would fail.
        const Case cases[] = {
            {"no locale", {}, "LC_CTYPE"},
            {"LANG=C", {{"LANG", "C"}}, "LC_CTYPE"},
            {"LC_ALL=POSIX", {{"LC_ALL", "POSIX"}, {"LANG", "C.UTF-8"}}, "LC_ALL"},
            {"LC_CTYPE=C under a UTF-8 LANG", {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "C"}}, "LC_CTYPE"},
            {"a locale this system lacks", {{"LANG", "xx_YY.UTF-8"}}, "LC_ALL"},
            {"UTF-8 already", {{"LANG", "C.UTF-8"}}, nullptr},
        };
        for (const Case& c : cases) {
            const Environment environment(c.environment);
            useUtf8Characters();
            // Returns null when the environment names a locale the system does not have, which is
            // how the xx_YY case would fail.
            QVERIFY2(std::setlocale(LC_ALL, ""), c.name);  // what Qt does next
            QVERIFY2(std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0, c.name);
            for (const char* name : {"LC_ALL", "LC_CTYPE"}) {
                QString expected = c.environment.count(name) ? c.environment.at(name) : QString();
                // The null test has to come first, since strcmp must not be given a null pointer.
                if (c.variable && std::strcmp(name, c.variable) == 0) expected = "C.UTF-8";
                // An unset variable reads as a null QString, which compares equal to an empty one,
                // so "not set" needs no separate branch.
                QVERIFY2(qEnvironmentVariable(name) == expected,
                         qPrintable(QString::fromUtf8(c.name) + ": " + QString::fromUtf8(name)));
            }
        }
        // The locale belongs to the whole process and the last case changed it. The variables are
        // back by now, so this reads the original settings again.
        std::setlocale(LC_ALL, "");
    }

    void socketImagesOnlyWhileTheConnectionIsMade() {
        const char* name = "QT_XCB_NO_MITSHM";
        const QByteArray saved = qgetenv(name);
        // Kept beside the value because an empty value and an unset variable look the same in
        // saved.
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

    // Whether a platform starts is Qt's to find out (the command-line test
    // runs the program against each kind of failure); this is what the user
    // is told then.
    void noDisplayLine() {
        // The expected text depends on whether the Wayland plugin is installed, so the test can
        // pass on machines with and without it.
        const bool plugin = waylandPlugin();
        struct Case {
            const char* name;
            std::map<const char*, QString> environment;
            std::optional<QString> platform;  // -platform
            const char* says;
        };
        const char* const neither = "neither DISPLAY nor WAYLAND_DISPLAY is usable.";
        const char* const needsPlugin = plugin ? neither : "Wayland needs the qt6-wayland package.";
        const Case cases[] = {
            {"nothing", {}, std::nullopt, neither},
            {"X named", {{"DISPLAY", ":7"}}, std::nullopt, neither},
            {"xcb asked for", {{"QT_QPA_PLATFORM", "xcb"}}, std::nullopt, "not usable for xcb."},
            {"a list asked for",
             {{"QT_QPA_PLATFORM", " wayland;xcb "}},
             std::nullopt,
             "not usable for wayland;xcb."},
            {"-platform over the environment",
             {{"QT_QPA_PLATFORM", "xcb"}},
             QStringLiteral("garbage"),
             "garbage için DISPLAY ya da WAYLAND_DISPLAY kullanılamıyor."},
            {"a platform Qt does not have",
             {{"QT_QPA_PLATFORM", "foo;bar:x=1"}},
             std::nullopt,
             "QT_QPA_PLATFORM: 'foo;bar:x=1' is not a platform; installed: "},
            {"Wayland named", {{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt, needsPlugin},
            {"Wayland handed over", {{"WAYLAND_SOCKET", "5"}}, std::nullopt, needsPlugin},
            {"Wayland asked for",
             {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
             std::nullopt,
             plugin ? "not usable for wayland." : "Wayland needs the qt6-wayland package."},
        };
        for (const Case& c : cases) {
            const Environment environment(c.environment);
            // The qualified name is needed: inside the class, noDisplayLine alone would find this
            // test slot, which takes no argument.
            const QString line = tarmuno::ui::noDisplayLine(c.platform);
            QVERIFY2(line.startsWith(QStringLiteral("tarmuno: Pencereyi açacak ekran yok: ")),
                     qPrintable(line));
            QVERIFY2(!line.contains(QLatin1Char('\n')), c.name);
            QVERIFY2(line.contains(QString::fromUtf8(c.says)),
                     qPrintable(QString::fromUtf8(c.name) + ": " + line));
        }
    }
};

int main(int argc, char** argv) {
    // Comes before QApplication is constructed, so that its changes are in place when Qt starts
    // up.
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    // The --version rows expect this same name and version in the output.
    QCoreApplication::setApplicationName(QStringLiteral("Tarmuno"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    StartupTest test;
    // QApplication has already taken the options it knows out of argc and argv, so Qt Test sees
    // only the rest. The result is zero when all tests pass and becomes the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
