// A counter of a hall: each change the ledger writes keeps its row for the
// server in the same transaction, and a ledger without a counter is as it
// always was.
#include "ledger_test_support.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/server/sqlite_hall_store.hpp"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tarmuno;
using namespace tarmuno::ui;
using namespace tarmuno::ui::testing;

namespace {

Stay stayAt(int hour, int window, bool closed) {
    Stay stay;
    stay.opened = {{2026, 12, 24}, hour, 0, 0};
    if (closed) stay.closed = DateTime{{2026, 12, 24}, hour, 45, 0};
    stay.start = QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0')).toStdString();
    stay.exit = QStringLiteral("%1:45").arg(hour, 2, 10, QLatin1Char('0')).toStdString();
    stay.minutes = 45;
    stay.rate = 500000;
    stay.fee = 400000;
    stay.working = "0 sa 45 dk × 500000 = 375000 → 400000";
    stay.window = window;
    return stay;
}

const char* const kHallTables =
    "SELECT count(*) FROM sqlite_master WHERE name IN ('schema_migrations', 'outbox',"
    " 'hall_changes', 'sync_state', 'receipt_numbers', 'hall_stays')";

}  // namespace

class LedgerHallTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QString file() const { return folder_.filePath(QStringLiteral("defter.sqlite")); }

