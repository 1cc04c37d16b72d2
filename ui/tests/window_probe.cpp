// The window in a process of its own, for what is settled when the
// application object is made (the platform theme): shows it at 10:00 on
// settings of its own and saves a screenshot of each state.
//   window_probe DIR    writes DIR/<state>.png; prints "theme NAME" (the
//                       platform theme's class) and "window COLOUR" (the
//                       theme's window colour)
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/platform/environment.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "test_support.hpp"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformtheme.h>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <typeinfo>

using namespace tarmuno;

int main(int argc, char** argv) {
    ui::testing::isolateHome();
    ui::useUtf8Characters();  // as the program does, so Qt has no locale warning to print
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: window_probe DIR\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    std::printf("theme %s\nwindow %s\n", theme ? typeid(*theme).name() : "none",
                qPrintable(QGuiApplication::palette().color(QPalette::Window).name()));

    const ui::testing::SettingsFolder settings;
    ui::QtSettingsStore store;
    ManualClock clock;
    clock.set(10, 0);
    RecordingMessages messages;
    const auto window = ui::Table::open(store, clock, messages);
    ui::Form01& form = *window;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.findChild<QLineEdit*>(QStringLiteral("Çıkış"))->setText(QStringLiteral("12:35"));
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) return 1;

    const auto shoot = [&](const char* state) {
        QTest::qWait(200);  // until the change is painted, and a theme's late news is in
        return form.screen()
            ->grabWindow(form.winId())
            .toImage()
            .save(dir + QLatin1Char('/') + QLatin1String(state) + QStringLiteral(".png"));
    };
    const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    if (!shoot("rest")) return 1;
    key(Qt::Key_Tab);  // the rate field, its text selected
    if (!shoot("rate-focus")) return 1;
    for (int i = 0; i < 4; ++i) key(Qt::Key_Tab);  // on to the check box
    if (!shoot("check-box-focus")) return 1;
    key(Qt::Key_F1);
    if (!shoot("info")) return 1;
    return 0;
}
