// LD_PRELOAD shim: a disk that is full for data but not for lock files.
// write() and pwrite64() fail with ENOSPC on every file under
// $TARMUNO_ENOSPC_UNDER except those ending in ".lock".
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

bool refused(int fd) {
    const char* under = std::getenv("TARMUNO_ENOSPC_UNDER");
    if (under == nullptr || *under == '\0') return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    const std::size_t prefix = std::strlen(under);
    const bool lockFile = length >= 5 && std::strcmp(path + length - 5, ".lock") == 0;
    return std::strncmp(path, under, prefix) == 0 && !lockFile;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    if (size > 0 && refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    static const auto real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite64"));
    if (size > 0 && refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size, offset);
}
