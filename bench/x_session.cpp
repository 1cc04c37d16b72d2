#include "x_session.hpp"

#include <xcb/damage.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace bench {
namespace {

// Reads one line from fd, giving up after timeout.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Bytes are read singly, so nothing after the newline is taken from the pipe.
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // At least 1 ms is passed: a remainder of 0.4 ms would be cut to 0 and spin, and a
        // negative timeout would make poll wait forever. A timeout or an interrupted poll goes
        // back to the deadline check.
        if (poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        // End of file means that every write end is closed, as when the child has died, so the
        // caller learns of it before the timeout.
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

// Also reaps the child if it has exited; later calls then get -1 from waitpid and still answer
// false. The test for a positive pid matters because waitpid takes 0 and negative values for
// groups of children.
bool alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    // Empty PATH entries, which by convention mean the current folder, are passed over.
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((dir + '/' + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::optional<Program> programArgument(const std::string& arg, const char* bench,
                                       const char* usage) {
    if (arg.empty() || arg[0] == '-') {
        std::fprintf(stderr, "usage: %s %s\n", bench, usage);
        return std::nullopt;
    }
    // Splits at the first '=': "old=/tmp/a" gives "old" and the path "/tmp/a", and "a=b=c" gives
    // "a" and "b=c". Without '=' the whole argument serves as both.
    const auto eq = arg.find('=');
    Program program{arg, arg};
    if (eq != std::string::npos) program = {arg.substr(0, eq), arg.substr(eq + 1)};
    if (access(program.path.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s: %s is not an executable\n", bench, program.path.c_str());
        return std::nullopt;
    }
    return program;
}

pid_t spawn(const std::vector<std::string>& argv, const ChildOptions& options) {
    // Both pointer arrays are built before the fork, because allocating in the child of a threaded
    // process can deadlock. They point into argv and options, which stay alive until execvpe.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : options.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // The parent leaves here with the child's pid, or with -1 if fork failed.
    if (pid != 0) return pid;
    // Only calls that are safe after fork from here on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGPIPE, SIG_DFL);  // as any program starts, whatever the benchmark does
    // If the parent died before prctl took effect, its death signal will never come; the changed
    // parent pid reveals that.
    if (getppid() != parent) _exit(127);
    if (options.quiet) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
    }
    // Nothing of the benchmark's (its X connection above all) leaks into the child.
    if (options.keepFd > 3) close_range(3, static_cast<unsigned>(options.keepFd) - 1, 0);
    // With keepFd 7 the call above closes 3 to 6 and this one 8 and up. With -1 this one closes
    // everything from 3, so just the standard streams remain.
    close_range(static_cast<unsigned>(std::max(3, options.keepFd + 1)), ~0U, 0);
    // An empty environment in the options means that the child inherits the benchmark's own.
    char** const envp = options.environment.empty() ? environ : env.data();
    execvpe(args[0], args.data(), envp);
    // _exit, unlike exit, runs no exit handlers and flushes no stdio buffers copied from the
    // parent.
    _exit(127);
}

void stop(pid_t pid, int signal) {
    // kill would take 0 for the caller's own process group and -1 for every process it may signal.
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    // waitpid gives 0 while the child runs. Its pid, or -1 if it was reaped earlier, ends the
    // loop. After 3 seconds SIGKILL is sent and the wait has no limit.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The connection is closed while its server still runs, the window manager and the bus are stopped
// before Xvfb, and the runtime folder goes once the processes started here have ended.
Session::~Session() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    stop(windowManager_, SIGTERM);
    stop(bus_, SIGTERM);
    stop(xvfb_, SIGTERM);
    if (!runtimeDir_.empty()) removeTree(runtimeDir_);
}

// Returns false so that a failing step can store its message and leave in one statement.
bool Session::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

// On failure, whatever was already started stays recorded in the members for the destructor to
// end. With useDisplay just the X server is shared; the bus and the runtime folder are still the
// session's own.
bool Session::start(bool useDisplay) {
    // Output piped to a pager that quits early must not end the benchmark
    // before it has ended its children and removed its folders.
    signal(SIGPIPE, SIG_IGN);
    if (useDisplay) {
        const char* d = std::getenv("DISPLAY");
        if (d == nullptr || *d == '\0') return fail("--use-display given but DISPLAY is not set");
        display_ = d;
    } else {
        if (!haveProgram("Xvfb")) return fail("Xvfb not found (Debian package xvfb)");
        int fds[2];
        if (pipe(fds) != 0) return fail("pipe failed");
        // -displayfd picks a free display itself, so parallel runs never clash.
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                       "-nolisten", "tcp", "-noreset"},
                      {.environment = {}, .keepFd = fds[1], .quiet = true});
        // Without closing this copy of the write end, readLine would see no end of file if Xvfb
        // died and would wait out its 20 seconds.
        close(fds[1]);
        const auto number = readLine(fds[0], std::chrono::seconds(20));
        close(fds[0]);
        if (!number || number->empty()) return fail("Xvfb did not start");
        // Xvfb writes the bare number, so "99" becomes ":99".
        display_ = ':' + *number;
    }

    if (!haveProgram("dbus-daemon")) return fail("dbus-daemon not found (Debian package dbus)");
    int fds[2];
    if (pipe(fds) != 0) return fail("pipe failed");
    // --nofork keeps the daemon under the pid that spawn returned, so stop reaches it. The address
    // comes back through the pipe just as the display number did.
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                  "--print-address=" + std::to_string(fds[1])},
                 {.environment = {}, .keepFd = fds[1], .quiet = true});
    close(fds[1]);
    const auto address = readLine(fds[0], std::chrono::seconds(20));
    close(fds[0]);
    if (!address || address->empty()) return fail("dbus-daemon did not start");
    busAddress_ = *address;

