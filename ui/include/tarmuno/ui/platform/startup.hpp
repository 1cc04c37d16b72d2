// What happens before the window: Qt's own texts in Turkish and the command
// line.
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

// Keeps Qt from warning on standard error that XDG_RUNTIME_DIR is not set
// (a root shell, a bare session); Qt's fallback folder is fine. Every other
// message goes where it went. Call before the application object.
void quietRuntimeFolderWarning();

// The command line: -h/--help and -v/--version print and end the program,
// --ledger [YYYY-MM-DD] asks for a day's ledger, --z-raporu [N] for a shift's
// report, --fiyat, --yeniden-hesapla and --tarife-yukle for the tariff's
// work, anything else unknown is a usage error. Qt's own display options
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
    // --z-raporu [N]: print Z report N, or the last one.
    bool shiftReport = false;
    std::optional<QString> shiftReportNumber;  // with --salon, a day
    // --salon: --ledger or --z-raporu of the whole hall.
    bool hall = false;
    // --fiyat FROM UNTIL [--sinif NAME]: price a stay by the tariff in force.
    bool price = false;
    QString priceFrom;
    QString priceUntil;
    std::optional<QString> priceClass;
    // --yeniden-hesapla [YYYY-MM-DD]: price the day's bills again.
    bool recompute = false;
    std::optional<QString> recomputeDay;
    // --tarife-yukle FILE: publish a tariff file and put it in force.
    bool loadTariff = false;
    QString tariffFile;
    // Any of the above, or --ledger or --z-raporu: the ledger is needed.
    bool needsLedger() const { return ledger || shiftReport || price || recompute || loadTariff; }
};
// Needs an application object (for the program's name and translations).
CommandLine parseCommandLine(const QStringList& arguments);

}  // namespace tarmuno::ui
