// Linked whole into the tests: the ledger room's code is in the executable,
// and no module is loaded.
#include "tarmuno/ui/ledger/ledger_room.hpp"

namespace tarmuno::ui {

const LedgerRoom& TheLedgerRoom();

namespace {

[[maybe_unused]] const bool linked = (linkLedgerRoom(&TheLedgerRoom()), true);

}  // namespace
}  // namespace tarmuno::ui
