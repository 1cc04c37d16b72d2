#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/platform/files.hpp"

#include <QCoreApplication>
#include <QDir>

#include <dlfcn.h>

#include <utility>

namespace tarmuno::ui {
namespace {

constinit const LedgerRoom* linkedRoom = nullptr;

}  // namespace

void linkLedgerRoom(const LedgerRoom* room) { linkedRoom = room; }

std::string ledgerModulePath() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" TARMUNO_LEDGER_MODULE))
        .toStdString();
}

const LedgerRoom* ledgerRoom(std::string* problem) {
    if (linkedRoom) return linkedRoom;
    static const LedgerRoom* room = nullptr;
    static std::string why;
    if (!room && why.empty()) {
        const std::string path = ledgerModulePath();
        why = moduleProblem(path);
        // Never closed: the ledger and its windows live as long as the program.
        void* module = why.empty() ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
        using Entry = const LedgerRoom* (*)(int);
        const auto entry =
            module ? reinterpret_cast<Entry>(dlsym(module, "tarmunoLedgerRoom")) : nullptr;
        if (why.empty() && !entry) {
            const char* error = dlerror();
            why = error ? error : path + ": no entry";
        } else if (entry && !(room = entry(LedgerRoom::kInterface))) {
            why = path + ": başka bir derlemenin / of another build";
        }
    }
    if (!room && problem) *problem = why;
    return room;
}

}  // namespace tarmuno::ui
