// The hall's tables and the sync against a real PostgreSQL server on a Unix
// socket (pg_server.sh): the shared one the ctest fixture starts, or, where
// a test stops and restarts it, one of the test's own.
#include "tarmuno/hall.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/server/hall_schema.hpp"
#include "tarmuno/ui/server/hall_sync.hpp"
#include "tarmuno/ui/server/sqlite_hall_store.hpp"
#include "pg_server.hpp"
#include "tarmuno/uuid7.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <map>
#include <memory>
#include <random>

using namespace tarmuno;
using namespace tarmuno::ui;
using namespace tarmuno::ui::testing;

namespace {

// A counter of the hall: the hall_counter program with its own HOME.
class Counter {
public:
    // `clockAhead`: run under faketime with the clock that far ahead, "+2m";
    // `more`: lines more in [Sunucu]; `poll`: the poll's interval, in ms, when
    // not the program's.
    Counter(const QString& home, const QString& name, const PgServer& server,
            const QString& database, const QString& user = QString(),
            const QString& clockAhead = QString(), const QString& more = QString(),
            const QString& poll = QString())
        : home_(home), name_(name), clockAhead_(clockAhead), poll_(poll) {
        QDir().mkpath(home + QStringLiteral("/.config/Tarmuno"));
        QFile settings(home + QStringLiteral("/.config/Tarmuno/Tarmuno.conf"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(
                QStringLiteral("[Sunucu]\nAdres=%1\nVeritabanı=%2\nKullanıcı=%3\nKasa=%4\n%5")
                    .arg(server.folder(), database, user.isEmpty() ? server.superuser() : user,
                         name, more)
                    .toUtf8());
        settings.close();  // written out before the counter reads it
        start();
    }
    ~Counter() { finish(); }
    // Ends it as the program would end; its exit code (-1 when it crashed).
    int finish() {
        if (process_.state() == QProcess::NotRunning) return exitCode_;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
        exitCode_ = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        return exitCode_;
    }
    void start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home_);
        environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{home_ + QStringLiteral("/ledger.sqlite")};
        if (!poll_.isEmpty()) arguments << poll_;
        if (clockAhead_.isEmpty()) {
            process_.start(QStringLiteral(HALL_COUNTER), arguments);
        } else {
            // faketime preloads its library, which a sanitizer runtime must be told of.
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":verify_asan_link_order=0"));
            environment.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
            process_.setProcessEnvironment(environment);
            process_.start(
                QStringLiteral("faketime"),
                QStringList{QStringLiteral("-f"), clockAhead_, QStringLiteral(HALL_COUNTER)} +
                    arguments);
        }
        process_.waitForStarted();
    }
    void kill9() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished();
    }
    void send(const QString& command) { process_.write((command + QLatin1Char('\n')).toUtf8()); }
    // Sends a command and reads up to the line its answer ends with.
    QStringList ask(const QString& command, const QString& last = QString()) {
        send(command);
        QStringList lines;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                lines << line;
                if (last.isEmpty() ? true : line == last) return lines;
            }
            if (process_.state() != QProcess::Running) break;
            process_.waitForReadyRead(1000);
        }
        lines << QStringLiteral("error no answer to %1 (%2, exit %3)")
                     .arg(command, process_.state() == QProcess::Running ? "running" : "ended")
                     .arg(process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1);
        return lines;
    }
    bool bill(int stays, int table) {
        return ask(QStringLiteral("bill %1 %2").arg(stays).arg(table)).value(0) ==
               QLatin1String("ok");
    }
    bool voidStays(int stays) {
        return ask(QStringLiteral("void %1").arg(stays)).value(0) == QLatin1String("ok");
    }
    std::map<QString, qint64> state() {
        std::map<QString, qint64> fields;
        const QString line = ask(QStringLiteral("state")).value(0);
        for (const QString& pair : line.split(QLatin1Char(' ')).mid(1))
            fields[pair.section(QLatin1Char('='), 0, 0)] =
                pair.section(QLatin1Char('='), 1).toLongLong();
        return fields;
    }
    // The hall's changes as this counter copied them, a line each.
    QStringList dump() {
        QStringList lines = ask(QStringLiteral("dump"), QStringLiteral("end"));
        lines.removeLast();
        return lines;
    }
    const QString& name() const { return name_; }

private:
    QString home_, name_, clockAhead_, poll_;
    QProcess process_;
    int exitCode_ = 0;
};

