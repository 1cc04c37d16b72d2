#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/ledger/ledger_text.hpp"
#include "tarmuno/ui/platform/files.hpp"
#include "tarmuno/ui/platform/modules.hpp"

#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace tarmuno::ui {
namespace {

// Constant-initialised, so it is null before any dynamic initialiser runs. A static initialiser in
// another source file can call linkLedgerRoom() without its value being overwritten afterwards.
constinit const LedgerRoom* linkedRoom = nullptr;

}  // namespace

void linkLedgerRoom(const LedgerRoom* room) { linkedRoom = room; }

namespace {

std::string besideTheProgram(const char* relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QLatin1String(relative))
        .toStdString();
}

// The module's entry, asked for the interface this build was made with.
template <typename Part>
const Part* loadPart(const std::string& path, const char* name, std::string& why) {
    using Entry = const Part* (*)(int);
    const auto entry = reinterpret_cast<Entry>(moduleEntry(path, name, why));
    const Part* part = entry ? entry(Part::kInterface) : nullptr;
    if (entry && !part) why = path + ": başka bir derlemenin / of another build";
    return part;
}

}  // namespace

std::string ledgerModulePath() { return besideTheProgram(TARMUNO_LEDGER_MODULE); }

const LedgerRoom* ledgerRoom(std::string* problem) {
    if (linkedRoom) return linkedRoom;
    static std::string why;
    // Never closed: the ledger and its windows live as long as the program.
    static const LedgerRoom* const room =
        loadPart<LedgerRoom>(ledgerModulePath(), "tarmunoLedgerRoom", why);
    if (!room && problem) *problem = why;
    return room;
}

const LedgerText* ledgerText(std::string* problem) {
    static std::string why;
    static const LedgerText* const text =
        loadPart<LedgerText>(besideTheProgram(TARMUNO_LEDGER_TEXT_MODULE), "tarmunoLedgerText", why);
    if (!text && problem) *problem = why;
    return text;
}

}  // namespace tarmuno::ui
