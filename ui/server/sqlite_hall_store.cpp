#include "tarmuno/ui/server/sqlite_hall_store.hpp"

#include "tarmuno/ui/server/hall_schema.hpp"

#include <set>

namespace tarmuno::ui {

namespace {

struct Statement {
    sqlite3_stmt* handle = nullptr;
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr) != SQLITE_OK)
            handle = nullptr;
    }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return handle != nullptr; }
    void text(int index, const std::string& value) {
        sqlite3_bind_text(handle, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
    // An empty text as NULL: a change without a receipt holds none.
    void textOrNull(int index, const std::string& value) {
        if (value.empty())
            sqlite3_bind_null(handle, index);
        else
            text(index, value);
    }
    void integer(int index, std::int64_t value) { sqlite3_bind_int64(handle, index, value); }
    std::string columnText(int index) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle, index));
        return bytes ? std::string(bytes,
                                   static_cast<std::size_t>(sqlite3_column_bytes(handle, index)))
                     : std::string();
    }
};

// The columns of kChangeColumnNames from `first` on.
void BindChange(Statement& statement, int first, const HallChange& change) {
    statement.text(first, change.id);
    statement.text(first + 1, change.stayId);
    statement.text(first + 2, change.counter);
    statement.text(first + 3, change.kind);
    statement.integer(first + 4, change.table);
    statement.integer(first + 5, change.madeAt);
    statement.integer(first + 6, change.amount);
    statement.textOrNull(first + 7, change.receipt);
    statement.text(first + 8, change.body);
}

HallChange ChangeAt(Statement& statement, int first) {
    HallChange change;
    change.id = statement.columnText(first);
    change.stayId = statement.columnText(first + 1);
    change.counter = statement.columnText(first + 2);
    change.kind = statement.columnText(first + 3);
    change.table = sqlite3_column_int64(statement.handle, first + 4);
    change.madeAt = sqlite3_column_int64(statement.handle, first + 5);
    change.amount = sqlite3_column_int64(statement.handle, first + 6);
    change.receipt = statement.columnText(first + 7);
    change.body = statement.columnText(first + 8);
    return change;
}

std::string Placeholders(int count) {
    std::string text = "?";
    for (int i = 1; i < count; ++i) text += ", ?";
    return text;
}

}  // namespace

SqliteHallStore::SqliteHallStore(sqlite3* db) : SqliteHallStore(db, false) {}

SqliteHallStore::SqliteHallStore(sqlite3* db, bool owned) : db_(db), owned_(owned) {
    const MigrationResult migrated = MigrateSqlite(db_);
    ready_ = migrated.outcome == MigrationResult::Outcome::Done;
    if (!ready_) trouble_ = migrated.problem;
}

std::unique_ptr<SqliteHallStore> SqliteHallStore::open(const std::string& path,
                                                       std::string& problem) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        problem = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // The ledger writes the same file from the window's thread meanwhile.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    std::unique_ptr<SqliteHallStore> store(new SqliteHallStore(db, true));
    if (!store->ready()) {
        problem = store->trouble();
        return nullptr;
    }
    return store;
}

SqliteHallStore::~SqliteHallStore() {
    if (owned_) sqlite3_close(db_);
}

bool SqliteHallStore::fail(const char* what) {
    trouble_ = std::string(what) + ": " + sqlite3_errmsg(db_);
    return false;
}

bool SqliteHallStore::add(const HallChange& change) {
    Statement insert(db_, std::string("INSERT INTO ") + kOutbox + " (" + kChangeColumnNames +
                              ") VALUES (" + Placeholders(9) + ")");
    if (!insert) return fail("outbox");
    BindChange(insert, 1, change);
    if (sqlite3_step(insert.handle) != SQLITE_DONE) return fail("outbox");
    trouble_.clear();
    return true;
}

std::optional<std::string> SqliteHallStore::takeReceipt(std::string_view counter) {
    Statement next(db_,
                   "INSERT INTO receipt_numbers (counter, last) VALUES (?, 1)"
                   " ON CONFLICT (counter) DO UPDATE SET last = last + 1 RETURNING last");
    if (!next) return fail("receipt"), std::nullopt;
    next.text(1, std::string(counter));
    if (sqlite3_step(next.handle) != SQLITE_ROW) return fail("receipt"), std::nullopt;
    const std::int64_t number = sqlite3_column_int64(next.handle, 0);
    if (sqlite3_step(next.handle) != SQLITE_DONE) return fail("receipt"), std::nullopt;
    return ReceiptNumber(counter, number);
}

std::vector<HallChange> SqliteHallStore::read(const std::string& sql, std::int64_t limit) {
    std::vector<HallChange> changes;
    Statement select(db_, sql);
    if (!select) return fail("read"), changes;
    select.integer(1, limit);
    int status;
    while ((status = sqlite3_step(select.handle)) == SQLITE_ROW) {
        const bool numbered = sqlite3_column_count(select.handle) > 9;
        HallChange change = ChangeAt(select, numbered ? 1 : 0);
        if (numbered) change.serverSeq = sqlite3_column_int64(select.handle, 0);
        changes.push_back(std::move(change));
    }
    if (status != SQLITE_DONE) fail("read");
    return changes;
}

