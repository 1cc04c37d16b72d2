// Time from process start to the first paint of the window, and peak memory,
// for the program and for a bare Qt window of the same size, run alternately.
//   startup_bench [RUNS]    (QT_QPA_PLATFORM chooses the display; offscreen by default)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    double milliseconds = 0;
    double peakMiB = 0;
};

bool runOnce(const char* mode, Run& run) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        execl(STARTUP_TARGET, STARTUP_TARGET, mode, fd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char painted = 0;
    const bool ok = read(pipeFds[0], &painted, 1) == 1;
    const auto shown = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.milliseconds = std::chrono::duration<double, std::milli>(shown - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "offscreen",
           1);
    // Settings of its own, so no real user's file is read or written.
    char home[] = "/tmp/tarmuno-startup-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    setenv("XDG_CONFIG_HOME", home, 1);

    // The bare window draws no text; the one with a label pays for the
    // font set-up that any window with text does.
    const char* const modes[] = {"tarmuno", "bare", "label"};
    std::vector<double> times[3], memory[3];
    Run run;
    for (const char* mode : modes) {  // warm the caches
        if (!runOnce(mode, run)) {
            std::fprintf(stderr, "start-up target %s failed\n", mode);
            return 1;
        }
    }
    for (int i = 0; i < runs; ++i) {
        for (int m = 0; m < 3; ++m) {
            if (!runOnce(modes[m], run)) return 1;
            times[m].push_back(run.milliseconds);
            memory[m].push_back(run.peakMiB);
        }
    }
    std::printf("start-up to first paint, median of %d runs (%s)\n", runs,
                getenv("QT_QPA_PLATFORM"));
    const char* const names[] = {"tarmuno", "bare window", "window+label"};
    for (int m = 0; m < 3; ++m) {
        std::printf("  %-13s %7.1f ms  %6.1f MiB peak", names[m], median(times[m]),
                    median(memory[m]));
        if (m > 0) {
            std::printf("   tarmuno/this: %.3f time, %.3f memory",
                        median(times[0]) / median(times[m]), median(memory[0]) / median(memory[m]));
        }
        std::printf("\n");
    }
    std::system((std::string("rm -rf ") + home).c_str());
    return 0;
}
