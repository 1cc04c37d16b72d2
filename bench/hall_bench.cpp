// What a hall's server costs a counter, on a throwaway server of its own
// on a Unix socket (pg_server.sh), side by side in one run:
//   - a stay opened on one counter until it is in another's list of the
//     other counters' tables (Masalar's): p50 and p99 (goals 100 ms, 1 s);
//   - a bill written with the server set (its change kept in the outbox,
//     the push on the worker's thread meanwhile) against one without: the
//     medians' ratio (goal 1.1x at most);
//   - a counter back after an hour away catching up 10,000 changes: its
//     own 2,000 sent and the hall's 10,000 copied (goal 5 s).
// --samples N (default 200). A wrong result fails the run (exit status 1).
//
// Runs on the development machine (2 busy cores, ext4 in a VM), 300 samples:
//   visible on the other counter   p50 2.0-2.3 ms, p99 3.1-3.7 ms
//   a bill with the server set     0.23 ms against 0.21 ms, 1.09x-1.15x
//   back after an hour away        2,000 sent, 10,000 copied in 0.28-0.33 s
#include "../ui/ledger/hall_link.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/server/sqlite_hall_store.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

bool Script(const QStringList& arguments) {
    QProcess script;
    script.start(QStringLiteral("bash"), QStringList{QStringLiteral(PG_SERVER_SCRIPT)} + arguments);
    return script.waitForFinished(120000) && script.exitCode() == 0;
}

double Percentile(std::vector<double> values, double part) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(part * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

Stay Billed(int table, int minute) {
    Stay stay;
    stay.opened = {{2026, 12, 24}, 9, minute % 60, 0};
    stay.closed = DateTime{{2026, 12, 24}, 10, minute % 60, 0};
    char start[8], exit[8];
    std::snprintf(start, sizeof start, "09:%02d", minute % 60);
    std::snprintf(exit, sizeof exit, "10:%02d", minute % 60);
    stay.start = start;
    stay.exit = exit;
    stay.minutes = 60;
    stay.rate = 500000;
    stay.fee = 500000;
    stay.working = "1 sa 0 dk × 500000 = 500000 → 500000";
    stay.window = table;
    return stay;
}

}  // namespace

int Run(int samples, const QTemporaryDir& scratch, const QString& info);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int samples = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--samples") == 0) samples = std::max(2, std::atoi(argv[i + 1]));
    QTemporaryDir scratch;
    const QString info = scratch.filePath(QStringLiteral("pg.info"));
    if (!Script({QStringLiteral("start"), info, QString::number(QCoreApplication::applicationPid())})) {
        std::printf("SKIPPED: no PostgreSQL server could be started (scripts/install-deps.sh test)\n");
        return 0;
    }
    const int status = Run(samples, scratch, info);  // its counters gone before the server
    Script({QStringLiteral("stop"), info});
    return status;
}

