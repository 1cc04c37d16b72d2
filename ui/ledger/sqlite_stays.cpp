#include "sqlite_stays.hpp"

#include "ledger_schema.hpp"
#include "tarmuno/hall.hpp"
#include "tarmuno/shift.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace tarmuno::ui {
namespace {

const char* const kUpsert =
    "INSERT INTO kalislar(id, gun, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti,"
    " ucret, calisma, pencere, durum, tarife, sinif) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,"
    " ?10, ?11, ?12, ?13, ?14)"
    " ON CONFLICT(id) DO UPDATE SET gun = excluded.gun, acilis = excluded.acilis,"
    " kapanis = excluded.kapanis, baslangic = excluded.baslangic, cikis = excluded.cikis,"
    " dakika = excluded.dakika, saat_ucreti = excluded.saat_ucreti, ucret = excluded.ucret,"
    " calisma = excluded.calisma, pencere = excluded.pencere, durum = excluded.durum,"
    " tarife = excluded.tarife, sinif = excluded.sinif,"
    // A stay set aside is its window's again once one writes it.
    " ayri = NULL"
    // A voided stay, or one a shift close covered, is kept as it stands.
    " WHERE kalislar.vardiya IS NULL AND kalislar.durum <> 'iptal'";
// A stay something was collected for is never taken away.
const char* const kRemove =
    "DELETE FROM kalislar WHERE id = ?1 AND durum = 'acik'"
    " AND NOT EXISTS (SELECT 1 FROM tahsilatlar WHERE kalis = ?1)";
// One part of the day, newest first; a part's figures are the summary's.
// The rows left out, when there are some, are bound as one JSON list, ?6,
// however many there are.
// A row's fee is one a stay can have: the rows it is not for are left out
// of every figure and list, and named.
const std::string kFeeInRange = "ucret BETWEEN 0 AND " + std::to_string(kMaxStayFee);
constexpr std::string_view kFeeOutOfRange = "ücreti aralık dışında; günün toplamına katılmadı";

const std::string kPartWhere =
    " WHERE durum = ?1 AND coalesce(kapanis, acilis) >= ?2 AND coalesce(kapanis, acilis) < ?3"
    " AND " +
    kFeeInRange;
constexpr const char* kLeftOut = " AND id NOT IN (SELECT value FROM json_each(?6))";
std::string partSql(int version, bool leavingOut) {
    return "SELECT " + StayColumns(version, true) + " FROM kalislar" + kPartWhere +
           (leavingOut ? kLeftOut : "") +
           " ORDER BY coalesce(kapanis, acilis) DESC, id DESC LIMIT ?4 OFFSET ?5";
}
void bindPart(sqlite3_stmt* statement, const Date& date, StayState part, int dayStart,
              const std::vector<std::int64_t>& ids) {
    sqlite3_reset(statement);
    const DayRange range = BusinessDayRange(date, dayStart);
    BindText(statement, 1, std::string(StateText(part)));
    BindText(statement, 2, DateTimeText(range.from));
    BindText(statement, 3, DateTimeText(range.until));
    if (ids.empty()) return;
    std::string list = "[";
    for (const std::int64_t id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    BindText(statement, 6, list + "]");
}

std::string summarySql(int dayStart) {
    const std::string& in = kFeeInRange;
    return "SELECT pencere, sum(" + in + "), sum(durum = 'kapandi' AND " + in +
           "),"
           " sum(CASE WHEN durum = 'kapandi' AND " +
           in +
           " THEN ucret ELSE 0 END),"
           " sum(durum = 'acik' AND " +
           in +
           "),"
           " sum(CASE WHEN durum = 'acik' AND " +
           in +
           " THEN ucret ELSE 0 END),"
           " sum(NOT (" +
           in + ")), min(CASE WHEN NOT (" + in +
           ") THEN id END)"
           " FROM kalislar WHERE " +
           DayWhere(dayStart) + " GROUP BY pencere";
}

template <typename Each>
int eachRow(sqlite3_stmt* select, QueryDeadline& deadline, Each&& each) {
    int code = SQLITE_OK;
    unsigned rows = 0;
    deadline.start();
    while ((code = sqlite3_step(select)) == SQLITE_ROW) {
        StayRow row = StayRowAt(select);
        // A row no stay can be read from is left where it is.
        if (auto stay = DecodeStay(std::move(row))) each(*stay);
        if (++rows % 256 == 0) deadline.next();
    }
    sqlite3_reset(select);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// Steps through the day's rows, handing each stay on; the result code of
// the last step. The deadline counts from every few rows.
template <typename Each>
int eachStay(sqlite3_stmt* select, const Date& date, int dayStart, QueryDeadline& deadline,
             Each&& each) {
    BindDay(select, date, dayStart);
    return eachRow(select, deadline, each);
}

}  // namespace

int SqliteStays::prepare(sqlite3* db, bool writing) {
    int code = prepareReads(db);
    if (writing && code == SQLITE_OK)
        upsert_ = Prepared(db, kUpsert, code, SQLITE_PREPARE_PERSISTENT);
    if (writing && code == SQLITE_OK)
        remove_ = Prepared(db, kRemove, code, SQLITE_PREPARE_PERSISTENT);
    if (writing && code == SQLITE_OK) {
        clearPauses_ =
            Prepared(db, "DELETE FROM molalar WHERE kalis = ?1", code, SQLITE_PREPARE_PERSISTENT);
    }
    if (writing && code == SQLITE_OK) {
        insertPause_ =
            Prepared(db, "INSERT INTO molalar(kalis, baslangic, bitis) VALUES(?1, ?2, ?3)", code,
                     SQLITE_PREPARE_PERSISTENT);
    }
    // Without its tables no change could be sent: nothing is written then.
    if (writing && code == SQLITE_OK && hall_) code = hall_->attach(db, file_.trouble());
    return code;
}

void SqliteStays::finalize() {
    if (hall_) hall_->detach();
    upsert_.reset();
    remove_.reset();
    clearPauses_.reset();
    insertPause_.reset();
    select_.reset();
    summary_.reset();
    part_.reset();
}

int SqliteStays::prepareReads(sqlite3* db) {
    int code = SQLITE_OK;
    preparedDayStart_ = dayStart_;
    select_ = Prepared(db, DaySelectSql(kSchemaVersion, 0, true), code, SQLITE_PREPARE_PERSISTENT);
    if (code == SQLITE_OK) {
        summary_ = Prepared(db, summarySql(dayStart_), code, SQLITE_PREPARE_PERSISTENT);
    }
    if (code == SQLITE_OK) {
        part_ = Prepared(db, partSql(kSchemaVersion, false), code, SQLITE_PREPARE_PERSISTENT);
    }
    return code;
}

int SqliteStays::readsForDayStart() {
    return preparedDayStart_ == dayStart_ ? SQLITE_OK : prepareReads(file_.db());
}

bool SqliteStays::save(Stay& stay, Sync sync) {
    const LedgerFile::Writing writing(file_);
    const bool saved = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        if (file_.readOnly()) {
            file_.trouble() = "defter Tarmuno'nun daha yeni bir sürümüne ait, yalnızca okunuyor";
            return SQLITE_READONLY;
        }
        if (!file_.ownsLedger()) return SQLITE_BUSY;
        const StayRow row = EncodeStay(stay);
        sqlite3_stmt* upsert = upsert_.get();
        sqlite3_reset(upsert);
        if (row.id == 0) {
            sqlite3_bind_null(upsert, 1);
        } else {
            sqlite3_bind_int64(upsert, 1, row.id);
        }
        BindText(upsert, 2, DateText(stay.day()));
        BindText(upsert, 3, row.opened);
        if (row.closed.empty()) {
            sqlite3_bind_null(upsert, 4);
        } else {
            BindText(upsert, 4, row.closed);
        }
        BindText(upsert, 5, row.start);
        BindText(upsert, 6, row.exit);
        sqlite3_bind_int64(upsert, 7, row.minutes);
        sqlite3_bind_int64(upsert, 8, row.rate);
        sqlite3_bind_int64(upsert, 9, row.fee);
        BindText(upsert, 10, row.working);
        sqlite3_bind_int64(upsert, 11, row.window);
        BindText(upsert, 12, row.state);
        if (stay.tariffVersion == 0) {
            sqlite3_bind_null(upsert, 13);
        } else {
            sqlite3_bind_int64(upsert, 13, stay.tariffVersion);
        }
        if (stay.tableClass.empty()) {
            sqlite3_bind_null(upsert, 14);
        } else {
            BindText(upsert, 14, stay.tableClass);
        }
        file_.deadline().start();
        std::int64_t id = 0;
        // In WAL mode a commit at NORMAL is kept whole or not at all; only
        // the disk's wait is left to the next commit at FULL.
        const bool later = sync == Sync::WithTheNext;
        if (later) sqlite3_exec(file_.db(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        const int code = writeStay(stay, id);
        if (later) sqlite3_exec(file_.db(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        if (code != SQLITE_DONE) {
            if ((code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB) {
                stay.id = 0;  // its row goes with the damaged file
            }
            return code;
        }
        stay.id = id;
        return SQLITE_OK;
    });
    if (saved) file_.wrote();
    writeTrouble_ = saved ? std::string() : file_.trouble();
    if (saved) readTrouble_.clear();  // it can be read as well
    return saved;
}

bool SqliteStays::remove(std::int64_t id) {
    const LedgerFile::Writing writing(file_);
    bool collected = false;  // kept: something was paid for it
    const bool removed = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        if (file_.readOnly()) return SQLITE_READONLY;
        if (!file_.ownsLedger()) return SQLITE_BUSY;
        // With a hall, the row and its change go in one transaction.
        Transaction transaction(file_.db());
        std::optional<Before> before;
        int code = SQLITE_OK;
        if (hall_) {
            code = transaction.begin();
            if (code == SQLITE_OK) code = ReadBefore(file_.db(), id, before);
            if (code != SQLITE_OK) return code;
        }
        sqlite3_reset(remove_.get());
        sqlite3_bind_int64(remove_.get(), 1, id);
        file_.deadline().start();
        code = sqlite3_step(remove_.get());
        sqlite3_reset(remove_.get());
        if (code != SQLITE_DONE) return code;
        if (hall_ && before && sqlite3_changes(file_.db()) > 0) {
            code = hall_->record(id, kChangeRemoved, before->window, 0);
            if (code == SQLITE_OK) code = hall_->forget(id);
            if (code != SQLITE_OK) return code;
        }
        if (hall_ && (code = transaction.commit()) != SQLITE_OK) return code;
        collected = false;
        if (sqlite3_changes(file_.db()) != 0) {
            // Its pauses with it; any a failure here leaves are the next
            // row's of that number to clear as it is saved.
            sqlite3_stmt* clear = clearPauses_.get();
            sqlite3_reset(clear);
            sqlite3_bind_int64(clear, 1, id);
            static_cast<void>(sqlite3_step(clear));
            sqlite3_reset(clear);
        } else {
            const Statement paid =
                Prepared(file_.db(),
                         "SELECT 1 FROM kalislar WHERE id = ?1 AND durum = 'acik' AND EXISTS"
                         " (SELECT 1 FROM tahsilatlar WHERE kalis = ?1)",
                         code);
            if (code != SQLITE_OK) return code;
            sqlite3_bind_int64(paid.get(), 1, id);
            code = sqlite3_step(paid.get());
            collected = code == SQLITE_ROW;
            if (code != SQLITE_ROW && code != SQLITE_DONE) return code;
        }
        return SQLITE_OK;
    });
    if (removed) file_.wrote();
    writeTrouble_ = removed ? std::string() : file_.trouble();
    if (removed) readTrouble_.clear();  // it can be read as well
    // Its row stays, as it was last written: the window keeps it as its own.
    return removed && !collected;
}

std::vector<Stay> SqliteStays::day(const Date& date) {
    std::vector<Stay> stays;
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        stays.clear();
        return eachStay(select_.get(), date, 0, file_.deadline(),
                        [&](const Stay& stay) { stays.push_back(stay); });
    });
    readTrouble_ = read ? std::string() : file_.trouble();
    return stays;
}

std::vector<Stay> SqliteStays::businessDay(const Date& date, int dayStart) {
    if (dayStart == 0) return day(date);
    std::vector<Stay> stays;
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        stays.clear();
        int code = SQLITE_OK;
        const Statement select =
            Prepared(file_.db(), DaySelectSql(kSchemaVersion, dayStart, true), code);
        if (code != SQLITE_OK) return code;
        return eachStay(select.get(), date, dayStart, file_.deadline(),
                        [&](const Stay& stay) { stays.push_back(stay); });
    });
    readTrouble_ = read ? std::string() : file_.trouble();
    return stays;
}

