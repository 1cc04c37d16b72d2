#include "sqlite_support.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace tarmuno::ui {
namespace {

// What all of SQLite may hold at once, its temporary store included.
constexpr sqlite3_int64 kHeapLimit = sqlite3_int64{64} << 20;
// The longest text or row SQLite reads: well past what a stay's field is
// taken with (kMaxStayText), so that a row holding a longer text is read,
// named and passed over, not the end of the whole read.
constexpr int kLengthLimit = 16 << 20;

int pastDeadline(void* deadline) {
    return std::chrono::steady_clock::now() > static_cast<QueryDeadline*>(deadline)->at ? 1 : 0;
}

}  // namespace

Statement Prepared(sqlite3* db, const std::string& sql, int& code, unsigned flags) {
    sqlite3_stmt* statement = nullptr;
    code = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), flags, &statement,
                              nullptr);
    return Statement(statement);
}

void FileHandle::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void WaitNoLongerThan(sqlite3* db, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(db, std::max(1, static_cast<int>(left.count())));
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int index) {
    const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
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

// A connection that runs no SQL of the file's own and that no query can
// keep busy or make grow without end.
int ConfigureConnection(sqlite3* db, QueryDeadline& deadline) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_hard_heap_limit64(kHeapLimit);
    for (const auto& [option, value] :
         {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1}, std::pair{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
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

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string LocalTimestamp(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// What went wrong, in the user's words.
std::string TroubleText(int code) {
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
std::string SystemTrouble(int error) {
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

}  // namespace tarmuno::ui