int Run(int samples, const QTemporaryDir& scratch, const QString& info) {
    QFile file(info);
    file.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const ServerSettings k1{lines[0], QStringLiteral("t"), lines[1], QStringLiteral("K1")};
    ServerSettings k2 = k1;
    k2.counter = QStringLiteral("K2");
    bool wrong = false;

    RecordingMessages messages;
    const std::string path1 = scratch.filePath(QStringLiteral("k1.sqlite")).toStdString();
    const std::string path2 = scratch.filePath(QStringLiteral("k2.sqlite")).toStdString();
    SqliteLedger one(path1, messages);
    one.setCounter("K1");
    one.open();
    SqliteLedger two(path2, messages);
    two.setCounter("K2");
    two.open();
    QtHallLink link1(k1, path1);
    auto link2 = std::make_unique<QtHallLink>(k2, path2);
    if (!QTest::qWaitFor([&] { return link1.state().connected && link2->state().connected; },
                         30000)) {
        std::printf("the counters did not connect: %s\n", link1.state().trouble.c_str());
        return 1;
    }

    QSqlDatabase server =
        QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench"));
    server.setHostName(k1.address);
    server.setDatabaseName(k1.database);
    server.setUserName(k1.user);
    std::string why;
    const std::unique_ptr<SqliteHallStore> copy2 = SqliteHallStore::open(path2, why);
    if (!server.open() || !copy2) return std::printf("no look at the server or K2's copy\n"), 1;
    const auto onServer = [&](const char* sql) {
        QSqlQuery query(server);
        return query.exec(QString::fromLatin1(sql)) && query.next() ? query.value(0).toLongLong()
                                                                    : -1;
    };
    const char* const kLast = "SELECT coalesce(max(server_seq), 0) FROM changes";
    const char* const kFromK1 = "SELECT count(*) FROM changes WHERE counter = 'K1'";

    // A change on K1 until K2's Masalar would show it.
    std::vector<double> visible;
    for (int i = 0; i < samples; ++i) {
        Stay stay = Billed(1 + i, i);  // one open stay a table
        stay.closed.reset();
        QElapsedTimer timer;
        timer.start();
        if (!one.save(stay)) return std::printf("K1 could not write\n"), 1;
        link1.sendNow();
        // Timed at the moment K2 hears, as its Masalar would: no polling's step in it.
        const std::size_t want = static_cast<std::size_t>(i + 1);
        QEventLoop loop;
        qint64 seen = -1;
        link2->setChanged([&] {
            if (seen < 0 && link2->othersOpen().size() == want) {
                seen = timer.nsecsElapsed();
                loop.quit();
            }
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (link2->othersOpen().size() != want) loop.exec();
        link2->setChanged({});
        if (seen < 0) {
            std::printf("K1's stay %d never showed on K2\n", i);
            return 1;
        }
        visible.push_back(static_cast<double>(seen) / 1e6);
    }

    // A bill's cost with the server set, against a ledger without.
    SqliteLedger alone(scratch.filePath(QStringLiteral("alone.sqlite")).toStdString(), messages);
    alone.open();
    std::vector<double> withServer, without;
    for (int i = 0; i < samples; ++i) {
        for (int side = 0; side < 2; ++side) {
            Stay stay = Billed(1, i);
            QElapsedTimer timer;
            timer.start();
            const bool saved = side == 0 ? one.save(stay) : alone.save(stay);
            if (side == 0) link1.sendNow();
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            wrong = wrong || !saved;
            (side == 0 ? withServer : without).push_back(ms);
            QCoreApplication::processEvents();  // the worker's news, as the window would take it
        }
    }
    // Every change K1 made reached the server once: counted there, as the
    // link's state may still be the last before them.
    if (!QTest::qWaitFor([&] { return onServer(kFromK1) == 2 * samples; }, 30000)) wrong = true;

    // K2 away for an hour while K1 bills 4,000 stays and K2 1,000, each
    // opened and billed; then K2 back, until it has sent its own and
    // copied the hall's last change.
    const std::int64_t fromK1 = onServer(kFromK1) + 8000;
    // K2 leaves with the hall's changes so far all copied.
    if (!QTest::qWaitFor([&] { return copy2->cursor() == onServer(kLast); }, 30000)) wrong = true;
    link2.reset();
    for (int i = 0; i < 5000; ++i) {
        SqliteLedger& ledger = i % 5 == 4 ? two : one;
        Stay stay = Billed(samples + 1 + i % 40, i);  // past the tables left open above
        stay.closed.reset();
        wrong = wrong || !ledger.save(stay);
        stay.closed = DateTime{{2026, 12, 24}, 10, i % 60, 0};
        wrong = wrong || !ledger.save(stay);
    }
    link1.sendNow();
    if (!QTest::qWaitFor([&] { return onServer(kFromK1) == fromK1; }, 60000)) wrong = true;
    const std::int64_t waitingOnK2 = copy2->pendingCount();
    const std::int64_t copiedBefore = copy2->cursor();
    QElapsedTimer back;
    back.start();
    link2 = std::make_unique<QtHallLink>(k2, path2);
    const bool caughtUp = QTest::qWaitFor(
        [&] { return copy2->pendingCount() == 0 && copy2->cursor() == onServer(kLast); }, 60000);
    const double catchUp = static_cast<double>(back.nsecsElapsed()) / 1e9;
    QSqlQuery copied(server);
    copied.prepare(QStringLiteral("SELECT count(*) FROM changes WHERE server_seq > ?"));
    copied.addBindValue(static_cast<qlonglong>(copiedBefore));
    const long long caughtUpOn = copied.exec() && copied.next() ? copied.value(0).toLongLong() : -1;
    if (!caughtUp || waitingOnK2 != 2000 || caughtUpOn != 10000) wrong = true;

    const double ratio = Percentile(withServer, 0.5) / Percentile(without, 0.5);
    std::printf("visible on the other counter: p50 %.1f ms, p99 %.1f ms (goals 100 ms, 1000 ms), %d samples\n",
                Percentile(visible, 0.5), Percentile(visible, 0.99), samples);
    std::printf("a bill: with the server set %.3f ms, without %.3f ms (medians): %.2fx (goal 1.10x)\n",
                Percentile(withServer, 0.5), Percentile(without, 0.5), ratio);
    std::printf(
        "back after an hour away: %lld of its own sent and %lld copied in %.2f s (goal 5 s)\n",
        static_cast<long long>(waitingOnK2), caughtUpOn, catchUp);
    if (wrong) std::printf("WRONG: a bill was not written or a change not sent\n");
    return wrong ? 1 : 0;
}
