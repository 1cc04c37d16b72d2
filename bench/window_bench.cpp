// What each further window costs, in the same run as the first: the program
// starts on a private Xvfb with a session bus and no window manager (spawn
// to first paint, as startup_bench measures it), then Ctrl+Shift+N is
// pressed in its newest window, again and again. For each further window:
// the time from the key to the window's first paint (X Damage), and how much
// more resident memory the program holds, at that paint and once settled.
//
//   window_bench [--runs N] [--windows W] [--cycles C] [--use-display] [--check] [PATH]
//
// Then windows W..2 are closed again with Ctrl+W, and what of the memory they
// took the program still holds is shown, of it what is the program's own
// (anonymous) and what are pages of its files (the code first run by a
// further window). With --cycles, a window is then opened and closed again C
// times more: what each such window leaves behind, from the first cycle's end
// to the last's, must be nothing.
//
// --check: exit 1 when a figure misses its goal (15 ms, 1.5 MiB settled).
// PATH: another build of the program to measure instead of this tree's.
//
// Closing windows 2-10 again, on a busy shared VM (15 cores, four users),
// in the same run as the program before each window shared its icon and
// palettes (--runs 3 --windows 10 --cycles 50): kept 0.81 of the 2.26 MiB
// they took, 0.50 of it anonymous and 0.31 the files' pages, and -0.4 KiB
// for each window opened and closed after that (before: 1.07 of 2.52 MiB,
// 0.80 and 0.30, and 10.5 KiB for each).
#include "x_session.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kPaintTimeout = std::chrono::seconds(20);
constexpr auto kSettle = std::chrono::milliseconds(600);
constexpr double kGoalMs = 15;
constexpr double kGoalMiB = 1.5;
constexpr xcb_keysym_t kKeysymN = 0x006e;  // XK_n
constexpr xcb_keysym_t kKeysymW = 0x0077;  // XK_w

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

class Keyboard {
public:
    explicit Keyboard(xcb_connection_t* c) : c_(c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        if (map == nullptr) return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count; ++k) {
            const xcb_keysym_t sym = syms[k * map->keysyms_per_keycode];
            const auto code = static_cast<xcb_keycode_t>(setup->min_keycode + k);
            if (sym == kKeysymN && n_ == 0) n_ = code;
            if (sym == kKeysymW && w_ == 0) w_ = code;
        }
        std::free(map);
    }
    bool usable() const { return n_ != 0 && w_ != 0; }

    // Ctrl+Shift+N, pressed and let go in `window`, which is given the focus
    // first so the program takes the window for the active one.
    void focus(xcb_window_t window) const {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }
    void pressNewWindow(xcb_window_t window, xcb_window_t root) const {
        press(window, root, n_, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL);
    }
    // Ctrl+W: the window closes (a free table asks nothing).
    void pressCloseWindow(xcb_window_t window, xcb_window_t root) const {
        press(window, root, w_, XCB_MOD_MASK_CONTROL);
    }

private:
    void press(xcb_window_t window, xcb_window_t root, xcb_keycode_t code,
               uint16_t modifiers) const {
        for (const int type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t key{};
            key.response_type = static_cast<uint8_t>(type);
            key.detail = code;
            key.time = XCB_CURRENT_TIME;
            key.root = root;
            key.event = window;
            key.child = XCB_NONE;
            key.state = modifiers;
            key.same_screen = 1;
            xcb_send_event(c_, 0, window, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&key));
        }
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    xcb_keycode_t n_ = 0;
    xcb_keycode_t w_ = 0;
};

struct Figures {
    double firstMs = 0;
    std::vector<double> keyMs, paintMiB, settledMiB;  // one each per further window
    double tookMiB = 0;  // windows 2..W together, settled
    double keptMiB = 0;  // of that, still resident once they are closed again
    double keptAnonMiB = 0, keptFileMiB = 0;
    double cycleKiB = 0;  // more resident for each window opened and closed again
};

class Run {
public:
    Run(bench::Session& session, bench::PaintWatch& watch, const Keyboard& keyboard)
        : session_(session), watch_(watch), keyboard_(keyboard) {}

