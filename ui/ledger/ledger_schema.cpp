#include "ledger_schema.hpp"

#include "tarmuno/ui/server/hall_schema.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

namespace tarmuno::ui {

std::string NewLedgerSql() {
    return std::string("CREATE TABLE IF NOT EXISTS ") + kTable + "; CREATE INDEX IF NOT EXISTS " +
           kIndex + ";" + SecondSchemaSql() + ThirdSchemaSql() + FourthSchemaSql();
}

// What the file is, from its schema and version, before anything else is
// read or written.
namespace {

// The newer program's schema, for the tables this one reads: plain tables,
// no column computed or hidden or with an expression for its default, and
// no index on an expression or a part of a table unless it is this
// program's own.
int plainSchema(sqlite3* db, bool& plain) {
    plain = false;
    int code = SQLITE_OK;
    const Statement pieces =
        Prepared(db,
                 "SELECT type, name, coalesce(sql, '') FROM sqlite_master"
                 " WHERE tbl_name IN ('kalislar', 'olaylar', 'vardiyalar', 'tahsilatlar',"
                 " 'tarifeler', 'tarife_yururluk', 'molalar')",
                 code);
    if (code != SQLITE_OK) return code;
    const Statement columns = Prepared(
        db, "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden <> 0 OR dflt_value LIKE '(%'",
        code);
    if (code != SQLITE_OK) return code;
    const Statement keys =
        Prepared(db, "SELECT count(*) FROM pragma_index_xinfo(?1) WHERE cid < -1", code);
    if (code != SQLITE_OK) return code;
    const auto counted = [&](sqlite3_stmt* count, const std::string& name, std::int64_t& found) {
        sqlite3_reset(count);
        BindText(count, 1, name);
        const int step = sqlite3_step(count);
        if (step != SQLITE_ROW) return step;
        found = sqlite3_column_int64(count, 0);
        return SQLITE_OK;
    };
    while ((code = sqlite3_step(pieces.get())) == SQLITE_ROW) {
        const std::string type = ColumnText(pieces.get(), 0);
        const std::string name = ColumnText(pieces.get(), 1);
        const std::string sql = ColumnText(pieces.get(), 2);
        std::int64_t found = 0;
        if (type == "table") {
            if (!sql.starts_with("CREATE TABLE ")) return SQLITE_OK;  // a virtual one
            if ((code = counted(columns.get(), name, found)) != SQLITE_OK) return code;
        } else if (type == "index") {
            const bool own = sql == std::string("CREATE INDEX ") + kPartIndex ||
                             sql == std::string("CREATE INDEX ") + kUnsealedIndex ||
                             sql == std::string("CREATE UNIQUE INDEX ") + kOpenTableIndex ||
                             sql == std::string("CREATE INDEX ") + kUnsealedCollections;
            if (!own && sql.find(" WHERE ") != std::string::npos) return SQLITE_OK;
            if (!own && (code = counted(keys.get(), name, found)) != SQLITE_OK) return code;
        }
        if (found != 0) return SQLITE_OK;
    }
    if (code != SQLITE_DONE) return code;
    plain = true;
    return SQLITE_OK;
}

}  // namespace

int InspectSchema(sqlite3* db, QueryDeadline& deadline, Kind& kind) {
    deadline.start();
    int code = SQLITE_OK;
    const Statement version = Prepared(db, "PRAGMA user_version", code);
    if (code != SQLITE_OK) return code;
    if ((code = sqlite3_step(version.get())) != SQLITE_ROW) return code;
    const int number = sqlite3_column_int(version.get(), 0);
    if (number > kSchemaVersion) {
        bool plain = false;
        code = plainSchema(db, plain);
        kind = plain ? Kind::Newer : Kind::Computing;
        return code;
    }
    const Statement schema =
        Prepared(db,
                 // The hall's tables beside the ledger are the hall store's to check.
                 std::string("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE NOT"
                             " (type IN ('table', 'index') AND tbl_name IN (") +
                     kHallTablesList + ")) ORDER BY name",
                 code);
    if (code != SQLITE_OK) return code;
    const std::vector<std::string> first{
        "table", "kalislar",     "kalislar", std::string("CREATE TABLE ") + kTable,
        "index", "kalislar_gun", "kalislar", std::string("CREATE INDEX ") + kIndex};
    // The first schema as a program that indexed the day's figures made it.
    std::vector<std::string> firstIndexed = first;
    for (const std::string& field :
         {std::string("index"), std::string("kalislar_ozet"), std::string("kalislar"),
          std::string("CREATE INDEX ") + kSummaryIndex}) {
        firstIndexed.push_back(field);
    }
    // SQLite keeps an added column in the table's text, before its end.
    std::string table = kTable;
    table.insert(table.size() - 1, std::string(", ") + kShiftColumn);
    const std::vector<std::string> second{
        "table", "kalislar",          "kalislar",   "CREATE TABLE " + table,
        "index", "kalislar_bolum",    "kalislar",   std::string("CREATE INDEX ") + kPartIndex,
        "index", "kalislar_gun",      "kalislar",   std::string("CREATE INDEX ") + kIndex,
        "index", "kalislar_muhursuz", "kalislar",   std::string("CREATE INDEX ") + kUnsealedIndex,
        "index", "kalislar_ozet",     "kalislar",   std::string("CREATE INDEX ") + kSummaryIndex,
        "table", "olaylar",           "olaylar",    std::string("CREATE TABLE ") + kEventTable,
        "index", "olaylar_kalis",     "olaylar",    std::string("CREATE INDEX ") + kEventIndex,
        "table", "vardiyalar",        "vardiyalar", std::string("CREATE TABLE ") + kCloseTable};
    // The second schema as made before the day's parts had an index of
    // their own, and before its figures had one.
    std::vector<std::string> oursWithoutParts = second;
    oursWithoutParts.erase(oursWithoutParts.begin() + 4, oursWithoutParts.begin() + 8);
    std::vector<std::string> oursWithoutSummary = oursWithoutParts;
    oursWithoutSummary.erase(oursWithoutSummary.begin() + 12, oursWithoutSummary.begin() + 16);
    table.insert(table.size() - 1, std::string(", ") + kAsideColumn);
    std::vector<std::string> third = second;
    third[3] = "CREATE TABLE " + table;
    const auto add = [](std::vector<std::string>& to, std::size_t at, const char* type,
                        const char* name, const char* of, const std::string& sql) {
        to.insert(to.begin() + static_cast<std::ptrdiff_t>(at), {type, name, of, sql});
    };
    add(third, 4, "index", "kalislar_acik_masa", "kalislar",
        std::string("CREATE UNIQUE INDEX ") + kOpenTableIndex);
    add(third, third.size() - 4, "table", "tahsilatlar", "tahsilatlar",
        std::string("CREATE TABLE ") + kCollectionTable);
    add(third, third.size() - 4, "index", "tahsilatlar_kalis", "tahsilatlar",
        std::string("CREATE INDEX ") + kCollectionIndex);
    add(third, third.size() - 4, "index", "tahsilatlar_muhursuz", "tahsilatlar",
        std::string("CREATE INDEX ") + kUnsealedCollections);
    // The fourth: two more columns, three tables and an index, each in the
    // order of its name, as the check reads them.
    table.insert(table.size() - 1, std::string(", ") + kTariffColumn + ", " + kClassColumn);
    std::vector<std::string> ours = third;
    ours[3] = "CREATE TABLE " + table;
    for (const auto& [type, name, of, sql] : std::array<std::array<std::string, 4>, 4>{{
             {"table", "molalar", "molalar", std::string("CREATE TABLE ") + kPauseTable},
             {"index", "molalar_kalis", "molalar", std::string("CREATE INDEX ") + kPauseIndex},
             {"table", "tarife_yururluk", "tarife_yururluk",
              std::string("CREATE TABLE ") + kInForceTable},
             {"table", "tarifeler", "tarifeler", std::string("CREATE TABLE ") + kTariffTable},
         }}) {
        std::size_t at = 0;
        while (at < ours.size() && ours[at + 1] < name) at += 4;
        add(ours, at, type.c_str(), name.c_str(), of.c_str(), sql);
    }
    std::vector<std::string> found;
    while ((code = sqlite3_step(schema.get())) == SQLITE_ROW && found.size() <= ours.size()) {
        for (int column = 0; column < 4; ++column)
            found.push_back(ColumnText(schema.get(), column));
    }
    if (code != SQLITE_ROW && code != SQLITE_DONE) return code;
    if (number == 0 && found.empty()) {
        kind = Kind::Empty;
    } else if (number == 1 && (found == first || found == firstIndexed)) {
        kind = Kind::First;
    } else if (number == kSchemaVersion && found == ours) {
        kind = Kind::Ours;
    } else if (number == 2 &&
               (found == second || found == oursWithoutParts || found == oursWithoutSummary)) {
        kind = Kind::Second;
    } else if (number == 3 && found == third) {
        kind = Kind::Third;
    } else {
        kind = Kind::Foreign;
    }
    return SQLITE_OK;
}

// Made the user's alone whatever the umask, through the descriptor of what

std::optional<int> VersionOf(Kind kind) {
    switch (kind) {
        case Kind::Empty:
            return 0;
        case Kind::First:
            return 1;
        case Kind::Second:
            return 2;
        case Kind::Third:
            return 3;
        case Kind::Foreign:
        case Kind::Computing:
            return std::nullopt;
        case Kind::Ours:
        case Kind::Newer:  // a newer program's file is read as this program's own schema
            break;
    }
    return kSchemaVersion;
}

std::string UnreadText(Kind kind) {
    return kind == Kind::Computing
               ? "defter daha yeni bir sürümün ve şemasında bu sürümün çalıştırmadığı "
                 "hesaplanan sütunlar var"
               : "Tarmuno'nun bir defteri değil";
}

std::string DayWhere(int dayStart) {
    // The index finds the dates; the times cut the business day out of them.
    return dayStart == 0 ? "gun = ?1"
                         : "gun IN (?1, ?2) AND coalesce(kapanis, acilis) >= ?3"
                           " AND coalesce(kapanis, acilis) < ?4";
}

void BindDay(sqlite3_stmt* statement, const Date& date, int dayStart) {
    sqlite3_reset(statement);
    BindText(statement, 1, DateText(date));
    if (dayStart == 0) return;
    const DayRange range = BusinessDayRange(date, dayStart);
    BindText(statement, 2, DateText(range.until.date));
    BindText(statement, 3, DateTimeText(range.from));
    BindText(statement, 4, DateTimeText(range.until));
}

std::string StayColumns(int version, bool paid) {
    std::string columns =
        std::string(
            "id, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti, ucret, calisma,"
            " pencere, durum, ") +
        (version >= 2 ? "vardiya" : "NULL");
    // A version the file does not hold is read as -1, which no stay has.
    columns += version >= 4
                   ? ", CASE WHEN kalislar.tarife IS NULL THEN 0 WHEN EXISTS (SELECT 1 FROM"
                     " tarifeler WHERE surum = kalislar.tarife) THEN kalislar.tarife ELSE -1 END,"
                     " kalislar.sinif, (SELECT group_concat(baslangic || '/' ||"
                     " coalesce(bitis, ''), ';') FROM (SELECT baslangic, bitis FROM molalar m"
                     " WHERE m.kalis = kalislar.id ORDER BY m.id))"
                   : ", 0, NULL, NULL";
    // Every bill is a row, and a void's giving back the last: what came
    // before the last bill's row.
    if (paid && version >= 3) {
        columns +=
            ", (SELECT coalesce(sum(t.tutar), 0) FROM tahsilatlar t WHERE t.kalis = kalislar.id"
            " AND (kalislar.durum = 'acik' OR t.id < CASE kalislar.durum WHEN 'kapandi' THEN"
            " (SELECT max(u.id) FROM tahsilatlar u WHERE u.kalis = kalislar.id) ELSE (SELECT"
            " u.id FROM tahsilatlar u WHERE u.kalis = kalislar.id ORDER BY u.id DESC LIMIT 1"
            " OFFSET 1) END)),"
            // The receipt of its last bill: a void's own row comes after it.
            " coalesce(CASE kalislar.durum WHEN 'iptal' THEN (SELECT u.fis FROM tahsilatlar u"
            " WHERE u.kalis = kalislar.id ORDER BY u.id DESC LIMIT 1 OFFSET 1) ELSE (SELECT"
            " u.fis FROM tahsilatlar u WHERE u.kalis = kalislar.id ORDER BY u.id DESC LIMIT 1)"
            " END, 0)";
    }
    return columns;
}

std::string DaySelectSql(int version, int dayStart, bool paid) {
    return "SELECT " + StayColumns(version, paid) + " FROM kalislar WHERE " + DayWhere(dayStart) +
           " ORDER BY acilis, id";
}

StayRow StayRowAt(sqlite3_stmt* select) {
    StayRow row;
    row.id = sqlite3_column_int64(select, 0);
    row.opened = ColumnText(select, 1);
    row.closed = ColumnText(select, 2);
    row.start = ColumnText(select, 3);
    row.exit = ColumnText(select, 4);
    row.minutes = sqlite3_column_int64(select, 5);
    row.rate = sqlite3_column_int64(select, 6);
    row.fee = sqlite3_column_int64(select, 7);
    row.working = ColumnText(select, 8);
    row.window = sqlite3_column_int64(select, 9);
    row.state = ColumnText(select, 10);
    row.shift = sqlite3_column_int64(select, 11);
    row.tariffVersion = sqlite3_column_int64(select, 12);
    row.tableClass = ColumnText(select, 13);
    row.pauses = ColumnText(select, 14);
    if (sqlite3_column_count(select) > 16) {
        row.paidBefore = sqlite3_column_int64(select, 15);
        row.receipt = sqlite3_column_int64(select, 16);
    }
    return row;
}

int AppendEvent(sqlite3* db, const Event& event) {
    int code = SQLITE_OK;
    const Statement insert = Prepared(
        db,
        "INSERT INTO olaylar(zaman, tur, kalis, masa, onceki_masa, pencere, tutar, neden, vardiya)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        code);
    if (code != SQLITE_OK) return code;
    const auto bindNumber = [&](int index, std::int64_t value) {
        if (value == 0) {
            sqlite3_bind_null(insert.get(), index);
        } else {
            sqlite3_bind_int64(insert.get(), index, value);
        }
    };
    BindText(insert.get(), 1, DateTimeText(event.at));
    BindText(insert.get(), 2, event.kind);
    bindNumber(3, event.stay);
    bindNumber(4, event.table);
    bindNumber(5, event.fromTable);
    bindNumber(6, event.window);
    if (event.amount) {
        sqlite3_bind_int64(insert.get(), 7, *event.amount);
    } else {
        sqlite3_bind_null(insert.get(), 7);
    }
    if (event.reason.empty()) {
        sqlite3_bind_null(insert.get(), 8);
    } else {
        BindText(insert.get(), 8, event.reason);
    }
    bindNumber(9, event.shift);
    code = sqlite3_step(insert.get());
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

int ReadBefore(sqlite3* db, std::int64_t id, std::optional<Before>& before) {
    int code = SQLITE_OK;
    const Statement select =
        Prepared(db, "SELECT acilis, durum, ucret, pencere, vardiya FROM kalislar WHERE id = ?1", code);
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(select.get(), 1, id);
    code = sqlite3_step(select.get());
    if (code == SQLITE_ROW) {
        before = Before{ColumnText(select.get(), 0), ColumnText(select.get(), 1),
                        sqlite3_column_int64(select.get(), 2),
                        static_cast<int>(sqlite3_column_int64(select.get(), 3)),
                        sqlite3_column_type(select.get(), 4) != SQLITE_NULL};
        return SQLITE_OK;
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

DateTime LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
            local.tm_hour,
            local.tm_min,
            local.tm_sec < 60 ? local.tm_sec : 59};
}

int CollectedFor(sqlite3* db, std::int64_t stay, std::int64_t& collected) {
    int code = SQLITE_OK;
    const Statement select =
        Prepared(db, "SELECT coalesce(sum(tutar), 0) FROM tahsilatlar WHERE kalis = ?1", code);
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(select.get(), 1, stay);
    code = sqlite3_step(select.get());
    if (code != SQLITE_ROW) return code;
    collected = sqlite3_column_int64(select.get(), 0);
    return SQLITE_OK;
}

int Collect(sqlite3* db, const DateTime& at, int table, std::int64_t stay, std::int64_t amount,
            std::int64_t* receipt) {
    // A ledger whose numbers were its stays' (the last row's not its own)
    // is looked through once for the highest; from then on the last row's
    // number is it.
    int code = SQLITE_OK;
    const Statement insert =
        Prepared(db,
                 "INSERT INTO tahsilatlar(id, zaman, masa, kalis, tutar, fis) SELECT n, ?1, ?2, ?3,"
                 " ?4, n FROM (SELECT CASE WHEN coalesce((SELECT fis = id FROM tahsilatlar ORDER BY"
                 " id DESC LIMIT 1), 1) THEN coalesce((SELECT max(id) FROM tahsilatlar), 0) + 1"
                 " ELSE (SELECT max(max(id), max(fis)) + 1 FROM tahsilatlar) END AS n)",
                 code);
    if (code != SQLITE_OK) return code;
    BindText(insert.get(), 1, DateTimeText(at));
    sqlite3_bind_int64(insert.get(), 2, table);
    sqlite3_bind_int64(insert.get(), 3, stay);
    sqlite3_bind_int64(insert.get(), 4, amount);
    code = sqlite3_step(insert.get());
    if (code == SQLITE_DONE && receipt) *receipt = sqlite3_last_insert_rowid(db);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

}  // namespace tarmuno::ui