// The server's changes as a counter's dump shows them.
QStringList ServerDump(QSqlDatabase& db) {
    QStringList lines;
    QSqlQuery select(db);
    select.exec(
        QStringLiteral("SELECT server_seq, id, counter, kind, coalesce(receipt, '-'), made_at"
                       " FROM changes ORDER BY server_seq"));
    while (select.next())
        lines << QStringLiteral("change %1 %2 %3 %4 %5 %6")
                     .arg(select.value(0).toString(), select.value(1).toString(),
                          select.value(2).toString(), select.value(3).toString(),
                          select.value(4).toString(), select.value(5).toString());
    return lines;
}

qint64 Scalar(QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next()) return -1;
    return query.value(0).toLongLong();
}

// Column by column: name, type, whether NULL is allowed, the default.
QStringList PostgresColumns(QSqlDatabase& db, const QString& table) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT column_name, data_type, is_nullable, coalesce(column_default, '')"
        " FROM information_schema.columns WHERE table_name = ? ORDER BY ordinal_position"));
    query.addBindValue(table);
    query.exec();
    QStringList columns;
    while (query.next())
        columns << QStringLiteral("%1 %2 %3 %4")
                       .arg(query.value(0).toString(), query.value(1).toString().toUpper(),
                            query.value(2).toString() == QLatin1String("NO") ? "NOT NULL" : "NULL",
                            query.value(3).toString().remove(QStringLiteral("::text")));
    return columns;
}

QStringList SqliteColumns(sqlite3* db, const char* table) {
    QStringList columns;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT name, type, \"notnull\" OR pk, coalesce(dflt_value, '') FROM pragma_table_info(?)",
        -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto text = [&](int i) {
            return QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
        };
        columns << QStringLiteral("%1 %2 %3 %4")
                       .arg(text(0), text(1).toUpper(),
                            sqlite3_column_int(statement, 2) ? "NOT NULL" : "NULL", text(3));
    }
    sqlite3_finalize(statement);
    return columns;
}

struct SqliteFile {
    sqlite3* db = nullptr;
    explicit SqliteFile(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db); }
    ~SqliteFile() { sqlite3_close(db); }
    bool exec(const QString& sql) {
        return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

HallChange MakeChange(Uuid7Generator& ids, const std::string& counter, std::string_view kind) {
    HallChange change;
    change.id = ids.nextText(1767225600000);
    change.stayId = ids.nextText(1767225600000);
    change.counter = counter;
    change.kind = std::string(kind);
    change.madeAt = 1767225600;
    return change;
}

using Counters = std::vector<std::unique_ptr<Counter>>;

// A failed check in a helper or lambda ends only that; this ends the test too.
#define STEP(call) \
    call;          \
    if (QTest::currentTestFailed()) return

// Everyone has all `made` changes, nothing waits, and each copy is the server's.
void CheckConverged(QSqlDatabase& pg, Counters& counters, qint64 made, const char* after) {
    const auto converged = [&] {
        for (auto& counter : counters) {
            auto state = counter->state();
            if (state["waiting"] != 0 || state["hall"] != made) return false;
        }
        return true;
    };
    QVERIFY2(QTest::qWaitFor(converged, 60000), after);
    const QStringList onServer = ServerDump(pg);
    QCOMPARE(onServer.size(), made);
    for (auto& counter : counters) QCOMPARE(counter->dump(), onServer);
}

// No stay lost, sent twice or billed twice; receipts the counter's own, once each.
void CheckHallLedger(QSqlDatabase& pg, qint64 made) {
    // No stay lost, sent twice or billed twice; receipts the counter's own, once each.
    QCOMPARE(Scalar(pg, QStringLiteral("SELECT count(DISTINCT id) FROM changes")), made);
    QCOMPARE(
        Scalar(pg, QStringLiteral(
                       "SELECT count(*) FROM (SELECT stay_id FROM changes WHERE kind = 'kapandi'"
                       " GROUP BY stay_id HAVING count(*) > 1) twice")),
        0);
    QCOMPARE(Scalar(pg, QStringLiteral(
                            "SELECT count(*) FROM changes c WHERE kind = 'kapandi'"
                            " AND NOT EXISTS (SELECT 1 FROM changes o WHERE o.stay_id = c.stay_id"
                            " AND o.kind = 'acildi')")),
             0);
    QCOMPARE(Scalar(pg, QStringLiteral("SELECT count(*) FROM changes WHERE kind = 'kapandi'"
                                       " AND receipt <> counter || '-' || lpad(substr(receipt, "
                                       "length(counter) + 2), 6, '0')")),
             0);
    QSqlQuery names(pg);
    QVERIFY(names.exec(QStringLiteral("SELECT DISTINCT counter FROM changes")));
    while (names.next()) {
        const QString name = names.value(0).toString();
        const qint64 bills = Scalar(
            pg,
            QStringLiteral("SELECT count(*) FROM changes WHERE kind = 'kapandi' AND counter = '%1'")
                .arg(name));
        QCOMPARE(
            Scalar(pg,
                   QStringLiteral(
                       "SELECT max(substr(receipt, 4)::bigint) FROM changes WHERE counter = '%1'")
                       .arg(name)),
            bills);
    }
}

}  // namespace

