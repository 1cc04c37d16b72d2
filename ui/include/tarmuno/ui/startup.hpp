// What happens before the window: Qt's own texts in Turkish, the command
// line, and a check that there is a display to open the window on.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;

namespace tarmuno::ui {

// Loads Qt's own Turkish translation (buttons, context menus, command-line
// help), whatever the user's locale. Returns false, quietly, when the file
// is not installed; Qt's English texts then stay. `folder`: where to look
// instead of Qt's translations folder.
bool installQtTurkish(QCoreApplication& app, const QString& folder = QString());

// The command line: -h/--help and -v/--version print and end the program,
// anything else unknown is a usage error. Qt's own display options
// (-platform, -display, -style ...) pass through to Qt.
struct CommandLine {
    bool run = true;                  // false: print, then end with exitCode
    int exitCode = 0;                 // 0 after help or version, 2 for a usage error
    QString out;                      // for standard output
    QString err;                      // for standard error
    std::optional<QString> platform;  // -platform NAME
    std::optional<QString> display;   // -display NAME
};
// Needs an application object (for the program's name and translations).
CommandLine parseCommandLine(const QStringList& arguments);

// Why the window could not be opened, or nothing when it can: the platform
// asked for (QT_QPA_PLATFORM or -platform) or, failing that, an X display or
// a Wayland compositor that accepts connections. When only Wayland is there
// and Qt's Wayland plugin is installed, `usePlatform` says to ask for it.
struct DisplayCheck {
    std::optional<QString> problem;  // one line for the user
    std::optional<QString> usePlatform;
};
DisplayCheck checkDisplay(const CommandLine& commandLine);

}  // namespace tarmuno::ui
