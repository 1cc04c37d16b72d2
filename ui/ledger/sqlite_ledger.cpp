#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include "tarmuno/ui/platform/files.hpp"

#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tarmuno::ui {
namespace {

constexpr int kBusyMs = 1000;

const char* const kSchema =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS kalislar("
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
    " durum TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS kalislar_gun ON kalislar(gun, acilis, id);"
    "PRAGMA user_version = 1;"
    "COMMIT;";

const char* const kUpsert =
    "INSERT INTO kalislar(id, gun, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti,"
    " ucret, calisma, pencere, durum) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
    " ON CONFLICT(id) DO UPDATE SET gun = excluded.gun, acilis = excluded.acilis,"
    " kapanis = excluded.kapanis, baslangic = excluded.baslangic, cikis = excluded.cikis,"
    " dakika = excluded.dakika, saat_ucreti = excluded.saat_ucreti, ucret = excluded.ucret,"
    " calisma = excluded.calisma, pencere = excluded.pencere, durum = excluded.durum";
const char* const kRemove = "DELETE FROM kalislar WHERE id = ?1 AND durum = 'acik'";
const char* const kSelect =
    "SELECT id, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti, ucret, calisma, pencere,"
    " durum FROM kalislar WHERE gun = ?1 ORDER BY acilis, id";

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* statement, int index) {
    const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// Steps through the day's rows; the result code of the last step.
int readRows(sqlite3_stmt* select, const Date& date, std::vector<Stay>& stays) {
    sqlite3_reset(select);
    bindText(select, 1, DateText(date));
    int code = SQLITE_OK;
    while ((code = sqlite3_step(select)) == SQLITE_ROW) {
        StayRow row;
        row.id = sqlite3_column_int64(select, 0);
        row.opened = columnText(select, 1);
        row.closed = columnText(select, 2);
        row.start = columnText(select, 3);
        row.exit = columnText(select, 4);
        row.minutes = sqlite3_column_int64(select, 5);
        row.rate = sqlite3_column_int64(select, 6);
        row.fee = sqlite3_column_int64(select, 7);
        row.working = columnText(select, 8);
        row.window = sqlite3_column_int64(select, 9);
        row.state = columnText(select, 10);
        // A row no stay can be read from is left where it is.
        if (auto stay = DecodeStay(row)) stays.push_back(std::move(*stay));
    }
    sqlite3_reset(select);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

int userVersion(sqlite3* db, int& version) {
    Statement statement;
    int code = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement.handle, nullptr);
    if (code != SQLITE_OK) return code;
    code = sqlite3_step(statement.handle);
    if (code != SQLITE_ROW) return code;
    version = sqlite3_column_int(statement.handle, 0);
    return SQLITE_OK;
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
        default:
            return sqlite3_errstr(code);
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

// Opens the file only to read it, creating and changing nothing: while a
// writer's journal is there, through its shared-memory index, only read;
// else, or when that index is stale, the file as it stands on disk.
int openReadOnly(const std::string& path, sqlite3*& db, int& version) {
    std::vector<const char*> ways;
    if (exists(path + "-wal") && exists(path + "-shm")) ways.push_back("mode=ro&readonly_shm=1");
    ways.push_back("mode=ro&immutable=1");
    int code = SQLITE_OK;
    for (const char* query : ways) {
        code = sqlite3_open_v2(fileUri(path, query).c_str(), &db,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        if (code == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            sqlite3_busy_timeout(db, kBusyMs);
            code = userVersion(db, version);
        }
        if (code == SQLITE_OK) return code;
        sqlite3_close_v2(db);
        db = nullptr;
        const int primary = code & 0xFF;
        if (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY && primary != SQLITE_BUSY) {
            break;
        }
    }
    return code;
}

}  // namespace

SqliteLedger::SqliteLedger(std::string path, Messages& messages)
    : path_(std::move(path)), messages_(messages) {}

SqliteLedger::~SqliteLedger() { closeFile(); }

std::string SqliteLedger::fileName() {
    const QString data = userFolder(UserFolder::Data);
    if (data.isEmpty()) return {};
    return QFile::encodeName(data + QStringLiteral("/Tarmuno/defter.sqlite")).toStdString();
}

void SqliteLedger::open() { ready(); }

bool SqliteLedger::ready() { return db_ || openFile(); }

void SqliteLedger::tell(const std::string& text) {
    if (told_) return;
    told_ = true;
    messages_.notice("Gün defterine yazılamadı: " + text + " (" + path_ +
                     ").\nKalışlar bellekte tutuluyor ve ilk fırsatta yazılacak; program "
                     "çalışmaya devam ediyor.");
}

void SqliteLedger::closeFile() {
    for (sqlite3_stmt** statement : {&upsert_, &remove_, &select_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool SqliteLedger::prepare(sqlite3_stmt*& statement, const char* sql) {
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) ==
           SQLITE_OK;
}

bool SqliteLedger::failed(int code) {
    const int primary = code & 0xFF;
    if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) closeFile();
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        const std::string aside = moveAside(path_);
        if (!aside.empty()) {
            messages_.notice("Gün defteri bozuk olduğu için okunamadı; dosya " +
                             fileNameOf(aside) +
                             " adıyla kenara alındı ve yeni bir defter başladı.");
            return true;
        }
    }
    tell(troubleText(code));
    return false;
}

bool SqliteLedger::openFile() {
    if (path_.empty()) {
        tell("ev klasörü bulunamadı");
        return false;
    }
    const std::string folder = path_.substr(0, path_.rfind('/'));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!makePrivateFolders(QFile::decodeName(folder.c_str()))) {
            tell(std::strerror(errno));
            return false;
        }
        ::chmod(folder.c_str(), 0700);

        // Only a regular file is opened, so no open can block on a FIFO or
        // a device; anything else in its place is moved aside.
        struct stat info {};
        bool damaged = false;
        if (::stat(path_.c_str(), &info) == 0) {
            damaged = !S_ISREG(info.st_mode);
        } else if (errno == ENOENT) {
            damaged = exists(path_);  // a link to nothing
        } else if (errno == ELOOP) {
            damaged = true;
        } else {
            tell(std::strerror(errno));
            return false;
        }
        if (damaged) {
            if (failed(SQLITE_NOTADB)) continue;
            return false;
        }
        int version = 0;
        if (readOnly_) {
            const int code = openReadOnly(path_, db_, version);
            if (code == SQLITE_OK && prepare(select_, kSelect)) return true;
            closeFile();
            tell(troubleText(code));
            return false;
        }
        // Made before SQLite makes it, so it and its journal files, which
        // take its mode, are the user's alone whatever the umask.
        const int fd = ::open(path_.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        } else if (errno != EEXIST) {
            tell(std::strerror(errno));
            return false;
        }
        ::chmod(path_.c_str(), 0600);

        int code = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (code == SQLITE_OK) {
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_busy_timeout(db_, kBusyMs);
            code = sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL",
                                nullptr, nullptr, nullptr);
        }
        // A damaged file often shows only when its pages are read.
        if (code == SQLITE_OK) {
            Statement check;
            code = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check.handle, nullptr);
            if (code == SQLITE_OK) {
                code = sqlite3_step(check.handle);
                if (code == SQLITE_ROW) {
                    code = columnText(check.handle, 0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
                }
            }
        }
        if (code == SQLITE_OK) code = userVersion(db_, version);
        if (code == SQLITE_OK && version > kSchemaVersion) {
            // A newer program's ledger: read, never written, this run.
            readOnly_ = true;
            closeFile();
            messages_.notice("Gün defteri Tarmuno'nun daha yeni bir sürümüne ait; bu çalışmada "
                             "yalnızca okunuyor, yeni kalışlar ona yazılmıyor.");
            --attempt;
            continue;
        }
        if (code == SQLITE_OK && version == 0) {
            code = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
            if (code != SQLITE_OK) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (code == SQLITE_OK) {
            for (const char* suffix : {"-wal", "-shm"}) ::chmod((path_ + suffix).c_str(), 0600);
            if (prepare(select_, kSelect) && prepare(upsert_, kUpsert) &&
                prepare(remove_, kRemove)) {
                return true;
            }
            code = sqlite3_extended_errcode(db_);
        }
        // Two programs making the ledger at once: changing its journal takes
        // a lock SQLite does not wait for, so the wait is made here.
        if ((code & 0xFF) == SQLITE_BUSY && std::chrono::steady_clock::now() < deadline) {
            closeFile();
            ::usleep(5000);
            --attempt;
            continue;
        }
        if (!failed(code)) return false;
    }
    return false;
}

bool SqliteLedger::save(Stay& stay) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ready()) return false;
        if (readOnly_) {
            tell("defter daha yeni bir sürümün");
            return false;
        }
        const StayRow row = EncodeStay(stay);
        sqlite3_reset(upsert_);
        if (row.id == 0) {
            sqlite3_bind_null(upsert_, 1);
        } else {
            sqlite3_bind_int64(upsert_, 1, row.id);
        }
        bindText(upsert_, 2, DateText(stay.day()));
        bindText(upsert_, 3, row.opened);
        if (row.closed.empty()) {
            sqlite3_bind_null(upsert_, 4);
        } else {
            bindText(upsert_, 4, row.closed);
        }
        bindText(upsert_, 5, row.start);
        bindText(upsert_, 6, row.exit);
        sqlite3_bind_int64(upsert_, 7, row.minutes);
        sqlite3_bind_int64(upsert_, 8, row.rate);
        sqlite3_bind_int64(upsert_, 9, row.fee);
        bindText(upsert_, 10, row.working);
        sqlite3_bind_int64(upsert_, 11, row.window);
        bindText(upsert_, 12, row.state);
        const int code = sqlite3_step(upsert_);
        sqlite3_reset(upsert_);
        if (code == SQLITE_DONE) {
            if (stay.id == 0) stay.id = sqlite3_last_insert_rowid(db_);
            succeeded();
            return true;
        }
        if (!failed(code)) return false;
        stay.id = 0;  // its row went with the damaged file
    }
    return false;
}

