// Tariffs in the ledger file: the fourth schema and its migration, the
// versions a hall publishes, the version, class and pauses a stay keeps, and
// the command line's pricing and pricing again.
#include "ledger_test_support.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/stay_fee.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tarmuno;
using namespace tarmuno::ui;
using namespace tarmuno::ui::testing;

namespace {

DateTime at(int hour, int minute) { return {{2026, 12, 25}, hour, minute, 0}; }

// Day and evening bands, an hour in full, then every quarter.
Tariff standard(std::int64_t evening = 600000) {
    Tariff t;
    t.name = "Standart";
    t.houseRate = 500000;
    t.bands = {{"Gündüz", kEveryDay, std::nullopt, 10 * 60, 18 * 60, 400000},
               {"Akşam", kEveryDay, std::nullopt, 18 * 60, 2 * 60, evening}};
    t.firstBlock = 60;
    t.step = 15;
    t.tolerance = 3;
    t.classes = {{"Snooker", {{"Snooker", kEveryDay, std::nullopt, 0, 0, 900000}}}};
    return t;
}

// A stay of table `window` from 17:20, priced as a window prices it: by
// `tariff` when given, with its pauses, else by the flat rate.
Stay priced(int window, const char* exit, const std::shared_ptr<const Tariff>& tariff,
            std::vector<Pause> pauses = {}, const char* tableClass = "") {
    Stay stay;
    stay.opened = at(17, 20);
    stay.start = "17:20";
    stay.exit = exit;
    stay.rate = 500000;
    stay.window = window;
    stay.pauses = std::move(pauses);
    stay.tableClass = tableClass;
    const StayTariff by{tariff, stay.opened, stay.pauses, stay.tableClass};
    const FeeWorking working = StayFee(stay.start, stay.exit, 500000, &by);
    stay.minutes = working.stayMinutes();
    stay.fee = working.feeAmount;
    stay.working = ExplainFee(working);
    stay.tariffVersion = working.tariffVersion;
    stay.tableClass = working.tableClass;
    return stay;
}

}  // namespace

class TariffLedgerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> data_;
    QString folder() const { return data_->path() + "/Tarmuno"; }
    QString file() const { return folder() + "/defter.sqlite"; }
    Run tarmuno(const QStringList& arguments) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data_->path());
        env.insert("XDG_CONFIG_HOME", data_->path() + "/config");
        return runWithoutDisplay(QStringList{QStringLiteral(TARMUNO_BINARY)} + arguments, env);
    }