class HallServerTest final : public QObject {
    Q_OBJECT

private slots:
    void theTwoSidesKeepOneShapeOfChange();
    void aNewerSchemaIsRefusedAndLeftAlone();
    void serverSettingsAreReadAndChecked();
    void theStoreKeepsReceiptsAndTheCursor();
    void countersConvergeThroughRestartsDropsAndAnOutage();
    void aCounterKilledMidPushSendsEachChangeOnce();
    void pushesTakeTurnsSoNoNumberIsPassedOver();
    void aCounterWhoseClockIsOffIsToldAndKeepsTheServersOrder();
    void thePasswordComesFromPgpassAlone();
    void aChangeNobodyAnnouncedComesWithThePoll();
    void aSoakOfTenThousandStaysThroughRandomFaults();

private:
    QTemporaryDir scratch_;
};

void HallServerTest::theTwoSidesKeepOneShapeOfChange() {
    auto server = PgServer::shared();
    QVERIFY2(server, "no shared server: run through ctest, whose fixture starts it");
    QSqlDatabase pg = server->connect(server->newDatabase());
    QVERIFY(pg.isOpen());
    QCOMPARE(MigratePostgres(pg).outcome, MigrationResult::Outcome::Done);
    SqliteFile file(scratch_.filePath(QStringLiteral("shape.sqlite")));
    QCOMPARE(MigrateSqlite(file.db).outcome, MigrationResult::Outcome::Done);
    // Again: nothing is done twice.
    QCOMPARE(MigratePostgres(pg).version, LatestHallSchema());
    QCOMPARE(MigrateSqlite(file.db).version, LatestHallSchema());
    QCOMPARE(Scalar(pg, QStringLiteral("SELECT count(*) FROM schema_migrations")),
             LatestHallSchema());

    const QStringList server_ = PostgresColumns(pg, QString::fromLatin1(kServerChanges));
    QVERIFY(server_.size() > 5);
    QCOMPARE(server_.first(), QStringLiteral("server_seq BIGINT NOT NULL "));
    QCOMPARE(SqliteColumns(file.db, kHallCopy), server_);
    QCOMPARE(SqliteColumns(file.db, kOutbox), server_.mid(1));

    // The same rows taken or refused by the same checks on both.
    const QString good = QStringLiteral(
        "'019b76da-a87b-7000-8000-000000000001', '019b76da-a87b-7000-8000-000000000000', 'K2',"
        " 'kapandi', 3, 1767225600, 900000, 'K2-000001', 'ş'");
    struct Case {
        const char* what;
        QString values;
        bool taken;
    };
    const Case cases[] = {
        {"a bill", good, true},
        {"the same id again", good, true},
        {"no id", QString(good).replace("'019b76da-a87b-7000-8000-000000000001'", "NULL"), false},
        {"a short id", QString(good).replace("-000000000001'", "-00000000001'"), false},
        {"an unknown kind", QString(good).replace("'kapandi'", "'odendi'"), false},
        {"table 0", QString(good).replace(" 3,", " 0,"), false},
        {"a negative amount", QString(good).replace("900000", "-50000"), false},
        {"an empty receipt", QString(good).replace("'K2-000001'", "''"), false},
        {"no counter", QString(good).replace("'K2',", "'',"), false},
        {"a long body", QString(good).replace("'ş'", "'" + QString(4001, QChar(0x15F)) + "'"),
         false},
        {"the longest body",
         QString(good)
             .replace("'ş'", "'" + QString(4000, QChar(0x15F)) + "'")
             .replace("000000000001'", "000000000002'")
             .replace("K2-000001", "K2-000002"),
         true},
    };
    for (const Case& c : cases) {
        const QString insert =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (id) DO NOTHING");
        const bool sqliteTook = file.exec(insert.arg(kOutbox, kChangeColumnNames, c.values));
        const bool postgresTook =
            QSqlQuery(pg).exec(insert.arg(kServerChanges, kChangeColumnNames, c.values));
        QVERIFY2(sqliteTook == c.taken, c.what);
        QVERIFY2(postgresTook == c.taken, c.what);
    }
    QCOMPARE(Scalar(pg, QStringLiteral("SELECT count(*) FROM changes")), 2);
    // The server numbers each change; nobody else can.
    QVERIFY(
        !QSqlQuery(pg).exec(QStringLiteral("INSERT INTO changes (server_seq, %1) VALUES (99, %2)")
                                .arg(kChangeColumnNames, QString(good).replace("0001'", "0009'"))));
    // A receipt number is the hall's once.
    QVERIFY(!QSqlQuery(pg).exec(
        QStringLiteral("INSERT INTO changes (%1) VALUES (%2)")
            .arg(kChangeColumnNames, QString(good).replace("-000000000001'", "-000000000009'"))));
}

