#include "tarmuno/ui/server/hall_schema.hpp"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tarmuno::ui {

namespace {

constexpr const char* kMigrationsTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    " version BIGINT NOT NULL PRIMARY KEY,"
    " applied_at BIGINT NOT NULL)";
constexpr const char* kCurrentVersion = "SELECT coalesce(max(version), 0) FROM schema_migrations";
constexpr const char* kRecordVersion =
    "INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)";

}  // namespace

std::string ChangeColumns(const char* kinds) {
    return std::string(
               "id TEXT NOT NULL PRIMARY KEY CHECK (length(id) = 36),"
               " stay_id TEXT NOT NULL CHECK (length(stay_id) = 36),"
               " counter TEXT NOT NULL CHECK (length(counter) BETWEEN 1 AND 16),"
               " kind TEXT NOT NULL CHECK (kind IN (") +
           kinds +
           ")),"
           " table_no BIGINT NOT NULL CHECK (table_no >= 1),"
           " made_at BIGINT NOT NULL,"
           " amount BIGINT NOT NULL CHECK (amount >= 0),"
           " receipt TEXT CHECK (length(receipt) BETWEEN 1 AND 32),"
           " body TEXT NOT NULL DEFAULT '' CHECK (length(body) <= 4000)";
}

namespace {

// SQLite changes a CHECK only by making the table anew: `table` made again
// with `head` before the change's columns, its rows copied in their order.
std::vector<std::string> RemadeTable(const std::string& table, const std::string& head,
                                     const std::string& columns) {
    const std::string names = head.empty() ? std::string(kChangeColumnNames)
                                           : std::string("server_seq, ") + kChangeColumnNames;
    return {"CREATE TABLE " + table + "_new (" + head + columns + ")",
            "INSERT INTO " + table + "_new (" + names + ") SELECT " + names + " FROM " + table +
                " ORDER BY rowid",
            "DROP TABLE " + table, "ALTER TABLE " + table + "_new RENAME TO " + table};
}

std::vector<Migration> MakeMigrations() {
    const std::string columns = ChangeColumns("'acildi', 'kapandi', 'iptal', 'silindi'");
    Migration first;
    first.version = 1;
    first.sqlite = {
        std::string("CREATE TABLE ") + kOutbox + " (" + columns + ")",
        std::string("CREATE TABLE ") + kHallCopy + " (server_seq BIGINT NOT NULL UNIQUE, " +
            columns + ")",
        std::string("CREATE UNIQUE INDEX hall_changes_receipt ON ") + kHallCopy +
            " (receipt) WHERE receipt IS NOT NULL",
        std::string("CREATE INDEX hall_changes_stay ON ") + kHallCopy + " (stay_id)",
        "CREATE TABLE sync_state (name TEXT NOT NULL PRIMARY KEY, value BIGINT NOT NULL)",
        "CREATE TABLE receipt_numbers ("
        " counter TEXT NOT NULL PRIMARY KEY, last BIGINT NOT NULL CHECK (last >= 1))",
    };
    first.postgres = {
        std::string("CREATE TABLE ") + kServerChanges +
            " (server_seq BIGINT GENERATED ALWAYS AS IDENTITY UNIQUE, " + columns + ")",
        std::string("CREATE UNIQUE INDEX changes_receipt ON ") + kServerChanges +
            " (receipt) WHERE receipt IS NOT NULL",
        std::string("CREATE INDEX changes_stay ON ") + kServerChanges + " (stay_id)",
        std::string("CREATE FUNCTION changes_notify() RETURNS trigger LANGUAGE plpgsql AS $$"
                    " BEGIN PERFORM pg_notify('") +
            kChangeChannel + "', NEW.stay_id || ':' || NEW.server_seq); RETURN NULL; END $$",
        std::string("CREATE TRIGGER changes_notify AFTER INSERT ON ") + kServerChanges +
            " FOR EACH ROW EXECUTE FUNCTION changes_notify()",
    };
    // Moves and shift closes are changes too; each stay of a counter's
    // ledger has the hall's id for it.
    Migration second;
    second.version = 2;
    const std::string now = ChangeColumns(kChangeKinds);
    second.sqlite = RemadeTable(kOutbox, "", now);
    for (std::string& sql :
         RemadeTable(kHallCopy, "server_seq BIGINT NOT NULL UNIQUE, ", now))
        second.sqlite.push_back(std::move(sql));
    second.sqlite.push_back(first.sqlite[2]);
    second.sqlite.push_back(first.sqlite[3]);
    second.sqlite.push_back(std::string("CREATE TABLE ") + kHallStays +
                            " (kalis INTEGER NOT NULL PRIMARY KEY,"
                            " stay_id TEXT NOT NULL UNIQUE CHECK (length(stay_id) = 36))");
    second.postgres = {std::string("ALTER TABLE ") + kServerChanges +
                       " DROP CONSTRAINT changes_kind_check, ADD CONSTRAINT changes_kind_check"
                       " CHECK (kind IN (" +
                       kChangeKinds + "))"};
    return {first, second};
}

MigrationResult Failed(std::string problem, int version) {
    return {MigrationResult::Outcome::Failed, version, std::move(problem)};
}

// ---- SQLite

bool Exec(sqlite3* db, const std::string& sql, std::string& problem) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    problem = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

bool SqliteVersion(sqlite3* db, int& version, std::string& problem) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kCurrentVersion, -1, &statement, nullptr) != SQLITE_OK) {
        problem = sqlite3_errmsg(db);
        return false;
    }
    const bool ok = sqlite3_step(statement) == SQLITE_ROW;
    version = ok ? sqlite3_column_int(statement, 0) : 0;
    if (!ok) problem = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return ok;
}

