// Time from spawning a program to the first paint of its window, the CPU
// it took to get there (all its threads, as the scheduler counts them) and
// its resident memory at that moment, as a user's desktop starts it: on an X
// server (a private Xvfb) with a D-Bus session bus. The paint is seen from
// outside the process, through X Damage on the root window, so any build of
// any program can be measured as it is.
//
// The program is held against two yardsticks built with it: the floor window
// (the same kinds of widgets, no pictures, settings or info boxes) and an
// empty window of the same size. Runs alternate between all candidates, for
// a later start (settings present) and a first start (a fresh settings
// folder each run).
//
//   startup_bench [--runs N] [--use-display] [--verbose] [--check] [NAME=PATH | PATH]...
//
// --check: exit 1 when a program misses the goal (at most 1.05x the floor in
// each figure).
//
// Programs given on the command line (an older build, say) are measured in
// the same run, alongside the one built in this tree.
#include "x_session.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(20);
constexpr double kGoalRatio = 1.05;

struct Candidate {
    Candidate(std::string n, std::vector<std::string> a, bool p = true)
        : name(std::move(n)), argv(std::move(a)), program(p) {}
    std::string name;
    std::vector<std::string> argv;
    bool program;              // has settings of its own
    std::string preparedHome;  // for later starts
    std::vector<double> ms[2];
    std::vector<double> mib[2];
    std::vector<double> cpuMs[2];
    std::vector<double> anonMiB[2], fileMiB[2], shmemMiB[2];
    std::map<std::string, long> filesKiB;  // at the paint of its last first start
};

// Resident KiB of each file a process maps, by path.
std::map<std::string, long> residentFiles(pid_t pid) {
    std::map<std::string, long> files;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string file;
    for (std::string line; std::getline(smaps, line);) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < line.find(' ')) {
            const std::size_t slash = line.find('/');
            file = slash == std::string::npos ? std::string() : line.substr(slash);
        } else if (!file.empty() && line.rfind("Rss:", 0) == 0) {
            files[file] += std::atol(line.c_str() + 4);
        }
    }
    return files;
}

class Probe {
public:
    explicit Probe(bench::Session& session) : session_(session), watch_(session) {}

    bool init() { return watch_.init(); }

    struct Result {
        bool ok = false;
        double ms = 0;
        double cpuMs = 0;
        bench::Resident rss;
        std::string why;
        std::string paint;
        std::map<std::string, long> filesKiB;
    };

    Result run(const Candidate& candidate, const std::string& configHome) {
        watch_.drain();
        Result result;
        const bench::ChildOptions options{
            .environment = session_.environment(configHome), .keepFd = -1, .quiet = true};
        const auto start = bench::Clock::now();
        const pid_t pid = bench::spawn(candidate.argv, options);
        const auto deadline = start + kRunTimeout;
        bool painted = false;
        xcb_connection_t* const c = session_.connection();
        while (!painted) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                std::optional<bench::PaintWatch::Paint> paint;
                if (!painted) paint = watch_.handle(event);
                if (paint) {
                    painted = true;
                    result.paint = paint->what;
                    result.ms =
                        std::chrono::duration<double, std::milli>(bench::Clock::now() - start)
                            .count();
                    // Held still, so the figure is that of the moment of the paint.
                    kill(pid, SIGSTOP);
                    result.cpuMs = bench::cpuMs(pid);
                    result.rss = bench::resident(pid);
                    result.filesKiB = residentFiles(pid);
                    result.ok = result.rss.kib > 0;
                    if (!result.ok) result.why = "no VmRSS";
                }
                std::free(event);
            }
            if (painted) break;
            if (xcb_connection_has_error(c) != 0) {
                result.why = "lost the X connection";
                break;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                result.why = "exited before painting (status " + std::to_string(status) + ")";
                return result;
            }
            if (bench::Clock::now() > deadline) {
                result.why = "no paint within " + std::to_string(kRunTimeout.count()) + " s";
                break;
            }
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, 100);
        }
        bench::stop(pid, SIGKILL);
        watch_.awaitWindowsGone();
        return result;
    }

private:
    bench::Session& session_;
    bench::PaintWatch watch_;
};