void HallServerTest::aNewerSchemaIsRefusedAndLeftAlone() {
    auto server = PgServer::shared();
    QVERIFY(server);
    QSqlDatabase pg = server->connect(server->newDatabase());
    QCOMPARE(MigratePostgres(pg).outcome, MigrationResult::Outcome::Done);
    QVERIFY(QSqlQuery(pg).exec(QStringLiteral("INSERT INTO schema_migrations VALUES (99, 0)")));
    const MigrationResult onServer = MigratePostgres(pg);
    QCOMPARE(onServer.outcome, MigrationResult::Outcome::Newer);
    QCOMPARE(onServer.version, 99);
    QCOMPARE(Scalar(pg, QStringLiteral("SELECT max(version) FROM schema_migrations")), 99);

    SqliteFile file(scratch_.filePath(QStringLiteral("newer.sqlite")));
    QCOMPARE(MigrateSqlite(file.db).outcome, MigrationResult::Outcome::Done);
    QVERIFY(file.exec(QStringLiteral("INSERT INTO schema_migrations VALUES (99, 0)")));
    QCOMPARE(MigrateSqlite(file.db).outcome, MigrationResult::Outcome::Newer);
    SqliteHallStore store(file.db);
    QVERIFY(!store.ready());
    QVERIFY(file.exec(QStringLiteral("SELECT count(*) FROM outbox")));
}

void HallServerTest::serverSettingsAreReadAndChecked() {
    struct Case {
        const char* address;
        const char* database;
        const char* user;
        const char* counter;
        bool set;
        bool problem;
    };
    const Case cases[] = {
        {"", "salon", "kasa", "K2", false, false},  // no server: the counter alone
        {"  ", "salon", "kasa", "K2", false, false},
        {"192.168.1.10", "salon", "kasa", "K2", true, false},
        {"/run/postgresql", "salon", "kasa", "bar_1", true, false},
        {"192.168.1.10", "", "kasa", "K2", false, true},
        {"192.168.1.10", "salon", "", "K2", false, true},
        {"192.168.1.10", "salon", "kasa", "", false, true},
        {"192.168.1.10", "salon", "kasa", "K 2", false, true},
        {"192.168.1.10", "salon", "kasa", "K2' application_name=x", false, true},
    };
    for (const Case& c : cases) {
        MemorySettingsStore store;
        store.values[{"Tarmuno", "Sunucu", "Adres"}] = c.address;
        store.values[{"Tarmuno", "Sunucu", "Veritabanı"}] = c.database;
        store.values[{"Tarmuno", "Sunucu", "Kullanıcı"}] = c.user;
        store.values[{"Tarmuno", "Sunucu", "Kasa"}] = c.counter;
        store.values[{"Tarmuno", "Sunucu", "Parola"}] = "not read";
        QString problem;
        const std::optional<ServerSettings> settings = ReadServerSettings(store, problem);
        QVERIFY2(settings.has_value() == c.set, c.counter);
        QVERIFY2(problem.isEmpty() != c.problem, c.counter);
        if (settings) {
            QCOMPARE(settings->address, QString::fromUtf8(c.address));
            QCOMPARE(settings->counter, QString::fromUtf8(c.counter));
        }
    }
}

