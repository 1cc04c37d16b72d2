#include "sqlite_shifts.hpp"

#include "ledger_schema.hpp"
#include "ledger_snapshot.hpp"
#include "sqlite_support.hpp"
#include "sqlite_tariffs.hpp"
#include "tarmuno/hall.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace tarmuno::ui {
namespace {

std::optional<Stay> stayAt(sqlite3_stmt* select) { return DecodeStay(StayRowAt(select)); }

// The versions the file holds, each read once.
TariffVersionOf versionsIn(sqlite3* db) {
    auto read = std::make_shared<std::map<std::int64_t, std::shared_ptr<const Tariff>>>();
    return [db, read](std::int64_t number) {
        auto& tariff = (*read)[number];
        std::string problem;
        if (!tariff) tariff = SqliteTariffs::stored(db, number, problem);
        return tariff;
    };
}

// One line of the user's, as it is stored and printed.
std::string oneLine(const std::string& text) {
    const std::string line = PrintableText(text);
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

int stepDone(sqlite3_stmt* statement) {
    const int code = sqlite3_step(statement);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The voided ones among `stays`, each with its reason as one line.
std::vector<VoidedStay> voidsIn(sqlite3* db, const std::vector<Stay>& stays) {
    std::vector<VoidedStay> voids;
    int code = SQLITE_OK;
    const Statement select = Prepared(db,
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
            // Written as one line, and read as one whatever the file holds.
            entry.reason = oneLine(ColumnText(select.get(), 1));
            entry.window = static_cast<int>(sqlite3_column_int64(select.get(), 2));
        }
        voids.push_back(std::move(entry));
    }
    return voids;
}

// The stays `sql` gives with `number` bound as ?1, in its order.
int staysOf(sqlite3* db, const std::string& sql, std::int64_t number, std::vector<Stay>& stays) {
    int code = SQLITE_OK;
    const Statement select = Prepared(db, sql, code);
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(select.get(), 1, number);
    while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
        if (std::optional<Stay> stay = stayAt(select.get())) stays.push_back(std::move(*stay));
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The day a report was printed for, where its own text names it: taken
// only as a date, and only one its close's moment can belong to.
std::optional<Date> reportDay(const std::string& text, const DateTime& closed) {
    const std::string mark = "\nİş günü: ";
    const std::size_t at = text.find(mark);
    if (at == std::string::npos || text.size() < at + mark.size() + 10) return std::nullopt;
    const std::string shown = text.substr(at + mark.size(), 10);
    if (shown[2] != '.' || shown[5] != '.') return std::nullopt;
    const std::optional<Date> day =
        ParseDate(shown.substr(6, 4) + "-" + shown.substr(3, 2) + "-" + shown.substr(0, 2));
    if (!day || (*day != closed.date && *day != PreviousDate(closed.date))) return std::nullopt;
    return day;
}

// Z report `number` rebuilt from its row's figures and the stays it sealed;
// nothing, with `problem` set, when they disagree.
int rebuiltReport(sqlite3* db, int version, std::optional<std::int64_t> number,
                  std::optional<ShiftReport>& report, std::string& problem) {
    int code = SQLITE_OK;
    const Statement select = Prepared(
        db,
        std::string("SELECT no, acilis, kapanis, kalis, toplam, kasa, beklenen, sayilan, fark,"
                    " rapor FROM vardiyalar ") +
            (number ? "WHERE no = ?1" : "ORDER BY no DESC LIMIT 1"),
        code);
    if (code != SQLITE_OK) return code;
    if (number) sqlite3_bind_int64(select.get(), 1, *number);
    code = sqlite3_step(select.get());
    if (code != SQLITE_ROW) return code == SQLITE_DONE ? SQLITE_OK : code;
    const auto figure = [&](int column) { return sqlite3_column_int64(select.get(), column); };
    const std::int64_t no = figure(0);
    const std::string openedText = ColumnText(select.get(), 1);
    const std::optional<DateTime> opened = ParseDateTime(openedText);
    const std::optional<DateTime> closed = ParseDateTime(ColumnText(select.get(), 2));
    std::vector<Stay> sealed;
    std::vector<Stay> carried;
    if (closed) {
        const std::string columns = "SELECT " + StayColumns(version, true);
        code = staysOf(db, columns + " FROM kalislar WHERE vardiya = ?1 ORDER BY id", no, sealed);
        // Open at the close: begun by then, billed after it or not yet.
        if (code == SQLITE_OK) {
            const std::string at = "'" + DateTimeText(*closed) + "'";
            code = staysOf(db,
                           columns + " FROM kalislar WHERE acilis <= " + at +
                               " AND (vardiya IS NULL OR vardiya > ?1)"
                               " AND (durum = 'acik' OR kapanis > " +
                               at + ") ORDER BY id",
                           no, carried);
        }
        if (code != SQLITE_OK) return code;
    }
    // Cash no drawer holds is no figure of a close: the sums below stay
    // far from overflowing.
    constexpr std::int64_t kMostCash = 1'000'000'000'000'000;
    const auto cash = [&](std::int64_t amount) {
        return amount >= -kMostCash && amount <= kMostCash;
    };
    ShiftReport rebuilt;
    if (closed && cash(figure(5)) && cash(figure(7))) {
        rebuilt = CountShift(no, opened, *closed, sealed, voidsIn(db, sealed), carried, figure(5),
                             figure(7), versionsIn(db));
        const std::string printed = ColumnText(select.get(), 9);
        rebuilt.businessDay = reportDay(printed, *closed);
        // The business's name heads it, as the setting stood at the close:
        // taken as a name, one line, if the text begins with one.
        if (!printed.starts_with("Z raporu ")) {
            rebuilt.business = BusinessName(printed.substr(0, printed.find('\n')));
        }
    }
    // What the drawer took: the collections the close counted.
    if (closed && version >= 3) {
        const Statement collections = Prepared(
            db, "SELECT coalesce(sum(tutar), 0) FROM tahsilatlar WHERE vardiya = ?1", code);
        if (code != SQLITE_OK) return code;
        sqlite3_bind_int64(collections.get(), 1, no);
        if ((code = sqlite3_step(collections.get())) != SQLITE_ROW) return code;
        rebuilt.collected = sqlite3_column_int64(collections.get(), 0);
    }
    const bool figuresHold = cash(figure(5)) && cash(figure(7)) && cash(rebuilt.collected);
    if (closed && figuresHold) {
        rebuilt.expected = rebuilt.openingFloat + rebuilt.collected;
        rebuilt.difference = rebuilt.counted - rebuilt.expected;
    }
    if (!closed || !figuresHold || (!opened && !openedText.empty()) || !rebuilt.unsound.empty() ||
        rebuilt.count != figure(3) || rebuilt.takings != figure(4) ||
        rebuilt.expected != figure(6) || rebuilt.difference != figure(8)) {
        problem = "Z raporu " + std::to_string(no) + " kayıtlarıyla çelişiyor";
        return SQLITE_OK;
    }
    report = std::move(rebuilt);
    return SQLITE_OK;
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
    const LedgerFile::Writing writing(file_);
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
        // A resumed stay whose earlier payment a close counted is as sealed:
        // what a Z report counted is never given back.
        bool partlySealed = false;
        if (before) {
            const Statement sealed = Prepared(db,
                                              "SELECT EXISTS (SELECT 1 FROM tahsilatlar WHERE"
                                              " kalis = ?1 AND vardiya IS NOT NULL)",
                                              code);
            if (code == SQLITE_OK) {
                sqlite3_bind_int64(sealed.get(), 1, id);
                code = sqlite3_step(sealed.get());
                partlySealed = code == SQLITE_ROW && sqlite3_column_int(sealed.get(), 0) != 0;
                if (code == SQLITE_ROW) code = SQLITE_OK;
            }
            if (code != SQLITE_OK) return code;
        }
        if (!before || before->state != kStateKapandi) {
            outcome = VoidOutcome::NotBilled;
            return SQLITE_OK;
        }
        if (before->sealed || partlySealed) {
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
        // A row though it gives back nothing: the last bill's is then the one before.
        if (code == SQLITE_OK) code = Collect(db, at, before->window, id, -collected);
        if (code == SQLITE_OK && stays_.hall())
            code = stays_.hall()->record(id, kChangeVoided, before->window, collected, 0, why);
        if (code == SQLITE_OK) code = transaction.commit();
        if (code == SQLITE_OK) outcome = VoidOutcome::Done;
        return code;
    });
    if (done && outcome == VoidOutcome::Done) file_.wrote();
    return done ? outcome : VoidOutcome::Failed;
}

std::vector<VoidedStay> SqliteShifts::voidsOf(const std::vector<Stay>& stays) {
    if (!file_.ready()) return {};
    return voidsIn(file_.db(), stays);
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
    std::vector<std::int64_t> unsound;
    {
        int code = SQLITE_OK;
        const Statement select = Prepared(file_.db(),
                                          "SELECT " + StayColumns(kSchemaVersion, true) +
                                              " FROM kalislar WHERE vardiya IS NULL ORDER BY id",
                                          code);
        if (code != SQLITE_OK) return code;
        while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
            StayRow row = StayRowAt(select.get());
            // A billed row whose figures no stay has, or that cannot be
            // read whole, is never sealed unseen.
            const StayRowView view{row.id,         row.opened,  row.closed,        row.start,
                                   row.exit,       row.minutes, row.rate,          row.fee,
                                   row.working,    row.window,  row.state,         row.shift,
                                   row.paidBefore, row.receipt, row.tariffVersion, row.tableClass,
                                   row.pauses};
            if (row.state != kStateAcik && UnreadableRow(view)) {
                unsound.push_back(row.id);
                continue;
            }
            std::optional<Stay> stay = DecodeStay(std::move(row));
            if (!stay) continue;
            // The first shift opened with the first stay it counts.
            if (last == 0 && (!opened || stay->opened < *opened)) opened = stay->opened;
            (stay->closed ? billed : open).push_back(std::move(*stay));
        }
        if (code != SQLITE_DONE) return code;
    }
    report = CountShift(last + 1, opened, at, billed, voidsOf(billed), open, carriedFloat, 0,
                        versionsIn(file_.db()));
    report.businessDay = BusinessDay(at, dayStart);
    report.unsound.insert(report.unsound.end(), unsound.begin(), unsound.end());
    std::sort(report.unsound.begin(), report.unsound.end());
    // The drawer holds what was collected since the last close, less what
    // voids gave back: not the fees, which a resumed stay counts whole.
    int code = SQLITE_OK;
    const Statement select = Prepared(
        file_.db(), "SELECT coalesce(sum(tutar), 0) FROM tahsilatlar WHERE vardiya IS NULL", code);
    if (code != SQLITE_OK) return code;
    if ((code = sqlite3_step(select.get())) != SQLITE_ROW) return code;
    report.collected = sqlite3_column_int64(select.get(), 0);
    if (LedgerHall* hall = stays_.hall()) {
        report.waitingForServer = hall->waiting();
        if (report.waitingForServer < 0) return SQLITE_ERROR;
    }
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
    const LedgerFile::Writing writing(file_);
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
        // A close over rows it could not count would seal them unseen.
        if (code == SQLITE_OK && !report.unsound.empty()) return SQLITE_OK;
        // Closed with changes the server lacks, the hall's day would miss them.
        if (code == SQLITE_OK && report.waitingForServer != 0) return SQLITE_OK;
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
        if (code == SQLITE_OK && stays_.hall())
            code = stays_.hall()->recordShift(report.number, report.takings);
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
    std::optional<ShiftReport> report;
    std::string contradiction;
    const bool read =
        ReadLedgerCopy(path, problem, [&](sqlite3* db, int version, auto&, const auto&) {
            report.reset();
            contradiction.clear();
            if (version < 2) return SQLITE_OK;  // no close was ever made in it
            return rebuiltReport(db, version, number, report, contradiction);
        });
    unknown = read && !report && contradiction.empty();
    if (!read || !report) {
        if (read) problem = contradiction;
        return std::nullopt;
    }
    return ShiftReportText(*report);
}

}  // namespace tarmuno::ui
