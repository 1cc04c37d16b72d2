// The ledger room's side of the seam: what LedgerRoom promises, done with
// the room's own code. Loaded as the ledger module by the program; linked
// in by the tests.
#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QtGlobal>

#include <utility>

namespace tarmuno::ui {
namespace {

class Room final : public LedgerRoom {
public:
    Store makeLedger(std::string path, Messages& messages) const override {
        auto ledger = std::make_unique<SqliteLedger>(std::move(path), messages);
        ShiftBook* book = ledger.get();
        return {std::move(ledger), book};
    }
    std::string fileName() const override { return SqliteLedger::fileName(); }

    LedgerWindow* makeWindow(Ledger& ledger, LedgerWindow::Resume resume,
                             LedgerWindow::ShownElsewhere shownElsewhere,
                             QWidget* parent) const override {
        return new LedgerWindow(ledger, std::move(resume), std::move(shownElsewhere), parent);
    }
    void setWaiting(LedgerWindow& window, LedgerWindow::Waiting waiting) const override {
        window.setWaiting(std::move(waiting));
    }
    void setTill(LedgerWindow& window, LedgerWindow::Till till) const override {
        window.setTill(std::move(till));
    }
    void showDay(LedgerWindow& window, const Date& date) const override { window.showDay(date); }
    void refresh(LedgerWindow& window) const override { window.refresh(); }
    void updateResume(LedgerWindow& window) const override { window.updateResume(); }
    void printReceipt(LedgerWindow& window, const Stay& stay) const override {
        window.printReceipt(stay);
    }
    void closeShift(LedgerWindow& window, QWidget* over) const override {
        window.closeShift(over);
    }

    int printLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                    int dayStart) const override {
        return PrintLedger(day, out, err, dayStart);
    }
    int printShiftReport(const std::optional<std::string>& number, std::FILE* out,
                         std::FILE* err) const override {
        return PrintShiftReport(number, out, err);
    }
};

}  // namespace

const LedgerRoom& TheLedgerRoom() {
    static const Room room;
    return room;
}

}  // namespace tarmuno::ui

// The module's one entry: the room, when the program was built against the
// same interface.
extern "C" Q_DECL_EXPORT const tarmuno::ui::LedgerRoom* tarmunoLedgerRoom(int interface) {
    return interface == tarmuno::ui::LedgerRoom::kInterface ? &tarmuno::ui::TheLedgerRoom()
                                                            : nullptr;
}
