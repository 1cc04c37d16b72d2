// The small pieces every part of the ledger file uses: a connection and a
// statement that end with their owner, a transaction that is rolled back
// unless committed, a descriptor closed with its owner, texts bound and
// read as bytes, the wait for another instance, and troubles in the user's
// words.
#pragma once

#include "tarmuno/ui/ledger/sqlite_connection.hpp"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace tarmuno::ui {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// `sql` made ready on `db`, with its result code in `code`.
Statement Prepared(sqlite3* db, const std::string& sql, int& code, unsigned flags = 0);

// Ends the transaction it was given unless it was committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {}
    ~Transaction() {
        if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int begin() {
        const int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        open_ = code == SQLITE_OK;
        return code;
    }
    int commit() {
        const int code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (code == SQLITE_OK) open_ = false;
        return code;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

// A file descriptor closed with its owner.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle() { reset(-1); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd);
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// A wait for another instance's lock: short, as it is the GUI thread that
// waits, and what could not be written is tried again later.
inline constexpr int kBusyMs = 100;
// Another instance's lock is waited for until `until`, the end of the
// whole call, however many statements wait on the way; a moment at least.
void WaitNoLongerThan(sqlite3* db, std::chrono::steady_clock::time_point until);

// A text bound as itself; a column's text with any bytes it holds.
void BindText(sqlite3_stmt* statement, int index, const std::string& text);
std::string ColumnText(sqlite3_stmt* statement, int index);

// Whether anything, a link to nothing too, stands at `path`.
bool Exists(const std::string& path);
// Now in local time, as strftime's `format` writes it.
std::string LocalTimestamp(const char* format);

// What went wrong, in the user's words: an SQLite result code, and what a
// failed system call said.
std::string TroubleText(int code);
std::string SystemTrouble(int error);

}  // namespace tarmuno::ui
