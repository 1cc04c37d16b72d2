// The day's ledger in an SQLite file of the user's own: WAL journal, one
// transaction a write, a short wait for another instance, the keeper trying
// again later. Only a file with the program's own schema is used: a damaged
// or foreign one is moved aside and a new ledger begins; a file of a newer
// schema is only read. No SQL of the file's own (triggers, views) ever runs,
// and every query is cut short when it runs too long or grows too large.
// Each trouble is told once, until a write succeeds again.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/tariff_store.hpp"
#include "tarmuno/ui/ledger/sqlite_connection.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarmuno::ui {

// The ledger's parts each keep to their own (ui/ledger): the file with its
// schema and migration (LedgerFile), the stays (SqliteStays), voids and
// shift closes (SqliteShifts), tariff versions (SqliteTariffs); this passes
// each call on to its part.
class SqliteLedger final : public Ledger, public ShiftBook, public TariffStore {
public:
    SqliteLedger(std::string path, Messages& messages);
    ~SqliteLedger() override;
    SqliteLedger(const SqliteLedger&) = delete;
    SqliteLedger& operator=(const SqliteLedger&) = delete;

    // A counter of a hall named `counter` (IsCounterName): from the next
    // connection on, every change keeps its row for the server in its own
    // transaction. Set before the first call.
    void setCounter(const std::string& counter);

    void open() override;
    bool save(Stay& stay) override;
    // Committed without waiting for the disk; the next write's sync takes it along.
    bool refresh(Stay& stay) override;
    bool remove(std::int64_t id) override;
    std::vector<Stay> day(const Date& date) override;
    DaySummary summary(const Date& date) override;
    std::vector<Stay> newestFirst(const Date& date, StayState part, std::int64_t first, int count,
                                  const std::vector<std::int64_t>& leftOut) override;
    std::int64_t countIn(const Date& date, StayState part,
                         const std::vector<std::int64_t>& ids) override;
    std::vector<Stay> openStays(const Date& from, const Date& until) override;
    // From now on summary(), newestFirst() and countIn() read the business day
    // beginning `dayStart` minutes after its midnight; day() stays the
    // calendar day's.
    void setDayStart(int dayStart) override;
    std::vector<Stay> businessDay(const Date& date, int dayStart) override;
    std::string trouble() const override;

    VoidOutcome voidStay(std::int64_t id, const std::string& reason, int window,
                         const DateTime& at) override;
    std::vector<VoidedStay> voidsOf(const std::vector<Stay>& stays) override;
    std::vector<VoidedStay> voidsOn(const Date& day) override;
    std::optional<ShiftReport> pendingShift(const DateTime& at, int dayStart) override;
    void setBusiness(const std::string& business) override;
    std::optional<ShiftReport> closeShift(const DateTime& at, int dayStart,
                                          std::int64_t openingFloat, std::int64_t counted) override;

    std::shared_ptr<const Tariff> inForce() override;
    std::shared_ptr<const Tariff> version(std::int64_t number) override;
    std::optional<std::int64_t> publish(const Tariff& edited) override;
    bool stopTariff() override;
    // What went wrong with the last call on the tariffs; empty when it went well.
    std::string tariffTrouble() const;

    // $XDG_DATA_HOME/Tarmuno/defter.sqlite, or ~/.local/share/... when that
    // is unset or relative; empty when there is no home folder.
    static std::string fileName();

    // Z report `number` (the last one when none) as it was printed at its
    // close, made again from its stored figures and the stays it sealed,
    // never from a stored text; read as --ledger reads a day. Nothing, with
    // `unknown` set, when there is no such report; nothing, with the reason
    // in `problem`, when the ledger cannot be read or the report's figures
    // and stays disagree.
    static std::optional<std::string> readShiftReport(const std::string& path,
                                                      std::optional<std::int64_t> number,
                                                      std::string& problem, bool& unknown);

    // 2: events, voids and shift closes; 3: the amounts collected, and one
    // open stay a table; 4: tariff versions, and a stay's version, class and
    // pauses.
    static constexpr int kSchemaVersion = 4;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// tarmuno --ledger [YYYY-MM-DD]: the day's stays as CSV, written as they
// are read; 0, 1 when the ledger cannot be read, 2 for a date that is none.
// With `dayStart` past midnight, the business day's: it ends at that time
// on the next date. A statement is cut short after `queryTime` without rows.
int PrintLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                int dayStart = 0, std::chrono::steady_clock::duration queryTime = kQueryTime);

// tarmuno --z-raporu [N]: Z report N, or the last one, as printed at its
// close; 0, 1 when the ledger cannot be read, 2 for a report there is not.
int PrintShiftReport(const std::optional<std::string>& number, std::FILE* out, std::FILE* err);

// tarmuno --fiyat "YYYY-MM-DD HH:MM" "YYYY-MM-DD HH:MM" [--sinif NAME]: the
// stay priced by the tariff in force, its trace a line a part, then the
// amount; 0, 1 when the ledger cannot be read or has no tariff in force, 2
// for a time, a class or a stay that is none.
int PrintPrice(const std::string& from, const std::string& until,
               const std::optional<std::string>& tableClass, std::FILE* out, std::FILE* err);

// tarmuno --yeniden-hesapla [YYYY-MM-DD]: every bill of the business day
// priced again, each by its own stored version and class (the flat rate by
// the fee rule); those that differ as "id;table;stored;again" lines. 0 when
// none differs, 1 when some do or a row cannot be read (named on `err`), 2
// for a date that is none.
int PrintRecomputed(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                    int dayStart = 0);

// tarmuno --tarife-yukle FILE: the tariff file, read as data, published as
// the next version and put in force; 0, 1 when the ledger would not take it,
// 2 for a file that is no sound tariff.
int LoadTariff(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace tarmuno::ui
