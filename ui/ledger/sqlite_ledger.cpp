#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include "ledger_file.hpp"
#include "ledger_schema.hpp"
#include "sqlite_shifts.hpp"
#include "sqlite_stays.hpp"
#include "sqlite_tariffs.hpp"
#include "tarmuno/ui/platform/files.hpp"

#include <QFile>

#include <utility>

namespace tarmuno::ui {

static_assert(SqliteLedger::kSchemaVersion == kSchemaVersion, "one schema version, the file's");

// The hall and the stays first: the file ends their statements as it closes.
struct SqliteLedger::Parts {
    Parts(std::string path, Messages& messages)
        : stays(&file),
          file(std::move(path), messages, stays),
          shifts(file, stays),
          tariffs(file) {}
    std::unique_ptr<LedgerHall> hall;
    SqliteStays stays;
    LedgerFile file;
    SqliteShifts shifts;
    SqliteTariffs tariffs;
};

SqliteLedger::SqliteLedger(std::string path, Messages& messages)
    : parts_(std::make_unique<Parts>(std::move(path), messages)) {}

SqliteLedger::~SqliteLedger() = default;

std::string SqliteLedger::fileName() {
    const QString data = userFolder(UserFolder::Data);
    if (data.isEmpty()) return {};
    return QFile::encodeName(data + QStringLiteral("/Tarmuno/defter.sqlite")).toStdString();
}

void SqliteLedger::setCounter(const std::string& counter) {
    parts_->hall = std::make_unique<LedgerHall>(counter);
    parts_->stays.setHall(parts_->hall.get());
}

void SqliteLedger::open() {
    const LedgerFile::Writing writing(parts_->file);
    parts_->file.ready();
}
// A stay's version goes with it into a ledger begun anew, before and (if
// damage was set aside while it was written) after.
bool SqliteLedger::save(Stay& stay) {
    if (stay.tariffVersion > 0) parts_->tariffs.keepHere(stay.tariffVersion);
    const bool saved = parts_->stays.save(stay);
    if (stay.tariffVersion > 0) parts_->tariffs.keepHere(stay.tariffVersion);
    return saved;
}
bool SqliteLedger::refresh(Stay& stay) {
    if (stay.tariffVersion > 0) parts_->tariffs.keepHere(stay.tariffVersion);
    const bool saved = parts_->stays.save(stay, Sync::WithTheNext);
    if (stay.tariffVersion > 0) parts_->tariffs.keepHere(stay.tariffVersion);
    return saved;
}
bool SqliteLedger::remove(std::int64_t id) { return parts_->stays.remove(id); }
std::vector<Stay> SqliteLedger::day(const Date& date) { return parts_->stays.day(date); }
DaySummary SqliteLedger::summary(const Date& date) { return parts_->stays.summary(date); }
void SqliteLedger::setDayStart(int dayStart) { parts_->stays.setDayStart(dayStart); }
std::string SqliteLedger::trouble() const { return parts_->stays.trouble(); }

std::vector<Stay> SqliteLedger::businessDay(const Date& date, int dayStart) {
    return parts_->stays.businessDay(date, dayStart);
}

std::vector<Stay> SqliteLedger::newestFirst(const Date& date, StayState part, std::int64_t first,
                                            int count, const std::vector<std::int64_t>& leftOut) {
    return parts_->stays.newestFirst(date, part, first, count, leftOut);
}

std::int64_t SqliteLedger::countIn(const Date& date, StayState part,
                                   const std::vector<std::int64_t>& ids) {
    return parts_->stays.countIn(date, part, ids);
}

std::vector<Stay> SqliteLedger::openStays(const Date& from, const Date& until) {
    return parts_->stays.openStays(from, until);
}

VoidOutcome SqliteLedger::voidStay(std::int64_t id, const std::string& reason, int window,
                                   const DateTime& at) {
    return parts_->shifts.voidStay(id, reason, window, at);
}

std::vector<VoidedStay> SqliteLedger::voidsOf(const std::vector<Stay>& stays) {
    return parts_->shifts.voidsOf(stays);
}

std::vector<VoidedStay> SqliteLedger::voidsOn(const Date& day) {
    return parts_->shifts.voidsOn(day);
}

std::optional<ShiftReport> SqliteLedger::pendingShift(const DateTime& at, int dayStart) {
    return parts_->shifts.pendingShift(at, dayStart);
}

void SqliteLedger::setBusiness(const std::string& business) {
    parts_->shifts.setBusiness(business);
}

std::optional<ShiftReport> SqliteLedger::closeShift(const DateTime& at, int dayStart,
                                                    std::int64_t openingFloat,
                                                    std::int64_t counted) {
    return parts_->shifts.closeShift(at, dayStart, openingFloat, counted);
}

std::shared_ptr<const Tariff> SqliteLedger::inForce() { return parts_->tariffs.inForce(); }
std::shared_ptr<const Tariff> SqliteLedger::version(std::int64_t number) {
    return parts_->tariffs.version(number);
}
std::optional<std::int64_t> SqliteLedger::publish(const Tariff& edited) {
    return parts_->tariffs.publish(edited);
}
bool SqliteLedger::stopTariff() { return parts_->tariffs.stopTariff(); }
std::string SqliteLedger::tariffTrouble() const { return parts_->tariffs.trouble(); }

std::optional<std::string> SqliteLedger::readShiftReport(const std::string& path,
                                                         std::optional<std::int64_t> number,
                                                         std::string& problem, bool& unknown) {
    return SqliteShifts::readShiftReport(path, number, problem, unknown);
}

}  // namespace tarmuno::ui
