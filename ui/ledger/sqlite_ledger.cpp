#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include "ledger_schema.hpp"
#include "tarmuno/ui/platform/files.hpp"

#include <QFile>

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace tarmuno::ui {

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int index) {
    const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

StayRow StayRowAt(sqlite3_stmt* select) {
    StayRow row;
    row.id = sqlite3_column_int64(select, 0);
    row.opened = ColumnText(select, 1);
    row.closed = ColumnText(select, 2);
    row.start = ColumnText(select, 3);
    row.exit = ColumnText(select, 4);
    row.minutes = sqlite3_column_int64(select, 5);
    row.rate = sqlite3_column_int64(select, 6);
    row.fee = sqlite3_column_int64(select, 7);
    row.working = ColumnText(select, 8);
    row.window = sqlite3_column_int64(select, 9);
    row.state = ColumnText(select, 10);
    row.shift = sqlite3_column_int64(select, 11);
    if (sqlite3_column_count(select) > 13) {
        row.paidBefore = sqlite3_column_int64(select, 12);
        row.receipt = sqlite3_column_int64(select, 13);
    }
    return row;
}

void WaitNoLongerThan(sqlite3* db, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(db, std::max(1, static_cast<int>(left.count())));
}

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void StatementFinalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

namespace {

// A wait for another instance's lock: short, as it is the GUI thread that
// waits, and what could not be written is tried again later.
constexpr int kBusyMs = 100;
// What all of SQLite may hold at once, its temporary store included.
constexpr sqlite3_int64 kHeapLimit = sqlite3_int64{64} << 20;
// The longest text or row SQLite reads: well past what a stay's field is
// taken with (kMaxStayText), so that a row holding a longer text is read,
// named and passed over, not the end of the whole read.
constexpr int kLengthLimit = 16 << 20;

// The program's schema as SQLite keeps its text: what was created after the
// name, behind "CREATE TABLE " or "CREATE INDEX ".
const char* const kTable =
    "kalislar("
    " id INTEGER PRIMARY KEY,"
    " gun TEXT NOT NULL,"
    " acilis TEXT NOT NULL,"
    " kapanis TEXT,"
    " baslangic TEXT NOT NULL,"
    " cikis TEXT NOT NULL,"
    " dakika INTEGER NOT NULL,"
    " saat_ucreti INTEGER NOT NULL,"
    " ucret INTEGER NOT NULL,"
    " calisma TEXT NOT NULL,"
    " pencere INTEGER NOT NULL,"
    " durum TEXT NOT NULL)";
const char* const kIndex = "kalislar_gun ON kalislar(gun, acilis, id)";
// The day's count and takings from the index alone, without a row read.
// A ledger made before it gets it when first opened to write.

const char* const kUpsert =
    "INSERT INTO kalislar(id, gun, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti,"
    " ucret, calisma, pencere, durum) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
    " ON CONFLICT(id) DO UPDATE SET gun = excluded.gun, acilis = excluded.acilis,"
    " kapanis = excluded.kapanis, baslangic = excluded.baslangic, cikis = excluded.cikis,"
    " dakika = excluded.dakika, saat_ucreti = excluded.saat_ucreti, ucret = excluded.ucret,"
    " calisma = excluded.calisma, pencere = excluded.pencere, durum = excluded.durum,"
    // A stay set aside is its window's again once one writes it.
    " ayri = NULL"
    // A voided stay, or one a shift close covered, is kept as it stands.
    " WHERE kalislar.vardiya IS NULL AND kalislar.durum <> 'iptal'";
// A stay something was collected for is never taken away.
const char* const kRemove = "DELETE FROM kalislar WHERE id = ?1 AND durum = 'acik'"
                            " AND NOT EXISTS (SELECT 1 FROM tahsilatlar WHERE kalis = ?1)";
std::string selectSql(int version, int dayStart, bool paid = false) {
    return "SELECT " + StayColumns(version, paid) + " FROM kalislar WHERE " + DayWhere(dayStart) +
           " ORDER BY acilis, id";
}
// One part of the day, newest first; a part's figures are the summary's.
// The rows left out, when there are some, are bound as one JSON list, ?6,
// however many there are.
// A row's fee is one a stay can have: the rows it is not for are left out
// of every figure and list, and named.
const std::string kFeeInRange = "ucret BETWEEN 0 AND " + std::to_string(kMaxStayFee);
constexpr std::string_view kFeeOutOfRange = "ücreti aralık dışında; günün toplamına katılmadı";

const std::string kPartWhere =
    " WHERE durum = ?1 AND coalesce(kapanis, acilis) >= ?2 AND coalesce(kapanis, acilis) < ?3"
    " AND " + kFeeInRange;
constexpr const char* kLeftOut = " AND id NOT IN (SELECT value FROM json_each(?6))";
std::string partSql(int version, bool leavingOut) {
    return "SELECT " + StayColumns(version, true) + " FROM kalislar" + kPartWhere +
           (leavingOut ? kLeftOut : "") +
           " ORDER BY coalesce(kapanis, acilis) DESC, id DESC LIMIT ?4 OFFSET ?5";
}
void bindPart(sqlite3_stmt* statement, const Date& date, StayState part, int dayStart,
              const std::vector<std::int64_t>& ids) {
    sqlite3_reset(statement);
    const DayRange range = BusinessDayRange(date, dayStart);
    BindText(statement, 1, std::string(StateText(part)));
    BindText(statement, 2, DateTimeText(range.from));
    BindText(statement, 3, DateTimeText(range.until));
    if (ids.empty()) return;
    std::string list = "[";
    for (const std::int64_t id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    BindText(statement, 6, list + "]");
}

std::string summarySql(int dayStart) {
    const std::string& in = kFeeInRange;
    return "SELECT pencere, sum(" + in + "), sum(durum = 'kapandi' AND " + in + "),"
           " sum(CASE WHEN durum = 'kapandi' AND " + in + " THEN ucret ELSE 0 END),"
           " sum(durum = 'acik' AND " + in + "),"
           " sum(CASE WHEN durum = 'acik' AND " + in + " THEN ucret ELSE 0 END),"
           " sum(NOT (" + in + ")), min(CASE WHEN NOT (" + in + ") THEN id END)"
           " FROM kalislar WHERE " + DayWhere(dayStart) + " GROUP BY pencere";
}

// A file descriptor closed with its owner.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

int pastDeadline(void* deadline) {
    return std::chrono::steady_clock::now() > static_cast<QueryDeadline*>(deadline)->at ? 1 : 0;
}

StatementHandle prepared(sqlite3* db, const char* sql, unsigned flags, int& code) {
    sqlite3_stmt* statement = nullptr;
    code = sqlite3_prepare_v3(db, sql, -1, flags, &statement, nullptr);
    return StatementHandle(statement);
}

// The stays a statement bound already gives.
template <typename Each>
int eachRow(sqlite3_stmt* select, QueryDeadline& deadline, Each&& each) {
    int code = SQLITE_OK;
    unsigned rows = 0;
    deadline.start();
    while ((code = sqlite3_step(select)) == SQLITE_ROW) {
        StayRow row = StayRowAt(select);
        // A row no stay can be read from is left where it is.
        if (auto stay = DecodeStay(std::move(row))) each(*stay);
        if (++rows % 256 == 0) deadline.next();
    }
    sqlite3_reset(select);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// Steps through the day's rows, handing each stay on; the result code of
// the last step. The deadline counts from every few rows.
template <typename Each>
int eachStay(sqlite3_stmt* select, const Date& date, int dayStart, QueryDeadline& deadline,
             Each&& each) {
    BindDay(select, date, dayStart);
    return eachRow(select, deadline, each);
}

}  // namespace

// A connection that runs no SQL of the file's own and that no query can
// keep busy or make grow without end.
int ConfigureConnection(sqlite3* db, QueryDeadline& deadline) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_hard_heap_limit64(kHeapLimit);
    for (const auto& [option, value] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                       std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
                                       std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                       std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0}}) {
        if (const int code = sqlite3_db_config(db, option, value, nullptr); code != SQLITE_OK) {
            return code;
        }
    }
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLengthLimit);
    sqlite3_progress_handler(db, 1000, pastDeadline, &deadline);
    sqlite3_busy_timeout(db, kBusyMs);
    deadline.start();
    return sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
}

