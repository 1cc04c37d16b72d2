// The hall ledger's tables, on the server (PostgreSQL) and beside each
// counter's ledger (SQLite): one numbered migration a step, each in one
// transaction, recorded in schema_migrations on both. (A counter's ledger
// file numbers its own schema in user_version; these tables share the file
// and keep their own count.) A schema newer than this program's is refused
// and left as it is.
#pragma once

#include <sqlite3.h>

#include <QSqlDatabase>

#include <string>
#include <vector>

namespace tarmuno::ui {

// A change as both sides keep it: ids made on the counter (UUIDv7 text),
// Unix seconds and amounts as 64-bit integers. The same text in both, for
// the kinds `kinds` (a list of quoted texts) names: each migration its own.
std::string ChangeColumns(const char* kinds);
// The kinds the latest migration takes.
inline constexpr const char* kChangeKinds =
    "'acildi', 'kapandi', 'iptal', 'silindi', 'tasindi', 'vardiya'";
// The columns in that order, for statements that read or write them all.
inline constexpr const char* kChangeColumnNames =
    "id, stay_id, counter, kind, table_no, made_at, amount, receipt, body";

// The server's one table of the hall's changes, numbered as it takes them.
inline constexpr const char* kServerChanges = "changes";
// A counter's: what it must still send, and its copy of the hall's.
inline constexpr const char* kOutbox = "outbox";
inline constexpr const char* kHallCopy = "hall_changes";
// Beside a counter's ledger: the hall's id for each of its stays.
inline constexpr const char* kHallStays = "hall_stays";
// Every table the hall keeps beside a counter's ledger: the ledger's own
// check of its file takes them for none of its own and leaves them be.
inline constexpr const char* kHallTablesList =
    "'schema_migrations', 'outbox', 'hall_changes', 'sync_state', 'receipt_numbers',"
    " 'hall_stays'";
// Who hears of a new change: `stay_id:server_seq`, a hint and nothing more.
inline constexpr const char* kChangeChannel = "tarmuno_changes";
// Pushes into `changes` take this transaction lock first, so the numbers
// are committed in the order they were given and a reader that saw number n
// never later finds a smaller one appear.
inline constexpr long long kPushLock = 0x7461726d756e6f01;  // "tarmuno" 1
inline constexpr long long kMigrationLock = 0x7461726d756e6f00;

struct Migration {
    int version = 0;
    std::vector<std::string> sqlite;    // beside a counter's ledger
    std::vector<std::string> postgres;  // on the server
};
const std::vector<Migration>& HallMigrations();
int LatestHallSchema();

struct MigrationResult {
    enum class Outcome { Done, Newer, Failed };
    Outcome outcome = Outcome::Failed;
    int version = 0;      // the schema's version afterwards (or found, when newer)
    std::string problem;  // why, when not done
};
// Brings the tables up to date, a step a transaction. On SQLite the caller
// has set how long to wait for another connection's lock; on PostgreSQL
// counters migrating at once take turns under an advisory lock.
MigrationResult MigrateSqlite(sqlite3* db);
MigrationResult MigratePostgres(QSqlDatabase& db);

}  // namespace tarmuno::ui