std::vector<HallChange> SqliteHallStore::pending(std::size_t limit) {
    return read(std::string("SELECT ") + kChangeColumnNames + " FROM " + kOutbox +
                    " ORDER BY rowid LIMIT ?",
                static_cast<std::int64_t>(limit));
}

bool SqliteHallStore::sent(const std::vector<std::string>& ids) {
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("sent");
    Statement remove(db_, std::string("DELETE FROM ") + kOutbox + " WHERE id = ?");
    bool ok = static_cast<bool>(remove);
    for (std::size_t i = 0; ok && i < ids.size(); ++i) {
        sqlite3_reset(remove.handle);
        remove.text(1, ids[i]);
        ok = sqlite3_step(remove.handle) == SQLITE_DONE;
    }
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    fail("sent");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

std::int64_t SqliteHallStore::pendingCount() {
    Statement count(db_, std::string("SELECT count(*) FROM ") + kOutbox);
    if (!count || sqlite3_step(count.handle) != SQLITE_ROW) return fail("count"), 0;
    return sqlite3_column_int64(count.handle, 0);
}

std::optional<std::int64_t> SqliteHallStore::pendingSince() {
    Statement oldest(db_,
                     std::string("SELECT made_at FROM ") + kOutbox + " ORDER BY rowid LIMIT 1");
    if (!oldest) return fail("since"), std::nullopt;
    if (sqlite3_step(oldest.handle) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(oldest.handle, 0);
}

std::int64_t SqliteHallStore::cursor() {
    Statement select(db_, "SELECT value FROM sync_state WHERE name = 'cursor'");
    if (!select) return fail("cursor"), 0;
    return sqlite3_step(select.handle) == SQLITE_ROW ? sqlite3_column_int64(select.handle, 0) : 0;
}

bool SqliteHallStore::copy(const std::vector<HallChange>& changes) {
    if (changes.empty()) return true;
    std::int64_t last = cursor();
    for (const HallChange& change : changes) {
        const std::string problem = ChangeProblem(change);
        if (!problem.empty() || change.serverSeq <= last) {
            trouble_ = "change " + std::to_string(change.serverSeq) + " from the server: " +
                       (problem.empty() ? std::string("out of order") : problem);
            return false;
        }
        last = change.serverSeq;
    }
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("copy");
    Statement insert(db_, std::string("INSERT INTO ") + kHallCopy + " (server_seq, " +
                              kChangeColumnNames + ") VALUES (" + Placeholders(10) +
                              ") ON CONFLICT (id) DO NOTHING");
    Statement move(db_,
                   "INSERT INTO sync_state (name, value) VALUES ('cursor', ?)"
                   " ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    bool ok = insert && move;
    for (std::size_t i = 0; ok && i < changes.size(); ++i) {
        sqlite3_reset(insert.handle);
        insert.integer(1, changes[i].serverSeq);
        BindChange(insert, 2, changes[i]);
        ok = sqlite3_step(insert.handle) == SQLITE_DONE;
    }
    if (ok) {
        move.integer(1, last);
        ok = sqlite3_step(move.handle) == SQLITE_DONE;
    }
    if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        trouble_.clear();
        return true;
    }
    fail("copy");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

std::vector<HallChange> SqliteHallStore::hallChanges() {
    return read(std::string("SELECT server_seq, ") + kChangeColumnNames + " FROM " + kHallCopy +
                    " ORDER BY server_seq LIMIT ?",
                -1);
}

std::vector<HallChange> SqliteHallStore::knownChanges() {
    std::vector<HallChange> changes = hallChanges();
    std::set<std::string> copied;
    for (const HallChange& change : changes) copied.insert(change.id);
    // One the server took whose outbox row is not yet gone is there once.
    for (HallChange& mine : pending(static_cast<std::size_t>(-1) >> 1))
        if (!copied.contains(mine.id)) changes.push_back(std::move(mine));
    return changes;
}

std::vector<HallChange> SqliteHallStore::othersOpen(const std::string& counter) {
    std::vector<HallChange> open;
    Statement select(db_, std::string("SELECT ") + kChangeColumnNames +
                              ", (SELECT min(f.made_at) FROM " + kHallCopy +
                              " f WHERE f.stay_id = h.stay_id) FROM " + kHallCopy +
                              " h WHERE h.counter <> ?1 AND h.kind IN ('acildi', 'tasindi')"
                              " AND h.server_seq = (SELECT max(l.server_seq) FROM " +
                              kHallCopy +
                              " l WHERE l.stay_id = h.stay_id) ORDER BY h.counter, h.table_no");
    if (!select) return fail("others"), open;
    select.text(1, counter);
    int status;
    while ((status = sqlite3_step(select.handle)) == SQLITE_ROW) {
        HallChange change = ChangeAt(select, 0);
        change.madeAt = sqlite3_column_int64(select.handle, 9);
        open.push_back(std::move(change));
    }
    if (status != SQLITE_DONE) fail("others");
    return open;
}

}  // namespace tarmuno::ui