namespace {

// Second: the second schema, with or without the indexes added to it later.
// Computing: a newer program's whose tables would make SQLite compute
// something of the file's as they are read.
enum class Kind { Empty, First, Second, Ours, Newer, Computing, Foreign };

// The newer program's schema, for the tables this one reads: plain tables,
// no column computed or hidden or with an expression for its default, and
// no index on an expression or a part of a table unless it is this
// program's own.
int plainSchema(sqlite3* db, bool& plain) {
    plain = false;
    int code = SQLITE_OK;
    StatementHandle pieces = prepared(
        db,
        "SELECT type, name, coalesce(sql, '') FROM sqlite_master"
        " WHERE tbl_name IN ('kalislar', 'olaylar', 'vardiyalar', 'tahsilatlar')",
        0, code);
    if (code != SQLITE_OK) return code;
    StatementHandle columns = prepared(
        db, "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden <> 0 OR dflt_value LIKE '(%'",
        0, code);
    if (code != SQLITE_OK) return code;
    StatementHandle keys = prepared(
        db, "SELECT count(*) FROM pragma_index_xinfo(?1) WHERE cid < -1", 0, code);
    if (code != SQLITE_OK) return code;
    const auto counted = [&](sqlite3_stmt* count, const std::string& name, std::int64_t& found) {
        sqlite3_reset(count);
        BindText(count, 1, name);
        const int step = sqlite3_step(count);
        if (step != SQLITE_ROW) return step;
        found = sqlite3_column_int64(count, 0);
        return SQLITE_OK;
    };
    while ((code = sqlite3_step(pieces.get())) == SQLITE_ROW) {
        const std::string type = ColumnText(pieces.get(), 0);
        const std::string name = ColumnText(pieces.get(), 1);
        const std::string sql = ColumnText(pieces.get(), 2);
        std::int64_t found = 0;
        if (type == "table") {
            if (!sql.starts_with("CREATE TABLE ")) return SQLITE_OK;  // a virtual one
            if ((code = counted(columns.get(), name, found)) != SQLITE_OK) return code;
        } else if (type == "index") {
            const bool own = sql == std::string("CREATE INDEX ") + kPartIndex ||
                             sql == std::string("CREATE INDEX ") + kUnsealedIndex ||
                             sql == std::string("CREATE UNIQUE INDEX ") + kOpenTableIndex ||
                             sql == std::string("CREATE INDEX ") + kUnsealedCollections;
            if (!own && sql.find(" WHERE ") != std::string::npos) return SQLITE_OK;
            if (!own && (code = counted(keys.get(), name, found)) != SQLITE_OK) return code;
        }
        if (found != 0) return SQLITE_OK;
    }
    if (code != SQLITE_DONE) return code;
    plain = true;
    return SQLITE_OK;
}

// Why a file's rows are not read, in the user's words.
std::string unreadText(Kind kind) {
    return kind == Kind::Computing
               ? "defter daha yeni bir sürümün ve şemasında bu sürümün çalıştırmadığı "
                 "hesaplanan sütunlar var"
               : "Tarmuno'nun bir defteri değil";
}

// What the file is, from its schema and version, before anything else is
// read or written.
int inspect(sqlite3* db, QueryDeadline& deadline, Kind& kind) {
    deadline.start();
    int code = SQLITE_OK;
    StatementHandle version = prepared(db, "PRAGMA user_version", 0, code);
    if (code != SQLITE_OK) return code;
    if ((code = sqlite3_step(version.get())) != SQLITE_ROW) return code;
    const int number = sqlite3_column_int(version.get(), 0);
    if (number > SqliteLedger::kSchemaVersion) {
        bool plain = false;
        code = plainSchema(db, plain);
        kind = plain ? Kind::Newer : Kind::Computing;
        return code;
    }
    StatementHandle schema =
        prepared(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name", 0, code);
    if (code != SQLITE_OK) return code;
    const std::vector<std::string> first{"table",    "kalislar",     "kalislar",
                                         std::string("CREATE TABLE ") + kTable,
                                         "index",    "kalislar_gun", "kalislar",
                                         std::string("CREATE INDEX ") + kIndex};
    // The first schema as a program that indexed the day's figures made it.
    std::vector<std::string> firstIndexed = first;
    for (const std::string& field : {std::string("index"), std::string("kalislar_ozet"),
                                     std::string("kalislar"),
                                     std::string("CREATE INDEX ") + kSummaryIndex}) {
        firstIndexed.push_back(field);
    }
    // SQLite keeps an added column in the table's text, before its end.
    std::string table = kTable;
    table.insert(table.size() - 1, std::string(", ") + kShiftColumn);
    const std::vector<std::string> second{
        "table", "kalislar",          "kalislar",   "CREATE TABLE " + table,
        "index", "kalislar_bolum",    "kalislar",   std::string("CREATE INDEX ") + kPartIndex,
        "index", "kalislar_gun",      "kalislar",   std::string("CREATE INDEX ") + kIndex,
        "index", "kalislar_muhursuz", "kalislar",   std::string("CREATE INDEX ") + kUnsealedIndex,
        "index", "kalislar_ozet",     "kalislar",   std::string("CREATE INDEX ") + kSummaryIndex,
        "table", "olaylar",           "olaylar",    std::string("CREATE TABLE ") + kEventTable,
        "index", "olaylar_kalis",     "olaylar",    std::string("CREATE INDEX ") + kEventIndex,
        "table", "vardiyalar",        "vardiyalar", std::string("CREATE TABLE ") + kCloseTable};
    // The second schema as made before the day's parts had an index of
    // their own, and before its figures had one.
    std::vector<std::string> oursWithoutParts = second;
    oursWithoutParts.erase(oursWithoutParts.begin() + 4, oursWithoutParts.begin() + 8);
    std::vector<std::string> oursWithoutSummary = oursWithoutParts;
    oursWithoutSummary.erase(oursWithoutSummary.begin() + 12, oursWithoutSummary.begin() + 16);
    table.insert(table.size() - 1, std::string(", ") + kAsideColumn);
    std::vector<std::string> ours = second;
    ours[3] = "CREATE TABLE " + table;
    const auto add = [&ours](std::size_t at, const char* type, const char* name, const char* of,
                             const std::string& sql) {
        ours.insert(ours.begin() + static_cast<std::ptrdiff_t>(at), {type, name, of, sql});
    };
    add(4, "index", "kalislar_acik_masa", "kalislar",
        std::string("CREATE UNIQUE INDEX ") + kOpenTableIndex);
    add(ours.size() - 4, "table", "tahsilatlar", "tahsilatlar",
        std::string("CREATE TABLE ") + kCollectionTable);
    add(ours.size() - 4, "index", "tahsilatlar_kalis", "tahsilatlar",
        std::string("CREATE INDEX ") + kCollectionIndex);
    add(ours.size() - 4, "index", "tahsilatlar_muhursuz", "tahsilatlar",
        std::string("CREATE INDEX ") + kUnsealedCollections);
    std::vector<std::string> found;
    while ((code = sqlite3_step(schema.get())) == SQLITE_ROW && found.size() <= ours.size()) {
        for (int column = 0; column < 4; ++column) found.push_back(ColumnText(schema.get(), column));
    }
    if (code != SQLITE_ROW && code != SQLITE_DONE) return code;
    if (number == 0 && found.empty()) {
        kind = Kind::Empty;
    } else if (number == 1 && (found == first || found == firstIndexed)) {
        kind = Kind::First;
    } else if (number == SqliteLedger::kSchemaVersion && found == ours) {
        kind = Kind::Ours;
    } else if (number == 2 &&
               (found == second || found == oursWithoutParts || found == oursWithoutSummary)) {
        kind = Kind::Second;
    } else {
        kind = Kind::Foreign;
    }
    return SQLITE_OK;
}

// Made the user's alone whatever the umask, through the descriptor of what
// was opened, so never through a link.
void keepFolderPrivate(const std::string& path) {
    const FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) ::fchmod(folder.get(), 0700);
}

// The regular file open at `fd` made the user's alone.
void keepPrivate(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600) {
        ::fchmod(fd, 0600);
    }
}