DaySummary SqliteStays::summary(const Date& date) {
    DaySummary summary;
    std::int64_t leftOut = 0;  // rows whose fee no stay has
    std::vector<std::int64_t> named;
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        summary = {};
        if (const int code = readsForDayStart(); code != SQLITE_OK) return code;
        sqlite3_stmt* statement = summary_.get();
        BindDay(statement, date, dayStart_);
        file_.deadline().start();
        int code = SQLITE_OK;
        leftOut = 0;
        named.clear();
        bool overflow = false;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            const std::int64_t window = sqlite3_column_int64(statement, 0);
            const int closed = sqlite3_column_int(statement, 2);
            summary.otherWindows = summary.otherWindows || window != 1;
            summary.running.count += sqlite3_column_int64(statement, 4);
            overflow = !AddAmount(summary.stays, sqlite3_column_int64(statement, 1)) ||
                       !AddAmount(summary.running.fees, sqlite3_column_int64(statement, 5)) ||
                       !AddAmount(leftOut, sqlite3_column_int64(statement, 6)) || overflow;
            if (sqlite3_column_type(statement, 7) != SQLITE_NULL) {
                named.push_back(sqlite3_column_int64(statement, 7));
            }
            if (closed > 0 && window >= 1 && window <= 1'000'000) {
                summary.closedByWindow[static_cast<int>(window)] = {
                    closed, sqlite3_column_int64(statement, 3)};
            }
        }
        sqlite3_reset(statement);
        // SQLite's sums stop at an overflow with an error of their own.
        if ((code == SQLITE_ERROR &&
             std::strcmp(sqlite3_errmsg(file_.db()), "integer overflow") == 0) ||
            overflow) {
            file_.trouble() = "günün toplamı sayı sınırını aşıyor";
            summary = {};
            return SQLITE_OK;
        }
        return code == SQLITE_DONE ? SQLITE_OK : code;
    });
    std::sort(named.begin(), named.end());
    const std::string& trouble = file_.trouble();
    readTrouble_ = !read              ? trouble
                   : !trouble.empty() ? trouble
                   : leftOut > 0      ? LeftOutText(named, leftOut, kFeeOutOfRange)
                                      : std::string();
    return summary;
}

