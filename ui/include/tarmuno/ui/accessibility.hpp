// What assistive technology sees of the window: fields read whole, read-only
// fields that stay read-only, the rate control as the rate position, and the
// fee spoken when it changes.
#pragma once

#include <QString>

#include <chrono>
#include <optional>

class QWidget;

namespace tarmuno::ui {

// Puts the program's accessible interfaces in front of Qt's own for the
// text fields, the info text and the rate control. Call once the application
// object exists (Qt's widget interfaces are registered by it, and the ones
// registered last are asked first); calling again does nothing.
void installAccessibility();

// Marks the clock's own updates: a fee written while one of these lives is
// the timer's, not the user's.
class TimerTick {
public:
    TimerTick() { ++depth_; }
    ~TimerTick() { --depth_; }
    TimerTick(const TimerTick&) = delete;
    TimerTick& operator=(const TimerTick&) = delete;
    static bool running() { return depth_ > 0; }

private:
    static inline int depth_ = 0;
};

// Tells a screen reader the fee `field` shows, and the rate when that is new,
// without moving the focus; the window calls it whenever it writes the fee or
// the rate. A user's changes are spoken once, after the user pauses; the
// timer's at most once a minute. Does nothing while no assistive technology
// listens, and takes the fee as known while the window is not yet shown.
void announceFee(QWidget* field, const QString& text, bool fromTimer);

// Switching tracking on moves the exit time at the next tick: that tick's fee
// is the user's news, not the clock's. `widget`: any element of the window.
void expectFeeFromUser(QWidget* widget);

// When a fee change is spoken. Pure, so it can be tried with any clock.
class AnnouncementPolicy {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSettle{600};  // a pause in typing
    static constexpr std::chrono::seconds kTimerInterval{60};

    // A new fee text; gives how long to wait before flush().
    std::chrono::milliseconds changed(const QString& text, bool fromTimer, Clock::time_point now);
    // The text to speak now, if any. `windowActive`: the timer's changes are
    // not spoken over another program.
    std::optional<QString> flush(Clock::time_point now, bool windowActive);

    // The fee the user already knows of, such as the one shown at start.
    void known(const QString& text) { spoken_ = text; }
    // The timer's next change, up to `within` from now, is the user's.
    void expectUser(Clock::time_point now, std::chrono::milliseconds within) {
        userUntil_ = now + within;
    }

private:
    QString pending_;
    QString spoken_;
    bool hasPending_ = false;
    bool pendingFromUser_ = false;
    std::optional<Clock::time_point> lastSpoken_;
    std::optional<Clock::time_point> userUntil_;
};

}  // namespace tarmuno::ui
