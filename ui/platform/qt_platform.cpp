#include "tarmuno/ui/platform/qt_platform.hpp"

#include "tarmuno/ui/platform/utf8.hpp"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QDateTime>
#include <QTime>
#include <QTimer>

namespace tarmuno::ui {
DateTime QtClock::now() const {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {{date.year(), date.month(), date.day()}, time.hour(), time.minute(), time.second()};
}

void QtMessages::notice(std::string_view text) {
    // Queued: a notice raised during start-up then appears over the shown
    // window, and never inside the event that raised it.
    QTimer::singleShot(0, &pending_, [this, message = fromUtf8(text)] {
        QMessageBox::warning(window_, QStringLiteral("Tarmuno"), message);
    });
}

void QtMessages::failure(std::string_view text) {
    QMessageBox::critical(window_, QStringLiteral("Tarmuno"), fromUtf8(text));
    QCoreApplication::exit(EXIT_FAILURE);
}

}  // namespace tarmuno::ui
