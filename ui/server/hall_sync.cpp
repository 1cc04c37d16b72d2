#include "tarmuno/ui/server/hall_sync.hpp"

#include "tarmuno/hall.hpp"
#include "tarmuno/ui/server/hall_schema.hpp"
#include "tarmuno/ui/server/sqlite_hall_store.hpp"

#include <QAtomicInt>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdlib>

namespace tarmuno::ui {

namespace {

constexpr std::size_t kBatch = 500;
constexpr int kPullBatch = 1000;

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

QVariant TextOrNull(const std::string& text) {
    return text.empty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(FromUtf8(text));
}

}  // namespace

HallSyncWorker::HallSyncWorker(ServerSettings settings, QString storePath, SyncTiming timing)
    : settings_(std::move(settings)),
      storePath_(std::move(storePath)),
      timing_(timing),
      nextRetry_(timing.firstRetry) {
    static QAtomicInt made;
    const QString tag = QStringLiteral("tarmuno-hall-%1").arg(made.fetchAndAddRelaxed(1));
    mainName_ = tag + QStringLiteral("-main");
    listenName_ = tag + QStringLiteral("-listen");
    heartbeat_.setParent(this);
    poll_.setParent(this);
    retry_.setParent(this);
    soon_.setParent(this);
    heartbeat_.setInterval(timing_.heartbeat);
    poll_.setInterval(timing_.poll);
    retry_.setSingleShot(true);
    soon_.setSingleShot(true);
    soon_.setInterval(0);
    connect(&heartbeat_, &QTimer::timeout, this, &HallSyncWorker::beat);
    connect(&poll_, &QTimer::timeout, this, &HallSyncWorker::work);
    connect(&retry_, &QTimer::timeout, this, &HallSyncWorker::connectServer);
    connect(&soon_, &QTimer::timeout, this, &HallSyncWorker::work);
}

HallSyncWorker::~HallSyncWorker() { end(); }

void HallSyncWorker::begin() {
    std::string problem;
    store_ = SqliteHallStore::open(storePath_.toStdString(), problem);
    if (!store_) {
        say(QStringLiteral("hall store %1: %2").arg(storePath_, FromUtf8(problem)));
        return;
    }
    // Every connection the same way; none with a password (libpq reads
    // ~/.pgpass). Its name tells the server's administrator whose it is.
    const QString options =
        QStringLiteral(
            "connect_timeout=5;keepalives_idle=10;keepalives_interval=5;keepalives_count=2;"
            "application_name=tarmuno-%1")
            .arg(settings_.counter);
    for (const QString& name : {mainName_, listenName_}) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(settings_.address);
        db.setDatabaseName(settings_.database);
        db.setUserName(settings_.user);
        db.setConnectOptions(options);
    }
    // Once for the connection's whole life: connected again after each
    // reopen, every notification would come twice.
    QSqlDriver* driver = QSqlDatabase::database(listenName_, false).driver();
    if (driver) connect(driver, &QSqlDriver::notification, this, &HallSyncWorker::notified);
    poll_.start();
    connectServer();
}

