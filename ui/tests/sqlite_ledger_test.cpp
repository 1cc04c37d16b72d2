// The ledger on a real SQLite file in a temporary folder: what it keeps, the
// file's permissions, damaged and newer files, full and read-only disks, two
// writers at once, writers killed mid-write, and tarmuno --ledger reading it.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

Stay stayAt(int hour, const char* start, bool closed) {
    Stay stay;
    stay.opened = {{2026, 12, 24}, hour, 0, 0};
    if (closed) stay.closed = DateTime{{2026, 12, 24}, hour, 45, 0};
    stay.start = start;
    stay.exit = "10:45";
    stay.minutes = 45;
    stay.rate = 500000;
    stay.fee = 400000;
    stay.working = "0 sa 45 dk × 500000 = 375000 → 400000";
    return stay;
}

// Answers of plain SQL on the file, through a connection of the test's own.
QString query(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                if (!answer.isEmpty()) answer += '\n';
                answer += QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
        }
        sqlite3_finalize(statement);
    } else {
        answer = "<cannot open>";
    }
    sqlite3_close(db);
    return answer;
}

int mode(const QString& path) {
    struct stat info {};
    return ::lstat(path.toUtf8().constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                                         : -1;
}

// A regular file's contents, or what kind of thing stands there: a FIFO is
// never opened.
QByteArray digest(const QString& path) {
    struct stat info {};
    if (::lstat(path.toUtf8().constData(), &info) != 0) return "<none>";
    if (!S_ISREG(info.st_mode)) return QByteArray::number(info.st_mode & S_IFMT);
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
               : QByteArray();
}

}  // namespace

class SqliteLedgerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> data_;
    QString folder() const { return data_->path() + "/Tarmuno"; }
    QString file() const { return folder() + "/defter.sqlite"; }
    QStringList setAside() const {
        return QDir(folder()).entryList({"defter.sqlite.bozuk-*"}, QDir::AllEntries | QDir::System);
    }

    QString probe(const QStringList& arguments, const QStringList& wrapper = {},
                  const QStringList& environment = {}) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data_->path());
        for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        process.setProcessEnvironment(env);
        QStringList command = wrapper;
        command << QStringLiteral(LEDGER_PROBE) << arguments;
        process.start(command.takeFirst(), command);
        if (!process.waitForFinished(60000)) return "<hung>";
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run tarmuno(const QStringList& arguments) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data_->path());
        env.insert("LANG", "C.UTF-8");
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        process.setProcessEnvironment(env);
        process.start(TARMUNO_BINARY, arguments);
        Run result;
        if (!process.waitForFinished(20000)) return result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    // Every file of the ledger's folder and what it holds.
    QMap<QString, QByteArray> snapshot() const {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(folder()).entryList(QDir::Files | QDir::Hidden)) {
            files[name] = digest(folder() + "/" + name);
        }
        return files;
    }

