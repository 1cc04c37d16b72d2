// What the ledger costs: recording one closed stay (a transaction made
// durable on the disk it runs on), opening "Gün Defteri" on a day of 10,000
// stays, and `tarmuno --ledger` printing a day of 100,000. A wrong result
// fails the run (exit status 1).
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QApplication>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace tarmuno;

bool wrongResult = false;

void fail(benchmark::State& state, const char* what) {
    wrongResult = true;
    std::fprintf(stderr, "wrong result: %s\n", what);
    state.SkipWithError(what);
}

Stay closedStay(int n) {
    Stay stay;
    stay.opened = {{2026, 12, 24}, n / 60 % 24, n % 60, 0};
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
