// Two counters of one hall as the program runs them, each with its own HOME
// and ledger, against a real server of the test's own: a stay opened and
// billed on one shows in the other's Masalar, through a restart of the
// server and while it is away, and nothing is lost or doubled. This process
// is counter K2, with its Masalar; K1 is hall_ledger_probe.
#include "../../ledger/hall_link.hpp"
#include "../../tests/test_support.hpp"
#include "pg_server.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/platform/qt_platform.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/tariff/tariff_window.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "tarmuno/ui/window_set/tables_window.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace tarmuno;
using namespace tarmuno::ui;
using namespace tarmuno::ui::testing;

namespace {

void WriteSettings(const QString& folder, const PgServer& server, const QString& database,
                   const QString& counter) {
    QDir().mkpath(folder + QStringLiteral("/Tarmuno"));
    QFile file(folder + QStringLiteral("/Tarmuno/Tarmuno.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Sunucu]\nAdres=%1\nVeritabanı=%2\nKullanıcı=%3\nKasa=%4\n")
                   .arg(server.folder(), database, server.superuser(), counter)
                   .toUtf8());
}

// Counter K1: the probe, asked a line at a time.
class Probe {
public:
    explicit Probe(const QString& home) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            environment.remove(QString::fromLatin1(name));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(HALL_LEDGER_PROBE), {QStringLiteral("300")});
        process_.waitForStarted();
    }
    ~Probe() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }
    QString ask(const QString& command) {
        process_.write((command + QLatin1Char('\n')).toUtf8());
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < 20000) process_.waitForReadyRead(200);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Asks `command` until the answer is `answer`, for up to 20 s; the last answer.
    QString askUntil(const QString& command, const QString& answer) {
        QString last;
        QElapsedTimer waited;
        waited.start();
        while ((last = ask(command)) != answer && waited.elapsed() < 20000) QTest::qWait(100);
        return last;
    }

private:
    QProcess process_;
};

// The other counters' tables as Masalar lists them: "K1 3" a row.
QStringList Others(const TablesWindow& tables) {
    const auto* others = tables.findChild<QTableWidget*>(QStringLiteral("Diğer kasalar"));
    QStringList rows;
    if (!others || others->isHidden()) return {QStringLiteral("<no list>")};
    for (int row = 0; row < others->rowCount(); ++row)
        rows << others->item(row, 0)->text() + QLatin1Char(' ') + others->item(row, 1)->text();
    return rows;
}

// What Masalar notes beside the other counters' table in `row`.
QString Note(const TablesWindow& tables, int row) {
    const auto* others = tables.findChild<QTableWidget*>(QStringLiteral("Diğer kasalar"));
    return others && row < others->rowCount() ? others->item(row, 4)->text() : QStringLiteral("<none>");
}

}  // namespace

class HallProgramTest : public QObject {
    Q_OBJECT

