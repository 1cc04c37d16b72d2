// A counter of a hall: what its ledger keeps for the hall's server, in the
// ledger's own file and in the very transaction of each change (a stay
// opened, billed, resumed, moved, voided or taken away, a shift closed), so
// that no change is ever kept without the row that sends it, or the other
// way round. Its tables keep their own count of migrations
// (schema_migrations), never the ledger's user_version.
#pragma once

#include "sqlite_support.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/uuid7.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace tarmuno::ui {

class SqliteHallStore;

class LedgerHall {
public:
    // `counter`: this counter's name, as IsCounterName takes it.
    explicit LedgerHall(std::string counter);
    ~LedgerHall();
    LedgerHall(const LedgerHall&) = delete;
    LedgerHall& operator=(const LedgerHall&) = delete;

    const std::string& counter() const { return counter_; }
    // On the ledger's connection as it opens: the hall's tables made or
    // brought up to date. SQLITE_OK, or a code with why in `problem`.
    int attach(sqlite3* db, std::string& problem);
    void detach();

    // Within the caller's transaction on the attached connection: the
    // change to stay `stay` kept to send. A result code.
    int record(std::int64_t stay, std::string_view kind, int table, std::int64_t amount,
               std::int64_t receipt = 0, const std::string& body = {});
    // A shift closed: `number` its Z report.
    int recordShift(std::int64_t number, std::int64_t takings);
    // A stay taken away: its id may be the next stay's, which is another.
    int forget(std::int64_t stay);
    // Changes not yet on the server; -1 when it cannot be told.
    std::int64_t waiting();

private:
    int stayId(std::int64_t stay, std::string& id);
    int add(const std::string& stay, std::string_view kind, int table, std::int64_t amount,
            std::int64_t receipt, const std::string& body);

    std::string counter_;
    std::mt19937_64 bits_;  // the window's thread's alone
    Uuid7Generator ids_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<SqliteHallStore> store_;  // its tables made or brought up to date
    Statement findStay_, keepStay_, addChange_;
};

}  // namespace tarmuno::ui
