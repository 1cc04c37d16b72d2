// The ledger room as the rest of the program reaches it. Its code (SQLite,
// Gün Defteri, the till's windows) is a module of its own, loaded once the
// first window has painted, so neither it nor libsqlite3 is mapped before
// then; the tests link the same code in. Everything passes through
// LedgerRoom: the program calls none of the room's functions directly.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace tarmuno::ui {

class LedgerRoom {
public:
    virtual ~LedgerRoom() = default;
    // Raised whenever the interface below changes, so that a module of
    // another build is refused rather than called.
    static constexpr int kInterface = 2;

    // The day's ledger in `path`; the same object is its ShiftBook.
    struct Store {
        std::unique_ptr<Ledger> ledger;
        ShiftBook* book = nullptr;
    };
    virtual Store makeLedger(std::string path, Messages& messages) const = 0;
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

    // --ledger and --z-raporu.
    virtual int printLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                            int dayStart) const = 0;
    virtual int printShiftReport(const std::optional<std::string>& number, std::FILE* out,
                                 std::FILE* err) const = 0;
};

// The room: the one linked in, or else the module beside the program,
// loaded on the first call and kept. Nothing when it cannot be loaded, with
// the reason in `problem`.
const LedgerRoom* ledgerRoom(std::string* problem = nullptr);
// Where the module is looked for.
std::string ledgerModulePath();
// For a build that links the room in (the tests): used instead of a module.
void linkLedgerRoom(const LedgerRoom* room);

// What the program's windows keep their stays in until the room is loaded,
// and through it afterwards. load() loads it, when the program chooses (the
// windows' open() leaves that to it); writes before then are refused, so
// the stay keepers hold them and write them after it; reads load it first.
// A room that cannot be loaded is told once, and then every write is refused.
// It passes on every function of Ledger and ShiftBook: one left to Ledger's
// defaults would read whole days where the room's ledger reads a part.
class LateLedger final : public Ledger, public ShiftBook {
public:
    explicit LateLedger(Messages& messages);

    // Loads the room and opens the ledger file.
    void load();
    void open() override {}
    bool save(Stay& stay) override;
    bool remove(std::int64_t id) override;
    std::vector<Stay> day(const Date& date) override;
    std::vector<Stay> businessDay(const Date& date, int dayStart) override;
    void setDayStart(int dayStart) override;
    DaySummary summary(const Date& date) override;
    std::vector<Stay> newestFirst(const Date& date, StayState part, std::int64_t first, int count,
                                  const std::vector<std::int64_t>& leftOut) override;
    std::int64_t countIn(const Date& date, StayState part,
                         const std::vector<std::int64_t>& ids) override;
    std::vector<Stay> openStays(const Date& from, const Date& until) override;
    std::string trouble() const override;

    VoidOutcome voidStay(std::int64_t id, const std::string& reason, int window,
                         const DateTime& at) override;
    std::vector<VoidedStay> voidsOf(const std::vector<Stay>& stays) override;
    std::vector<VoidedStay> voidsOn(const Date& day) override;
    std::optional<ShiftReport> pendingShift(const DateTime& at, int dayStart) override;
    void setBusiness(const std::string& business) override;
    std::optional<ShiftReport> closeShift(const DateTime& at, int dayStart,
                                          std::int64_t openingFloat, std::int64_t counted) override;

    bool loaded() const { return store_.ledger != nullptr; }

private:
    // The room's ledger, loaded and opened now if need be; none when the
    // room cannot be loaded.
    Ledger* real();

    Messages& messages_;
    LedgerRoom::Store store_;
    std::optional<int> dayStart_;  // set before the room was loaded
    std::string problem_;          // why the room could not be loaded
};

}  // namespace tarmuno::ui
