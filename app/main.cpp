// The command line is settled with QtCore alone, and --ledger and
// --z-raporu print through a module of the same kind: neither maps the
// window's libraries. Only a start that opens a window loads its module.
#include "window.hpp"

#include "tarmuno/shift.hpp"
#include "tarmuno/ui/ledger/ledger_text.hpp"
#include "tarmuno/ui/platform/environment.hpp"
#include "tarmuno/ui/platform/files.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

// Where the window's module is, beside the program as installed and in the
// build tree.
std::string windowModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path() / TARMUNO_WINDOW_MODULE).lexically_normal().string();
}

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
        return text->printLedger(day, stdout, stderr, tarmuno::StoredDayStart(settings));
    }
    std::optional<std::string> number;
    if (commandLine.shiftReportNumber) number = commandLine.shiftReportNumber->toStdString();
    return text->printShiftReport(number, stdout, stderr);
}

}  // namespace

int main(int argc, char* argv[]) {
    tarmuno::ui::useUtf8Characters();
    tarmuno::ui::quietRuntimeFolderWarning();
    // The command line is settled without a window system, so --help works
    // anywhere. The usual start, from a menu, has no arguments and nothing
    // to parse.
    tarmuno::ui::CommandLine commandLine;
    if (argc > 1) {
        QCoreApplication pre(argc, argv);
        setProgramIdentity();
        tarmuno::ui::installQtTurkish(pre);
        commandLine = tarmuno::ui::parseCommandLine(QCoreApplication::arguments());
        print(stdout, commandLine.out);
        print(stderr, commandLine.err);
        if (commandLine.ledger || commandLine.shiftReport) return printLedger(commandLine);
        if (!commandLine.run) return commandLine.exitCode;
    }

    const std::string path = windowModulePath();
    std::string problem;
    using Entry = decltype(&tarmunoWindow);
    const auto window =
        reinterpret_cast<Entry>(tarmuno::ui::moduleEntry(path, "tarmunoWindow", problem));
    if (!window) {
        std::fprintf(stderr,
                     "tarmuno: pencere bölümü yüklenemedi / cannot load the window module: %s\n",
                     problem.c_str());
        return EXIT_FAILURE;
    }
    return window(kWindowInterface, argc, argv, commandLine);
}
