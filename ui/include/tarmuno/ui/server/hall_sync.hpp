// Keeping a counter's ledger and the hall's server in step, off the window's
// thread: a worker with its own connection to the server, one more that
// only listens, and its own connection to the counter's SQLite file.
//
// It sends the outbox (INSERT ... ON CONFLICT (id) DO NOTHING, so a resend
// is harmless) and copies every change numbered above its cursor. A NOTIFY
// from the server, a poll every 10 s and every reconnect each start a copy
// from the cursor: notifications are only hints, lost while away. Qt's
// driver tells of no dropped connection, so a heartbeat asks the server
// every few seconds and any failed query drops both connections; they are
// made again with a growing wait, and the channel listened to again each
// time (a reopened connection listens to nothing).
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ui/settings/server_settings.hpp"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace tarmuno::ui {

class SqliteHallStore;

struct SyncTiming {
    std::chrono::milliseconds heartbeat{7000};
    std::chrono::milliseconds poll{10000};
    std::chrono::milliseconds firstRetry{500};
    std::chrono::milliseconds lastRetry{10000};
    std::chrono::milliseconds statementTimeout{10000};
};

class HallSyncWorker final : public QObject {
    Q_OBJECT
public:
    HallSyncWorker(ServerSettings settings, QString storePath, SyncTiming timing = {});
    ~HallSyncWorker() override;

public slots:
    void begin();    // first thing in its thread
    void sendNow();  // a change was kept: send it soon
    void end();      // last thing in its thread

signals:
    // Connected or not; how many changes wait to be sent, since when (Unix
    // seconds, 0 with none).
    void stateChanged(bool connected, qint64 waiting, qint64 waitingSince);
    // Changes were copied; the cursor is now at `cursor`.
    void hallChanged(qint64 cursor);
    // At each connect: how far this counter's clock is ahead of the
    // server's (behind when negative). A change keeps the time its counter
    // gave it and the server's order; a clock a minute or more off is told
    // as trouble too, so the hall's times can be read with that in mind.
    void clockOffset(qint64 milliseconds);
    void trouble(const QString& text);

private:
    void connectServer();
    void lose(const QString& why);
    void work();
    bool push();
    bool pull();
    void beat();
    bool measureClock(QSqlDatabase& db);
    void notified(const QString& name, QSqlDriver::NotificationSource source,
                  const QVariant& payload);
    void report();
    void say(const QString& text);

    ServerSettings settings_;
    QString storePath_;
    SyncTiming timing_;
    QString mainName_, listenName_;
    std::unique_ptr<SqliteHallStore> store_;
    QTimer heartbeat_, poll_, retry_, soon_;
    std::chrono::milliseconds nextRetry_;
    bool connected_ = false;
    bool listening_ = false;
    bool ended_ = false;
    std::int64_t notifiedUpTo_ = 0;
    // What was last told, so a signal goes out only on a change.
    bool toldConnected_ = false;
    qint64 toldWaiting_ = -1;
    QString toldTrouble_;
};

// The worker on a thread of its own, for the window's side.
class HallSync final : public QObject {
    Q_OBJECT
public:
    HallSync(ServerSettings settings, QString storePath, SyncTiming timing = {});
    ~HallSync() override;  // ends the worker's connections, then its thread
    void start();
    // A change was kept in the outbox: safe from any thread.
    void sendNow();
    HallSyncWorker* worker() const { return worker_; }

private:
    QThread thread_;
    HallSyncWorker* worker_;
};

}  // namespace tarmuno::ui
