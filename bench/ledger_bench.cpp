// What the ledger costs: recording one closed stay (a transaction made
// durable on the disk it runs on), opening "Gün Defteri" on a day of 10,000,
// 100,000 and 1,000,000 stays and the memory it gives back when closed, the
// first Ctrl+L after start on a ledger of a million stays against an empty
// one, and `tarmuno --ledger` printing a day of 100,000 and of 1,000,000,
// with its peak memory, against sqlite3 exporting the same columns from the
// same file in the same run, and closing a shift over 10,000 stays (the
// goal: 200 ms at most). A wrong result fails the run (exit status 1).
//
// One run on the development machine (ext4 in a VM, 2 busy cores; a later
// run: 0.16 ms, 6.6, 16 and 218 ms, 3.18 and 2.90 ms; --ledger from a run
// on ext4 with 15 busy cores):
//   BM_RecordClosedStay median                0.28 ms
//   BM_LedgerWindowOpensOnTenThousandStays    9.5 ms
//   BM_LedgerWindowOpens/100000               35 ms, kept after close 0.017 MiB
//   BM_LedgerWindowOpens/1000000              278 ms, kept after close 0.001 MiB
//   BM_FirstLedgerWindow/0 and /1000000       5.07 ms and 5.38 ms (1.06x)
//   BM_CommandLinePrints/100000/0             run 67 ms, peak 20.5 MiB (sqlite3 6.1), 0.80x sqlite3
//   BM_CommandLinePrints/1000000/0            run 526 ms, peak 20.5 MiB (sqlite3 6.1), 0.77x sqlite3
//   BM_CommandLinePrints/100000/1 (a writer)  run 64 ms, 0.85x sqlite3
//   BM_CommandLinePrints/1000000/1 (a writer) run 536 ms, 0.78x sqlite3
// With the day read in parts (closed, running, voided), three runs beside
// three of the program before on the same busy machine: 7.8-12 ms (before
// 7.3-13), 24-44 ms (27-50) and 203-384 ms (256-339), keeping at most
// 0.0013 MiB; the first Ctrl+L 0.82-0.94x the empty ledger's. Of the million
// stays' time, the day's figures take about 170 ms, the first stretch of a
// part under 1 ms.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/stay_fee.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QApplication>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace tarmuno;

bool wrongResult = false;

void fail(benchmark::State& state, const char* what) {
    wrongResult = true;
    std::fprintf(stderr, "wrong result: %s\n", what);
    state.SkipWithError(what);
}

// The n-th stay of a day: opened in the order it is written, as the
// counter writes them, up to a million in a day.
Stay closedStay(int n) {
    Stay stay;
    const int second = static_cast<int>(std::int64_t{n} * 86400 / 1'000'000);
    stay.opened = {{2026, 12, 24}, second / 3600, second / 60 % 60, second % 60};
    stay.closed = DateTime{{2026, 12, 24}, 23, 59, 0};
    stay.start = "09:00";
    stay.exit = "10:45";
    stay.minutes = 105;
    stay.rate = 500000;
    stay.fee = 900000;
    stay.working = "1 sa 45 dk × 500000 = 875000 → 900000";
    return stay;
}

