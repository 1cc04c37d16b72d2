// The command line's module: QtCore alone. --ledger, --z-raporu and the
// tariff's options go through the ledger's text module, which adds SQLite.
#include "entries.hpp"
#include "program.hpp"

#include "tarmuno/shift.hpp"
#include "tarmuno/ui/ledger/ledger_text.hpp"
#include "tarmuno/ui/platform/environment.hpp"
#include "tarmuno/ui/platform/startup.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

int printLedger(const tarmuno::ui::CommandLine& commandLine) {
    std::string problem;
    const tarmuno::ui::LedgerText* text = tarmuno::ui::ledgerText(&problem);
    if (!text) {
        print(stderr, QStringLiteral("tarmuno: gün defteri bölümü yüklenemedi / cannot "
                                     "load the ledger module: %1\n")
                          .arg(QString::fromStdString(problem)));
        return EXIT_FAILURE;
    }
    if (commandLine.ledger) {
        std::optional<std::string> day;
        if (commandLine.ledgerDay) day = commandLine.ledgerDay->toStdString();
        // Only read: the setting's repair is the window's.
        tarmuno::ui::QtSettingsStore settings;
        return text->printLedger(day, stdout, stderr, tarmuno::StoredDayStart(settings),
                                 commandLine.hall);
    }
    if (commandLine.price) {
        std::optional<std::string> tableClass;
        if (commandLine.priceClass) tableClass = commandLine.priceClass->toStdString();
        return text->printPrice(commandLine.priceFrom.toStdString(),
                                commandLine.priceUntil.toStdString(), tableClass, stdout, stderr);
    }
    if (commandLine.recompute) {
        std::optional<std::string> day;
        if (commandLine.recomputeDay) day = commandLine.recomputeDay->toStdString();
        tarmuno::ui::QtSettingsStore settings;
        return text->printRecomputed(day, stdout, stderr, tarmuno::StoredDayStart(settings));
    }
    if (commandLine.loadTariff) {
        return text->loadTariff(QFile::encodeName(commandLine.tariffFile).toStdString(), stdout,
                                stderr);
    }
    std::optional<std::string> number;
    if (commandLine.shiftReportNumber) number = commandLine.shiftReportNumber->toStdString();
    tarmuno::ui::QtSettingsStore settings;
    return text->printShiftReport(number, stdout, stderr, commandLine.hall,
                                  tarmuno::StoredDayStart(settings));
}

}  // namespace

extern "C" Q_DECL_EXPORT int tarmunoCommandLine(int interface, int& argc, char** argv,
                                                const tarmuno::ui::CommandLine** commandLine) {
    if (interface != kEntriesInterface) return EXIT_FAILURE;
    tarmuno::ui::useUtf8Characters();
    tarmuno::ui::quietRuntimeFolderWarning();
    // Settled without a window system, so --help works anywhere.
    QCoreApplication pre(argc, argv);
    setProgramIdentity();
    tarmuno::ui::installQtTurkish(pre);
    // Kept for the window, which runs while this module stays loaded.
    static const tarmuno::ui::CommandLine settled =
        tarmuno::ui::parseCommandLine(QCoreApplication::arguments());
    print(stdout, settled.out);
    print(stderr, settled.err);
    if (settled.needsLedger()) return printLedger(settled);
    if (!settled.run) return settled.exitCode;
    *commandLine = &settled;
    return kOpenTheWindow;
}