    runtimeDir_ = makeTempDir("tarmuno-bench-runtime");
    chmod(runtimeDir_.c_str(), 0700);

    int screenNumber = 0;
    connection_ = xcb_connect(display_.c_str(), &screenNumber);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    if (xcb_connection_has_error(connection_) != 0) return fail("cannot connect to " + display_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // A display name such as ":0.1" selects screen 1; the iterator is moved on to it so that root_
    // is that screen's root.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    screen_ = std::to_string(it.data->width_in_pixels) + 'x' +
              std::to_string(it.data->height_in_pixels) + 'x' + std::to_string(it.data->root_depth);
    // The pointer away from where windows open, so no cursor is drawn over them.
    xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0,
                     static_cast<int16_t>(it.data->width_in_pixels - 1),
                     static_cast<int16_t>(it.data->height_in_pixels - 1));
    // xcb buffers requests; without the flush the pointer would stay put until something else sent
    // the buffer.
    xcb_flush(connection_);
    return true;
}

// Gives for example "Xvfb :99 1280x1024x24".
std::string Session::describe() const {
    return (xvfb_ > 0 ? "Xvfb " : "the X server on ") + display_ + ' ' + screen_;
}

bool Session::startWindowManager() {
    if (!haveProgram("openbox")) return fail("openbox not found (Debian package openbox)");
    windowManager_ =
        spawn({"openbox", "--sm-disable"}, {.environment = environment(""), .quiet = true});
    // A window manager following EWMH sets this property on the root, so its appearance shows that
    // openbox has taken over. The property is polled every 20 ms, and an openbox that has exited
    // ends the wait early.
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (const auto v = cardinals(root_, check); v && !v->empty()) return true;
        if (!alive(windowManager_)) return fail("openbox exited");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fail("openbox did not take the screen");
}

std::vector<std::string> Session::environment(const std::string& configHome) const {
    // Inherited entries are dropped rather than followed by a second one, since getenv would
    // commonly find the first. The '=' makes the match cover the whole name. WAYLAND_DISPLAY and
    // AT_SPI_BUS_ADDRESS get no new value, so the child is not pointed at the user's.
    static const char* const replaced[] = {
        "DISPLAY=",         "DBUS_SESSION_BUS_ADDRESS=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=",
        "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=",          "XAUTHORITY=",      "AT_SPI_BUS_ADDRESS=",
        "XDG_DATA_HOME=",   "XDG_STATE_HOME="};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const bool drop = std::any_of(std::begin(replaced), std::end(replaced), [e](const char* p) {
            return std::strncmp(*e, p, std::strlen(p)) == 0;
        });
        if (!drop) env.emplace_back(*e);
    }
    // The user's X credentials are passed on just when the session runs on an existing display.
    if (const char* auth = std::getenv("XAUTHORITY"); auth && xvfb_ < 0) {
        env.push_back(std::string("XAUTHORITY=") + auth);
    }
    env.push_back("DISPLAY=" + display_);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir_);
    env.push_back("QT_QPA_PLATFORM=xcb");
    // The programs measured keep their ledger in the session's folder, never the user's.
    env.push_back("XDG_DATA_HOME=" + runtimeDir_ + "/data");
    // The windows kept open between runs live there too, not in the user's own.
    if (!configHome.empty()) {
        env.push_back("XDG_CONFIG_HOME=" + configHome);
        env.push_back("XDG_STATE_HOME=" + configHome);
    }
    return env;
}

