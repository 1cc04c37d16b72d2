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

std::vector<Migration> MakeMigrations() {
    const std::string columns = kChangeColumns;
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
    return {first};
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
