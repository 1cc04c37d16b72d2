// Voids and shift closes in the ledger file: a billed stay taken back with
// why, and a close that counts the shift, seals the stays it covers and
// keeps its Z report as it was printed.
#pragma once

#include "ledger_file.hpp"
#include "sqlite_stays.hpp"
#include "tarmuno/shift.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarmuno::ui {

class SqliteShifts {
public:
    // The stays' day start makes voidsOn's days.
    SqliteShifts(LedgerFile& file, const SqliteStays& stays) : file_(file), stays_(stays) {}

    VoidOutcome voidStay(std::int64_t id, const std::string& reason, int window,
                         const DateTime& at);
    std::vector<VoidedStay> voidsOf(const std::vector<Stay>& stays);
    std::vector<VoidedStay> voidsOn(const Date& day);
    std::optional<ShiftReport> pendingShift(const DateTime& at, int dayStart);
    void setBusiness(const std::string& business) { business_ = business; }
    std::optional<ShiftReport> closeShift(const DateTime& at, int dayStart,
                                          std::int64_t openingFloat, std::int64_t counted);

    // The Z report as SqliteLedger::readShiftReport gives it.
    static std::optional<std::string> readShiftReport(const std::string& path,
                                                      std::optional<std::int64_t> number,
                                                      std::string& problem, bool& unknown);

private:
    // Connected and free to write: `refused`, and told, when the file is a
    // newer program's or another live program holds the ledger's lock.
    int startWrite(bool& refused);
    // What a close at `at` counts, read inside the caller's transaction.
    int countShift(const DateTime& at, int dayStart, ShiftReport& report);

    LedgerFile& file_;
    const SqliteStays& stays_;
    std::string business_;  // heads the Z reports
};

}  // namespace tarmuno::ui
