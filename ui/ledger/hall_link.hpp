// The room's side of a counter of a hall: the sync worker on its thread,
// its news brought to the window's thread, and what the windows read of
// the hall from this counter's copy of it.
#pragma once

#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/server/hall_sync.hpp"
#include "tarmuno/ui/server/sqlite_hall_store.hpp"

#include <QObject>

#include <memory>

namespace tarmuno::ui {

class QtHallLink final : public QObject, public HallLink {
    Q_OBJECT
public:
    QtHallLink(const ServerSettings& settings, std::string path, SyncTiming timing = {});
    ~QtHallLink() override;

    const std::string& counter() const override { return counter_; }
    State state() const override { return state_; }
    std::vector<OtherTable> othersOpen() override;
    void setChanged(std::function<void()> changed) override { changed_ = std::move(changed); }
    void sendNow() override;

private:
    void tell();
    // The copy as the windows read it, on a connection of the window's thread.
    SqliteHallStore* copy();

    std::string counter_;
    std::string path_;
    State state_;
    std::function<void()> changed_;
    std::unique_ptr<HallSync> sync_;
    std::unique_ptr<SqliteHallStore> copy_;
};

}  // namespace tarmuno::ui
