// LD_PRELOAD shim: notes every open that could create or change a file
// under $TARMUNO_AUDIT_UNDER, one line of flags and path a call, and every
// fsync() and fdatasync() of one ("sync PATH"), in $TARMUNO_AUDIT_LOG. When
// $TARMUNO_AUDIT_VANISH names a path, that file is removed just before it is
// first opened, as a writer closing at that moment would remove its journal.
// When $TARMUNO_AUDIT_CHANGE names a file, its bytes are overwritten in
// place with those of $TARMUNO_AUDIT_CHANGE_FROM, as a writer folding its
// journal in would: just before it is opened the second time
// ($TARMUNO_AUDIT_CHANGE_AT=open), or just before the first write to
// standard output (=write).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

// The bytes of $TARMUNO_AUDIT_CHANGE_FROM over those of
// $TARMUNO_AUDIT_CHANGE, once, when `at` is $TARMUNO_AUDIT_CHANGE_AT.
void change(const char* at) {
    const char* target = std::getenv("TARMUNO_AUDIT_CHANGE");
    const char* source = std::getenv("TARMUNO_AUDIT_CHANGE_FROM");
    const char* when = std::getenv("TARMUNO_AUDIT_CHANGE_AT");
    if (!target || !*target || !source || !when || std::strcmp(when, at) != 0) return;
    ::unsetenv("TARMUNO_AUDIT_CHANGE");
    static const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    const int from = real(source, O_RDONLY | O_CLOEXEC);
    const int to = real(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
    char buffer[1 << 16];
    ssize_t got = 0;
    while (from >= 0 && to >= 0 && (got = ::read(from, buffer, sizeof buffer)) > 0) {
        if (::write(to, buffer, static_cast<std::size_t>(got)) != got) break;
    }
    if (from >= 0) ::close(from);
    if (to >= 0) ::close(to);
}

void changeAtOpen(const char* path) {
    static int opens = 0;
    const char* target = std::getenv("TARMUNO_AUDIT_CHANGE");
    if (target && *target && std::strcmp(path, target) == 0 && ++opens == 2) change("open");
}

void audit(const char* path, int flags) {
    changeAtOpen(path);
    const char* vanish = std::getenv("TARMUNO_AUDIT_VANISH");
    if (vanish && *vanish && std::strcmp(path, vanish) == 0) {
        ::unlink(vanish);
        ::unsetenv("TARMUNO_AUDIT_VANISH");
    }
    const char* under = std::getenv("TARMUNO_AUDIT_UNDER");
    const char* log = std::getenv("TARMUNO_AUDIT_LOG");
    if (!under || !*under || !log || std::strncmp(path, under, std::strlen(under)) != 0) return;
    if ((flags & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC)) == 0) return;
    if (std::FILE* out = std::fopen(log, "a")) {
        std::fprintf(out, "%#o %s\n", static_cast<unsigned>(flags), path);
        std::fclose(out);
    }
}

void auditSync(int fd) {
    const char* under = std::getenv("TARMUNO_AUDIT_UNDER");
    const char* log = std::getenv("TARMUNO_AUDIT_LOG");
    if (!under || !*under || !log) return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) return;
    path[length] = '\0';
    if (std::strncmp(path, under, std::strlen(under)) != 0) return;
    if (std::FILE* out = std::fopen(log, "a")) {
        std::fprintf(out, "sync %s\n", path);
        std::fclose(out);
    }
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// Each of the four opens noted, then made as asked: the mode is there only
// when the flags create.
#define TARMUNO_AUDITED_OPEN(name, Fn, parameters, arguments)                   \
    extern "C" int name parameters {                                            \
        static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, #name)); \
        va_list variadic;                                                       \
        va_start(variadic, flags);                                              \
        const mode_t mode = modeOf(flags, variadic);                            \
        va_end(variadic);                                                       \
        audit(path, flags);                                                     \
        return real arguments;                                                  \
    }
TARMUNO_AUDITED_OPEN(open, OpenFn, (const char* path, int flags, ...), (path, flags, mode))
TARMUNO_AUDITED_OPEN(open64, OpenFn, (const char* path, int flags, ...), (path, flags, mode))
TARMUNO_AUDITED_OPEN(openat, OpenatFn, (int folder, const char* path, int flags, ...),
                     (folder, path, flags, mode))
TARMUNO_AUDITED_OPEN(openat64, OpenatFn, (int folder, const char* path, int flags, ...),
                     (folder, path, flags, mode))

// Each sync of a file noted, then made.
#define TARMUNO_AUDITED_SYNC(name)                                                        \
    extern "C" int name(int fd) {                                                         \
        static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, #name)); \
        auditSync(fd);                                                                    \
        return real(fd);                                                                  \
    }
TARMUNO_AUDITED_SYNC(fsync)
TARMUNO_AUDITED_SYNC(fdatasync)

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count,
                              std::FILE* stream) {
    static const auto real =
        reinterpret_cast<std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*)>(
            dlsym(RTLD_NEXT, "fwrite"));
    if (stream == stdout) change("write");
    return real(data, size, count, stream);
}
