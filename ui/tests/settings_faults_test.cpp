// The settings file under faults, through the program's store in separate
// processes: concurrent writers, kills mid-write, stale locks, files that
// cannot be read, folders that cannot be written.
#include "test_support.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace tarmuno::ui;

class SettingsFaultsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::SettingsFolder> settings_;

    // Root ignores file permissions; the permission cases run as "nobody".
    static QStringList unprivileged() {
        if (geteuid() != 0) return {};
        return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }

    std::unique_ptr<QProcess> probe(const QStringList& arguments,
                                    const QStringList& wrapper = {}) const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", settings_->path());
        process->setProcessEnvironment(env);
        QStringList command = wrapper;
        command << QStringLiteral(SETTINGS_PROBE) << arguments;
        process->start(command.takeFirst(), command);
        return process;
    }
    // Runs the probe to its end; returns its output, or a marker of failure.
    // A probe still running after hangAfterMs is blocked: Qt would wait out
    // a lock it cannot attribute for 30 s.
    QString run(const QStringList& arguments, const QStringList& wrapper = {},
                int hangAfterMs = 30000) const {
        auto process = probe(arguments, wrapper);
        if (!process->waitForFinished(hangAfterMs)) {
            process->kill();
            process->waitForFinished();
            return "<hung>";
        }
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
            return QStringLiteral("<exit %1: %2>")
                .arg(process->exitCode())
                .arg(QString::fromUtf8(process->readAllStandardError()));
        }
        return QString::fromUtf8(process->readAllStandardOutput());
    }
    // SIGKILL, unlike QProcess::kill(), also ends a stopped process. A
    // process already reaped has no id, and kill(0) would hit this one.
    static void killProcess(QProcess& process) {
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    // run(), also saying how long the probe took.
    QString timedRun(const QStringList& arguments, qint64& elapsedMs,
                     const QStringList& wrapper = {}) const {
        QElapsedTimer timer;
        timer.start();
        const QString result = run(arguments, wrapper, kHangMs);
        elapsedMs = timer.elapsed();
        return result;
    }
    // A wait the store bounds at about a second; beyond this it hangs.
    static constexpr int kHangMs = 5000;
    static QString startLine(int position, int tracking, int notices) {
        return QStringLiteral("position=%1 tracking=%2 fee=0 notices=%3 failures=0\n")
            .arg(position)
            .arg(tracking)
            .arg(notices);
    }
    void openToEveryone(const QString& path) const {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                        QFile::ExeGroup);
    }

