// The window under the desktop's real platform themes, each loaded by Qt as
// a desktop would load it: no pixel differs from the window without one.
// The window runs in window_probe, as the theme is chosen when the
// application object is made.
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

int pixelsDiffering(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
        }
    }
    return differing;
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
        QTest::addColumn<QString>("plugin");      // where, when it is a plugin
        QTest::addColumn<QString>("package");
        const QString gtk = QStringLiteral("libqgtk3.so");
        const QString gtkPackage = QStringLiteral("qt6-gtk-platformtheme");
        QTest::newRow("gtk3 Adwaita dark") << "gtk3" << "Adwaita:dark" << "QGtk3Theme" << gtk
                                           << gtkPackage;
        QTest::newRow("gtk3 HighContrast")
            << "gtk3" << "HighContrast" << "QGtk3Theme" << gtk << gtkPackage;
        QTest::newRow("gtk3 HighContrast inverse")
            << "gtk3" << "HighContrast:dark" << "QGtk3Theme" << gtk << gtkPackage;
        // Part of Qt's own GUI library from Qt 6.5 on.
        QTest::newRow("xdgdesktopportal")
            << "xdgdesktopportal" << QString() << "QXdgDesktopPortalTheme"
            << (QLibraryInfo::version() < QVersionNumber(6, 5) ? "libqxdgdesktopportal.so" : "")
            << "qt6-xdgdesktopportal-platformtheme";
    }

    void sameUnderPlatformTheme() {
        QFETCH(QString, platformTheme);
        QFETCH(QString, gtkTheme);
        QFETCH(QString, themeClass);
        QFETCH(QString, plugin);
        QFETCH(QString, package);
        const QString pluginPath = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                   QStringLiteral("/platformthemes/") + plugin;
        if (!plugin.isEmpty() && !QFileInfo::exists(pluginPath)) {
            QSKIP(qPrintable(QStringLiteral("the platform theme %1 is not installed: no %2 (%3)")
                                 .arg(platformTheme, pluginPath, package)));
        }
        QStringList environment{QStringLiteral("QT_QPA_PLATFORMTHEME=") + platformTheme};
        if (!gtkTheme.isEmpty()) environment << QStringLiteral("GTK_THEME=") + gtkTheme;
        const Shots themed = shoot(QString(QTest::currentDataTag()).replace(' ', '-'),
                                   environment);
        QVERIFY(!themed.folder.isEmpty());
        QVERIFY2(themed.theme.contains(themeClass),
                 qPrintable(QStringLiteral("Qt loaded %1 for %2, not %3")
                                .arg(themed.theme, platformTheme, themeClass)));
        QStringList differing;
        for (const QString& state : kStates) {
            const QImage plain(plain_.folder + '/' + state + ".png");
            const QImage shot(themed.folder + '/' + state + ".png");
            QVERIFY(!plain.isNull() && !shot.isNull());
            if (const int n = pixelsDiffering(plain, shot))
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
