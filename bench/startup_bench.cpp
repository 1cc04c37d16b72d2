// Time from spawning a program to the first paint of its window, and its
// resident memory at that moment, as a user's desktop starts it: on an X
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
// --check: exit 1 when a program misses the goal (at most 1.05x the floor).
//
// Programs given on the command line (an older build, say) are measured in
// the same run, alongside the one built in this tree.
#include "x_session.hpp"

#include <xcb/damage.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    std::vector<double> anonMiB[2], fileMiB[2], shmemMiB[2];
};

struct Window {
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
};

class Probe {
public:
    explicit Probe(bench::Session& session) : session_(session), c_(session.connection()) {}

    bool init() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (ext == nullptr || ext->present == 0) return false;
        damageEvent_ = static_cast<uint8_t>(ext->first_event + XCB_DAMAGE_NOTIFY);
        xcb_damage_query_version_reply_t* version =
            xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr);
        if (version == nullptr) return false;
        std::free(version);
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, session_.root(), XCB_CW_EVENT_MASK, &mask);
        // Damage on the root takes in drawing to every window on it, and it
        // exists before the program does, so no paint can come too early to
        // be seen. Raw rectangles: each drawing request is reported.
        const xcb_damage_damage_t damage = xcb_generate_id(c_);
        xcb_damage_create(c_, damage, session_.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return xcb_connection_has_error(c_) == 0;
    }

    struct Result {
        bool ok = false;
        double ms = 0;
        bench::Resident rss;
        std::string why;
        std::string paint;
    };

    Result run(const Candidate& candidate, const std::string& configHome) {
        drain();
        windows_.clear();
        Result result;
        const bench::ChildOptions options{
            .environment = session_.environment(configHome), .keepFd = -1, .quiet = true};
        const auto start = bench::Clock::now();
        const pid_t pid = bench::spawn(candidate.argv, options);
        const auto deadline = start + kRunTimeout;
        bool painted = false;
        while (!painted) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                if (!painted && handle(event, result)) {
                    painted = true;
                    result.ms =
                        std::chrono::duration<double, std::milli>(bench::Clock::now() - start)
                            .count();
                    // Held still, so the figure is that of the moment of the paint.
                    kill(pid, SIGSTOP);
                    result.rss = bench::resident(pid);
                    result.ok = result.rss.kib > 0;
                    if (!result.ok) result.why = "no VmRSS";
                }
                std::free(event);
            }
            if (painted) break;
            if (xcb_connection_has_error(c_) != 0) {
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
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, 100);
        }
        bench::stop(pid, SIGKILL);
        awaitWindowsGone();
        return result;
    }

private:
    // True when event is drawing on a mapped window of the program.
    bool handle(xcb_generic_event_t* event, Result& result) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->parent == session_.root()) {
                windows_[e->window] = {e->x, e->y, e->width, e->height, false};
            }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (auto it = windows_.find(e->window); it != windows_.end()) {
                it->second.x = e->x;
                it->second.y = e->y;
                it->second.width = e->width;
                it->second.height = e->height;
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (auto it = windows_.find(e->window); it != windows_.end()) it->second.mapped = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            windows_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
        } else if (type == damageEvent_) {
            const auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            const int x = e->area.x, y = e->area.y;
            const int right = x + e->area.width, bottom = y + e->area.height;
            for (const auto& [id, w] : windows_) {
                if (w.mapped && x < w.x + w.width && w.x < right && y < w.y + w.height &&
                    w.y < bottom) {
                    result.paint = std::to_string(e->area.width) + "x" +
                                   std::to_string(e->area.height) + "+" + std::to_string(x) + "+" +
                                   std::to_string(y) + " on a " + std::to_string(w.width) + "x" +
                                   std::to_string(w.height) + " window";
                    return true;
                }
            }
        }
        return false;
    }

    // The next run starts with no window of this one left, and with none of
    // its events (the root repainted where it was) still to come.
    void awaitWindowsGone() {
        const auto deadline = bench::Clock::now() + std::chrono::seconds(5);
        Result ignored;
        while (!windows_.empty() && bench::Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                handle(event, ignored);
                std::free(event);
            }
            if (windows_.empty() || xcb_connection_has_error(c_) != 0) break;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, 50);
        }
    }

    void drain() {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
    }

    bench::Session& session_;
    xcb_connection_t* c_;
    uint8_t damageEvent_ = 0;
    std::map<xcb_window_t, Window> windows_;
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
                c.anonMiB[s].push_back(mib(r.rss.anonKiB));
                c.fileMiB[s].push_back(mib(r.rss.fileKiB));
                c.shmemMiB[s].push_back(mib(r.rss.shmemKiB));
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
        std::printf("  RSS by kind, median MiB: anonymous / file-backed / shared memory\n");
        for (const auto& c : candidates) {
            std::printf("  %-*s %7.2f / %7.2f / %5.2f\n", width, c.name.c_str(),
                        bench::median(c.anonMiB[s]), bench::median(c.fileMiB[s]),
                        bench::median(c.shmemMiB[s]));
        }
    }
    std::printf("\nGoal: each program at most %.2fx the floor window in time and in RSS: %s\n",
                kGoalRatio, met ? "met" : "not met");
    return check && !met ? 1 : 0;
}