// An empty file, or an SQLite file of this program's schema or an older
// one by its header, before SQLite reads it.
bool writableByUs(int fd) {
    unsigned char header[100];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    if (got == 0) return true;
    if (got != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0) {
        return false;
    }
    const std::uint32_t version = std::uint32_t{header[60]} << 24 | std::uint32_t{header[61]} << 16 |
                                  std::uint32_t{header[62]} << 8 | header[63];
    return version <= SqliteLedger::kSchemaVersion;
}

std::string timestamp(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The file, with its journal files, under a name of its own beside it;
// never over another file. The name given, or empty when it could not move.
std::string moveAside(const std::string& path) {
    const std::string base = path + ".bozuk-" + timestamp("%Y%m%d-%H%M%S");
    std::string target = base;
    for (int n = 2; exists(target) || exists(target + "-wal") || exists(target + "-shm"); ++n) {
        target = base + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), target.c_str()) != 0) return {};
    for (const char* suffix : {"-wal", "-shm"}) {
        if (exists(path + suffix)) ::rename((path + suffix).c_str(), (target + suffix).c_str());
    }
    return target;
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What went wrong, in the user's words.
std::string troubleText(int code) {
    switch (code & 0xFF) {
        case SQLITE_FULL:
            return "disk dolu";
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return "dosyaya ya da klasörüne yazma izni yok";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "başka bir Tarmuno defteri bırakmadı";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return "defter bozuk ve kenara alınamadı";
        case SQLITE_INTERRUPT:
            return "defter okunurken süre aşıldı";
        case SQLITE_CONSTRAINT:
            return "bu masanın defterde açık başka bir kalışı var";
        case SQLITE_NOMEM:
        case SQLITE_TOOBIG:
            return "defter okunurken bellek sınırı aşıldı";
        default:
            return sqlite3_errstr(code);
    }
}

// What a failed system call said, in the user's words.
std::string systemTrouble(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "dosyaya ya da klasörüne erişim izni yok";
        case EROFS:
            return "disk yalnızca okunabilir";
        case ENOSPC:
        case EDQUOT:
            return "disk dolu";
        case ENOTDIR:
            return "defterin yolunda klasör olması gereken yerde bir dosya var";
        case ENOENT:
            return "dosya ya da klasörü bulunamadı";
        case ELOOP:
            return "defterin yolunda bir bağlantı döngüsü var";
        case ENAMETOOLONG:
            return "defterin yolu çok uzun";
        default:
            return std::strerror(error);
    }
}

// A URI for the file, every byte outside the unreserved ones escaped.
std::string fileUri(const std::string& path, const char* query) {
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("/-._~", c)) {
            uri += c;
        } else {
            constexpr char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    return uri + "?" + query;
}

// Opens a newer program's file only to read it, creating and changing
// nothing: while a writer's journal is there, through its shared-memory
// index, only read; else, or when that index is stale, the file as it stands.
int openReadOnly(const std::string& path, SqliteHandle& db, QueryDeadline& deadline,
                 std::chrono::steady_clock::time_point waitUntil, Kind& kind) {
    std::vector<const char*> ways;
    if (exists(path + "-wal") && exists(path + "-shm")) ways.push_back("mode=ro&readonly_shm=1");
    ways.push_back("mode=ro&immutable=1");
    int code = SQLITE_OK;
    for (const char* query : ways) {
        sqlite3* handle = nullptr;
        code = sqlite3_open_v2(fileUri(path, query).c_str(), &handle,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        db.reset(handle);
        if (code == SQLITE_OK) code = ConfigureConnection(db.get(), deadline);
        if (code == SQLITE_OK) WaitNoLongerThan(db.get(), waitUntil);
        kind = Kind::Foreign;
        if (code == SQLITE_OK) code = inspect(db.get(), deadline, kind);
        if (code == SQLITE_OK) return code;
        db.reset();
        const int primary = code & 0xFF;
        if (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY && primary != SQLITE_BUSY) {
            break;
        }
    }
    return code;
}

// Everything the private copy's folder came to hold goes with it.
class PrivateFolder {
public:
    PrivateFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base && base[0] == '/' ? std::string(base) : std::string("/tmp")) +
                              "/tarmuno-defter-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~PrivateFolder() {
        if (path_.empty()) return;
        if (DIR* folder = ::opendir(path_.c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
            }
            ::closedir(folder);
        }
        ::rmdir(path_.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool copyAll(int from, const std::string& to) {
    const FileHandle out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) return false;
    off_t offset = 0;
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, &offset, out.get(), nullptr, 1 << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;  // no copy in the kernel between these: by hand
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, offset);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR) return false;
            if (put > 0) done += put;
        }
        offset += got;
    }
}

