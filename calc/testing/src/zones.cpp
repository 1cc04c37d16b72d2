#include "tarmuno/zones.hpp"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace tarmuno {

SystemZone::SystemZone(std::string name) : name_(std::move(name)) {
    // Without the zone's file glibc quietly reads UTC: a test must not pass
    // on that.
    const std::string file = "/usr/share/zoneinfo/" + name_;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        std::fclose(f);
    } else {
        throw std::runtime_error("no zone file " + file + " (package tzdata)");
    }
}

int SystemZone::offsetAt(std::int64_t utcMinute) const {
    const char* current = std::getenv("TZ");
    if (current == nullptr || name_ != current) {
        setenv("TZ", name_.c_str(), 1);
        tzset();
    }
    const auto seconds = static_cast<std::time_t>(utcMinute * 60);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return 0;
    return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace tarmuno
