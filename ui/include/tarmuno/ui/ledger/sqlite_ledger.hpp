// The day's ledger in an SQLite file of the user's own: WAL journal, one
// transaction a write, waits of about a second at most. A damaged file is
// moved aside and a new ledger begins; a file of a newer schema is only read.
// Each trouble is told once, until a write succeeds again.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarmuno::ui {

class SqliteLedger final : public Ledger {
public:
    SqliteLedger(std::string path, Messages& messages);
    ~SqliteLedger() override;
    SqliteLedger(const SqliteLedger&) = delete;
    SqliteLedger& operator=(const SqliteLedger&) = delete;

    void open() override;
    bool save(Stay& stay) override;
    bool remove(std::int64_t id) override;
    std::vector<Stay> day(const Date& date) override;

    // $XDG_DATA_HOME/Tarmuno/defter.sqlite, or ~/.local/share/... when that
    // is unset or relative; empty when there is no home folder.
    static std::string fileName();

    // The day's stays read without changing or creating anything: none when
    // there is no file; nothing, with the reason in `problem`, when it
    // cannot be read.
    static std::optional<std::vector<Stay>> readDay(const std::string& path, const Date& date,
                                                    std::string& problem);

    static constexpr int kSchemaVersion = 1;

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
int PrintLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err);

}  // namespace tarmuno::ui