void HallServerTest::theStoreKeepsReceiptsAndTheCursor() {
    SqliteFile file(scratch_.filePath(QStringLiteral("store.sqlite")));
    SqliteHallStore store(file.db);
    QVERIFY(store.ready());
    // Per counter, one after another; a bill rolled back gives its number back.
    QCOMPARE(store.takeReceipt("K2").value_or(""), "K2-000001");
    QCOMPARE(store.takeReceipt("K3").value_or(""), "K3-000001");
    QVERIFY(file.exec(QStringLiteral("BEGIN")));
    QCOMPARE(store.takeReceipt("K2").value_or(""), "K2-000002");
    QVERIFY(file.exec(QStringLiteral("ROLLBACK")));
    QCOMPARE(store.takeReceipt("K2").value_or(""), "K2-000002");

    Uuid7Generator ids([n = std::uint64_t{0}]() mutable { return ++n * 0x9e3779b97f4a7c15; });
    std::vector<HallChange> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(MakeChange(ids, "K2", kChangeOpened));
        QVERIFY(store.add(made.back()));
    }
    QCOMPARE(store.pending(10), made);
    QCOMPARE(store.pending(2).size(), std::size_t{2});
    QCOMPARE(store.pendingSince(), std::optional<std::int64_t>(1767225600));
    QVERIFY(store.sent({made[0].id, made[1].id}));
    QCOMPARE(store.pending(10), std::vector<HallChange>{made[2]});
    QVERIFY(!store.add(made[2]));  // the same change twice is one

    // Copies in the server's order only; a bad row moves nothing.
    made[0].serverSeq = 4;
    made[1].serverSeq = 7;
    QVERIFY(store.copy({made[0], made[1]}));
    QCOMPARE(store.cursor(), 7);
    made[2].serverSeq = 6;
    QVERIFY(!store.copy({made[2]}));
    HallChange bad = MakeChange(ids, "K2", "odendi");
    bad.serverSeq = 9;
    made[2].serverSeq = 8;
    QVERIFY(!store.copy({made[2], bad}));
    QCOMPARE(store.cursor(), 7);
    QCOMPARE(store.hallChanges().size(), std::size_t{2});
    QVERIFY(store.copy({made[2]}));
    QCOMPARE(store.hallChanges().back(), made[2]);
}

void HallServerTest::countersConvergeThroughRestartsDropsAndAnOutage() {
    auto server = PgServer::own(scratch_.path());
    QVERIFY(server);
    const QString database = server->newDatabase();
    QSqlDatabase pg = server->connect(database);
    std::vector<std::unique_ptr<Counter>> counters;
    for (const char* name : {"K1", "K2", "K3"})
        // No poll for the test's length: what a counter has, a notification,
        // its own push or a reconnect's catching up brought.
        counters.push_back(std::make_unique<Counter>(
            scratch_.filePath(QString::fromLatin1(name)), QString::fromLatin1(name), *server,
            database, QString(), QString(), QString(), QStringLiteral("3600000")));
    const auto allAt = [&](const char* field, qint64 atLeast) {
        for (auto& counter : counters)
            if (counter->state()[QString::fromLatin1(field)] < atLeast) return false;
        return true;
    };
    qint64 made = 0;
    const auto everyoneBills = [&](int stays) {
        for (auto& counter : counters) {
            QVERIFY(counter->bill(stays, 1 + static_cast<int>(made % 9)));
            made += 2 * stays;
        }
    };
    const auto checkConverged = [&](const char* after) {
        CheckConverged(pg, counters, made, after);
    };
    // A change on one counter reaches the others by notification alone.
    const auto checkLive = [&](const char* after) {
        const qint64 before = counters[1]->state()["hall"];
        QVERIFY(counters[0]->bill(1, 9));
        made += 2;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return counters[1]->state()["hall"] == before + 2 &&
                                counters[2]->state()["hall"] == before + 2;
                     },
                     10000),
                 after);
    };

    const auto states = [&] {
        QString text;
        for (auto& counter : counters)
            text += counter->ask(QStringLiteral("state")).join(QLatin1Char('/')) + QLatin1Char(' ');
        return text.toUtf8();
    };
    QVERIFY2(QTest::qWaitFor([&] { return allAt("connects", 1); }, 20000), states().constData());
    STEP(everyoneBills(20));
    STEP(checkConverged("at the start"));
    STEP(checkLive("at the start"));

    pg.close();
    QVERIFY(server->fault("restart"));
    QVERIFY(pg.open());
    STEP(everyoneBills(20));
    // Each finds out at its next query or heartbeat, and comes back.
    QVERIFY(QTest::qWaitFor([&] { return allAt("connects", 2); }, 30000));
    STEP(checkConverged("after a restart"));
    STEP(checkLive("after a restart: listening again"));

    QCOMPARE(
        Scalar(pg, QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                  " WHERE application_name LIKE 'tarmuno-%'")),
        6);
    STEP(everyoneBills(20));
    QVERIFY(QTest::qWaitFor([&] { return allAt("connects", 3); }, 30000));
    STEP(checkConverged("after their connections were ended"));
    STEP(checkLive("after their connections were ended: listening again"));

    // Down for 15 s, past a heartbeat and several tries to come back, while
    // every counter bills and voids.
    pg.close();
    QElapsedTimer down;
    down.start();
    QVERIFY(server->fault("halt"));
    STEP(everyoneBills(10));
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (auto& counter : counters)
                if (counter->state()["connected"] != 0) return false;
            return true;
        },
        30000));
    for (auto& counter : counters) {
        QVERIFY(counter->voidStays(5));
        made += 5;
    }
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 15000 - down.elapsed())));
    STEP(everyoneBills(10));
    for (auto& counter : counters) QCOMPARE(counter->state()["waiting"], 45);
    QVERIFY(server->fault("resume"));
    QVERIFY(pg.open());
    STEP(checkConverged("after the server was down"));
    STEP(CheckHallLedger(pg, made));
    for (auto& counter : counters) QCOMPARE(counter->finish(), 0);
}

