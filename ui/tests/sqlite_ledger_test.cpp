// The ledger on a real SQLite file in a temporary folder: what it keeps, the
// file's permissions, damaged and newer files, full and read-only disks, two
// writers at once, writers killed mid-write, and tarmuno --ledger reading it.
#include "../ledger/ledger_schema.hpp"
#include "ledger_test_support.hpp"
#include "random_start.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

using namespace tarmuno;
using namespace tarmuno::ui;
using namespace tarmuno::ui::testing;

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

int mode(const QString& path) {
    struct stat info {};
    return ::lstat(path.toUtf8().constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                                         : -1;
}

// `count` closed stays of 2026-12-24, a second apart from 00:00:01, added
// in one transaction as another program would.
bool addDay(const QString& path, int count) {
    return exec(path, QStringLiteral(
        "INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis, dakika, saat_ucreti, ucret,"
        " calisma, pencere, durum) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
        " WHERE i < %1) SELECT '2026-12-24', printf('2026-12-24T%02d:%02d:%02d', i / 3600,"
        " i / 60 % 60, i % 60), '2026-12-24T23:59:00', '09:00', '10:45', 105, 500000, 900000,"
        " '1 sa 45 dk', 1, 'kapandi' FROM n").arg(count));
}

// A stream whose reader takes `pause` to take each write, as a pager does.
struct SlowReader {
    std::chrono::milliseconds pause;
    QByteArray taken;
    std::FILE* open() {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
            auto* reader = static_cast<SlowReader*>(self);
            std::this_thread::sleep_for(reader->pause);
            reader->taken.append(data, static_cast<qsizetype>(size));
            return static_cast<ssize_t>(size);
        };
        return ::fopencookie(this, "w", io);
    }
};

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

    QProcessEnvironment environment(const QStringList& variables) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data_->path());
        for (const QString& pair : variables)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        return env;
    }
    QString probe(const QStringList& arguments, const QStringList& wrapper = {},
                  const QStringList& variables = {}) const {
        return probeSays(wrapper + QStringList{QStringLiteral(LEDGER_PROBE)} + arguments,
                         environment(variables));
    }
    Run tarmuno(const QStringList& arguments, const QStringList& variables = {}) const {
        return runWithoutDisplay(QStringList{QStringLiteral(TARMUNO_BINARY)} + arguments,
                                 environment(variables));
    }
    // A ledger of ours holding one stay of 2026-12-24, its writer gone.
    void writeOurLedger() const {
        RecordingMessages quiet;
        SqliteLedger writer(file().toStdString(), quiet);
        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(writer.save(stay));
    }
    // The line --ledger gives for stayAt(hour, start, true).
    static QString csvLine(int hour, const char* start) {
        return QStringLiteral("2026-12-24T%1:00:00;2026-12-24T%1:45:00;%2;10:45;45;500000;400000;kapandi;1\n")
            .arg(hour, 2, 10, QLatin1Char('0'))
            .arg(QString::fromUtf8(start));
    }
    // The ledger's folder as a writer killed now leaves it: the file and its
    // `journal` as they stand, in a folder of their own, without the index
    // of a journal a live writer keeps beside them.
    void leaveAsKilled(const char* journal) {
        QTemporaryDir killed;
        QVERIFY(QDir().mkpath(killed.path() + "/Tarmuno"));
        for (const char* suffix : {"", journal}) {
            QVERIFY(
                QFile::copy(file() + suffix, killed.path() + "/Tarmuno/defter.sqlite" + suffix));
        }
        data_->remove();
        data_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().rename(killed.path() + "/Tarmuno", folder()));
    }
    // Every file of the ledger's folder and what it holds.
    QMap<QString, QByteArray> snapshot() const { return filesOf(folder()); }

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
            other.window = 2;              // a table has one open stay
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
        QCOMPARE(query(file(), "PRAGMA user_version"), QString("4"));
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
        // Stored byte for byte; read back without its control characters.
        QCOMPARE(query(file(), "SELECT hex(cikis) FROM kalislar"),
                 QString::fromLatin1(QByteArray(stay.exit.data(), 7).toHex().toUpper()));
        stay.exit = "1 2;\" ";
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

    // Damage found by a write, with the ledger open: the file is set aside
    // and the stay written to the new ledger as a row of its own, numbered
    // as the new ledger numbers it, not under the id of a row that went
    // with the damaged file.
    void aStayWrittenWhenDamageIsFoundGetsTheNewLedgersId() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        // Another table's running stay, numbered 1 in the file about to be damaged.
        Stay other = stayAt(7, "07:00", false);
        other.window = 2;
        QVERIFY(ledger.save(other));
        QCOMPARE(other.id, std::int64_t{1});
        std::vector<Stay> earlier;
        for (int hour = 8; hour < 11; ++hour) {
            earlier.push_back(stayAt(hour, "08:00", true));
            QVERIFY(ledger.save(earlier.back()));
        }
        Stay open = stayAt(11, "11:00", false);
        QVERIFY(ledger.save(open));
        QCOMPARE(open.id, std::int64_t{5});
        // Another program breaks the stays' indexes: they point at the table's pages.
        // Its schema's number moves on, so that the ledger's connection reads them again.
        const int version = query(file(), "PRAGMA schema_version").toInt();
        QVERIFY(exec(file(), QStringLiteral("PRAGMA writable_schema = ON; UPDATE sqlite_master SET"
                                            " rootpage = (SELECT rootpage FROM sqlite_master WHERE"
                                            " name = 'kalislar') WHERE type = 'index' AND tbl_name"
                                            " = 'kalislar'; PRAGMA schema_version = %1")
                                 .arg(version + 1)));
        open.exit = "11:30";
        open.closed = DateTime{{2026, 12, 24}, 11, 30, 0};
        QVERIFY(ledger.save(open));
        QCOMPARE(messages.notices.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(messages.notices[0]).contains("kenara alındı"),
                 messages.notices[0].c_str());
        QCOMPARE(setAside().size(), 1);
        QCOMPARE(query(file(), "SELECT id, baslangic, cikis, durum FROM kalislar"),
                 QString("1|11:00|11:30|kapandi"));
        QCOMPARE(open.id, std::int64_t{1});
        Stay next = stayAt(12, "12:00", true);
        QVERIFY(ledger.save(next));
        QCOMPARE(next.id, std::int64_t{2});
        // The other table writes its stay under the number the damaged file
        // gave it, which is `open`'s here: it gets a row of its own.
        other.exit = "12:30";
        QVERIFY(ledger.save(other));
        QCOMPARE(other.id, std::int64_t{3});
        QCOMPARE(query(file(), "SELECT id, baslangic, cikis, durum, pencere FROM kalislar ORDER BY id"),
                 QString("1|11:00|11:30|kapandi|1\n2|12:00|10:45|kapandi|1\n3|07:00|12:30|acik|2"));
        const std::vector<Stay> day = ledger.day({2026, 12, 24});
        QCOMPARE(day.size(), std::size_t{3});
        QCOMPARE(day[0], other);
        QCOMPARE(day[1], open);
        QCOMPARE(day[2], next);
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
        // A newer program need not keep this one's indexes.
        QCOMPARE(sqlite3_exec(db,
                              "PRAGMA journal_mode = DELETE; DROP INDEX kalislar_bolum;"
                              " PRAGMA user_version = 5",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(::chmod(file().toUtf8().constData(), 0644) == 0);
        const QByteArray before = digest(file());
        const QStringList filesBefore = QDir(folder()).entryList(QDir::Files);

        RecordingMessages messages;
        {
            SqliteLedger ledger(file().toStdString(), messages);
            Stay stay = stayAt(10, "10:00", true);
            QVERIFY(!ledger.save(stay));
            QVERIFY(!ledger.save(stay));
            QCOMPARE(ledger.day({2026, 12, 24}).size(), std::size_t{1});
            QCOMPARE(ledger.newestFirst({2026, 12, 24}, StayState::Kapandi, 0, 10, {}).size(), std::size_t{1});
        }
        QCOMPARE(messages.notices.size(), std::size_t{2});  // newer, then: not written
        QVERIFY(QString::fromStdString(messages.notices[0]).contains("daha yeni"));
        QCOMPARE(digest(file()), before);
        QCOMPARE(mode(file()), 0644);
        QCOMPARE(QDir(folder()).entryList(QDir::Files), filesBefore);

        // The command line reads it the same way.
        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString::fromLatin1(kCsvHeader.data(), kCsvHeader.size()) +
                              csvLine(9, "09:00"));
        QCOMPARE(digest(file()), before);
        QCOMPARE(mode(file()), 0644);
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
        QCOMPARE(probe({"closes", "x", "3"}, wrapper), QString("failed=3 notices=1 waits=3"));
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Another instance makes the ledger while this one, having found the
    // file empty, waits for it: this one takes the schema as made, neither
    // adding its own over it nor calling the wait an error.
    void aLedgerMadeByAnotherWhileOneWaitsIsTakenAsMade() {
        QTemporaryDir elsewhere;
        const QString made = elsewhere.path() + "/defter.sqlite";
        {
            RecordingMessages quiet;
            SqliteLedger(made.toStdString(), quiet).open();
        }
        const QStringList schema =
            query(made, "SELECT replace(sql, char(10), ' ') FROM sqlite_master"
                        " WHERE sql IS NOT NULL ORDER BY rowid")
                .split('\n');
        QDir().mkpath(folder());
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(file().toUtf8().constData(), &other), SQLITE_OK);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(other, sqlite3_close);
        QCOMPARE(sqlite3_exec(other, "PRAGMA journal_mode = WAL; BEGIN IMMEDIATE", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        for (const QString& piece : schema) {
            QCOMPARE(sqlite3_exec(other, piece.toUtf8().constData(), nullptr, nullptr, nullptr),
                     SQLITE_OK);
        }
        const QString version = QString("PRAGMA user_version = %1").arg(SqliteLedger::kSchemaVersion);
        QCOMPARE(sqlite3_exec(other, version.toUtf8().constData(), nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // Committed once the ledger has the file open and has read it as
        // empty, well inside its wait for another writer.
        const auto opens = [&] {
            const QByteArray name = QFile::encodeName(file());
            int count = 0;
            for (int fd = 0; fd < 1024; ++fd) {
                char target[4096];
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
                if (size > 0 && QByteArray(target, static_cast<int>(size)) == name) ++count;
            }
            return count;
        };
        const int before = opens();
        std::atomic<int> committed{-1};
        std::thread commit([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (opens() < before + 1 && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            committed = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        });
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        ledger.open();
        commit.join();
        QCOMPARE(committed.load(), SQLITE_OK);
        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(ledger.save(stay));
        QVERIFY2(messages.notices.empty(),
                 messages.notices.empty() ? "" : messages.notices.front().c_str());
        QCOMPARE(query(file(), "SELECT count(*) FROM kalislar"), QString("1"));
        QCOMPARE(query(file(), "PRAGMA user_version"), QString::number(SqliteLedger::kSchemaVersion));
    }

    void twoWritersAtOnceLoseNothing() {
        QProcess first;
        QProcess second;
        for (auto [process, tag] : {std::pair{&first, "a"}, std::pair{&second, "b"}}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", data_->path());
            process->setProcessEnvironment(env);
            // A wait for the other may run out on a loaded machine; what the
            // user sees is every stay written in the end, once.
            process->start(LEDGER_PROBE, {"closes", tag, "500", "60"});
        }
        for (QProcess* process : {&first, &second}) {
            QVERIFY(process->waitForFinished(120000));
            const QString output = QString::fromUtf8(process->readAllStandardOutput()).trimmed();
            qInfo("%s", qPrintable(output));
            QVERIFY2(output.startsWith("failed=0 "), qPrintable(output));
            // Each wait that ran out is told as the wait it was.
            const QString told = QString::fromUtf8(process->readAllStandardError());
            QCOMPARE(told.count("Gün defterine yazılamadı: başka bir Tarmuno defteri bırakmadı"),
                     told.count("Gün defter"));
        }
        QCOMPARE(query(file(), "SELECT count(*) FROM kalislar"), QString("1000"));
        QCOMPARE(query(file(), "SELECT count(DISTINCT baslangic) FROM kalislar"), QString("1000"));
        QCOMPARE(query(file(), "SELECT count(*) FROM tahsilatlar"), QString("1000"));
        QCOMPARE(query(file(), "SELECT count(DISTINCT kalis) FROM tahsilatlar"), QString("1000"));
    }

    void killedWritersLeaveEveryReturnedStay() {
        QRandomGenerator randomPoints = randomFromAPrintedStart();
        QRandomGenerator* random = &randomPoints;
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
        // A bill and its collection are written as one: however it was
        // killed, no stay is billed without its amount, none collected twice.
        QCOMPARE(query(file(), "SELECT count(*) FROM kalislar k WHERE durum = 'kapandi' AND ucret <>"
                               " (SELECT coalesce(sum(tutar), 0) FROM tahsilatlar t WHERE t.kalis = k.id)"),
                 QString("0"));
        QCOMPARE(query(file(), "SELECT count(*) - count(DISTINCT fis) FROM tahsilatlar"), QString("0"));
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
        QCOMPARE(before.keys(), (QStringList{"defter.kilit", "defter.sqlite"}));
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

    // A file that is not the program's own runs none of its SQL: the
    // command line refuses it and changes nothing, the window sets it aside
    // whole and begins a new ledger. `ours`: the SQL is run on a ledger of
    // ours holding a stay, else on a new file.
    void aForeignLedgerRunsNoneOfItsSql_data() {
        QTest::addColumn<bool>("ours");
        QTest::addColumn<QString>("sql");
        QTest::newRow("a trigger after insert")
            << true << "CREATE TRIGGER kopya AFTER INSERT ON kalislar BEGIN DELETE FROM kalislar; END";
        QTest::newRow("a trigger after update")
            << true << "CREATE TRIGGER sil AFTER UPDATE ON kalislar BEGIN DELETE FROM kalislar; END";
        QTest::newRow("a view beside") << true << "CREATE VIEW gorunum AS SELECT * FROM kalislar";
        QTest::newRow("another table") << true << "CREATE TABLE notlar(x); INSERT INTO notlar VALUES(1)";
        QTest::newRow("another index") << true << "CREATE INDEX baska ON kalislar(ucret)";
        QTest::newRow("the index changed")
            << true << "DROP INDEX kalislar_gun; CREATE INDEX kalislar_gun ON kalislar(gun)";
        QTest::newRow("user_version -1") << true << "PRAGMA user_version = -1";
        QTest::newRow("kalislar an endless view")
            << false
            << "CREATE VIEW kalislar AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
               " SELECT n AS id, '2026-12-24' AS gun, printf('2026-12-24T%02d:00:00', n % 24) AS acilis,"
               " NULL AS kapanis, '09:00' AS baslangic, '10:00' AS cikis, 60 AS dakika,"
               " 500000 AS saat_ucreti, 500000 AS ucret, '' AS calisma, 1 AS pencere, 'acik' AS durum"
               " FROM r; PRAGMA user_version = 1";
        QTest::newRow("a column missing")
            << false
            << "CREATE TABLE kalislar(id INTEGER PRIMARY KEY, gun TEXT NOT NULL, acilis TEXT NOT NULL,"
               " kapanis TEXT, baslangic TEXT NOT NULL, cikis TEXT NOT NULL, dakika INTEGER NOT NULL,"
               " saat_ucreti INTEGER NOT NULL, ucret INTEGER NOT NULL, pencere INTEGER NOT NULL,"
               " durum TEXT NOT NULL); CREATE INDEX kalislar_gun ON kalislar(gun, acilis, id);"
               " PRAGMA user_version = 1";
        QTest::newRow("version 0 with a table of another program")
            << false << "CREATE TABLE baska(x); INSERT INTO baska VALUES(1)";
    }
    void aForeignLedgerRunsNoneOfItsSql() {
        QFETCH(bool, ours);
        QFETCH(QString, sql);
        QDir().mkpath(folder());
        if (ours) writeOurLedger();
        QVERIFY(exec(file(), sql));
        const QByteArray before = digest(file());
        const QMap<QString, QByteArray> files = snapshot();

        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.contains("defter.sqlite"), qPrintable(run.err));
        QCOMPARE(snapshot(), files);

        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay stay = stayAt(10, "10:00", true);
        QVERIFY(ledger.save(stay));
        stay.exit = "11:00";
        QVERIFY(ledger.save(stay));
        QCOMPARE(messages.notices.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(messages.notices[0]).contains("kenara alındı"),
                 messages.notices[0].c_str());
        const QStringList aside = setAside();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(digest(folder() + "/" + aside[0]), before);
        const std::vector<Stay> day = ledger.day({2026, 12, 24});
        QCOMPARE(day.size(), std::size_t{1});
        QCOMPARE(day[0].exit, std::string("11:00"));
        QCOMPARE(query(file(), "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"),
                 QString("0"));
    }

    // A writer killed with its journal not yet folded into the file leaves
    // the -wal without the -shm: every stay it saved is printed.
    void theCommandLinePrintsWhatAKilledWriterSaved() {
        RecordingMessages messages;
        SqliteLedger writer(file().toStdString(), messages);
        for (int hour = 9; hour < 13; ++hour) {
            Stay stay = stayAt(hour, qPrintable(QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'))), true);
            QVERIFY(writer.save(stay));
        }
        QVERIFY(QFileInfo(file() + "-wal").size() > 0);
        leaveAsKilled("-wal");
        if (QTest::currentTestFailed()) return;
        const QMap<QString, QByteArray> before = snapshot();

        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString::fromLatin1(kCsvHeader.data(), kCsvHeader.size()) +
                              csvLine(9, "09:00") + csvLine(10, "10:00") + csvLine(11, "11:00") +
                              csvLine(12, "12:00"));
        QCOMPARE(snapshot(), before);
    }

    // A tick's refresh of an open stay does not wait for the disk, but the
    // program's crash loses it no more than a save: what the writer had
    // committed, its journal holds, saves and refreshes in their order.
    void aRefreshOutlivesTheWritersKill() {
        RecordingMessages messages;
        {
            SqliteLedger writer(file().toStdString(), messages);
            Stay stay = stayAt(9, "09:00", false);
            QVERIFY(writer.save(stay));
            stay.exit = "10:46";
            stay.minutes = 46;
            stay.fee = 400000;
            QVERIFY(writer.refresh(stay));
            Stay next = stayAt(10, "10:00", false);
            next.window = 2;  // one open stay a table
            QVERIFY(writer.save(next));
            stay.exit = "10:47";
            stay.minutes = 47;
            QVERIFY(writer.refresh(stay));
            leaveAsKilled("-wal");
            if (QTest::currentTestFailed()) return;
        }
        QCOMPARE(query(file(), "SELECT cikis || ' ' || dakika FROM kalislar ORDER BY id"),
                 QString("10:47 47\n10:45 45"));
        QVERIFY(messages.notices.empty());
    }

    // A writer of a file kept with a rollback journal, killed in the middle
    // of a transaction, leaves part of it in the file and the journal that
    // undoes it: what it had committed is printed, nothing of the rest.
    void theCommandLineUndoesWhatAKilledWriterHalfWrote() {
        writeOurLedger();
        QVERIFY(addDay(file(), 3000));
        QVERIFY(exec(file(), "PRAGMA journal_mode = DELETE"));
        const Run committed = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(committed.exitCode, 0);
        QCOMPARE(committed.out.count('\n'), 3002);
        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(file().toUtf8().constData(), &writer), SQLITE_OK);
        // A cache too small for the transaction: its pages go into the file
        // before it commits.
        QCOMPARE(
            sqlite3_exec(writer, "PRAGMA cache_size = 10; BEGIN; UPDATE kalislar SET ucret = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        QVERIFY(QFileInfo(file() + "-journal").size() > 0);
        leaveAsKilled("-journal");
        sqlite3_close(writer);  // rolls back what is no longer the ledger
        if (QTest::currentTestFailed()) return;
        const QMap<QString, QByteArray> before = snapshot();

        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, committed.out);
        QCOMPARE(snapshot(), before);
    }

    // A ledger kept elsewhere through a link has its journal beside it
    // there: what the running writer saved is printed too.
    void theCommandLineFollowsALinkToItsJournal() {
        const QString elsewhere = data_->path() + "/baska";
        QVERIFY(QDir().mkpath(elsewhere));
        RecordingMessages messages;
        SqliteLedger(elsewhere.toStdString() + "/defter.sqlite", messages).open();
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QFile::link(elsewhere + "/defter.sqlite", file()));
        SqliteLedger writer(file().toStdString(), messages);
        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(writer.save(stay));
        QVERIFY(setAside().isEmpty());
        QVERIFY(QFileInfo(elsewhere + "/defter.sqlite-wal").size() > 0);
        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString::fromLatin1(kCsvHeader.data(), kCsvHeader.size()) + csvLine(9, "09:00"));
        QVERIFY(messages.notices.empty());
    }

    // The writer closes, its journal going with it, between the moment the
    // reader saw the journal and the moment it opens it: the reader still
    // opens nothing in the ledger's folder to write or create. A journal
    // emptied by its checkpoint is never opened: the file is read in place.
    void theCommandLineCreatesNothingWhenTheWriterClosesMeanwhile_data() {
        QTest::addColumn<QString>("checkpoint");
        QTest::newRow("journal kept, read from a copy") << "FULL";
        QTest::newRow("journal emptied, read in place") << "TRUNCATE";
    }
    void theCommandLineCreatesNothingWhenTheWriterClosesMeanwhile() {
        QFETCH(QString, checkpoint);
        RecordingMessages messages;
        auto writer = std::make_unique<SqliteLedger>(file().toStdString(), messages);
        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(writer->save(stay));
        // All of it in the file, so removing the journal is what a close does.
        QVERIFY(exec(file(), "PRAGMA wal_checkpoint(" + checkpoint + ")"));
        const bool emptied = checkpoint == "TRUNCATE";
        QCOMPARE(QFileInfo(file() + "-wal").size() == 0, emptied);
        QVERIFY(QFile::exists(file() + "-shm"));
        const QString log = data_->path() + "/opens.log";
        const Run run = tarmuno({"--ledger", "2026-12-24"},
                                {QStringLiteral("LD_PRELOAD=") + OPEN_AUDIT_SHIM,
                                 "TARMUNO_AUDIT_UNDER=" + folder(), "TARMUNO_AUDIT_LOG=" + log,
                                 "TARMUNO_AUDIT_VANISH=" + file() + "-wal",
                                 "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") +
                                     ":verify_asan_link_order=0"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.endsWith(csvLine(9, "09:00")), qPrintable(run.out));
        QFile opens(log);
        QVERIFY2(!opens.open(QIODevice::ReadOnly) || opens.readAll().isEmpty(), qPrintable(log));
        QCOMPARE(QFile::exists(file() + "-wal"), emptied);
    }

    // A copy is made only while a journal holds what the file lacks: a file
    // whose writer is gone is read where it is.
    void onlyAJournalThatHoldsStaysIsCopied() {
        const QString temporary = data_->path() + "/tmp";
        QVERIFY(QDir().mkpath(temporary));
        const QString log = data_->path() + "/opens.log";
        const QStringList audited{
            QStringLiteral("LD_PRELOAD=") + OPEN_AUDIT_SHIM, "TMPDIR=" + temporary,
            "TARMUNO_AUDIT_UNDER=" + temporary, "TARMUNO_AUDIT_LOG=" + log,
            "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0"};
        const auto copiesMade = [&] {
            QFile opens(log);
            const bool any = opens.open(QIODevice::ReadOnly) && !opens.readAll().isEmpty();
            QFile::remove(log);
            return any;
        };
        const QString header = QString::fromLatin1(kCsvHeader.data(), kCsvHeader.size());
        writeOurLedger();
        Run run = tarmuno({"--ledger", "2026-12-24"}, audited);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, header + csvLine(9, "09:00"));
        QVERIFY(!copiesMade());

        RecordingMessages messages;
        SqliteLedger writer(file().toStdString(), messages);
        Stay stay = stayAt(10, "10:00", true);
        QVERIFY(writer.save(stay));
        run = tarmuno({"--ledger", "2026-12-24"}, audited);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, header + csvLine(9, "09:00") + csvLine(10, "10:00"));
        QVERIFY(copiesMade());
        QVERIFY(QDir(temporary).isEmpty());  // and taken away
    }

    // Read in place, a file a writer changes meanwhile is printed whole as it
    // is now, when nothing went out yet; once some went out, the run fails
    // with one line, having given out only what it read before the change.
    void theCommandLineNeverGivesOutAChangedFile_data() {
        QTest::addColumn<QString>("at");
        QTest::addColumn<int>("stays");
        QTest::addColumn<bool>("writing");  // a writer's journal beside it holds a stay
        QTest::newRow("before anything is out") << "open" << 10 << false;
        QTest::newRow("once a part is out") << "write" << 20000 << false;
        QTest::newRow("once a part is out, beside a journal") << "write" << 20000 << true;
    }
    void theCommandLineNeverGivesOutAChangedFile() {
        QFETCH(QString, at);
        QFETCH(int, stays);
        QFETCH(bool, writing);
        const QString changed = data_->path() + "/sonra.sqlite";
        {
            RecordingMessages messages;
            SqliteLedger later(changed.toStdString(), messages);
            Stay stay = stayAt(15, "15:00", true);
            QVERIFY(later.save(stay));
        }
        writeOurLedger();
        QVERIFY(addDay(file(), stays));
        QVERIFY(!QFile::exists(file() + "-wal"));
        RecordingMessages messages;
        std::unique_ptr<SqliteLedger> writer;
        if (writing) {
            writer = std::make_unique<SqliteLedger>(file().toStdString(), messages);
            Stay other = stayAt(9, "09:00", true);
            other.opened.date = other.closed->date = {2026, 12, 20};
            QVERIFY(writer->save(other));
            QVERIFY(QFileInfo(file() + "-wal").size() > 0);
        }
        const Run unchanged = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(unchanged.exitCode, 0);
        QCOMPARE(unchanged.out.count('\n'), stays + 2);

        const Run run = tarmuno(
            {"--ledger", "2026-12-24"},
            {QStringLiteral("LD_PRELOAD=") + OPEN_AUDIT_SHIM, "TARMUNO_AUDIT_CHANGE=" + file(),
             "TARMUNO_AUDIT_CHANGE_FROM=" + changed, "TARMUNO_AUDIT_CHANGE_AT=" + at,
             "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0"});
        QCOMPARE(digest(file()), digest(changed));  // the writer did write
        if (at == "open") {
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.out, QString::fromLatin1(kCsvHeader.data(), kCsvHeader.size()) +
                                  csvLine(15, "15:00"));
            QCOMPARE(run.err, QString());
        } else {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.err.count('\n'), 1);
            QVERIFY2(run.err.contains("değişti"), qPrintable(run.err));
            QVERIFY(run.out.size() > static_cast<qsizetype>(kCsvHeader.size()) &&
                    run.out.size() < unchanged.out.size());
            QVERIFY(unchanged.out.startsWith(run.out));
            QVERIFY(run.out.endsWith('\n'));
        }
        if (!writing) QVERIFY(!QFile::exists(file() + "-wal") && !QFile::exists(file() + "-shm"));
    }

    // The SQLite progress handler ends a statement that gives no row past
    // its deadline: it is told as SQLITE_INTERRUPT, not left running.
    void aStatementPastItsDeadlineIsEnded() {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        QueryDeadline deadline;
        deadline.limit = std::chrono::milliseconds(50);
        QCOMPARE(ConfigureConnection(db, deadline), SQLITE_OK);
        // Should the handler never end it, the test does, and says so.
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        std::atomic<bool> stopped{false};
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> wait(lock);
            if (!ended.wait_for(wait, std::chrono::seconds(30), [&] { return done; })) {
                stopped = true;
                sqlite3_interrupt(db);
            }
        });
        sqlite3_stmt* endless = nullptr;
        QCOMPARE(
            sqlite3_prepare_v2(db,
                               "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r)"
                               " SELECT count(*) FROM r",
                               -1, &endless, nullptr),
            SQLITE_OK);
        deadline.start();
        const int code = sqlite3_step(endless);
        {
            const std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        ended.notify_one();
        watchdog.join();
        sqlite3_finalize(endless);
        // A statement started again has its time again.
        deadline.start();
        QCOMPARE(sqlite3_exec(db, "SELECT 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QVERIFY2(!stopped, "the deadline never ended the statement");
        QCOMPARE(code, SQLITE_INTERRUPT);
    }

    // The deadline is the statement's, not the reader's: a day printed to a
    // reader that takes longer than it to take each part comes out whole.
    void theCommandLineWaitsForASlowReader() {
        writeOurLedger();
        QVERIFY(addDay(file(), 3000));
        const Run whole = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(whole.exitCode, 0);
        const auto queryTime = std::chrono::milliseconds(300);
        for (const bool inPlace : {true, false}) {
            // A journal with a stay in it: read from a copy.
            std::unique_ptr<SqliteLedger> writer;
            RecordingMessages messages;
            if (!inPlace) {
                writer = std::make_unique<SqliteLedger>(file().toStdString(), messages);
                Stay stay = stayAt(23, "23:00", false);
                QVERIFY(writer->save(stay));
                QVERIFY(QFileInfo(file() + "-wal").size() > 0);
            }
            SlowReader reader{2 * queryTime, {}};
            std::FILE* out = reader.open();
            QVERIFY(out);
            std::FILE* err = std::tmpfile();
            const int code = PrintLedger(std::string("2026-12-24"), out, err, 0, queryTime);
            std::fclose(out);
            char said[512] = {};
            std::rewind(err);
            static_cast<void>(std::fread(said, 1, sizeof said - 1, err));
            std::fclose(err);
            QVERIFY2(code == 0, said);
            QString expected = whole.out;
            if (!inPlace) expected += "2026-12-24T23:00:00;;23:00;10:45;45;500000;400000;acik;1\n";
            QCOMPARE(QString::fromUtf8(reader.taken), expected);
        }
    }

    // Rows that come steadily keep a statement going only so long: a day
    // that takes longer than ten times the query's time in all is cut short.
    void aStatementsWholeTimeIsBounded() {
        writeOurLedger();
        QVERIFY(addDay(file(), 80000));
        const auto queryTime = std::chrono::milliseconds(2);
        std::FILE* out = std::fopen("/dev/null", "w");
        std::FILE* err = std::tmpfile();
        QVERIFY(out && err);
        QElapsedTimer timer;
        timer.start();
        const int code = PrintLedger(std::string("2026-12-24"), out, err, 0, queryTime);
        const qint64 took = timer.elapsed();
        std::fclose(out);
        char said[512] = {};
        std::rewind(err);
        static_cast<void>(std::fread(said, 1, sizeof said - 1, err));
        std::fclose(err);
        QCOMPARE(code, 1);
        QVERIFY2(QString::fromUtf8(said).contains("süre aşıldı"), said);
        qInfo("cut short after %lld ms", took);
        // And the same day with the usual time comes out whole.
        const Run whole = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(whole.exitCode, 0);
        QCOMPARE(whole.out.count('\n'), 80002);  // the header, ours and the added
    }

    // Opening waits for another instance no longer than the call's own wait,
    // however many of its steps wait: here the schema check finds the file
    // locked to write, then the switch to the journal finds it being read.
    void anOpeningWaitsNoLongerThanTheCall() {
        writeOurLedger();
        QVERIFY(exec(file(), "PRAGMA journal_mode = DELETE"));
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(file().toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        std::mutex lock;
        std::condition_variable released;
        bool done = false;
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(90));
            // Then only read: a reader, which the switch waits for.
            sqlite3_exec(other, "COMMIT; BEGIN; SELECT count(*) FROM kalislar", nullptr, nullptr,
                         nullptr);
            std::unique_lock<std::mutex> wait(lock);
            released.wait_for(wait, std::chrono::seconds(30), [&] { return done; });
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        });
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        const auto start = std::chrono::steady_clock::now();
        ledger.open();
        const auto waited = std::chrono::steady_clock::now() - start;
        {
            const std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        released.notify_one();
        holder.join();
        sqlite3_close(other);
        QCOMPARE(messages.notices.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(messages.notices[0]).contains("bırakmadı"),
                 messages.notices[0].c_str());
        // 100 ms and what a busy machine adds, well short of two waits.
        QVERIFY2(
            waited < std::chrono::milliseconds(160),
            qPrintable(QString::number(std::chrono::duration<double, std::milli>(waited).count()) +
                       " ms"));
        Stay stay = stayAt(10, "10:00", true);
        QVERIFY(ledger.save(stay));  // and once it is free, it is had
    }

    // What the user keeps elsewhere is never touched through a link.
    void aLinkChangesNoOtherFile() {
        const QString notes = data_->path() + "/notlar.txt";
        QFile note(notes);
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("kasa notları\n");
        note.close();
        QVERIFY(::chmod(notes.toUtf8().constData(), 0644) == 0);
        QDir().mkpath(folder());
        QVERIFY(QFile::link(notes, file()));

        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(ledger.save(stay));
        QCOMPARE(mode(notes), 0644);
        QCOMPARE(digest(notes), QCryptographicHash::hash("kasa notları\n", QCryptographicHash::Sha256));
        QCOMPARE(setAside().size(), 1);  // the link, not what it points to
        QVERIFY(QFileInfo(folder() + "/" + setAside()[0]).isSymLink());
    }
    void aLinkedFolderKeepsItsMode() {
        const QString elsewhere = data_->path() + "/baska";
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(::chmod(elsewhere.toUtf8().constData(), 0755) == 0);
        QVERIFY(QFile::link(elsewhere, folder()));
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(ledger.save(stay));
        QCOMPARE(mode(elsewhere), 0755);
        QCOMPARE(mode(elsewhere + "/defter.sqlite"), 0600);
        QVERIFY(messages.notices.empty());
    }

    // A name a set-aside file, or one of its journals, already has is never
    // taken again.
    void aSetAsideFileIsNeverOverwritten_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("the file") << "";
        QTest::newRow("its -wal") << "-wal";
        QTest::newRow("its -shm") << "-shm";
    }
    void aSetAsideFileIsNeverOverwritten() {
        QFETCH(QString, suffix);
        QDir().mkpath(folder());
        QFile garbage(file());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        // The names of this second and the next half minute, so that a busy
        // machine's slow start still finds its first choice taken.
        // The clock read once: a second that ticks while they are made leaves none out.
        // The second before too: time() reads a coarse clock, which can still
        // be in it when this one has moved on.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList decoys;
        for (int second = -1; second < 30; ++second) {
            decoys << "defter.sqlite.bozuk-" + now.addSecs(second).toString("yyyyMMdd-HHmmss") +
                          suffix;
            QFile decoy(folder() + "/" + decoys.last());
            QVERIFY(decoy.open(QIODevice::WriteOnly));
            decoy.write("daha önce kenara alınmış");
        }
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        ledger.open();
        QCOMPARE(messages.notices.size(), std::size_t{1});
        for (const QString& decoy : decoys) {
            QCOMPARE(digest(folder() + "/" + decoy),
                     QCryptographicHash::hash("daha önce kenara alınmış", QCryptographicHash::Sha256));
        }
        QStringList added = setAside();
        for (const QString& decoy : decoys) added.removeAll(decoy);
        QCOMPARE(added.size(), 1);
        QVERIFY2(QRegularExpression("^defter\\.sqlite\\.bozuk-\\d{8}-\\d{6}-\\d$").match(added[0]).hasMatch(),
                 qPrintable(added[0]));
        QCOMPARE(digest(folder() + "/" + added[0]),
                 QCryptographicHash::hash(QByteArray(4096, 'x'), QCryptographicHash::Sha256));
    }

    // A ledger and folder left open to others by an earlier program are made
    // the user's alone once the file is known to be a ledger.
    // Reading it writes nothing into it.
    void anExistingLedgerIsMadePrivate() {
        writeOurLedger();
        QVERIFY(::chmod(folder().toUtf8().constData(), 0755) == 0);
        QVERIFY(::chmod(file().toUtf8().constData(), 0644) == 0);
        const QByteArray before = digest(file());
        RecordingMessages messages;
        {
            SqliteLedger ledger(file().toStdString(), messages);
            QCOMPARE(ledger.day({2026, 12, 24}).size(), std::size_t{1});
            QCOMPARE(mode(folder()), 0700);
            QCOMPARE(mode(file()), 0600);
        }
        QVERIFY(messages.notices.empty());
        QCOMPARE(digest(file()), before);
    }

    // A ledger in WAL mode left 0644 by an earlier program: its journal
    // files, new or left beside it, are the user's alone from its first read.
    void aLedgersJournalFilesArePrivateFromTheFirstRead_data() {
        QTest::addColumn<bool>("leftBeside");
        QTest::newRow("made at the first read") << false;
        QTest::newRow("left by an earlier program") << true;
    }
    void aLedgersJournalFilesArePrivateFromTheFirstRead() {
        QFETCH(bool, leftBeside);
        writeOurLedger();
        QCOMPARE(query(file(), "PRAGMA journal_mode"), QString("wal"));
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString journal = file() + suffix;
            QFile::remove(journal);
            if (leftBeside) QVERIFY(QFile(journal).open(QIODevice::WriteOnly));
            if (leftBeside) QVERIFY(::chmod(journal.toUtf8().constData(), 0644) == 0);
        }
        QVERIFY(::chmod(file().toUtf8().constData(), 0644) == 0);
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        QCOMPARE(ledger.day({2026, 12, 24}).size(), std::size_t{1});
        for (const char* suffix : {"", "-wal", "-shm"}) QCOMPARE(mode(file() + suffix), 0600);
        QVERIFY(messages.notices.empty());
    }

    // Nothing a newer program's schema would compute as rows are read is
    // ever run, by the window or the command line: it is not read at all,
    // quickly, and left as it is.
    void aNewerLedgerThatComputesIsNotRead_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("generated column")
            << "ALTER TABLE kalislar ADD COLUMN kdv INTEGER GENERATED ALWAYS AS (ucret / 5) VIRTUAL";
        QTest::newRow("index on an expression") << "CREATE INDEX kdv ON kalislar(ucret / 5)";
        QTest::newRow("partial index") << "CREATE INDEX kdv ON kalislar(id) WHERE ucret / 5 > 0";
        QTest::newRow("generated column of the pauses")
            << "ALTER TABLE molalar ADD COLUMN dk INTEGER GENERATED ALWAYS AS (id * 2) VIRTUAL";
        QTest::newRow("index on an expression of the tariffs")
            << "CREATE INDEX uzun ON tarifeler(length(metin))";
    }
    void aNewerLedgerThatComputesIsNotRead() {
        QFETCH(QString, sql);
        writeOurLedger();
        QVERIFY(exec(file(), sql + "; PRAGMA user_version = 5"));
        const QMap<QString, QByteArray> before = snapshot();
        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.contains("hesaplanan"), qPrintable(run.err));
        RecordingMessages messages;
        {
            SqliteLedger ledger(file().toStdString(), messages);
            QVERIFY(ledger.day({2026, 12, 24}).empty());
            QCOMPARE(QString::fromStdString(ledger.trouble()).contains("hesaplanan"), true);
        }
        QCOMPARE(snapshot(), before);
        QVERIFY(setAside().isEmpty());
    }

    // A newer program's ledger is read as a table only: a view in its place
    // is never run, by the window or the command line.
    void aNewerLedgerIsReadAsATableOnly() {
        QDir().mkpath(folder());
        QVERIFY(exec(file(),
                     "CREATE VIEW kalislar AS SELECT 1 AS id, '2026-12-24' AS gun,"
                     " '2026-12-24T09:00:00' AS acilis, NULL AS kapanis, '09:00' AS baslangic,"
                     " '10:00' AS cikis, 60 AS dakika, 500000 AS saat_ucreti, 500000 AS ucret,"
                     " '' AS calisma, 1 AS pencere, 'acik' AS durum; PRAGMA user_version = 5"));
        const QMap<QString, QByteArray> before = snapshot();
        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        RecordingMessages messages;
        {
            SqliteLedger ledger(file().toStdString(), messages);
            QVERIFY(ledger.day({2026, 12, 24}).empty());
        }
        QCOMPARE(snapshot(), before);
        QVERIFY(setAside().isEmpty());
    }

    // Each stay is on the disk when its save returns: the journal is synced
    // at every commit.
    void everySaveIsSyncedBeforeItReturns() {
        const QString log = data_->path() + "/syncs.log";
        QCOMPARE(probe({"closes", "x", "5"}, {},
                       {QStringLiteral("LD_PRELOAD=") + OPEN_AUDIT_SHIM,
                        "TARMUNO_AUDIT_UNDER=" + folder(), "TARMUNO_AUDIT_LOG=" + log,
                        "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") +
                            ":verify_asan_link_order=0"}),
                 QString("failed=0 notices=0 waits=0"));
        QFile syncs(log);
        QVERIFY(syncs.open(QIODevice::ReadOnly));
        const QByteArray lines = syncs.readAll();
        QVERIFY2(lines.count(("sync " + file() + "-wal\n").toUtf8()) >= 5, lines.constData());
    }

    // SQL another program adds to the ledger while this one has it open is
    // never run either.
    void aTriggerAddedLaterNeverRuns() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay first = stayAt(9, "09:00", true);
        QVERIFY(ledger.save(first));
        QVERIFY(exec(file(), "CREATE TRIGGER sil AFTER INSERT ON kalislar BEGIN DELETE FROM kalislar; END;"
                             "CREATE TRIGGER degistir AFTER UPDATE ON kalislar BEGIN UPDATE kalislar SET ucret = 0; END"));
        Stay second = stayAt(10, "10:00", false);
        QVERIFY(ledger.save(second));
        second.exit = "11:00";
        QVERIFY(ledger.save(second));
        QCOMPARE(query(file(), "SELECT group_concat(ucret, ' ') FROM kalislar"), QString("400000 400000"));
    }

    // The day's figures and stretches of it, as SQL gives them, are what
    // reading the whole day gives.
    void theDaysFiguresAndStretchesAreTheWholeDays() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        const Date day{2026, 12, 24};
        for (int n = 0; n < 40; ++n) {
            Stay stay = stayAt(n % 24, "09:00", n % 3 != 0);
            stay.opened.minute = n;  // all apart, and not in the order saved
            stay.window = stay.closed ? 1 + n % 4 : 10 + n;  // one open stay a table
            stay.fee = 50000 * (n + 1);
            if (n % 10 == 9) stay.opened.date = stay.closed ? stay.closed->date = {2026, 12, 23}
                                                            : Date{2026, 12, 23};
            QVERIFY(ledger.save(stay));
        }
        Ledger& plain = ledger;
        QCOMPARE(ledger.summary(day), SummaryOf(plain.day(day)));
        QCOMPARE(ledger.summary(day).stays, std::int64_t{36});
        QVERIFY(ledger.summary(day).otherWindows);
        QCOMPARE(ledger.summary({2026, 12, 25}), DaySummary{});
        std::size_t listed = 0;
        for (const StayState part : {StayState::Kapandi, StayState::Acik}) {
            const std::vector<Stay> all = ledger.newestFirst(day, part, 0, 100, {});
            QCOMPARE(all, NewestFirstOf(plain.day(day), part, 0, 100, {}));
            QVERIFY(all.size() > 6);
            QVERIFY(all.back().opened < all.front().opened);
            listed += all.size();
            // Stretches at the start, across the end, at the last row, past it, empty.
            const int size = static_cast<int>(all.size());
            for (const auto& [first, count] :
                 {std::pair{0, 5}, {0, size}, {size - 4, 10}, {size - 1, 1}, {size, 5}, {5, 0}}) {
                const std::vector<Stay> stretch = ledger.newestFirst(day, part, first, count, {});
                QCOMPARE(stretch, NewestFirstOf(plain.day(day), part, first, count, {}));
                QCOMPARE(stretch, std::vector<Stay>(all.begin() + std::min(first, size),
                                                    all.begin() + std::min(first + count, size)));
            }
        }
        QCOMPARE(listed, std::size_t{36});
        QVERIFY(ledger.trouble().empty());
    }

    // What a restart brings back is the open stays of the days asked, as
    // reading those days whole finds them, but found through the parts'
    // index, however long the day's closed stays run.
    void theOpenStaysAreFoundWithoutReadingTheDays() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        for (int n = 0; n < 24; ++n) {
            Stay stay = stayAt(n, "09:00", n % 3 == 0);
            stay.opened.date = {2026, 12, 22 + n % 4};  // the 22nd to the 25th
            if (stay.closed) stay.closed->date = stay.opened.date;
            stay.opened.minute = 59 - n;
            stay.window = 1 + n;  // one open stay a table
            QVERIFY(ledger.save(stay));
        }
        QVERIFY(addDay(file(), 2000));
        Ledger& plain = ledger;
        for (const auto& [from, until] : {std::pair{Date{2026, 12, 23}, Date{2026, 12, 24}},
                                         {Date{2026, 12, 22}, Date{2026, 12, 25}},
                                         {Date{2026, 12, 25}, Date{2026, 12, 25}},
                                         {Date{2026, 12, 26}, Date{2026, 12, 27}}}) {
            const std::vector<Stay> open = ledger.openStays(from, until);
            QCOMPARE(open, OpenStaysOf(plain, from, until));
            for (const Stay& stay : open) {
                QCOMPARE(stay.state(), StayState::Acik);
                QVERIFY(!(stay.opened.date < from) && !(until < stay.opened.date));
            }
        }
        QCOMPARE(ledger.openStays({2026, 12, 23}, {2026, 12, 24}).size(), std::size_t{8});
        QVERIFY(ledger.trouble().empty());
        const QString steps =
            query(file(), ("EXPLAIN QUERY PLAN SELECT id" + std::string(kOpenStaysWhere)).c_str());
        QVERIFY2(steps.contains("USING INDEX kalislar_bolum"), qPrintable(steps));
    }

    // What failed is kept for the ledger window to say, until a call goes well.
    void troubleIsKeptUntilItPasses() {
        QDir().mkpath(data_->path());
        QFile blocker(data_->path() + "/Tarmuno");  // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        Stay stay = stayAt(9, "09:00", true);
        QVERIFY(!ledger.save(stay));
        QVERIFY(!ledger.trouble().empty());
        QCOMPARE(ledger.summary({2026, 12, 24}), DaySummary{});
        QVERIFY(!ledger.trouble().empty());
        QVERIFY(QFile::remove(data_->path() + "/Tarmuno"));
        QVERIFY(ledger.save(stay));
        QVERIFY(ledger.trouble().empty());
        QCOMPARE(ledger.summary({2026, 12, 24}).stays, std::int64_t{1});
    }

    // A ledger made before the summary index, or before the parts' index,
    // is the program's own: read by the command line as it is, and given
    // the indexes when the window opens it. Only these indexes are missed.
    void aLedgerWithoutTheLaterIndexesIsIndexed_data() {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<bool>("ours");
        QTest::newRow("made before the parts' index") << "DROP INDEX kalislar_bolum" << true;
        QTest::newRow("made before both") << "DROP INDEX kalislar_bolum; DROP INDEX kalislar_ozet" << true;
        QTest::newRow("the parts' index made otherwise")
            << "DROP INDEX kalislar_bolum; CREATE INDEX kalislar_bolum ON kalislar(durum, kapanis)" << false;
        QTest::newRow("the day's own index missing") << "DROP INDEX kalislar_gun" << false;
    }
    void aLedgerWithoutTheLaterIndexesIsIndexed() {
        QFETCH(QString, dropped);
        QFETCH(bool, ours);
        writeOurLedger();
        // As the second schema was, before the third added to it.
        QVERIFY(
            exec(file(), QString(kBackToThirdSchema) +
                             "DROP INDEX kalislar_acik_masa; DROP TABLE tahsilatlar;"
                             " ALTER TABLE kalislar DROP COLUMN ayri; PRAGMA user_version = 2"));
        QVERIFY(exec(file(), dropped));
        const QByteArray before = digest(file());
        const Run run = tarmuno({"--ledger", "2026-12-24"});
        QCOMPARE(run.exitCode, ours ? 0 : 1);
        if (ours) QVERIFY(run.out.endsWith(csvLine(9, "09:00")));
        QCOMPARE(digest(file()), before);
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        QCOMPARE(ledger.summary({2026, 12, 24}).stays, std::int64_t{ours ? 1 : 0});
        QCOMPARE(messages.notices.empty(), ours);
        QCOMPARE(setAside().isEmpty(), ours);
        if (!ours) return;
        QCOMPARE(query(file(), "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
                 QString("kalislar_acik_masa\nkalislar_bolum\nkalislar_gun\nkalislar_muhursuz\n"
                         "kalislar_ozet\nmolalar_kalis\nolaylar_kalis\ntahsilatlar_kalis\n"
                         "tahsilatlar_muhursuz"));
    }

    // Each part of a day as "Gün Defteri" reads it a stretch at a time:
    // closed and voided stays newest first by closing time, open ones by
    // opening time, on calendar and on business days, with rows left out;
    // found through the parts' index, not by sorting the day.
    void eachPartOfADayIsReadNewestFirst() {
        RecordingMessages messages;
        SqliteLedger ledger(file().toStdString(), messages);
        std::vector<Stay> saved;
        for (int n = 0; n < 30; ++n) {
            Stay stay = stayAt(6 + n % 17, "09:00", n % 5 != 0);
            stay.opened.minute = n;
            if (!stay.closed) stay.window = 10 + n;  // one open stay a table
            // Closed in another order than opened, some past midnight.
            if (stay.closed) {
                stay.closed = DateTime{{2026, 12, 24}, 23 - n % 13, (n * 7) % 60, 0};
                if (n % 9 == 4) {
                    stay.closed = DateTime{{2026, 12, 24}, 20, 0, 0};  // at once: the later row first
                } else if (n % 7 == 3) {
                    stay.closed = DateTime{{2026, 12, 25}, n % 4, 30, 0};  // past midnight
                }
            }
            QVERIFY(ledger.save(stay));
            saved.push_back(stay);
        }
        for (const int n : {1, 8, 13}) {
            QCOMPARE(ledger.voidStay(saved[static_cast<std::size_t>(n)].id, "yanlış masa", 1,
                                     {{2026, 12, 25}, 5, 0, 0}),
                     VoidOutcome::Done);
        }
        const std::vector<std::int64_t> leftOut{saved[2].id, saved[5].id, saved[8].id};
        for (const int dayStart : {0, 360}) {
            ledger.setDayStart(dayStart);
            const std::vector<Stay> day = ledger.businessDay({2026, 12, 24}, dayStart);
            for (const StayState part : {StayState::Kapandi, StayState::Acik, StayState::Iptal}) {
                for (const bool leaving : {false, true}) {
                    const std::vector<std::int64_t> out = leaving ? leftOut : std::vector<std::int64_t>{};
                    std::vector<Stay> expected;
                    for (const Stay& stay : day) {
                        if (stay.state() == part && std::find(out.begin(), out.end(), stay.id) == out.end()) {
                            expected.push_back(stay);
                        }
                    }
                    std::sort(expected.begin(), expected.end(), [](const Stay& a, const Stay& b) {
                        const DateTime& at = a.closed ? *a.closed : a.opened;
                        const DateTime& bt = b.closed ? *b.closed : b.opened;
                        return at != bt ? bt < at : b.id < a.id;
                    });
                    QVERIFY(!expected.empty());
                    const auto size = static_cast<std::int64_t>(expected.size());
                    const QByteArray what = QStringLiteral("day start %1, part %2, left out %3")
                                                .arg(dayStart).arg(static_cast<int>(part)).arg(leaving).toUtf8();
                    std::vector<Stay> stretches;
                    for (std::int64_t first = 0; first < size + 3; first += 3) {
                        const std::vector<Stay> stretch = ledger.newestFirst({2026, 12, 24}, part, first, 3, out);
                        stretches.insert(stretches.end(), stretch.begin(), stretch.end());
                    }
                    QVERIFY2(stretches == expected, what.constData());
                    QCOMPARE(ledger.countIn({2026, 12, 24}, part, leftOut),
                             static_cast<std::int64_t>(std::count_if(day.begin(), day.end(), [&](const Stay& s) {
                                 return s.state() == part &&
                                        std::find(leftOut.begin(), leftOut.end(), s.id) != leftOut.end();
                             })));
                    if (dayStart == 0) {
                        Ledger& plain = ledger;
                        QVERIFY2(
                            NewestFirstOf(plain.day({2026, 12, 24}), part, 0, 100, out) == expected,
                            what.constData());
                    }
                }
            }
        }
        QVERIFY(ledger.trouble().empty());
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(file().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* plan = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db,
                                    "EXPLAIN QUERY PLAN SELECT id FROM kalislar WHERE durum = 'kapandi'"
                                    " AND coalesce(kapanis, acilis) >= '2026-12-24T06:00:00'"
                                    " AND coalesce(kapanis, acilis) < '2026-12-25T06:00:00'"
                                    " ORDER BY coalesce(kapanis, acilis) DESC, id DESC LIMIT 256 OFFSET 512",
                                    -1, &plan, nullptr),
                 SQLITE_OK);
        QString steps;
        while (sqlite3_step(plan) == SQLITE_ROW) {
            steps += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))) + "\n";
        }
        sqlite3_finalize(plan);
        sqlite3_close(db);
        QVERIFY2(steps.contains("USING INDEX kalislar_bolum") && !steps.contains("TEMP B-TREE"), qPrintable(steps));
    }
};

QTEST_GUILESS_MAIN(SqliteLedgerTest)
#include "sqlite_ledger_test.moc"
