/*
 * Explains on standard error, in Turkish and English, why Qt found no platform to start on.
 * PlatformGuard swaps in a message handler and holds standard error back in a memory file while it
 * lives. If a fatal message arrives, onMessage writes the line built by noDisplayLine to the real
 * standard error and ends the process; otherwise the destructor puts both back and copies out what
 * was held. Constructor, handler and destructor share the one static record, so guards must not
 * overlap.
 */
#include "tarmuno/ui/platform/display.hpp"

#include "tarmuno/ui/platform/files.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tarmuno::ui {

namespace {

const QString kNoDisplay = QStringLiteral(
    "tarmuno: Pencereyi açacak ekran yok: %1 / No display to open the window on: %2");

bool waylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

QString needsWaylandPackage() {
    return kNoDisplay.arg(QStringLiteral("Wayland için qt6-wayland paketi kurulu değil."),
                          QStringLiteral("Wayland needs the qt6-wayland package."));
}

// One guard at a time, for the message handler to reach.
struct Guarded {
    std::optional<QString> platform;
    QtMessageHandler previous = nullptr;
    int stderrCopy = -1;  // the real standard error while it is held back
    int held = -1;        // what was written to it meanwhile
} guarded;

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        guarded.previous(type, context, message);
        return;
    }
    // A fatal message while the application object is made: Qt found no
    // platform it could start.
    const QByteArray line = (noDisplayLine(guarded.platform) + QLatin1Char('\n')).toUtf8();
    // Goes to the copy, since descriptor 2 may now be the memory file; the _exit after it drops
    // what was held and runs no destructors.
    writeAll(guarded.stderrCopy >= 0 ? guarded.stderrCopy : STDERR_FILENO, line);
    ::_exit(EXIT_FAILURE);
}

}  // namespace

// Where Qt looks: -platformpluginpath, QT_QPA_PLATFORM_PLUGIN_PATH, then its
// own folder.
QStringList installedPlatforms(const QString& extraFolder) {
    QStringList folders;
    if (!extraFolder.isEmpty()) folders << extraFolder;
    const QString fromEnvironment = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!fromEnvironment.isEmpty())
        folders << fromEnvironment.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    QStringList keys;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            // Read from the file's metadata: nothing is loaded.
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            // Plugins of other kinds, and files without plugin metadata, have no such IID and are
            // passed over.
            if (!meta.value(QStringLiteral("IID"))
                     .toString()
                     .contains(QStringLiteral("QPlatformIntegrationFactoryInterface"))) {
                continue;
            }
            const QJsonArray names = meta.value(QStringLiteral("MetaData"))
                                         .toObject()
                                         .value(QStringLiteral("Keys"))
                                         .toArray();
            // Lower case here lets namesInstalledPlatform compare without regard to case.
            for (const QJsonValue& key : names) keys << key.toString().toLower();
        }
    }
    keys.removeAll(QString());
    keys.sort();
    keys.removeDuplicates();
    return keys;
}

// Qt takes the first entry it can start.
bool namesInstalledPlatform(const QString& value, const QStringList& installed) {
    for (const QString& entry : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the name before the first colon counts: "foo; XCB:bar" gives "foo" and then "xcb",
        // so it passes if xcb is installed.
        if (installed.contains(entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower()))
            return true;
    }
    return false;
}

QString noDisplayLine(const std::optional<QString>& platform) {
    const QString asked = platform.value_or(qEnvironmentVariable("QT_QPA_PLATFORM")).trimmed();
    if (!platform && !asked.isEmpty()) {
        // -platform was checked when it was read; the environment's name
        // may be one Qt does not have at all.
        const QStringList installed = installedPlatforms(QString());
        if (!namesInstalledPlatform(asked, installed)) {
            if (asked.contains(QStringLiteral("wayland"), Qt::CaseInsensitive)) {
                return needsWaylandPackage();
            }
            const QString list = installed.join(QStringLiteral(", "));
            // The two-argument arg() fills both places in one pass, so a %1 or %2 inside the
            // user's value stays as typed.
            return kNoDisplay.arg(
                QStringLiteral("QT_QPA_PLATFORM: '%1' bir platform değil; kurulu olanlar: %2")
                    .arg(asked, list),
                QStringLiteral("QT_QPA_PLATFORM: '%1' is not a platform; installed: %2")
                    .arg(asked, list));
        }
    }
    if (!asked.isEmpty()) {
        return kNoDisplay.arg(
            QStringLiteral("%1 için DISPLAY ya da WAYLAND_DISPLAY kullanılamıyor.").arg(asked),
            QStringLiteral("DISPLAY or WAYLAND_DISPLAY is not usable for %1.").arg(asked));
    }
    // Nothing was asked for: a Wayland session without its plugin is told about the package,
    // otherwise the display variables are named.
    const bool waylandNamed = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                              !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
    if (waylandNamed && !waylandPluginInstalled()) {
        return needsWaylandPackage();
    }
    return kNoDisplay.arg(QStringLiteral("DISPLAY ve WAYLAND_DISPLAY kullanılamıyor."),
                          QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is usable."));
}

PlatformGuard::PlatformGuard(std::optional<QString> platform) {
    guarded.platform = std::move(platform);
    // Takes the lowest free number from 3 up, so the copy cannot land on a standard stream's place
    // even if one is closed.
    guarded.stderrCopy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Without the copy there would be no way back, so nothing is held then; if the memory file
    // fails, standard error stays as it is.
    if (guarded.stderrCopy >= 0) guarded.held = ::memfd_create("tarmuno-stderr", MFD_CLOEXEC);
    if (guarded.held >= 0) ::dup2(guarded.held, STDERR_FILENO);
    guarded.previous = qInstallMessageHandler(onMessage);
}

PlatformGuard::~PlatformGuard() {
    qInstallMessageHandler(guarded.previous);
    if (guarded.held >= 0) {
        // Text still buffered in stderr must reach the memory file before the switch back, so that
        // the loop below copies it out in order.
        std::fflush(stderr);
        ::dup2(guarded.stderrCopy, STDERR_FILENO);
        char buffer[4096];
        ssize_t got = 0;
        // pread takes its own offset: the file's shared one stands at the end after the writes.
        for (off_t at = 0; (got = ::pread(guarded.held, buffer, sizeof buffer, at)) > 0;
             at += got) {
            if (!writeAll(STDERR_FILENO, buffer, static_cast<std::size_t>(got))) break;
        }
        ::close(guarded.held);
    }
    if (guarded.stderrCopy >= 0) ::close(guarded.stderrCopy);
    // Back to -1 and null, so the next guard does not start with closed descriptor numbers.
    guarded = Guarded{};
}

}  // namespace tarmuno::ui