private slots:
    void init() {
        data_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", data_->path().toUtf8());
    }

    // A version once published is never changed: a later one is a new
    // number, in force from then on; stopping goes back to the flat rate and
    // keeps every version. A tariff with a problem is neither kept nor in
    // force. Another program reading the file finds the same.
    void publishedVersionsAreKeptAsTheyWere() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        QVERIFY(!ledger.inForce());
        Tariff edited = standard();
        edited.version = 41;  // the store numbers it
        QCOMPARE(ledger.publish(edited), std::optional<std::int64_t>(1));
        QCOMPARE(ledger.publish(standard(700000)), std::optional<std::int64_t>(2));
        Tariff broken = standard();
        broken.tolerance = broken.step;
        QVERIFY(!ledger.publish(broken));
        QVERIFY(!ledger.tariffTrouble().empty());
        QCOMPARE(ledger.inForce()->version, 2);
        QVERIFY(ledger.stopTariff());
        QVERIFY(!ledger.inForce());

        SqliteLedger other(file().toStdString(), messages);
        QVERIFY(!other.inForce());
        Tariff first = standard();
        first.version = 1;
        QCOMPARE(*other.version(1), first);
        QCOMPARE(other.version(2)->bands[1].rate, std::int64_t{600000} + 100000);
        QVERIFY(!other.version(3));
        QCOMPARE(query(file(), "SELECT surum FROM tarifeler ORDER BY surum"), QString("1\n2"));
        QCOMPARE(query(file(), "SELECT coalesce(surum, 'yok') FROM tarife_yururluk ORDER BY id"),
                 QString("1\n2\nyok"));
        QCOMPARE(QString::fromStdString(TariffText(first)),
                 query(file(), "SELECT metin FROM tarifeler WHERE surum = 1"));
        // A text changed behind the program's back is no version it prices by.
        QVERIFY(exec(file(), "UPDATE tarifeler SET metin = 'bozuk' WHERE surum = 2"));
        SqliteLedger third(file().toStdString(), messages);
        QVERIFY(!third.version(2));
        QVERIFY(QString::fromStdString(third.tariffTrouble()).contains("sürümü 2"));
        QCOMPARE(messages.notices, std::vector<std::string>{});
    }

    // A stay's version, class and pauses go into the file with it and come
    // back from every read; a save writes its pauses as they stand now.
    void aStayKeepsItsVersionClassAndPauses() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        QVERIFY(ledger.publish(standard()));
        const auto tariff = ledger.inForce();
        Stay stay = priced(3, "18:40", tariff,
                           {{at(17, 50), at(18, 5)}, {at(18, 30), std::nullopt}}, "Snooker");
        QCOMPARE(stay.tariffVersion, 1);
        QCOMPARE(stay.tableClass, std::string("Snooker"));
        QVERIFY(ledger.save(stay));
        QCOMPARE(ledger.openStays({2026, 12, 25}, {2026, 12, 25}), std::vector<Stay>{stay});

        // The last pause ended; the stay is billed.
        stay.pauses.back().until = at(18, 45);
        stay = priced(3, "19:01", tariff, stay.pauses, "Snooker");
        stay.id = ledger.openStays({2026, 12, 25}, {2026, 12, 25}).at(0).id;
        stay.closed = at(19, 1);
        QVERIFY(ledger.save(stay));
        const std::vector<Stay> day = ledger.day({2026, 12, 25});
        QCOMPARE(day.size(), std::size_t{1});
        Stay read = day[0];
        read.paidBefore = stay.paidBefore;
        read.receipt = stay.receipt;
        QCOMPARE(read, stay);
        QCOMPARE(ledger.newestFirst({2026, 12, 25}, StayState::Kapandi, 0, 5, {}).at(0).pauses,
                 stay.pauses);
        QCOMPARE(ledger.businessDay({2026, 12, 25}, 6 * 60).at(0).pauses, stay.pauses);
        QCOMPARE(query(file(), "SELECT count(*) FROM molalar"), QString("2"));
        // A flat-rate stay has none of them.
        Stay flat = priced(4, "18:20", nullptr);
        QVERIFY(ledger.save(flat));
        QCOMPARE(query(file(),
                       "SELECT coalesce(tarife, 'yok'), coalesce(sinif, 'yok') FROM"
                       " kalislar WHERE pencere = 4"),
                 QString("yok|yok"));
        QVERIFY(ledger.remove(flat.id));
        QCOMPARE(query(file(), "SELECT count(*) FROM molalar"), QString("2"));
    }

    // Damage set aside while a tariff's stay runs: the new ledger holds no
    // version yet, so the stay's own goes into it with the stay, which reads
    // back whole rather than as a row of an unknown version.
    void aStaysVersionGoesWithItIntoALedgerBegunAnew() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        QVERIFY(ledger.publish(standard()));
        Stay stay = priced(3, "18:40", ledger.inForce());
        QVERIFY(ledger.save(stay));
        Stay billed = priced(3, "19:01", ledger.inForce());
        billed.id = stay.id;
        billed.closed = at(19, 1);
        // Another program breaks the stays' indexes; the schema's number moves
        // on so that the ledger's connection reads them again.
        const int schema = query(file(), "PRAGMA schema_version").toInt();
        QVERIFY(exec(file(), QStringLiteral("PRAGMA writable_schema = ON; UPDATE sqlite_master SET"
                                            " rootpage = (SELECT rootpage FROM sqlite_master WHERE"
                                            " name = 'kalislar') WHERE type = 'index' AND tbl_name"
                                            " = 'kalislar'; PRAGMA schema_version = %1")
                                 .arg(schema + 1)));
        QVERIFY(ledger.save(billed));
        QCOMPARE(messages.notices.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(messages.notices[0]).contains("kenara alındı"),
                 messages.notices[0].c_str());
        QCOMPARE(query(file(), "SELECT surum FROM tarifeler"), QString("1"));
        const std::vector<Stay> day = ledger.day({2026, 12, 25});
        QCOMPARE(day.size(), std::size_t{1});
        QCOMPARE(day[0].tariffVersion, 1);
        QCOMPARE(day[0].fee, billed.fee);
        QVERIFY2(ledger.trouble().empty(), ledger.trouble().c_str());
    }

    // A third-schema file is copied aside, then migrated in one step: every
    // stay as it was, priced by the flat rate, with no pauses.
    void aThirdSchemaLedgerIsMigratedOnceItsCopyIsSetAside() {
        {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            Stay billed = priced(1, "18:20", nullptr);
            billed.closed = at(18, 20);
            Stay open = priced(2, "18:10", nullptr);
            QVERIFY(ledger.save(billed) && ledger.save(open));
        }
        QVERIFY(exec(file(), kBackToThirdSchema));
        const QString rows = query(file(), "SELECT * FROM kalislar ORDER BY id");
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        const std::vector<Stay> day = ledger.day({2026, 12, 25});
        QCOMPARE(day.size(), std::size_t{2});
        for (const Stay& stay : day) {
            QCOMPARE(stay.tariffVersion, 0);
            QVERIFY(stay.pauses.empty() && stay.tableClass.empty());
        }
        QCOMPARE(messages.notices, std::vector<std::string>{});
        QCOMPARE(query(file(), "PRAGMA user_version"), QString("4"));
        const QStringList aside = QDir(folder()).entryList({"defter.sqlite.v3-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(query(folder() + "/" + aside[0], "PRAGMA user_version"), QString("3"));
        QCOMPARE(query(folder() + "/" + aside[0], "SELECT * FROM kalislar ORDER BY id"), rows);
        QCOMPARE(query(file(),
                       "SELECT id, gun, acilis, kapanis, baslangic, cikis, dakika,"
                       " saat_ucreti, ucret, calisma, pencere, durum, vardiya, ayri"
                       " FROM kalislar ORDER BY id"),
                 rows);
        QVERIFY(ledger.publish(standard()));
    }

    // A row whose tariff part no stay has is left out of every read and
    // named: a version the file does not hold, a pause outside the stay or
    // out of order, a class no tariff could name.
    void aRowWithAnUnsoundTariffPartIsNamed_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("unknown version") << "UPDATE kalislar SET tarife = 9";
        QTest::newRow("pause before the stay")
            << "UPDATE molalar SET baslangic = '2026-12-25T16:00:00'";
        QTest::newRow("pause after the bill") << "UPDATE molalar SET bitis = '2026-12-25T20:00:00'";
        QTest::newRow("pause ending before it began")
            << "UPDATE molalar SET bitis = '2026-12-25T17:40:00'";
        QTest::newRow("pause no time") << "UPDATE molalar SET baslangic = '2026-12-25 17:50'";
        QTest::newRow("pauses overlapping")
            << "INSERT INTO molalar(kalis, baslangic, bitis) SELECT kalis, '2026-12-25T17:55:00',"
               " '2026-12-25T18:10:00' FROM molalar";
        QTest::newRow("class with a quote") << "UPDATE kalislar SET sinif = 'a\"b'";
    }
    void aRowWithAnUnsoundTariffPartIsNamed() {
        QFETCH(QString, sql);
        std::int64_t id = 0;
        {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            QVERIFY(ledger.publish(standard()));
            Stay stay = priced(1, "19:01", ledger.inForce(), {{at(17, 50), at(18, 5)}});
            stay.closed = at(19, 1);
            QVERIFY(ledger.save(stay));
            id = stay.id;
        }
        QVERIFY(exec(file(), sql));
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        QVERIFY(ledger.day({2026, 12, 25}).empty());
        for (const QStringList& command : {QStringList{"--ledger", "2026-12-25"},
                                           QStringList{"--yeniden-hesapla", "2026-12-25"}}) {
            const Run run = tarmuno(command);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(QStringLiteral("kalış %1").arg(id)), qPrintable(run.err));
        }
    }

    // Pricing again: every bill of the day by its own version, not the one
    // in force now; only a fee changed behind the program's back differs,
    // named with its table and both amounts.
    void aDaysBillsArePricedAgainByTheirOwnVersions() {
        std::int64_t tampered = 0;
        {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            Stay flat = priced(1, "18:20", nullptr);
            flat.closed = at(18, 20);
            QVERIFY(ledger.save(flat));
            QVERIFY(ledger.publish(standard()));
            Stay first = priced(2, "19:01", ledger.inForce(), {{at(17, 50), at(18, 5)}});
            first.closed = at(19, 1);
            QVERIFY(ledger.save(first));
            QVERIFY(ledger.publish(standard(1'200'000)));
            Stay second = priced(3, "19:01", ledger.inForce(), {}, "Snooker");
            second.closed = at(19, 2);
            QVERIFY(ledger.save(second));
            Stay changed = priced(4, "19:01", ledger.inForce());
            changed.closed = at(19, 3);
            QVERIFY(ledger.save(changed));
            tampered = changed.id;
            // The version in force now would price the first otherwise.
            QVERIFY(StayFee(first, ledger.inForce()).feeAmount != first.fee);
        }
        Run run = tarmuno({"--yeniden-hesapla", "2026-12-25"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString());
        QVERIFY(
            exec(file(), QStringLiteral("UPDATE kalislar SET ucret = ucret + 50000 WHERE id = %1")
                             .arg(tampered)));
        run = tarmuno({"--yeniden-hesapla", "2026-12-25"});
        QCOMPARE(run.exitCode, 1);
        const std::int64_t again =
            query(file(), "SELECT ucret FROM kalislar WHERE pencere = 4").toLongLong() - 50000;
        QCOMPARE(run.out, QStringLiteral("kalis;masa;kayitli;yeniden\n%1;4;%2;%3\n")
                              .arg(tampered)
                              .arg(again + 50000)
                              .arg(again));
        QCOMPARE(run.err, QString());
        // Another day has nothing to price again.
        run = tarmuno({"--yeniden-hesapla", "2026-12-24"});
        QCOMPARE(run.exitCode, 0);
    }

    // A shift close counts a tariff's bill by its own version, as a flat
    // one by the fee rule, and lists the paused minutes of what it covers;
    // a tariff's bill whose fee was changed is left out, as a flat one is.
    void aShiftCloseCountsTariffBillsAndTheirPauses() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        QVERIFY(ledger.publish(standard()));
        Stay paused = priced(1, "19:01", ledger.inForce(), {{at(17, 50), at(18, 5)}});
        paused.closed = at(19, 1);
        QVERIFY(ledger.publish(standard(1'200'000)));
        Stay later = priced(2, "18:20", ledger.inForce(), {{at(18, 0), at(18, 10)}});
        later.closed = at(18, 20);
        Stay flat = priced(3, "18:20", nullptr);
        flat.closed = at(18, 21);
        QVERIFY(ledger.save(paused) && ledger.save(later) && ledger.save(flat));
        std::optional<ShiftReport> pending = ledger.pendingShift(at(20, 0), 0);
        QVERIFY(pending);
        QCOMPARE(pending->unsound, std::vector<std::int64_t>{});
        QCOMPARE(pending->count, 3);
        QCOMPARE(pending->takings, paused.fee + later.fee + flat.fee);
        QCOMPARE(pending->pausedMinutes, 25);
        const std::optional<ShiftReport> report =
            ledger.closeShift(at(20, 0), 0, 0, pending->takings);
        QVERIFY(report);
        QVERIFY(QString::fromStdString(ShiftReportText(*report)).contains("\nMola: 25 dk\n"));
        bool unknown = false;
        std::string problem;
        const std::optional<std::string> printed =
            SqliteLedger::readShiftReport(file().toStdString(), std::nullopt, problem, unknown);
        QVERIFY2(printed, problem.c_str());
        QCOMPARE(*printed, ShiftReportText(*report));

        Stay changed = priced(1, "19:01", ledger.version(1));
        changed.closed = at(20, 30);
        QVERIFY(ledger.save(changed));
        QCOMPARE(ledger.pendingShift(at(21, 0), 0)->unsound, std::vector<std::int64_t>{});
        QVERIFY(
            exec(file(), QStringLiteral("UPDATE kalislar SET ucret = ucret + 50000 WHERE id = %1")
                             .arg(changed.id)));
        QCOMPARE(ledger.pendingShift(at(21, 0), 0)->unsound, std::vector<std::int64_t>{changed.id});
    }

    // --fiyat prices by the version in force, its trace a line a part and
    // then the amount; --tarife-yukle publishes a file read as data.
    void theCommandLinePricesByTheTariffInForce() {
        Run run = tarmuno({"--fiyat", "2026-12-25 17:20", "2026-12-25 19:01"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("tarife yok"), qPrintable(run.err));
        QFile tariffFile(data_->path() + "/standart.tarife");
        QVERIFY(tariffFile.open(QIODevice::WriteOnly));
        Tariff written = standard();
        written.version = 7;
        tariffFile.write(QByteArray::fromStdString(TariffText(written)));
        tariffFile.close();
        run = tarmuno({"--tarife-yukle", tariffFile.fileName()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("tarife \"Standart\" sürüm 1 yürürlükte\n"));

        run = tarmuno({"--fiyat", "2026-12-25 17:20", "2026-12-25 19:01"});
        QCOMPARE(run.exitCode, 0);
        written.version = 1;
        const Bill bill = price({at(17, 20), at(19, 1), {}, ""}, written);
        QCOMPARE(run.out, QString::fromStdString([&] {
                     std::string text;
                     for (const std::string& line : bill.trace) text += line + "\n";
                     return text;
                 }() + "900000\n"));
        run = tarmuno({"--fiyat", "2026-12-25 17:20", "2026-12-25 19:01", "--sinif", "Snooker"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.endsWith("\n1600000\n"));

        struct Bad {
            QStringList arguments;
            const char* says;
        };
        const Bad bad[] = {
            {{"--fiyat", "2026-12-25 17:20", "25.12.2026 19:01"}, "geçersiz zaman"},
            {{"--fiyat", "2026-12-25 19:20", "2026-12-25 19:01"}, "önce"},
            {{"--fiyat", "2026-12-25 17:20", "2026-12-25 19:01", "--sinif", "Yok"}, "sınıfı yok"},
            {{"--fiyat", "2026-12-25 17:20"}, "iki zaman"},
            {{"--sinif", "Snooker"}, "--fiyat"},
            {{"--yeniden-hesapla", "2026-02-30"}, "geçersiz tarih"},
            {{"--tarife-yukle", "/etc/hostname"}, "satır 1"},
            {{"--tarife-yukle", data_->path()}, "okunamadı"},
        };
        for (const Bad& b : bad) {
            run = tarmuno(b.arguments);
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.startsWith("tarmuno: ") && run.err.contains(b.says),
                     qPrintable(b.arguments.join(' ') + ": " + run.err));
            QCOMPARE(run.out, QString());
        }
        QCOMPARE(query(file(), "SELECT count(*) FROM tarifeler"), QString("1"));
    }
};

QTEST_GUILESS_MAIN(TariffLedgerTest)
#include "tariff_ledger_test.moc"