private slots:
    void init() { settings_ = std::make_unique<testing::SettingsFolder>(); }

    // Two instances writing different keys, many times a second: each reads
    // its own key back before every write, so a write of the other that
    // reverted it shows as a lost value.
    void twoInstancesWritingAtOnce(const QString& folder) const {
        const auto hammer = [&](const char* key) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_CONFIG_HOME", folder);
            process->setProcessEnvironment(env);
            process->start(QStringLiteral(SETTINGS_PROBE), {"hammer-check", key, "1", "1000"});
            return process;
        };
        auto rate = hammer("SaatÜcreti");
        auto tracking = hammer("Takip");
        QVERIFY(rate->waitForFinished(120000) && tracking->waitForFinished(120000));
        const QString rateResult = QString::fromUtf8(rate->readAllStandardOutput());
        const QString trackingResult = QString::fromUtf8(tracking->readAllStandardOutput());
        qInfo("1000 rounds: rate %s, tracking %s", qPrintable(rateResult.trimmed()),
              qPrintable(trackingResult.trimmed()));
        QCOMPARE(rateResult, QStringLiteral("lost=0 failed=0\n"));
        QCOMPARE(trackingResult, QStringLiteral("lost=0 failed=0\n"));
        QFile file(folder + "/Tarmuno/Tarmuno.conf");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One line each, in the order the keys first came.
        QList<QByteArray> lines = file.readAll().split('\n');
        std::sort(lines.begin() + 1, lines.end());
        QCOMPARE(lines, QList<QByteArray>({"[Genel]", "", "Saat%DCcreti=1000", "Takip=1000"}));
    }

    void twoInstancesWritingAtOnceLoseNothing() { twoInstancesWritingAtOnce(settings_->path()); }

    // One-second file times hide a change made within the same second from
    // any reader that trusts size and time.
    void twoInstancesOnAFileSystemWithCoarseTimesLoseNothing() {
        if (geteuid() != 0) QSKIP("needs root to mount a file system image");
        const QString image = settings_->path() + "/ext2.img";
        const QString mountPoint = settings_->path() + "/mnt";
        QVERIFY(QDir().mkpath(mountPoint));
        const QString mkfs = QStandardPaths::findExecutable("mkfs.ext2", {"/usr/sbin", "/sbin"});
        if (mkfs.isEmpty()) QSKIP("mkfs.ext2 is not installed (Debian package e2fsprogs)");
        const auto runTool = [](const QString& program, const QStringList& arguments) {
            QProcess tool;
            tool.start(program, arguments);
            if (!tool.waitForStarted()) return tool.errorString();
            if (!tool.waitForFinished(30000)) return QStringLiteral("timed out");
            if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
                return QString::fromUtf8(tool.readAllStandardError()).trimmed();
            return QString();
        };
        QString error = runTool(mkfs, {"-q", "-F", "-I", "128", image, "8192"});
        if (!error.isEmpty()) QSKIP(qPrintable("mkfs.ext2 failed: " + error));
        error = runTool("mount", {"-o", "loop", image, mountPoint});
        if (!error.isEmpty()) QSKIP(qPrintable("cannot loop-mount an image here (" + error + ")"));
        struct Unmount {
            QString path;
            ~Unmount() { QProcess::execute("umount", {path}); }
        } unmount{mountPoint};
        // The file system is what this is about: whole seconds only.
        QFile probeFile(mountPoint + "/time");
        QVERIFY(probeFile.open(QIODevice::WriteOnly));
        probeFile.close();
        struct stat info {};
        QCOMPARE(::stat(qPrintable(probeFile.fileName()), &info), 0);
        QCOMPARE(info.st_mtim.tv_nsec, 0L);
        twoInstancesWritingAtOnce(mountPoint);
    }

    void killedMidWriteAlwaysLeavesAReadableFile() {
        QCOMPARE(run({"write", "Takip", "0"}), QString());
        QCOMPARE(run({"write", "SaatÜcreti", "0"}), QString());
        auto* random = QRandomGenerator::global();
        int killedWhileWriting = 0;
        int previous = 0;
        for (int round = 0; round < 100; ++round) {
            const int from = round * 1000 + 1;
            auto writer =
                probe({"hammer", "SaatÜcreti", QString::number(from), QString::number(from + 999)});
            QVERIFY(writer->waitForStarted());
            QTest::qWait(static_cast<int>(random->bounded(5, 40)));
            if (writer->state() == QProcess::Running) ++killedWhileWriting;
            killProcess(*writer);
            QVERIFY(writer->waitForFinished(10000));

            // The next start reads it, each key at a value it was given.
            const QString rate = run({"read", "SaatÜcreti"});
            bool number = false;
            const int value = rate.toInt(&number);
            QVERIFY2(number, qPrintable(rate));
            // The value from before this round, or one this round's writer was given.
            QVERIFY2(value == previous || (value >= from && value < from + 1000),
                     qPrintable(QStringLiteral("%1 after %2").arg(rate).arg(previous)));
            previous = value;
            QCOMPARE(run({"read", "Takip"}), QStringLiteral("0"));
        }
        QVERIFY(killedWhileWriting > 50);
        // And a lock a killed writer left behind does not block the next one.
        QCOMPARE(run({"write", "Takip", "1"}, {}, 10000), QString());
        QCOMPARE(run({"read", "Takip"}), QStringLiteral("1"));
    }

    void emptyLockLeftByAKilledWriterDoesNotBlockStartUp_data() {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("whileRemovingAStaleLock");
        QTest::newRow("left a while ago") << 5 << false;
        QTest::newRow("left just now") << 0 << false;
        QTest::newRow("dated in the future") << -3600 << false;
        QTest::newRow("left while removing a stale lock") << 0 << true;
    }
    void emptyLockLeftByAKilledWriterDoesNotBlockStartUp() {
        QFETCH(int, ageSeconds);
        QFETCH(bool, whileRemovingAStaleLock);
        settings_->writeFile("[Genel]\nSaatÜcreti=550000\nTakip=1\n");
        QString empty = settings_->filePath() + ".lock";
        if (whileRemovingAStaleLock) {
            // A dead writer's lock, and Qt's guard over removing it left empty.
            QVERIFY(run({"hold-lock"}).startsWith("<exit"));
            empty += ".rmlock";
        }
        // Killed after creating the lock file and before filling it in.
        QFile lock(empty);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
        lock.close();
        qint64 ms = 0;
        QCOMPARE(timedRun({"write", "Takip", "0"}, ms), QString());
        qInfo("one write: %lld ms", ms);
        QCOMPARE(run({"read", "Takip"}), QStringLiteral("0"));
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("550000"));
    }

    void staleLockOfADeadProcessDoesNotBlockStartUp() {
        QVERIFY(run({"hold-lock"}).startsWith("<exit"));  // killed holding it
        QVERIFY(QFile::exists(settings_->filePath() + ".lock"));
        QCOMPARE(run({"start"}, {}, 10000),
                 QStringLiteral("position=10 tracking=1 fee=0 notices=0 failures=0\n"));
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("500000"));
    }

    void unreadableFileStartsWithDefaults() {
        settings_->writeFile("[Genel]\nSaatÜcreti=125000\nTakip=0\n");
        const QString folder = settings_->path() + "/Tarmuno";
        openToEveryone(settings_->path());
        if (geteuid() == 0) {
            QCOMPARE(::chown(qPrintable(folder), 65534, 65534), 0);
            QCOMPARE(::chown(qPrintable(settings_->filePath()), 65534, 65534), 0);
        }
        QVERIFY(QFile::setPermissions(settings_->filePath(), {}));
        const QString result = run({"start"}, unprivileged());
        QVERIFY2(result.startsWith("position=10 tracking=1 fee=0 "), qPrintable(result));
        QVERIFY2(result.endsWith(" failures=0\n"), qPrintable(result));
    }

    void readOnlyFolderKeepsWorkingAndTellsOnce() {
        QVERIFY(QDir().mkpath(settings_->path() + "/Tarmuno"));
        openToEveryone(settings_->path());
        openToEveryone(settings_->path() + "/Tarmuno");
        if (geteuid() != 0) {
            QFile::setPermissions(settings_->path() + "/Tarmuno",
                                  QFile::ReadOwner | QFile::ExeOwner);
        }
        // Start-up's writes fail, and so does each change after it; the user
        // hears of it once.
        QCOMPARE(run({"start", "up", "toggle", "down", "toggle", "up"}, unprivileged()),
                 startLine(11, 1, 1));
        QVERIFY(!QFile::exists(settings_->filePath()));
    }

    // A writer stopped (SIGSTOP) while it holds the lock: every event that
    // stores something waits once, for about a second, and goes on.
    void stoppedLockHolderHoldsUpNoEventForLong() {
        settings_->writeFile("[Genel]\nSaat%DCcreti=500000\nTakip=1\n");
        auto holder = probe({"hold-lock-stopped"});
        QVERIFY(holder->waitForReadyRead(kHangMs));
        QCOMPARE(holder->readLine(), QByteArray("locked\n"));
        struct Kill {
            QProcess& process;
            ~Kill() {
                killProcess(process);
                process.waitForFinished();
            }
        } killHolder{*holder};

        qint64 ms = 0;
        QCOMPARE(timedRun({"start"}, ms), startLine(10, 1, 0));
        qInfo("start-up that stores nothing: %lld ms", ms);
        QCOMPARE(timedRun({"start", "up"}, ms), startLine(11, 1, 1));
        qInfo("start-up and a rate step: %lld ms", ms);
        QCOMPARE(timedRun({"start", "up", "up", "toggle"}, ms), startLine(12, 0, 1));
        qInfo("start-up and three changes at once: %lld ms", ms);
        QCOMPARE(timedRun({"write", "Takip", "0"}, ms), QStringLiteral("<exit 1: >"));
        qInfo("one write: %lld ms", ms);
        QVERIFY(QFile::remove(settings_->filePath()));
        QCOMPARE(timedRun({"start"}, ms), startLine(10, 1, 1));
        qInfo("start-up that stores the defaults: %lld ms", ms);

        // Once the holder is gone, its lock is too.
        killProcess(*holder);
        QVERIFY(holder->waitForFinished(kHangMs));
        QCOMPARE(timedRun({"start"}, ms), startLine(10, 1, 0));
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("500000"));
    }

    void lockPathThatIsNoFileFailsAtOnce_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("directory") << "directory";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("FIFO as Qt's removal guard") << "guard fifo";
    }
    // The first file is made whole and named in one step, with the user's
    // file mode, and leaves nothing beside it.
    void firstFileIsMadeWholeInOneStep() {
        const mode_t before = ::umask(027);
        QVERIFY(QtSettingsStore().write("Tarmuno", "Genel", "Takip", "0"));
        ::umask(before);
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nTakip=0\n"));
        QCOMPARE(QFileInfo(settings_->filePath()).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                     QFile::ReadGroup);
        QCOMPARE(
            QDir(settings_->path() + "/Tarmuno").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList({"Tarmuno.conf"}));
        // Once there, it is changed in place of the old one, keeping the rest.
        QVERIFY(QtSettingsStore().write("Tarmuno", "Genel", "SaatÜcreti", "550000"));
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nTakip=0\nSaat%DCcreti=550000\n"));
    }

    // One event's values go to the file together when it ends, and read back
    // as written until then; values that could not be stored are told then.
    void anEventsValuesAreStoredTogetherWhenItEnds() {
        settings_->writeFile("; kept as it is\n[Genel]\nTakip=1\n");
        QtSettingsStore store;
        store.beginEvent();
        QVERIFY(store.write("Tarmuno", "Genel", "SaatÜcreti", "100000"));
        QVERIFY(store.write("Tarmuno", "Genel", "SaatÜcreti", "550000"));
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "0"));
        QCOMPARE(settings_->contents(), QByteArray("; kept as it is\n[Genel]\nTakip=1\n"));
        QCOMPARE(store.read("Tarmuno", "Genel", "Takip"), std::string("0"));
        QVERIFY(store.endEvent());
        QCOMPARE(settings_->contents(),
                 QByteArray("; kept as it is\n[Genel]\nTakip=0\nSaat%DCcreti=550000\n"));
        QCOMPARE(QtSettingsStore().read("Tarmuno", "Genel", "SaatÜcreti"), std::string("550000"));

        // Outside an event a write is stored at once.
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "1"));
        QCOMPARE(QtSettingsStore().read("Tarmuno", "Genel", "Takip"), std::string("1"));

        QVERIFY(QDir().mkpath(settings_->filePath() + ".lock"));  // a lock never to be had
        store.beginEvent();
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "0"));
        QVERIFY(!store.endEvent());
        QCOMPARE(store.read("Tarmuno", "Genel", "Takip"), std::string("1"));
        store.beginEvent();  // nothing new to store is no failure
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "1"));
        QVERIFY(store.endEvent());
    }

    void lockPathThatIsNoFileFailsAtOnce() {
        QFETCH(QString, what);
        QVERIFY(QDir().mkpath(settings_->path() + "/Tarmuno"));
        QString path = settings_->filePath() + ".lock";
        if (what == "guard fifo") {
            QVERIFY(run({"hold-lock"}).startsWith("<exit"));  // a stale lock to remove
            path += ".rmlock";
        }
        if (what == "directory") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QCOMPARE(::mkfifo(qPrintable(path), 0644), 0);
        }
        qint64 ms = 0;
        QCOMPARE(timedRun({"start"}, ms), startLine(10, 1, 1));
        qInfo("start-up: %lld ms", ms);
        QCOMPARE(timedRun({"write", "Takip", "0"}, ms), QStringLiteral("<exit 1: >"));
        qInfo("one write: %lld ms", ms);
    }

    // A lock naming another host, or a process of an earlier boot, cannot be
    // checked for a live owner; a writer holds it for milliseconds, so one
    // that stays is abandoned.
    void lockOfNoLiveOwnerIsWaitedOutBriefly_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("fresh lock of another host")
            << QByteArray("4242\nTarmuno\nbaska-bir-makine\n");
        // This very process under its own name: alive, but not the owner.
        QTest::newRow("lock from before a restart")
            << QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                   QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                   QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() +
                   "\n0123456789abcdef-earlier-boot\n";
    }
    void lockOfNoLiveOwnerIsWaitedOutBriefly() {
        QFETCH(QByteArray, content);
        settings_->writeFile("[Genel]\nSaat%DCcreti=550000\nTakip=1\n");
        QFile lock(settings_->filePath() + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content);
        lock.close();
        qint64 ms = 0;
        QCOMPARE(timedRun({"write", "Takip", "0"}, ms), QString());
        qInfo("one write: %lld ms", ms);
        QCOMPARE(run({"read", "Takip"}), QStringLiteral("0"));
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("550000"));
    }

    void staleLockInAReadOnlyFolderDoesNotHoldUpStartUp() {
        const QStringList asNobody = unprivileged();
        if (geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("runs as root and has no setpriv to drop to an unprivileged user");
        settings_->writeFile("[Genel]\nSaat%DCcreti=550000\nTakip=1\n");
        QVERIFY(run({"hold-lock"}).startsWith("<exit"));  // killed holding it
        const QString folder = settings_->path() + "/Tarmuno";
        openToEveryone(settings_->path());
        openToEveryone(folder);
        QFile::setPermissions(settings_->filePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        if (geteuid() != 0) QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        qint64 ms = 0;
        QCOMPARE(timedRun({"start"}, ms, asNobody), startLine(11, 1, 0));
        qInfo("start-up that stores nothing: %lld ms", ms);
        QCOMPARE(timedRun({"start", "up"}, ms, asNobody), startLine(12, 1, 1));
        qInfo("start-up and a rate step: %lld ms", ms);
        QVERIFY(QFile::remove(settings_->filePath()));
        QCOMPARE(timedRun({"start"}, ms, asNobody), startLine(10, 1, 1));
        qInfo("start-up that stores the defaults: %lld ms", ms);
    }

    // Only a regular file is read; a FIFO would block the open for good.
    void settingsPathThatIsAFifoIsUnreadable() {
        QVERIFY(QDir().mkpath(settings_->path() + "/Tarmuno"));
        QCOMPARE(::mkfifo(qPrintable(settings_->filePath()), 0644), 0);
        qint64 ms = 0;
        QCOMPARE(timedRun({"start"}, ms), startLine(10, 1, 1));
        qInfo("start-up: %lld ms", ms);
        QCOMPARE(timedRun({"read", "Takip"}, ms), QString());
        struct stat info {};
        QCOMPARE(::stat(qPrintable(settings_->filePath()), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    }

    void leftoverTemporaryFilesGoAtTheNextWrite() {
        settings_->writeFile("[Genel]\nTakip=1\n");
        const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
        const auto make = [&](const QString& suffix, const QDateTime& time) {
            QFile file(settings_->filePath() + suffix);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        };
        make(".AbCdEf", old);                           // a killed writer's
        make(".GhIjKl", QDateTime::currentDateTime());  // perhaps a live writer's
        make(".ab12cd", old);                           // not a name QSaveFile makes
        make(".yedek", old);
        QCOMPARE(run({"write", "Takip", "1"}), QString());  // stores nothing new
        QVERIFY(QFile::exists(settings_->filePath() + ".AbCdEf"));
        QCOMPARE(run({"write", "Takip", "0"}), QString());
        QVERIFY(!QFile::exists(settings_->filePath() + ".AbCdEf"));
        QVERIFY(QFile::exists(settings_->filePath() + ".GhIjKl"));
        QVERIFY(QFile::exists(settings_->filePath() + ".ab12cd"));
        QVERIFY(QFile::exists(settings_->filePath() + ".yedek"));
    }

    void settingsFolderFollowsXdgRules_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<QString>("expected");  // "<xdg>", "<home>" or "<account>"
        QTest::newRow("absolute XDG_CONFIG_HOME") << QByteArray("/abs/config") << true << "<xdg>";
        QTest::newRow("relative XDG_CONFIG_HOME is ignored")
            << QByteArray("rel/config") << true << "<home>";
        QTest::newRow("empty XDG_CONFIG_HOME") << QByteArray("") << true << "<home>";
        QTest::newRow("no HOME: the account's home") << QByteArray() << false << "<account>";
    }
    void settingsFolderFollowsXdgRules() {
        QFETCH(QByteArray, xdg);
        QFETCH(bool, withHome);
        QFETCH(QString, expected);
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
        xdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", xdg);
        if (withHome) {
            qputenv("HOME", "/some/home");
        } else {
            qunsetenv("HOME");
        }
        const QString file = QtSettingsStore::fileName("Tarmuno");
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedXdg);
        const QString account = QFile::decodeName(::getpwuid(::geteuid())->pw_dir);
        const QString folder = expected == "<xdg>"    ? QString::fromUtf8(xdg)
                               : expected == "<home>" ? QStringLiteral("/some/home/.config")
                                                      : account + "/.config";
        QCOMPARE(file, QDir::cleanPath(folder + "/Tarmuno/Tarmuno.conf"));
    }

    // And nothing lands under the current folder.
    void relativeXdgConfigHomeWritesUnderHome() {
        QTemporaryDir home;
        QTemporaryDir current;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", "ayarlar");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(current.path());
        process.start(QStringLiteral(SETTINGS_PROBE), {"write", "Takip", "0"});
        QVERIFY(process.waitForFinished(kHangMs));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFile::exists(home.path() + "/.config/Tarmuno/Tarmuno.conf"));
        QVERIFY(QDir(current.path()).isEmpty());
    }

    void largeFileIsReadAndRepaired() {
        QByteArray big("[Genel]\nSaatÜcreti=bozuk\n");
        big.reserve(10 * 1024 * 1024 + 100);
        while (big.size() < 10 * 1024 * 1024)
            big += "Dolgu=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
        settings_->writeFile(big);
        QCOMPARE(run({"start"}),
                 QStringLiteral("position=10 tracking=1 fee=0 notices=1 failures=0\n"));
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("500000"));
    }
};

int main(int argc, char** argv) {
    testing::isolateHome();
    QCoreApplication app(argc, argv);
    SettingsFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_faults_test.moc"
