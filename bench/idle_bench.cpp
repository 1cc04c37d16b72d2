// What a program costs while nobody uses it: wake-ups (context switches of
// all its threads) and CPU time per minute, with its window active under a
// window manager (openbox on a private Xvfb, with a session bus) and then
// inactive, another window having the focus. The program starts with fresh
// settings, so real-time tracking is on, as it is by default.
//
//   idle_bench [--seconds N] [--settle S] [--windows W] [--typed] [--running] [--masalar]
//              [--use-display]
//              [--check] [NAME=PATH | PATH | floor | empty]...
//
// --check: exit 1 when a program misses the goal.
//
// The program built in this tree comes first, then those named. A window of
// N seconds (60 by default) is scaled to a minute. --windows W starts each
// program with W calculator windows (the first is made active); each further
// one may add a tick, 6 wake-ups a minute, to the goal. --typed: once the
// window is active, Tab twice to the start field and End in it, as a clerk
// who typed a time leaves it, and a settling time of at least 12 s, past the
// 10 s a caret may blink after the last key.
// --running: as --typed, and the start's minutes typed over with 00, so a
// stay runs, and the ledger has its open stay written each minute.
// --masalar starts it with "Masalar" open, as a start does that finds it was
// open; it has no timer of its own, so it adds nothing to the goal.
#include "x_session.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kGoalWakeups = 10;
constexpr double kTicksPerMinute = 6;  // each further window's own
constexpr double kGoalCpuMs = 2;
constexpr xcb_keysym_t kKeysymTab = 0xff09;
constexpr xcb_keysym_t kKeysymEnd = 0xff57;
constexpr xcb_keysym_t kKeysymBackSpace = 0xff08;
constexpr xcb_keysym_t kKeysymZero = 0x30;

struct Candidate {
    std::string name;
    std::vector<std::string> argv;
};

struct Sample {
    std::map<std::string, long long> switches;  // by "name/tid"
    double cpuMs = 0;
    long long ticks = 0;
};

std::optional<Sample> sample(pid_t pid) {
    // An ended process is still there to read until it is reaped.
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid == pid) {
        return std::nullopt;
    }
    Sample s;
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        return std::nullopt;
    }
    s.cpuMs = static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    s.ticks = bench::clockTicks(pid);
    for (const auto& t : bench::threadSwitches(pid)) s.switches[t.name] = t.switches;
    return s;
}

class Desktop {
public:
    explicit Desktop(bench::Session& session)
        : s_(session),
          c_(session.connection()),
          clientList_(session.atom("_NET_CLIENT_LIST")),
          pidAtom_(session.atom("_NET_WM_PID")),
          active_(session.atom("_NET_ACTIVE_WINDOW")) {}

    xcb_window_t activeWindow() const {
        const auto v = s_.cardinals(s_.root(), active_);
        return v && !v->empty() ? (*v)[0] : 0;
    }

