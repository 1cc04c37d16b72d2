// The till's part of the ledger on real SQLite files: a first-schema file
// migrated (and killed while it is), voids, shift closes and their Z
// reports, the events, and the command line's view of them at a chosen hour.
#include "ledger_test_support.hpp"
#include "tarmuno/fee.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace tarmuno;
using namespace tarmuno::ui;
using namespace tarmuno::ui::testing;

namespace {

// The first schema exactly as the program before this one made it.
const char* const kFirstSchema =
    "PRAGMA journal_mode = WAL;"
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS kalislar("
    " id INTEGER PRIMARY KEY,"
    " gun TEXT NOT NULL,"
    " acilis TEXT NOT NULL,"
    " kapanis TEXT,"
    " baslangic TEXT NOT NULL,"
    " cikis TEXT NOT NULL,"
    " dakika INTEGER NOT NULL,"
    " saat_ucreti INTEGER NOT NULL,"
    " ucret INTEGER NOT NULL,"
    " calisma TEXT NOT NULL,"
    " pencere INTEGER NOT NULL,"
    " durum TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS kalislar_gun ON kalislar(gun, acilis, id);"
    "PRAGMA user_version = 1;"
    "COMMIT;";

Stay billed(const char* closed, int window, std::int64_t fee, const char* start = "10:00") {
    Stay stay;
    stay.closed = ParseDateTime(closed);
    stay.opened = *stay.closed;
    stay.opened.hour = stay.opened.hour > 0 ? stay.opened.hour - 1 : 0;
    stay.start = start;
    stay.exit = "11:00";
    stay.minutes = 60;
    stay.rate = fee;  // an hour's fee under the fee rule
    stay.fee = fee;
    stay.working = "1 sa 0 dk × 500000 = 500000 → 500000";
    stay.window = window;
    return stay;
}

// Its exit `minutes` after a 10:00 start, priced as a window prices it.
void pricedFor(Stay& stay, int minutes) {
    const int end = 10 * 60 + minutes;
    stay.start = "10:00";
    stay.exit = QStringLiteral("%1:%2").arg(end / 60 % 24, 2, 10, QLatin1Char('0'))
                    .arg(end % 60, 2, 10, QLatin1Char('0')).toStdString();
    const FeeWorking working = PriceStay(stay.start, stay.exit, static_cast<double>(stay.rate));
    stay.minutes = working.stayMinutes();
    stay.fee = working.feeAmount;
}

// Borrows billed() for the fixed figures, then turns its closing time into the opening time. The
// copy has to come before the reset, which is what makes the stay open. The fee of 150000 is the
// amount so far; a test that bills the stay later sets its own.
Stay running(const char* opened, int window) {
    Stay stay = billed(opened, window, 150000, "12:45");
    stay.opened = *stay.closed;
    stay.closed.reset();
    return stay;
}

}  // namespace

class ShiftLedgerTest : public QObject {
    Q_OBJECT

private:
    // Owns the test's whole world, data and settings alike. Replacing it in init() deletes the
    // folder of the test before.
    std::unique_ptr<QTemporaryDir> home_;
    QString data() const { return home_->path() + "/data"; }
    QString folder() const { return data() + "/Tarmuno"; }
    QString file() const { return folder() + "/defter.sqlite"; }
    // The files a migration set aside, by name and without their folder. The list is empty when
    // the folder does not exist yet.
    QStringList copies() const { return QDir(folder()).entryList({"defter.sqlite.v1-*"}, QDir::Files); }

    // A first-schema ledger with `rows` closed stays, written as the
    // program before this one wrote them.
    void makeFirstSchemaFile(const QString& path, int rows) {
        QDir().mkpath(QFileInfo(path).path());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, kFirstSchema, nullptr, nullptr, nullptr), SQLITE_OK);
        // One transaction for all the rows: left to themselves, the 60000 inserts of the kill test
        // would each be a commit of its own.
        QCOMPARE(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(
                     db,
                     "INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis, dakika,"
                     " saat_ucreti, ucret, calisma, pencere, durum) VALUES('2026-12-24',"
                     " '2026-12-24T09:00:00', '2026-12-24T10:00:00', ?1, '10:00', 60, 500000,"
                     " 500000, '1 sa 0 dk × 500000 = 500000 → 500000', 1, 'kapandi')",
                     -1, &insert, nullptr),
                 SQLITE_OK);
        for (int i = 1; i <= rows; ++i) {
            // A start text of its own for each row, so lost or mixed-up rows show. As text, the
            // greatest of 500 rows is "09:00-99" and of 60000 rows "09:00-9999", which is what
            // max(baslangic) compares in the migration tests.
            const std::string start = "09:00-" + std::to_string(i);
            // SQLite takes its own copy of the text, because the binding outlives `start`:
            // sqlite3_reset readies the statement for the next row but keeps what was bound.
            sqlite3_bind_text(insert, 1, start.c_str(), -1, SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        // Finalized before the close, since sqlite3_close refuses a connection that still has a
        // statement. Closing the last connection also folds the -wal into the file, which leaves
        // the ledger in one piece for the tests to copy or compare.
        sqlite3_finalize(insert);
        QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Runs one probe command on this test's ledger in a process of its own and gives back what it
    // said. It adds no preloaded library, so the failure tests use it for the start that has to
    // succeed.
    QString probe(const QString& command) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data());
        return probeSays({QStringLiteral(LEDGER_PROBE), command}, env);
    }

    // The built program, without a display, at `fakeTime` when one is given.
    Run tarmuno(const QStringList& arguments, const QString& fakeTime = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data());
        env.insert("XDG_CONFIG_HOME", home_->path() + "/config");
        QStringList command;
        if (!fakeTime.isEmpty()) command << "bash" << WITH_LIBFAKETIME << fakeTime;
        return runWithoutDisplay(command << TARMUNO_BINARY << arguments, env);
    }
    QMap<QString, QByteArray> snapshot() const { return filesOf(folder()); }
    void writeSettings(const QByteArray& text) const {
        QDir().mkpath(home_->path() + "/config/Tarmuno");
        QFile settings(home_->path() + "/config/Tarmuno/Tarmuno.conf");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(text);
    }

    // The shape of the file: its schema version and the program's tables,
    // columns and indexes.
    QString schemaOf(const QString& path) const {
        return query(path, "PRAGMA user_version") + " / " +
               query(path,
                     "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name")
                   .replace('\n', ' ') +
               " / " + query(path, "SELECT name FROM pragma_table_info('kalislar')").replace('\n', ' ');
    }
    static QString firstSchema() {
        return "1 / kalislar kalislar_gun / id gun acilis kapanis baslangic cikis dakika "
               "saat_ucreti ucret calisma pencere durum";
    }
    static QString currentSchema() {
        return "4 / kalislar kalislar_acik_masa kalislar_bolum kalislar_gun kalislar_muhursuz "
               "kalislar_ozet molalar molalar_kalis olaylar olaylar_kalis tahsilatlar "
               "tahsilatlar_kalis tahsilatlar_muhursuz tarife_yururluk tarifeler vardiyalar / id "
               "gun acilis kapanis baslangic cikis dakika saat_ucreti ucret calisma pencere durum "
               "vardiya ayri tarife sinif";
    }