bool SqliteRecord(sqlite3* db, int version, std::string& problem) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kRecordVersion, -1, &statement, nullptr) != SQLITE_OK) {
        problem = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_int(statement, 1, version);
    sqlite3_bind_int64(statement, 2, QDateTime::currentSecsSinceEpoch());
    const bool ok = sqlite3_step(statement) == SQLITE_DONE;
    if (!ok) problem = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return ok;
}

// ---- PostgreSQL

bool Exec(QSqlDatabase& db, const std::string& sql, std::string& problem) {
    QSqlQuery query(db);
    if (query.exec(QString::fromStdString(sql))) return true;
    problem = query.lastError().text().toStdString();
    return false;
}

}  // namespace

const std::vector<Migration>& HallMigrations() {
    static const std::vector<Migration> migrations = MakeMigrations();
    return migrations;
}

int LatestHallSchema() { return HallMigrations().back().version; }

MigrationResult MigrateSqlite(sqlite3* db) {
    std::string problem;
    int version = 0;
    for (const Migration& step : HallMigrations()) {
        // Taking the write lock first: two connections never both see the
        // old version and both apply the step.
        if (!Exec(db, "BEGIN IMMEDIATE", problem)) return Failed(problem, version);
        bool ok = Exec(db, kMigrationsTable, problem) && SqliteVersion(db, version, problem);
        if (ok && version > LatestHallSchema()) {
            Exec(db, "ROLLBACK", problem);
            return {
                MigrationResult::Outcome::Newer, version,
                "the hall tables are of a newer program (schema " + std::to_string(version) + ")"};
        }
        if (ok && version < step.version) {
            for (const std::string& sql : step.sqlite)
                if (!(ok = Exec(db, sql, problem))) break;
            ok = ok && SqliteRecord(db, step.version, problem);
            if (ok) version = step.version;
        }
        std::string ignored;
        if (!ok || !Exec(db, "COMMIT", problem)) {
            Exec(db, "ROLLBACK", ignored);
            SqliteVersion(db, version, ignored);
            return Failed(problem, version);
        }
    }
    return {MigrationResult::Outcome::Done, version, {}};
}

MigrationResult MigratePostgres(QSqlDatabase& db) {
    std::string problem;
    int version = 0;
    for (const Migration& step : HallMigrations()) {
        if (!db.transaction()) return Failed(db.lastError().text().toStdString(), version);
        QSqlQuery query(db);
        bool ok =
            query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLock)) &&
            Exec(db, kMigrationsTable, problem) &&
            query.exec(QString::fromLatin1(kCurrentVersion)) && query.next();
        if (!ok && problem.empty()) problem = query.lastError().text().toStdString();
        if (ok) version = query.value(0).toInt();
        query.finish();
        const int before = version;
        if (ok && version > LatestHallSchema()) {
            db.rollback();
            return {MigrationResult::Outcome::Newer, version,
                    "the server's hall tables are of a newer program (schema " +
                        std::to_string(version) + ")"};
        }
        if (ok && version < step.version) {
            for (const std::string& sql : step.postgres)
                if (!(ok = Exec(db, sql, problem))) break;
            if (ok) {
                QSqlQuery record(db);
                record.prepare(QString::fromLatin1(kRecordVersion));
                record.addBindValue(step.version);
                record.addBindValue(QDateTime::currentSecsSinceEpoch());
                ok = record.exec();
                if (!ok) problem = record.lastError().text().toStdString();
            }
            if (ok) version = step.version;
        }
        if (!ok || !db.commit()) {
            if (ok) problem = db.lastError().text().toStdString();
            db.rollback();
            return Failed(problem, before);
        }
    }
    return {MigrationResult::Outcome::Done, version, {}};
}

}  // namespace tarmuno::ui
