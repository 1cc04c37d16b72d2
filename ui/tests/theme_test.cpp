// The window under the desktop's real platform themes, each loaded by Qt as
// a desktop would load it: no pixel differs from the window without one.
// The window runs in window_probe, as the theme is chosen when the
// application object is made.
#include "test_support.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QProcess>
#include <QTest>

namespace {

const QStringList kStates = {"rest", "rate-focus", "check-box-focus", "info"};

struct Shots {
    QString theme;  // the class of the platform theme Qt loaded
    QString folder;
};

// Runs the window with `environment` on top of this process's own, minus
// what would make Qt pick a desktop's theme by itself.
Shots shoot(const QString& name, const QStringList& environment) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable :
         {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GTK_THEME"})
        env.remove(QString::fromLatin1(variable));
    for (const QString& setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    // Kept under the build folder, to look at.
    const QString folder = QStringLiteral(SCREENSHOT_DIR "/themes-x%1/%2")
                               .arg(qEnvironmentVariable("QT_SCALE_FACTOR", "1"), name);
    QDir().mkpath(folder);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(WINDOW_PROBE), {folder});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        qWarning("window_probe failed: %s", probe.readAllStandardError().constData());
        return {};
    }
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    qInfo("%s: %s", qPrintable(name), qPrintable(QString(out).replace('\n', ' ')));
    const QString theme = out.section(QStringLiteral("theme "), 1).section(QLatin1Char('\n'), 0, 0);
    return {theme, folder};
}

}  // namespace

class ThemeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        plain_ = shoot(QStringLiteral("plain"), {});
        QVERIFY(!plain_.folder.isEmpty());
    }

    void sameUnderPlatformTheme_data() {
        QTest::addColumn<QString>("platformTheme");
        QTest::addColumn<QString>("gtkTheme");
        QTest::addColumn<QString>("themeClass");  // what Qt loads for it
        QTest::addColumn<QString>("plugin");      // its file, where it is a plugin
        QTest::addColumn<QString>("package");
        const auto gtk = [](const char* tag, const char* gtkTheme) {
            QTest::newRow(tag) << QStringLiteral("gtk3") << QString::fromLatin1(gtkTheme)
                               << QStringLiteral("QGtk3Theme") << QStringLiteral("libqgtk3.so")
                               << QStringLiteral("qt6-gtk-platformtheme");
        };
        gtk("gtk3 Adwaita dark", "Adwaita:dark");
        gtk("gtk3 HighContrast", "HighContrast");
        gtk("gtk3 HighContrast inverse", "HighContrast:dark");
        // A plugin of its own up to Qt 6.4, then part of Qt's GUI library.
        QTest::newRow("xdgdesktopportal")
            << QStringLiteral("xdgdesktopportal") << QString()
            << QStringLiteral("QXdgDesktopPortalTheme") << QStringLiteral("libqxdgdesktopportal.so")
            << QStringLiteral("qt6-xdgdesktopportal-platformtheme");
    }

    void sameUnderPlatformTheme() {
        QFETCH(QString, platformTheme);
        QFETCH(QString, gtkTheme);
        QFETCH(QString, themeClass);
        QFETCH(QString, plugin);
        QFETCH(QString, package);
        QStringList environment{QStringLiteral("QT_QPA_PLATFORMTHEME=") + platformTheme};
        if (!gtkTheme.isEmpty()) environment << QStringLiteral("GTK_THEME=") + gtkTheme;
        const Shots themed = shoot(QString(QTest::currentDataTag()).replace(' ', '-'), environment);
        QVERIFY(!themed.folder.isEmpty());
        // Qt falls back to its generic theme, quietly, when the plugin is missing.
        const QString pluginPath = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                   QStringLiteral("/platformthemes/") + plugin;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        // No package to install brings it back: the theme is Qt's own here.
        if (platformTheme == QLatin1String("xdgdesktopportal") && !themed.theme.contains(themeClass)) {
            QSKIP(qPrintable(QStringLiteral("Qt %1 has no portal theme plugin of its own and loaded %2 "
                                            "for xdgdesktopportal on this session")
                                 .arg(QString::fromLatin1(qVersion()), themed.theme)));
        }
#endif
        if (!themed.theme.contains(themeClass) && !QFileInfo::exists(pluginPath)) {
            QSKIP(qPrintable(QStringLiteral("Qt loaded %1 for %2, and there is no plugin %3 (%4)")
                                 .arg(themed.theme, platformTheme, pluginPath, package)));
        }
        QVERIFY2(themed.theme.contains(themeClass),
                 qPrintable(QStringLiteral("Qt loaded %1 for %2, not %3")
                                .arg(themed.theme, platformTheme, themeClass)));
        QStringList differing;
        for (const QString& state : kStates) {
            const QImage plain(plain_.folder + '/' + state + ".png");
            const QImage shot(themed.folder + '/' + state + ".png");
            QVERIFY(!plain.isNull() && !shot.isNull());
            if (const int n = tarmuno::ui::testing::pixelsDiffering(plain, shot))
                differing << QStringLiteral("%1: %2").arg(state).arg(n);
        }
        QVERIFY2(differing.isEmpty(),
                 qPrintable(QStringLiteral("pixels differing in %1 from %2: %3")
                                .arg(themed.folder, plain_.folder, differing.join(", "))));
    }

private:
    Shots plain_;
};

QTEST_GUILESS_MAIN(ThemeTest)

#include "theme_test.moc"