private slots:
    void init() {
        // The old folder goes before the test starts, and with it any copies and journals left in
        // it.
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", data().toUtf8());
    }

    void aFirstSchemaLedgerIsMigratedOnceItsCopyIsSetAside() {
        makeFirstSchemaFile(file(), 3);
        const QString rowsBefore = query(file(), "SELECT * FROM kalislar ORDER BY id");
        QCOMPARE(schemaOf(file()), firstSchema());

        // Reading it, as --ledger does, changes nothing.
        const auto files = snapshot();
        QCOMPARE(tarmuno({"--ledger", "2026-12-24"}).out.count('\n'), 4);
        QCOMPARE(snapshot(), files);

        RecordingMessages messages;
        {
            SqliteLedger ledger(file().toStdString(), messages);
            ledger.open();
            QCOMPARE(ledger.day({2026, 12, 24}).size(), std::size_t{3});
        }
        QVERIFY(messages.notices.empty());
        QCOMPARE(schemaOf(file()), currentSchema());
        // Every stay as it was, none covered by a close yet.
        QCOMPARE(query(file(), "SELECT id, gun, acilis, kapanis, baslangic, cikis, dakika, "
                               "saat_ucreti, ucret, calisma, pencere, durum FROM kalislar ORDER BY id"),
                 rowsBefore);
        QCOMPARE(query(file(), "SELECT count(*) FROM kalislar WHERE vardiya IS NULL"), QString("3"));

        // The copy is the first-schema file whole, the user's alone.
        const QStringList aside = copies();
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression("^defter\\.sqlite\\.v1-\\d{8}-\\d{6}$").match(aside[0]).hasMatch(),
                 qPrintable(aside[0]));
        const QString copy = folder() + "/" + aside[0];
        QCOMPARE(schemaOf(copy), firstSchema());
        QCOMPARE(query(copy, "SELECT * FROM kalislar ORDER BY id"), rowsBefore);
        QCOMPARE(query(copy, "PRAGMA integrity_check"), QString("ok"));
        struct stat info {};
        QCOMPARE(::stat(copy.toUtf8().constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0600u);

        // Once is enough: a later start finds its own schema.
        { SqliteLedger again(file().toStdString(), messages); again.open(); }
        QCOMPARE(copies().size(), 1);
        // A new ledger is made in the second schema at once, with nothing set aside.
        QVERIFY(QFile::remove(file()));
        for (const QString& name : copies()) QFile::remove(folder() + "/" + name);
        { SqliteLedger fresh(file().toStdString(), messages); fresh.open(); }
        QCOMPARE(schemaOf(file()), currentSchema());
        QVERIFY(copies().isEmpty());
    }

    // A migration that fails, whether at the copy or at the change itself
    // (a full disk for the one file), leaves the first schema as it was.
    void aFailedMigrationLeavesTheFirstSchemaAsItWas_data() {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<bool>("copyKept");
        QTest::newRow("the copy") << "/defter.sqlite.v1-" << false;
        QTest::newRow("the journal") << "/defter.sqlite-wal" << true;
    }
    void aFailedMigrationLeavesTheFirstSchemaAsItWas() {
        QFETCH(QString, refused);
        QFETCH(bool, copyKept);
        makeFirstSchemaFile(file(), 500);
        const QString rows = query(file(), "SELECT count(*), sum(ucret), max(baslangic) FROM kalislar");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data());
        env.insert("LD_PRELOAD", ENOSPC_SHIM);
        env.insert("TARMUNO_ENOSPC_UNDER", folder() + refused);
        env.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LEDGER_PROBE), {"open"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(schemaOf(file()), firstSchema());
        QCOMPARE(query(file(), "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(query(file(), "SELECT count(*), sum(ucret), max(baslangic) FROM kalislar"), rows);
        QCOMPARE(copies().size(), copyKept ? 1 : 0);
        if (copyKept) QCOMPARE(schemaOf(folder() + "/" + copies()[0]), firstSchema());
        // Room again: the next start migrates it.
        QCOMPARE(probe("open"), QString("open"));
        QCOMPARE(schemaOf(file()), currentSchema());
    }

    // Another program migrates the file between this one's look at it and
    // its own migration: the version is read again inside the migration's
    // transaction, so the second schema is not added twice; the copy this
    // one set aside stands.
    void aMigrationRacingAnotherProgramLeavesItsWork() {
        // What the other program adds: the current schema, as this program makes it.
        const QString fresh = home_->path() + "/fresh.sqlite";
        RecordingMessages messages;
        {
            SqliteLedger made(fresh.toStdString(), messages);
            made.open();
        }
        QString migration =
            "ALTER TABLE kalislar ADD COLUMN vardiya INTEGER;"
            "ALTER TABLE kalislar ADD COLUMN ayri INTEGER;"
            "ALTER TABLE kalislar ADD COLUMN tarife INTEGER;"
            "ALTER TABLE kalislar ADD COLUMN sinif TEXT;";
        for (const QString& sql :
             query(fresh,
                   "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT IN "
                   "('kalislar', 'kalislar_gun') ORDER BY type = 'index', name")
                 .split('\n')) {
            migration += sql + ';';
        }
        migration += "PRAGMA user_version = 4;";

        makeFirstSchemaFile(file(), 3);
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(file().toUtf8().constData(), &other), SQLITE_OK);
        // Holding the write lock from before this program looks, the other
        // commits once this one has begun its copy, so this one's look saw
        // the first schema and its migration comes after the other's.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        std::atomic<int> otherCode{-1};
        std::thread racer([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (copies().isEmpty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            int code =
                sqlite3_exec(other, migration.toUtf8().constData(), nullptr, nullptr, nullptr);
            if (code == SQLITE_OK) code = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            otherCode = code;
        });
        SqliteLedger ledger(file().toStdString(), messages);
        ledger.open();
        racer.join();
        sqlite3_close(other);
        QCOMPARE(otherCode.load(), SQLITE_OK);
        QCOMPARE(messages.notices, std::vector<std::string>{});
        QCOMPARE(schemaOf(file()), currentSchema());
        QCOMPARE(copies().size(), 1);
        Stay stay = billed("2026-12-24T12:00:00", 1, 500000);
        QVERIFY(ledger.save(stay));
        QCOMPARE(ledger.day({2026, 12, 24}).size(), std::size_t{4});
        QVERIFY(ledger.trouble().empty());
    }

    // kill -9 at any moment of the migration: the file is then the first
    // schema, untouched, or the whole second one, never a mix.
    void aMigrationKilledHalfwayLeavesOneSchemaOrTheOther() {
        const QString pristine = home_->path() + "/v1.sqlite";
        makeFirstSchemaFile(pristine, 60000);
        const QString rows = query(pristine, "SELECT count(*), sum(ucret), max(baslangic) FROM kalislar");
        const auto placeFresh = [&] {
            QDir(folder()).removeRecursively();
            QDir().mkpath(folder());
            QVERIFY(QFile::copy(pristine, file()));
            for (const char* suffix : {"-wal", "-shm"}) {
                if (QFile::exists(pristine + suffix)) QVERIFY(QFile::copy(pristine + suffix, file() + suffix));
            }
        };
        // How long a whole migration takes here, to kill within it.
        placeFresh();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(probe("open"), QString("open"));
        const qint64 whole = std::max<qint64>(timer.elapsed(), 20);
        QCOMPARE(schemaOf(file()), currentSchema());

        int first = 0;
        int second = 0;
        for (int round = 0; round < 30; ++round) {
            placeFresh();
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", data());
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(LEDGER_PROBE), {"open"});
            QVERIFY(process.waitForStarted());
            // From the start to well past the end of a whole migration, so
            // both sides of its commit are hit whatever this machine's speed.
            QTest::qSleep(static_cast<int>(whole * 3 / 2 * round / 29));
            process.kill();
            process.waitForFinished();

            const QString schema = schemaOf(file());
            QVERIFY2(schema == firstSchema() || schema == currentSchema(), qPrintable(schema));
            QCOMPARE(query(file(), "PRAGMA integrity_check"), QString("ok"));
            QCOMPARE(query(file(), "SELECT count(*), sum(ucret), max(baslangic) FROM kalislar"), rows);
            ++(schema == firstSchema() ? first : second);
            // A copy under its own name is the first schema whole; one the
            // kill cut short is only ever under its temporary name.
            for (const QString& name : copies()) {
                if (name.contains(".yarim")) continue;  // and its journal
                const QString copy = folder() + "/" + name;
                QVERIFY2(schemaOf(copy) == firstSchema(), qPrintable(name));
                QCOMPARE(query(copy, "SELECT count(*), sum(ucret), max(baslangic) FROM kalislar"), rows);
            }
            // Whatever was left, the next start ends in the second schema,
            // with no half copy beside it.
            QCOMPARE(probe("open"), QString("open"));
            QCOMPARE(schemaOf(file()), currentSchema());
            QCOMPARE(copies().filter(".yarim"), QStringList());
            QVERIFY(copies().size() <= 2);
        }
        qInfo("killed %d times before the migration committed, %d times after", first, second);
        QVERIFY(first > 0 && second > 0);
    }

    // With the day starting at 06:00 the figures and rows of the 25th take
    // in the night after it; a calendar day stays as it was.
    void aBusinessDayTakesInTheNightAfterIt() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay evening = billed("2026-12-25T22:00:00", 1, 600000);
        Stay night = billed("2026-12-26T01:30:00", 2, 750000);
        Stay morning = billed("2026-12-26T07:00:00", 1, 500000);
        // save() gives each stay its id, which the comparisons below rely on.
        QVERIFY(ledger.save(evening) && ledger.save(night) && ledger.save(morning));
        // The day start is in minutes after midnight. At 360 the 25th runs from 06:00 to 06:00 on
        // the 26th: the stays closed at 22:00 and 01:30 fall in it, the one closed at 07:00 does
        // not.
        ledger.setDayStart(6 * 60);
        const DaySummary summary = ledger.summary({2026, 12, 25});
        QCOMPARE(summary.stays, std::int64_t{2});
        QCOMPARE(summary.closedByWindow.at(2).takings, std::int64_t{750000});
        const std::vector<Stay> page = ledger.newestFirst({2026, 12, 25}, StayState::Kapandi, 0, 10, {});
        QCOMPARE(page.size(), std::size_t{2});
        // Newest first goes by the full date and time. By the hour alone 01:30 would come after
        // 22:00.
        QCOMPARE(page[0].id, night.id);
        QCOMPARE(page[1].id, evening.id);
        QCOMPARE(ledger.businessDay({2026, 12, 25}, 6 * 60).size(), std::size_t{2});
        QCOMPARE(ledger.day({2026, 12, 25}).size(), std::size_t{1});  // the calendar's
        ledger.setDayStart(0);
        // From midnight again, the 26th has the stays closed at 01:30 and 07:00.
        QCOMPARE(ledger.summary({2026, 12, 26}).stays, std::int64_t{2});
        QVERIFY(messages.notices.empty());
    }

    // Rows another program wrote with a fee no stay has (past any, or off
    // the fee rule) are named, left out of every total, and no close is
    // made over them; the day's figures are read without an error.
    void figuresNoStayHasAreNamedAndNeverClosedOver() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay good = billed("2026-12-25T11:30:00", 1, 750000);
        QVERIFY(ledger.save(good));
        const QString copy = QStringLiteral(
            "INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti,"
            " ucret, calisma, pencere, durum) SELECT gun, acilis, kapanis, baslangic, cikis,"
            " dakika, saat_ucreti, %1, calisma, pencere, durum FROM kalislar WHERE id = %2");
        QVERIFY(exec(file(), copy.arg("9223372036854775807").arg(good.id)));
        const QString huge = query(file(), "SELECT max(id) FROM kalislar");
        QVERIFY(exec(file(), copy.arg("1").arg(good.id)));
        const QString off = query(file(), "SELECT max(id) FROM kalislar");

        const DaySummary summary = ledger.summary({2026, 12, 25});
        // The one off the rule is counted here, from the index alone; only a
        // close, which reads every row, checks the rule.
        QCOMPARE(summary.closedByWindow.at(1).takings, std::int64_t{750000 + 1});
        QCOMPARE(summary.stays, std::int64_t{2});
        QCOMPARE(QString::fromStdString(ledger.trouble()),
                 "kalış " + huge + ": ücreti aralık dışında; günün toplamına katılmadı");
        QCOMPARE(ledger.newestFirst({2026, 12, 25}, StayState::Kapandi, 0, 10, {}).size(), std::size_t{2});

        const DateTime at{{2026, 12, 25}, 14, 0, 0};
        const std::optional<ShiftReport> pending = ledger.pendingShift(at, 0);
        QVERIFY(pending);
        QCOMPARE(pending->count, std::int64_t{1});
        QCOMPARE(pending->takings, std::int64_t{750000});
        QCOMPARE(pending->unsound, (std::vector<std::int64_t>{huge.toLongLong(), off.toLongLong()}));
        QVERIFY(!ledger.closeShift(at, 0, 0, 750000));
        QCOMPARE(query(file(), "SELECT count(*) FROM vardiyalar"), QString("0"));
        QCOMPARE(query(file(), "SELECT count(*) FROM kalislar WHERE vardiya IS NOT NULL"), QString("0"));
        QVERIFY(messages.notices.empty());

        const Run run = tarmuno({"--ledger", "2026-12-25"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out.count('\n'), 3);  // the header, the good row and the one off the rule
        QVERIFY(!run.out.contains("9223372036854775807"));
        QVERIFY2(run.err.contains("kalış " + huge + ": tutarları aralık dışında ya da bir metni 1 MiB'tan uzun\n"), qPrintable(run.err));
        QCOMPARE(tarmuno({"--z-raporu"}).exitCode, 2);
    }

    // Texts edited in the file make no line of their own and carry no
    // control character out; a Z report is printed from its figures, and
    // not at all when they contradict its stays.
    void editedTextsForgeNoReportAndZReportsComeFromTheirFigures() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay one = billed("2026-12-25T11:30:00", 1, 750000);
        Stay two = billed("2026-12-25T12:00:00", 2, 400000);
        Stay open = running("2026-12-25T12:45:00", 4);
        QVERIFY(ledger.save(one) && ledger.save(two) && ledger.save(open));
        QCOMPARE(ledger.voidStay(two.id, "boş masa", 2, {{2026, 12, 25}, 12, 10, 0}), VoidOutcome::Done);
        QVERIFY(exec(file(), "UPDATE olaylar SET neden = 'boş' || char(10) ||"
                             " 'Kapanan kalış: 99, toplam 99.000.000 TL' WHERE tur = 'iptal';"
                             " UPDATE kalislar SET baslangic = '12:45' || char(27) || '[2J' ||"
                             " char(7) || char(0) || char(133) WHERE durum = 'acik'"));
        const std::optional<ShiftReport> closed = ledger.closeShift({{2026, 12, 25}, 14, 0, 0}, 0, 0, 750000);
        QVERIFY(closed);
        const QString recorded = query(file(), "SELECT rapor FROM vardiyalar");
        QCOMPARE(recorded.count("\nKapanan kalış: "), 1);
        QVERIFY2(recorded.contains("\nKapanan kalış: 1, toplam 750.000 TL\n"), qPrintable(recorded));
        QVERIFY2(recorded.contains("  Masa 4, başlangıç 12:45 [2J  \n"), qPrintable(recorded));

        const Run printed = tarmuno({"--z-raporu"});
        QCOMPARE(printed.exitCode, 0);
        QCOMPARE(printed.out, recorded);
        const Run day = tarmuno({"--ledger", "2026-12-25"});
        QCOMPARE(day.exitCode, 0);
        for (const char* control : {"\x1b", "\a", "\u0085"}) QVERIFY(!day.out.contains(control));
        QVERIFY(!day.out.contains(QChar(0)));
        QVERIFY2(day.out.contains(";12:45 [2J  ;"), qPrintable(day.out));

        // A stored text that says otherwise is never printed. Only the
        // business day is taken from it, as a date its close can have: here
        // it names none, and the report goes without.
        QVERIFY(exec(file(), "UPDATE vardiyalar SET rapor = 'Z raporu 1' || char(10) ||"
                             " 'İş günü: 01.01.2026' || char(10) ||"
                             " 'Kapanan kalış: 99, toplam 99.000.000 TL' || char(10)"));
        QCOMPARE(tarmuno({"--z-raporu", "1"}).out,
                 QString(printed.out).remove(QStringLiteral("İş günü: 25.12.2026\n")));
        // Figures that contradict the stays the close sealed: no report.
        QVERIFY(exec(file(), "UPDATE vardiyalar SET toplam = 99000000, beklenen = 99000000"));
        const Run contradicted = tarmuno({"--z-raporu", "1"});
        QCOMPARE(contradicted.exitCode, 1);
        QCOMPARE(contradicted.out, QString());
        QVERIFY2(contradicted.err.contains("Z raporu 1 kayıtlarıyla çelişiyor"), qPrintable(contradicted.err));
        QVERIFY(messages.notices.empty());
    }

    // A row holding a text longer than any field's is passed over and
    // named: the rest of the day is read, printed and counted.
    void aRowWithAHugeTextIsPassedOverAndNamed() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay good = billed("2026-12-25T11:30:00", 1, 750000);
        Stay later = billed("2026-12-25T12:30:00", 2, 400000);
        QVERIFY(ledger.save(good) && ledger.save(later));
        QVERIFY(exec(file(), QStringLiteral(
            "INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti,"
            " ucret, calisma, pencere, durum) SELECT gun, '2026-12-25T11:00:00', kapanis,"
            " baslangic, cikis, dakika, saat_ucreti, ucret, printf('%.*c', 2097152, 'x'), pencere,"
            " durum FROM kalislar WHERE id = %1").arg(good.id)));
        const QString huge = query(file(), "SELECT max(id) FROM kalislar");

        const std::vector<Stay> day = ledger.day({2026, 12, 25});
        QCOMPARE(day.size(), std::size_t{2});
        QCOMPARE(ledger.newestFirst({2026, 12, 25}, StayState::Kapandi, 0, 10, {}).size(), std::size_t{2});
        QCOMPARE(ledger.summary({2026, 12, 25}).stays, std::int64_t{3});
        const std::optional<ShiftReport> pending = ledger.pendingShift({{2026, 12, 25}, 14, 0, 0}, 0);
        QVERIFY(pending);
        QCOMPARE(pending->takings, std::int64_t{1150000});
        QCOMPARE(pending->unsound, std::vector<std::int64_t>{huge.toLongLong()});
        QVERIFY(messages.notices.empty());

        const Run run = tarmuno({"--ledger", "2026-12-25"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out.count('\n'), 3);  // the header and both others, in their order
        QVERIFY(run.out.contains(";750000;kapandi;1\n") && run.out.endsWith(";400000;kapandi;2\n"));
        QVERIFY2(run.err.contains("kalış " + huge + ": "), qPrintable(run.err));
        QCOMPARE(run.err.count('\n'), 1);
    }

    void voidsNeedAReasonStayListedAndLeaveTheCounts() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay one = billed("2026-12-25T11:30:00", 1, 750000);
        Stay two = billed("2026-12-25T12:00:00", 2, 400000);
        Stay open = running("2026-12-25T12:45:00", 4);
        QVERIFY(ledger.save(one) && ledger.save(two) && ledger.save(open));

        const DateTime at{{2026, 12, 25}, 12, 50, 0};
        QCOMPARE(ledger.voidStay(two.id, "  \t ", 2, at), VoidOutcome::Failed);
        QCOMPARE(ledger.voidStay(open.id, "yanlış masa", 2, at), VoidOutcome::NotBilled);
        QCOMPARE(ledger.voidStay(9999, "yok", 2, at), VoidOutcome::NotBilled);
        QCOMPARE(ledger.voidStay(two.id, "yanlış\nmasa", 3, at), VoidOutcome::Done);
        QCOMPARE(ledger.voidStay(two.id, "bir daha", 3, at), VoidOutcome::NotBilled);

        // The row stays, as iptal; a save from a window that still held it changes nothing.
        const std::vector<Stay> day = ledger.day({2026, 12, 25});
        QCOMPARE(day.size(), std::size_t{3});
        QCOMPARE(day[1].state(), StayState::Iptal);
        Stay stale = two;
        stale.fee = 1;
        QVERIFY(ledger.save(stale));
        QCOMPARE(ledger.day({2026, 12, 25})[1].fee, std::int64_t{400000});

        const std::vector<VoidedStay> voids = ledger.voidsOf(day);
        QCOMPARE(voids.size(), std::size_t{1});
        QCOMPARE(voids[0].reason, std::string("yanlış masa"));  // one line
        QCOMPARE(voids[0].window, 3);
        QCOMPARE(voids[0].at, at);

        const std::optional<ShiftReport> pending = ledger.pendingShift({{2026, 12, 25}, 14, 0, 0}, 0);
        QVERIFY(pending);
        QCOMPARE(pending->count, std::int64_t{1});
        QCOMPARE(pending->takings, std::int64_t{750000});
        QCOMPARE(pending->voids.size(), std::size_t{1});
        QCOMPARE(pending->carriedOver.size(), std::size_t{1});

        // --ledger shows it as iptal under the same header.
        const Run run = tarmuno({"--ledger", "2026-12-25"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QString("acilis;kapanis;baslangic;cikis;dakika;saat_ucreti;ucret;durum;pencere"));
        QCOMPARE(lines[2], QString("2026-12-25T11:00:00;2026-12-25T12:00:00;10:00;11:00;60;400000;400000;iptal;2"));
        QVERIFY(messages.notices.empty());
    }

    void shiftClosesAreNumberedAndSealWhatTheyCovered() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay one = billed("2026-12-25T11:30:00", 1, 750000);
        Stay two = billed("2026-12-25T12:00:00", 2, 400000);
        Stay voided = billed("2026-12-25T12:10:00", 1, 50000);
        Stay open = running("2026-12-25T12:45:00", 4);
        QVERIFY(ledger.save(one) && ledger.save(two) && ledger.save(voided) && ledger.save(open));
        QCOMPARE(ledger.voidStay(voided.id, "boş masa", 1, {{2026, 12, 25}, 12, 20, 0}),
                 VoidOutcome::Done);

        const DateTime firstClose{{2026, 12, 25}, 14, 0, 0};
        const std::optional<ShiftReport> first = ledger.closeShift(firstClose, 0, 200000, 1300000);
        QVERIFY(first);
        QCOMPARE(first->number, std::int64_t{1});
        QCOMPARE(first->count, std::int64_t{2});
        QCOMPARE(first->takings, std::int64_t{1150000});
        QCOMPARE(first->expected, std::int64_t{1350000});
        QCOMPARE(first->difference, std::int64_t{-50000});
        QCOMPARE(first->tables.size(), std::size_t{2});
        QCOMPARE(first->carriedOver.size(), std::size_t{1});
        QCOMPARE(first->carriedOver[0].window, 4);
        QCOMPARE(first->opened, std::optional<DateTime>(one.opened));

        // Sealed: no void, and a resume (the row saved open again) changes nothing.
        QCOMPARE(ledger.voidStay(one.id, "geç kaldı", 1, firstClose), VoidOutcome::Sealed);
        Stay resumed = one;
        resumed.closed.reset();
        QVERIFY(ledger.save(resumed));
        QCOMPARE(query(file(), qPrintable(QStringLiteral("SELECT durum, vardiya FROM kalislar WHERE id = %1").arg(one.id))),
                 QString("kapandi|1"));
        // The open stay is not sealed: it is billed in the next shift.
        QCOMPARE(query(file(), qPrintable(QStringLiteral("SELECT vardiya IS NULL FROM kalislar WHERE id = %1").arg(open.id))),
                 QString("1"));

        open.closed = DateTime{{2026, 12, 25}, 15, 0, 0};
        open.fee = 300000;
        open.rate = 300000;
        open.exit = "13:45";  // an hour after its start
        Stay three = billed("2026-12-25T15:30:00", 2, 500000);
        QVERIFY(ledger.save(open) && ledger.save(three));
        const DateTime secondClose{{2026, 12, 25}, 16, 0, 0};
        const std::optional<ShiftReport> pending = ledger.pendingShift(secondClose, 0);
        QVERIFY(pending);
        QCOMPARE(pending->number, std::int64_t{2});
        QCOMPARE(pending->openingFloat, std::int64_t{200000});  // carried over
        const std::optional<ShiftReport> second = ledger.closeShift(secondClose, 0, 200000, 1000000);
        QVERIFY(second);
        QCOMPARE(second->number, std::int64_t{2});
        QCOMPARE(second->opened, std::optional<DateTime>(firstClose));
        QCOMPARE(second->count, std::int64_t{2});  // only what came after the first
        QCOMPARE(second->takings, std::int64_t{800000});
        QVERIFY(second->voids.empty());
        QVERIFY(second->carriedOver.empty());
        QCOMPARE(second->difference, std::int64_t{0});

        // Every bill, void, resume, move and close is an event, appended.
        Stay moved = billed("2026-12-25T16:30:00", 3, 100000);
        QVERIFY(ledger.save(moved));
        const QString before = query(file(), "SELECT * FROM olaylar ORDER BY id");
        moved.closed.reset();
        QVERIFY(ledger.save(moved));  // resumed
        moved.window = 5;
        QVERIFY(ledger.save(moved));  // moved to table 5
        const QString after = query(file(), "SELECT * FROM olaylar ORDER BY id");
        QVERIFY(after.startsWith(before + "\n"));
        QCOMPARE(query(file(), "SELECT tur, coalesce(kalis, ''), coalesce(masa, ''),"
                               " coalesce(onceki_masa, ''), coalesce(tutar, ''), coalesce(neden, ''),"
                               " coalesce(vardiya, '') FROM olaylar ORDER BY id"),
                 QStringList({
                     QStringLiteral("hesap|%1|1||750000||").arg(one.id),
                     QStringLiteral("hesap|%1|2||400000||").arg(two.id),
                     QStringLiteral("hesap|%1|1||50000||").arg(voided.id),
                     QStringLiteral("iptal|%1|1||50000|boş masa|").arg(voided.id),
                     "vardiya||||1150000||1",
                     QStringLiteral("hesap|%1|4||300000||").arg(open.id),
                     QStringLiteral("hesap|%1|2||500000||").arg(three.id),
                     "vardiya||||800000||2",
                     QStringLiteral("hesap|%1|3||100000||").arg(moved.id),
                     QStringLiteral("devam|%1|3||100000||").arg(moved.id),
                     QStringLiteral("tasima|%1|5|3|||").arg(moved.id),
                 }).join('\n'));
        QVERIFY(messages.notices.empty());
    }

    // A second-schema file is copied aside and migrated: every stay as it
    // was, the fees billed so far taken as collected (a void's given back),
    // so the shift running expects what it did; of two open stays on one
    // table the newer keeps it and the older is set aside, still open and
    // listed, until a table takes it. From then on a table holds one open
    // stay, whatever writes the file.
    void aSecondSchemaLedgerKeepsItsOpenStaysAndItsDrawer() {
        {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            Stay one = billed("2026-12-25T11:30:00", 1, 750000);
            Stay voided = billed("2026-12-25T12:10:00", 1, 50000);
            Stay older = running("2026-12-25T12:00:00", 2);
            QVERIFY(ledger.save(one) && ledger.save(voided) && ledger.save(older));
            QCOMPARE(ledger.voidStay(voided.id, "boş masa", 1, {{2026, 12, 25}, 12, 20, 0}),
                     VoidOutcome::Done);
        }
        // As the second schema left it, with the second open stay on table 2
        // that it let a start write.
        QVERIFY(
            exec(file(), QString(kBackToThirdSchema) +
                             "DROP INDEX kalislar_acik_masa; DROP TABLE tahsilatlar;"
                             " ALTER TABLE kalislar DROP COLUMN ayri; PRAGMA user_version = 2;"
                             " INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis, dakika,"
                             " saat_ucreti, ucret, calisma, pencere, durum) VALUES('2026-12-25',"
                             " '2026-12-25T12:30:00', NULL, '12:30', '13:00', 30, 500000, 250000,"
                             " '30 dk', 2, 'acik')"));
        const QString rowsBefore = query(file(), "SELECT * FROM kalislar ORDER BY id");

        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        QCOMPARE(ledger.day({2026, 12, 25}).size(), std::size_t{4});
        QCOMPARE(schemaOf(file()), currentSchema());
        const QStringList aside = QDir(folder()).entryList({"defter.sqlite.v2-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(query(folder() + "/" + aside[0], "SELECT * FROM kalislar ORDER BY id"), rowsBefore);
        QCOMPARE(query(folder() + "/" + aside[0], "PRAGMA user_version"), QString("2"));
        QCOMPARE(query(file(), "SELECT baslangic, pencere, coalesce(ayri, '') FROM kalislar"
                               " WHERE durum = 'acik' ORDER BY acilis"),
                 QString("12:45|2|1\n12:30|2|"));
        QCOMPARE(query(file(), "SELECT masa, tutar FROM tahsilatlar ORDER BY id"),
                 QString("1|750000\n1|50000\n1|-50000"));
        std::optional<ShiftReport> pending = ledger.pendingShift({{2026, 12, 25}, 14, 0, 0}, 0);
        QVERIFY(pending);
        QCOMPARE(pending->takings, std::int64_t{750000});
        QCOMPARE(pending->collected, std::int64_t{750000});
        QCOMPARE(pending->carriedOver.size(), std::size_t{2});  // neither lost

        // A third open stay on table 2 is refused by the file itself, and said.
        Stay third = running("2026-12-25T13:00:00", 2);
        QVERIFY(!ledger.save(third));
        QCOMPARE(messages.notices.size(), std::size_t{1});
        QVERIFY2(messages.notices[0].find("bu masanın defterde açık başka bir kalışı var") !=
                     std::string::npos,
                 messages.notices[0].c_str());
        // The one set aside goes on at a table of its own, one by one.
        std::vector<Stay> open;
        for (const Stay& stay : ledger.day({2026, 12, 25})) {
            if (!stay.closed) open.push_back(stay);
        }
        QCOMPARE(open.size(), std::size_t{2});
        Stay setAside = open[0].start == "12:45" ? open[0] : open[1];
        setAside.window = 3;
        QVERIFY(ledger.save(setAside));
        QCOMPARE(query(file(), "SELECT count(*) FROM kalislar WHERE ayri IS NOT NULL"), QString("0"));
        third.window = 4;
        QVERIFY(ledger.save(third));

        // A resumed stay something was paid for keeps its row, though its
        // fee went back to 0; one never paid for goes.
        Stay paid = billed("2026-12-25T13:30:00", 5, 500000);
        QVERIFY(ledger.save(paid));
        paid.closed.reset();
        QVERIFY(ledger.save(paid));
        QVERIFY(!ledger.remove(paid.id));
        QVERIFY(ledger.remove(third.id));
        QCOMPARE(query(file(), qPrintable(QStringLiteral("SELECT count(*) FROM kalislar WHERE id IN (%1, %2)")
                                              .arg(paid.id).arg(third.id))),
                 QString("1"));
        QCOMPARE(messages.notices.size(), std::size_t{1});
    }

    // A second-schema file migrated halfway through a shift, with stays
    // resumed after they were paid, before the last close and after it: the
    // shift expects what its bills asked, and a resumed stay is asked only
    // the rest, whichever shift took its first payment.
    void aShiftHalfCountedAtMigrationKeepsItsDrawer() {
        Stay before = billed("2026-12-25T20:00:00", 1, 500000);
        Stay after = billed("2026-12-25T20:30:00", 3, 500000);
        {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            Stay plain = billed("2026-12-25T20:20:00", 2, 500000);
            pricedFor(plain, 120);
            QVERIFY(ledger.save(before));
            before.closed.reset();
            QVERIFY(ledger.save(before));
            QVERIFY(ledger.closeShift({{2026, 12, 25}, 20, 10, 0}, 0, 0, 500000));
            QVERIFY(ledger.save(plain) && ledger.save(after));
            after.closed.reset();
            QVERIFY(ledger.save(after));
        }
        QVERIFY(
            exec(file(), QString(kBackToThirdSchema) +
                             "DROP INDEX kalislar_acik_masa; DROP TABLE tahsilatlar;"
                             " ALTER TABLE kalislar DROP COLUMN ayri; PRAGMA user_version = 2;"));
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        const DateTime at{{2026, 12, 25}, 21, 0, 0};
        QCOMPARE(ledger.pendingShift(at, 0)->collected, std::int64_t{1500000});
        for (Stay* stay : {&after, &before}) {
            stay->paidBefore = 0;
            stay->closed = DateTime{{2026, 12, 25}, 20, 50, 0};
            pricedFor(*stay, 90);
            QVERIFY(ledger.save(*stay));
            QCOMPARE(stay->paidBefore, std::int64_t{500000});
        }
        QCOMPARE(ledger.pendingShift(at, 0)->collected, std::int64_t{2000000});
        QVERIFY(messages.notices.empty());
    }

    // While another live program holds the ledger's lock, this one writes
    // nothing: no bill, no void, no close; it says why, and writes once the
    // other has gone.
    void anotherLiveProgramsLedgerIsNotWritten() {
        Stay first = billed("2026-12-25T11:30:00", 1, 750000);
        {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            QVERIFY(ledger.save(first));
        }
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data());
        other.setProcessEnvironment(env);
        other.start(LEDGER_PROBE, {"hold-ledger"});
        QVERIFY(other.waitForStarted() && other.waitForReadyRead(10000));
        QCOMPARE(other.readLine().trimmed(), QByteArray("held"));

        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay stay = billed("2026-12-25T12:30:00", 2, 500000);
        QVERIFY(!ledger.save(stay));
        QCOMPARE(ledger.voidStay(first.id, "yanlış", 1, {{2026, 12, 25}, 12, 40, 0}), VoidOutcome::Failed);
        QVERIFY(!ledger.closeShift({{2026, 12, 25}, 13, 0, 0}, 0, 0, 750000));
        QCOMPARE(messages.notices.size(), std::size_t{1});
        QVERIFY2(messages.notices[0].find("başka bir Tarmuno") != std::string::npos,
                 messages.notices[0].c_str());
        QCOMPARE(query(file(), "SELECT count(*) FROM kalislar"), QString("1"));
        QCOMPARE(query(file(), "SELECT durum FROM kalislar"), QString("kapandi"));
        QCOMPARE(query(file(), "SELECT count(*) FROM vardiyalar"), QString("0"));

        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        QVERIFY(ledger.save(stay));
        QCOMPARE(ledger.day({2026, 12, 25}).size(), std::size_t{2});

        // One killed with -9 while holding it leaves no lock behind.
        QProcess killed;
        killed.setProcessEnvironment(env);
        killed.start(LEDGER_PROBE, {"hold-ledger"});
        QVERIFY(killed.waitForStarted() && killed.waitForReadyRead(10000));
        QCOMPARE(killed.readLine().trimmed(), QByteArray("held"));
        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(10000));
        Stay next = billed("2026-12-25T13:30:00", 3, 500000);
        QVERIFY(ledger.save(next));
    }

    // A resumed stay's next bill has a receipt of its own and asks what the
    // ledger collected before; a void gives back all of it, but never what
    // a close already counted.
    void aResumedStaysBillsHaveReceiptsOfTheirOwn() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay stay = billed("2026-12-25T20:00:00", 1, 500000);
        QVERIFY(ledger.save(stay));
        const std::int64_t first = stay.receipt;
        QVERIFY(first != 0);
        Stay other = billed("2026-12-25T20:05:00", 2, 500000);
        pricedFor(other, 120);
        QVERIFY(ledger.save(other));
        stay.closed.reset();
        QVERIFY(ledger.save(stay));  // resumed
        // The window thinks nothing was paid: the ledger knows better.
        stay.paidBefore = 0;
        stay.closed = DateTime{{2026, 12, 25}, 20, 30, 0};
        pricedFor(stay, 90);
        QVERIFY(ledger.save(stay));
        QCOMPARE(stay.paidBefore, std::int64_t{500000});
        QVERIFY(stay.receipt != first && stay.receipt != other.receipt);
        const std::vector<Stay> day = ledger.day({2026, 12, 25});
        QCOMPARE(day[0].receipt, stay.receipt);
        QCOMPARE(day[0].paidBefore, std::int64_t{500000});
        QCOMPARE(query(file(), "SELECT count(*) - count(DISTINCT fis) FROM tahsilatlar"), QString("0"));

        // Billed, resumed, a close, billed again: a void would reach into
        // the first shift's drawer, and is refused.
        Stay late = billed("2026-12-25T21:00:00", 3, 500000);
        QVERIFY(ledger.save(late));
        late.closed.reset();
        QVERIFY(ledger.save(late));
        QVERIFY(ledger.closeShift({{2026, 12, 25}, 21, 10, 0}, 0, 0, 1550000));
        late.closed = DateTime{{2026, 12, 25}, 21, 30, 0};
        pricedFor(late, 150);
        QVERIFY(ledger.save(late));
        QCOMPARE(late.paidBefore, std::int64_t{500000});
        QCOMPARE(ledger.voidStay(late.id, "yanlış", 3, {{2026, 12, 25}, 21, 40, 0}), VoidOutcome::Sealed);
        QCOMPARE(ledger.pendingShift({{2026, 12, 25}, 22, 0, 0}, 0)->collected, std::int64_t{750000});
        // One of this shift alone goes back whole, under a number of its own.
        QCOMPARE(ledger.voidStay(stay.id, "yanlış", 1, {{2026, 12, 25}, 21, 45, 0}), VoidOutcome::Sealed);
        Stay now = billed("2026-12-25T21:50:00", 4, 500000);
        pricedFor(now, 180);
        QVERIFY(ledger.save(now));
        QCOMPARE(ledger.voidStay(now.id, "yanlış", 4, {{2026, 12, 25}, 21, 55, 0}), VoidOutcome::Done);
        QCOMPARE(ledger.pendingShift({{2026, 12, 25}, 22, 0, 0}, 0)->collected, std::int64_t{750000});
        const std::vector<Stay> after = ledger.day({2026, 12, 25});
        QCOMPARE(after.back().receipt, now.receipt);
        QCOMPARE(query(file(), "SELECT count(*) - count(DISTINCT fis) FROM tahsilatlar"), QString("0"));
        QVERIFY(messages.notices.empty());
    }

    // A stay resumed after it was paid comes back at the next start with
    // what was paid, so its window and Masalar know it owes only the rest.
    void aResumedStayComesBackWithWhatWasPaid() {
        Stay stay = billed("2026-12-25T20:00:00", 1, 500000);
        {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            QVERIFY(ledger.save(stay));
            stay.closed.reset();
            QVERIFY(ledger.save(stay));
        }
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        const std::vector<Stay> open = ledger.openStays({2026, 12, 25}, {2026, 12, 25});
        QCOMPARE(open.size(), std::size_t{1});
        QCOMPARE(open[0].paidBefore, std::int64_t{500000});
    }

    // A ledger whose receipts were its stays' numbers, as the third schema
    // first wrote them: the next receipt is past all of them.
    void receiptsGoOnPastTheStaysNumbers() {
        {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            for (int i = 0; i < 5; ++i) {
                Stay open = running("2026-12-25T10:00:00", 10 + i);
                QVERIFY(ledger.save(open));
            }
            Stay stay = billed("2026-12-25T12:00:00", 1, 500000);
            QVERIFY(ledger.save(stay));
        }
        QVERIFY(exec(file(), "UPDATE tahsilatlar SET fis = kalis"));
        QCOMPARE(query(file(), "SELECT fis FROM tahsilatlar"), QString("6"));
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay next = billed("2026-12-25T13:00:00", 2, 500000);
        QVERIFY(ledger.save(next));
        QCOMPARE(next.receipt, std::int64_t{7});
        Stay after = billed("2026-12-25T13:10:00", 3, 500000);
        QVERIFY(ledger.save(after));
        QCOMPARE(after.receipt, std::int64_t{8});
    }

    // Bills, resumes, moves, voids, closes and restarts at random against
    // the real ledger and a model of the drawer: each close expects what
    // the model collected in its shift, and the day's rows, Gün Defteri's
    // figures and --ledger agree with the model. TARMUNO_MODEL_START reruns
    // one round's random start.
    void theDrawerFollowsAnyEvening() {
        struct Kept {
            Stay stay;
            int length = 60;              // its minutes so far
            std::int64_t collected = 0;  // in all
            std::int64_t paidBefore = 0;  // before its last bill
            bool sealedPart = false;      // a close counted some of it
        };
        const quint32 given = qEnvironmentVariable("TARMUNO_MODEL_START").toUInt();
        const int rounds = given ? 1 : 12;
        for (int round = 0; round < rounds; ++round) {
            const quint32 start = given ? given : QRandomGenerator::global()->generate();
            qInfo("random start %u (TARMUNO_MODEL_START=%u reruns it)", start, start);
            QRandomGenerator random(start);
            QDir(folder()).removeRecursively();
            RecordingMessages messages;
            auto ledger = std::make_unique<SqliteLedger>(file().toStdString(), messages);
            std::map<std::int64_t, Kept> stays;
            std::int64_t drawer = 0;  // collected since the last close
            std::int64_t floatLeft = 0;
            std::set<std::int64_t> receipts;
            DateTime at{{2026, 12, 25}, 10, 0, 0};
            const auto openOn = [&](int table) {
                for (const auto& [id, kept] : stays) {
                    if (!kept.stay.closed && kept.stay.window == table) return true;
                }
                return false;
            };
            const auto pick = [&](auto&& fits) -> Kept* {
                std::vector<Kept*> found;
                for (auto& [id, kept] : stays) {
                    if (fits(kept)) found.push_back(&kept);
                }
                return found.empty() ? nullptr : found[random.bounded(static_cast<quint32>(found.size()))];
            };
            for (int step = 0; step < 60; ++step) {
                at.minute += 1 + static_cast<int>(random.bounded(5));
                if (at.minute >= 60) at.minute -= 60, ++at.hour;
                const int table = 1 + static_cast<int>(random.bounded(4));
                const QString what = QStringLiteral("round %1 step %2").arg(round).arg(step);
                switch (random.bounded(7)) {
                    case 0: {  // a stay begins
                        if (openOn(table)) break;
                        Stay stay = running("2026-12-25T10:00:00", table);
                        stay.opened = at;
                        pricedFor(stay, 60);
                        QVERIFY2(ledger->save(stay), qPrintable(what));
                        stays[stay.id] = {stay};
                        break;
                    }
                    case 1:
                    case 2: {  // a bill, asking only what was not paid
                        Kept* kept = pick([](const Kept& k) { return !k.stay.closed; });
                        if (!kept) break;
                        Stay stay = kept->stay;
                        kept->length = std::min(kept->length + 30 * static_cast<int>(random.bounded(1, 10)), 23 * 60);
                        pricedFor(stay, kept->length);
                        stay.closed = at;
                        QVERIFY2(ledger->save(stay), qPrintable(what));
                        QCOMPARE(stay.paidBefore, kept->collected);
                        QVERIFY2(receipts.insert(stay.receipt).second, qPrintable(what));
                        drawer += stay.fee - kept->collected;
                        kept->paidBefore = kept->collected;
                        kept->collected = stay.fee;
                        kept->stay = stay;
                        break;
                    }
                    case 3: {  // a resume, on its own table
                        Kept* kept = pick([&](const Kept& k) {
                            return k.stay.closed && !k.stay.voided && k.stay.shift == 0 &&
                                   !openOn(k.stay.window);
                        });
                        if (!kept) break;
                        Stay stay = kept->stay;
                        stay.closed.reset();
                        QVERIFY2(ledger->save(stay), qPrintable(what));
                        kept->stay = stay;
                        break;
                    }
                    case 4: {  // Taşı, to a free table
                        Kept* kept = pick([](const Kept& k) { return !k.stay.closed; });
                        if (!kept || openOn(table)) break;
                        Stay stay = kept->stay;
                        stay.window = table;
                        QVERIFY2(ledger->save(stay), qPrintable(what));
                        kept->stay = stay;
                        break;
                    }
                    case 5: {  // a void
                        Kept* kept = pick([](const Kept& k) { return k.stay.closed && !k.stay.voided; });
                        if (!kept) break;
                        const bool sealed = kept->stay.shift != 0 || kept->sealedPart;
                        QCOMPARE(ledger->voidStay(kept->stay.id, "yanlış", table, at),
                                 sealed ? VoidOutcome::Sealed : VoidOutcome::Done);
                        if (sealed) break;
                        drawer -= kept->collected;
                        kept->collected = 0;
                        kept->stay.voided = true;
                        break;
                    }
                    default: {  // a close, or a restart
                        if (random.bounded(2) == 0) {
                            ledger = std::make_unique<SqliteLedger>(file().toStdString(), messages);
                            break;
                        }
                        const std::int64_t counted = drawer + 50000 * random.bounded(3);
                        const auto report = ledger->closeShift(at, 0, floatLeft, counted);
                        QVERIFY2(report, qPrintable(what));
                        QCOMPARE(report->collected, drawer);
                        QCOMPARE(report->expected, floatLeft + drawer);
                        QCOMPARE(report->difference, counted - floatLeft - drawer);
                        std::int64_t takings = 0;
                        std::size_t open = 0;
                        for (auto& [id, kept] : stays) {
                            if (!kept.stay.closed) {
                                ++open;
                                if (kept.collected != 0) kept.sealedPart = true;
                            } else if (kept.stay.shift == 0) {
                                kept.stay.shift = report->number;
                                if (!kept.stay.voided) takings += kept.stay.fee;
                            }
                        }
                        QCOMPARE(report->takings, takings);
                        QCOMPARE(report->carriedOver.size(), open);
                        drawer = 0;
                        break;
                    }
                }
            }
            // Every row as the model has it, paid before and receipt too.
            std::map<int, WindowTakings> byWindow;
            std::vector<QString> lines;
            for (const Stay& row : ledger->day({2026, 12, 25})) {
                const Kept& kept = stays.at(row.id);
                QCOMPARE(row.state(), kept.stay.state());
                QCOMPARE(row.fee, kept.stay.fee);
                QCOMPARE(row.window, kept.stay.window);
                QCOMPARE(row.shift, kept.stay.shift);
                if (row.closed) {
                    QCOMPARE(row.paidBefore, kept.paidBefore);
                    QCOMPARE(row.receipt, kept.stay.receipt);
                } else {
                    QCOMPARE(row.paidBefore, kept.collected);
                }
                if (row.state() == StayState::Kapandi) {
                    ++byWindow[row.window].closed;
                    byWindow[row.window].takings += row.fee;
                }
                lines.push_back(QString::fromStdString(std::string(StateText(row.state()))) + ";" +
                                QString::number(row.window) + ";" + QString::number(row.fee));
            }
            QCOMPARE(ledger->day({2026, 12, 25}).size(), stays.size());
            QCOMPARE(ledger->summary({2026, 12, 25}).closedByWindow, byWindow);
            QCOMPARE(ledger->pendingShift(at, 0)->collected, drawer);
            const Run run = tarmuno({"--ledger", "2026-12-25"});
            QCOMPARE(run.exitCode, 0);
            QStringList printed = run.out.split('\n', Qt::SkipEmptyParts).mid(1);
            QCOMPARE(printed.size(), static_cast<qsizetype>(lines.size()));
            for (qsizetype i = 0; i < printed.size(); ++i) {
                const QStringList fields = printed[i].split(';');
                QCOMPARE(fields[7] + ";" + fields[8] + ";" + fields[6], lines[static_cast<std::size_t>(i)]);
            }
            QCOMPARE(query(file(), "SELECT count(*) - count(DISTINCT fis) FROM tahsilatlar"), QString("0"));
            QVERIFY(messages.notices.empty());
            if (QTest::currentTestFailed()) return;
        }
    }

    // tarmuno --z-raporu [N], the clock set to a night after midnight with the
    // business day starting at 06:00.
    void theCommandLinePrintsZReportsOfTheBusinessDay() {
        QVERIFY2(tarmuno({"--version"}, "2026-12-26 02:00:00").exitCode == 0,
                 "libfaketime is installed with the test set");
        // No ledger: no report, one line, and nothing made.
        Run none = tarmuno({"--z-raporu"});
        QCOMPARE(none.exitCode, 2);
        QCOMPARE(none.err.count('\n'), 1);
        QVERIFY(!QDir(folder()).exists());

        writeSettings(QStringLiteral("[Genel]\nGünBaşlangıcı=06:00\n").toUtf8());
        {
            RecordingMessages messages;
            SqliteLedger ledger(file().toStdString(), messages);
            Stay evening = billed("2026-12-25T22:00:00", 1, 600000);
            Stay night = billed("2026-12-26T01:30:00", 2, 750000);
            QVERIFY(ledger.save(evening) && ledger.save(night));
            QVERIFY(ledger.closeShift({{2026, 12, 26}, 2, 0, 0}, 6 * 60, 100000, 1450000));
            Stay morning = billed("2026-12-26T07:00:00", 1, 500000);
            QVERIFY(ledger.save(morning));
            QVERIFY(ledger.closeShift({{2026, 12, 26}, 8, 0, 0}, 6 * 60, 100000, 600000));
        }
        const auto files = snapshot();

        // At 02:00 on the 26th it is still the 25th: the night's stay is there.
        const Run today = tarmuno({"--ledger"}, "2026-12-26 02:00:00");
        QVERIFY2(today.exitCode == 0, qPrintable(today.err));
        QVERIFY2(today.out.contains("2026-12-26T01:30:00;10:00;11:00;60;750000;750000;kapandi;2"),
                 qPrintable(today.out));
        QVERIFY(today.out.contains("2026-12-25T22:00:00"));
        QVERIFY(!today.out.contains("2026-12-26T07:00:00"));
        QCOMPARE(tarmuno({"--ledger", "2026-12-25"}).out, today.out);
        const Run next = tarmuno({"--ledger", "2026-12-26"});
        QVERIFY(next.out.contains("2026-12-26T07:00:00") && !next.out.contains("01:30:00"));

        const Run first = tarmuno({"--z-raporu", "1"});
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.out.startsWith("Z raporu 1\nİş günü: 25.12.2026\n"), qPrintable(first.out));
        QVERIFY(first.out.contains("Masa 2: 1 kalış, 750.000 TL\n"));
        QVERIFY(first.out.contains("Kapanan kalış: 2, toplam 1.350.000 TL\n"));
        QVERIFY(first.out.contains("Fark: 0 TL\n"));
        const Run last = tarmuno({"--z-raporu"});
        QCOMPARE(last.exitCode, 0);
        QVERIFY2(last.out.startsWith("Z raporu 2\nİş günü: 26.12.2026\nAçılış: 26.12.2026 02:00\n"),
                 qPrintable(last.out));
        QVERIFY(last.out.contains("Kapanan kalış: 1, toplam 500.000 TL\n"));
        for (const char* unknown : {"3", "0", "x"}) {
            const Run run = tarmuno({"--z-raporu", unknown});
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.out.isEmpty());
            QCOMPARE(run.err.count('\n'), 1);
        }
        QCOMPARE(snapshot(), files);
    }
};

// Needs no display, as there is only a core application. The .moc is included because the Q_OBJECT
// class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(ShiftLedgerTest)
#include "shift_ledger_test.moc"