private slots:
    void theHallsRowsComeWithACounterAndOnlyWithIt() {
        RecordingMessages messages;
        {
            SqliteLedger alone(file().toStdString(), messages);
            Stay before = stayAt(8, 1, true);
            QVERIFY(alone.save(before));
        }
        QCOMPARE(query(file(), kHallTables), QStringLiteral("0"));

        {
            SqliteLedger ledger(file().toStdString(), messages);
            ledger.setCounter("K2");
            Stay stay = stayAt(9, 3, false);
            QVERIFY(ledger.save(stay));  // opened
            QVERIFY(ledger.save(stay));  // kept open as it was: nothing new
            stay.window = 5;
            QVERIFY(ledger.save(stay));  // moved
            stay.closed = DateTime{{2026, 12, 24}, 9, 45, 0};
            QVERIFY(ledger.save(stay));  // billed
            QCOMPARE(ledger.voidStay(stay.id, "müşteri itiraz etti", 5, *stay.closed),
                     VoidOutcome::Done);
            Stay gone = stayAt(10, 2, false);
            QVERIFY(ledger.save(gone));
            QVERIFY(ledger.remove(gone.id));
            Stay next = stayAt(11, 2, false);  // may take the removed one's number
            QVERIFY(ledger.save(next));
            next.closed = DateTime{{2026, 12, 24}, 11, 45, 0};
            QVERIFY(ledger.save(next));
            QCOMPARE(query(file(), "SELECT kind, table_no, amount, coalesce(receipt, '-'), body"
                                   " FROM outbox WHERE kind <> 'kapandi' OR receipt IS NOT NULL"
                                   " ORDER BY rowid")
                         .replace(QStringLiteral("0 sa 45 dk × 500000 = 375000 → 400000"),
                                  QStringLiteral("W")),
                     QStringLiteral("acildi|3|400000|-|\n"
                                    "tasindi|5|400000|-|\n"
                                    "kapandi|5|400000|K2-000002|W\n"
                                    "iptal|5|400000|-|müşteri itiraz etti\n"
                                    "acildi|2|400000|-|\n"
                                    "silindi|2|0|-|\n"
                                    "acildi|2|400000|-|\n"
                                    "kapandi|2|400000|K2-000004|W"));
            // One stay's changes under one id; a stay that took a removed
            // one's number is another stay.
            QCOMPARE(query(file(), "SELECT count(DISTINCT stay_id) FROM outbox"),
                     QStringLiteral("3"));
            QCOMPARE(query(file(), "SELECT count(DISTINCT stay_id) FROM outbox WHERE rowid <= 4"),
                     QStringLiteral("1"));
            // The ledger's own schema number is the ledger's alone.
            QCOMPARE(query(file(), "PRAGMA user_version"),
                     QString::number(SqliteLedger::kSchemaVersion));

            // No close while the server lacks a change: how many is told.
            const DateTime at{{2026, 12, 24}, 23, 0, 0};
            const std::optional<ShiftReport> pending = ledger.pendingShift(at, 0);
            QVERIFY(pending);
            QCOMPARE(pending->waitingForServer, 8);
            QVERIFY(!ledger.closeShift(at, 0, 0, 0));
            QCOMPARE(query(file(), "SELECT count(*) FROM vardiyalar"), QStringLiteral("0"));

            // Once the server has them all, it closes, and the close is a change too.
            std::string problem;
            auto sync = SqliteHallStore::open(file().toStdString(), problem);
            QVERIFY2(sync, problem.c_str());
            std::vector<std::string> ids;
            for (const HallChange& change : sync->pending(100)) ids.push_back(change.id);
            QVERIFY(sync->sent(ids));
            const std::optional<ShiftReport> closed = ledger.closeShift(at, 0, 0, 800000);
            QVERIFY(closed);
            QCOMPARE(query(file(), "SELECT kind, amount, body FROM outbox"),
                     QStringLiteral("vardiya|%1|Z 1").arg(closed->takings));
        }

        // Without the counter again: the same ledger, read and written as
        // before, its hall tables left alone.
        SqliteLedger alone(file().toStdString(), messages);
        QCOMPARE(alone.day({2026, 12, 24}).size(), std::size_t{3});
        Stay after = stayAt(12, 1, true);
        QVERIFY(alone.save(after));
        QCOMPARE(query(file(), "SELECT count(*) FROM outbox"), QStringLiteral("1"));
        QCOMPARE(QDir(folder_.path()).entryList({QStringLiteral("defter.sqlite.*")}, QDir::Files),
                 QStringList());
        QCOMPARE(messages.notices, std::vector<std::string>());
    }

    void aChangeAndItsRowAreKeptOrLostTogether() {
        QTemporaryDir data;
        const QString path = data.filePath(QStringLiteral("Tarmuno/defter.sqlite"));
        // Killed anywhere in its writing, a counter leaves no stay billed
        // without its change and no change without its stay.
        QRandomGenerator random(QRandomGenerator::global()->generate());
        int killed = 0;
        for (int round = 0; round < 40; ++round) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
            writer.setProcessEnvironment(env);
            writer.start(QStringLiteral(LEDGER_PROBE),
                         {QStringLiteral("hall-hammer"), QString::number(round),
                          QStringLiteral("K1")});
            QVERIFY(writer.waitForReadyRead(30000));
            QTest::qWait(static_cast<int>(random.bounded(0, 30)));
            if (writer.state() == QProcess::Running) ++killed;
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
        }
        QVERIFY(killed > 30);
        QCOMPARE(query(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
        const QString billed = query(path, "SELECT count(*) FROM kalislar WHERE durum = 'kapandi'");
        QVERIFY(billed.toInt() > 40);
        QCOMPARE(query(path, "SELECT count(*) FROM outbox WHERE kind = 'kapandi'"), billed);
        QCOMPARE(query(path, "SELECT count(*) FROM kalislar k JOIN hall_stays h ON h.kalis = k.id"
                             " JOIN outbox o ON o.stay_id = h.stay_id AND o.kind = 'kapandi'"
                             " AND o.receipt = 'K1-' || printf('%06d', (SELECT fis FROM"
                             " tahsilatlar t WHERE t.kalis = k.id))"),
                 billed);

        // A change whose row cannot be kept is not kept either.
        QVERIFY(exec(path, QStringLiteral("DROP TABLE outbox")));
        RecordingMessages messages;
        SqliteLedger ledger(path.toStdString(), messages);
        ledger.setCounter("K1");
        Stay stay = stayAt(9, 1, true);
        QVERIFY(!ledger.save(stay));
        QCOMPARE(query(path, "SELECT count(*) FROM kalislar WHERE durum = 'kapandi'"), billed);
    }
};

QTEST_GUILESS_MAIN(LedgerHallTest)
#include "ledger_hall_test.moc"
