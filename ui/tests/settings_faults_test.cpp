// The settings file under faults, through the program's store in separate
// processes: concurrent writers, kills mid-write, stale locks, files that
// cannot be read, folders that cannot be written.
#include "test_support.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
    void openToEveryone(const QString& path) const {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                        QFile::ExeGroup);
    }

private slots:
    void init() { settings_ = std::make_unique<testing::SettingsFolder>(); }

    void twoInstancesWritingAtOnceLoseNothing() {
        auto rate = probe({"hammer", "SaatÜcreti", "1", "1000"});
        auto tracking = probe({"hammer", "Takip", "1", "1000"});
        QVERIFY(rate->waitForFinished(120000) && tracking->waitForFinished(120000));
        QCOMPARE(rate->exitCode(), 0);
        QCOMPARE(tracking->exitCode(), 0);
        QCOMPARE(run({"read", "SaatÜcreti"}), QStringLiteral("1000"));
        QCOMPARE(run({"read", "Takip"}), QStringLiteral("1000"));
    }

    void killedMidWriteAlwaysLeavesAReadableFile() {
        QCOMPARE(run({"write", "Takip", "0"}), QString());
        QCOMPARE(run({"write", "SaatÜcreti", "0"}), QString());
        auto* random = QRandomGenerator::global();
        int killedWhileWriting = 0;
        for (int round = 0; round < 100; ++round) {
            const int from = round * 1000 + 1;
            auto writer =
                probe({"hammer", "SaatÜcreti", QString::number(from), QString::number(from + 999)});
            QVERIFY(writer->waitForStarted());
            QTest::qWait(static_cast<int>(random->bounded(5, 40)));
            if (writer->state() == QProcess::Running) ++killedWhileWriting;
            ::kill(static_cast<pid_t>(writer->processId()), SIGKILL);
            QVERIFY(writer->waitForFinished(10000));

            // The next start reads it, each key at a value it was given.
            const QString rate = run({"read", "SaatÜcreti"});
            bool number = false;
            const int value = rate.toInt(&number);
            QVERIFY2(number, qPrintable(rate));
            QVERIFY2(value == 0 || value < from + 1000, qPrintable(rate));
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
        QCOMPARE(run({"write", "Takip", "0"}, {}, 10000), QString());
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
        QCOMPARE(run({"start"}, unprivileged()),
                 QStringLiteral("position=10 tracking=1 fee=0 notices=1 failures=0\n"));
        QVERIFY(!QFile::exists(settings_->filePath()));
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
