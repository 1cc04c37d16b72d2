// The ledger file itself: the one connection to it, opened on the file
// verified and only then, a damaged or foreign file moved aside, a newer
// program's only read, an older one copied aside and migrated; each
// call run once more on a new ledger when damage was set aside; writes only
// while no other live program holds the ledger's lock; each
// trouble told once until a write succeeds again.
#pragma once

#include "sqlite_support.hpp"
#include "tarmuno/interfaces.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace tarmuno::ui {

class LedgerFile {
public:
    // What is kept prepared on the connection: made as it opens (only the
    // reads on a newer program's file), ended before it closes.
    class Statements {
    public:
        virtual int prepare(sqlite3* db, bool writing) = 0;
        virtual void finalize() = 0;

    protected:
        ~Statements() = default;
    };

    LedgerFile(std::string path, Messages& messages, Statements& statements);
    ~LedgerFile();
    LedgerFile(const LedgerFile&) = delete;
    LedgerFile& operator=(const LedgerFile&) = delete;

    // Open, or opened now; told when it cannot be.
    bool ready();
    // Open, and waiting for another instance no longer than the call has left.
    int connected();
    // Runs `step` (a result code), once more on a new ledger when damage was
    // set aside; another instance's lock is waited for as long as the call may.
    template <typename Step>
    bool retrying(Step step);
    // A write went through: the next trouble is told again.
    void wrote() { told_ = false; }
    void tell(const std::string& text);
    // While one lives a write is being made, not only a read: what a
    // notice says failed.
    class Writing {
    public:
        explicit Writing(LedgerFile& file);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        LedgerFile& file_;
        bool was_;
    };
    // Whether this program may write the ledger: no other live one holds its
    // lock (which the program's start takes); the trouble set when not.
    bool ownsLedger();
    // Beside the ledger: held by the program that writes it, for as long as
    // it runs (a POSIX lock, the process's own); asked before every write.
    static std::string lockFileName(const std::string& path);

    sqlite3* db() const { return db_.get(); }
    QueryDeadline& deadline() { return deadline_; }
    bool readOnly() const { return readOnly_; }  // a newer program's file
    // Counts the files opened: it moves when damage was set aside and a new
    // ledger began, whose rows are its own.
    std::uint64_t openings() const { return openings_; }
    // What went wrong in the call running, for the notice.
    std::string& trouble() { return trouble_; }

private:
    // Opens the file, setting aside what is no ledger of ours: a result code.
    int connect();
    int connectNewer();
    void closeFile();
    // After a failed call: damage is moved aside and true returned, so the
    // caller tries once more on a new ledger; other troubles are told.
    bool failed(int code);
    // An older schema's file (`from`): copied aside, then migrated in one
    // transaction.
    int migrate(sqlite3* db, int from);

    std::string path_;
    Messages& messages_;
    Statements& statements_;
    QueryDeadline deadline_;
    std::chrono::steady_clock::time_point busyUntil_;  // of the call running
    SqliteHandle db_;
    int file_ = -1;  // the file verified, open as long as SQLite has it open
    int lock_ = -1;  // the lock file beside it, open as long as this ledger lives
    std::string trouble_;
    bool readOnly_ = false;
    std::uint64_t openings_ = 0;
    bool told_ = false;
    bool writing_ = false;
};

// The copies a kill left half written beside the ledger at `path`, removed.
void RemoveHalfCopies(const std::string& path);

template <typename Step>
bool LedgerFile::retrying(Step step) {
    // Some locks SQLite does not wait for (another instance changing the
    // journal, or making the ledger): the wait is made here, as short.
    busyUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
    for (int attempt = 0; attempt < 2;) {
        trouble_.clear();
        const int code = step();
        if (code == SQLITE_OK) return true;
        if ((code & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() < busyUntil_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!failed(code)) return false;
        ++attempt;
    }
    return false;
}

}  // namespace tarmuno::ui