void HallServerTest::aCounterKilledMidPushSendsEachChangeOnce() {
    auto server = PgServer::shared();
    QVERIFY(server);
    const QString database = server->newDatabase();
    QSqlDatabase pg = server->connect(database);
    const QString home = scratch_.filePath(QStringLiteral("killed"));
    Counter counter(home, QStringLiteral("K7"), *server, database);
    QVERIFY(QTest::qWaitFor([&] { return counter.state()["connects"] >= 1; }, 20000));
    // Killed while it bills and the worker sends, once some are on the server.
    counter.send(QStringLiteral("bill 5000 4"));
    QVERIFY(QTest::qWaitFor(
        [&] { return Scalar(pg, QStringLiteral("SELECT count(*) FROM changes")) > 0; }, 30000));
    counter.kill9();
    QVERIFY(Scalar(pg, QStringLiteral("SELECT count(*) FROM changes")) < 10000);
    counter.start();
    const auto state = [&] { return counter.state(); };
    QVERIFY(QTest::qWaitFor([&] { return state()["waiting"] == 0 && state()["connects"] >= 1; },
                            30000));
    // What the file kept is on the server once, every receipt with it.
    SqliteFile file(home + QStringLiteral("/ledger.sqlite"));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(file.db, "SELECT last FROM receipt_numbers WHERE counter = 'K7'", -1,
                       &statement, nullptr);
    QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
    const qint64 bills = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    QVERIFY(bills > 0);
    QCOMPARE(Scalar(pg, QStringLiteral("SELECT count(*) FROM changes")), 2 * bills);
    QCOMPARE(Scalar(pg, QStringLiteral("SELECT count(DISTINCT receipt) FROM changes")), bills);
    QVERIFY(QTest::qWaitFor([&] { return state()["hall"] == 2 * bills; }, 15000));
    QCOMPARE(counter.dump(), ServerDump(pg));
    QCOMPARE(counter.finish(), 0);
}

void HallServerTest::pushesTakeTurnsSoNoNumberIsPassedOver() {
    // A counter's push numbered before another's but committed after it
    // would be passed over by a copy made in between, for good. So pushes
    // take turns: here another counter is held in the middle of its push.
    auto server = PgServer::shared();
    QVERIFY(server);
    const QString database = server->newDatabase();
    QSqlDatabase pg = server->connect(database);
    QCOMPARE(MigratePostgres(pg).outcome, MigrationResult::Outcome::Done);
    QSqlDatabase other = server->connect(database);
    QVERIFY(other.transaction());
    QVERIFY(
        QSqlQuery(other).exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kPushLock)));
    QVERIFY(QSqlQuery(other).exec(
        QStringLiteral(
            "INSERT INTO changes (%1) VALUES ('019b76da-a87b-7000-8000-000000000001',"
            " '019b76da-a87b-7000-8000-000000000000', 'K0', 'acildi', 1, 1767225600, 0, NULL, '')")
            .arg(kChangeColumnNames)));
    Counter counter(scratch_.filePath(QStringLiteral("turns")), QStringLiteral("K6"), *server,
                    database);
    QVERIFY(QTest::qWaitFor([&] { return counter.state()["connects"] >= 1; }, 20000));
    QVERIFY(counter.bill(1, 2));
    // Its push waits for the other's to end: 3 s, past the milliseconds a
    // push takes on this socket, nothing of it is on the server.
    QTest::qWait(3000);
    QCOMPARE(Scalar(pg, QStringLiteral("SELECT count(*) FROM changes")), 0);
    QVERIFY(other.commit());
    QVERIFY(QTest::qWaitFor([&] { return counter.state()["hall"] == 3; }, 10000));
    QCOMPARE(counter.dump().value(0).section(QLatin1Char(' '), 1, 3),
             QStringLiteral("1 019b76da-a87b-7000-8000-000000000001 K0"));
    QCOMPARE(counter.finish(), 0);
}

