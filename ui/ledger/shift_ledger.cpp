// The till's part of the ledger file: the event table, voids, shift closes
// with their Z reports, and the move from the first schema to the second.
#include "ledger_schema.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

namespace tarmuno::ui {
namespace {

// Owns one prepared statement. Where a Transaction is in use, each Statement sits in a narrower
// scope, so it is finalized before COMMIT or ROLLBACK runs.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
    // Meant to be called once per object, since a second call would overwrite the handle without
    // finalizing it. After a failed prepare SQLite leaves the handle null, which sqlite3_finalize
    // accepts.
    int prepare(sqlite3* db, const std::string& sql) {
        return sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr);
    }
};

// Ends the transaction it was given unless it was committed.
class Transaction {
public:
    // Starts nothing: begin() must succeed before there is anything to commit or roll back.
    explicit Transaction(sqlite3* db) : db_(db) {}
    // Covers every early return between begin() and commit(), such as voidStay leaving with
    // NotBilled, so callers need no rollback of their own.
    ~Transaction() {
        if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    int begin() {
        // IMMEDIATE takes the write lock at once instead of at the first write. What is then read,
        // such as the row in readBefore, can't be changed by another connection before this one
        // writes.
        const int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        open_ = code == SQLITE_OK;
        return code;
    }
    int commit() {
        const int code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        // A COMMIT refused as busy leaves the transaction open, so open_ stays true and the
        // destructor rolls it back.
        if (code == SQLITE_OK) open_ = false;
        return code;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

// Gives nothing when the row can't be decoded; voidsOn and countShift pass over such a row and go
// on.
std::optional<Stay> stayAt(sqlite3_stmt* select) { return DecodeStay(StayRowAt(select)); }

DateTime localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1. The C library
    // may report second 60 for a leap second, which is held at 59.
    return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
            local.tm_hour,
            local.tm_min,
            local.tm_sec < 60 ? local.tm_sec : 59};
}

bool exists(const std::string& path) {
    // lstat does not follow links, so a link whose target is gone still counts as a name in use.
    // Any lstat error reads as absent; in migrate the O_EXCL open has the last word.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// One event, appended; the table is never written any other way.
struct Event {
    DateTime at;
    // In the order listed: a stay becomes closed, a billed stay is voided, a billed stay is open
    // again, a stay changes window, a shift is closed.
    const char* kind;  // hesap, iptal, devam, tasima, vardiya
    // In this and the other plain numbers 0 means "does not apply" and is stored as NULL by
    // append.
    std::int64_t stay = 0;
    // The window the stay belongs to, while `window` below is the one the event is recorded
    // against. They differ when a stay of window 3 is voided from window 1: table 3, window 1.
    int table = 0;
    int fromTable = 0;
    int window = 0;
    // Optional because 0 is a real amount here: a fee of 0 is stored as 0, and only a missing
    // amount as NULL.
    std::optional<std::int64_t> amount;
    std::string reason;
    std::int64_t shift = 0;
};

// Runs inside the caller's transaction, so the event and the change it records are kept or lost
// together. Success comes back as SQLITE_OK, not SQLITE_DONE, so callers can chain it with their
// other steps.
int append(sqlite3* db, const Event& event) {
    Statement insert;
    int code = insert.prepare(
        db,
        "INSERT INTO olaylar(zaman, tur, kalis, masa, onceki_masa, pencere, tutar, neden, vardiya)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (code != SQLITE_OK) return code;
    const auto bindNumber = [&](int index, std::int64_t value) {
        if (value == 0) {
            sqlite3_bind_null(insert.handle, index);
        } else {
            sqlite3_bind_int64(insert.handle, index, value);
        }
    };
    BindText(insert.handle, 1, DateTimeText(event.at));
    BindText(insert.handle, 2, event.kind);
    bindNumber(3, event.stay);
    bindNumber(4, event.table);
    bindNumber(5, event.fromTable);
    bindNumber(6, event.window);
    if (event.amount) {
        sqlite3_bind_int64(insert.handle, 7, *event.amount);
    } else {
        sqlite3_bind_null(insert.handle, 7);
    }
    if (event.reason.empty()) {
        sqlite3_bind_null(insert.handle, 8);
    } else {
        BindText(insert.handle, 8, event.reason);
    }
    bindNumber(9, event.shift);
    code = sqlite3_step(insert.handle);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The stored row a save is about to change.
struct Before {
    std::string state;
    int window = 0;
    // True once vardiya holds a shift number, which closeShift writes; from then on voidStay
    // refuses the row.
    bool sealed = false;
};

// A missing row is no error: the result is SQLITE_OK with `before` left empty, so the caller must
// check both.
int readBefore(sqlite3* db, std::int64_t id, std::optional<Before>& before) {
    Statement select;
    int code = select.prepare(db, "SELECT durum, pencere, vardiya FROM kalislar WHERE id = ?1");
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(select.handle, 1, id);
    code = sqlite3_step(select.handle);
    if (code == SQLITE_ROW) {
        before = Before{ColumnText(select.handle, 0),
                        static_cast<int>(sqlite3_column_int64(select.handle, 1)),
                        sqlite3_column_type(select.handle, 2) != SQLITE_NULL};
        return SQLITE_OK;
    }
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// One line of the user's, as it is stored and printed.
std::string oneLine(const std::string& text) {
    const std::string line = PrintableText(text);
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// 20261224-140500: the moment's text without its separators, so that no
// formatted print need guess how wide its fields may grow.
std::string timestampText() {
    std::string text;
    for (const char c : DateTimeText(localNow())) {
        if (c == 'T') {
            text += '-';
        } else if (c != '-' && c != ':') {
            text += c;
        }
    }
    return text;
}

// What was collected for a stay, less what a void gave back.
int collectedFor(sqlite3* db, std::int64_t stay, std::int64_t& collected) {
    Statement select;
    int code = select.prepare(db, "SELECT coalesce(sum(tutar), 0) FROM tahsilatlar WHERE kalis = ?1");
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(select.handle, 1, stay);
    code = sqlite3_step(select.handle);
    if (code != SQLITE_ROW) return code;
    collected = sqlite3_column_int64(select.handle, 0);
    return SQLITE_OK;
}

// An amount into the drawer, or out of it (negative), under a receipt
// number of its own: the row's, past every number given before. A ledger
// whose numbers were its stays' (the last row's not its own) is looked
// through once for the highest; from then on the last row's number is it.
int collect(sqlite3* db, const DateTime& at, int table, std::int64_t stay, std::int64_t amount,
            std::int64_t* receipt = nullptr) {
    Statement insert;
    int code = insert.prepare(
        db, "INSERT INTO tahsilatlar(id, zaman, masa, kalis, tutar, fis) SELECT n, ?1, ?2, ?3,"
            " ?4, n FROM (SELECT CASE WHEN coalesce((SELECT fis = id FROM tahsilatlar ORDER BY"
            " id DESC LIMIT 1), 1) THEN coalesce((SELECT max(id) FROM tahsilatlar), 0) + 1"
            " ELSE (SELECT max(max(id), max(fis)) + 1 FROM tahsilatlar) END AS n)");
    if (code != SQLITE_OK) return code;
    BindText(insert.handle, 1, DateTimeText(at));
    sqlite3_bind_int64(insert.handle, 2, table);
    sqlite3_bind_int64(insert.handle, 3, stay);
    sqlite3_bind_int64(insert.handle, 4, amount);
    code = sqlite3_step(insert.handle);
    if (code == SQLITE_DONE && receipt) *receipt = sqlite3_last_insert_rowid(db);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// The flags let one helper serve a file and a folder. Syncing the folder is what makes a newly
// created name in it last through a power loss.
bool syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The voided ones among `stays`, each with its reason as one line.
std::vector<VoidedStay> voidsIn(sqlite3* db, const std::vector<Stay>& stays) {
    std::vector<VoidedStay> voids;
    Statement select;
    if (select.prepare(db,
                       "SELECT zaman, neden, pencere FROM olaylar WHERE kalis = ?1 AND tur = 'iptal'"
                       " ORDER BY id DESC LIMIT 1") != SQLITE_OK) {
        return voids;
    }
    for (const Stay& stay : stays) {
        if (!stay.voided) continue;
        VoidedStay entry{stay, stay.closed.value_or(stay.opened), {}, stay.window};
        sqlite3_reset(select.handle);
        sqlite3_bind_int64(select.handle, 1, stay.id);
        if (sqlite3_step(select.handle) == SQLITE_ROW) {
            if (auto at = ParseDateTime(ColumnText(select.handle, 0))) entry.at = *at;
            // Written as one line, and read as one whatever the file holds.
            entry.reason = oneLine(ColumnText(select.handle, 1));
            entry.window = static_cast<int>(sqlite3_column_int64(select.handle, 2));
        }
        voids.push_back(std::move(entry));
    }
    return voids;
}

// The stays `sql` gives with `number` bound as ?1, in its order.
int staysOf(sqlite3* db, const std::string& sql, std::int64_t number, std::vector<Stay>& stays) {
    Statement select;
    int code = select.prepare(db, sql);
    if (code != SQLITE_OK) return code;
    sqlite3_bind_int64(select.handle, 1, number);
    while ((code = sqlite3_step(select.handle)) == SQLITE_ROW) {
        if (std::optional<Stay> stay = stayAt(select.handle)) stays.push_back(std::move(*stay));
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
    const std::optional<Date> day = ParseDate(shown.substr(6, 4) + "-" + shown.substr(3, 2) + "-" +
                                              shown.substr(0, 2));
    if (!day || (*day != closed.date && *day != PreviousDate(closed.date))) return std::nullopt;
    return day;
}

// Z report `number` rebuilt from its row's figures and the stays it sealed;
// nothing, with `problem` set, when they disagree.
int rebuiltReport(sqlite3* db, int version, std::optional<std::int64_t> number,
                  std::optional<ShiftReport>& report, std::string& problem) {
    Statement select;
    int code = select.prepare(
        db, std::string("SELECT no, acilis, kapanis, kalis, toplam, kasa, beklenen, sayilan, fark,"
                        " rapor FROM vardiyalar ") +
                (number ? "WHERE no = ?1" : "ORDER BY no DESC LIMIT 1"));
    if (code != SQLITE_OK) return code;
    if (number) sqlite3_bind_int64(select.handle, 1, *number);
    code = sqlite3_step(select.handle);
    if (code != SQLITE_ROW) return code == SQLITE_DONE ? SQLITE_OK : code;
    const auto figure = [&](int column) { return sqlite3_column_int64(select.handle, column); };
    const std::int64_t no = figure(0);
    const std::string openedText = ColumnText(select.handle, 1);
    const std::optional<DateTime> opened = ParseDateTime(openedText);
    const std::optional<DateTime> closed = ParseDateTime(ColumnText(select.handle, 2));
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
                               " AND (durum = 'acik' OR kapanis > " + at + ") ORDER BY id",
                           no, carried);
        }
        if (code != SQLITE_OK) return code;
    }
    // Cash no drawer holds is no figure of a close: the sums below stay
    // far from overflowing.
    constexpr std::int64_t kMostCash = 1'000'000'000'000'000;
    const auto cash = [&](std::int64_t amount) { return amount >= -kMostCash && amount <= kMostCash; };
    ShiftReport rebuilt;
    if (closed && cash(figure(5)) && cash(figure(7))) {
        rebuilt = CountShift(no, opened, *closed, sealed, voidsIn(db, sealed), carried, figure(5),
                             figure(7));
        const std::string printed = ColumnText(select.handle, 9);
        rebuilt.businessDay = reportDay(printed, *closed);
        // The business's name heads it, as the setting stood at the close:
        // taken as a name, one line, if the text begins with one.
        if (!printed.starts_with("Z raporu ")) {
            rebuilt.business = BusinessName(printed.substr(0, printed.find('\n')));
        }
    }
    // What the drawer took: the collections the close counted.
    if (closed && version >= 3) {
        Statement collections;
        code = collections.prepare(
            db, "SELECT coalesce(sum(tutar), 0) FROM tahsilatlar WHERE vardiya = ?1");
        if (code != SQLITE_OK) return code;
        sqlite3_bind_int64(collections.handle, 1, no);
        if ((code = sqlite3_step(collections.handle)) != SQLITE_ROW) return code;
        rebuilt.collected = sqlite3_column_int64(collections.handle, 0);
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

void RemoveHalfCopies(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    const std::string prefix = path.substr(slash + 1) + ".v";
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        // The copy, and the journal SQLite kept beside it while writing.
        if (name.starts_with(prefix) && name.find(kHalfCopy) != std::string_view::npos) {
            ::unlink((folder + "/" + std::string(name)).c_str());
        }
    }
    ::closedir(listing);
}

int SqliteLedger::writeStay(Stay& stay, std::int64_t& id) {
    Transaction transaction(db_.get());
    int code = transaction.begin();
    if (code != SQLITE_OK) {
        sqlite3_reset(upsert_.get());
        return code;
    }
    std::optional<Before> before;
    if (stay.id != 0) code = readBefore(db_.get(), stay.id, before);
    if (code == SQLITE_OK) {
        code = sqlite3_step(upsert_.get());
        id = stay.id != 0 ? stay.id : sqlite3_last_insert_rowid(db_.get());
    }
    sqlite3_reset(upsert_.get());
    if (code != SQLITE_DONE) return code;
    // A sealed or voided row was left as it stood: nothing happened to it.
    const bool kept = before && (before->sealed || before->state == kStateIptal);
    const bool wasBilled = before && before->state == kStateKapandi;
    code = SQLITE_OK;
    std::int64_t paid = 0;
    std::int64_t receipt = 0;
    if (!kept && stay.closed && !wasBilled) {
        code = append(db_.get(), {*stay.closed, "hesap", id, stay.window, 0, stay.window, stay.fee, {}, 0});
        // What its bill asks for is the fee less what was collected before:
        // a stay resumed after it was paid is not paid twice. A row every
        // bill, though it asks for nothing more.
        if (code == SQLITE_OK) code = collectedFor(db_.get(), id, paid);
        if (code == SQLITE_OK) {
            code = collect(db_.get(), *stay.closed, stay.window, id, stay.fee - paid, &receipt);
        }
    } else if (!kept && !stay.closed && wasBilled) {
        code = append(db_.get(), {localNow(), "devam", id, stay.window, 0, stay.window, stay.fee, {}, 0});
    }
    if (code == SQLITE_OK && !kept && before && before->window != stay.window) {
        code = append(db_.get(),
                      {localNow(), "tasima", id, stay.window, before->window, stay.window, {}, {}, 0});
    }
    if (code == SQLITE_OK) code = transaction.commit();
    if (code != SQLITE_OK) return code;
    // What the bill asked is what the ledger collected, whatever the window
    // thought was paid before.
    if (receipt != 0) {
        stay.paidBefore = paid;
        stay.receipt = receipt;
    }
    return SQLITE_DONE;
}

int SqliteLedger::migrate(sqlite3* db, int from) {
    // A checked file of the program's own: its copy and its index take as
    // long as its history, past the few seconds a query is given.
    deadline_.at = std::chrono::steady_clock::now() + std::chrono::hours(1);
    struct Restart {
        QueryDeadline& deadline;
        ~Restart() { deadline.start(); }
    } restart{deadline_};
    // The copy first, complete and on disk, so the older schema's file can
    // always be had back whatever becomes of the step after.
    // It is written under a name of its own and takes its name once whole,
    // so that a kill meanwhile leaves no copy that looks finished.
    const std::string base = path_ + ".v" + std::to_string(from) + "-" + timestampText();
    std::string copy = base;
    for (int n = 2; exists(copy) || exists(copy + kHalfCopy); ++n) {
        copy = base + "-" + std::to_string(n);
    }
    const std::string half = copy + kHalfCopy;
    const int fd = ::open(half.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return SQLITE_CANTOPEN;
    ::close(fd);
    int code = SQLITE_OK;
    {
        Statement vacuum;
        code = vacuum.prepare(db, "VACUUM INTO ?1");
        if (code == SQLITE_OK) {
            BindText(vacuum.handle, 1, half);
            code = sqlite3_step(vacuum.handle);
            if (code == SQLITE_DONE) code = SQLITE_OK;
        }
    }
    const std::string folder = path_.substr(0, path_.rfind('/'));
    if (code == SQLITE_OK &&
        (!syncPath(half, O_RDONLY) || exists(copy) || ::rename(half.c_str(), copy.c_str()) != 0 ||
         !syncPath(folder, O_RDONLY | O_DIRECTORY))) {
        code = SQLITE_IOERR;
    }
    if (code != SQLITE_OK) {
        for (const char* made : {"", "-journal"}) ::unlink((half + made).c_str());
        return code;
    }

    WaitNoLongerThan(db, busyUntil_);
    Transaction transaction(db);
    code = transaction.begin();
    int version = 0;
    if (code == SQLITE_OK) {
        Statement select;
        code = select.prepare(db, "PRAGMA user_version");
        if (code == SQLITE_OK && (code = sqlite3_step(select.handle)) == SQLITE_ROW) {
            version = sqlite3_column_int(select.handle, 0);
            code = SQLITE_OK;
        }
    }
    // Another program may have migrated it meanwhile; its copy stands too.
    if (code == SQLITE_OK && version == 1) {
        code = sqlite3_exec(db, SecondSchemaSql().c_str(), nullptr, nullptr, nullptr);
        version = 2;
    }
    if (code == SQLITE_OK && version == 2) {
        code = sqlite3_exec(db, ThirdSchemaSql().c_str(), nullptr, nullptr, nullptr);
    }
    if (code == SQLITE_OK) code = transaction.commit();
    return code;
}

VoidOutcome SqliteLedger::voidStay(std::int64_t id, const std::string& reason, int window,
                                   const DateTime& at) {
    const Writing writing(*this);
    const std::string why = oneLine(reason);
    if (why.empty()) return VoidOutcome::Failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ready()) return VoidOutcome::Failed;
        if (readOnly_) {
            tell("defter daha yeni bir sürümün");
            return VoidOutcome::Failed;
        }
        if (!ownsLedger()) {
            tell(trouble_);
            return VoidOutcome::Failed;
        }
        Transaction transaction(db_.get());
        int code = transaction.begin();
        std::optional<Before> before;
        std::int64_t fee = 0;
        int table = 0;
        if (code == SQLITE_OK) {
            Statement select;
            code = select.prepare(db_.get(),
                                  "SELECT durum, pencere, vardiya, ucret FROM kalislar WHERE id = ?1");
            if (code == SQLITE_OK) {
                sqlite3_bind_int64(select.handle, 1, id);
                code = sqlite3_step(select.handle);
                if (code == SQLITE_ROW) {
                    before = Before{ColumnText(select.handle, 0),
                                    static_cast<int>(sqlite3_column_int64(select.handle, 1)),
                                    sqlite3_column_type(select.handle, 2) != SQLITE_NULL};
                    table = before->window;
                    fee = sqlite3_column_int64(select.handle, 3);
                    code = SQLITE_OK;
                } else if (code == SQLITE_DONE) {
                    code = SQLITE_OK;
                }
            }
        }
        // A resumed stay whose earlier payment a close counted is as sealed:
        // what a Z report counted is never given back.
        bool partlySealed = false;
        if (code == SQLITE_OK && before) {
            Statement sealed;
            code = sealed.prepare(db_.get(), "SELECT EXISTS (SELECT 1 FROM tahsilatlar WHERE"
                                             " kalis = ?1 AND vardiya IS NOT NULL)");
            if (code == SQLITE_OK) {
                sqlite3_bind_int64(sealed.handle, 1, id);
                code = sqlite3_step(sealed.handle);
                partlySealed = code == SQLITE_ROW && sqlite3_column_int(sealed.handle, 0) != 0;
                if (code == SQLITE_ROW) code = SQLITE_OK;
            }
        }
        if (code == SQLITE_OK) {
            if (!before || before->state != kStateKapandi) return VoidOutcome::NotBilled;
            if (before->sealed || partlySealed) return VoidOutcome::Sealed;
            Statement update;
            code = update.prepare(db_.get(), "UPDATE kalislar SET durum = 'iptal' WHERE id = ?1");
            if (code == SQLITE_OK) {
                sqlite3_bind_int64(update.handle, 1, id);
                code = sqlite3_step(update.handle);
                if (code == SQLITE_DONE) code = SQLITE_OK;
            }
        }
        if (code == SQLITE_OK) code = append(db_.get(), {at, "iptal", id, table, 0, window, fee, why, 0});
        // All that was collected for it goes back to the customer, however
        // many bills it took.
        std::int64_t collected = 0;
        if (code == SQLITE_OK) code = collectedFor(db_.get(), id, collected);
        // A row though it gives back nothing: the last bill's is then the one before.
        if (code == SQLITE_OK) code = collect(db_.get(), at, table, id, -collected);
        if (code == SQLITE_OK) code = transaction.commit();
        if (code == SQLITE_OK) {
            told_ = false;
            return VoidOutcome::Done;
        }
        if (!failed(code)) return VoidOutcome::Failed;
    }
    return VoidOutcome::Failed;
}

std::vector<VoidedStay> SqliteLedger::voidsOf(const std::vector<Stay>& stays) {
    if (!ready()) return {};
    return voidsIn(db_.get(), stays);
}

std::vector<VoidedStay> SqliteLedger::voidsOn(const Date& day) {
    std::vector<Stay> voided;
    if (!ready()) return {};
    Statement select;
    if (select.prepare(db_.get(), "SELECT " + StayColumns(kSchemaVersion, true) + " FROM kalislar WHERE " +
                                      DayWhere(dayStart_) + " AND durum = 'iptal' ORDER BY acilis, id") !=
        SQLITE_OK) {
        return {};
    }
    BindDay(select.handle, day, dayStart_);
    deadline_.start();
    while (sqlite3_step(select.handle) == SQLITE_ROW) {
        if (std::optional<Stay> stay = stayAt(select.handle)) voided.push_back(std::move(*stay));
    }
    return voidsOf(voided);
}

int SqliteLedger::countShift(const DateTime& at, int dayStart, ShiftReport& report) {
    std::int64_t last = 0;
    std::optional<DateTime> opened;
    std::int64_t carriedFloat = 0;
    {
        Statement select;
        int code = select.prepare(db_.get(), "SELECT no, kapanis, kasa FROM vardiyalar ORDER BY no DESC LIMIT 1");
        if (code != SQLITE_OK) return code;
        code = sqlite3_step(select.handle);
        if (code == SQLITE_ROW) {
            last = sqlite3_column_int64(select.handle, 0);
            opened = ParseDateTime(ColumnText(select.handle, 1));
            carriedFloat = sqlite3_column_int64(select.handle, 2);
        } else if (code != SQLITE_DONE) {
            return code;
        }
    }
    std::vector<Stay> billed;
    std::vector<Stay> open;
    std::vector<std::int64_t> unsound;
    {
        Statement select;
        int code = select.prepare(db_.get(), "SELECT " + StayColumns(kSchemaVersion, true) +
                                           " FROM kalislar WHERE vardiya IS NULL ORDER BY id");
        if (code != SQLITE_OK) return code;
        while ((code = sqlite3_step(select.handle)) == SQLITE_ROW) {
            StayRow row = StayRowAt(select.handle);
            // A billed row whose figures no stay has, or that cannot be
            // read whole, is never sealed unseen.
            const StayRowView view{row.id,   row.opened, row.closed,  row.start,  row.exit,
                                   row.minutes, row.rate, row.fee, row.working, row.window,
                                   row.state, row.shift};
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
    report = CountShift(last + 1, opened, at, billed, voidsOf(billed), open, carriedFloat, 0);
    report.businessDay = BusinessDay(at, dayStart);
    report.unsound.insert(report.unsound.end(), unsound.begin(), unsound.end());
    std::sort(report.unsound.begin(), report.unsound.end());
    // The drawer holds what was collected since the last close, less what
    // voids gave back: not the fees, which a resumed stay counts whole.
    Statement select;
    int code = select.prepare(db_.get(),
                              "SELECT coalesce(sum(tutar), 0) FROM tahsilatlar WHERE vardiya IS NULL");
    if (code != SQLITE_OK) return code;
    if ((code = sqlite3_step(select.handle)) != SQLITE_ROW) return code;
    report.collected = sqlite3_column_int64(select.handle, 0);
    report.expected = report.openingFloat + report.collected;
    report.difference = report.counted - report.expected;
    return SQLITE_OK;
}

std::optional<ShiftReport> SqliteLedger::pendingShift(const DateTime& at, int dayStart) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ready()) return std::nullopt;
        ShiftReport report;
        const int code = countShift(at, dayStart, report);
        report.business = business_;
        if (code == SQLITE_OK) return report;
        if (!failed(code)) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ShiftReport> SqliteLedger::closeShift(const DateTime& at, int dayStart,
                                                    std::int64_t openingFloat,
                                                    std::int64_t counted) {
    const Writing writing(*this);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ready()) return std::nullopt;
        if (readOnly_) {
            tell("defter daha yeni bir sürümün");
            return std::nullopt;
        }
        if (!ownsLedger()) {
            tell(trouble_);
            return std::nullopt;
        }
        Transaction transaction(db_.get());
        int code = transaction.begin();
        ShiftReport report;
        if (code == SQLITE_OK) code = countShift(at, dayStart, report);
        // A close over rows it could not count would seal them unseen.
        if (code == SQLITE_OK && !report.unsound.empty()) return std::nullopt;
        if (code == SQLITE_OK) {
            report.business = business_;
            report.openingFloat = openingFloat;
            report.counted = counted;
            report.expected = openingFloat + report.collected;
            report.difference = counted - report.expected;
            for (const char* sql :
                 {"UPDATE kalislar SET vardiya = ?1 WHERE vardiya IS NULL AND durum <> 'acik'",
                  "UPDATE tahsilatlar SET vardiya = ?1 WHERE vardiya IS NULL"}) {
                Statement seal;
                if (code == SQLITE_OK) code = seal.prepare(db_.get(), sql);
                if (code == SQLITE_OK) {
                    sqlite3_bind_int64(seal.handle, 1, report.number);
                    code = sqlite3_step(seal.handle);
                    if (code == SQLITE_DONE) code = SQLITE_OK;
                }
            }
        }
        if (code == SQLITE_OK) {
            Statement insert;
            code = insert.prepare(db_.get(),
                                  "INSERT INTO vardiyalar(no, acilis, kapanis, kalis, toplam, kasa,"
                                  " beklenen, sayilan, fark, rapor)"
                                  " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
            if (code == SQLITE_OK) {
                sqlite3_bind_int64(insert.handle, 1, report.number);
                if (report.opened) {
                    BindText(insert.handle, 2, DateTimeText(*report.opened));
                } else {
                    sqlite3_bind_null(insert.handle, 2);
                }
                BindText(insert.handle, 3, DateTimeText(report.closed));
                sqlite3_bind_int64(insert.handle, 4, report.count);
                sqlite3_bind_int64(insert.handle, 5, report.takings);
                sqlite3_bind_int64(insert.handle, 6, report.openingFloat);
                sqlite3_bind_int64(insert.handle, 7, report.expected);
                sqlite3_bind_int64(insert.handle, 8, report.counted);
                sqlite3_bind_int64(insert.handle, 9, report.difference);
                BindText(insert.handle, 10, ShiftReportText(report));
                code = sqlite3_step(insert.handle);
                if (code == SQLITE_DONE) code = SQLITE_OK;
            }
        }
        if (code == SQLITE_OK) {
            code = append(db_.get(), {at, "vardiya", 0, 0, 0, 0, report.takings, {}, report.number});
        }
        if (code == SQLITE_OK) code = transaction.commit();
        if (code == SQLITE_OK) {
            told_ = false;
            return report;
        }
        if (!failed(code)) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> SqliteLedger::readShiftReport(const std::string& path,
                                                         std::optional<std::int64_t> number,
                                                         std::string& problem, bool& unknown) {
    unknown = true;  // until a report is found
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

// Returns the exit status: 0 when the report was written, 2 for a bad number or no such report, 1
// when the ledger can't be read or the output fails.
int PrintShiftReport(const std::optional<std::string>& number, std::FILE* out, std::FILE* err) {
    std::optional<std::int64_t> wanted;
    if (number) {
        std::int64_t value = 0;
        const char* end = number->data() + number->size();
        const auto parsed = std::from_chars(number->data(), end, value);
        // The whole argument must be a number of at least 1: "12a" stops before the end, " 12"
        // does not parse, and a value too large for 64 bits sets ec.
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
    // The flush belongs to the check: output may still sit in the buffer after fwrite, and a full
    // disk would show only here.
    return std::fwrite(text->data(), 1, text->size(), out) == text->size() && std::fflush(out) == 0
               ? 0
               : 1;
}

}  // namespace tarmuno::ui
