#include "sqlite_tariffs.hpp"

#include "ledger_schema.hpp"
#include "sqlite_support.hpp"

#include <utility>

namespace tarmuno::ui {

std::shared_ptr<const Tariff> SqliteTariffs::stored(sqlite3* db, std::int64_t number,
                                                    std::string& problem) {
    int code = SQLITE_OK;
    const Statement select = Prepared(db, "SELECT metin FROM tarifeler WHERE surum = ?1", code);
    if (code != SQLITE_OK) return nullptr;
    sqlite3_bind_int64(select.get(), 1, number);
    if (sqlite3_step(select.get()) != SQLITE_ROW) return nullptr;
    TariffReading reading = ReadTariff(ColumnText(select.get(), 0));
    // The number is the row's: a text that says otherwise is not that version.
    if (reading.tariff && reading.tariff->version != number) {
        reading.error = "sürüm " + std::to_string(reading.tariff->version) + " yazıyor";
        reading.tariff.reset();
    }
    // Nothing is priced by a tariff price() would refuse.
    if (reading.tariff) {
        if (const auto fault = TariffProblem(*reading.tariff)) {
            reading.error = *fault;
            reading.tariff.reset();
        }
    }
    if (!reading.tariff) {
        problem = "tarife sürümü " + std::to_string(number) + " okunamadı: " + reading.error;
        return nullptr;
    }
    return std::make_shared<const Tariff>(std::move(*reading.tariff));
}

int SqliteTariffs::inForceNumber(sqlite3* db, std::int64_t& number) {
    int code = SQLITE_OK;
    const Statement select = Prepared(
        db, "SELECT coalesce(surum, 0) FROM tarife_yururluk ORDER BY id DESC LIMIT 1", code);
    if (code != SQLITE_OK) return code;
    code = sqlite3_step(select.get());
    number = code == SQLITE_ROW ? sqlite3_column_int64(select.get(), 0) : 0;
    return code == SQLITE_ROW || code == SQLITE_DONE ? SQLITE_OK : code;
}

std::shared_ptr<const Tariff> SqliteTariffs::version(std::int64_t number) {
    if (number < 1) return nullptr;
    if (const auto found = read_.find(number); found != read_.end()) return found->second;
    std::shared_ptr<const Tariff> tariff;
    trouble_.clear();
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        tariff = stored(file_.db(), number, trouble_);
        return SQLITE_OK;
    });
    if (!read) trouble_ = file_.trouble();
    if (tariff) read_.emplace(number, tariff);
    return tariff;
}

std::shared_ptr<const Tariff> SqliteTariffs::inForce() {
    std::int64_t number = 0;
    trouble_.clear();
    const bool read = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        return inForceNumber(file_.db(), number);
    });
    if (!read) {
        trouble_ = file_.trouble();
        return nullptr;
    }
    return number == 0 ? nullptr : version(number);
}

template <typename Before>
bool SqliteTariffs::putInForce(Before&& before) {
    const LedgerFile::Writing writing(file_);
    const bool done = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        if (file_.readOnly()) {
            file_.trouble() = "defter Tarmuno'nun daha yeni bir sürümüne ait, yalnızca okunuyor";
            return SQLITE_READONLY;
        }
        if (!file_.ownsLedger()) return SQLITE_BUSY;
        Transaction transaction(file_.db());
        int code = transaction.begin();
        std::int64_t number = 0;
        if (code == SQLITE_OK) code = before(number);
        Statement insert;
        if (code == SQLITE_OK) {
            insert = Prepared(file_.db(),
                              "INSERT INTO tarife_yururluk(surum, zaman) VALUES(?1, ?2)", code);
        }
        if (code != SQLITE_OK) return code;
        if (number == 0) {
            sqlite3_bind_null(insert.get(), 1);
        } else {
            sqlite3_bind_int64(insert.get(), 1, number);
        }
        BindText(insert.get(), 2, DateTimeText(LocalNow()));
        code = sqlite3_step(insert.get());
        if (code != SQLITE_DONE) return code;
        return transaction.commit();
    });
    if (done) file_.wrote();
    trouble_ = done ? std::string() : file_.trouble();
    return done;
}

std::optional<std::int64_t> SqliteTariffs::publish(const Tariff& edited) {
    if (const auto problem = TariffProblem(edited)) {
        trouble_ = *problem;
        return std::nullopt;
    }
    std::int64_t published = 0;
    Tariff tariff = edited;
    const bool done = putInForce([&](std::int64_t& number) {
        int code = SQLITE_OK;
        const Statement next =
            Prepared(file_.db(), "SELECT coalesce(max(surum), 0) + 1 FROM tarifeler", code);
        if (code != SQLITE_OK) return code;
        if ((code = sqlite3_step(next.get())) != SQLITE_ROW) return code;
        tariff.version = sqlite3_column_int64(next.get(), 0);
        const Statement insert = Prepared(
            file_.db(), "INSERT INTO tarifeler(surum, metin, zaman) VALUES(?1, ?2, ?3)", code);
        if (code != SQLITE_OK) return code;
        sqlite3_bind_int64(insert.get(), 1, tariff.version);
        BindText(insert.get(), 2, TariffText(tariff));
        BindText(insert.get(), 3, DateTimeText(LocalNow()));
        code = sqlite3_step(insert.get());
        number = tariff.version;
        return code == SQLITE_DONE ? SQLITE_OK : code;
    });
    if (!done) return std::nullopt;
    published = tariff.version;
    read_.insert_or_assign(published, std::make_shared<const Tariff>(std::move(tariff)));
    return published;
}

void SqliteTariffs::keepHere(std::int64_t number) {
    const auto found = read_.find(number);
    if (found == read_.end()) return;
    if (hereOpening_ != file_.openings()) {
        here_.clear();
        hereOpening_ = file_.openings();
    }
    if (here_.count(number) != 0) return;
    const bool kept = file_.retrying([&] {
        if (const int code = file_.connected(); code != SQLITE_OK) return code;
        if (file_.readOnly() || !file_.ownsLedger()) return SQLITE_OK;
        int code = SQLITE_OK;
        const Statement insert = Prepared(
            file_.db(), "INSERT OR IGNORE INTO tarifeler(surum, metin, zaman) VALUES(?1, ?2, ?3)",
            code);
        if (code != SQLITE_OK) return code;
        sqlite3_bind_int64(insert.get(), 1, number);
        BindText(insert.get(), 2, TariffText(*found->second));
        BindText(insert.get(), 3, DateTimeText(LocalNow()));
        code = sqlite3_step(insert.get());
        return code == SQLITE_DONE ? SQLITE_OK : code;
    });
    if (kept && hereOpening_ == file_.openings()) here_.insert(number);
}

bool SqliteTariffs::stopTariff() {
    return putInForce([](std::int64_t& number) {
        number = 0;
        return SQLITE_OK;
    });
}

}  // namespace tarmuno::ui
