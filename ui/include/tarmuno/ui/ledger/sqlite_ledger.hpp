// The day's ledger in an SQLite file of the user's own: WAL journal, one
// transaction a write, a short wait for another instance, the keeper trying
// again later. Only a file with the program's own schema is used: a damaged
// or foreign one is moved aside and a new ledger begins; a file of a newer
// schema is only read. No SQL of the file's own (triggers, views) ever runs,
// and every query is cut short when it runs too long or grows too large.
// Each trouble is told once, until a write succeeds again.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarmuno::ui {

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// How long a statement may run before it gives a row: no query of the
// program's takes a fraction of this.
inline constexpr std::chrono::steady_clock::duration kQueryTime = std::chrono::seconds(3);

// How many times that a statement may run in all, however steadily its
// rows come: a day of a million rows takes a small part of it.
inline constexpr int kStatementTimes = 10;

// When the query running now is cut short; SQLite's progress handler asks.
struct QueryDeadline {
    std::chrono::steady_clock::time_point at;
    std::chrono::steady_clock::duration limit = kQueryTime;
    std::chrono::steady_clock::time_point end;  // of the whole statement
    // A statement begins: `limit` for its first row, kStatementTimes x
    // `limit` for all of it.
    void start();
    // Rows came: `limit` again, within the statement's end.
    void next();
    // Time spent outside the statement, as while its output was taken.
    void pause(std::chrono::steady_clock::duration spent);
};

// Sets a connection up as the ledger's own: no SQL of the file's runs, and
// a statement is ended with SQLITE_INTERRUPT once it runs past `deadline`,
// which its caller starts again as rows come.
int ConfigureConnection(sqlite3* db, QueryDeadline& deadline);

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
    DaySummary summary(const Date& date) override;
    std::vector<Stay> newestFirst(const Date& date, StayState part, std::int64_t first, int count,
                                  const std::vector<std::int64_t>& leftOut) override;
    std::int64_t countIn(const Date& date, StayState part, const std::vector<std::int64_t>& ids) override;
    std::vector<Stay> openStays(const Date& from, const Date& until) override;
    // From now on summary(), newestFirst() and countIn() read the business day
    // beginning `dayStart` minutes after its midnight; day() stays the
    // calendar day's.
    void setDayStart(int dayStart) override;
    std::vector<Stay> businessDay(const Date& date, int dayStart) override;
    std::string trouble() const override { return readTrouble_.empty() ? writeTrouble_ : readTrouble_; }

    VoidOutcome voidStay(std::int64_t id, const std::string& reason, int window,
                         const DateTime& at) override;
    std::vector<VoidedStay> voidsOf(const std::vector<Stay>& stays) override;
    std::vector<VoidedStay> voidsOn(const Date& day) override;
    std::optional<ShiftReport> pendingShift(const DateTime& at, int dayStart) override;
    void setBusiness(const std::string& business) override { business_ = business; }
    std::optional<ShiftReport> closeShift(const DateTime& at, int dayStart,
                                          std::int64_t openingFloat, std::int64_t counted) override;

    // $XDG_DATA_HOME/Tarmuno/defter.sqlite, or ~/.local/share/... when that
    // is unset or relative; empty when there is no home folder.
    static std::string fileName();

    // Z report `number` (the last one when none) as it was printed at its
    // close, made again from its stored figures and the stays it sealed,
    // never from a stored text; read as --ledger reads a day. Nothing, with
    // `unknown` set, when there is no such report; nothing, with the reason
    // in `problem`, when the ledger cannot be read or the report's figures
    // and stays disagree.
    static std::optional<std::string> readShiftReport(const std::string& path,
                                                      std::optional<std::int64_t> number,
                                                      std::string& problem, bool& unknown);

    // 2: events, voids and shift closes; 3: the amounts collected, and one
    // open stay a table. An older file is copied aside and migrated when it
    // is first opened to write.
    static constexpr int kSchemaVersion = 3;

    // Beside the ledger: held by the program that writes it, for as long as
    // it runs (a POSIX lock, the process's own); asked before every write.
    static std::string lockFileName(const std::string& path);

private:
    std::string business_;  // heads the Z reports
    bool ready();
    // Opens the file, setting aside what is no ledger of ours: a result code.
    int connect();
    int connectNewer();
    int connected();
    int prepareReads(sqlite3* db);
    int readsForDayStart();
    void closeFile();
    // Runs `step` (a result code), once more on a new ledger when damage was
    // set aside.
    template <typename Step>
    bool retrying(Step step);
    // After a failed call: damage is moved aside and true returned, so the
    // caller tries once more on a new ledger; other troubles are told.
    bool failed(int code);
    void tell(const std::string& text);
    // The bound upsert in one transaction with the events it makes (a bill,
    // a resume, a move) and a bill's collection; SQLITE_DONE and the row's
    // id when done, a bill's receipt and what was paid before it set.
    int writeStay(Stay& stay, std::int64_t& id);
    // An older schema's file (`from`): copied aside, then migrated in one
    // transaction.
    int migrate(sqlite3* db, int from);
    // Whether this program may write the ledger: no other live one holds its
    // lock (which the program's start takes); the trouble set when not.
    bool ownsLedger();
    // What a close at `at` counts, read inside the caller's transaction.
    int countShift(const DateTime& at, int dayStart, ShiftReport& report);

    std::string path_;
    Messages& messages_;
    QueryDeadline deadline_;
    std::chrono::steady_clock::time_point busyUntil_;  // of the call running
    SqliteHandle db_;
    StatementHandle upsert_;
    StatementHandle remove_;
    StatementHandle select_;
    StatementHandle summary_;
    StatementHandle part_;  // a part of the day, every row given
    int dayStart_ = 0;
    int preparedDayStart_ = 0;  // what summary_ was made for
    int file_ = -1;          // the file verified, open as long as SQLite has it open
    int lock_ = -1;          // the lock file beside it, open as long as this ledger lives
    std::string trouble_;  // what went wrong in the call running, for the notice
    std::string readTrouble_;   // of the last read, and of the last write
    std::string writeTrouble_;
    bool readOnly_ = false;  // a newer program's file
    bool told_ = false;
    // A write is being made, not only a read: what a notice says failed.
    bool writing_ = false;
    struct Writing {
        explicit Writing(SqliteLedger& ledger);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
        SqliteLedger& ledger_;
        bool was_;
    };
};

// tarmuno --ledger [YYYY-MM-DD]: the day's stays as CSV, written as they
// are read; 0, 1 when the ledger cannot be read, 2 for a date that is none.
// With `dayStart` past midnight, the business day's: it ends at that time
// on the next date. A statement is cut short after `queryTime` without rows.
int PrintLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                int dayStart = 0, std::chrono::steady_clock::duration queryTime = kQueryTime);

// tarmuno --z-raporu [N]: Z report N, or the last one, as printed at its
// close; 0, 1 when the ledger cannot be read, 2 for a report there is not.
int PrintShiftReport(const std::optional<std::string>& number, std::FILE* out, std::FILE* err);

}  // namespace tarmuno::ui
