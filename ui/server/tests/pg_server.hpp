// A PostgreSQL server for the tests (pg_server.sh): the run's shared one,
// which the ctest fixture starts, or one of a test's own to stop and start.
#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <memory>

namespace tarmuno::ui::testing {

inline QString Script() { return QStringLiteral(PG_SERVER_SCRIPT); }

inline bool RunScript(const QStringList& arguments) {
    QProcess script;
    script.start(QStringLiteral("bash"), QStringList{Script()} + arguments);
    if (!script.waitForFinished(120000)) {
        script.kill();
        script.waitForFinished();
        qWarning() << "pg_server.sh" << arguments << "did not finish";
        return false;
    }
    if (script.exitCode() != 0) qWarning() << script.readAllStandardError();
    return script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

// A server: its socket folder and superuser, read from pg_server.sh's file.
class PgServer {
public:
    // The run's shared server, which the fixture started.
    static std::unique_ptr<PgServer> shared() {
        return read(QStringLiteral(PG_SHARED_INFO), false);
    }
    // One of the test's own, stopped and removed when it goes (or, if the
    // test is killed, by the script's watcher once this process is gone).
    static std::unique_ptr<PgServer> own(const QString& folder) {
        QDir().mkpath(folder);
        const QString info = folder + QStringLiteral("/pg.info");
        if (!RunScript({QStringLiteral("start"), info,
                        QString::number(QCoreApplication::applicationPid())}))
            return nullptr;
        return read(info, true);
    }
    ~PgServer() {
        for (const QString& name : connections_) QSqlDatabase::removeDatabase(name);
        if (own_) RunScript({QStringLiteral("stop"), info_});
    }
    bool fault(const char* verb) { return RunScript({QString::fromLatin1(verb), info_}); }
    const QString& folder() const { return folder_; }
    const QString& superuser() const { return superuser_; }

    QSqlDatabase connect(const QString& database) {
        const QString name = QStringLiteral("test-%1").arg(connections_.size());
        connections_ << name;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(folder_);
        db.setDatabaseName(database);
        db.setUserName(superuser_);
        if (!db.open()) qWarning() << db.lastError().text();
        return db;
    }
    // A fresh, empty database of the test's own, made from the template.
    QString newDatabase() {
        static int made = 0;
        const QString name =
            QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
        QSqlDatabase admin = connect(QStringLiteral("postgres"));
        QSqlQuery create(admin);
        if (!create.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE t").arg(name)))
            qWarning() << create.lastError().text();
        admin.close();
        return name;
    }

private:
    static std::unique_ptr<PgServer> read(const QString& info, bool own) {
        QFile file(info);
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (lines.size() < 2) return nullptr;
        auto server = std::unique_ptr<PgServer>(new PgServer);
        server->info_ = info;
        server->folder_ = lines[0];
        server->superuser_ = lines[1];
        server->own_ = own;
        return server;
    }
    QString info_, folder_, superuser_;
    bool own_ = false;
    QStringList connections_;
};

}  // namespace tarmuno::ui::testing