bool SqliteLedger::remove(std::int64_t id) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ready()) return false;
        if (readOnly_) return false;
        sqlite3_reset(remove_);
        sqlite3_bind_int64(remove_, 1, id);
        const int code = sqlite3_step(remove_);
        sqlite3_reset(remove_);
        if (code == SQLITE_DONE) {
            succeeded();
            return true;
        }
        if (!failed(code)) return false;
    }
    return false;
}

std::vector<Stay> SqliteLedger::day(const Date& date) {
    std::vector<Stay> stays;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ready()) return stays;
        stays.clear();
        const int code = readRows(select_, date, stays);
        if (code == SQLITE_OK || !failed(code)) return stays;
    }
    return stays;
}

std::optional<std::vector<Stay>> SqliteLedger::readDay(const std::string& path, const Date& date,
                                                      std::string& problem) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT && !exists(path)) return std::vector<Stay>{};
        problem = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "bir defter dosyası değil";
        return std::nullopt;
    }
    sqlite3* db = nullptr;
    int version = 0;
    int code = openReadOnly(path, db, version);
    std::vector<Stay> stays;
    if (code == SQLITE_OK && version > 0) {
        Statement select;
        code = sqlite3_prepare_v2(db, kSelect, -1, &select.handle, nullptr);
        if (code == SQLITE_OK) code = readRows(select.handle, date, stays);
    }
    sqlite3_close_v2(db);
    if (code == SQLITE_OK) return stays;
    problem = sqlite3_errstr(code);
    return std::nullopt;
}

int PrintLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err) {
    const std::optional<Date> date = day ? ParseDate(*day) : ParseDate(timestamp("%Y-%m-%d"));
    if (!date) {
        std::fprintf(err, "tarmuno: geçersiz tarih '%s'; YYYY-AA-GG bekleniyor / invalid date, "
                          "YYYY-MM-DD expected\n", day->c_str());
        return 2;
    }
    const std::string path = SqliteLedger::fileName();
    std::string problem;
    const auto stays = SqliteLedger::readDay(path, *date, problem);
    if (!stays) {
        std::fprintf(err, "tarmuno: gün defteri okunamadı / cannot read the ledger: %s: %s\n",
                     path.c_str(), problem.c_str());
        return 1;
    }
    std::string text(kCsvHeader);
    for (const Stay& stay : *stays) AppendCsvLine(text, stay);
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0
               ? 0
               : 1;
}

}  // namespace tarmuno::ui