bool Session::sendKey(xcb_window_t window, xcb_keysym_t keysym, uint16_t modifiers) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    if (map == nullptr) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t code = 0;
    for (int k = 0; k < count && code == 0; ++k) {
        if (syms[k * map->keysyms_per_keycode] == keysym) {
            code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
        }
    }
    std::free(map);
    if (code == 0) return false;
    for (const int type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t key{};
        key.response_type = static_cast<uint8_t>(type);
        key.detail = code;
        key.time = XCB_CURRENT_TIME;
        key.root = root_;
        key.event = window;
        key.child = XCB_NONE;
        key.state = modifiers;
        key.same_screen = 1;
        xcb_send_event(connection_, 0, window,
                       XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&key));
    }
    xcb_flush(connection_);
    return true;
}

xcb_atom_t Session::atom(const char* name) const {
    // The 0 has the server create an unknown atom, so a property can be waited for before any
    // program has named it.
    const auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

// Gives nullopt when there is no reply, the property is missing or its items are not 32 bits wide;
// a property that exists but is empty gives an empty vector.
std::optional<std::vector<std::uint32_t>> Session::cardinals(xcb_window_t window,
                                                             xcb_atom_t property) const {
    // The limit counts 4-byte units, so at most 4096 values come back.
    const auto cookie =
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (reply == nullptr) return std::nullopt;
    std::optional<std::vector<std::uint32_t>> values;
    if (reply->format == 32 && reply->type != XCB_ATOM_NONE) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes are 3 values.
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
        values.emplace(data, data + count);
    }
    std::free(reply);
    return values;
}

bool PaintWatch::init() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
    if (ext == nullptr || ext->present == 0) return false;
    // The server assigns extension event numbers at run time, so handle can't compare with a
    // constant.
    damageEvent_ = static_cast<uint8_t>(ext->first_event + XCB_DAMAGE_NOTIFY);
    // The Damage extension expects the client to state its version before other requests.
    xcb_damage_query_version_reply_t* version =
        xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr);
    if (version == nullptr) return false;
    std::free(version);
    // Reports creation, moves, mapping and destruction of the root's direct children. Windows
    // created earlier are not listed, so init has to run before the measured program starts.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, session_.root(), XCB_CW_EVENT_MASK, &mask);
    // Damage on the root takes in drawing to every window on it. Raw
    // rectangles: each drawing request is reported.
    const xcb_damage_damage_t damage = xcb_generate_id(c_);
    xcb_damage_create(c_, damage, session_.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // A round trip: once this reply is here, the server has processed the requests above, and a
    // program started afterwards can't open a window unnoticed.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return xcb_connection_has_error(c_) == 0;
}

