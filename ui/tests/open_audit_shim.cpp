// LD_PRELOAD shim: notes every open that could create or change a file
// under $TARMUNO_AUDIT_UNDER, one line of flags and path a call, and every
// fsync() and fdatasync() of one ("sync PATH"), in $TARMUNO_AUDIT_LOG. When $TARMUNO_AUDIT_VANISH names a path, that file is
// removed just before it is first opened, as a writer closing at that moment
// would remove its journal.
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

void audit(const char* path, int flags) {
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

extern "C" int open(const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    audit(path, flags);
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    audit(path, flags);
    return real(path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    audit(path, flags);
    return real(folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<OpenatFn>(dlsym(RTLD_NEXT, "openat64"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    audit(path, flags);
    return real(folder, path, flags, mode);
}

extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    auditSync(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    auditSync(fd);
    return real(fd);
}
