// The ledger file's whole schema: the first one's table and index, what the
// second adds, what the schema check makes of a file, and the pieces of SQL
// and the rows every part of the ledger reads and writes.
#pragma once

#include "sqlite_support.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarmuno::ui {

// The first schema as SQLite keeps its text: what was created after the
// name, behind "CREATE TABLE " or "CREATE INDEX ".
inline constexpr const char* kTable =
    "kalislar("
    " id INTEGER PRIMARY KEY,"
    " gun TEXT NOT NULL,"
    " acilis TEXT NOT NULL,"
    " kapanis TEXT,"
    " baslangic TEXT NOT NULL,"
    " cikis TEXT NOT NULL,"
    " dakika INTEGER NOT NULL,"
    " saat_ucreti INTEGER NOT NULL,"
    " ucret INTEGER NOT NULL,"
    " calisma TEXT NOT NULL,"
    " pencere INTEGER NOT NULL,"
    " durum TEXT NOT NULL)";
inline constexpr const char* kIndex = "kalislar_gun ON kalislar(gun, acilis, id)";

// Each piece as SQLite keeps its text, behind "CREATE TABLE " or "CREATE
// INDEX ", so the schema check compares them as they stand. Events are only
// ever appended: the program has no statement that changes or deletes one.
// A stay a close covered carries its Z report's number and is never
// written again; the partial index keeps the stays no close has covered
// yet at hand however long the history grows.
// The day's figures read from the index alone, however long the day; a
// ledger made before it gets it when first opened to write.
inline constexpr const char* kSummaryIndex = "kalislar_ozet ON kalislar(gun, pencere, durum, ucret)";
// Each part of a day (closed, open, voided) newest first, by closing time or
// while open by opening time, a stretch at a time however long the day.
inline constexpr const char* kPartIndex =
    "kalislar_bolum ON kalislar(durum, coalesce(kapanis, acilis))";
inline constexpr const char* kShiftColumn = "vardiya INTEGER";
inline constexpr const char* kUnsealedIndex =
    "kalislar_muhursuz ON kalislar(id) WHERE vardiya IS NULL";
inline constexpr const char* kEventTable =
    "olaylar("
    " id INTEGER PRIMARY KEY,"
    " zaman TEXT NOT NULL,"
    " tur TEXT NOT NULL,"
    " kalis INTEGER,"
    " masa INTEGER,"
    " onceki_masa INTEGER,"
    " pencere INTEGER,"
    " tutar INTEGER,"
    " neden TEXT,"
    " vardiya INTEGER)";
inline constexpr const char* kEventIndex = "olaylar_kalis ON olaylar(kalis)";
inline constexpr const char* kCloseTable =
    "vardiyalar("
    " no INTEGER PRIMARY KEY,"
    " acilis TEXT,"
    " kapanis TEXT NOT NULL,"
    " kalis INTEGER NOT NULL,"
    " toplam INTEGER NOT NULL,"
    " kasa INTEGER NOT NULL,"
    " beklenen INTEGER NOT NULL,"
    " sayilan INTEGER NOT NULL,"
    " fark INTEGER NOT NULL,"
    " rapor TEXT NOT NULL)";

// From the first schema to the second, inside the caller's transaction.
inline std::string SecondSchemaSql() {
    return std::string("ALTER TABLE kalislar ADD COLUMN ") + kShiftColumn +
           ";CREATE INDEX IF NOT EXISTS " + kSummaryIndex + ";CREATE INDEX IF NOT EXISTS " +
           kPartIndex + ";CREATE INDEX " + kUnsealedIndex +
           ";CREATE TABLE " + kEventTable + ";CREATE INDEX " + kEventIndex + ";CREATE TABLE " +
           kCloseTable + ";PRAGMA user_version = 2;";
}

// A new ledger, in the current schema, inside the caller's transaction.
std::string NewLedgerSql();

// OursUnindexed: made before the day's figures or its parts had an index.
enum class Kind { Empty, First, Ours, OursUnindexed, Newer, Foreign };
// What the file is, from its schema and version, before anything else is
// read or written.
int InspectSchema(sqlite3* db, QueryDeadline& deadline, Kind& kind);
// What the schema check made of the file: its rows read as which schema's,
// or nothing when it is no ledger of ours.
std::optional<int> VersionOf(Kind kind);

// Which rows a day's statements read: the calendar date's (?1), or with a
// day start past midnight, the business day's (?1 to ?4); BindDay binds them.
std::string DayWhere(int dayStart);
void BindDay(sqlite3_stmt* statement, const Date& date, int dayStart);
// The stay's columns as a row is read, in the order DecodeStay's row takes
// them; a first-schema file has no Z report column.
std::string StayColumns(int version);
// The day's stays, oldest first.
std::string DaySelectSql(int version, int dayStart);
// The row at `select`, whose columns are StayColumns' own.
StayRow StayRowAt(sqlite3_stmt* select);

// One event, appended; the table is never written any other way.
struct Event {
    DateTime at;
    const char* kind;  // hesap, iptal, devam, tasima, vardiya
    std::int64_t stay = 0;
    int table = 0;
    int fromTable = 0;
    int window = 0;
    std::optional<std::int64_t> amount;
    std::string reason;
    std::int64_t shift = 0;
};

int AppendEvent(sqlite3* db, const Event& event);

// The stored row a save or a void is about to change.
struct Before {
    std::string state;
    int window = 0;
    bool sealed = false;
};

int ReadBefore(sqlite3* db, std::int64_t id, std::optional<Before>& before);

// Now, on the local clock, as an event is stamped.
DateTime LocalNow();

}  // namespace tarmuno::ui