// A ledger file of its own under XDG_DATA_HOME, holding `count` stays of
// 2026-12-24, written in one transaction.
struct Day {
    explicit Day(int count) {
        qputenv("XDG_DATA_HOME", folder.path().toUtf8());
        path = ui::SqliteLedger::fileName();
        ledger = std::make_unique<ui::SqliteLedger>(path, messages);
        ledger->open();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis, dakika,"
                           " saat_ucreti, ucret, calisma, pencere, durum) VALUES('2026-12-24', ?1,"
                           " ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 'kapandi')",
                           -1, &insert, nullptr);
        for (int n = 0; n < count; ++n) {
            const StayRow row = EncodeStay(closedStay(n));
            sqlite3_bind_text(insert, 1, row.opened.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, row.closed.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, row.start.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, row.exit.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 5, row.minutes);
            sqlite3_bind_int64(insert, 6, row.rate);
            sqlite3_bind_int64(insert, 7, row.fee);
            sqlite3_bind_text(insert, 8, row.working.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QTemporaryDir folder;
    std::string path;
    RecordingMessages messages;
    std::unique_ptr<ui::SqliteLedger> ledger;
};

void BM_RecordClosedStay(benchmark::State& state) {
    Day day(0);
    bool ok = true;
    int n = 0;
    for (auto _ : state) {
        Stay stay = closedStay(n++);
        ok = day.ledger->save(stay) && ok;
    }
    if (!ok || !day.messages.notices.empty()) fail(state, "a stay was not recorded");
}
BENCHMARK(BM_RecordClosedStay)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_LedgerWindowOpensOnTenThousandStays(benchmark::State& state) {
    Day day(10000);
    for (auto _ : state) {
        ui::LedgerWindow window(
            *day.ledger, [](const Stay&) { return true; }, [](std::int64_t) { return 0; }, nullptr);
        window.showDay({2026, 12, 24});
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) fail(state, "the window was not shown");
        QCoreApplication::processEvents();
        if (window.findChild<QTableView*>()->model()->rowCount() != 10000) {
            fail(state, "not every stay is in the table");
        }
    }
}
BENCHMARK(BM_LedgerWindowOpensOnTenThousandStays)->Unit(benchmark::kMillisecond);

// One ledger of each size, made once for the whole run.
Day& dayOf(int count) {
    static std::map<int, std::unique_ptr<Day>> days;
    auto& day = days[count];
    if (!day) {
        day = std::make_unique<Day>(count);
        day->ledger.reset();  // made by the benchmark, not open in it
    }
    qputenv("XDG_DATA_HOME", day->folder.path().toUtf8());
    return *day;
}

std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void BM_LedgerWindowOpens(benchmark::State& state) {
    Day& day = dayOf(static_cast<int>(state.range(0)));
    RecordingMessages messages;
    ui::SqliteLedger ledger(day.path, messages);
    ledger.open();
    ui::LedgerWindow window(ledger, [](const Stay&) { return true; }, [](std::int64_t) { return 0; }, nullptr);
    double given = 0;
    for (auto _ : state) {
        window.showDay({2026, 12, 24});
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) fail(state, "the window was not shown");
        QCoreApplication::processEvents();
        if (window.findChild<QTableView*>()->model()->rowCount() != state.range(0)) {
            std::fprintf(stderr, "%d rows, trouble: %s\n",
                         window.findChild<QTableView*>()->model()->rowCount(), ledger.trouble().c_str());
            fail(state, "not every stay is in the table");
            break;
        }
        state.PauseTiming();
        window.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // What opening and closing it once more keeps.
    const std::size_t before = heapInUse();
    window.showDay({2026, 12, 24});
    window.show();
    QCoreApplication::processEvents();
    const std::size_t open = heapInUse();
    window.hide();
    QCoreApplication::processEvents();
    const std::size_t after = heapInUse();
    given = (static_cast<double>(open) - static_cast<double>(before)) / (1 << 20);
    state.counters["open_heap_MiB"] = given;
    state.counters["kept_after_close_MiB"] =
        (static_cast<double>(after) - static_cast<double>(before)) / (1 << 20);
}
BENCHMARK(BM_LedgerWindowOpens)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first Ctrl+L after start: the ledger opened and today's day shown.
void BM_FirstLedgerWindow(benchmark::State& state) {
    Day& day = dayOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        RecordingMessages messages;
        ui::SqliteLedger ledger(day.path, messages);
        ledger.open();
        ui::LedgerWindow window(ledger, [](const Stay&) { return true; }, [](std::int64_t) { return 0; }, nullptr);
        window.showDay({2026, 12, 25});
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) fail(state, "the window was not shown");
        QCoreApplication::processEvents();
        if (!messages.notices.empty()) fail(state, "the ledger was not opened");
    }
}
BENCHMARK(BM_FirstLedgerWindow)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(10);