void HallServerTest::aCounterWhoseClockIsOffIsToldAndKeepsTheServersOrder() {
    auto server = PgServer::shared();
    QVERIFY(server);
    const QString database = server->newDatabase();
    QSqlDatabase pg = server->connect(database);
    Counter ahead(scratch_.filePath(QStringLiteral("ahead")), QStringLiteral("K8"), *server,
                  database, {}, QStringLiteral("+2m"));
    Counter right(scratch_.filePath(QStringLiteral("right")), QStringLiteral("K9"), *server,
                  database);
    QVERIFY(QTest::qWaitFor(
        [&] { return ahead.state()["connects"] >= 1 && right.state()["connects"] >= 1; }, 20000));
    const qint64 offset = ahead.state()["offset"];
    QVERIFY2(offset >= 118 && offset <= 122, qPrintable(QString::number(offset)));
    QVERIFY(std::abs(right.state()["offset"]) <= 2);
    // Turn about, each waiting for the other's to reach the server.
    for (int i = 0; i < 3; ++i) {
        for (Counter* counter : {&ahead, &right}) {
            const qint64 expected = Scalar(pg, QStringLiteral("SELECT count(*) FROM changes")) + 2;
            QVERIFY(counter->bill(1, 5));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return Scalar(pg, QStringLiteral("SELECT count(*) FROM changes")) >= expected;
                },
                10000));
        }
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return ahead.state()["hall"] == 12 && right.state()["hall"] == 12; }, 10000));
    const QStringList onServer = ServerDump(pg);
    QCOMPARE(ahead.dump(), onServer);
    QCOMPARE(right.dump(), onServer);
    // In the server's order the counter ahead's times run back two minutes at
    // each turn: kept as given, not put in order of time.
    int backwards = 0;
    for (qsizetype i = 1; i < onServer.size(); ++i)
        backwards += onServer[i].section(QLatin1Char(' '), 6).toLongLong() + 60 <
                     onServer[i - 1].section(QLatin1Char(' '), 6).toLongLong();
    QCOMPARE(backwards, 3);
    QCOMPARE(ahead.finish(), 0);
    QCOMPARE(right.finish(), 0);
}

