#include "tarmuno/ui/form01.hpp"
#include "tarmuno/ui/qt_platform.hpp"
#include "tarmuno/ui/qt_settings_store.hpp"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarmuno"));
    QApplication::setOrganizationName(QStringLiteral("Tarmuno"));
    QApplication::setApplicationVersion(QStringLiteral(TARMUNO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.Tarmuno"));

    tarmuno::ui::QtSettingsStore store;
    tarmuno::ui::QtClock clock;
    tarmuno::ui::QtMessages messages;
    tarmuno::ui::Form01 window(store, clock, messages);
    messages.setParentWindow(&window);
    if (window.ended()) return EXIT_FAILURE;
    window.show();
    return QApplication::exec();
}