    // Waits for the next paint on a window not among `windows_`; its time.
    std::optional<double> awaitPaint(pid_t pid, bench::Clock::time_point since) {
        xcb_connection_t* const c = session_.connection();
        const auto deadline = since + kPaintTimeout;
        while (bench::Clock::now() < deadline && xcb_connection_has_error(c) == 0) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const auto paint = watch_.handle(event, windows_);
                std::free(event);
                if (paint) {
                    const double ms =
                        std::chrono::duration<double, std::milli>(bench::Clock::now() - since)
                            .count();
                    windows_.insert(paint->window);
                    newest_ = paint->window;
                    return ms;
                }
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, 50);
        }
        return std::nullopt;
    }

    // Lets the program finish what follows a paint (the icon, the focus).
    void settle() {
        const auto until = bench::Clock::now() + kSettle;
        while (bench::Clock::now() < until) {
            watch_.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Ctrl+Shift+N in `in` and Ctrl+W in the window it opens.
    bool openAndClose(pid_t pid, xcb_window_t in) {
        keyboard_.focus(in);
        settle();
        const auto pressed = bench::Clock::now();
        keyboard_.pressNewWindow(in, session_.root());
        if (!awaitPaint(pid, pressed)) return false;
        settle();
        keyboard_.focus(newest_);
        settle();
        keyboard_.pressCloseWindow(newest_, session_.root());
        settle();
        return true;
    }

    std::optional<Figures> measure(const std::string& program, int windows, int cycles) {
        const std::string home = bench::makeTempDir("tarmuno-bench-windows");
        watch_.drain();
        windows_.clear();
        Figures figures;
        const auto start = bench::Clock::now();
        // A ledger of its own too: a stay the last run's first window left
        // running would come back with a notice that holds the keys.
        std::vector<std::string> environment = session_.environment(home);
        for (std::string& variable : environment) {
            if (variable.rfind("XDG_DATA_HOME=", 0) == 0) variable = "XDG_DATA_HOME=" + home + "/data";
        }
        const pid_t pid = bench::spawn(
            {program}, {.environment = environment, .keepFd = -1, .quiet = true});
        std::optional<double> first = awaitPaint(pid, start);
        bool ok = first.has_value();
        failedAt_ = ok ? "" : "the first window";
        const xcb_window_t firstWindow = newest_;
        if (ok) figures.firstMs = *first;
        std::vector<xcb_window_t> further;
        bench::Resident withOne{};
        for (int n = 2; ok && n <= windows; ++n) {
            settle();
            keyboard_.focus(newest_);
            settle();
            const bench::Resident before = bench::resident(pid);
            if (n == 2) withOne = before;
            const auto pressed = bench::Clock::now();
            keyboard_.pressNewWindow(newest_, session_.root());
            const std::optional<double> ms = awaitPaint(pid, pressed);
            ok = ms.has_value() && before.kib > 0;
            if (!ok) {
                failedAt_ = "window " + std::to_string(n);
                break;
            }
            kill(pid, SIGSTOP);  // the figure of the moment of the paint
            const bench::Resident atPaint = bench::resident(pid);
            kill(pid, SIGCONT);
            settle();
            const bench::Resident settled = bench::resident(pid);
            figures.keyMs.push_back(*ms);
            figures.paintMiB.push_back(mib(atPaint.kib - before.kib));
            figures.settledMiB.push_back(mib(settled.kib - before.kib));
            further.push_back(newest_);
        }
        if (ok) {
            figures.tookMiB = mib(bench::resident(pid).kib - withOne.kib);
            // Newest first, so each key goes to a window that is still there.
            for (auto window = further.rbegin(); window != further.rend(); ++window) {
                keyboard_.focus(*window);
                settle();
                keyboard_.pressCloseWindow(*window, session_.root());
                settle();
            }
            for (int i = 0; i < 4; ++i) settle();  // past the program's tidying after a close
            const bench::Resident kept = bench::resident(pid);
            figures.keptMiB = mib(kept.kib - withOne.kib);
            figures.keptAnonMiB = mib(kept.anonKiB - withOne.anonKiB);
            figures.keptFileMiB = mib(kept.fileKiB - withOne.fileKiB);
        }
        // The first cycle's own share (code and caches a lone window's close
        // has not yet used) is left out: what follows it is what grows.
        bench::Resident afterFirst{};
        for (int cycle = 1; ok && cycle <= cycles; ++cycle) {
            ok = openAndClose(pid, firstWindow);
            if (!ok) failedAt_ = "the window of cycle " + std::to_string(cycle);
            if (cycle == 1 || cycle == cycles) {
                for (int i = 0; i < 4; ++i) settle();
                const bench::Resident now = bench::resident(pid);
                if (cycle == 1) afterFirst = now;
                if (cycle == cycles && cycles > 1) {
                    figures.cycleKiB =
                        static_cast<double>(now.kib - afterFirst.kib) / (cycles - 1);
                }
            }
        }
        bench::stop(pid, SIGKILL);
        watch_.awaitWindowsGone();
        bench::removeTree(home);
        if (!ok) return std::nullopt;
        return figures;
    }

    const std::string& failedAt() const { return failedAt_; }

private:
    std::string failedAt_;
    bench::Session& session_;
    bench::PaintWatch& watch_;
    const Keyboard& keyboard_;
    std::set<xcb_window_t> windows_;  // the program's windows already painted
    xcb_window_t newest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 11;
    int windows = 4;
    int cycles = 0;
    bool useDisplay = false;
    bool check = false;
    std::string program = TARMUNO_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--windows" && i + 1 < argc) {
            windows = std::max(2, std::atoi(argv[++i]));
        } else if (arg == "--cycles" && i + 1 < argc) {
            cycles = std::max(0, std::atoi(argv[++i]));
        } else if (arg == "--use-display") {
            useDisplay = true;
        } else if (arg == "--check") {
            check = true;
        } else if (!arg.empty() && arg[0] != '-' && access(arg.c_str(), X_OK) == 0) {
            program = arg;
        } else {
            std::fprintf(stderr,
                         "usage: window_bench [--runs N] [--windows W] [--cycles C] "
                         "[--use-display] [--check] [PATH]\n");
            return 2;
        }
    }

    bench::Session session;
    if (!session.start(useDisplay)) {
        std::printf("SKIPPED: %s\n", session.error().c_str());
        return bench::kSkipped;
    }
    bench::PaintWatch watch(session);
    if (!watch.init()) {
        std::printf("SKIPPED: the X server on %s has no DAMAGE extension\n",
                    session.display().c_str());
        return bench::kSkipped;
    }
    const Keyboard keyboard(session.connection());
    if (!keyboard.usable()) {
        std::printf("SKIPPED: no key for N on the X server's keyboard\n");
        return bench::kSkipped;
    }

    Run run(session, watch, keyboard);
    std::vector<double> firstMs, tookMiB, keptMiB, keptAnonMiB, keptFileMiB, cycleKiB;
    std::vector<std::vector<double>> keyMs(static_cast<std::size_t>(windows - 1)),
        paintMiB(keyMs.size()), settledMiB(keyMs.size());
    for (int round = 0; round <= runs; ++round) {
        const std::optional<Figures> f = run.measure(program, windows, cycles);
        if (!f) {
            std::fprintf(stderr, "window_bench: %s: %s did not appear or paint (run %d)\n",
                         program.c_str(), run.failedAt().c_str(), round);
            return 1;
        }
        if (round == 0) continue;  // warms the caches
        firstMs.push_back(f->firstMs);
        tookMiB.push_back(f->tookMiB);
        keptMiB.push_back(f->keptMiB);
        keptAnonMiB.push_back(f->keptAnonMiB);
        keptFileMiB.push_back(f->keptFileMiB);
        cycleKiB.push_back(f->cycleKiB);
        for (std::size_t k = 0; k < keyMs.size(); ++k) {
            keyMs[k].push_back(f->keyMs[k]);
            paintMiB[k].push_back(f->paintMiB[k]);
            settledMiB[k].push_back(f->settledMiB[k]);
        }
    }

    std::printf(
        "%s on %s, session bus, no window manager; median of %d runs, IQR in brackets.\n"
        "First window, spawn to first paint: %.2f ms [%.2f-%.2f]\n"
        "  window   Ctrl+Shift+N to first paint   more RSS at paint   more RSS settled\n",
        program.c_str(), session.describe().c_str(), runs, bench::median(firstMs),
        bench::quantile(firstMs, 0.25), bench::quantile(firstMs, 0.75));
    bool met = true;
    for (std::size_t k = 0; k < keyMs.size(); ++k) {
        const double ms = bench::median(keyMs[k]);
        const double grown = bench::median(settledMiB[k]);
        met = met && ms <= kGoalMs && grown <= kGoalMiB;
        std::printf("  %6zu   %9.2f ms [%5.2f-%5.2f]   %10.2f MiB   %9.2f MiB [%4.2f-%4.2f]\n",
                    k + 2, ms, bench::quantile(keyMs[k], 0.25), bench::quantile(keyMs[k], 0.75),
                    bench::median(paintMiB[k]), grown, bench::quantile(settledMiB[k], 0.25),
                    bench::quantile(settledMiB[k], 0.75));
    }
    std::printf("Windows 2-%d closed again (Ctrl+W): %.2f MiB of the %.2f MiB they took still "
                "resident [%.2f-%.2f]\n",
                windows, bench::median(keptMiB), bench::median(tookMiB),
                bench::quantile(keptMiB, 0.25), bench::quantile(keptMiB, 0.75));
    std::printf("  of it the program's own (anonymous) %.2f MiB, pages of its files %.2f MiB\n",
                bench::median(keptAnonMiB), bench::median(keptFileMiB));
    if (cycles > 1) {
        std::printf("Then a window opened and closed %d times: %.1f KiB more resident for each "
                    "[%.1f-%.1f], cycles 2-%d\n",
                    cycles, bench::median(cycleKiB), bench::quantile(cycleKiB, 0.25),
                    bench::quantile(cycleKiB, 0.75), cycles);
    }
    std::printf("Goal: each further window at most %.0f ms from the key to its paint and "
                "%.1f MiB more resident memory: %s\n",
                kGoalMs, kGoalMiB, met ? "met" : "not met");
    return check && !met ? 1 : 0;
}
