#include "ledger_file.hpp"

#include "ledger_schema.hpp"
#include "ledger_snapshot.hpp"
#include "tarmuno/ui/platform/files.hpp"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace tarmuno::ui {
namespace {

// Made the user's alone whatever the umask, through the descriptor of what
// was opened, so never through a link.
void keepFolderPrivate(const std::string& path) {
    const FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) ::fchmod(folder.get(), 0700);
}

// The file, with its journal files, under a name of its own beside it;
// never over another file. The name given, or empty when it could not move.
std::string moveAside(const std::string& path) {
    const std::string base = path + ".bozuk-" + LocalTimestamp("%Y%m%d-%H%M%S");
    std::string target = base;
    for (int n = 2; Exists(target) || Exists(target + "-wal") || Exists(target + "-shm"); ++n) {
        target = base + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), target.c_str()) != 0) return {};
    for (const char* suffix : {"-wal", "-shm"}) {
        if (Exists(path + suffix)) ::rename((path + suffix).c_str(), (target + suffix).c_str());
    }
    return target;
}

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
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
    const std::uint32_t version = std::uint32_t{header[60]} << 24 |
                                  std::uint32_t{header[61]} << 16 | std::uint32_t{header[62]} << 8 |
                                  header[63];
    return version <= kSchemaVersion;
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

LedgerFile::LedgerFile(std::string path, Messages& messages, Statements& statements)
    : path_(std::move(path)), messages_(messages), statements_(statements) {}

LedgerFile::~LedgerFile() {
    closeFile();
    if (lock_ >= 0) ::close(lock_);
}

std::string LedgerFile::lockFileName(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1) + "defter.kilit";
}

bool LedgerFile::ownsLedger() {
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
                           : "defterin kilidi açılamadı: " + SystemTrouble(errno);
            return false;
        }
    }
    // The program takes the lock at its start and holds it: asked here, a
    // POSIX lock names only another process's, never this one's.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(lock_, F_GETLK, &whole) != 0) {
        trouble_ = "defterin kilidi okunamadı: " + SystemTrouble(errno);
        return false;
    }
    if (whole.l_type == F_UNLCK) return true;
    trouble_ = "defteri şu an başka bir Tarmuno yazıyor; bu kalış onun";
    return false;
}

LedgerFile::Writing::Writing(LedgerFile& file) : file_(file), was_(file.writing_) {
    file.writing_ = true;
}
LedgerFile::Writing::~Writing() { file_.writing_ = was_; }

bool LedgerFile::ready() {
    return db_ || retrying([this] { return connect(); });
}

void LedgerFile::tell(const std::string& text) {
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

void LedgerFile::closeFile() {
    statements_.finalize();
    db_.reset();
    // Only now: closing any descriptor of the file ends every lock this
    // process holds on it, SQLite's too.
    if (file_ >= 0) ::close(file_);
    file_ = -1;
}

// Open, and waiting for another instance no longer than the call has left.
int LedgerFile::connected() {
    if (!db_) {
        if (const int code = connect(); code != SQLITE_OK) return code;
    }
    WaitNoLongerThan(db_.get(), busyUntil_);
    return SQLITE_OK;
}

bool LedgerFile::failed(int code) {
    const int primary = code & 0xFF;
    closeFile();  // opened again at the next call, on the file found then
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        const std::string aside = moveAside(path_);
        if (!aside.empty()) {
            messages_.notice("Gün defteri bozuk olduğu için okunamadı; dosya " + fileNameOf(aside) +
                             " adıyla kenara alındı ve yeni bir defter başladı.");
            return true;
        }
    }
    if (trouble_.empty()) trouble_ = TroubleText(code);
    tell(trouble_);
    return false;
}