bool sameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The file and its journals as they stood at one moment, copied into
// `folder`: a copy during which any of them changed is made again. Only
// ever opened to read, so a writer closing meanwhile finds nothing new
// beside it. A rollback journal a writer left behind goes along, so that
// what it had half written is undone in the copy, not read.
bool copyLedger(const std::string& path, int file, const std::string& folder, std::string& problem) {
    constexpr const char* kJournals[] = {"-wal", "-journal"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const std::string copy = folder + "/defter.sqlite";
    for (;;) {
        struct stat fileBefore {};
        FileHandle journals[std::size(kJournals)];
        struct stat journalsBefore[std::size(kJournals)]{};
        for (std::size_t i = 0; i < std::size(kJournals); ++i) {
            journals[i].reset(::open((path + kJournals[i]).c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!journals[i] && errno != ENOENT) {
                problem = systemTrouble(errno);
                return false;
            }
        }
        bool copied = ::fstat(file, &fileBefore) == 0;
        for (std::size_t i = 0; copied && i < std::size(kJournals); ++i) {
            copied = !journals[i] || ::fstat(journals[i].get(), &journalsBefore[i]) == 0;
        }
        copied = copied && copyAll(file, copy);
        for (std::size_t i = 0; copied && i < std::size(kJournals); ++i) {
            copied = !journals[i] || copyAll(journals[i].get(), copy + kJournals[i]);
        }
        if (!copied) {
            problem = systemTrouble(errno);
            return false;
        }
        struct stat fileAfter {};
        bool same = ::fstat(file, &fileAfter) == 0 && sameState(fileBefore, fileAfter);
        for (std::size_t i = 0; same && i < std::size(kJournals); ++i) {
            struct stat journalAfter {};
            const bool journalNow = ::stat((path + kJournals[i]).c_str(), &journalAfter) == 0;
            same = journalNow == static_cast<bool>(journals[i]) &&
                   (!journals[i] || sameState(journalsBefore[i], journalAfter));
        }
        if (same) return true;
        ::unlink(copy.c_str());
        for (const char* suffix : kJournals) ::unlink((copy + suffix).c_str());
        if (std::chrono::steady_clock::now() > deadline) {
            problem = "defter yazılırken değişti; biraz sonra yeniden deneyin";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

std::string DayWhere(int dayStart) {
    // The index finds the dates; the times cut the business day out of them.
    return dayStart == 0 ? "gun = ?1"
                         : "gun IN (?1, ?2) AND coalesce(kapanis, acilis) >= ?3"
                           " AND coalesce(kapanis, acilis) < ?4";
}

void BindDay(sqlite3_stmt* statement, const Date& date, int dayStart) {
    sqlite3_reset(statement);
    BindText(statement, 1, DateText(date));
    if (dayStart == 0) return;
    const DayRange range = BusinessDayRange(date, dayStart);
    BindText(statement, 2, DateText(range.until.date));
    BindText(statement, 3, DateTimeText(range.from));
    BindText(statement, 4, DateTimeText(range.until));
}

void SqliteLedger::setDayStart(int dayStart) { dayStart_ = dayStart; }


// The day's statements are made for one day start: made again for another.
int SqliteLedger::readsForDayStart() {
    return preparedDayStart_ == dayStart_ ? SQLITE_OK : prepareReads(db_.get());
}

std::string StayColumns(int version, bool paid) {
    std::string columns =
        std::string("id, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti, ucret, calisma,"
                    " pencere, durum, ") +
        (version >= 2 ? "vardiya" : "NULL");
    // Every bill is a row, and a void's giving back the last: what came
    // before the last bill's row.
    if (paid && version >= 3) {
        columns +=
            ", (SELECT coalesce(sum(t.tutar), 0) FROM tahsilatlar t WHERE t.kalis = kalislar.id"
            " AND (kalislar.durum = 'acik' OR t.id < CASE kalislar.durum WHEN 'kapandi' THEN"
            " (SELECT max(u.id) FROM tahsilatlar u WHERE u.kalis = kalislar.id) ELSE (SELECT"
            " u.id FROM tahsilatlar u WHERE u.kalis = kalislar.id ORDER BY u.id DESC LIMIT 1"
            " OFFSET 1) END)),"
            // The receipt of its last bill: a void's own row comes after it.
            " coalesce(CASE kalislar.durum WHEN 'iptal' THEN (SELECT u.fis FROM tahsilatlar u"
            " WHERE u.kalis = kalislar.id ORDER BY u.id DESC LIMIT 1 OFFSET 1) ELSE (SELECT"
            " u.fis FROM tahsilatlar u WHERE u.kalis = kalislar.id ORDER BY u.id DESC LIMIT 1)"
            " END, 0)";
    }
    return columns;
}

void QueryDeadline::start() {
    const auto now = std::chrono::steady_clock::now();
    at = now + limit;
    end = now + limit * kStatementTimes;
}

void QueryDeadline::next() { at = std::min(std::chrono::steady_clock::now() + limit, end); }

void QueryDeadline::pause(std::chrono::steady_clock::duration spent) {
    at += spent;
    end += spent;
}

SqliteLedger::SqliteLedger(std::string path, Messages& messages)
    : path_(std::move(path)), messages_(messages) {}

SqliteLedger::~SqliteLedger() {
    closeFile();
    if (lock_ >= 0) ::close(lock_);
}

std::string SqliteLedger::lockFileName(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1) + "defter.kilit";
}

bool SqliteLedger::ownsLedger() {
    if (lock_ < 0) {
        lock_ = ::open(lockFileName(path_).c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        struct stat info {};
        if (lock_ >= 0 && (::fstat(lock_, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(lock_);
            lock_ = -1;
            errno = EINVAL;
        }
        if (lock_ < 0) {
            // A link, a FIFO or a folder in its place cannot say who writes.
            trouble_ = errno == ELOOP || errno == EINVAL || errno == ENXIO || errno == EISDIR
                           ? "defterin kilidi (defter.kilit) bir dosya değil"
                           : "defterin kilidi açılamadı: " + systemTrouble(errno);
            return false;
        }
    }
    // The program takes the lock at its start and holds it: asked here, a
    // POSIX lock names only another process's, never this one's.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(lock_, F_GETLK, &whole) != 0) {
        trouble_ = "defterin kilidi okunamadı: " + systemTrouble(errno);
        return false;
    }
    if (whole.l_type == F_UNLCK) return true;
    trouble_ = "defteri şu an başka bir Tarmuno yazıyor; bu kalış onun";
    return false;
}

std::string SqliteLedger::fileName() {
    const QString data = userFolder(UserFolder::Data);
    if (data.isEmpty()) return {};
    return QFile::encodeName(data + QStringLiteral("/Tarmuno/defter.sqlite")).toStdString();
}

void SqliteLedger::open() {
    const Writing writing(*this);
    ready();
}

bool SqliteLedger::ready() { return db_ || retrying([this] { return connect(); }); }

void SqliteLedger::tell(const std::string& text) {
    if (told_) return;
    told_ = true;
    if (!writing_) {
        messages_.notice("Gün defteri okunamadı: " + text + " (" + path_ +
                         ").\nProgram çalışmaya devam ediyor.");
        return;
    }
    messages_.notice("Gün defterine yazılamadı: " + text + " (" + path_ +
                     ").\nKalışlar bellekte tutuluyor ve ilk fırsatta yazılacak; program "
                     "çalışmaya devam ediyor.");
}

SqliteLedger::Writing::Writing(SqliteLedger& ledger) : ledger_(ledger), was_(ledger.writing_) {
    ledger.writing_ = true;
}
SqliteLedger::Writing::~Writing() { ledger_.writing_ = was_; }

void SqliteLedger::closeFile() {
    upsert_.reset();
    remove_.reset();
    select_.reset();
    summary_.reset();
    part_.reset();
    db_.reset();
    // Only now: closing any descriptor of the file ends every lock this
    // process holds on it, SQLite's too.
    if (file_ >= 0) ::close(file_);
    file_ = -1;
}

template <typename Step>
bool SqliteLedger::retrying(Step step) {
    // Some locks SQLite does not wait for (another instance changing the
    // journal, or making the ledger): the wait is made here, as short.
    busyUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
    for (int attempt = 0; attempt < 2;) {
        trouble_.clear();
        const int code = step();
        if (code == SQLITE_OK) return true;
        if ((code & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() < busyUntil_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!failed(code)) return false;
        ++attempt;
    }
    return false;
}

// Open, and waiting for another instance no longer than the call has left.
int SqliteLedger::connected() {
    if (!db_) {
        if (const int code = connect(); code != SQLITE_OK) return code;
    }
    WaitNoLongerThan(db_.get(), busyUntil_);
    return SQLITE_OK;
}

bool SqliteLedger::failed(int code) {
    const int primary = code & 0xFF;
    closeFile();  // opened again at the next call, on the file found then
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        const std::string aside = moveAside(path_);
        if (!aside.empty()) {
            messages_.notice("Gün defteri bozuk olduğu için okunamadı; dosya " +
                             fileNameOf(aside) +
                             " adıyla kenara alındı ve yeni bir defter başladı.");
            return true;
        }
    }
    if (trouble_.empty()) trouble_ = troubleText(code);
    tell(trouble_);
    return false;
}

int SqliteLedger::connect() {
    if (path_.empty()) {
        trouble_ = "ev klasörü bulunamadı";
        return SQLITE_CANTOPEN;
    }
    if (readOnly_) return connectNewer();
    const std::string folder = path_.substr(0, path_.rfind('/'));
    if (!makePrivateFolders(QFile::decodeName(folder.c_str()))) {
        trouble_ = systemTrouble(errno);
        return SQLITE_CANTOPEN;
    }
    keepFolderPrivate(folder);

    // Only a regular file is opened, so no open can block on a FIFO or a
    // device; anything else in its place is moved aside. A new one is made
    // before SQLite makes it, so it and its journal files, which take its
    // mode, are the user's alone.
    FileHandle file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file && errno == ENOENT && !exists(path_)) {
        file.reset(::open(path_.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (!file && errno == EEXIST) return SQLITE_BUSY;  // another instance made it just now
    }
    struct stat opened {};
    if (!file) {
        if (errno == ENOENT || errno == ELOOP) return SQLITE_NOTADB;  // a link to nothing, a loop
        trouble_ = systemTrouble(errno);
        return SQLITE_CANTOPEN;
    }
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return SQLITE_NOTADB;
    // Before SQLite reads it: the journal files it makes take the file's
    // mode, and those an earlier program left are the user's alone too.
    // Only a file whose header says it is one this program writes.
    if (writableByUs(file.get())) {
        keepPrivate(file.get());
        // By name, as a regular file of its own: a descriptor opened and
        // closed here would end the locks SQLite holds on it in this process.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            const std::string journal = path_ + suffix;
            struct stat info {};
            if (::lstat(journal.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                (info.st_mode & 07777) != 0600) {
                ::chmod(journal.c_str(), 0600);
            }
        }
    }

    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(path_.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    SqliteHandle db(handle);
    Kind kind = Kind::Foreign;
    if (code == SQLITE_OK) code = ConfigureConnection(db.get(), deadline_);
    // Every statement that may wait for another instance waits only for
    // what is left of the call's own wait.
    const auto waitingLeft = [&] { WaitNoLongerThan(db.get(), busyUntil_); };
    if (code == SQLITE_OK) waitingLeft();
    if (code == SQLITE_OK) code = inspect(db.get(), deadline_, kind);
    if (code != SQLITE_OK) return code;
    // What SQLite opened is the file verified.
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        return SQLITE_BUSY;
    }
    if (kind == Kind::Foreign) return SQLITE_NOTADB;
    if (kind == Kind::Newer || kind == Kind::Computing) {
        db.reset();
        file_ = file.release();
        readOnly_ = true;
        messages_.notice("Gün defteri Tarmuno'nun daha yeni bir sürümüne ait; bu çalışmada "
                         "yalnızca okunuyor, yeni kalışlar ona yazılmıyor.");
        return connectNewer();
    }
    // A copy a kill left half written is nobody's: a migration begins
    // again from the file, or is done.
    if (kind != Kind::Empty) RemoveHalfCopies(path_);
    deadline_.start();
    waitingLeft();
    code = sqlite3_exec(db.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr,
                        nullptr, nullptr);
    if (code == SQLITE_OK) waitingLeft();
    if (code == SQLITE_OK && kind == Kind::Empty) {
        // A new ledger is made in the current schema at once, in one step,
        // unless another instance made it since it was looked at: its
        // schema is then taken as any found file's.
        // Undone, when it fails, as the connection closes.
        code = sqlite3_exec(db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (code == SQLITE_OK) code = inspect(db.get(), deadline_, kind);
        if (code == SQLITE_OK && kind == Kind::Empty) {
            const std::string schema = std::string("CREATE TABLE IF NOT EXISTS ") + kTable +
                                       "; CREATE INDEX IF NOT EXISTS " + kIndex + ";" +
                                       SecondSchemaSql() + ThirdSchemaSql() + "COMMIT;";
            code = sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, nullptr);
        } else if (code == SQLITE_OK) {
            code = sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            // Looked at afresh at the next try.
            if (code == SQLITE_OK && kind != Kind::Ours && kind != Kind::First &&
                kind != Kind::Second) {
                return SQLITE_BUSY;
            }
        }
    }
    if (code == SQLITE_OK && (kind == Kind::First || kind == Kind::Second)) {
        code = migrate(db.get(), kind == Kind::First ? 1 : 2);
    }
    if (code != SQLITE_OK) return code;
    code = prepareReads(db.get());
    if (code == SQLITE_OK) upsert_ = prepared(db.get(), kUpsert, SQLITE_PREPARE_PERSISTENT, code);
    if (code == SQLITE_OK) remove_ = prepared(db.get(), kRemove, SQLITE_PREPARE_PERSISTENT, code);
    if (code != SQLITE_OK) {
        closeFile();
        return code;
    }
    db_ = std::move(db);
    file_ = file.release();
    return SQLITE_OK;
}

int SqliteLedger::prepareReads(sqlite3* db) {
    int code = SQLITE_OK;
    preparedDayStart_ = dayStart_;
    select_ = prepared(db, selectSql(kSchemaVersion, 0, true).c_str(), SQLITE_PREPARE_PERSISTENT, code);
    if (code == SQLITE_OK) {
        summary_ = prepared(db, summarySql(dayStart_).c_str(), SQLITE_PREPARE_PERSISTENT, code);
    }
    if (code == SQLITE_OK) {
        part_ = prepared(db, partSql(kSchemaVersion, false).c_str(), SQLITE_PREPARE_PERSISTENT, code);
    }
    return code;
}

int SqliteLedger::connectNewer() {
    SqliteHandle db;
    Kind kind = Kind::Foreign;
    int code = openReadOnly(path_, db, deadline_, busyUntil_, kind);
    if (code == SQLITE_OK && kind != Kind::Newer) {
        trouble_ = unreadText(kind);
        code = SQLITE_ERROR;
    }
    if (code == SQLITE_OK) code = prepareReads(db.get());
    if (code != SQLITE_OK) {
        closeFile();
        // Never set aside: it is another program's.
        return code == SQLITE_NOTADB || (code & 0xFF) == SQLITE_CORRUPT ? SQLITE_ERROR : code;
    }
    db_ = std::move(db);
    return SQLITE_OK;
}

bool SqliteLedger::save(Stay& stay) {
    const Writing writing(*this);
    const bool saved = retrying([&] {
        if (const int code = connected(); code != SQLITE_OK) return code;
        if (readOnly_) {
            trouble_ = "defter Tarmuno'nun daha yeni bir sürümüne ait, yalnızca okunuyor";
            return SQLITE_READONLY;
        }
        if (!ownsLedger()) return SQLITE_BUSY;
        const StayRow row = EncodeStay(stay);
        sqlite3_stmt* upsert = upsert_.get();
        sqlite3_reset(upsert);
        if (row.id == 0) {
            sqlite3_bind_null(upsert, 1);
        } else {
            sqlite3_bind_int64(upsert, 1, row.id);
        }
        BindText(upsert, 2, DateText(stay.day()));
        BindText(upsert, 3, row.opened);
        if (row.closed.empty()) {
            sqlite3_bind_null(upsert, 4);
        } else {
            BindText(upsert, 4, row.closed);
        }
        BindText(upsert, 5, row.start);
        BindText(upsert, 6, row.exit);
        sqlite3_bind_int64(upsert, 7, row.minutes);
        sqlite3_bind_int64(upsert, 8, row.rate);
        sqlite3_bind_int64(upsert, 9, row.fee);
        BindText(upsert, 10, row.working);
        sqlite3_bind_int64(upsert, 11, row.window);
        BindText(upsert, 12, row.state);
        deadline_.start();
        std::int64_t id = 0;
        const int code = writeStay(stay, id);
        if (code != SQLITE_DONE) {
            if ((code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB) {
                stay.id = 0;  // its row goes with the damaged file
            }
            return code;
        }
        if (stay.id == 0) stay.id = id;
        return SQLITE_OK;
    });
    if (saved) told_ = false;
    writeTrouble_ = saved ? std::string() : trouble_;
    if (saved) readTrouble_.clear();  // it can be read as well
    return saved;
}

bool SqliteLedger::remove(std::int64_t id) {
    const Writing writing(*this);
    bool collected = false;  // kept: something was paid for it
    const bool removed = retrying([&] {
        if (const int code = connected(); code != SQLITE_OK) return code;
        if (readOnly_) return SQLITE_READONLY;
        if (!ownsLedger()) return SQLITE_BUSY;
        sqlite3_reset(remove_.get());
        sqlite3_bind_int64(remove_.get(), 1, id);
        deadline_.start();
        int code = sqlite3_step(remove_.get());
        sqlite3_reset(remove_.get());
        if (code != SQLITE_DONE) return code;
        collected = false;
        if (sqlite3_changes(db_.get()) == 0) {
            const StatementHandle paid =
                prepared(db_.get(),
                         "SELECT 1 FROM kalislar WHERE id = ?1 AND durum = 'acik' AND EXISTS"
                         " (SELECT 1 FROM tahsilatlar WHERE kalis = ?1)",
                         0, code);
            if (code != SQLITE_OK) return code;
            sqlite3_bind_int64(paid.get(), 1, id);
            code = sqlite3_step(paid.get());
            collected = code == SQLITE_ROW;
            if (code != SQLITE_ROW && code != SQLITE_DONE) return code;
        }
        return SQLITE_OK;
    });
    if (removed) told_ = false;
    writeTrouble_ = removed ? std::string() : trouble_;
    if (removed) readTrouble_.clear();  // it can be read as well
    // Its row stays, as it was last written: the window keeps it as its own.
    return removed && !collected;
}

std::vector<Stay> SqliteLedger::day(const Date& date) {
    std::vector<Stay> stays;
    const bool read = retrying([&] {
        if (const int code = connected(); code != SQLITE_OK) return code;
        stays.clear();
        return eachStay(select_.get(), date, 0, deadline_,
                        [&](const Stay& stay) { stays.push_back(stay); });
    });
    readTrouble_ = read ? std::string() : trouble_;
    return stays;
}

std::vector<Stay> SqliteLedger::businessDay(const Date& date, int dayStart) {
    if (dayStart == 0) return day(date);
    std::vector<Stay> stays;
    const bool read = retrying([&] {
        if (!db_) {
            if (const int code = connect(); code != SQLITE_OK) return code;
        }
        stays.clear();
        int code = SQLITE_OK;
        const StatementHandle select =
            prepared(db_.get(), selectSql(kSchemaVersion, dayStart, true).c_str(), 0, code);
        if (code != SQLITE_OK) return code;
        return eachStay(select.get(), date, dayStart, deadline_,
                        [&](const Stay& stay) { stays.push_back(stay); });
    });
    readTrouble_ = read ? std::string() : trouble_;
    return stays;
}

DaySummary SqliteLedger::summary(const Date& date) {
    DaySummary summary;
    std::int64_t leftOut = 0;  // rows whose fee no stay has
    std::vector<std::int64_t> named;
    const bool read = retrying([&] {
        if (const int code = connected(); code != SQLITE_OK) return code;
        summary = {};
        if (const int code = readsForDayStart(); code != SQLITE_OK) return code;
        sqlite3_stmt* statement = summary_.get();
        BindDay(statement, date, dayStart_);
        deadline_.start();
        int code = SQLITE_OK;
        leftOut = 0;
        named.clear();
        bool overflow = false;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            const std::int64_t window = sqlite3_column_int64(statement, 0);
            const int closed = sqlite3_column_int(statement, 2);
            summary.otherWindows = summary.otherWindows || window != 1;
            summary.running.closed += sqlite3_column_int(statement, 4);
            overflow = !AddAmount(summary.stays, sqlite3_column_int64(statement, 1)) ||
                       !AddAmount(summary.running.takings, sqlite3_column_int64(statement, 5)) ||
                       !AddAmount(leftOut, sqlite3_column_int64(statement, 6)) || overflow;
            if (sqlite3_column_type(statement, 7) != SQLITE_NULL) {
                named.push_back(sqlite3_column_int64(statement, 7));
            }
            if (closed > 0 && window >= 1 && window <= 1'000'000) {
                summary.closedByWindow[static_cast<int>(window)] = {
                    closed, sqlite3_column_int64(statement, 3)};
            }
        }
        sqlite3_reset(statement);
        // SQLite's sums stop at an overflow with an error of their own.
        if ((code == SQLITE_ERROR &&
             std::strcmp(sqlite3_errmsg(db_.get()), "integer overflow") == 0) ||
            overflow) {
            trouble_ = "günün toplamı sayı sınırını aşıyor";
            summary = {};
            return SQLITE_OK;
        }
        return code == SQLITE_DONE ? SQLITE_OK : code;
    });
    std::sort(named.begin(), named.end());
    readTrouble_ = !read                ? trouble_
                   : !trouble_.empty()  ? trouble_
                   : leftOut > 0        ? LeftOutText(named, leftOut, kFeeOutOfRange)
                                        : std::string();
    return summary;
}

std::vector<Stay> SqliteLedger::newestFirst(const Date& date, StayState part, std::int64_t first,
                                            int count, const std::vector<std::int64_t>& leftOut) {
    std::vector<Stay> stays;
    const bool read = retrying([&] {
        if (const int code = connected(); code != SQLITE_OK) return code;
        stays.clear();
        int code = SQLITE_OK;
        // Rows left out are few and seldom: their statement is made for the call.
        StatementHandle once;
        if (!leftOut.empty()) once = prepared(db_.get(), partSql(kSchemaVersion, true).c_str(), 0, code);
        if (code != SQLITE_OK) return code;
        sqlite3_stmt* statement = leftOut.empty() ? part_.get() : once.get();
        bindPart(statement, date, part, dayStart_, leftOut);
        sqlite3_bind_int(statement, 4, count);
        sqlite3_bind_int64(statement, 5, first);
        return eachRow(statement, deadline_, [&](const Stay& stay) { stays.push_back(stay); });
    });
    readTrouble_ = read ? std::string() : trouble_;
    return stays;
}

std::int64_t SqliteLedger::countIn(const Date& date, StayState part,
                                   const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return 0;
    std::int64_t found = 0;
    const bool read = retrying([&] {
        if (const int code = connected(); code != SQLITE_OK) return code;
        int code = SQLITE_OK;
        const StatementHandle count = prepared(
            db_.get(),
            ("SELECT count(*) FROM kalislar" + kPartWhere +
             " AND id IN (SELECT value FROM json_each(?6))").c_str(),
            0, code);
        if (code != SQLITE_OK) return code;
        bindPart(count.get(), date, part, dayStart_, ids);
        deadline_.start();
        code = sqlite3_step(count.get());
        if (code != SQLITE_ROW) return code;
        found = sqlite3_column_int64(count.get(), 0);
        return SQLITE_OK;
    });
    readTrouble_ = read ? std::string() : trouble_;
    return found;
}

std::vector<Stay> SqliteLedger::openStays(const Date& from, const Date& until) {
    std::vector<Stay> stays;
    const bool read = retrying([&] {
        if (const int code = connected(); code != SQLITE_OK) return code;
        stays.clear();
        int code = SQLITE_OK;
        const StatementHandle select = prepared(
            db_.get(), ("SELECT " + StayColumns(kSchemaVersion, true) + kOpenStaysWhere).c_str(), 0, code);
        if (code != SQLITE_OK) return code;
        BindText(select.get(), 1, DateText(from));
        BindText(select.get(), 2, DateText(until));
        BindText(select.get(), 3, DateTimeText({from, 0, 0, 0}));
        BindText(select.get(), 4, DateTimeText({NextDate(until), 0, 0, 0}));
        return eachRow(select.get(), deadline_, [&](const Stay& stay) { stays.push_back(stay); });
    });
    readTrouble_ = read ? std::string() : trouble_;
    return stays;
}

namespace {

// The file's contents as they stood: what a writer's fold of its journal,
// or any write, changes. Not its mode or links (a window opening the
// ledger sets its mode), which leave every byte as it was.
bool sameContents(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// What the schema check made of the file: its rows read as which schema's,
// or nothing when it is no ledger of ours.
std::optional<int> versionOf(Kind kind) {
    switch (kind) {
        case Kind::Empty:
            return 0;
        case Kind::First:
            return 1;
        case Kind::Second:
            return 2;
        case Kind::Foreign:
        case Kind::Computing:
            return std::nullopt;
        case Kind::Ours:
        case Kind::Newer:  // a newer program's file is read as this program's own schema
            break;
    }
    return SqliteLedger::kSchemaVersion;
}

// The name the next main file SQLite opens through kBesideVfs is opened
// at: the ledger where it is, while SQLite takes its journal from beside
// the private name it was given. Set only while `redirecting` is held.
std::mutex redirecting;
sqlite3_filename redirected = nullptr;
constexpr const char* kBesideVfs = "tarmuno-defter";

// A file's methods that never write it, take no lock on it and share no
// memory through the ledger's folder: only read, with its journal and the
// journal's index this process's own, the file is read as it stands; a
// connection that would share the index cannot open the journal at all.
const sqlite3_io_methods* withoutSharing(const sqlite3_io_methods* methods) {
    static std::mutex lock;
    using Made = std::pair<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>>;
    static std::vector<Made> made;
    const std::lock_guard<std::mutex> hold(lock);
    for (const auto& [from, to] : made) {
        if (from == methods) return to.get();
    }
    auto copy = std::make_unique<sqlite3_io_methods>(*methods);
    copy->xShmMap = nullptr;
    copy->xShmLock = nullptr;
    copy->xShmBarrier = nullptr;
    copy->xShmUnmap = nullptr;
    copy->xWrite = [](sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; };
    copy->xTruncate = [](sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; };
    copy->xLock = [](sqlite3_file*, int) { return SQLITE_OK; };
    copy->xUnlock = [](sqlite3_file*, int) { return SQLITE_OK; };
    copy->xCheckReservedLock = [](sqlite3_file*, int* reserved) {
        *reserved = 0;
        return SQLITE_OK;
    };
    made.emplace_back(methods, std::move(copy));
    return made.back().second.get();
}

int openBeside(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
               int* outFlags) {
    auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || !redirected) {
        return base->xOpen(base, name, file, flags, outFlags);
    }
    if ((flags & SQLITE_OPEN_READONLY) == 0) return SQLITE_CANTOPEN;
    const int code = base->xOpen(base, std::exchange(redirected, nullptr), file, flags, outFlags);
    if (code == SQLITE_OK && file->pMethods) file->pMethods = withoutSharing(file->pMethods);
    return code;
}

sqlite3_vfs* besideVfs() {
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        sqlite3_vfs made = *base;
        made.zName = kBesideVfs;
        made.pAppData = base;
        made.xOpen = openBeside;
        made.pNext = nullptr;
        return made;
    }();
    static const int registered = sqlite3_vfs_register(&vfs, 0);
    return registered == SQLITE_OK ? &vfs : nullptr;
}

// The -wal as it stood at one moment, copied into `folder`, beside an
// empty file of the private name, which SQLite asks the mode of; false
// when there is none to copy now or it cannot be had whole.
bool copyJournal(const std::string& path, const std::string& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const std::string journal = path + "-wal";
    const std::string copy = folder + "/defter.sqlite-wal";
    const std::string name = folder + "/defter.sqlite";
    if (!FileHandle(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))) {
        return false;
    }
    for (;;) {
        const FileHandle from(
            ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat before {};
        if (!from || ::fstat(from.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
            !copyAll(from.get(), copy)) {
            ::unlink(copy.c_str());
            return false;
        }
        struct stat after {};
        if (::stat(journal.c_str(), &after) == 0 && sameState(before, after)) return true;
        ::unlink(copy.c_str());
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

enum class InPlace { Read, Failed, Changed };

// With no journal beside it that holds anything, the file holds every saved
// stay, and while its contents stay as they were it can be read where it
// is, opened immutable so that SQLite looks for no journal and takes no
// lock. Changed when a writer wrote it before anything was handed out.
InPlace readInPlace(const std::string& path, int file, const struct stat& opened,
                    std::string& problem, const LedgerRead& read,
                    std::chrono::steady_clock::duration queryTime,
                    const std::string& journalCopy = {}) {
    bool handedOut = false;
    const auto unchanged = [&] {
        struct stat now {};
        const bool same = ::fstat(file, &now) == 0 && sameContents(opened, now);
        handedOut = handedOut || same;
        return same;
    };
    QueryDeadline deadline{{}, queryTime, {}};
    sqlite3* handle = nullptr;
    int code = SQLITE_OK;
    // The ledger's own name, kept as long as SQLite has the file open.
    const std::unique_ptr<const char, void (*)(sqlite3_filename)> name(
        journalCopy.empty() ? nullptr : sqlite3_create_filename(path.c_str(), "", "", 0, nullptr),
        sqlite3_free_filename);
    if (journalCopy.empty()) {
        code = sqlite3_open_v2(fileUri(path, "mode=ro&immutable=1").c_str(), &handle,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    } else {
        // The file where it is, the journal's copy beside a private name:
        // no lock taken, the journal's index in this process's memory.
        const std::lock_guard<std::mutex> hold(redirecting);
        redirected = name.get();
        const std::string uri = fileUri(journalCopy + "/defter.sqlite", "mode=ro");
        code = name && besideVfs()
                   ? sqlite3_open_v2(uri.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                     kBesideVfs)
                   : SQLITE_CANTOPEN;
        redirected = nullptr;
        // Its journal is never folded into the file, even as it closes.
        if (code == SQLITE_OK) {
            code = sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        if (code == SQLITE_OK) {
            code =
                sqlite3_exec(handle, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
        }
    }
    const SqliteHandle db(handle);
    // What SQLite opened by the name is the file whose contents are watched.
    struct stat named {};
    if (code == SQLITE_OK && (::stat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
                              named.st_ino != opened.st_ino)) {
        return InPlace::Changed;
    }
    Kind kind = Kind::Foreign;
    if (code == SQLITE_OK) code = ConfigureConnection(db.get(), deadline);
    if (code == SQLITE_OK) code = inspect(db.get(), deadline, kind);
    const std::optional<int> version = versionOf(kind);
    if (code == SQLITE_OK && version) {
        deadline.start();
        code = read(db.get(), *version, deadline, unchanged);
    }
    // A read that kept what it read, or whose trouble may come of a write
    // meanwhile, is only taken with the file as it was.
    if ((code != SQLITE_OK || !version || !handedOut) && !unchanged()) {
        if (!handedOut) return InPlace::Changed;
        problem = "defter okunurken değişti; biraz sonra yeniden deneyin";
        return InPlace::Failed;
    }
    if (code == SQLITE_OK && !version) {
        problem = unreadText(kind);
        return InPlace::Failed;
    }
    if (code == SQLITE_OK) return InPlace::Read;
    problem = troubleText(code) + " (" + sqlite3_errstr(code) + ")";
    return InPlace::Failed;
}

// No journal holds a saved stay the file lacks: none is there, or an empty
// one, as a checkpoint that truncated it or a reader's open leaves it.
bool noJournalBeside(const std::string& path) {
    for (const char* suffix : {"-wal", "-journal"}) {
        struct stat info {};
        if (::lstat((path + suffix).c_str(), &info) != 0) {
            if (errno != ENOENT) return false;
        } else if (!S_ISREG(info.st_mode) || info.st_size != 0) {
            return false;
        }
    }
    return true;
}

// A -wal beside the file, and no rollback journal that holds anything.
bool journalOnlyBeside(const std::string& path) {
    struct stat info {};
    if (::lstat((path + "-journal").c_str(), &info) == 0 ? info.st_size != 0 : errno != ENOENT) {
        return false;
    }
    return ::lstat((path + "-wal").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool ReadLedgerCopy(const std::string& linked, std::string& problem, const LedgerRead& read,
                    std::chrono::steady_clock::duration queryTime) {
    // Through links, as SQLite goes: the journal is beside the file itself.
    char* real = ::realpath(linked.c_str(), nullptr);
    const std::string path = real ? real : linked;
    std::free(real);
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file) {
        if (errno == ENOENT && !exists(path)) return true;
        problem = systemTrouble(errno);
        return false;
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "bir defter dosyası değil";
        return false;
    }
    if (noJournalBeside(path)) {
        switch (readInPlace(path, file.get(), info, problem, read, queryTime)) {
            case InPlace::Read:
                return true;
            case InPlace::Failed:
                return false;
            case InPlace::Changed:
                break;  // from a copy, which waits for the writer to pause
        }
    }
    const PrivateFolder folder;
    if (folder.path().empty()) {
        problem = std::string("geçici klasör açılamadı: ") + systemTrouble(errno);
        return false;
    }
    // A journal that holds stays: only it is copied, and the file read where it is.
    if (journalOnlyBeside(path) && copyJournal(path, folder.path())) {
        switch (readInPlace(path, file.get(), info, problem, read, queryTime, folder.path())) {
            case InPlace::Read:
                return true;
            case InPlace::Failed:
                return false;
            case InPlace::Changed:
                break;  // all of it copied
        }
    }
    // What the try above made, if it did.
    for (const char* made : {"", "-wal"})
        ::unlink((folder.path() + "/defter.sqlite" + made).c_str());
    if (!copyLedger(path, file.get(), folder.path(), problem)) return false;

    QueryDeadline deadline{{}, queryTime, {}};
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2((folder.path() + "/defter.sqlite").c_str(), &handle,
                               SQLITE_OPEN_READWRITE, nullptr);
    const SqliteHandle db(handle);
    Kind kind = Kind::Foreign;
    if (code == SQLITE_OK) code = ConfigureConnection(db.get(), deadline);
    // The copy is thrown away: nothing of it need reach the disk.
    if (code == SQLITE_OK)
        code = sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_exec(db.get(), "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) code = inspect(db.get(), deadline, kind);
    const std::optional<int> version = versionOf(kind);
    if (code == SQLITE_OK && !version) {
        problem = unreadText(kind);
        return false;
    }
    if (code == SQLITE_OK) {
        deadline.start();
        // Nothing changes a private copy.
        code = read(db.get(), *version, deadline, [] { return true; });
    }
    if (code == SQLITE_OK) return true;
    if (problem.empty()) problem = troubleText(code) + " (" + sqlite3_errstr(code) + ")";
    return false;
}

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
    } else if (const auto now = ParseDateTime(timestamp("%Y-%m-%dT%H:%M:%S"))) {
        date = BusinessDay(*now, dayStart);
    }
    if (!date) {
        std::fprintf(err, "tarmuno: geçersiz tarih '%s'; YYYY-AA-GG bekleniyor / invalid date, "
                          "YYYY-MM-DD expected\n", day ? day->c_str() : "");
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
            const StatementHandle select =
                prepared(db, selectSql(version, dayStart).c_str(), 0, code);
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

}  // namespace tarmuno::ui
