#include "ledger_hall.hpp"

#include "sqlite_support.hpp"
#include "tarmuno/hall.hpp"
#include "tarmuno/ui/server/hall_schema.hpp"
#include "tarmuno/ui/server/sqlite_hall_store.hpp"

#include <chrono>
#include <ctime>
#include <random>

namespace tarmuno::ui {
namespace {

std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LedgerHall::LedgerHall(std::string counter)
    : counter_(std::move(counter)),
      bits_(std::random_device{}()),
      ids_([this] { return static_cast<std::uint64_t>(bits_()); }) {}

LedgerHall::~LedgerHall() = default;

int LedgerHall::attach(sqlite3* db, std::string& problem) {
    store_ = std::make_unique<SqliteHallStore>(db);
    if (!store_->ready()) {
        problem = "salon tabloları: " + store_->trouble();
        store_.reset();
        return SQLITE_ERROR;
    }
    // Made once a connection: a bill waits for nothing the ledger alone would not.
    int code = SQLITE_OK;
    findStay_ = Prepared(db, std::string("SELECT stay_id FROM ") + kHallStays + " WHERE kalis = ?1",
                         code, SQLITE_PREPARE_PERSISTENT);
    if (code == SQLITE_OK)
        keepStay_ = Prepared(db,
                             std::string("INSERT INTO ") + kHallStays +
                                 " (kalis, stay_id) VALUES (?1, ?2)",
                             code, SQLITE_PREPARE_PERSISTENT);
    if (code == SQLITE_OK)
        addChange_ = Prepared(db,
                              std::string("INSERT INTO ") + kOutbox + " (" + kChangeColumnNames +
                                  ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                              code, SQLITE_PREPARE_PERSISTENT);
    if (code != SQLITE_OK) {
        problem = std::string("salon tabloları: ") + sqlite3_errmsg(db);
        detach();
        return code;
    }
    db_ = db;
    return SQLITE_OK;
}

void LedgerHall::detach() {
    findStay_.reset();
    keepStay_.reset();
    addChange_.reset();
    store_.reset();
    db_ = nullptr;
}

int LedgerHall::stayId(std::int64_t stay, std::string& id) {
    sqlite3_stmt* select = findStay_.get();
    sqlite3_reset(select);
    sqlite3_bind_int64(select, 1, stay);
    int code = sqlite3_step(select);
    if (code == SQLITE_ROW) id = ColumnText(select, 0);
    sqlite3_reset(select);
    if (code == SQLITE_ROW) return SQLITE_OK;
    if (code != SQLITE_DONE) return code;
    id = ids_.nextText(NowMillis());
    sqlite3_stmt* insert = keepStay_.get();
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, stay);
    BindText(insert, 2, id);
    code = sqlite3_step(insert);
    sqlite3_reset(insert);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

int LedgerHall::add(const std::string& stay, std::string_view kind, int table,
                    std::int64_t amount, std::int64_t receipt, const std::string& body) {
    if (!store_) return SQLITE_MISUSE;
    sqlite3_stmt* insert = addChange_.get();
    sqlite3_reset(insert);
    BindText(insert, 1, ids_.nextText(NowMillis()));
    BindText(insert, 2, stay);
    BindText(insert, 3, counter_);
    BindText(insert, 4, std::string(kind));
    sqlite3_bind_int64(insert, 5, table < 1 ? 1 : table);
    sqlite3_bind_int64(insert, 6, static_cast<std::int64_t>(std::time(nullptr)));
    // What a void gives back is a sum taken away: the change tells how much.
    sqlite3_bind_int64(insert, 7, amount < 0 ? -amount : amount);
    if (receipt != 0)
        BindText(insert, 8, ReceiptNumber(counter_, receipt));
    else
        sqlite3_bind_null(insert, 8);
    BindText(insert, 9, body.substr(0, 4000));
    const int code = sqlite3_step(insert);
    sqlite3_reset(insert);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

int LedgerHall::record(std::int64_t stay, std::string_view kind, int table, std::int64_t amount,
                       std::int64_t receipt, const std::string& body) {
    if (!store_) return SQLITE_MISUSE;
    std::string id;
    if (const int code = stayId(stay, id); code != SQLITE_OK) return code;
    return add(id, kind, table, amount, receipt, body);
}

int LedgerHall::recordShift(std::int64_t number, std::int64_t takings) {
    return add(ids_.nextText(NowMillis()), kChangeShiftClosed, 1, takings, 0,
               "Z " + std::to_string(number));
}

int LedgerHall::forget(std::int64_t stay) {
    int code = SQLITE_OK;
    const Statement remove =
        Prepared(db_, std::string("DELETE FROM ") + kHallStays + " WHERE kalis = ?1", code);
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(remove.get(), 1, stay);
    code = sqlite3_step(remove.get());
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

std::int64_t LedgerHall::waiting() { return store_ ? store_->pendingCount() : -1; }

}  // namespace tarmuno::ui