void readWhole(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return;
    static char buffer[1 << 16];
    while (std::fread(buffer, 1, sizeof buffer, f) == sizeof buffer) {
    }
    std::fclose(f);
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

bool hasFiles(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        if (entry.is_regular_file()) return true;
    }
    return false;
}

const char* const kUsage = "[--runs N] [--use-display] [--verbose] [--check] [NAME=PATH | PATH]...";

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a long run shows its progress
    int runs = 21;
    bool useDisplay = false;
    bool verbose = false;
    bool check = false;
    std::vector<Candidate> candidates;
    candidates.emplace_back("empty", std::vector<std::string>{FLOOR_WINDOW, "empty"}, false);
    candidates.emplace_back("floor", std::vector<std::string>{FLOOR_WINDOW, "floor"}, false);
    candidates.emplace_back("tarmuno", std::vector<std::string>{TARMUNO_PROGRAM});
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--use-display") {
            useDisplay = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--check") {
            check = true;
        } else if (const auto program = bench::programArgument(arg, "startup_bench", kUsage)) {
            candidates.emplace_back(program->name, std::vector<std::string>{program->path});
        } else {
            return 2;
        }
    }

    bench::Session session;
    if (!session.start(useDisplay)) {
        std::printf("SKIPPED: %s\n", session.error().c_str());
        return bench::kSkipped;
    }
    Probe probe(session);
    if (!probe.init()) {
        std::printf("SKIPPED: the X server on %s has no DAMAGE extension\n",
                    session.display().c_str());
        return bench::kSkipped;
    }

    int width = 10;
    for (const auto& c : candidates) width = std::max(width, static_cast<int>(c.name.size()));
    const char* const scenarios[] = {"later start (settings present)", "first start (no settings)"};
    const auto report = [&](const Candidate& c, int s, const Probe::Result& r) {
        if (!r.ok) {
            std::fprintf(stderr, "startup_bench: %s, %s: %s\n", c.name.c_str(), scenarios[s],
                         r.why.c_str());
            std::exit(1);
        }
        if (verbose) {
            std::printf("  %-*s %-6s %8.2f ms %7.2f MiB   first paint %s\n", width, c.name.c_str(),
                        s == 0 ? "later" : "first", r.ms, mib(r.rss.kib), r.paint.c_str());
        }
    };

    // The first run of each writes the settings that later starts find, and
    // warms the caches for all.
    for (auto& c : candidates) {
        // Wholly in the page cache, so the pages mapped around each fault,
        // and with them the file-backed part of RSS, do not depend on how the
        // file was written or which of its code ran before.
        readWhole(c.argv[0]);
        c.preparedHome = bench::makeTempDir("tarmuno-bench-settings");
        report(c, 0, probe.run(c, c.preparedHome));
        if (c.program && !hasFiles(c.preparedHome)) {
            std::printf("note: %s wrote no settings at its first start\n", c.name.c_str());
        }
    }

    const std::size_t n = candidates.size();
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            // Each round starts with another candidate, so none always runs
            // right after the same one.
            Candidate& c = candidates[(k + static_cast<std::size_t>(round)) % n];
            // The two kinds of start swap places every round as well.
            for (const int s : {round % 2, 1 - round % 2}) {
                const std::string home =
                    s == 0 ? c.preparedHome : bench::makeTempDir("tarmuno-bench-settings");
                const Probe::Result r = probe.run(c, home);
                if (s == 1) bench::removeTree(home);
                report(c, s, r);
                c.ms[s].push_back(r.ms);
                c.mib[s].push_back(mib(r.rss.kib));
                c.cpuMs[s].push_back(r.cpuMs);
                c.anonMiB[s].push_back(mib(r.rss.anonKiB));
                c.fileMiB[s].push_back(mib(r.rss.fileKiB));
                c.shmemMiB[s].push_back(mib(r.rss.shmemKiB));
                if (s == 1) c.filesKiB = r.filesKiB;
            }
        }
    }
    for (auto& c : candidates) bench::removeTree(c.preparedHome);

    const auto manager =
        session.cardinals(session.root(), session.atom("_NET_SUPPORTING_WM_CHECK"));
    std::printf(
        "Spawn to first paint (X Damage) and VmRSS then; %s, session bus, %s.\n"
        "Median of %d runs per candidate, alternating; IQR in brackets.\n",
        session.describe().c_str(),
        manager && !manager->empty() ? "a window manager" : "no window manager", runs);
    const auto& empty = candidates[0];
    const auto& floor = candidates[1];
    bool met = true;
    for (int s = 0; s < 2; ++s) {
        std::printf("\n%s\n  %-*s %20s %20s %18s %18s\n", scenarios[s], width, "", "time ms",
                    "RSS MiB", "vs floor t / RSS", "vs empty t / RSS");
        const double emptyMs = bench::median(empty.ms[s]), emptyMiB = bench::median(empty.mib[s]);
        const double floorMs = bench::median(floor.ms[s]), floorMiB = bench::median(floor.mib[s]);
        for (const auto& c : candidates) {
            const double ms = bench::median(c.ms[s]), mib = bench::median(c.mib[s]);
            std::printf("  %-*s %7.2f [%5.2f-%6.2f] %7.2f [%5.2f-%5.2f]", width, c.name.c_str(), ms,
                        bench::quantile(c.ms[s], 0.25), bench::quantile(c.ms[s], 0.75), mib,
                        bench::quantile(c.mib[s], 0.25), bench::quantile(c.mib[s], 0.75));
            if (&c != &floor && &c != &empty) {
                std::printf("   %6.3f / %6.3f", ms / floorMs, mib / floorMiB);
                met = met && ms / floorMs <= kGoalRatio && mib / floorMiB <= kGoalRatio;
            } else {
                std::printf("   %15s", "");
            }
            if (&c != &empty) std::printf("   %6.3f / %6.3f", ms / emptyMs, mib / emptyMiB);
            std::printf("\n");
        }
        const double floorCpu = bench::median(floor.cpuMs[s]);
        std::printf("  CPU to the paint, median ms [IQR], vs floor\n");
        for (const auto& c : candidates) {
            const double cpu = bench::median(c.cpuMs[s]);
            std::printf("  %-*s %7.2f [%5.2f-%6.2f]", width, c.name.c_str(), cpu,
                        bench::quantile(c.cpuMs[s], 0.25), bench::quantile(c.cpuMs[s], 0.75));
            if (&c != &floor && &c != &empty) {
                std::printf("   %6.3f", cpu / floorCpu);
                met = met && cpu / floorCpu <= kGoalRatio;
            }
            std::printf("\n");
        }
        std::printf("  RSS by kind, median MiB: anonymous / file-backed / shared memory\n");
        for (const auto& c : candidates) {
            std::printf("  %-*s %7.2f / %7.2f / %5.2f\n", width, c.name.c_str(),
                        bench::median(c.anonMiB[s]), bench::median(c.fileMiB[s]),
                        bench::median(c.shmemMiB[s]));
        }
    }
    if (verbose) {
        // What each program holds of its files beyond the floor's at the
        // paint: the libraries only it maps, and its own binary.
        std::printf("\nfirst start, files resident at the paint beyond the floor's (64 KiB or more)\n");
        for (const auto& c : candidates) {
            if (!c.program) continue;
            std::vector<std::pair<long, std::string>> more;
            for (const auto& [file, kib] : c.filesKiB) {
                const auto inFloor = floor.filesKiB.find(file);
                const long extra = kib - (inFloor == floor.filesKiB.end() ? 0 : inFloor->second);
                if (extra >= 64 && file != c.argv[0]) more.emplace_back(extra, file);
            }
            if (const auto own = c.filesKiB.find(c.argv[0]); own != c.filesKiB.end()) {
                more.emplace_back(own->second, own->first + " (the program)");
            }
            std::sort(more.rbegin(), more.rend());
            for (const auto& [kib, file] : more) {
                std::printf("  %-*s %6ld KiB  %s\n", width, c.name.c_str(), kib, file.c_str());
            }
        }
    }
    std::printf("\nGoal: each program at most %.2fx the floor window in time, CPU and RSS: %s\n",
                kGoalRatio, met ? "met" : "not met");
    return check && !met ? 1 : 0;
}
