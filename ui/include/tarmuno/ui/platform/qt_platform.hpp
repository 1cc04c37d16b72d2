// The clock and the user messages on Qt.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarmuno::ui {

class QtClock final : public Clock {
public:
    DateTime now() const override;
};

// Notices appear as warnings once the event loop runs, over the window;
// a failure shows at once and then ends the event loop.
class QtMessages final : public Messages {
public:
    void setParentWindow(QWidget* window) { window_ = window; }
    void notice(std::string_view text) override;
    void failure(std::string_view text) override;

private:
    QPointer<QWidget> window_;
    QObject pending_;  // queued notices die with this object
};

}  // namespace tarmuno::ui