std::vector<Stay> SqliteStays::newestFirst(const Date& date, StayState part, std::int64_t first,
                                           int count, const std::vector<std::int64_t>& leftOut) {
    std::vector<Stay> stays;
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        stays.clear();
        int code = SQLITE_OK;
        // Rows left out are few and seldom: their statement is made for the call.
        Statement once;
        if (!leftOut.empty()) {
            once = Prepared(file_.db(), partSql(kSchemaVersion, true), code);
        }
        if (code != SQLITE_OK) return code;
        sqlite3_stmt* statement = leftOut.empty() ? part_.get() : once.get();
        bindPart(statement, date, part, dayStart_, leftOut);
        sqlite3_bind_int(statement, 4, count);
        sqlite3_bind_int64(statement, 5, first);
        return eachRow(statement, file_.deadline(),
                       [&](const Stay& stay) { stays.push_back(stay); });
    });
    readTrouble_ = read ? std::string() : file_.trouble();
    return stays;
}

std::int64_t SqliteStays::countIn(const Date& date, StayState part,
                                  const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return 0;
    std::int64_t found = 0;
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        int code = SQLITE_OK;
        const Statement count = Prepared(file_.db(),
                                         "SELECT count(*) FROM kalislar" + kPartWhere +
                                             " AND id IN (SELECT value FROM json_each(?6))",
                                         code);
        if (code != SQLITE_OK) return code;
        bindPart(count.get(), date, part, dayStart_, ids);
        file_.deadline().start();
        code = sqlite3_step(count.get());
        if (code != SQLITE_ROW) return code;
        found = sqlite3_column_int64(count.get(), 0);
        return SQLITE_OK;
    });
    readTrouble_ = read ? std::string() : file_.trouble();
    return found;
}

