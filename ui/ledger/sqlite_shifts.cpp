#include "sqlite_shifts.hpp"

#include "ledger_schema.hpp"
#include "ledger_snapshot.hpp"
#include "sqlite_support.hpp"

#include <utility>

namespace tarmuno::ui {
namespace {

std::optional<Stay> stayAt(sqlite3_stmt* select) { return DecodeStay(StayRowAt(select)); }

// One line of the user's, as it is stored and printed.
std::string oneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

int stepDone(sqlite3_stmt* statement) {
    const int code = sqlite3_step(statement);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

}  // namespace

int SqliteShifts::startWrite(bool& refused) {
    if (const int code = file_.connected(); code != SQLITE_OK) return code;
    refused = file_.readOnly() || !file_.ownsLedger();
    if (refused) file_.tell(file_.readOnly() ? "defter daha yeni bir sürümün" : file_.trouble());
    return SQLITE_OK;
}

VoidOutcome SqliteShifts::voidStay(std::int64_t id, const std::string& reason, int window,
                                   const DateTime& at) {
    const std::string why = oneLine(reason);
    if (why.empty()) return VoidOutcome::Failed;
    VoidOutcome outcome = VoidOutcome::Failed;
    const bool done = file_.retrying([&] {
        outcome = VoidOutcome::Failed;
        bool refused = false;
        if (const int code = startWrite(refused); code != SQLITE_OK || refused) return code;
        sqlite3* db = file_.db();
        Transaction transaction(db);
        int code = transaction.begin();
        std::optional<Before> before;
        if (code == SQLITE_OK) code = ReadBefore(db, id, before);
        if (code != SQLITE_OK) return code;
        if (!before || before->state != kStateKapandi) {
            outcome = VoidOutcome::NotBilled;
            return SQLITE_OK;
        }
        if (before->sealed) {
            outcome = VoidOutcome::Sealed;
            return SQLITE_OK;
        }
        const Statement update =
            Prepared(db, "UPDATE kalislar SET durum = 'iptal' WHERE id = ?1", code);
        if (code == SQLITE_OK) {
            sqlite3_bind_int64(update.get(), 1, id);
            code = stepDone(update.get());
        }
        if (code == SQLITE_OK) {
            code =
                AppendEvent(db, {at, "iptal", id, before->window, 0, window, before->fee, why, 0});
        }
        // All that was collected for it goes back to the customer, however
        // many bills it took.
        std::int64_t collected = 0;
        if (code == SQLITE_OK) code = CollectedFor(db, id, collected);
        if (code == SQLITE_OK && collected != 0) {
            code = Collect(db, at, before->window, id, -collected);
        }
        if (code == SQLITE_OK) code = transaction.commit();
        if (code == SQLITE_OK) outcome = VoidOutcome::Done;
        return code;
    });
    if (done && outcome == VoidOutcome::Done) file_.wrote();
    return done ? outcome : VoidOutcome::Failed;
}

std::vector<VoidedStay> SqliteShifts::voidsOf(const std::vector<Stay>& stays) {
    std::vector<VoidedStay> voids;
    if (!file_.ready()) return voids;
    int code = SQLITE_OK;
    const Statement select = Prepared(file_.db(),
                                      "SELECT zaman, neden, pencere FROM olaylar WHERE kalis = ?1"
                                      " AND tur = 'iptal' ORDER BY id DESC LIMIT 1",
                                      code);
    if (code != SQLITE_OK) return voids;
    for (const Stay& stay : stays) {
        if (!stay.voided) continue;
        VoidedStay entry{stay, stay.closed.value_or(stay.opened), {}, stay.window};
        sqlite3_reset(select.get());
        sqlite3_bind_int64(select.get(), 1, stay.id);
        if (sqlite3_step(select.get()) == SQLITE_ROW) {
            if (auto at = ParseDateTime(ColumnText(select.get(), 0))) entry.at = *at;
            entry.reason = ColumnText(select.get(), 1);
            entry.window = static_cast<int>(sqlite3_column_int64(select.get(), 2));
        }
        voids.push_back(std::move(entry));
    }
    return voids;
}

std::vector<VoidedStay> SqliteShifts::voidsOn(const Date& day) {
    std::vector<Stay> voided;
    if (!file_.ready()) return {};
    int code = SQLITE_OK;
    const Statement select =
        Prepared(file_.db(),
                 "SELECT " + StayColumns(kSchemaVersion, true) + " FROM kalislar WHERE " +
                     DayWhere(stays_.dayStart()) + " AND durum = 'iptal' ORDER BY acilis, id",
                 code);
    if (code != SQLITE_OK) return {};
    BindDay(select.get(), day, stays_.dayStart());
    file_.deadline().start();
    while (sqlite3_step(select.get()) == SQLITE_ROW) {
        if (std::optional<Stay> stay = stayAt(select.get())) voided.push_back(std::move(*stay));
    }
    return voidsOf(voided);
}

int SqliteShifts::countShift(const DateTime& at, int dayStart, ShiftReport& report) {
    std::int64_t last = 0;
    std::optional<DateTime> opened;
    std::int64_t carriedFloat = 0;
    {
        int code = SQLITE_OK;
        const Statement select = Prepared(
            file_.db(), "SELECT no, kapanis, kasa FROM vardiyalar ORDER BY no DESC LIMIT 1", code);
        if (code != SQLITE_OK) return code;
        code = sqlite3_step(select.get());
        if (code == SQLITE_ROW) {
            last = sqlite3_column_int64(select.get(), 0);
            opened = ParseDateTime(ColumnText(select.get(), 1));
            carriedFloat = sqlite3_column_int64(select.get(), 2);
        } else if (code != SQLITE_DONE) {
            return code;
        }
    }
    std::vector<Stay> billed;
    std::vector<Stay> open;
    {
        int code = SQLITE_OK;
        const Statement select = Prepared(file_.db(),
                                          "SELECT " + StayColumns(kSchemaVersion, true) +
                                              " FROM kalislar WHERE vardiya IS NULL ORDER BY id",
                                          code);
        if (code != SQLITE_OK) return code;
        while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
            std::optional<Stay> stay = stayAt(select.get());
            if (!stay) continue;
            // The first shift opened with the first stay it counts.
            if (last == 0 && (!opened || stay->opened < *opened)) opened = stay->opened;
            (stay->closed ? billed : open).push_back(std::move(*stay));
        }
        if (code != SQLITE_DONE) return code;
    }
    report = CountShift(last + 1, opened, at, billed, voidsOf(billed), open, carriedFloat, 0);
    report.businessDay = BusinessDay(at, dayStart);
    // The drawer holds what was collected since the last close, less what
    // voids gave back: not the fees, which a resumed stay counts whole.
    int code = SQLITE_OK;
    const Statement select = Prepared(
        file_.db(), "SELECT coalesce(sum(tutar), 0) FROM tahsilatlar WHERE vardiya IS NULL", code);
    if (code != SQLITE_OK) return code;
    if ((code = sqlite3_step(select.get())) != SQLITE_ROW) return code;
    report.collected = sqlite3_column_int64(select.get(), 0);
    report.expected = report.openingFloat + report.collected;
    report.difference = report.counted - report.expected;
    return SQLITE_OK;
}

std::optional<ShiftReport> SqliteShifts::pendingShift(const DateTime& at, int dayStart) {
    ShiftReport report;
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        report = {};
        const int code = countShift(at, dayStart, report);
        report.business = business_;
        return code;
    });
    if (!read) return std::nullopt;
    return report;
}

