#include "announcer.hpp"

#include "tarmuno/ui/window/accessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace tarmuno::ui {
namespace {

const QString kAnnouncerName = QStringLiteral("Duyuru");
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
const QString kNotificationName = QStringLiteral("Duyuru bildirimi");
#endif

#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
// An element nobody sees: each message makes it appear as a notification,
// which screen readers speak wherever the focus is.
class Notification final : public QWidget {
public:
    explicit Notification(QWidget* window) : QWidget(window) {
        setObjectName(kNotificationName);
        setGeometry(-1, -1, 1, 1);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setVisible(false);
    }

    const QString& message() const { return message_; }
    void say(const QString& message) {
        message_ = message;
        // Appearing is what is announced; it leaves at once, so nothing
        // stale stays behind for a later look at the window.
        setVisible(false);
        setVisible(true);
        setVisible(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QString message_;
};

class NotificationAccessible final : public QAccessibleWidget {
public:
    explicit NotificationAccessible(Notification* notification)
        : QAccessibleWidget(notification, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<Notification*>(widget())->message();
        return QAccessibleWidget::text(t);
    }
};
#endif

// Spoken wherever the focus is in `window`, politely: the focus stays.
void sayIn(QWidget* window, const QString& message) {
    // Told twice at once (a window given the focus twice as it opens), it
    // is said once.
    static QPointer<QWidget> lastWindow;
    static QString lastMessage;
    static QElapsedTimer lastAt;
    if (lastWindow == window && lastMessage == message && lastAt.isValid() &&
        lastAt.elapsed() < 1000) {
        return;
    }
    lastWindow = window;
    lastMessage = message;
    lastAt.start();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(window, message);
    QAccessible::updateAccessibility(&event);
#else
    // Made on first use, so a run without a screen reader never has it.
    // No meta-object of its own either: found by name, then checked.
    auto* notification = dynamic_cast<Notification*>(
        window->findChild<QWidget*>(kNotificationName, Qt::FindDirectChildrenOnly));
    if (!notification) notification = new Notification(window);
    notification->say(message);
#endif
}

// What a window has to tell, and when. Stepping the rate in its field is
// otherwise silent, and the fee field never has the focus.
class Announcer final : public QObject {
public:
    Announcer(QWidget* window, const SpokenFields& fields)
        : QObject(window),
          window_(window),
          rate_(fields.rate),
          start_(fields.start),
          exit_(fields.exit),
          fee_(fields.fee) {
        setObjectName(kAnnouncerName);
        settle_.setSingleShot(true);
        settle_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&settle_, &QTimer::timeout, this, [this] { flush(); });
    }

    // What is shown before the window is, is no news. An announcer made
    // after that (a screen reader that came later) knows nothing yet, so its
    // first message names the rate too.
    void known() {
        spokenRate_ = rate_->text();
        toldStart_.text = start_->text();
        toldExit_.text = exit_->text();
        policy_.known(news());
    }

    void changed(QLineEdit* field, bool fromTimer) {
        const auto now = AnnouncementPolicy::Clock::now();
        // A time the program set for the user is news; one the clock moved
        // on its own is not.
        if ((field == start_ || field == exit_) && !fromTimer) {
            Told& time = field == start_ ? toldStart_ : toldExit_;
            time.text = field->text();
            time.toSay = true;
        }
        const auto delay = policy_.changed(news(), fromTimer, now);
        // A user's change waits for the end of the typing; the clock's waits
        // only for the end of the minute, and never delays the user's.
        if (delay == AnnouncementPolicy::kSettle || !settle_.isActive()) settle_.start(delay);
    }

    // Spoken wherever the focus is.
    void say(const QString& message) { sayIn(window_, message); }

private:
    struct Told {
        QString text;
        bool toSay = false;
    };

    void flush() {
        if (policy_.flush(AnnouncementPolicy::Clock::now(), window_->isActiveWindow())) {
            QStringList parts;
            if (rate_->text() != spokenRate_) parts << spoken(rate_, rate_->text());
            if (toldStart_.toSay) parts << spoken(start_, toldStart_.text);
            if (toldExit_.toSay) parts << spoken(exit_, toldExit_.text);
            parts << spoken(fee_, fee_->text());
            say(parts.join(QStringLiteral(", ")));
            spokenRate_ = rate_->text();
        }
        toldStart_.toSay = toldExit_.toSay = false;
    }

    // The rate, the fee and the times set for the user: any being new is news.
    QString news() const {
        return QStringList{rate_->text(), fee_->text(), toldStart_.text, toldExit_.text}.join(
            QLatin1Char('\n'));
    }
    static QString spoken(const QLineEdit* field, const QString& text) {
        return field->accessibleName() + QLatin1Char(' ') + text;
    }

    QWidget* window_;
    QLineEdit* rate_;
    QLineEdit* start_;
    QLineEdit* exit_;
    QLineEdit* fee_;
    AnnouncementPolicy policy_;
    QTimer settle_;
    QString spokenRate_;
    Told toldStart_;
    Told toldExit_;
};

Announcer* announcerFor(QWidget* widget) {
    QWidget* window = widget->window();
    // Announcer has no meta-object of its own (no Q_OBJECT), so findChild
    // cannot tell it from any QObject: look it up by name, then check its type.
    return dynamic_cast<Announcer*>(
        window->findChild<QObject*>(kAnnouncerName, Qt::FindDirectChildrenOnly));
}

}  // namespace

QAccessibleInterface* NotificationAccessibleFor(QObject* object) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    if (auto* notification = dynamic_cast<Notification*>(object)) {
        return new NotificationAccessible(notification);
    }
#else
    static_cast<void>(object);
#endif
    return nullptr;
}

void makeAnnouncer(QWidget* window, const SpokenFields& fields) { new Announcer(window, fields); }

void announceWrite(QLineEdit* field, bool fromTimer) {
    if (!field || !QAccessible::isActive()) return;
    Announcer* announcer = announcerFor(field);
    if (!announcer) return;
    // What is computed at start is shown, not news.
    if (!field->window()->isVisible()) {
        announcer->known();
        return;
    }
    announcer->changed(field, fromTimer);
}

void announce(QWidget* widget, const QString& message) {
    if (!widget || !QAccessible::isActive()) return;
    sayIn(widget->window(), message);
}

std::chrono::milliseconds AnnouncementPolicy::changed(const QString& text, bool fromTimer,
                                                      Clock::time_point now) {
    pending_ = text;
    hasPending_ = true;
    if (!fromTimer) pendingFromUser_ = true;
    if (pendingFromUser_) return kSettle;
    if (!lastSpoken_ || now - *lastSpoken_ >= kTimerInterval) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(kTimerInterval - (now - *lastSpoken_));
}

std::optional<QString> AnnouncementPolicy::flush(Clock::time_point now, bool windowActive) {
    if (!hasPending_) return std::nullopt;
    if (!pendingFromUser_) {
        if (lastSpoken_ && now - *lastSpoken_ < kTimerInterval) return std::nullopt;
        if (!windowActive) {
            hasPending_ = false;
            return std::nullopt;
        }
    }
    hasPending_ = false;
    pendingFromUser_ = false;
    if (pending_ == spoken_) return std::nullopt;
    spoken_ = pending_;
    lastSpoken_ = now;
    return spoken_;
}

}  // namespace tarmuno::ui
