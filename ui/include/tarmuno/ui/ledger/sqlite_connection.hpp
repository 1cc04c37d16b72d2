// A connection to the ledger file as every part of the ledger makes it: no
// SQL of the file's own runs, and no query runs past its deadline.
#pragma once

#include <chrono>

struct sqlite3;

namespace tarmuno::ui {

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

}  // namespace tarmuno::ui