std::vector<Stay> SqliteStays::openStays(const Date& from, const Date& until) {
    std::vector<Stay> stays;
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        stays.clear();
        int code = SQLITE_OK;
        const Statement select = Prepared(
            file_.db(), "SELECT " + StayColumns(kSchemaVersion, true) + kOpenStaysWhere, code);
        if (code != SQLITE_OK) return code;
        BindText(select.get(), 1, DateText(from));
        BindText(select.get(), 2, DateText(until));
        BindText(select.get(), 3, DateTimeText({from, 0, 0, 0}));
        BindText(select.get(), 4, DateTimeText({NextDate(until), 0, 0, 0}));
        return eachRow(select.get(), file_.deadline(),
                       [&](const Stay& stay) { stays.push_back(stay); });
    });
    readTrouble_ = read ? std::string() : file_.trouble();
    return stays;
}

int SqliteStays::writePauses(std::int64_t id, const std::vector<Pause>& pauses) {
    // Few and short: written whole each time, so the rows are the stay's as saved.
    sqlite3_stmt* clear = clearPauses_.get();
    sqlite3_reset(clear);
    sqlite3_bind_int64(clear, 1, id);
    int code = sqlite3_step(clear);
    sqlite3_reset(clear);
    if (code != SQLITE_DONE) return code;
    sqlite3_stmt* insert = insertPause_.get();
    for (const Pause& pause : pauses) {
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, id);
        BindText(insert, 2, DateTimeText(pause.from));
        if (pause.until) {
            BindText(insert, 3, DateTimeText(*pause.until));
        } else {
            sqlite3_bind_null(insert, 3);
        }
        code = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (code != SQLITE_DONE) return code;
    }
    return SQLITE_OK;
}

