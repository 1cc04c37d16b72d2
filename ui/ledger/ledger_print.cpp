// The command line's reads of the ledger: --ledger's day as CSV, written
// as it is read, and --z-raporu's report as it was printed.
#include "ledger_schema.hpp"
#include "ledger_snapshot.hpp"
#include "sqlite_support.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <charconv>
#include <vector>

namespace tarmuno::ui {
namespace {

// The row at `select`, whose columns are StayColumns' own, where SQLite
// keeps it: good until the next step.
StayRowView StayRowViewAt(sqlite3_stmt* select) {
    const auto text = [select](int index) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, index));
        const int size = sqlite3_column_bytes(select, index);
        return bytes ? std::string_view(bytes, static_cast<std::size_t>(size)) : std::string_view();
    };
    StayRowView row;
    row.id = sqlite3_column_int64(select, 0);
    row.opened = text(1);
    row.closed = text(2);
    row.start = text(3);
    row.exit = text(4);
    row.minutes = sqlite3_column_int64(select, 5);
    row.rate = sqlite3_column_int64(select, 6);
    row.fee = sqlite3_column_int64(select, 7);
    row.working = text(8);
    row.window = sqlite3_column_int64(select, 9);
    row.state = text(10);
    row.shift = sqlite3_column_int64(select, 11);
    row.tariffVersion = sqlite3_column_int64(select, 12);
    row.tableClass = text(13);
    row.pauses = text(14);
    return row;
}

// What is written at once: a day of any size takes the same memory.
constexpr std::size_t kBlock = std::size_t{1} << 17;

}  // namespace

int PrintLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err, int dayStart,
                std::chrono::steady_clock::duration queryTime) {
    std::optional<Date> date;
    if (day) {
        date = ParseDate(*day);
    } else if (const auto now = ParseDateTime(LocalTimestamp("%Y-%m-%dT%H:%M:%S"))) {
        date = BusinessDay(*now, dayStart);
    }
    if (!date) {
        std::fprintf(err,
                     "tarmuno: geçersiz tarih '%s'; YYYY-AA-GG bekleniyor / invalid date, "
                     "YYYY-MM-DD expected\n",
                     day ? day->c_str() : "");
        return 2;
    }
    // This process runs nothing else: SQLite need not lock its own state.
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    const std::string path = SqliteLedger::fileName();
    std::string text;
    text.reserve(kBlock + 4096);
    bool written = true;
    bool begun = false;
    std::int64_t leftOut = 0;
    std::vector<std::int64_t> named;
    std::string problem;
    const LedgerRead print = [&](sqlite3* db, int version, QueryDeadline& deadline,
                                 const std::function<bool()>& unchanged) {
        begun = true;
        leftOut = 0;
        named.clear();
        text.assign(kCsvHeader);
        // Only what was read from the file as it stood goes out. A reader
        // of the output slow to take it (a pager) holds up no statement.
        const auto flush = [&] {
            if (!unchanged()) return false;
            const auto writing = std::chrono::steady_clock::now();
            written = written && std::fwrite(text.data(), 1, text.size(), out) == text.size();
            text.clear();
            deadline.pause(std::chrono::steady_clock::now() - writing);
            return true;
        };
        if (version > 0) {
            int code = SQLITE_OK;
            const Statement select = Prepared(db, DaySelectSql(version, dayStart), code);
            if (code != SQLITE_OK) return code;
            BindDay(select.get(), *date, dayStart);
            deadline.start();
            unsigned rows = 0;
            while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
                // A row no stay can be read from is left where it is; one
                // whose figures no stay has is named too.
                const StayRowView row = StayRowViewAt(select.get());
                if (!AppendCsvLine(text, row) && UnreadableRow(row)) {
                    if (++leftOut <= 3) named.push_back(row.id);
                }
                if (++rows % 256 == 0) deadline.next();
                if (text.size() >= kBlock && !flush()) return SQLITE_BUSY_SNAPSHOT;
            }
            if (code != SQLITE_DONE) return code;
        }
        return flush() ? SQLITE_OK : SQLITE_BUSY_SNAPSHOT;
    };
    if (!ReadLedgerCopy(path, problem, print, queryTime)) {
        std::fprintf(err, "tarmuno: gün defteri okunamadı / cannot read the ledger: %s: %s\n",
                     path.c_str(), problem.c_str());
        return 1;
    }
    if (!begun) {  // no ledger yet: an empty day
        written = std::fwrite(kCsvHeader.data(), 1, kCsvHeader.size(), out) == kCsvHeader.size();
    }
    written = std::fflush(out) == 0 && written;
    if (leftOut > 0) {  // the rest of the day is out; the export is not whole
        std::fprintf(err, "tarmuno: gün defterinde okunmayan kalışlar / rows left out: %s\n",
                     LeftOutText(named, leftOut, kUnreadRows).c_str());
        return 1;
    }
    return written ? 0 : 1;
}

int PrintShiftReport(const std::optional<std::string>& number, std::FILE* out, std::FILE* err) {
    std::optional<std::int64_t> wanted;
    if (number) {
        std::int64_t value = 0;
        const char* end = number->data() + number->size();
        const auto parsed = std::from_chars(number->data(), end, value);
        if (number->empty() || parsed.ec != std::errc() || parsed.ptr != end || value < 1) {
            std::fprintf(err, "tarmuno: Z raporu %s yok / no such Z report\n", number->c_str());
            return 2;
        }
        wanted = value;
    }
    const std::string path = SqliteLedger::fileName();
    std::string problem;
    bool unknown = false;
    const auto text = SqliteLedger::readShiftReport(path, wanted, problem, unknown);
    if (!text && unknown) {
        if (number) {
            std::fprintf(err, "tarmuno: Z raporu %s yok / no such Z report\n", number->c_str());
        } else {
            std::fprintf(err, "tarmuno: henüz Z raporu yok / no Z report yet\n");
        }
        return 2;
    }
    if (!text) {
        std::fprintf(err, "tarmuno: gün defteri okunamadı / cannot read the ledger: %s: %s\n",
                     path.c_str(), problem.c_str());
        return 1;
    }
    return std::fwrite(text->data(), 1, text->size(), out) == text->size() && std::fflush(out) == 0
               ? 0
               : 1;
}

}  // namespace tarmuno::ui
