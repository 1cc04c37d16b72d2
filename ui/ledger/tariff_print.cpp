// The command line's tariff work on the ledger: --fiyat prices a stay by the
// tariff in force, --yeniden-hesapla prices a day's bills again by their own
// versions, --tarife-yukle publishes a tariff file.
#include "ledger_schema.hpp"
#include "ledger_snapshot.hpp"
#include "sqlite_support.hpp"
#include "sqlite_tariffs.hpp"
#include "tarmuno/conversions.hpp"
#include "tarmuno/stay_fee.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QFile>

#include <map>
#include <vector>

namespace tarmuno::ui {
namespace {

// "2026-12-25 17:20", as a clerk writes it.
std::optional<DateTime> typedMoment(const std::string& text) {
    if (text.size() != 16 || text[10] != ' ') return std::nullopt;
    return ParseDateTime(text.substr(0, 10) + "T" + text.substr(11) + ":00");
}

void tell(std::FILE* err, const std::string& turkish, const char* english) {
    std::fprintf(err, "tarmuno: %s / %s\n", turkish.c_str(), english);
}

// What the ledger tells a window, said on standard error instead.
class ErrorMessages final : public Messages {
public:
    explicit ErrorMessages(std::FILE* err) : err_(err) {}
    void notice(std::string_view text) override {
        std::fprintf(err_, "tarmuno: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    void failure(std::string_view text) override { notice(text); }

private:
    std::FILE* err_;
};

// A tariff file is at most this long (docs/tariff.md).
constexpr qint64 kMostTariffBytes = qint64{1} << 20;

}  // namespace

int PrintPrice(const std::string& from, const std::string& until,
               const std::optional<std::string>& tableClass, std::FILE* out, std::FILE* err) {
    const std::optional<DateTime> start = typedMoment(from);
    const std::optional<DateTime> exit = typedMoment(until);
    if (!start || !exit) {
        tell(err,
             "geçersiz zaman '" + (start ? until : from) + "'; \"YYYY-AA-GG SS:DD\" bekleniyor",
             "invalid time, \"YYYY-MM-DD HH:MM\" expected");
        return 2;
    }
    if (*exit < *start) {
        tell(err, "çıkış başlangıçtan önce", "the exit is before the start");
        return 2;
    }
    std::shared_ptr<const Tariff> tariff;
    std::string problem;
    const LedgerRead read = [&](sqlite3* db, int version, QueryDeadline&,
                                const std::function<bool()>&) {
        tariff.reset();
        if (version < 4) return SQLITE_OK;
        std::int64_t number = 0;
        const int code = SqliteTariffs::inForceNumber(db, number);
        if (code == SQLITE_OK && number != 0) tariff = SqliteTariffs::stored(db, number, problem);
        return code;
    };
    if (!ReadLedgerCopy(SqliteLedger::fileName(), problem, read) || (!tariff && !problem.empty())) {
        tell(err, "gün defteri okunamadı: " + problem, "cannot read the ledger");
        return 1;
    }
    if (!tariff) {
        tell(err, "yürürlükte bir tarife yok; ücret saat ücretiyle hesaplanıyor",
             "no tariff in force");
        return 1;
    }
    if (tableClass && std::none_of(tariff->classes.begin(), tariff->classes.end(),
                                   [&](const TableClass& c) { return c.name == *tableClass; })) {
        tell(err, "tarifede \"" + PrintableText(*tableClass) + "\" sınıfı yok",
             "no such table class");
        return 2;
    }
    Bill bill;
    try {
        bill = price({*start, *exit, {}, tableClass.value_or("")}, *tariff);
    } catch (const CalcError& error) {
        tell(err, error.what(), "cannot price the stay");
        return 2;
    }
    for (const std::string& line : bill.trace) std::fprintf(out, "%s\n", line.c_str());
    std::fprintf(out, "%lld\n", static_cast<long long>(bill.amount));
    return std::fflush(out) == 0 ? 0 : 1;
}

int PrintRecomputed(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                    int dayStart) {
    std::optional<Date> date;
    if (day) {
        date = ParseDate(*day);
    } else if (const auto now = ParseDateTime(LocalTimestamp("%Y-%m-%dT%H:%M:%S"))) {
        date = BusinessDay(*now, dayStart);
    }
    if (!date) {
        tell(err, "geçersiz tarih '" + day.value_or("") + "'; YYYY-AA-GG bekleniyor",
             "invalid date, YYYY-MM-DD expected");
        return 2;
    }
    struct Differs {
        std::int64_t id;
        int window;
        std::int64_t stored;
        std::int64_t again;
    };
    std::vector<Differs> differing;
    std::vector<std::int64_t> named;
    std::int64_t leftOut = 0;
    std::string problem;
    const LedgerRead read = [&](sqlite3* db, int version, QueryDeadline& deadline,
                                const std::function<bool()>&) {
        differing.clear();
        named.clear();
        leftOut = 0;
        if (version == 0) return SQLITE_OK;
        int code = SQLITE_OK;
        const Statement select =
            Prepared(db,
                     "SELECT " + StayColumns(version) + " FROM kalislar WHERE " +
                         DayWhere(dayStart) + " AND durum <> 'acik' ORDER BY id",
                     code);
        if (code != SQLITE_OK) return code;
        BindDay(select.get(), *date, dayStart);
        std::map<std::int64_t, std::shared_ptr<const Tariff>> versions;
        deadline.start();
        unsigned rows = 0;
        while ((code = sqlite3_step(select.get())) == SQLITE_ROW) {
            if (++rows % 256 == 0) deadline.next();
            StayRow row = StayRowAt(select.get());
            const std::int64_t id = row.id;
            const std::int64_t window = row.window;
            const std::optional<Stay> stay = DecodeStay(std::move(row));
            if (!stay) {
                if (++leftOut <= 3) named.push_back(id);
                continue;
            }
            std::int64_t again = 0;
            bool same = false;
            if (stay->tariffVersion == 0) {
                // The flat rate keeps the rate whole: any the field could
                // hold that rounds to it will do.
                same = FeeFollowsRule(*stay);
                again =
                    PriceStay(stay->start, stay->exit, static_cast<double>(stay->rate)).feeAmount;
            } else {
                auto& tariff = versions[stay->tariffVersion];
                if (!tariff) tariff = SqliteTariffs::stored(db, stay->tariffVersion, problem);
                if (!tariff) {
                    if (++leftOut <= 3) named.push_back(id);
                    continue;
                }
                try {
                    again = StayFee(*stay, tariff).feeAmount;
                    same = again == stay->fee;
                } catch (const CalcError&) {
                    if (++leftOut <= 3) named.push_back(id);
                    continue;
                }
            }
            if (!same) differing.push_back({id, static_cast<int>(window), stay->fee, again});
        }
        return code == SQLITE_DONE ? SQLITE_OK : code;
    };
    if (!ReadLedgerCopy(SqliteLedger::fileName(), problem, read)) {
        tell(err, "gün defteri okunamadı: " + problem, "cannot read the ledger");
        return 1;
    }
    if (!differing.empty()) std::fprintf(out, "kalis;masa;kayitli;yeniden\n");
    for (const Differs& d : differing) {
        std::fprintf(out, "%lld;%d;%lld;%lld\n", static_cast<long long>(d.id), d.window,
                     static_cast<long long>(d.stored), static_cast<long long>(d.again));
    }
    const bool flushed = std::fflush(out) == 0;
    if (leftOut > 0) {
        std::fprintf(err, "tarmuno: gün defterinde okunmayan kalışlar / rows left out: %s\n",
                     LeftOutText(named, leftOut, kUnreadPricedRows).c_str());
    }
    return differing.empty() && leftOut == 0 && flushed ? 0 : 1;
}

int LoadTariff(const std::string& path, std::FILE* out, std::FILE* err) {
    // Read as data, never run: a regular file of at most a MiB.
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() > kMostTariffBytes) {
        tell(err, "tarife dosyası okunamadı: " + path, "cannot read the tariff file");
        return 2;
    }
    const QByteArray bytes = file.read(kMostTariffBytes + 1);
    if (bytes.size() > kMostTariffBytes) {
        tell(err, "tarife dosyası 1 MiB'tan uzun: " + path, "the tariff file is too long");
        return 2;
    }
    const TariffReading reading =
        ReadTariff(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!reading.tariff) {
        tell(err, path + ": " + reading.error, "not a tariff file");
        return 2;
    }
    if (const auto problem = TariffProblem(*reading.tariff)) {
        tell(err, path + ": " + *problem, "not a sound tariff");
        return 2;
    }
    ErrorMessages messages(err);
    SqliteLedger ledger(SqliteLedger::fileName(), messages);
    const std::optional<std::int64_t> number = ledger.publish(*reading.tariff);
    if (!number) {
        tell(err, "tarife yayımlanamadı: " + ledger.tariffTrouble(), "cannot publish the tariff");
        return 1;
    }
    std::fprintf(out, "tarife \"%s\" sürüm %lld yürürlükte\n", reading.tariff->name.c_str(),
                 static_cast<long long>(*number));
    return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace tarmuno::ui
