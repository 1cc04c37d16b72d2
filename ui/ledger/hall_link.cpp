#include "hall_link.hpp"

#include "tarmuno/hall.hpp"
#include "tarmuno/ui/server/hall_schema.hpp"

#include <QSqlDatabase>

namespace tarmuno::ui {

QtHallLink::QtHallLink(const ServerSettings& settings, std::string path, SyncTiming timing)
    : counter_(settings.counter.toStdString()), path_(std::move(path)) {
    // Recommended, not required, by the package: without it the counter
    // works alone and says why.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        state_.problem = "PostgreSQL sürücüsü yok (libqt6sql6-psql paketi kurulu değil)";
        if (SqliteHallStore* store = copy()) {
            state_.waiting = store->pendingCount();
            state_.waitingSince = store->pendingSince().value_or(0);
        }
        return;
    }
    sync_ = std::make_unique<HallSync>(settings, QString::fromStdString(path_), timing);
    HallSyncWorker* worker = sync_->worker();
    // Queued: the worker's thread tells, the window's thread hears.
    connect(worker, &HallSyncWorker::stateChanged, this,
            [this](bool connected, qint64 waiting, qint64 since) {
                state_.connected = connected;
                state_.waiting = waiting;
                state_.waitingSince = since;
                if (connected) state_.trouble.clear();
                tell();
            });
    connect(worker, &HallSyncWorker::hallChanged, this, [this](qint64) { tell(); });
    connect(worker, &HallSyncWorker::trouble, this, [this](const QString& text) {
        state_.trouble = text.toStdString();
        tell();
    });
    sync_->start();
}

QtHallLink::~QtHallLink() {
    sync_.reset();  // its connections closed and its thread ended first
    copy_.reset();
}

void QtHallLink::tell() {
    if (changed_) changed_();
}

void QtHallLink::sendNow() {
    if (sync_) sync_->sendNow();
}

SqliteHallStore* QtHallLink::copy() {
    if (!copy_) {
        std::string problem;
        copy_ = SqliteHallStore::open(path_, problem);
        if (!copy_) state_.trouble = problem;
    }
    return copy_.get();
}

std::vector<HallLink::OtherTable> QtHallLink::othersOpen() {
    std::vector<OtherTable> tables;
    SqliteHallStore* store = copy();
    if (!store) return tables;
    for (const HallChange& change : store->othersOpen(counter_))
        tables.push_back({change.counter, change.table, change.madeAt, change.amount});
    return tables;
}

}  // namespace tarmuno::ui
