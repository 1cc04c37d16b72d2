// Reads or writes one setting through the program's store in a process of
// its own, so tests see what is on disk rather than QSettings' cache.
//   settings_probe read KEY           prints the value
//   settings_probe write KEY VALUE    exits 1 when the store reports failure
#include "tarmuno/calculator.hpp"
#include "tarmuno/ui/qt_settings_store.hpp"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tarmuno::ui::QtSettingsStore store;
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
        const std::string value =
            store.read(tarmuno::kSettingsApp, tarmuno::kSettingsSection, argv[2]);
        std::fwrite(value.data(), 1, value.size(), stdout);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
        return store.write(tarmuno::kSettingsApp, tarmuno::kSettingsSection, argv[2], argv[3]) ? 0
                                                                                               : 1;
    }
    std::fputs("usage: settings_probe read KEY | write KEY VALUE\n", stderr);
    return 2;
}
