// The ledger room as the rest of the program reaches it. Its code (SQLite,
// Gün Defteri, the till's windows) is a module of its own, loaded once the
// first window has painted, so neither it nor libsqlite3 is mapped before
// then; the tests link the same code in. Everything passes through
// LedgerRoom: the program calls none of the room's functions directly.
// The command line prints through LedgerText, a module without the windows.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/tariff_store.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/settings/server_settings.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace tarmuno::ui {

// A counter of a hall as its windows see it: the server's state, and the
// tables the other counters have open, from this counter's copy of the
// hall's changes.
class HallLink {
public:
    struct State {
        bool connected = false;
        std::int64_t waiting = 0;       // changes not yet on the server
        std::int64_t waitingSince = 0;  // when the oldest was made, Unix seconds
        std::string problem;            // what the user can do something about
        std::string trouble;            // the last thing that went wrong, for the curious
    };
    struct OtherTable {
        std::string counter;
        std::int64_t table = 0;
        std::int64_t since = 0;   // opened, Unix seconds by its counter's clock
        std::int64_t amount = 0;  // its fee as last sent
    };
    virtual ~HallLink() = default;
    virtual const std::string& counter() const = 0;
    virtual State state() const = 0;
    // By counter, then table.
    virtual std::vector<OtherTable> othersOpen() = 0;
    // Called on the window's thread whenever state() or othersOpen() may
    // have changed; one at a time.
    virtual void setChanged(std::function<void()> changed) = 0;
    // A change was kept: sent now rather than at the next poll.
    virtual void sendNow() = 0;
};

class LedgerRoom {
public:
    virtual ~LedgerRoom() = default;
    // Raised whenever the interface below changes, so that a module of
    // another build is refused rather than called.
    static constexpr int kInterface = 4;

    // The day's ledger in `path`; the same object is its ShiftBook and its
    // TariffStore. With
    // `counter` (a counter of a hall), every change keeps its row for the
    // server in its own transaction.
    struct Store {
        std::unique_ptr<Ledger> ledger;
        ShiftBook* book = nullptr;
        TariffStore* tariffs = nullptr;
    };
    virtual Store makeLedger(std::string path, Messages& messages,
                             const std::string& counter) const = 0;
    // The sync of the ledger at `path` with the hall's server, on a thread
    // of its own from now on.
    virtual std::unique_ptr<HallLink> startHall(const ServerSettings& settings,
                                                std::string path) const = 0;
    // Where the user's ledger is; empty when there is no home folder.
    virtual std::string fileName() const = 0;

    // "Gün Defteri" over `ledger`, a child of `parent`. The program holds it
    // as the dialog it is and reaches the rest through the room, which made
    // it: the window's own type is the module's.
    virtual QDialog* makeWindow(Ledger& ledger, LedgerWindow::Resume resume,
                                LedgerWindow::ShownElsewhere shownElsewhere,
                                QWidget* parent) const = 0;
    virtual void setWaiting(QDialog& window, LedgerWindow::Waiting waiting) const = 0;
    virtual void setTill(QDialog& window, LedgerWindow::Till till) const = 0;
    virtual void showDay(QDialog& window, const Date& date) const = 0;
    virtual void refresh(QDialog& window) const = 0;
    virtual void updateResume(QDialog& window) const = 0;
    virtual void printReceipt(QDialog& window, const Stay& stay) const = 0;
    virtual void closeShift(QDialog& window, QWidget* over) const = 0;
};

// The room: the one linked in, or else the module beside the program,
// loaded on the first call and kept. Nothing when it cannot be loaded, with
// the reason in `problem`.
const LedgerRoom* ledgerRoom(std::string* problem = nullptr);
// Where the module is looked for.
std::string ledgerModulePath();
// For a build that links the room in (the tests): used instead of a module.
void linkLedgerRoom(const LedgerRoom* room);

}  // namespace tarmuno::ui
