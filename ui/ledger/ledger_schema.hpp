// The ledger file's whole schema: the first one's table and index, what the
// second adds, what the schema check makes of a file, and the pieces of SQL
// and the rows every part of the ledger reads and writes.
#pragma once

#include "sqlite_support.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarmuno::ui {

// 2: events, voids and shift closes; 3: the amounts collected, and one open
// stay a table; 4: tariff versions, a stay's version, class and pauses. An
// older file is copied aside and migrated when it is first opened to write.
inline constexpr int kSchemaVersion = 4;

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

// The third schema's: every amount collected, or given back by a void, is a
// row of its own, sealed by the close that counted it; a table has at most
// one open stay, but for the ones a migration found beside a newer open one
// on the same table, which are set aside (ayri) until brought back.
inline constexpr const char* kAsideColumn = "ayri INTEGER";
inline constexpr const char* kOpenTableIndex =
    "kalislar_acik_masa ON kalislar(pencere) WHERE durum = 'acik' AND ayri IS NULL";
inline constexpr const char* kCollectionTable =
    "tahsilatlar("
    " id INTEGER PRIMARY KEY,"
    " zaman TEXT NOT NULL,"
    " masa INTEGER NOT NULL,"
    " kalis INTEGER NOT NULL,"
    " tutar INTEGER NOT NULL,"
    " fis INTEGER NOT NULL,"
    " vardiya INTEGER)";
inline constexpr const char* kCollectionIndex = "tahsilatlar_kalis ON tahsilatlar(kalis)";
inline constexpr const char* kUnsealedCollections =
    "tahsilatlar_muhursuz ON tahsilatlar(id) WHERE vardiya IS NULL";

// From the first schema to the second, inside the caller's transaction.
inline std::string SecondSchemaSql() {
    return std::string("ALTER TABLE kalislar ADD COLUMN ") + kShiftColumn +
           ";CREATE INDEX IF NOT EXISTS " + kSummaryIndex + ";CREATE INDEX IF NOT EXISTS " +
           kPartIndex + ";CREATE INDEX " + kUnsealedIndex +
           ";CREATE TABLE " + kEventTable + ";CREATE INDEX " + kEventIndex + ";CREATE TABLE " +
           kCloseTable + ";PRAGMA user_version = 2;";
}

// From the second schema to the third, inside the caller's transaction. Of
// several open stays on one table the newest keeps it; the others are set
// aside, open as they were. What each bill asked (its event) was collected,
// in the shift whose close came after it, a stay's last in the shift that
// sealed it; a stay billed before there were events collected its fee; a
// void gave back all of it. So the shift running keeps the expected cash it
// had, and a stay resumed after it was paid is asked only the rest.
inline std::string ThirdSchemaSql() {
    return std::string("CREATE INDEX IF NOT EXISTS ") + kSummaryIndex +
           ";CREATE INDEX IF NOT EXISTS " + kPartIndex + ";ALTER TABLE kalislar ADD COLUMN " +
           kAsideColumn +
           ";UPDATE kalislar SET ayri = 1 WHERE durum = 'acik' AND EXISTS (SELECT 1 FROM kalislar"
           " n WHERE n.durum = 'acik' AND n.pencere = kalislar.pencere AND (n.acilis >"
           " kalislar.acilis OR (n.acilis = kalislar.acilis AND n.id > kalislar.id)))"
           ";CREATE UNIQUE INDEX " + kOpenTableIndex + ";CREATE TABLE " + kCollectionTable +
           ";CREATE INDEX " + kCollectionIndex + ";CREATE INDEX " + kUnsealedCollections +
           ";INSERT INTO tahsilatlar(zaman, masa, kalis, tutar, fis, vardiya)"
           " SELECT zaman, masa, kalis, tutar, kalis, vardiya FROM (SELECT o.zaman,"
           " coalesce(o.masa, k.pencere) AS masa, o.kalis, o.tutar, o.id, CASE WHEN k.durum <>"
           " 'acik' AND o.id = (SELECT max(l.id) FROM olaylar l WHERE l.kalis = k.id AND l.tur ="
           " 'hesap') THEN k.vardiya ELSE (SELECT min(v.no) FROM vardiyalar v WHERE v.kapanis >="
           " o.zaman) END AS vardiya FROM olaylar o JOIN kalislar k ON k.id = o.kalis WHERE"
           " o.tur = 'hesap' AND o.tutar IS NOT NULL"
           " UNION ALL SELECT kapanis, pencere, id, ucret, NULL, vardiya FROM kalislar k"
           " WHERE durum <> 'acik' AND kapanis IS NOT NULL AND NOT EXISTS (SELECT 1 FROM olaylar"
           " o WHERE o.kalis = k.id AND o.tur = 'hesap' AND o.tutar IS NOT NULL))"
           " ORDER BY zaman, kalis, id"
           ";INSERT INTO tahsilatlar(zaman, masa, kalis, tutar, fis, vardiya)"
           " SELECT coalesce((SELECT max(zaman) FROM olaylar o WHERE o.kalis = k.id AND"
           " o.tur = 'iptal'), k.kapanis), pencere, id, -(SELECT sum(t.tutar) FROM tahsilatlar t"
           " WHERE t.kalis = k.id), id, vardiya FROM kalislar k"
           " WHERE durum = 'iptal' AND kapanis IS NOT NULL ORDER BY kapanis, id"
           ";PRAGMA user_version = 3;";
}

