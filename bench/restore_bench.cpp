// What a long day in the ledger costs the start: the program starts on a
// private Xvfb with a session bus, once over a ledger whose day holds
// --rows closed stays and once over an empty one, alternating, in the same
// run. For each: the CPU it has used from its spawn to 3 s after its first
// paint (when the restore of the open stays is long done), its resident
// memory then, and, in starts of their own, the time from Ctrl+L pressed at
// the first paint to the first paint of "Gün Defteri".
//
//   restore_bench [--runs N] [--rows R] [--use-display] [--check] [PATH]
//
// --check: exit 1 when a figure misses its goal (CPU at most 1.3x and RSS
// at most 1.05x the empty ledger's, Ctrl+L at most 300 ms).
// PATH: another build of the program to measure instead of this tree's.
#include "x_session.hpp"

#include <sqlite3.h>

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
constexpr auto kAfterPaint = std::chrono::seconds(3);
constexpr double kGoalCpu = 1.3;
constexpr double kGoalRss = 1.05;
constexpr double kGoalLedgerMs = 300;
constexpr xcb_keysym_t kKeysymL = 0x006c;  // XK_l

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

struct Ledger {
    std::string name;
    std::string dataHome;
    std::vector<double> cpuMs, rssMiB, ledgerMs;
};

class Starts {
public:
    Starts(bench::Session& session, bench::PaintWatch& watch, std::string program)
        : session_(session), watch_(watch), program_(std::move(program)) {}

    pid_t spawn(const std::string& dataHome, const std::string& configHome) {
        watch_.drain();
        painted_.clear();
        std::vector<std::string> environment = session_.environment(configHome);
        for (std::string& variable : environment) {
            if (variable.rfind("XDG_DATA_HOME=", 0) == 0) variable = "XDG_DATA_HOME=" + dataHome;
        }
        return bench::spawn({program_}, {.environment = environment, .keepFd = -1, .quiet = true});
    }

