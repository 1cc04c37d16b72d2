/*
 * Remembers the widget window that was last active and brings it back to the front on request,
 * falling back to a visible top-level window or dialog when that one is gone or hidden.
 */
#include "tarmuno/ui/platform/last_active_window.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

namespace tarmuno::ui {

LastActiveWindow::LastActiveWindow() {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (QWidget* active = QApplication::activeWindow()) last_ = active;
    });
}

void LastActiveWindow::raise() {
    QWidget* window = last_ && last_->isVisible() ? last_.data() : nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (window) break;
        const Qt::WindowType type = candidate->windowType();
        if (candidate->isVisible() && (type == Qt::Window || type == Qt::Dialog)) window = candidate;
    }
    if (!window) return;
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace tarmuno::ui