void HallSyncWorker::end() {
    if (ended_) return;
    ended_ = true;
    heartbeat_.stop();
    poll_.stop();
    retry_.stop();
    soon_.stop();
    for (const QString& name : {mainName_, listenName_}) {
        if (!QSqlDatabase::contains(name)) continue;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    store_.reset();
}

void HallSyncWorker::sendNow() {
    if (!ended_ && store_) soon_.start();
}

void HallSyncWorker::say(const QString& text) {
    if (text == toldTrouble_) return;
    toldTrouble_ = text;
    if (!text.isEmpty()) emit trouble(text);
}

void HallSyncWorker::connectServer() {
    if (ended_) return;
    QSqlDatabase main = QSqlDatabase::database(mainName_, false);
    QSqlDatabase listen = QSqlDatabase::database(listenName_, false);
    // Opened, and no statement of it waits on the server for long.
    const auto ready = [this](QSqlDatabase& db, QString& why) {
        if (!db.open()) return why = db.lastError().text(), false;
        QSqlQuery limit(db);
        // And the server's notices ("already exists, skipping") kept off the log.
        if (limit.exec(QStringLiteral("SET statement_timeout = %1")
                           .arg(timing_.statementTimeout.count())) &&
            limit.exec(QStringLiteral("SET client_min_messages = warning")))
            return true;
        why = limit.lastError().text();
        return false;
    };
    QString why;
    if (!ready(main, why)) {
        lose(why);
        return;
    }
    say({});  // reached: what went wrong before is past
    if (!measureClock(main)) {
        lose(QStringLiteral("the server's clock could not be read"));
        return;
    }
    const MigrationResult migrated = MigratePostgres(main);
    if (migrated.outcome != MigrationResult::Outcome::Done) {
        lose(FromUtf8(migrated.problem));
        return;
    }
    if (!ready(listen, why)) {
        lose(why);
        return;
    }
    QSqlDriver* driver = listen.driver();
    const QString channel = QString::fromLatin1(kChangeChannel);
    // A reopened connection listens to nothing, whatever the driver's list says.
    if (driver->subscribedToNotifications().contains(channel))
        driver->unsubscribeFromNotification(channel);
    if (!driver->subscribeToNotification(channel)) {
        lose(driver->lastError().text());
        return;
    }
    connected_ = true;
    nextRetry_ = timing_.firstRetry;
    heartbeat_.start();
    // Whatever was missed while away, from the cursor.
    work();
}

void HallSyncWorker::lose(const QString& why) {
    if (ended_) return;
    connected_ = false;
    heartbeat_.stop();
    for (const QString& name : {mainName_, listenName_})
        QSqlDatabase::database(name, false).close();
    if (!why.trimmed().isEmpty()) say(why.trimmed());
    // A growing wait, a quarter either way at random, so counters cut off
    // together do not all come back in the same moment.
    const auto wait = nextRetry_.count();
    const auto jitter =
        static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<double>(wait) / 2.0));
    retry_.start(std::chrono::milliseconds(wait - wait / 4 + jitter));
    nextRetry_ = std::min(nextRetry_ * 2, timing_.lastRetry);
    report();
}

void HallSyncWorker::work() {
    if (ended_ || !store_) return;
    poll_.start();  // a look now is the poll's: the next one a whole interval on
    if (connected_) {
        if (!push() || !pull()) {
            lose({});
            return;
        }
    }
    report();
}

bool HallSyncWorker::push() {
    QSqlDatabase db = QSqlDatabase::database(mainName_, false);
    for (;;) {
        const std::vector<HallChange> batch = store_->pending(kBatch);
        if (batch.empty()) return true;
        if (!db.transaction()) return say(db.lastError().text()), false;
        QSqlQuery lock(db);
        bool ok = lock.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kPushLock));
        QSqlQuery insert(db);
        ok = ok &&
             insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                           " ON CONFLICT (id) DO NOTHING")
                                .arg(QString::fromLatin1(kServerChanges),
                                     QString::fromLatin1(kChangeColumnNames)));
        for (std::size_t i = 0; ok && i < batch.size(); ++i) {
            const HallChange& change = batch[i];
            insert.addBindValue(FromUtf8(change.id));
            insert.addBindValue(FromUtf8(change.stayId));
            insert.addBindValue(FromUtf8(change.counter));
            insert.addBindValue(FromUtf8(change.kind));
            insert.addBindValue(static_cast<qlonglong>(change.table));
            insert.addBindValue(static_cast<qlonglong>(change.madeAt));
            insert.addBindValue(static_cast<qlonglong>(change.amount));
            insert.addBindValue(TextOrNull(change.receipt));
            insert.addBindValue(FromUtf8(change.body));
            ok = insert.exec();
        }
        if (!ok) {
            const QString why = (insert.lastError().isValid() ? insert : lock).lastError().text();
            db.rollback();
            return say(why), false;
        }
        if (!db.commit()) return say(db.lastError().text()), false;
        // Lost here (a power cut), they are sent again and taken as the same.
        std::vector<std::string> ids;
        ids.reserve(batch.size());
        for (const HallChange& change : batch) ids.push_back(change.id);
        if (!store_->sent(ids)) {
            say(FromUtf8(store_->trouble()));
            return true;  // the server is fine; the file is tried again at the next turn
        }
        if (batch.size() < kBatch) return true;
    }
}

