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
// --ledger [YYYY-MM-DD] asks for a day's ledger, anything else unknown is a
// usage error. Qt's own display options
// (-platform, -display, -style ...) pass through to Qt.
struct CommandLine {
    bool run = true;                  // false: print, then end with exitCode
    int exitCode = 0;                 // 0 after help or version, 2 for a usage error
    QString out;                      // for standard output
    QString err;                      // for standard error
    std::optional<QString> platform;  // -platform NAME
    std::optional<QString> display;   // -display NAME
    // --ledger: print the day's stays instead of opening the window, the
    // day given or, without one, today.
    bool ledger = false;
    std::optional<QString> ledgerDay;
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

// While it lives, Qt's X11 connection is made without shared-memory images,
// unless the user chose otherwise (QT_XCB_NO_MITSHM). The window is small
// enough to send whole over the socket, and a shared image makes each repaint
// wait for the X server to finish reading the last one: a wake-up of two
// threads every minute while the exit time moves. Construct it before the
// application object and let it go once that exists, so nothing started
// later inherits the setting.
class SocketImages {
public:
    SocketImages();
    ~SocketImages();
    SocketImages(const SocketImages&) = delete;
    SocketImages& operator=(const SocketImages&) = delete;

private:
    bool set_ = false;
};

}  // namespace tarmuno::ui
