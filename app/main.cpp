// The program's start: without Qt. The usual start, from a menu, has no
// arguments and loads only the window's module; arguments are settled by
// the command line's module first, which needs QtCore alone.
#include "entries.hpp"

#include "tarmuno/ui/platform/modules.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The module at `relative` from the program's folder, as installed and in
// the build tree.
template <typename Entry>
Entry load(const char* relative, const char* entry, const char* what) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string path = (program.parent_path() / relative).lexically_normal().string();
    std::string problem;
    // Bound lazily, as a program's own libraries are: most of what the
    // window's libraries could call, nothing before the first paint does.
    const auto found =
        reinterpret_cast<Entry>(tarmuno::ui::moduleEntry(path, entry, problem, /*lazy=*/true));
    if (!found) std::fprintf(stderr, "tarmuno: %s: %s\n", what, problem.c_str());
    return found;
}

}  // namespace

int main(int argc, char* argv[]) {
    const tarmuno::ui::CommandLine* commandLine = nullptr;
    if (argc > 1) {
        const auto settle = load<decltype(&tarmunoCommandLine)>(
            TARMUNO_COMMAND_LINE_MODULE, "tarmunoCommandLine",
            "komut satırı bölümü yüklenemedi / cannot load the command-line module");
        if (!settle) return EXIT_FAILURE;
        const int status = settle(kEntriesInterface, argc, argv, &commandLine);
        if (status != kOpenTheWindow) return status;
    }
    const auto window = load<decltype(&tarmunoWindow)>(
        TARMUNO_WINDOW_MODULE, "tarmunoWindow",
        "pencere bölümü yüklenemedi / cannot load the window module");
    if (!window) return EXIT_FAILURE;
    return window(kEntriesInterface, argc, argv, commandLine);
}
