// A private desktop for the start-up and idle benchmarks: an Xvfb server, a
// D-Bus session bus and, when asked, a window manager, all ended with the
// benchmark; and the X and /proc look-ups both benchmarks make.
#pragma once

#include <xcb/xcb.h>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bench {

// The exit code CTest counts as skipped.
inline constexpr int kSkipped = 77;

using Clock = std::chrono::steady_clock;

// Searches PATH as the shell would.
bool haveProgram(const std::string& name);

// A program to measure as the command line names it: NAME=PATH, or PATH,
// named after its path.
struct Program {
    std::string name;
    std::string path;
};
// Reads an argument that is none of the benchmark's options. For anything
// else starting with '-' it prints the usage line, for a path that is not
// an executable it says so; then it gives nothing, and the benchmark exits 2.
std::optional<Program> programArgument(const std::string& arg, const char* bench,
                                       const char* usage);

// A child that gets SIGTERM if the benchmark dies first.
struct ChildOptions {
    std::vector<std::string> environment;  // "NAME=value"; the benchmark's own when empty
    int keepFd = -1;                       // left open in the child
    bool quiet = false;                    // stdout and stderr to /dev/null
};
pid_t spawn(const std::vector<std::string>& argv, const ChildOptions& options);

// Ends a child this benchmark started and reaps it.
void stop(pid_t pid, int signal);

class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // Starts Xvfb (or takes $DISPLAY when useDisplay) and a session bus.
    // On failure, error() says why.
    bool start(bool useDisplay);
    // Starts openbox and waits until it manages the screen.
    bool startWindowManager();
    const std::string& error() const { return error_; }

    const std::string& display() const { return display_; }
    const std::string& busAddress() const { return busAddress_; }
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    // "Xvfb :1 1280x1024x24", or what $DISPLAY is.
    std::string describe() const;

    // The environment for a program under test: this session's display, bus
    // and runtime folder, with the settings (and state) folder given.
    std::vector<std::string> environment(const std::string& configHome) const;

    xcb_atom_t atom(const char* name) const;
    // Presses and lets go the key of `keysym` in `window`, as sent events,
    // with `modifiers` (XCB_MOD_MASK_CONTROL...) held; false when the
    // keyboard has no such key.
    bool sendKey(xcb_window_t window, xcb_keysym_t keysym, uint16_t modifiers = 0) const;
    std::optional<std::vector<std::uint32_t>> cardinals(xcb_window_t window,
                                                        xcb_atom_t property) const;

private:
    bool fail(std::string message);

    std::string error_;
    std::string display_;
    std::string busAddress_;
    std::string runtimeDir_;
    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    pid_t windowManager_ = -1;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::string screen_;
};

// Drawing on the screen's top-level windows, seen from outside through X
// Damage on the root window. The damage object exists before any program
// does, so no paint comes too early to be seen, and it reports drawing
// itself, where an Expose only says a window may now be drawn.
class PaintWatch {
public:
    explicit PaintWatch(Session& session) : session_(session), c_(session.connection()) {}
    // False when the X server has no DAMAGE extension.
    bool init();

    struct Paint {
        xcb_window_t window = 0;
        std::string what;  // "217x156+0+0 on a 217x156 window"
    };
    // Follows the top-level windows through `event`; when it is drawing on
    // a mapped one not in `ignored`, says which.
    std::optional<Paint> handle(const xcb_generic_event_t* event,
                                const std::set<xcb_window_t>& ignored = {});
    // Drops the events so far.
    void drain();
    // Waits up to 5 s for every window to go, and for their last events.
    void awaitWindowsGone();

private:
    struct Window {
        int x = 0, y = 0, width = 0, height = 0;
        bool mapped = false;
    };
    Session& session_;
    xcb_connection_t* c_;
    uint8_t damageEvent_ = 0;
    std::map<xcb_window_t, Window> windows_;
};

// A fresh folder under /tmp, removed with its contents by removeTree.
std::string makeTempDir(const char* stem);
void removeTree(const std::string& path);

// What /proc says about a running process.
struct Resident {
    long kib = -1;  // VmRSS; -1 when unreadable
    long anonKiB = 0, fileKiB = 0, shmemKiB = 0;
};
Resident resident(pid_t pid);
struct ThreadCounts {
    std::string name;        // "name/tid"
    long long switches = 0;  // voluntary + nonvoluntary
};
std::vector<ThreadCounts> threadSwitches(pid_t pid);
long long clockTicks(pid_t pid);  // utime + stime of all threads, in clock ticks
// Time on a CPU of all threads still running, in ms, from the scheduler's
// own count (/proc/PID/task/*/schedstat): exact where ticks miss short bursts.
double cpuMs(pid_t pid);

double median(std::vector<double> values);
double quantile(std::vector<double> values, double q);

}  // namespace bench
