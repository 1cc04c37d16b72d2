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

// What failed, as the connection tells it; an error at least.
int FailedCode(sqlite3* db) {
    const int code = sqlite3_extended_errcode(db);
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_ERROR : code;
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
    db_ = db;
    return SQLITE_OK;
}

void LedgerHall::detach() {
    store_.reset();
    db_ = nullptr;
}

int LedgerHall::stayId(std::int64_t stay, std::string& id) {
    int code = SQLITE_OK;
    const Statement select = Prepared(
        db_, std::string("SELECT stay_id FROM ") + kHallStays + " WHERE kalis = ?1", code);
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(select.get(), 1, stay);
    code = sqlite3_step(select.get());
    if (code == SQLITE_ROW) {
        id = ColumnText(select.get(), 0);
        return SQLITE_OK;
    }
    if (code != SQLITE_DONE) return code;
    id = ids_.nextText(NowMillis());
    const Statement insert = Prepared(
        db_, std::string("INSERT INTO ") + kHallStays + " (kalis, stay_id) VALUES (?1, ?2)", code);
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(insert.get(), 1, stay);
    BindText(insert.get(), 2, id);
    code = sqlite3_step(insert.get());
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

int LedgerHall::add(const std::string& stay, std::string_view kind, int table,
                    std::int64_t amount, std::int64_t receipt, const std::string& body) {
    if (!store_) return SQLITE_MISUSE;
    HallChange change;
    change.id = ids_.nextText(NowMillis());
    change.stayId = stay;
    change.counter = counter_;
    change.kind = std::string(kind);
    change.table = table < 1 ? 1 : table;
    change.madeAt = static_cast<std::int64_t>(std::time(nullptr));
    // What a void gives back is a sum taken away: the change tells how much.
    change.amount = amount < 0 ? -amount : amount;
    if (receipt != 0) change.receipt = ReceiptNumber(counter_, receipt);
    change.body = body.substr(0, 4000);
    return store_->add(change) ? SQLITE_OK : FailedCode(db_);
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
