// A counter's outbox and its copy of the hall's changes, in SQLite beside
// its ledger: on the ledger's own connection, so a stay and its change are
// written in one transaction, or on a connection of its own (the sync
// worker's) to the same file.
#pragma once

#include "tarmuno/hall.hpp"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace tarmuno::ui {

class SqliteHallStore final : public Outbox, public HallCopy {
public:
    // On a connection of the caller's, which it keeps; the tables are
    // brought up to date here. ready() tells whether that went well.
    explicit SqliteHallStore(sqlite3* db);
    // On a connection of its own to `path`, made when missing.
    static std::unique_ptr<SqliteHallStore> open(const std::string& path, std::string& problem);
    ~SqliteHallStore() override;
    SqliteHallStore(const SqliteHallStore&) = delete;
    SqliteHallStore& operator=(const SqliteHallStore&) = delete;

    bool ready() const { return ready_; }
    // What went wrong last, for the log; empty when nothing did.
    const std::string& trouble() const { return trouble_; }

    bool add(const HallChange& change) override;
    std::optional<std::string> takeReceipt(std::string_view counter) override;
    std::vector<HallChange> pending(std::size_t limit) override;
    bool sent(const std::vector<std::string>& ids) override;
    std::int64_t pendingCount() override;
    std::optional<std::int64_t> pendingSince() override;

    std::int64_t cursor() override;
    bool copy(const std::vector<HallChange>& changes) override;
    // The hall's changes copied so far, in the server's order.
    std::vector<HallChange> hallChanges();
    // Those, then this counter's own not yet sent: the hall as this counter knows it.
    std::vector<HallChange> knownChanges();
    // The stays other counters than `counter` have open, as the copy has
    // them: each its last change, `madeAt` its first's. By counter and table.
    std::vector<HallChange> othersOpen(const std::string& counter);

private:
    SqliteHallStore(sqlite3* db, bool owned);
    bool fail(const char* what);
    std::vector<HallChange> read(const std::string& sql, std::int64_t limit);

    sqlite3* db_ = nullptr;
    bool owned_ = false;
    bool ready_ = false;
    std::string trouble_;
};

}  // namespace tarmuno::ui