// The fourth schema's: every tariff version published, as its file reads,
// never changed once written; which is in force, a row each time that
// changed (the last one counts; no version: the calculator's flat rate);
// a stay's version (none: the flat rate) and class; its pauses.
inline constexpr const char* kTariffColumn = "tarife INTEGER";
inline constexpr const char* kClassColumn = "sinif TEXT";
inline constexpr const char* kTariffTable =
    "tarifeler("
    " surum INTEGER PRIMARY KEY,"
    " metin TEXT NOT NULL,"
    " zaman TEXT NOT NULL)";
inline constexpr const char* kInForceTable =
    "tarife_yururluk("
    " id INTEGER PRIMARY KEY,"
    " surum INTEGER,"
    " zaman TEXT NOT NULL)";
inline constexpr const char* kPauseTable =
    "molalar("
    " id INTEGER PRIMARY KEY,"
    " kalis INTEGER NOT NULL,"
    " baslangic TEXT NOT NULL,"
    " bitis TEXT)";
inline constexpr const char* kPauseIndex = "molalar_kalis ON molalar(kalis, id)";

// From the third schema to the fourth, inside the caller's transaction:
// every stay stored so far was priced by the flat rate.
inline std::string FourthSchemaSql() {
    return std::string("ALTER TABLE kalislar ADD COLUMN ") + kTariffColumn +
           ";ALTER TABLE kalislar ADD COLUMN " + kClassColumn + ";CREATE TABLE " + kTariffTable +
           ";CREATE TABLE " + kInForceTable + ";CREATE TABLE " + kPauseTable + ";CREATE INDEX " +
           kPauseIndex + ";PRAGMA user_version = 4;";
}

// The open stays begun on the days ?1 to ?2, found through the parts'
// index (?3 and ?4 are the moments those days begin and end), not by
// reading the days.
inline constexpr const char* kOpenStaysWhere =
    " FROM kalislar WHERE durum = 'acik' AND coalesce(kapanis, acilis) >= ?3"
    " AND coalesce(kapanis, acilis) < ?4 AND gun BETWEEN ?1 AND ?2 ORDER BY acilis, id";

// A new ledger, in the current schema, inside the caller's transaction.
std::string NewLedgerSql();

// Second: the second schema, with or without the indexes added to it later.
// Computing: a newer program's whose tables would make SQLite compute
// something of the file's as they are read.
enum class Kind { Empty, First, Second, Third, Ours, Newer, Computing, Foreign };
// What the file is, from its schema and version, before anything else is
// read or written.
int InspectSchema(sqlite3* db, QueryDeadline& deadline, Kind& kind);
// What the schema check made of the file: its rows read as which schema's,
// or nothing when it is no ledger of ours.
std::optional<int> VersionOf(Kind kind);
// Why a file's rows are not read, in the user's words.
std::string UnreadText(Kind kind);

// A first-schema file's copy while it is written: it takes its own name
// only once whole. One a kill left is removed at the next start.
inline constexpr const char* kHalfCopy = ".yarim";

// Which rows a day's statements read: the calendar date's (?1), or with a
// day start past midnight, the business day's (?1 to ?4); BindDay binds them.
std::string DayWhere(int dayStart);
void BindDay(sqlite3_stmt* statement, const Date& date, int dayStart);
// The stay's columns as a row is read, in the order DecodeStay's row takes
// them; a first-schema file has no Z report column. Its tariff version
// follows (-1 for one the file never published), its class and its pauses,
// as "from/until" a pause, ';' between them (none before the fourth
// schema). With `paid`, from the third schema on, what was collected for the
// stay before its last bill (while open: all of it) follows.
std::string StayColumns(int version, bool paid = false);
// The day's stays, oldest first.
std::string DaySelectSql(int version, int dayStart, bool paid = false);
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
    std::string opened;  // whose row it is: a stay's opening never changes
    std::string state;
    std::int64_t fee = 0;
    int window = 0;
    bool sealed = false;
};

int ReadBefore(sqlite3* db, std::int64_t id, std::optional<Before>& before);

// What was collected for a stay, less what a void gave back.
int CollectedFor(sqlite3* db, std::int64_t stay, std::int64_t& collected);
// An amount into the drawer, or out of it (negative), under a receipt
// number of its own: the row's, past every number given before; `receipt`,
// when given, gets it.
int Collect(sqlite3* db, const DateTime& at, int table, std::int64_t stay, std::int64_t amount,
            std::int64_t* receipt = nullptr);

// Now, on the local clock, as an event is stamped.
DateTime LocalNow();

}  // namespace tarmuno::ui
