// The day's ledger in an SQLite file of the user's own: WAL journal, one
// transaction a write, waits of about a second at most. A damaged file is
// moved aside and a new ledger begins; a file of a newer schema is only read.
// Each trouble is told once, until a write succeeds again.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarmuno::ui {

class SqliteLedger final : public Ledger, public ShiftBook {
public:
    SqliteLedger(std::string path, Messages& messages);
    ~SqliteLedger() override;
    SqliteLedger(const SqliteLedger&) = delete;
    SqliteLedger& operator=(const SqliteLedger&) = delete;

    void open() override;
    bool save(Stay& stay) override;
    bool remove(std::int64_t id) override;
    std::vector<Stay> day(const Date& date) override;

    VoidOutcome voidStay(std::int64_t id, const std::string& reason, int window,
                         const DateTime& at) override;
    std::vector<VoidedStay> voidsOf(const std::vector<Stay>& stays) override;
    std::optional<ShiftReport> pendingShift(const DateTime& at, int dayStart) override;
    std::optional<ShiftReport> closeShift(const DateTime& at, int dayStart,
                                          std::int64_t openingFloat, std::int64_t counted) override;

    // $XDG_DATA_HOME/Tarmuno/defter.sqlite, or ~/.local/share/... when that
    // is unset or relative; empty when there is no home folder.
    static std::string fileName();

    // The day's stays read without changing or creating anything: none when
    // there is no file; nothing, with the reason in `problem`, when it
    // cannot be read.
    static std::optional<std::vector<Stay>> readDay(const std::string& path, const Date& date,
                                                    std::string& problem);

    // Z report `number` (the last one when none) as it was printed at its
    // close, read without changing or creating anything; nothing, with the
    // reason in `problem`, when there is no such report or no ledger.
    static std::optional<std::string> readShiftReport(const std::string& path,
                                                      std::optional<std::int64_t> number,
                                                      std::string& problem, bool& unknown);

    // 2: events, voids and shift closes. A first-schema file is copied aside
    // and migrated when it is first opened to write.
    static constexpr int kSchemaVersion = 2;

private:
    bool ready();
    bool openFile();
    void closeFile();
    bool prepare(sqlite3_stmt*& statement, const char* sql);
    // After a failed call: damage is moved aside and true returned, so the
    // caller tries once more on a new ledger; other troubles are told.
    bool failed(int code);
    void tell(const std::string& text);
    void succeeded() { told_ = false; }
    // The bound upsert in one transaction with the events it makes (a bill,
    // a resume, a move); SQLITE_DONE and the row's id when done.
    int writeStay(const Stay& stay, std::int64_t& id);
    // A first-schema file: copied aside, then migrated in one transaction.
    int migrate();
    // What a close at `at` counts, read inside the caller's transaction.
    int countShift(const DateTime& at, int dayStart, ShiftReport& report);

    std::string path_;
    Messages& messages_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    bool readOnly_ = false;  // a newer program's file
    bool told_ = false;
};

// tarmuno --ledger [YYYY-MM-DD]: the day's stays as CSV; 0, 1 when the
// ledger cannot be read, 2 for a date that is none.
int PrintLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                int dayStart = 0);

// tarmuno --z-raporu [N]: Z report N, or the last one, as printed at its
// close; 0, 1 when the ledger cannot be read, 2 for a report there is not.
int PrintShiftReport(const std::optional<std::string>& number, std::FILE* out, std::FILE* err);

}  // namespace tarmuno::ui
