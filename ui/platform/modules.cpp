#include "tarmuno/ui/platform/modules.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarmuno::ui {

std::string moduleProblem(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return path + ": " + std::strerror(errno);
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto readAt = [fd](void* to, std::uint64_t bytes, std::uint64_t at) {
        return ::pread(fd, to, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
    };
    // Within the file: `count` entries of `each` bytes from `at`.
    const auto fits = [size](std::uint64_t at, std::uint64_t count, std::uint64_t each) {
        return at <= size && count <= (size - at) / std::max<std::uint64_t>(each, 1);
    };
    ElfW(Ehdr) header {};
    bool whole = regular && readAt(&header, sizeof header, 0) &&
                 std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                 header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
                 header.e_phentsize == sizeof(ElfW(Phdr)) &&
                 fits(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr))) &&
                 (header.e_shnum == 0 || fits(header.e_shoff, header.e_shnum, header.e_shentsize));
    if (whole) {
        std::vector<ElfW(Phdr)> parts(header.e_phnum);
        whole = readAt(parts.data(), parts.size() * sizeof(ElfW(Phdr)), header.e_phoff);
        for (const ElfW(Phdr)& part : parts) {
            whole = whole && fits(part.p_offset, part.p_filesz, 1);
        }
    }
    ::close(fd);
    if (!regular) return path + ": düzenli bir dosya değil / not a regular file";
    if (!whole) return path + ": bozuk ya da eksik / damaged or cut short";
    return {};
}

void* moduleEntry(const std::string& path, const char* entry, std::string& problem, bool lazy) {
    problem = moduleProblem(path);
    if (!problem.empty()) return nullptr;
    void* module = dlopen(path.c_str(), (lazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
    void* function = module ? dlsym(module, entry) : nullptr;
    if (!function) {
        const char* error = dlerror();
        problem = error ? error : path + ": no entry";
    }
    return function;
}

}  // namespace tarmuno::ui