void HallServerTest::thePasswordComesFromPgpassAlone() {
    auto server =
        PgServer::own(scratch_.filePath(QStringLiteral("pgpass")) + QStringLiteral("-server"));
    QVERIFY(server);
    const QString database = server->newDatabase();
    QSqlDatabase pg = server->connect(database);
    QVERIFY(QSqlQuery(pg).exec(QStringLiteral("CREATE ROLE kasa LOGIN PASSWORD 'gizli-parola'")));
    QVERIFY(QSqlQuery(pg).exec(QStringLiteral("GRANT ALL ON DATABASE %1 TO kasa").arg(database)));
    QVERIFY(QSqlQuery(pg).exec(QStringLiteral("GRANT ALL ON SCHEMA public TO kasa")));
    // That role with its password, everyone else as the fixture made them.
    QFile hba(server->folder() + QStringLiteral("/data/pg_hba.conf"));
    QVERIFY(hba.open(QIODevice::ReadOnly));
    const QByteArray rest = hba.readAll();
    hba.close();
    QVERIFY(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hba.write("local all kasa scram-sha-256\n" + rest);
    hba.close();
    QVERIFY(QSqlQuery(pg).exec(QStringLiteral("SELECT pg_reload_conf()")));

    const auto home = [&](const char* name, const char* pgpassMode) {
        const QString folder = scratch_.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder + QStringLiteral("/.config/Tarmuno"));
        if (pgpassMode) {
            QFile pgpass(folder + QStringLiteral("/.pgpass"));
            if (pgpass.open(QIODevice::WriteOnly))
                pgpass.write(QStringLiteral("%1:*:%2:kasa:gizli-parola\n")
                                 .arg(server->folder(), database)
                                 .toUtf8());
            pgpass.close();
            pgpass.setPermissions(QLatin1String(pgpassMode) == QLatin1String("0600")
                                      ? QFile::ReadOwner | QFile::WriteOwner
                                      : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        }
        return folder;
    };
    Counter withPgpass(home("with", "0600"), QStringLiteral("K1"), *server, database,
                       QStringLiteral("kasa"));
    // libpq takes no ~/.pgpass others can read; and a password in the
    // settings file is never used.
    Counter readable(home("readable", "0644"), QStringLiteral("K2"), *server, database,
                     QStringLiteral("kasa"));
    Counter none(home("none", nullptr), QStringLiteral("K3"), *server, database,
                 QStringLiteral("kasa"), {},
                 QStringLiteral("Parola=gizli-parola\nPassword=gizli-parola\n"));
    QVERIFY(QTest::qWaitFor([&] { return withPgpass.state()["connects"] >= 1; }, 20000));
    // The others have tried for 3 s, half a second, then one and two later:
    // long enough for each to have been refused at least three times.
    QTest::qWait(3000);
    QCOMPARE(readable.state()["connects"], 0);
    QCOMPARE(none.state()["connects"], 0);
    QVERIFY(withPgpass.bill(1, 1));
    QVERIFY(QTest::qWaitFor([&] { return withPgpass.state()["hall"] == 2; }, 10000));
}

void HallServerTest::aChangeNobodyAnnouncedComesWithThePoll() {
    auto server = PgServer::shared();
    QVERIFY(server);
    const QString database = server->newDatabase();
    QSqlDatabase pg = server->connect(database);
    Counter counter(scratch_.filePath(QStringLiteral("poll")), QStringLiteral("K5"), *server,
                    database);
    QVERIFY(QTest::qWaitFor([&] { return counter.state()["connects"] >= 1; }, 20000));
    QVERIFY(
        QSqlQuery(pg).exec(QStringLiteral("ALTER TABLE changes DISABLE TRIGGER changes_notify")));
    QVERIFY(QSqlQuery(pg).exec(
        QStringLiteral(
            "INSERT INTO changes (%1) VALUES ('019b76da-a87b-7000-8000-000000000001',"
            " '019b76da-a87b-7000-8000-000000000000', 'K0', 'acildi', 1, 1767225600, 0, NULL, '')")
            .arg(kChangeColumnNames)));
    // Within the 10 s poll and a margin for a loaded machine.
    QVERIFY(QTest::qWaitFor([&] { return counter.state()["hall"] == 1; }, 20000));
    QCOMPARE(counter.finish(), 0);
}

void HallServerTest::aSoakOfTenThousandStaysThroughRandomFaults() {
    auto server = PgServer::own(scratch_.filePath(QStringLiteral("soak-server")));
    QVERIFY(server);
    const QString database = server->newDatabase();
    QSqlDatabase pg = server->connect(database);
    Counters counters;
    for (const char* name : {"S1", "S2", "S3"})
        counters.push_back(std::make_unique<Counter>(scratch_.filePath(QString::fromLatin1(name)),
                                                     QString::fromLatin1(name), *server, database));
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (auto& counter : counters)
                if (counter->state()["connects"] < 1) return false;
            return true;
        },
        20000));
    // The same faults in the same order every run.
    std::mt19937 random(34);
    qint64 made = 0;
    int restarts = 0;
    for (int round = 0; round < 17; ++round) {
        for (auto& counter : counters) {
            const int stays = 150 + static_cast<int>(random() % 101);  // 200 a round on average
            QVERIFY(counter->bill(stays, 1 + static_cast<int>(random() % 12)));
            const int voids = static_cast<int>(random() % 8);
            QVERIFY(counter->voidStays(voids));
            made += 2 * stays + voids;
        }
        switch (random() % 4) {
            case 0:
                break;
            case 1: {  // one counter's connections ended
                const QString name = counters[random() % counters.size()]->name();
                QVERIFY(
                    Scalar(pg, QStringLiteral(
                                   "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                   " WHERE application_name = 'tarmuno-%1'")
                                   .arg(name)) >= 0);
                break;
            }
            case 2:  // everyone's
                QVERIFY(
                    Scalar(pg, QStringLiteral(
                                   "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                   " WHERE application_name LIKE 'tarmuno-%'")) >= 0);
                break;
            default:  // the server restarted, at most three times
                if (restarts++ < 3) {
                    pg.close();
                    QVERIFY(server->fault("restart"));
                    QVERIFY(pg.open());
                }
                break;
        }
    }
    QVERIFY(made >= 20000);
    STEP(CheckConverged(pg, counters, made, "after the soak"));
    STEP(CheckHallLedger(pg, made));
    for (auto& counter : counters) QCOMPARE(counter->finish(), 0);
}

QTEST_GUILESS_MAIN(HallServerTest)
#include "hall_server_test.moc"
