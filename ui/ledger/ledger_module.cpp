// The ledger room's side of the seam: what LedgerRoom promises, done with
// the room's own code. Loaded as the ledger module by the program; linked
// in by the tests.
#include "hall_link.hpp"
#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QtGlobal>

#include <utility>

namespace tarmuno::ui {
namespace {

class Room final : public LedgerRoom {
    // Every window handed in was made by makeWindow().
    static LedgerWindow& of(QDialog& window) { return static_cast<LedgerWindow&>(window); }

public:
    Store makeLedger(std::string path, Messages& messages,
                     const std::string& counter) const override {
        auto ledger = std::make_unique<SqliteLedger>(std::move(path), messages);
        if (!counter.empty()) ledger->setCounter(counter);
        ShiftBook* book = ledger.get();
        TariffStore* tariffs = ledger.get();
        return {std::move(ledger), book, tariffs};
    }
    std::unique_ptr<HallLink> startHall(const ServerSettings& settings,
                                        std::string path) const override {
        return std::make_unique<QtHallLink>(settings, std::move(path));
    }
    std::string fileName() const override { return SqliteLedger::fileName(); }

    QDialog* makeWindow(Ledger& ledger, LedgerWindow::Resume resume,
                        LedgerWindow::ShownElsewhere shownElsewhere,
                        QWidget* parent) const override {
        return new LedgerWindow(ledger, std::move(resume), std::move(shownElsewhere), parent);
    }
    void setWaiting(QDialog& window, LedgerWindow::Waiting waiting) const override {
        of(window).setWaiting(std::move(waiting));
    }
    void setTill(QDialog& window, LedgerWindow::Till till) const override {
        of(window).setTill(std::move(till));
    }
    void showDay(QDialog& window, const Date& date) const override { of(window).showDay(date); }
    void refresh(QDialog& window) const override { of(window).refresh(); }
    void updateResume(QDialog& window) const override { of(window).updateResume(); }
    void printReceipt(QDialog& window, const Stay& stay) const override {
        of(window).printReceipt(stay);
    }
    void closeShift(QDialog& window, QWidget* over) const override {
        of(window).closeShift(over);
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