    // The next paint on a window not painted before in this start.
    std::optional<xcb_window_t> awaitPaint(pid_t pid, bench::Clock::time_point since) {
        xcb_connection_t* const c = session_.connection();
        const auto deadline = since + kPaintTimeout;
        while (bench::Clock::now() < deadline && xcb_connection_has_error(c) == 0) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const auto paint = watch_.handle(event, painted_);
                std::free(event);
                if (paint) {
                    painted_.insert(paint->window);
                    return paint->window;
                }
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, 20);
        }
        return std::nullopt;
    }

    void end(pid_t pid) {
        bench::stop(pid, SIGKILL);
        watch_.awaitWindowsGone();
    }

    // CPU ms and RSS KiB 3 s after the first paint.
    std::optional<std::pair<double, long>> settled(const std::string& dataHome) {
        const std::string config = bench::makeTempDir("tarmuno-bench-restore");
        const pid_t pid = spawn(dataHome, config);
        std::optional<std::pair<double, long>> figures;
        if (awaitPaint(pid, bench::Clock::now())) {
            const auto until = bench::Clock::now() + kAfterPaint;
            while (bench::Clock::now() < until) {
                watch_.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            kill(pid, SIGSTOP);
            const double ms = bench::cpuMs(pid);
            const long kib = bench::resident(pid).kib;
            if (ms > 0 && kib > 0) figures = {ms, kib};
        }
        end(pid);
        bench::removeTree(config);
        return figures;
    }

    // Ctrl+L at the first paint, to the first paint of another window.
    std::optional<double> ledgerAtFirstPaint(const std::string& dataHome) {
        const std::string config = bench::makeTempDir("tarmuno-bench-restore");
        const pid_t pid = spawn(dataHome, config);
        std::optional<double> ms;
        if (const auto window = awaitPaint(pid, bench::Clock::now())) {
            xcb_set_input_focus(session_.connection(), XCB_INPUT_FOCUS_POINTER_ROOT, *window,
                                XCB_CURRENT_TIME);
            const auto pressed = bench::Clock::now();
            if (session_.sendKey(*window, kKeysymL, XCB_MOD_MASK_CONTROL) &&
                awaitPaint(pid, pressed)) {
                ms = std::chrono::duration<double, std::milli>(bench::Clock::now() - pressed).count();
            }
        }
        end(pid);
        bench::removeTree(config);
        return ms;
    }

    // The program's own ledger made in `dataHome`: started until its file
    // has the program's schema.
    bool makeLedger(const std::string& dataHome) {
        const std::string config = bench::makeTempDir("tarmuno-bench-restore");
        const pid_t pid = spawn(dataHome, config);
        const std::string file = dataHome + "/Tarmuno/defter.sqlite";
        bool made = false;
        for (const auto deadline = bench::Clock::now() + kPaintTimeout;
             !made && bench::Clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
            watch_.drain();
            made = access(file.c_str(), F_OK) == 0 &&
                   run(file, "SELECT 1 FROM sqlite_master WHERE name = 'kalislar_bolum'", true);
        }
        end(pid);
        bench::removeTree(config);
        return made;
    }

    // Plain SQL on the file; with `row`, true only when it gives one.
    static bool run(const std::string& file, const char* sql, bool row = false) {
        sqlite3* db = nullptr;
        bool done = false;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
                const int code = sqlite3_step(statement);
                done = row ? code == SQLITE_ROW : code == SQLITE_DONE || code == SQLITE_ROW;
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return done;
    }

private:
    bench::Session& session_;
    bench::PaintWatch& watch_;
    std::string program_;
    std::set<xcb_window_t> painted_;
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 7;
    long rows = 1'000'000;
    bool useDisplay = false;
    bool check = false;
    std::string program = TARMUNO_PROGRAM;
    const char* const usage = "[--runs N] [--rows R] [--use-display] [--check] [PATH]";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--rows" && i + 1 < argc) {
            rows = std::max(1L, std::atol(argv[++i]));
        } else if (arg == "--use-display") {
            useDisplay = true;
        } else if (arg == "--check") {
            check = true;
        } else if (const auto other = bench::programArgument(arg, "restore_bench", usage)) {
            program = other->path;
        } else {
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
    Starts starts(session, watch, program);
    Ledger ledgers[2];
    ledgers[0].name = "empty";
    ledgers[1].name = std::to_string(rows) + " rows";
    for (Ledger& ledger : ledgers) ledger.dataHome = bench::makeTempDir("tarmuno-bench-data");
    for (const Ledger& ledger : ledgers) {
        if (!starts.makeLedger(ledger.dataHome)) {
            std::fprintf(stderr, "restore_bench: %s made no ledger\n", program.c_str());
            return 1;
        }
    }
    // Today's stays, all closed, a second apart: the day the program opens on.
    const std::string fill =
        "INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti, ucret,"
        " calisma, pencere, durum) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
        " WHERE i < " + std::to_string(rows) + ") SELECT date('now', 'localtime'),"
        " date('now', 'localtime') || printf('T%02d:%02d:%02d', i / 3600 % 24, i / 60 % 60, i % 60),"
        " date('now', 'localtime') || 'T23:59:00', '09:00', '10:45', 105, 500000, 900000,"
        " '1 sa 45 dk', 1 + i % 4, 'kapandi' FROM n";
    if (!Starts::run(ledgers[1].dataHome + "/Tarmuno/defter.sqlite", fill.c_str())) {
        std::fprintf(stderr, "restore_bench: could not fill the ledger\n");
        return 1;
    }

    for (int round = 0; round <= runs; ++round) {
        for (int k = 0; k < 2; ++k) {
            Ledger& ledger = ledgers[(k + round) % 2];
            const auto settled = starts.settled(ledger.dataHome);
            const auto ledgerMs = starts.ledgerAtFirstPaint(ledger.dataHome);
            if (!settled || !ledgerMs) {
                std::fprintf(stderr, "restore_bench: %s, %s: no paint, or no Gün Defteri\n",
                             program.c_str(), ledger.name.c_str());
                return 1;
            }
            if (round == 0) continue;  // warms the caches
            ledger.cpuMs.push_back(settled->first);
            ledger.rssMiB.push_back(mib(settled->second));
            ledger.ledgerMs.push_back(*ledgerMs);
        }
    }
    for (const Ledger& ledger : ledgers) bench::removeTree(ledger.dataHome);

    std::printf("%s on %s, session bus, no window manager; median of %d starts each,\n"
                "alternating, IQR in brackets.\n"
                "  ledger        CPU spawn to paint+3 s     RSS then            Ctrl+L at paint\n",
                program.c_str(), session.describe().c_str(), runs);
    for (const Ledger& l : ledgers) {
        std::printf("  %-12s %7.1f ms [%6.1f-%6.1f]   %6.2f MiB [%5.2f-%5.2f]   %6.1f ms [%5.1f-%5.1f]\n",
                    l.name.c_str(), bench::median(l.cpuMs), bench::quantile(l.cpuMs, 0.25),
                    bench::quantile(l.cpuMs, 0.75), bench::median(l.rssMiB),
                    bench::quantile(l.rssMiB, 0.25), bench::quantile(l.rssMiB, 0.75),
                    bench::median(l.ledgerMs), bench::quantile(l.ledgerMs, 0.25),
                    bench::quantile(l.ledgerMs, 0.75));
    }
    const double cpu = bench::median(ledgers[1].cpuMs) / bench::median(ledgers[0].cpuMs);
    const double rss = bench::median(ledgers[1].rssMiB) / bench::median(ledgers[0].rssMiB);
    const double ledgerMs = bench::median(ledgers[1].ledgerMs);
    const bool met = cpu <= kGoalCpu && rss <= kGoalRss && ledgerMs <= kGoalLedgerMs;
    std::printf("Long day against empty: CPU %.3fx, RSS %.3fx; Ctrl+L %.1f ms.\n"
                "Goal: CPU at most %.2fx, RSS at most %.2fx, Ctrl+L at most %.0f ms: %s\n",
                cpu, rss, ledgerMs, kGoalCpu, kGoalRss, kGoalLedgerMs, met ? "met" : "not met");
    return check && !met ? 1 : 0;
}
