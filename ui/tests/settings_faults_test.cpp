// The settings file under faults, through the program's store in separate
// processes: concurrent writers, kills mid-write, stale locks, files that
// cannot be read, folders that cannot be written, a full disk.
#include "random_start.hpp"
#include "test_support.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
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
    static constexpr qint64 kLockWaitMs = 1000;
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
    // The settings folder as one the probe, run unprivileged, cannot write.
    bool makeReadOnlyFolder() const {
        if (!QDir().mkpath(settings_->path() + "/Tarmuno")) return false;
        openToEveryone(settings_->path());
        openToEveryone(settings_->path() + "/Tarmuno");
        if (geteuid() != 0) {
            QFile::setPermissions(settings_->path() + "/Tarmuno",
                                  QFile::ReadOwner | QFile::ExeOwner);
        }
        return true;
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
        // What a user would see: no value the store said it wrote is lost.
        // A write that waited past the store's bound on a loaded machine is
        // told as failed, and counted here, but loses nothing either.
        const QRegularExpression result(QStringLiteral("^lost=0 failed=(\\d+) last=(\\d+)\n$"));
        const QRegularExpressionMatch rateMatch = result.match(rateResult);
        const QRegularExpressionMatch trackingMatch = result.match(trackingResult);
        QVERIFY2(rateMatch.hasMatch(), qPrintable(rateResult));
        QVERIFY2(trackingMatch.hasMatch(), qPrintable(trackingResult));
        QFile file(folder + "/Tarmuno/Tarmuno.conf");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One line each, in the order the keys first came.
        QList<QByteArray> lines = file.readAll().split('\n');
        std::sort(lines.begin() + 1, lines.end());
        QCOMPARE(lines, QList<QByteArray>({"[Genel]", "", "Saat%DCcreti=" + rateMatch.captured(2).toLatin1(),
                                           "Takip=" + trackingMatch.captured(2).toLatin1()}));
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
        QRandomGenerator randomPoints = tarmuno::ui::testing::randomFromAPrintedStart();
        QRandomGenerator* random = &randomPoints;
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

    // A lock no live writer holds: left empty by one killed before filling
    // it in, or naming another host or a process of an earlier boot, which
    // cannot be checked for a live owner. A writer holds it for milliseconds,
    // so one that stays is abandoned.
    void lockOfNoLiveWriterIsWaitedOutBriefly_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("whileRemovingAStaleLock");
        QTest::newRow("empty, left a while ago") << QByteArray() << 5 << false;
        QTest::newRow("empty, left just now") << QByteArray() << 0 << false;
        QTest::newRow("empty, dated in the future") << QByteArray() << -3600 << false;
        QTest::newRow("empty, left while removing a stale lock") << QByteArray() << 0 << true;
        QTest::newRow("fresh lock of another host")
            << QByteArray("4242\nTarmuno\nbaska-bir-makine\n") << 0 << false;
        // This very process under its own name: alive, but not the owner.
        QTest::newRow("lock from before a restart")
            << QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                   QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                   QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() +
                   "\n0123456789abcdef-earlier-boot\n"
            << 0 << false;
    }
    void lockOfNoLiveWriterIsWaitedOutBriefly() {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(bool, whileRemovingAStaleLock);
        settings_->writeFile("[Genel]\nSaat%DCcreti=550000\nTakip=1\n");
        QString path = settings_->filePath() + ".lock";
        if (whileRemovingAStaleLock) {
            // A dead writer's lock, and Qt's guard over removing it left empty.
            QVERIFY(run({"hold-lock"}).startsWith("<exit"));
            path += ".rmlock";
        }
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        QCOMPARE(lock.write(content), content.size());
        QVERIFY(lock.flush());  // before the time is set
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
        lock.close();
        QCOMPARE(run({"write", "Takip", "0"}, {}, kHangMs), QString());
        QCOMPARE(run({"read", "Takip"}), QStringLiteral("0"));
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("550000"));
    }

    // Whether a lock of no live owner is abandoned goes by its age: half a
    // second, either way. Dated 0.3 s ahead it is taken within the wait;
    // 0.7 s ahead, at once.
    void lockOfNoLiveOwnerIsAbandonedAtHalfASecond_data() {
        QTest::addColumn<int>("aheadMs");
        QTest::newRow("0.3 s ahead") << 300;
        QTest::newRow("0.7 s ahead") << 700;
    }
    void lockOfNoLiveOwnerIsAbandonedAtHalfASecond() {
        QFETCH(int, aheadMs);
        settings_->writeFile("[Genel]\nTakip=1\n");
        QFile lock(settings_->filePath() + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("4242\nTarmuno\nbaska-bir-makine\n");
        QVERIFY(lock.flush());
        QDateTime time = QDateTime::currentDateTime().addMSecs(aheadMs);
        // A time on the whole second would read as one of a coarse file system.
        if (time.time().msec() == 0) time = time.addMSecs(1);
        QVERIFY(lock.setFileTime(time, QFileDevice::FileModificationTime));
        lock.close();
        QVERIFY(QtSettingsStore().write("Tarmuno", "Genel", "Takip", "0"));
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nTakip=0\n"));
    }

    // A lock naming a live process of this machine is a writer's, however
    // old it looks (its file system may keep time of its own): it is waited
    // for, never taken.
    void liveWritersLockIsNeverTakenForItsAge() {
        settings_->writeFile("[Genel]\nTakip=1\n");
        const QString path = settings_->filePath() + ".lock";
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                   QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                   QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() +
                   '\n' + QSysInfo::bootUniqueId() + '\n');
        QVERIFY(lock.flush());
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
        lock.close();
        QVERIFY(!QtSettingsStore().write("Tarmuno", "Genel", "Takip", "0"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nTakip=1\n"));
    }

    // A wait for another writer's lock lasts about a second. Once one ran
    // out, writes for the next two seconds try once without waiting, until
    // one gets the lock.
    void lockWaitIsBoundedAndNotRepeated() {
        settings_->writeFile("[Genel]\nTakip=1\n");
        QLockFile other(settings_->filePath() + ".lock");
        QVERIFY(other.tryLock(0));
        QtSettingsStore store;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!store.write("Tarmuno", "Genel", "Takip", "0"));
        qint64 ms = timer.restart();
        QVERIFY2(ms >= kLockWaitMs && ms < 2 * kLockWaitMs, qPrintable(QString::number(ms)));
        QVERIFY(!store.write("Tarmuno", "Genel", "Takip", "0"));
        ms = timer.restart();
        QVERIFY2(ms < kLockWaitMs / 2, qPrintable(QString::number(ms)));
        other.unlock();
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "0"));
        QVERIFY(other.tryLock(0));
        timer.restart();
        QVERIFY(!store.write("Tarmuno", "Genel", "Takip", "1"));
        ms = timer.elapsed();
        QVERIFY2(ms >= kLockWaitMs && ms < 2 * kLockWaitMs, qPrintable(QString::number(ms)));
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
        QVERIFY(makeReadOnlyFolder());
        // Start-up's writes fail, and so does each change after it; the user
        // hears of it once.
        QCOMPARE(run({"start", "up", "toggle", "down", "toggle", "up"}, unprivileged()),
                 startLine(11, 1, 1));
        QVERIFY(!QFile::exists(settings_->filePath()));
    }

    // One write there reports its failure and leaves no file behind.
    void writeInAReadOnlyFolderFailsAndMakesNoFile() {
        QVERIFY(makeReadOnlyFolder());
        const QString result = run({"write", "Takip", "0"}, unprivileged());
        QVERIFY2(result.startsWith("<exit 1:"), qPrintable(result));
        QVERIFY(!QFile::exists(settings_->filePath()));
    }

    void fullDiskKeepsTheOldFile() {
        QCOMPARE(run({"write", "SaatÜcreti", "550000"}), QString());
        QCOMPARE(run({"write", "Takip", "1"}), QString());
        const QByteArray before = settings_->contents();
        QVERIFY(before.contains("Saat%DCcreti=550000"));

        QStringList fullDisk = {"env", QStringLiteral("LD_PRELOAD=" ENOSPC_SHIM),
                                "TARMUNO_ENOSPC_UNDER=" + settings_->path()};
        // Under AddressSanitizer the shim comes before its runtime; that is fine here.
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
            fullDisk << "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") +
                            ":verify_asan_link_order=0";
        }
        const QString result = run({"write", "SaatÜcreti", "600000"}, fullDisk);
        QVERIFY2(result.startsWith("<exit 1:"), qPrintable(result));
        QCOMPARE(settings_->contents(), before);
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("550000"));
        QCOMPARE(run({"read", "Takip"}), QStringLiteral("1"));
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

        // What each run waited, in whole waits for the lock: a probe starts
        // in well under half a wait.
        const auto waits = [&](const QStringList& arguments, const QString& result) {
            qint64 ms = 0;
            const QString got = timedRun(arguments, ms);
            qInfo("%s: %lld ms", qPrintable(arguments.join(u' ')), ms);
            return got == result ? (ms + kLockWaitMs / 2) / kLockWaitMs : -1;
        };
        QCOMPARE(waits({"start"}, startLine(10, 1, 0)), 0);  // stores nothing
        QCOMPARE(waits({"start", "up"}, startLine(11, 1, 1)), 1);
        // Three events that store, one wait.
        QCOMPARE(waits({"start", "up", "up", "toggle"}, startLine(12, 0, 1)), 1);
        QCOMPARE(waits({"write", "Takip", "0"}, QStringLiteral("<exit 1: >")), 1);
        QVERIFY(QFile::remove(settings_->filePath()));
        QCOMPARE(waits({"start"}, startLine(10, 1, 1)), 1);  // stores the defaults

        // Once the holder is gone, its lock is too.
        killProcess(*holder);
        QVERIFY(holder->waitForFinished(kHangMs));
        QCOMPARE(waits({"start"}, startLine(10, 1, 0)), 0);
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("500000"));
    }

    void lockPathThatIsNoFileFailsAtOnce_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("directory") << "directory";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("FIFO as Qt's removal guard") << "guard fifo";
    }
    // The first file is made whole and named in one step, the user's alone
    // whatever the umask lets, and leaves nothing beside it.
    void firstFileIsMadeWholeInOneStep() {
        const mode_t before = ::umask(027);
        QVERIFY(QtSettingsStore().write("Tarmuno", "Genel", "Takip", "0"));
        ::umask(before);
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nTakip=0\n"));
        QCOMPARE(QFileInfo(settings_->filePath()).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(
            QDir(settings_->path() + "/Tarmuno").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList({"Tarmuno.conf"}));
        // Once there, it is changed in place of the old one, keeping the rest
        // and the mode its owner gave it.
        QVERIFY(QFile::setPermissions(settings_->filePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                          QFile::WriteUser | QFile::ReadOther));
        QVERIFY(QtSettingsStore().write("Tarmuno", "Genel", "SaatÜcreti", "550000"));
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nTakip=0\nSaat%DCcreti=550000\n"));
        QCOMPARE(QFileInfo(settings_->filePath()).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                     QFile::ReadOther);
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

    // A writer killed mid-write leaves its temporary file; the next change
    // removes it once it is a minute old (a fresh one may be a live writer's).
    // Nothing else beside the file is touched, whatever its name, nor beside
    // what a link points to.
    void onlyOurOwnOldTemporaryFilesAreRemoved_data() {
        QTest::addColumn<bool>("throughALink");
        QTest::newRow("beside the file") << false;
        QTest::newRow("beside what a link points to") << true;
    }
    void onlyOurOwnOldTemporaryFilesAreRemoved() {
        QFETCH(bool, throughALink);
        QString target = settings_->filePath();
        QVERIFY(QDir().mkpath(settings_->path() + "/Tarmuno"));
        if (throughALink) {
            QVERIFY(QDir().mkpath(settings_->path() + "/elsewhere"));
            target = settings_->path() + "/elsewhere/ayarlar";
            QVERIFY(QFile::link(target, settings_->filePath()));
        }
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Genel]\nTakip=1\n");
        file.close();
        const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
        struct Beside {
            const char* suffix;
            QDateTime time;
            bool goes;
        };
        const QList<Beside> files = {
            {".tmp-0123456789abcdef", old, true},                            // a killed writer's
            {".tmp-fedcba9876543210", QDateTime::currentDateTime(), false},  // a live one's
            {".backup", old, false},
            {".before", old, false},
            {".broken", old, false},
            {".OLDONE", old, false},
            {".AbCdEf", old, false},  // shaped as other programs' temporary files
            {".tmp-0123456789ABCDEF", old, false},
            {".tmp-0123456789abcde", old, false},
            {".tmp-0123456789abcdef0", old, false},
            {".tmp-0123456789abcdef.yedek", old, false},
            {"-tmp-0123456789abcdef", old, false},
        };
        for (const Beside& beside : files) {
            QFile made(target + beside.suffix);
            QVERIFY(made.open(QIODevice::WriteOnly));
            QVERIFY(made.setFileTime(beside.time, QFileDevice::FileModificationTime));
        }
        QCOMPARE(run({"write", "Takip", "1"}), QString());  // stores nothing new
        QVERIFY(QFile::exists(target + files.front().suffix));
        QCOMPARE(run({"write", "Takip", "0"}), QString());
        for (const Beside& beside : files)
            QVERIFY2(QFile::exists(target + beside.suffix) != beside.goes, beside.suffix);
        QCOMPARE(QFileInfo(settings_->filePath()).isSymLink(), throughALink);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("[Genel]\nTakip=0\n"));
    }

    // Nothing the program writes is a list or a serialised value: such a
    // stored value is damaged, reset with the notice every damaged value
    // gets, and what it holds is never decoded, however it is built.
    void valuesOfOtherKindsAreResetWithTheNotice_data() {
        QTest::addColumn<QByteArray>("rate");
        QTest::addColumn<QByteArray>("tracking");
        QTest::newRow("serialised lists nested 30000 deep")
            << "@Variant(\\0\\0\\0\\t" + QByteArray("\\0\\0\\0\\x1\\0\\0\\0\\t").repeated(30000) +
                   ")"
            << QByteArray("1");
        QTest::newRow("serialised region of 2^31 - 1 rectangles")
            << QByteArray("@Variant(\\0\\0\\0H\\0\\0\\0\\x8\\0\\0\\0\\n\\x7f\\xff\\xff\\xff)")
            << QByteArray("1");
        QTest::newRow("serialised list of 2^32 - 1 items")
            << QByteArray("@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)") << QByteArray("1");
        QTest::newRow("list") << QByteArray("500000, 550000") << QByteArray("1");
        QTest::newRow("invalid") << QByteArray("@Invalid()") << QByteArray("1");
        QTest::newRow("rectangle") << QByteArray("@Rect(0 0 500000 1)") << QByteArray("1");
        QTest::newRow("size") << QByteArray("@Size(500000 1)") << QByteArray("1");
        QTest::newRow("tracking a list") << QByteArray("500000") << QByteArray("1,1");
        QTest::newRow("tracking invalid") << QByteArray("500000") << QByteArray("@Invalid()");
    }
    void valuesOfOtherKindsAreResetWithTheNotice() {
        QFETCH(QByteArray, rate);
        QFETCH(QByteArray, tracking);
        settings_->writeFile("[Genel]\nSaat%DCcreti=" + rate + "\nTakip=" + tracking + "\n");
        QCOMPARE(run({"start"}, {}, kHangMs), startLine(10, 1, 1));
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("500000"));
        QCOMPARE(run({"read", "Takip"}), QStringLiteral("1"));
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