std::optional<ShiftReport> SqliteShifts::closeShift(const DateTime& at, int dayStart,
                                                    std::int64_t openingFloat,
                                                    std::int64_t counted) {
    std::optional<ShiftReport> closed;
    const bool done = file_.retrying([&] {
        closed.reset();
        bool refused = false;
        if (const int code = startWrite(refused); code != SQLITE_OK || refused) return code;
        sqlite3* db = file_.db();
        Transaction transaction(db);
        int code = transaction.begin();
        ShiftReport report;
        if (code == SQLITE_OK) code = countShift(at, dayStart, report);
        if (code == SQLITE_OK) {
            report.business = business_;
            report.openingFloat = openingFloat;
            report.counted = counted;
            report.expected = openingFloat + report.collected;
            report.difference = counted - report.expected;
            for (const char* sql :
                 {"UPDATE kalislar SET vardiya = ?1 WHERE vardiya IS NULL AND durum <> 'acik'",
                  "UPDATE tahsilatlar SET vardiya = ?1 WHERE vardiya IS NULL"}) {
                if (code != SQLITE_OK) break;
                const Statement seal = Prepared(db, sql, code);
                if (code == SQLITE_OK) {
                    sqlite3_bind_int64(seal.get(), 1, report.number);
                    code = stepDone(seal.get());
                }
            }
        }
        if (code == SQLITE_OK) {
            const Statement insert =
                Prepared(db,
                         "INSERT INTO vardiyalar(no, acilis, kapanis, kalis, toplam, kasa,"
                         " beklenen, sayilan, fark, rapor)"
                         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                         code);
            if (code == SQLITE_OK) {
                sqlite3_bind_int64(insert.get(), 1, report.number);
                if (report.opened) {
                    BindText(insert.get(), 2, DateTimeText(*report.opened));
                } else {
                    sqlite3_bind_null(insert.get(), 2);
                }
                BindText(insert.get(), 3, DateTimeText(report.closed));
                sqlite3_bind_int64(insert.get(), 4, report.count);
                sqlite3_bind_int64(insert.get(), 5, report.takings);
                sqlite3_bind_int64(insert.get(), 6, report.openingFloat);
                sqlite3_bind_int64(insert.get(), 7, report.expected);
                sqlite3_bind_int64(insert.get(), 8, report.counted);
                sqlite3_bind_int64(insert.get(), 9, report.difference);
                BindText(insert.get(), 10, ShiftReportText(report));
                code = stepDone(insert.get());
            }
        }
        if (code == SQLITE_OK) {
            code = AppendEvent(db, {at, "vardiya", 0, 0, 0, 0, report.takings, {}, report.number});
        }
        if (code == SQLITE_OK) code = transaction.commit();
        if (code == SQLITE_OK) closed = report;
        return code;
    });
    if (done && closed) file_.wrote();
    return done ? closed : std::nullopt;
}

std::optional<std::string> SqliteShifts::readShiftReport(const std::string& path,
                                                         std::optional<std::int64_t> number,
                                                         std::string& problem, bool& unknown) {
    unknown = true;  // until a report is found
    std::optional<std::string> text;
    const bool read =
        ReadLedgerCopy(path, problem, [&](sqlite3* db, int version, auto&, const auto&) {
            text.reset();
            unknown = true;
            if (version < 2) return SQLITE_OK;  // no close was ever made in it
            int code = SQLITE_OK;
            const Statement select =
                Prepared(db,
                         number ? "SELECT rapor FROM vardiyalar WHERE no = ?1"
                                : "SELECT rapor FROM vardiyalar ORDER BY no DESC LIMIT 1",
                         code);
            if (code != SQLITE_OK) return code;
            if (number) sqlite3_bind_int64(select.get(), 1, *number);
            code = sqlite3_step(select.get());
            if (code == SQLITE_ROW) {
                text = ColumnText(select.get(), 0);
                unknown = false;
                return SQLITE_OK;
            }
            return code == SQLITE_DONE ? SQLITE_OK : code;
        });
    if (!read) {
        unknown = false;
        return std::nullopt;
    }
    return text;
}

}  // namespace tarmuno::ui