int LedgerFile::connect() {
    ++openings_;
    if (path_.empty()) {
        trouble_ = "ev klasörü bulunamadı";
        return SQLITE_CANTOPEN;
    }
    if (readOnly_) return connectNewer();
    const std::string folder = path_.substr(0, path_.rfind('/'));
    if (!makePrivateFolders(QFile::decodeName(folder.c_str()))) {
        trouble_ = SystemTrouble(errno);
        return SQLITE_CANTOPEN;
    }
    keepFolderPrivate(folder);

    // Only a regular file is opened, so no open can block on a FIFO or a
    // device; anything else in its place is moved aside. A new one is made
    // before SQLite makes it, so it and its journal files, which take its
    // mode, are the user's alone.
    FileHandle file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file && errno == ENOENT && !Exists(path_)) {
        file.reset(::open(path_.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        if (!file && errno == EEXIST) return SQLITE_BUSY;  // another instance made it just now
    }
    struct stat opened {};
    if (!file) {
        if (errno == ENOENT || errno == ELOOP) return SQLITE_NOTADB;  // a link to nothing, a loop
        trouble_ = SystemTrouble(errno);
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
    if (code == SQLITE_OK) code = InspectSchema(db.get(), deadline_, kind);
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
        messages_.notice(
            "Gün defteri Tarmuno'nun daha yeni bir sürümüne ait; bu çalışmada "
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
        if (code == SQLITE_OK) code = InspectSchema(db.get(), deadline_, kind);
        if (code == SQLITE_OK && kind == Kind::Empty) {
            const std::string schema = NewLedgerSql() + "COMMIT;";
            code = sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, nullptr);
        } else if (code == SQLITE_OK) {
            code = sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            // Looked at afresh at the next try.
            if (code == SQLITE_OK && kind != Kind::Ours && kind != Kind::First &&
                kind != Kind::Second && kind != Kind::Third) {
                return SQLITE_BUSY;
            }
        }
    }
    if (code == SQLITE_OK && (kind == Kind::First || kind == Kind::Second || kind == Kind::Third)) {
        code = migrate(db.get(), *VersionOf(kind));
    }
    if (code != SQLITE_OK) return code;
    code = statements_.prepare(db.get(), true);
    if (code != SQLITE_OK) {
        closeFile();
        return code;
    }
    db_ = std::move(db);
    file_ = file.release();
    return SQLITE_OK;
}

int LedgerFile::connectNewer() {
    SqliteHandle db;
    Kind kind = Kind::Foreign;
    int code = OpenReadOnly(path_, db, deadline_, busyUntil_, kind);
    if (code == SQLITE_OK && kind != Kind::Newer) {
        trouble_ = UnreadText(kind);
        code = SQLITE_ERROR;
    }
    if (code == SQLITE_OK) code = statements_.prepare(db.get(), false);
    if (code != SQLITE_OK) {
        closeFile();
        // Never set aside: it is another program's.
        return code == SQLITE_NOTADB || (code & 0xFF) == SQLITE_CORRUPT ? SQLITE_ERROR : code;
    }
    db_ = std::move(db);
    return SQLITE_OK;
}

int LedgerFile::migrate(sqlite3* db, int from) {
    // A checked file of the program's own: its copy and its index take as
    // long as its history, past the few seconds a query is given.
    deadline_.at = std::chrono::steady_clock::now() + std::chrono::hours(1);
    struct Restart {
        QueryDeadline& deadline;
        ~Restart() { deadline.start(); }
    } restart{deadline_};
    // The copy first, complete and on disk, so the older schema's file can
    // always be had back whatever becomes of the step after.
    const std::string base =
        path_ + ".v" + std::to_string(from) + "-" + LocalTimestamp("%Y%m%d-%H%M%S");
    std::string copy = base;
    // It is written under a name of its own and takes its name once whole,
    // so that a kill meanwhile leaves no copy that looks finished.
    for (int n = 2; Exists(copy) || Exists(copy + kHalfCopy); ++n) {
        copy = base + "-" + std::to_string(n);
    }
    const std::string half = copy + kHalfCopy;
    const int fd = ::open(half.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return SQLITE_CANTOPEN;
    ::close(fd);
    int code = SQLITE_OK;
    {
        const Statement vacuum = Prepared(db, "VACUUM INTO ?1", code);
        if (code == SQLITE_OK) {
            BindText(vacuum.get(), 1, half);
            code = sqlite3_step(vacuum.get());
            if (code == SQLITE_DONE) code = SQLITE_OK;
        }
    }
    const std::string folder = path_.substr(0, path_.rfind('/'));
    if (code == SQLITE_OK &&
        (!syncPath(half, O_RDONLY) || Exists(copy) || ::rename(half.c_str(), copy.c_str()) != 0 ||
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
        const Statement select = Prepared(db, "PRAGMA user_version", code);
        if (code == SQLITE_OK && (code = sqlite3_step(select.get())) == SQLITE_ROW) {
            version = sqlite3_column_int(select.get(), 0);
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
        version = 3;
    }
    if (code == SQLITE_OK && version == 3) {
        code = sqlite3_exec(db, FourthSchemaSql().c_str(), nullptr, nullptr, nullptr);
    }
    if (code == SQLITE_OK) code = transaction.commit();
    return code;
}

}  // namespace tarmuno::ui