bool HallSyncWorker::pull() {
    QSqlDatabase db = QSqlDatabase::database(mainName_, false);
    for (;;) {
        QSqlQuery select(db);
        select.setForwardOnly(true);
        select.prepare(
            QStringLiteral("SELECT server_seq, %1 FROM %2 WHERE server_seq > ?"
                           " ORDER BY server_seq LIMIT %3")
                .arg(QString::fromLatin1(kChangeColumnNames), QString::fromLatin1(kServerChanges))
                .arg(kPullBatch));
        select.addBindValue(static_cast<qlonglong>(store_->cursor()));
        if (!select.exec()) return say(select.lastError().text()), false;
        std::vector<HallChange> changes;
        while (select.next()) {
            HallChange change;
            change.serverSeq = select.value(0).toLongLong();
            change.id = select.value(1).toString().toStdString();
            change.stayId = select.value(2).toString().toStdString();
            change.counter = select.value(3).toString().toStdString();
            change.kind = select.value(4).toString().toStdString();
            change.table = select.value(5).toLongLong();
            change.madeAt = select.value(6).toLongLong();
            change.amount = select.value(7).toLongLong();
            change.receipt = select.value(8).toString().toStdString();
            change.body = select.value(9).toString().toStdString();
            changes.push_back(std::move(change));
        }
        if (select.lastError().isValid()) return say(select.lastError().text()), false;
        if (changes.empty()) return true;
        if (!store_->copy(changes)) {
            say(FromUtf8(store_->trouble()));
            return true;  // kept at the cursor; tried again at the next poll
        }
        emit hallChanged(static_cast<qint64>(changes.back().serverSeq));
        if (changes.size() < static_cast<std::size_t>(kPullBatch)) return true;
    }
}

bool HallSyncWorker::measureClock(QSqlDatabase& db) {
    QSqlQuery now(db);
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    if (!now.exec(
            QStringLiteral("SELECT (extract(epoch FROM clock_timestamp()) * 1000)::bigint")) ||
        !now.next())
        return false;
    const qint64 received = QDateTime::currentMSecsSinceEpoch();
    // Read halfway through the round trip, as near as can be told.
    const qint64 offset = sent + (received - sent) / 2 - now.value(0).toLongLong();
    emit clockOffset(offset);
    if (std::abs(offset) >= 60000)
        say(QStringLiteral("this counter's clock is %1 s %2 the server's")
                .arg(std::abs(offset) / 1000)
                .arg(offset > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind")));
    return true;
}

void HallSyncWorker::beat() {
    if (!connected_) return;
    // The last beat before the poll is due looks for news itself, on the
    // main connection: one round trip for both, and no wake-up of the poll's
    // own while the hall is quiet.
    const bool pollNow = poll_.remainingTime() <= heartbeat_.interval();
    for (const QString& name : {listenName_, mainName_}) {
        if (pollNow && name == mainName_) return work();  // a failed look loses the server
        QSqlQuery ping(QSqlDatabase::database(name, false));
        if (!ping.exec(QStringLiteral("SELECT 1"))) {
            lose(ping.lastError().text());
            return;
        }
    }
}

void HallSyncWorker::notified(const QString& name, QSqlDriver::NotificationSource,
                              const QVariant& payload) {
    if (name != QString::fromLatin1(kChangeChannel) || !connected_) return;
    // "stay_id:server_seq": nothing is taken from it but whether it is news.
    const QString text = payload.toString();
    bool number = false;
    const qint64 seq = text.section(QLatin1Char(':'), -1).toLongLong(&number);
    if (number && seq <= notifiedUpTo_) return;
    if (number) notifiedUpTo_ = seq;
    if (number && store_ && seq <= store_->cursor()) return;
    soon_.start();
}

void HallSyncWorker::report() {
    if (!store_) return;
    const qint64 waiting = store_->pendingCount();
    if (connected_ == toldConnected_ && waiting == toldWaiting_) return;
    toldConnected_ = connected_;
    toldWaiting_ = waiting;
    emit stateChanged(connected_, waiting, waiting > 0 ? store_->pendingSince().value_or(0) : 0);
}

HallSync::HallSync(ServerSettings settings, QString storePath, SyncTiming timing)
    : worker_(new HallSyncWorker(std::move(settings), std::move(storePath), timing)) {
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::started, worker_, &HallSyncWorker::begin);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("hall sync"));
}

HallSync::~HallSync() {
    if (thread_.isRunning()) {
        QMetaObject::invokeMethod(worker_, &HallSyncWorker::end, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    } else {
        delete worker_;
    }
}

void HallSync::start() { thread_.start(); }

void HallSync::sendNow() {
    QMetaObject::invokeMethod(worker_, &HallSyncWorker::sendNow, Qt::QueuedConnection);
}

}  // namespace tarmuno::ui
