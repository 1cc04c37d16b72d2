/*
 * Keeps the caret blinking while input arrives and holds it steady once blinkMs pass without any,
 * by an application-wide event filter that restarts a single-shot timer.
 */
#include "tarmuno/ui/platform/caret_blink.hpp"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>

namespace tarmuno::ui {

// The flash time is read before blink(false) can set it to 0, so blink(true) has the earlier value
// to put back.
CaretBlinkLimit::CaretBlinkLimit(int blinkMs) : flashMs_(QApplication::cursorFlashTime()) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(blinkMs);
    connect(&quiet_, &QTimer::timeout, this, [this] { blink(false); });
    quiet_.start();
    qApp->installEventFilter(this);
}

CaretBlinkLimit::~CaretBlinkLimit() {
    if (qApp) qApp->removeEventFilter(this);
    blink(true);
}

bool CaretBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            blink(true);
            // Starting a running timer begins its interval afresh, so each listed event postpones
            // the stop.
            quiet_.start();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretBlinkLimit::blink(bool on) {
    if (on == blinking_) return;
    blinking_ = on;
    // A flash time of 0 keeps the caret on; Qt's fields follow the change at once.
    QApplication::setCursorFlashTime(on ? flashMs_ : 0);
}

}  // namespace tarmuno::ui