    QTemporaryDir scratch_;

private slots:
    void aBillOnOneCounterShowsInTheOthersMasalarThroughRestartAndOutage() {
        std::unique_ptr<PgServer> server = PgServer::own(scratch_.filePath(QStringLiteral("pg")));
        QVERIFY(server);
        const QString database = server->newDatabase();
        const QString k1 = scratch_.filePath(QStringLiteral("k1"));
        WriteSettings(k1 + QStringLiteral("/.config"), *server, database, QStringLiteral("K1"));
        WriteSettings(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")), *server, database,
                      QStringLiteral("K2"));

        // K2, here, as the program is one.
        QtSettingsStore store;
        QString problem;
        const std::optional<ServerSettings> settings = ReadServerSettings(store, problem);
        QVERIFY2(settings, qPrintable(problem));
        RecordingMessages messages;
        const std::string path = SqliteLedger::fileName();
        SqliteLedger ledger(path, messages);
        ledger.setCounter("K2");
        ledger.open();
        SyncTiming timing;
        timing.heartbeat = timing.firstRetry = std::chrono::milliseconds(300);
        timing.lastRetry = std::chrono::milliseconds(600);
        QtHallLink link(*settings, path, timing);
        const QtClock clock;
        WindowSet windows(WindowSet::qtWindows(store, clock, &ledger),
                          scratch_.filePath(QStringLiteral("k2-windows")));
        QVERIFY(windows.openRemembered());  // table 1, free
        windows.setHall(&link, {});
        TablesWindow* tables = windows.showTables();
        QVERIFY(tables);
        TARMUNO_TRY_COMPARE(tables->serverState(), QStringLiteral("sunucu: bağlı"));
        QCOMPARE(Others(*tables), QStringList());

        Probe one(k1);
        QCOMPARE(one.askUntil(QStringLiteral("state"), QStringLiteral("state connected=1 waiting=0")),
                 QStringLiteral("state connected=1 waiting=0"));
        const QString first = one.ask(QStringLiteral("open 3")).section(QLatin1Char(' '), 1);
        QVERIFY(!first.isEmpty());
        TARMUNO_TRY_COMPARE(Others(*tables), QStringList{QStringLiteral("K1 3")});
        // The same table started here too: both kept, K1's marked.
        tables->selectTable(1);
        const QString onOne = one.ask(QStringLiteral("open 1")).section(QLatin1Char(' '), 1);
        TARMUNO_TRY_COMPARE(Others(*tables), (QStringList{"K1 1", "K1 3"}));
        QCOMPARE(Note(*tables, 0), QString());
        auto* start = tables->findChild<QPushButton*>(QStringLiteral("Başlat"));
        QCOMPARE(tables->selectedTable(), 1);
        start->click();
        QVERIFY(windows.table(1)->isStarted());
        TARMUNO_TRY_COMPARE(Note(*tables, 0), QStringLiteral("iki kasada açık"));
        QCOMPARE(Note(*tables, 1), QString());
        QCOMPARE(one.ask(QStringLiteral("bill ") + onOne), QStringLiteral("ok K1-1"));
        QCOMPARE(one.ask(QStringLiteral("bill ") + first), QStringLiteral("ok K1-2"));
        TARMUNO_TRY_COMPARE(Others(*tables), QStringList());

        // Restarted: both come back, and a stay opened after shows.
        QVERIFY(server->fault("restart"));
        const QString second = one.ask(QStringLiteral("open 4")).section(QLatin1Char(' '), 1);
        QVERIFY(!second.isEmpty());
        static_cast<void>(QTest::qWaitFor(
            [&] { return Others(*tables) == QStringList{QStringLiteral("K1 4")}; }, 20000));
        QCOMPARE(Others(*tables), QStringList{QStringLiteral("K1 4")});

        // Away: K1 bills on, its changes wait, and its shift does not close.
        QVERIFY(server->fault("halt"));
        QCOMPARE(one.ask(QStringLiteral("bill ") + second), QStringLiteral("ok K1-3"));
        QCOMPARE(one.askUntil(QStringLiteral("state"), QStringLiteral("state connected=0 waiting=1")),
                 QStringLiteral("state connected=0 waiting=1"));
        QCOMPARE(one.ask(QStringLiteral("close")), QStringLiteral("refused waiting=1"));
        TARMUNO_TRY_VERIFY(tables->serverState().startsWith(QStringLiteral("sunucu yok")));
        QCOMPARE(Others(*tables), QStringList{QStringLiteral("K1 4")});  // as last known

        QVERIFY(server->fault("resume"));
        QCOMPARE(one.askUntil(QStringLiteral("state"), QStringLiteral("state connected=1 waiting=0")),
                 QStringLiteral("state connected=1 waiting=0"));
        QCOMPARE(one.ask(QStringLiteral("close")), QStringLiteral("closed 1"));
        static_cast<void>(QTest::qWaitFor([&] { return Others(*tables).isEmpty(); }, 20000));
        QCOMPARE(Others(*tables), QStringList());
        TARMUNO_TRY_COMPARE(tables->serverState(), QStringLiteral("sunucu: bağlı"));

        // Each change on the server once, in K1's order.
        QSqlDatabase pg = server->connect(database);
        QSqlQuery changes(pg);
        QVERIFY(changes.exec(QStringLiteral(
            "SELECT kind, coalesce(receipt, '-') FROM changes WHERE counter = 'K1'"
            " ORDER BY server_seq")));
        QStringList kinds;
        while (changes.next())
            kinds << changes.value(0).toString() + QLatin1Char(' ') + changes.value(1).toString();
        QCOMPARE(kinds, (QStringList{"acildi -", "acildi -", "kapandi K1-000001",
                                     "kapandi K1-000002", "acildi -", "kapandi K1-000003",
                                     "vardiya -"}));

        // K2's copy of the hall, as the program's --ledger --salon reads it.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                std::string why;
                const auto copy = SqliteHallStore::open(path, why);
                if (!copy) return false;
                const std::vector<HallChange> hall = copy->hallChanges();
                return std::count_if(hall.begin(), hall.end(), [](const HallChange& change) {
                           return change.counter == "K1";
                       }) == 7;
            },
            20000));
        QProcess cli;
        cli.start(QStringLiteral(TARMUNO_BINARY),
                  {QStringLiteral("--ledger"), QStringLiteral("--salon")});
        QVERIFY(cli.waitForFinished(30000));
        const QStringList all =
            QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!all.isEmpty());
        // K1's three bills; K2's own stay, open here, may be among the rest.
        const QStringList lines = QStringList{all.first()} + all.filter(QRegularExpression(QStringLiteral("^K1;")));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("kasa;masa;acilis;kapanis;ucret;fis;durum"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("K1;3;")) &&
                     lines[1].endsWith(QStringLiteral(";500000;K1-000002;kapandi")),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("K1;1;")) &&
                     lines[2].endsWith(QStringLiteral(";500000;K1-000001;kapandi")),
                 qPrintable(lines[2]));
        QVERIFY2(lines[3].endsWith(QStringLiteral(";500000;K1-000003;kapandi")), qPrintable(lines[3]));

        // Both away, one table started on each: after the server is back,
        // each counter keeps its own and sees the other's, marked.
        QVERIFY(server->fault("halt"));
        TARMUNO_TRY_VERIFY(tables->serverState().startsWith(QStringLiteral("sunucu yok")));
        Form01* second_window = windows.open();
        QVERIFY(second_window);
        const int shared = second_window->windowNumber();
        QCOMPARE(
            one.askUntil(QStringLiteral("state"), QStringLiteral("state connected=0 waiting=0")),
            QStringLiteral("state connected=0 waiting=0"));
        const QString onOneAway =
            one.ask(QStringLiteral("open %1").arg(shared)).section(QLatin1Char(' '), 1);
        QVERIFY(!onOneAway.isEmpty());
        tables->selectTable(shared);
        QCOMPARE(tables->selectedTable(), shared);
        start->click();
        QVERIFY(windows.table(shared)->isStarted());
        QCOMPARE(Others(*tables), QStringList());  // K1's start not known yet

        // Away, the tariff is the hall's and stays as it is; back, it saves.
        windows.setTariffStore(&ledger);
        TariffWindow* tariff = windows.showTariff();
        QVERIFY(tariff);
        const QString tariffFile = scratch_.filePath(QStringLiteral("standart.tarife"));
        {
            QFile file(tariffFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                "tarmuno-tarife 1\nad \"Standart\"\nsürüm 1\nsaat-ücreti 500000\n"
                "bant \"Akşam\" Pzt-Paz 18:00-02:00 600000\n");
        }
        QVERIFY(tariff->importFile(tariffFile));
        const QString refused = QStringLiteral("sunucu yok: tarife değişikliği yapılamaz");
        QVERIFY(!tariff->save());
        QCOMPARE(tariff->status(), refused);
        QVERIFY(!tariff->stopTariff());  // refused before it asks
        QCOMPARE(tariff->status(), refused);
        QVERIFY(!ledger.inForce());
        QVERIFY(tariff->hasUnsavedEdits());

        QVERIFY(server->fault("resume"));
        const QString both = QStringLiteral("K1 %1").arg(shared);
        TARMUNO_TRY_COMPARE(Others(*tables), QStringList{both});
        TARMUNO_TRY_COMPARE(tables->serverState(), QStringLiteral("sunucu: bağlı"));
        QCOMPARE(Note(*tables, 0), QStringLiteral("iki kasada açık"));
        QVERIFY(windows.table(shared)->isStarted());
        QVERIFY(tariff->save());
        QCOMPARE(tariff->status(), QStringLiteral("Tarife kaydedildi: sürüm 1."));
        QVERIFY(ledger.inForce());
        // K1 has K2's table 1 from before and now this one, beside its own.
        const QString k1Sees = QStringLiteral("others K2:1 K2:%1").arg(shared);
        QCOMPARE(one.askUntil(QStringLiteral("others"), k1Sees), k1Sees);
        QCOMPARE(
            one.askUntil(QStringLiteral("state"), QStringLiteral("state connected=1 waiting=0")),
            QStringLiteral("state connected=1 waiting=0"));
        // On the server, both starts, once each, and neither stay closed.
        QSqlDatabase back = server->connect(database);  // the first went with the server
        QSqlQuery opens(back);
        opens.prepare(
            QStringLiteral("SELECT counter, kind FROM changes WHERE table_no = ? AND made_at >= ("
                           " SELECT max(made_at) FROM changes WHERE kind = 'vardiya') ORDER BY "
                           "counter, server_seq"));
        opens.addBindValue(shared);
        QVERIFY(opens.exec());
        QStringList opened;
        while (opens.next())
            opened << opens.value(0).toString() + QLatin1Char(' ') + opens.value(1).toString();
        QCOMPARE(opened, (QStringList{"K1 acildi", "K2 acildi"}));
        QCOMPARE(messages.notices, std::vector<std::string>());
    }
};

int main(int argc, char** argv) {
    isolateHome();
    QApplication app(argc, argv);
    HallProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hall_program_test.moc"
