// The stays in the ledger file: each written in one transaction with the
// events it makes (a bill, a resume, a move), a day read whole or by parts
// a stretch at a time, its figures from the index alone.
#pragma once

#include "ledger_file.hpp"
#include "ledger_hall.hpp"
#include "ledger_schema.hpp"
#include "sqlite_support.hpp"
#include "tarmuno/ledger.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarmuno::ui {

// When a write is on the disk: at its commit, or with the next write's.
enum class Sync { AtCommit, WithTheNext };

class SqliteStays final : public LedgerFile::Statements {
public:
    // The file may be made after this, as its statements go before it does.
    explicit SqliteStays(LedgerFile* file) : file_(*file) {}

    bool save(Stay& stay, Sync sync = Sync::AtCommit);
    bool remove(std::int64_t id);
    std::vector<Stay> day(const Date& date);
    std::vector<Stay> businessDay(const Date& date, int dayStart);
    DaySummary summary(const Date& date);
    std::vector<Stay> newestFirst(const Date& date, StayState part, std::int64_t first, int count,
                                  const std::vector<std::int64_t>& leftOut);
    std::int64_t countIn(const Date& date, StayState part, const std::vector<std::int64_t>& ids);
    std::vector<Stay> openStays(const Date& from, const Date& until);
    void setDayStart(int dayStart) { dayStart_ = dayStart; }
    int dayStart() const { return dayStart_; }
    // Of the last read, else of the last write.
    std::string trouble() const { return readTrouble_.empty() ? writeTrouble_ : readTrouble_; }

    // A counter of a hall: each change written keeps its change to send,
    // in the same transaction. None by default, and nothing changes.
    void setHall(LedgerHall* hall) { hall_ = hall; }
    LedgerHall* hall() const { return hall_; }

    int prepare(sqlite3* db, bool writing) override;
    void finalize() override;

private:
    int prepareReads(sqlite3* db);
    // The day's statements are made for one day start: made again for another.
    int readsForDayStart();
    // The bound upsert in one transaction with the events it makes (a bill,
    // a resume, a move) and a bill's collection; SQLITE_DONE and the row's
    // id when done, a bill's receipt and what was paid before it set.
    int writeStay(Stay& stay, std::int64_t& id);
    // The stay's pauses as they stand now, in the caller's transaction.
    int writePauses(std::int64_t id, const std::vector<Pause>& pauses);
    // The stay's changes for the hall, after its rows were written in the
    // same transaction.
    int recordForHall(const Stay& stay, std::int64_t id, const std::optional<Before>& before,
                      std::int64_t paid, std::int64_t receipt);

    LedgerFile& file_;
    LedgerHall* hall_ = nullptr;
    Statement upsert_;
    Statement remove_;
    Statement clearPauses_;
    Statement insertPause_;
    Statement select_;
    Statement summary_;
    Statement part_;  // a part of the day, every row given
    int dayStart_ = 0;
    int preparedDayStart_ = 0;  // what summary_ was made for
    std::string readTrouble_;
    std::string writeTrouble_;
};

}  // namespace tarmuno::ui
