// What the program says when there is no window system to open its window
// on.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tarmuno::ui {

// The keys of the platform plug-ins Qt would find, in `extraFolder`
// (-platformpluginpath) if given, then where Qt itself looks.
QStringList installedPlatforms(const QString& extraFolder);

// Whether a platform list (`wayland;xcb`, entries with arguments after a
// colon) names one of `installed`.
bool namesInstalledPlatform(const QString& value, const QStringList& installed);

// The one line for the user when no platform could be started: `platform`
// is what was asked for (-platform, else QT_QPA_PLATFORM), if anything.
QString noDisplayLine(const std::optional<QString>& platform);

// While it lives, a platform that cannot start (no display, a display that
// refuses the connection or lacks the screen, an unknown platform name) ends
// the program with noDisplayLine() on standard error and exit status 1,
// where Qt would abort. Qt's own connection decides, so a start costs no
// extra connection. Construct it just before the application object and let
// it go once that exists. Meanwhile standard error is held back, since
// libxcb writes an X server's refusal to it directly; what was written is
// passed on when the guard goes, and dropped when the start fails.
class PlatformGuard {
public:
    explicit PlatformGuard(std::optional<QString> platform);
    ~PlatformGuard();
    PlatformGuard(const PlatformGuard&) = delete;
    PlatformGuard& operator=(const PlatformGuard&) = delete;
};

}  // namespace tarmuno::ui
