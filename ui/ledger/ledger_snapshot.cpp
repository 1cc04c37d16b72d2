#include "ledger_snapshot.hpp"

#include "ledger_schema.hpp"

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarmuno::ui {
namespace {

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

}  // namespace

int OpenReadOnly(const std::string& path, SqliteHandle& db, QueryDeadline& deadline,
                 std::chrono::steady_clock::time_point waitUntil, Kind& kind) {
    std::vector<const char*> ways;
    if (Exists(path + "-wal") && Exists(path + "-shm")) ways.push_back("mode=ro&readonly_shm=1");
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
        if (code == SQLITE_OK) code = InspectSchema(db.get(), deadline, kind);
        if (code == SQLITE_OK) return code;
        db.reset();
        const int primary = code & 0xFF;
        if (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY && primary != SQLITE_BUSY) {
            break;
        }
    }
    return code;
}

namespace {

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
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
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
            const ssize_t put =
                ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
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
bool copyLedger(const std::string& path, int file, const std::string& folder,
                std::string& problem) {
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
                problem = SystemTrouble(errno);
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
            problem = SystemTrouble(errno);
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

// The file's contents as they stood: what a writer's fold of its journal,
// or any write, changes. Not its mode or links (a window opening the
// ledger sets its mode), which leave every byte as it was.
bool sameContents(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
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
    if (code == SQLITE_OK) code = InspectSchema(db.get(), deadline, kind);
    const std::optional<int> version = VersionOf(kind);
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
        problem = UnreadText(kind);
        return InPlace::Failed;
    }
    if (code == SQLITE_OK) return InPlace::Read;
    problem = TroubleText(code) + " (" + sqlite3_errstr(code) + ")";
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
        if (errno == ENOENT && !Exists(path)) return true;
        problem = SystemTrouble(errno);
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
        problem = std::string("geçici klasör açılamadı: ") + SystemTrouble(errno);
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
    if (code == SQLITE_OK) code = InspectSchema(db.get(), deadline, kind);
    const std::optional<int> version = VersionOf(kind);
    if (code == SQLITE_OK && !version) {
        problem = UnreadText(kind);
        return false;
    }
    if (code == SQLITE_OK) {
        deadline.start();
        // Nothing changes a private copy.
        code = read(db.get(), *version, deadline, [] { return true; });
    }
    if (code == SQLITE_OK) return true;
    if (problem.empty()) problem = TroubleText(code) + " (" + sqlite3_errstr(code) + ")";
    return false;
}

}  // namespace tarmuno::ui