    // The managed window whose owner is pid.
    xcb_window_t windowOf(pid_t pid, std::chrono::seconds timeout) const {
        const auto deadline = bench::Clock::now() + timeout;
        while (bench::Clock::now() < deadline) {
            if (const auto clients = s_.cardinals(s_.root(), clientList_)) {
                for (const xcb_window_t w : *clients) {
                    const auto owner = s_.cardinals(w, pidAtom_);
                    if (owner && !owner->empty() && static_cast<pid_t>((*owner)[0]) == pid) {
                        return w;
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // Asks the window manager to focus window, as a task bar would.
    bool activate(xcb_window_t window) const {
        const auto deadline = bench::Clock::now() + std::chrono::seconds(10);
        auto asked = bench::Clock::now() - std::chrono::seconds(1);
        while (bench::Clock::now() < deadline) {
            if (activeWindow() == window) return true;
            if (bench::Clock::now() - asked > std::chrono::milliseconds(500)) {
                xcb_client_message_event_t m{};
                m.response_type = XCB_CLIENT_MESSAGE;
                m.format = 32;
                m.window = window;
                m.type = active_;
                m.data.data32[0] = 2;  // from a pager
                m.data.data32[1] = XCB_CURRENT_TIME;
                m.data.data32[2] = activeWindow();
                xcb_send_event(
                    c_, 0, s_.root(),
                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char*>(&m));
                xcb_flush(c_);
                asked = bench::Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // A plain window of the benchmark's own, to take the focus away.
    xcb_window_t openOther() const {
        const xcb_window_t w = xcb_generate_id(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const uint32_t background = screen->white_pixel;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, s_.root(), 0, 0, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          &background);
        const char title[] = "idle_bench focus";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof title - 1, title);
        xcb_map_window(c_, w);
        xcb_flush(c_);
        return w;
    }

    void close(xcb_window_t w) const {
        xcb_destroy_window(c_, w);
        xcb_flush(c_);
    }

private:
    bench::Session& s_;
    xcb_connection_t* c_;
    xcb_atom_t clientList_, pidAtom_, active_;
};

std::string trackingSetting(const std::string& configHome) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(configHome, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path());
        for (std::string line; std::getline(file, line);) {
            if (line.find("Takip") != std::string::npos) return line;
        }
    }
    return "no tracking setting written";
}

const char* const kUsage =
    "[--seconds N] [--settle S] [--windows W] [--typed] [--running] [--masalar] [--use-display] "
    "[--check] "
    "[NAME=PATH | PATH | floor | empty]...";

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // a long run shows its progress
    double seconds = 60;
    double settle = 5;
    bool useDisplay = false;
    bool check = false;
    bool typed = false;
    bool running = false;
    int windows = 1;
    bool masalar = false;
    std::vector<Candidate> candidates{{"tarmuno", {TARMUNO_PROGRAM}}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (arg == "--settle" && i + 1 < argc) {
            settle = std::max(0.0, std::atof(argv[++i]));
        } else if (arg == "--windows" && i + 1 < argc) {
            windows = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--typed") {
            typed = true;
        } else if (arg == "--running") {
            typed = running = true;
        } else if (arg == "--masalar") {
            masalar = true;
        } else if (arg == "--use-display") {
            useDisplay = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "floor" || arg == "empty") {
            candidates.push_back({arg, {FLOOR_WINDOW, arg}});
        } else if (const auto program = bench::programArgument(arg, "idle_bench", kUsage)) {
            candidates.push_back({program->name, {program->path}});
        } else {
            return 2;
        }
    }

    bench::Session session;
    if (!session.start(useDisplay) || !session.startWindowManager()) {
        std::printf("SKIPPED: %s\n", session.error().c_str());
        return bench::kSkipped;
    }
    Desktop desktop(session);

    std::printf(
        "Idle wake-ups (context switches, all threads) and CPU, per minute over %.0f s;\n"
        "openbox on %s with a session bus; fresh settings (tracking on by default);\n"
        "%d calculator window(s)%s.\n",
        seconds, session.describe().c_str(), windows,
        running ? "; a stay started by typing its start first"
        : typed ? "; a key pressed in the start field first"
                : "");
    const double goalWakeups = kGoalWakeups + kTicksPerMinute * (windows - 1);
    int width = 10;
    for (const auto& c : candidates) width = std::max(width, static_cast<int>(c.name.size()));
    std::printf("  %-*s %-9s %12s %11s %12s   by thread\n", width, "", "window", "wake-ups/min",
                "CPU ms/min", "(tick-based)");
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    bool allMet = true;
    for (const auto& c : candidates) {
        const std::string home = bench::makeTempDir("tarmuno-bench-settings");
        if (windows > 1) {
            // The windows open when the program last ended, where it keeps them.
            std::filesystem::create_directories(home + "/Tarmuno");
            std::ofstream kept(home + "/Tarmuno/pencereler");
            for (int n = 1; n <= windows; ++n) kept << n << '\n';
        }
        if (masalar) {
            std::filesystem::create_directories(home + "/Tarmuno");
            std::ofstream(home + "/Tarmuno/masalar") << "1\n";
        }
        std::vector<std::string> environment = session.environment(home);
        if (running) {
            // A ledger of its own: no candidate takes over the stay an earlier one left open.
            for (std::string& variable : environment) {
                if (variable.starts_with("XDG_DATA_HOME=")) variable = "XDG_DATA_HOME=" + home + "/data";
            }
        }
        const pid_t pid =
            bench::spawn(c.argv, {.environment = environment, .keepFd = -1, .quiet = true});
        const auto fail = [&](const char* what) {
            std::fprintf(stderr, "idle_bench: %s: %s\n", c.name.c_str(), what);
            bench::stop(pid, SIGKILL);
            bench::removeTree(home);
            std::exit(1);
        };
        const xcb_window_t window = desktop.windowOf(pid, std::chrono::seconds(20));
        if (window == 0) fail("no managed window appeared");
        if (!desktop.activate(window)) fail("its window could not be made active");
        if (typed) {
            std::vector<xcb_keysym_t> keys{kKeysymTab, kKeysymTab, kKeysymEnd};
            if (running) {
                keys.insert(keys.end(),
                            {kKeysymBackSpace, kKeysymBackSpace, kKeysymZero, kKeysymZero});
            }
            for (const xcb_keysym_t key : keys) {
                if (!session.sendKey(window, key)) fail("a key is not on the keyboard");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }

        xcb_window_t other = 0;
        for (const bool active : {true, false}) {
            if (!active) {
                other = desktop.openOther();
                if (!desktop.activate(other)) fail("the other window could not be made active");
            }
            std::this_thread::sleep_for(
                std::chrono::duration<double>(typed && active ? std::max(settle, 12.0) : settle));
            const auto before = sample(pid);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            const auto after = sample(pid);
            if (!before || !after) fail("exited while idle");
            const xcb_window_t focused = desktop.activeWindow();
            if ((focused == window) != active) fail("the focus moved during the measurement");

            const double scale = 60.0 / seconds;
            long long wakeups = 0;
            std::string byThread;
            for (const auto& [thread, n] : after->switches) {
                const auto was = before->switches.find(thread);
                const long long d = n - (was == before->switches.end() ? 0 : was->second);
                wakeups += d;
                if (d > 0) {
                    char part[96];
                    std::snprintf(part, sizeof part, "%s%s %.0f", byThread.empty() ? "" : ", ",
                                  thread.c_str(), static_cast<double>(d) * scale);
                    byThread += part;
                }
            }
            const double perMinute = static_cast<double>(wakeups) * scale;
            const double cpu = (after->cpuMs - before->cpuMs) * scale;
            const double tickCpu = static_cast<double>(after->ticks - before->ticks) * 1e3 /
                                   static_cast<double>(ticksPerSecond) * scale;
            const bool met = perMinute <= goalWakeups && cpu <= kGoalCpuMs * windows;
            allMet = allMet && met;
            std::printf("  %-*s %-9s %12.1f %11.2f %12.1f   %s%s\n", width, c.name.c_str(),
                        active ? "active" : "inactive", perMinute, cpu, tickCpu,
                        byThread.empty() ? "none" : byThread.c_str(), met ? "" : "  [over goal]");
        }
        desktop.close(other);
        std::printf("  %-*s settings: %s\n", width, "", trackingSetting(home).c_str());
        bench::stop(pid, SIGTERM);
        bench::removeTree(home);
    }
    std::printf("Goal: at most %.0f wake-ups and %.0f ms CPU per minute, active and inactive: %s\n",
                goalWakeups, kGoalCpuMs * windows, allMet ? "met" : "not met");
    return check && !allMet ? 1 : 0;
}