std::optional<PaintWatch::Paint> PaintWatch::handle(const xcb_generic_event_t* event,
                                                    const std::set<xcb_window_t>& ignored) {
    // The top bit marks events sent by another client and would spoil the comparison.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (e->parent == session_.root()) {
            // Not yet mapped: damage in this area belongs to something else until the MapNotify
            // arrives.
            windows_[e->window] = {e->x, e->y, e->width, e->height, false};
        }
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (auto it = windows_.find(e->window); it != windows_.end()) {
            it->second.x = e->x;
            it->second.y = e->y;
            it->second.width = e->width;
            it->second.height = e->height;
        }
    } else if (type == XCB_MAP_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (auto it = windows_.find(e->window); it != windows_.end()) it->second.mapped = true;
    } else if (type == XCB_DESTROY_NOTIFY) {
        windows_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
    } else if (type == damageEvent_) {
        const auto* e = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        const int x = e->area.x, y = e->area.y;
        const int right = x + e->area.width, bottom = y + e->area.height;
        for (const auto& [id, w] : windows_) {
            // The rectangles must truly overlap. A window at x 100 with width 200 ends at 300, so
            // damage starting at x 300 merely touches it and doesn't count.
            if (w.mapped && !ignored.count(id) && x < w.x + w.width && w.x < right &&
                y < w.y + w.height && w.y < bottom) {
                // The text reads like "80x20+110+130 on a 300x200 window".
                return Paint{id, std::to_string(e->area.width) + "x" +
                                     std::to_string(e->area.height) + "+" + std::to_string(x) +
                                     "+" + std::to_string(y) + " on a " + std::to_string(w.width) +
                                     "x" + std::to_string(w.height) + " window"};
            }
        }
    }
    return std::nullopt;
}

void PaintWatch::drain() {
    // The reply follows every event the server sent before it, so the loop below finds them all
    // queued. Paints are discarded, but the window table is still brought up to date.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        handle(event);
        std::free(event);
    }
}

// Called after a program is killed, so that its windows don't remain in the table for the next
// run. Returns after 5 seconds even if some are left.
void PaintWatch::awaitWindowsGone() {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!windows_.empty() && Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            handle(event);
            std::free(event);
        }
        if (windows_.empty() || xcb_connection_has_error(c_) != 0) break;
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        poll(&p, 1, 50);
    }
}

std::string makeTempDir(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, which is then the path returned.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

void removeTree(const std::string& path) {
    // The error_code overload reports failures instead of throwing them, which matters because the
    // Session destructor calls this.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Figures are in KiB; for a process that is gone the file doesn't open and the fields keep their
// initial values. atol skips the blanks and stops at the unit, so "VmRSS:   20480 kB" gives 20480.
Resident resident(pid_t pid) {
    Resident r;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) r.kib = std::atol(line.c_str() + 6);
        if (line.rfind("RssAnon:", 0) == 0) r.anonKiB = std::atol(line.c_str() + 8);
        if (line.rfind("RssFile:", 0) == 0) r.fileKiB = std::atol(line.c_str() + 8);
        if (line.rfind("RssShmem:", 0) == 0) r.shmemKiB = std::atol(line.c_str() + 9);
    }
    return r;
}

std::vector<ThreadCounts> threadSwitches(pid_t pid) {
    std::vector<ThreadCounts> threads;
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // With ec, a process that has ended gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream status(entry.path() / "status");
        ThreadCounts t;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) {
                // The thread id from the folder name keeps threads of the same name apart, as in
                // "worker/1234".
                t.name = line.substr(line.find_first_not_of(" \t", 5)) + '/' +
                         entry.path().filename().string();
            } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                // Voluntary and forced switches are summed. Both count from the thread's start, so
                // activity over a period is the difference of two readings.
                t.switches += std::atoll(line.c_str() + 24);
            } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                t.switches += std::atoll(line.c_str() + 27);
            }
        }
        threads.push_back(t);
    }
    return threads;
}

double cpuMs(pid_t pid) {
    double ns = 0;
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu) ns += onCpu;
    }
    return ns / 1e6;
}

long long clockTicks(pid_t pid) {
    // The process's own line sums its threads; fields 14 and 15 follow the
    // command name, which may itself hold spaces, so count from its ')'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips ") ", so the first field read is number 3, the state. For "42 (a b) S 1" that is "S".
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    // User plus kernel time, in clock ticks rather than seconds.
    return utime + stime;
}

double median(std::vector<double> values) { return quantile(std::move(values), 0.5); }

// Takes a copy because it sorts; q has to lie between 0 and 1. It interpolates between neighbours:
// for 10, 20, 30, 40 and q 0.25, at is 0.75, so the result is 10 + 10 * 0.75 = 17.5.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    // At q = 1 low is already the last index, and the limit keeps high from passing it.
    const std::size_t high = std::min(low + 1, values.size() - 1);
    const double frac = at - static_cast<double>(low);
    return values[low] + (values[high] - values[low]) * frac;
}

}  // namespace bench
