// The ledger the program's windows hold from the start, the room's own once
// it is loaded.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/tariff_store.hpp"
#include "tarmuno/ui/ledger/ledger_room.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarmuno::ui {

// What the program's windows keep their stays in until the room is loaded,
// and through it afterwards. load() loads it, when the program chooses (the
// windows' open() leaves that to it); writes before then are refused, so
// the stay keepers hold them and write them after it; reads load it first.
// A room that cannot be loaded is told once, and then every write is refused.
// It passes on every function of Ledger, ShiftBook and TariffStore; all are
// pure, so one added there does not compile here until it is passed on too.
// Before the room is loaded no tariff is in force: the calculator's rate.
class LateLedger final : public Ledger, public ShiftBook, public TariffStore {
public:
    explicit LateLedger(Messages& messages);

    // A counter of a hall: set before load(), which then keeps each change's
    // row for the server and starts the sync with it.
    void setServer(std::optional<ServerSettings> server);
    // Loads the room and opens the ledger file.
    void load();
    // The hall, once loaded with a server set; none otherwise.
    HallLink* hall() const { return hall_.get(); }
    // Why a server set is not reached this run; empty when it is, or none is set.
    const std::string& hallProblem() const { return hallProblem_; }
    void open() override {}
    bool save(Stay& stay) override;
    bool refresh(Stay& stay) override;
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

    std::shared_ptr<const Tariff> inForce() override;
    std::shared_ptr<const Tariff> version(std::int64_t number) override;
    std::optional<std::int64_t> publish(const Tariff& edited) override;
    bool stopTariff() override;

    bool loaded() const { return store_.ledger != nullptr; }

private:
    // The room's ledger, loaded and opened now if need be; none when the
    // room cannot be loaded.
    Ledger* real();

    // A write went through: the hall hears at once. `done` as it came.
    bool wrote(bool done);

    Messages& messages_;
    LedgerRoom::Store store_;
    std::optional<ServerSettings> server_;
    std::unique_ptr<HallLink> hall_;  // after the store: it goes first
    std::string hallProblem_;
    std::optional<int> dayStart_;  // set before the room was loaded
    std::string problem_;          // why the room could not be loaded
};

}  // namespace tarmuno::ui