struct Measured {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Runs a program to its end with its output thrown away: wall time and peak RSS.
Measured measure(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    Measured result;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        // The high-water mark of its own memory, read while it runs: the
        // rusage of a child spawned from this process counts this one's.
        const std::string status = "/proc/" + std::to_string(child) + "/status";
        int code = 0;
        long peakKiB = 0;
        while (::waitpid(child, &code, WNOHANG) == 0) {
            if (std::FILE* file = std::fopen(status.c_str(), "r")) {
                char line[256];
                while (std::fgets(line, sizeof line, file)) {
                    long kib = 0;
                    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) peakKiB = std::max(peakKiB, kib);
                }
                std::fclose(file);
            }
            ::usleep(1000);
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.peakMiB = static_cast<double>(peakKiB) / 1024;
        result.ok = WIFEXITED(code) && WEXITSTATUS(code) == 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// tarmuno --ledger against sqlite3 printing the same columns of the same
// day from the same file, one after the other in each round. With a second
// argument of 1, while the window's program has the ledger open with a
// stay in its journal: --ledger then reads beside a private copy of it.
void BM_CommandLinePrints(benchmark::State& state) {
    Day& day = dayOf(static_cast<int>(state.range(0)));
    RecordingMessages messages;
    std::unique_ptr<ui::SqliteLedger> writer;
    if (state.range(1) == 1) {
        writer = std::make_unique<ui::SqliteLedger>(day.path, messages);
        // Of a day no benchmark reads.
        Stay stay = closedStay(0);
        stay.opened.date = {2026, 12, 20};
        stay.closed = DateTime{{2026, 12, 20}, 23, 59, 0};
        if (!writer->save(stay)) fail(state, "the writer wrote nothing");
    }
    const bool haveSqlite = ::access("/usr/bin/sqlite3", X_OK) == 0;
    double ours = 0;
    double theirs = 0;
    double peak = 0;
    double theirPeak = 0;
    for (auto _ : state) {
        const Measured run = measure({TARMUNO_PROGRAM, "--ledger", "2026-12-24"});
        if (!run.ok) fail(state, "tarmuno --ledger failed");
        ours += run.seconds;
        peak = std::max(peak, run.peakMiB);
        if (haveSqlite) {
            const Measured other = measure(
                {"/usr/bin/sqlite3", "-readonly", "-list", "-separator", ";", day.path,
                 "SELECT acilis, kapanis, baslangic, cikis, dakika, saat_ucreti, ucret, durum, pencere"
                 " FROM kalislar WHERE gun = '2026-12-24' ORDER BY acilis, id"});
            theirs += other.seconds;
            theirPeak = std::max(theirPeak, other.peakMiB);
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["run_ms"] = ours / runs * 1000;
    state.counters["peak_rss_MiB"] = peak;
    if (haveSqlite) {
        state.counters["sqlite3_run_ms"] = theirs / runs * 1000;
        state.counters["sqlite3_peak_rss_MiB"] = theirPeak;
        state.counters["time_to_sqlite3"] = ours / theirs;
    }
}
BENCHMARK(BM_CommandLinePrints)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_CommandLinePrintsHundredThousandStays(benchmark::State& state) {
    Day day(100000);
    day.ledger.reset();
    for (auto _ : state) {
        QProcess program;
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(TARMUNO_PROGRAM, {"--ledger", "2026-12-24"});
        if (!program.waitForFinished(20000) || program.exitCode() != 0) {
            fail(state, "tarmuno --ledger failed");
        }
    }
}
BENCHMARK(BM_CommandLinePrintsHundredThousandStays)->Unit(benchmark::kMillisecond);

// tarmuno --yeniden-hesapla over a day of 100000 bills: by the flat rate
// (0), or each by a tariff of day and evening bands with a pause (1).
void BM_RecomputeHundredThousandStays(benchmark::State& state) {
    Day day(100000);
    if (state.range(0) == 1) {
        Tariff tariff;
        tariff.name = "Standart";
        tariff.houseRate = 500000;
        tariff.bands = {{"Sabah", kEveryDay, std::nullopt, 0, 9 * 60 + 20, 300000},
                        {"Gündüz", kEveryDay, std::nullopt, 9 * 60 + 20, 18 * 60, 400000}};
        tariff.firstBlock = 60;
        tariff.step = 15;
        tariff.tolerance = 3;
        const std::optional<std::int64_t> version = day.ledger->publish(tariff);
        if (!version) return fail(state, "the tariff was not published");
        Stay stay = closedStay(0);
        stay.pauses = {{{{2026, 12, 24}, 9, 30, 0}, DateTime{{2026, 12, 24}, 9, 40, 0}}};
        const FeeWorking priced = StayFee(stay, day.ledger->version(*version));
        sqlite3* db = nullptr;
        sqlite3_open(day.path.c_str(), &db);
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "UPDATE kalislar SET tarife = ?1, ucret = ?2, calisma = ?3", -1,
                           &update, nullptr);
        sqlite3_bind_int64(update, 1, *version);
        sqlite3_bind_int64(update, 2, priced.feeAmount);
        const std::string working = ExplainFee(priced);
        sqlite3_bind_text(update, 3, working.c_str(), -1, SQLITE_TRANSIENT);
        const bool written =
            sqlite3_step(update) == SQLITE_DONE &&
            sqlite3_exec(db,
                         "INSERT INTO molalar(kalis, baslangic, bitis) SELECT id,"
                         " '2026-12-24T09:30:00', '2026-12-24T09:40:00' FROM kalislar",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_finalize(update);
        sqlite3_close(db);
        if (!written) return fail(state, "the tariff's bills were not written");
    }
    day.ledger.reset();
    for (auto _ : state) {
        QProcess program;
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(TARMUNO_PROGRAM, {"--yeniden-hesapla", "2026-12-24"});
        if (!program.waitForFinished(20000) || program.exitCode() != 0) {
            fail(state, "tarmuno --yeniden-hesapla found a bill that differs, or failed");
        }
    }
}
BENCHMARK(BM_RecomputeHundredThousandStays)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Counting, sealing and recording a shift of 10,000 billed stays, one of
// them voided; each round opens the same shift again from outside.
void BM_ShiftCloseOverTenThousandStays(benchmark::State& state) {
    Day day(10000);
    if (day.ledger->voidStay(1, "yanlış masa", 1, {{2026, 12, 24}, 23, 59, 0}) != VoidOutcome::Done) {
        fail(state, "the void was not recorded");
    }
    sqlite3* db = nullptr;
    sqlite3_open(day.path.c_str(), &db);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "UPDATE kalislar SET vardiya = NULL; DELETE FROM vardiyalar", nullptr,
                     nullptr, nullptr);
        state.ResumeTiming();
        const auto report = day.ledger->closeShift({{2026, 12, 25}, 0, 30, 0}, 0, 100000, 0);
        if (!report || report->number != 1 || report->count != 9999 || report->voids.size() != 1 ||
            report->takings != std::int64_t{9999} * 900000) {
            fail(state, "the shift was not counted right");
        }
    }
    sqlite3_close(db);
}
BENCHMARK(BM_ShiftCloseOverTenThousandStays)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return wrongResult ? 1 : 0;
}