private slots:
    void init() {
        data_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", data_->path().toUtf8());
    }

    void fileFollowsXdgDataHome_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << QByteArray("/srv/veri/") << "/srv/veri/Tarmuno/defter.sqlite";
        QTest::newRow("relative") << QByteArray("veri") << "/home/kasa/.local/share/Tarmuno/defter.sqlite";
        QTest::newRow("empty") << QByteArray() << "/home/kasa/.local/share/Tarmuno/defter.sqlite";
    }
    void fileFollowsXdgDataHome() {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, expected);
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/kasa");
        qputenv("XDG_DATA_HOME", xdg);
        const QString name = QString::fromStdString(SqliteLedger::fileName());
        qputenv("HOME", home);
        QCOMPARE(name, expected);
    }

    void keepsStaysInTheirRowsWhateverTheUmask() {
        const mode_t umask = ::umask(0);
        RecordingMessages messages;
        {
            SqliteLedger ledger(file().toStdString(), messages);
            Stay first = stayAt(9, "09:00", true);
            Stay open = stayAt(10, "10:00", false);
            Stay other = stayAt(11, "11:00", false);
            other.opened.date.day = 23;  // another day
            QVERIFY(ledger.save(first));
            QVERIFY(ledger.save(open));
            QVERIFY(ledger.save(other));
            QVERIFY(first.id != 0 && open.id != first.id);

            // A row is updated in place, and only an open one is taken away.
            open.exit = "10:30";
            const std::int64_t id = open.id;
            QVERIFY(ledger.save(open));
            QCOMPARE(open.id, id);
            QVERIFY(ledger.remove(first.id));
            QCOMPARE(mode(folder()), 0700);
            QCOMPARE(mode(file()), 0600);
            QCOMPARE(mode(file() + "-wal"), 0600);
            QCOMPARE(mode(file() + "-shm"), 0600);
        }
        ::umask(umask);
        // A later run reads them back, oldest first, by day.
        SqliteLedger again(file().toStdString(), messages);
        const std::vector<Stay> day = again.day({2026, 12, 24});
        QCOMPARE(day.size(), std::size_t{2});
        QCOMPARE(day[0].start, std::string("09:00"));
        QCOMPARE(day[0].state(), StayState::Kapandi);
        QCOMPARE(day[1].exit, std::string("10:30"));
        QCOMPARE(day[1].working, stayAt(10, "", false).working);
        QCOMPARE(again.day({2026, 12, 23}).size(), std::size_t{1});
        QVERIFY(messages.notices.empty());
        QCOMPARE(query(file(), "PRAGMA user_version"), QString("2"));
        QCOMPARE(query(file(), "PRAGMA journal_mode"), QString("wal"));
    }

    // Typed texts are data, never SQL.
    void typedTextsAreKeptAsTyped() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay stay = stayAt(9, "'); DROP TABLE kalislar; --", true);
        stay.exit = std::string("1\0 2;\"\n", 7);
        QVERIFY(ledger.save(stay));
        const std::vector<Stay> day = ledger.day({2026, 12, 24});
        QCOMPARE(day.size(), std::size_t{1});
        QCOMPARE(day[0], stay);
    }

    void aDamagedLedgerIsSetAsideAndANewOneBegins_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("directory") << "directory";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("symlink loop") << "loop";
        QTest::newRow("dangling symlink") << "dangling";
    }
    void aDamagedLedgerIsSetAsideAndANewOneBegins() {
        QFETCH(QString, kind);
        QDir().mkpath(folder());
        const QByteArray path = file().toUtf8();
        if (kind == "garbage") {
            QFile f(file());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        } else if (kind == "truncated") {
            {
                RecordingMessages quiet;
                SqliteLedger full(file().toStdString(), quiet);
                for (int i = 0; i < 2000; ++i) {
                    Stay stay = stayAt(9, "09:00", true);
                    stay.working = std::string(200, 'w');
                    QVERIFY(full.save(stay));
                }
            }
            QVERIFY(QFileInfo(file()).size() > 65536);
            QVERIFY(::truncate(path.constData(), 40000) == 0);
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(file()));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == "loop") {
            QCOMPARE(::symlink(path.constData(), path.constData()), 0);
        } else {
            QCOMPARE(::symlink("/nonexistent/defter", path.constData()), 0);
        }
        const QByteArray before = digest(file());

        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        ledger.open();
        QCOMPARE(messages.notices.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(messages.notices[0]).contains("kenara alındı"),
                 messages.notices[0].c_str());
        const QStringList aside = setAside();
        QCOMPARE(aside.size(), 1);
        QVERIFY(QString::fromStdString(messages.notices[0]).contains(aside[0]));
        QVERIFY(QRegularExpression("^defter\\.sqlite\\.bozuk-\\d{8}-\\d{6}$").match(aside[0]).hasMatch());
        QCOMPARE(digest(folder() + "/" + aside[0]), before);  // set aside whole

        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(ledger.save(stay));
        QCOMPARE(ledger.day({2026, 12, 24}).size(), std::size_t{1});
        QCOMPARE(messages.notices.size(), std::size_t{1});
    }

    // What a write killed before the first stay leaves: an empty ledger, used as one.
    void aZeroByteFileIsAnEmptyLedger() {
        QDir().mkpath(folder());
        QFile(file()).open(QIODevice::WriteOnly);
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(ledger.save(stay));
        QVERIFY(messages.notices.empty());
        QVERIFY(setAside().isEmpty());
    }

    void aNewerLedgerIsOnlyRead() {
        {
            RecordingMessages quiet;
            SqliteLedger older(file().toStdString(), quiet);
            Stay stay = stayAt(9, "09:00", true);
            QVERIFY(older.save(stay));
        }
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(file().toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version = 3", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const QByteArray before = digest(file());
        const QStringList filesBefore = QDir(folder()).entryList(QDir::Files);

        RecordingMessages messages;
        {
            SqliteLedger ledger(file().toStdString(), messages);
            Stay stay = stayAt(10, "10:00", true);
            QVERIFY(!ledger.save(stay));
            QVERIFY(!ledger.save(stay));
            QCOMPARE(ledger.day({2026, 12, 24}).size(), std::size_t{1});
        }
        QCOMPARE(messages.notices.size(), std::size_t{2});  // newer, then: not written
        QVERIFY(QString::fromStdString(messages.notices[0]).contains("daha yeni"));
        QCOMPARE(digest(file()), before);
        QCOMPARE(QDir(folder()).entryList(QDir::Files), filesBefore);
    }

    void aFullDiskIsToldOnceAndWrittenLater() {
        // Under AddressSanitizer the shim comes before its runtime; that is fine here.
        QCOMPARE(probe({"disk-full"}, {},
                       {QStringLiteral("LD_PRELOAD=") + ENOSPC_SHIM,
                        "TARMUNO_ENOSPC_UNDER=" + data_->path(),
                        "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") +
                            ":verify_asan_link_order=0"}),
                 QString("refused=1 notices=1 later=1 rows=2"));
    }

    void anUnwritableLedgerIsToldOnce_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("read-only folder") << false;
        QTest::newRow("unwritable file") << true;
    }
    void anUnwritableLedgerIsToldOnce() {
        QFETCH(bool, fileExists);
        QVERIFY(QFile::setPermissions(data_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
        QDir().mkpath(folder());
        if (fileExists) {
            RecordingMessages quiet;
            SqliteLedger ledger(file().toStdString(), quiet);
            ledger.open();
        }
        QStringList wrapper;
        if (geteuid() == 0) {
            // Root ignores permissions; "nobody" owns nothing here.
            wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ReadOther |
                                                        QFile::ExeOther));
            if (fileExists) {
                QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ReadOther));
            }
        } else {
            QVERIFY(QFile::setPermissions(fileExists ? file() : folder(),
                                          QFile::ReadOwner | QFile::ExeOwner));
        }
        QCOMPARE(probe({"closes", "x", "3"}, wrapper), QString("failed=3 notices=1"));
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void twoWritersAtOnceLoseNothing() {
        QProcess first;
        QProcess second;
        for (auto [process, tag] : {std::pair{&first, "a"}, std::pair{&second, "b"}}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", data_->path());
            process->setProcessEnvironment(env);
            process->start(LEDGER_PROBE, {"closes", tag, "500"});
        }
        for (QProcess* process : {&first, &second}) {
            QVERIFY(process->waitForFinished(120000));
            const QString output = QString::fromUtf8(process->readAllStandardOutput());
            QVERIFY2(output.startsWith("failed=0 "), qPrintable(output));
        }
        QCOMPARE(query(file(), "SELECT count(*) FROM kalislar"), QString("1000"));
        QCOMPARE(query(file(), "SELECT count(DISTINCT baslangic) FROM kalislar"), QString("1000"));
    }

    void killedWritersLeaveEveryReturnedStay() {
        auto* random = QRandomGenerator::global();
        QSet<QString> returned;
        int killedWhileWriting = 0;
        for (int round = 0; round < 200; ++round) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", data_->path());
            writer.setProcessEnvironment(env);
            const QString tag = QString::number(round);
            writer.start(LEDGER_PROBE, {"hammer", tag});
            // Killed at a random point of its writing, not of its start-up,
            // which a loaded machine can stretch past the longest wait.
            QVERIFY(writer.waitForReadyRead(30000));
            QTest::qWait(static_cast<int>(random->bounded(0, 30)));
            if (writer.state() == QProcess::Running) ++killedWhileWriting;
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
                if (!line.isEmpty()) returned.insert(tag + "-" + QString::fromLatin1(line));
            }
        }
        QVERIFY(killedWhileWriting > 150);
        QCOMPARE(query(file(), "PRAGMA integrity_check"), QString("ok"));
        const QStringList stored = query(file(), "SELECT baslangic FROM kalislar").split('\n');
        const QSet<QString> kept(stored.begin(), stored.end());
        QVERIFY(!returned.isEmpty());
        for (const QString& stay : returned) QVERIFY2(kept.contains(stay), qPrintable(stay));
    }

    void theCommandLinePrintsADayWithoutChangingTheLedger() {
        const QString header = "acilis;kapanis;baslangic;cikis;dakika;saat_ucreti;ucret;durum;pencere\n";
        Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, header);
        QCOMPARE(run.err, QString());
        QVERIFY(QDir(data_->path()).isEmpty());  // nothing made

        RecordingMessages messages;
        auto writer = std::make_unique<SqliteLedger>(file().toStdString(), messages);
        Stay later = stayAt(11, "11;00", false);
        Stay earlier = stayAt(9, "09:00", true);
        later.opened.date = earlier.opened.date = earlier.closed->date = {2026, 12, 20};
        later.window = 2;
        Stay today = stayAt(12, "12:00", true);
        const QDate now = QDate::currentDate();
        today.opened.date = today.closed->date = {now.year(), now.month(), now.day()};
        QVERIFY(writer->save(later));
        QVERIFY(writer->save(earlier));
        QVERIFY(writer->save(today));
        const QString day = header +
            "2026-12-20T09:00:00;2026-12-20T09:45:00;09:00;10:45;45;500000;400000;kapandi;1\n"
            "2026-12-20T11:00:00;;\"11;00\";10:45;45;500000;400000;acik;2\n";

        // While the program that wrote them runs, through its journal.
        QVERIFY(QFile::exists(file() + "-wal"));
        QMap<QString, QByteArray> before = snapshot();
        run = tarmuno({"--ledger", "2026-12-20"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, day);
        QCOMPARE(snapshot(), before);

        // And once it has ended, from the file alone.
        writer.reset();
        before = snapshot();
        QCOMPARE(before.keys(), QStringList{"defter.sqlite"});
        run = tarmuno({"--ledger", "2026-12-20"});
        QCOMPARE(run.out, day);
        run = tarmuno({"--ledger"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(header) && run.out.count('\n') == 2 && run.out.contains(";12:00;"),
                 qPrintable(run.out));
        QCOMPARE(snapshot(), before);
    }

    void theCommandLineRefusesWhatIsNoDay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no such day") << QStringList{"--ledger", "2026-02-30"} << 2;
        QTest::newRow("Turkish order") << QStringList{"--ledger", "24.12.2026"} << 2;
        QTest::newRow("empty") << QStringList{"--ledger", ""} << 2;
        QTest::newRow("two days") << QStringList{"--ledger", "2026-12-24", "2026-12-25"} << 2;
        QTest::newRow("a day without --ledger") << QStringList{"2026-12-24"} << 2;
    }
    void theCommandLineRefusesWhatIsNoDay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const Run run = tarmuno(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out, QString());
        QVERIFY2(!run.err.isEmpty(), qPrintable(run.err));
        QVERIFY(QDir(data_->path()).isEmpty());
    }

    void theCommandLineLeavesADamagedLedgerAsItIs() {
        QDir().mkpath(folder());
        QFile garbage(file());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        const QMap<QString, QByteArray> before = snapshot();
        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err.count('\n'), 1);
        QCOMPARE(snapshot(), before);
    }
};

QTEST_GUILESS_MAIN(SqliteLedgerTest)
#include "sqlite_ledger_test.moc"
