#include "hall_print.hpp"

#include "ledger_snapshot.hpp"
#include "tarmuno/hall.hpp"
#include "tarmuno/texts.hpp"
#include "tarmuno/ui/server/hall_schema.hpp"
#include "tarmuno/ui/server/sqlite_hall_store.hpp"

#include <ctime>
#include <map>

namespace tarmuno::ui {

namespace {

// The hall's changes in the ledger at `path`, read as --ledger reads it.
bool ReadHall(const std::string& path, std::vector<HallChange>& changes, std::string& problem) {
    bool hall = false;
    const bool read = ReadLedgerCopy(path, problem, [&](sqlite3* db, int, auto&, const auto&) {
        changes.clear();
        int code = SQLITE_OK;
        const Statement tables = Prepared(
            db,
            std::string("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('") +
                kHallCopy + "', '" + kOutbox + "')",
            code);
        if (code != SQLITE_OK) return code;
        if ((code = sqlite3_step(tables.get())) != SQLITE_ROW) return code;
        hall = sqlite3_column_int(tables.get(), 0) == 2;
        if (!hall) return SQLITE_OK;
        for (const std::string& sql :
             {std::string("SELECT ") + kChangeColumnNames + " FROM " + kHallCopy +
                  " ORDER BY server_seq",
              std::string("SELECT ") + kChangeColumnNames + " FROM " + kOutbox + " o WHERE NOT"
                  " EXISTS (SELECT 1 FROM " + kHallCopy + " h WHERE h.id = o.id) ORDER BY rowid"}) {
            const Statement select = Prepared(db, sql, code);
            if (code != SQLITE_OK) return code;
            while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
                HallChange change;
                change.id = ColumnText(select.get(), 0);
                change.stayId = ColumnText(select.get(), 1);
                change.counter = ColumnText(select.get(), 2);
                change.kind = ColumnText(select.get(), 3);
                change.table = sqlite3_column_int64(select.get(), 4);
                change.madeAt = sqlite3_column_int64(select.get(), 5);
                change.amount = sqlite3_column_int64(select.get(), 6);
                change.receipt = ColumnText(select.get(), 7);
                change.body = ColumnText(select.get(), 8);
                // Written by another program, perhaps: only what this one could have.
                if (ChangeProblem(change).empty()) changes.push_back(std::move(change));
            }
            if (code != SQLITE_DONE) return code;
        }
        return SQLITE_OK;
    });
    if (read && !hall) problem = "bu kasa bir salona bağlı değil ([Sunucu] ayarı yok)";
    return read && hall;
}

DateTime LocalTime(std::int64_t unixSeconds) {
    const std::time_t at = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    ::localtime_r(&at, &local);
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
            local.tm_hour,
            local.tm_min,
            local.tm_sec < 60 ? local.tm_sec : 59};
}

// The day asked, or today's business day; nothing, told, for a date that is none.
std::optional<Date> DayAsked(const std::optional<std::string>& day, int dayStart, std::FILE* err) {
    const std::optional<Date> date =
        day ? ParseDate(*day) : std::optional<Date>(BusinessDay(LocalTime(std::time(nullptr)), dayStart));
    if (!date)
        std::fprintf(err,
                     "tarmuno: geçersiz tarih '%s'; YYYY-AA-GG bekleniyor / invalid date, "
                     "YYYY-MM-DD expected\n",
                     day ? day->c_str() : "");
    return date;
}

// The hall's stays of that business day, and its shift closes.
int HallDay(const std::string& path, const std::optional<std::string>& day, int dayStart,
            std::FILE* err, std::vector<HallStay>& stays, std::vector<HallChange>& closes) {
    const std::optional<Date> date = DayAsked(day, dayStart, err);
    if (!date) return 2;
    std::vector<HallChange> changes;
    std::string problem;
    if (!ReadHall(path, changes, problem)) {
        std::fprintf(err, "tarmuno: salonun defteri okunamadı / cannot read the hall's ledger: %s\n",
                     problem.c_str());
        return 1;
    }
    const auto ofDay = [&](std::int64_t at) {
        return BusinessDay(LocalTime(at), dayStart) == *date;
    };
    for (HallStay& stay : HallStays(changes))
        if (ofDay(stay.closed != 0 ? stay.closed : stay.opened)) stays.push_back(std::move(stay));
    for (HallChange& change : changes)
        if (change.kind == kChangeShiftClosed && ofDay(change.madeAt))
            closes.push_back(std::move(change));
    return 0;
}

}  // namespace

int PrintHallLedger(const std::string& path, const std::optional<std::string>& day, int dayStart,
                    std::FILE* out, std::FILE* err) {
    std::vector<HallStay> stays;
    std::vector<HallChange> closes;
    if (const int code = HallDay(path, day, dayStart, err, stays, closes); code != 0) return code;
    std::string text = "kasa;masa;acilis;kapanis;ucret;fis;durum\n";
    for (const HallStay& stay : stays) {
        AppendCsvField(text, stay.counter);
        text += ';' + std::to_string(stay.table) + ';' + DateTimeText(LocalTime(stay.opened)) + ';' +
                (stay.closed != 0 ? DateTimeText(LocalTime(stay.closed)) : std::string()) + ';' +
                std::to_string(stay.amount) + ';';
        AppendCsvField(text, stay.receipt);
        text += ';' + std::string(stay.state) + '\n';
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && written ? 0 : 1;
}

int PrintHallReport(const std::string& path, const std::optional<std::string>& day, int dayStart,
                    std::FILE* out, std::FILE* err) {
    std::vector<HallStay> stays;
    std::vector<HallChange> closes;
    if (const int code = HallDay(path, day, dayStart, err, stays, closes); code != 0) return code;
    struct Figures {
        std::int64_t billed = 0, takings = 0, voided = 0, open = 0;
        std::vector<std::string> reports;
    };
    std::map<std::string, Figures> counters;
    for (const HallStay& stay : stays) {
        Figures& figures = counters[stay.counter];
        if (stay.state == kStateKapandi) {
            ++figures.billed;
            figures.takings += stay.amount;
        } else if (stay.state == kStateIptal) {
            ++figures.voided;
        } else {
            ++figures.open;
        }
    }
    for (const HallChange& close : closes) counters[close.counter].reports.push_back(close.body);
    const std::optional<Date> date = DayAsked(day, dayStart, err);
    std::string text = "Salonun günü: " + DateText(*date) + "\n";
    Figures hall;
    for (const auto& [counter, figures] : counters) {
        text += "Kasa " + counter + ": " + std::to_string(figures.billed) + " hesap, " +
                AmountText(figures.takings) + "; " + std::to_string(figures.voided) + " iptal; " +
                std::to_string(figures.open) + " açık";
        std::string reports;
        for (const std::string& report : figures.reports)
            reports += (reports.empty() ? "" : ", ") + report;
        text += reports.empty() ? "; vardiya kapanmadı\n" : "; kapanan: " + reports + "\n";
        hall.billed += figures.billed;
        hall.takings += figures.takings;
        hall.voided += figures.voided;
        hall.open += figures.open;
    }
    text += "Salon: " + std::to_string(hall.billed) + " hesap, " + AmountText(hall.takings) + "; " +
            std::to_string(hall.voided) + " iptal; " + std::to_string(hall.open) + " açık\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fflush(out) == 0 && written ? 0 : 1;
}

}  // namespace tarmuno::ui