int SqliteStays::writeStay(Stay& stay, std::int64_t& id) {
    Transaction transaction(file_.db());
    int code = transaction.begin();
    if (code != SQLITE_OK) {
        sqlite3_reset(upsert_.get());
        return code;
    }
    std::optional<Before> before;
    bool fresh = stay.id == 0;
    if (!fresh) code = ReadBefore(file_.db(), stay.id, before);
    // A number kept from another file (one set aside as damaged) names some
    // other stay here, or none: the stay gets a row of its own.
    if (code == SQLITE_OK && !fresh &&
        (!before || before->opened != DateTimeText(stay.opened))) {
        before.reset();
        fresh = true;
        sqlite3_bind_null(upsert_.get(), 1);
    }
    if (code == SQLITE_OK) {
        code = sqlite3_step(upsert_.get());
        id = fresh ? sqlite3_last_insert_rowid(file_.db()) : stay.id;
    }
    sqlite3_reset(upsert_.get());
    if (code != SQLITE_DONE) return code;
    // A sealed or voided row was left as it stood: nothing happened to it.
    const bool kept = before && (before->sealed || before->state == kStateIptal);
    const bool wasBilled = before && before->state == kStateKapandi;
    code = kept ? SQLITE_OK : writePauses(id, stay.pauses);
    std::int64_t paid = 0;
    std::int64_t receipt = 0;
    if (code == SQLITE_OK && !kept && stay.closed && !wasBilled) {
        code = AppendEvent(
            file_.db(), {*stay.closed, "hesap", id, stay.window, 0, stay.window, stay.fee, {}, 0});
        // What its bill asks for is the fee less what was collected before:
        // a stay resumed after it was paid is not paid twice. A row every
        // bill, though it asks for nothing more.
        if (code == SQLITE_OK) code = CollectedFor(file_.db(), id, paid);
        if (code == SQLITE_OK) {
            code = Collect(file_.db(), *stay.closed, stay.window, id, stay.fee - paid, &receipt);
        }
    } else if (code == SQLITE_OK && !kept && !stay.closed && wasBilled) {
        code = AppendEvent(file_.db(),
                           {LocalNow(), "devam", id, stay.window, 0, stay.window, stay.fee, {}, 0});
    }
    if (code == SQLITE_OK && !kept && before && before->window != stay.window) {
        code = AppendEvent(
            file_.db(),
            {LocalNow(), "tasima", id, stay.window, before->window, stay.window, {}, {}, 0});
    }
    if (code == SQLITE_OK && hall_ && !kept) code = recordForHall(stay, id, before, paid, receipt);
    if (code == SQLITE_OK) code = transaction.commit();
    if (code != SQLITE_OK) return code;
    // What the bill asked is what the ledger collected, whatever the window
    // thought was paid before.
    if (receipt != 0) {
        stay.paidBefore = paid;
        stay.receipt = receipt;
    }
    return SQLITE_DONE;
}

int SqliteStays::recordForHall(const Stay& stay, std::int64_t id,
                               const std::optional<Before>& before, std::int64_t paid,
                               std::int64_t receipt) {
    const bool wasBilled = before && before->state == kStateKapandi;
    int code = SQLITE_OK;
    // Open for the first time, or again after its bill: open at its table.
    if (!stay.closed && (!before || wasBilled)) {
        code = hall_->record(id, kChangeOpened, stay.window, stay.fee);
    } else if (before && before->window != stay.window) {
        code = hall_->record(id, kChangeMoved, stay.window, stay.fee);
    }
    if (code == SQLITE_OK && stay.closed && !wasBilled) {
        code = hall_->record(id, kChangeBilled, stay.window, stay.fee - paid, receipt,
                             stay.working);
    }
    return code;
}

}  // namespace tarmuno::ui
