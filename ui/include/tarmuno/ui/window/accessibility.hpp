// What assistive technology sees of the window: fields read whole, read-only
// fields that stay read-only, the rate control as the rate position, and the
// fee and what changed it spoken when it changes.
#pragma once

#include <QString>

#include <chrono>
#include <optional>

class QLineEdit;
class QWidget;

namespace tarmuno::ui {

// Puts the program's accessible interfaces in front of Qt's own for the
// calculator window's text fields, info text and rate control, and for the
// fields given the role Text in other windows (each given its role below),
// and for the text of every spin box, date and time field, read whole as
// well; every other widget keeps Qt's. Call once the application
// object exists (Qt's widget interfaces are registered by it, and the ones
// registered last are asked first); calling again does nothing.
void installAccessibility();

enum class AccessibleRole {
    Text,         // a field or text box, read whole
    FocusHolder,  // the field that holds the focus unseen: its text is no one's
    RateControl,  // the rate's up/down control, read as the rate position
    SteppedText,  // a field the arrow keys step, not typed in: a spin button
};
// Before the widget is first shown or written to.
void setAccessibleRole(QWidget* widget, AccessibleRole role);

// The fields a window's announcements speak of.
struct SpokenFields {
    QLineEdit* rate = nullptr;
    QLineEdit* start = nullptr;
    QLineEdit* exit = nullptr;
    QLineEdit* fee = nullptr;
};
// Gives `window` what announceWrite speaks through; a window without it
// says nothing of its fields.
void makeAnnouncer(QWidget* window, const SpokenFields& fields);

// Tells a screen reader, without moving the focus, of what the window wrote
// into `field`; the window calls it at every write of a field. The fee is
// said with a new rate, and with the times the program set for the user (a
// new stay, the exit time of the first tick after tracking is switched on);
// a time the clock alone moved is no news. A user's changes are spoken once,
// after the user pauses; the timer's at most once a minute. Does nothing
// while no assistive technology listens, and takes what is shown as known
// while the window is not yet shown.
void announceWrite(QLineEdit* field, bool fromTimer);

// Says `message` at once, politely, wherever the focus is in the window of
// `widget` (any window); the focus stays where it is.
void announce(QWidget* widget, const QString& message);

// When a fee change is spoken. Pure, so it can be tried with any clock.
class AnnouncementPolicy {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSettle{600};  // a pause in typing
    static constexpr std::chrono::seconds kTimerInterval{60};

    // What there is to tell as of now; gives how long to wait before flush().
    std::chrono::milliseconds changed(const QString& text, bool fromTimer, Clock::time_point now);
    // The text to speak now, if any. `windowActive`: the timer's changes are
    // not spoken over another program.
    std::optional<QString> flush(Clock::time_point now, bool windowActive);

    // What the user already knows of, such as what is shown at start.
    void known(const QString& text) { spoken_ = text; }

private:
    QString pending_;
    QString spoken_;
    bool hasPending_ = false;
    bool pendingFromUser_ = false;
    std::optional<Clock::time_point> lastSpoken_;
};

}  // namespace tarmuno::ui
