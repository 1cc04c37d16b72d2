// The program's start-up, or a bare Qt window's, up to the first paint of the
// window; then it says so on the file descriptor given and quits.
//   startup_target tarmuno|bare|label FD    (label: a bare window showing one text)
#include "tarmuno/ui/form01.hpp"
#include "tarmuno/ui/qt_platform.hpp"
#include "tarmuno/ui/qt_settings_store.hpp"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

class FirstPaint final : public QObject {
public:
    FirstPaint(QWidget* window, int fd) : window_(window), fd_(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Paint && !done_) {
            done_ = true;
            const char painted = 'p';
            [[maybe_unused]] const auto written = ::write(fd_, &painted, 1);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* window_;
    int fd_;
    bool done_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    const bool bare = std::strcmp(argv[1], "bare") == 0;
    const bool label = std::strcmp(argv[1], "label") == 0;
    const int fd = std::atoi(argv[2]);

    QApplication app(argc, argv);
    tarmuno::ui::QtSettingsStore store;
    tarmuno::ui::QtClock clock;
    tarmuno::ui::QtMessages messages;
    std::unique_ptr<QWidget> window;
    if (bare || label) {
        window = std::make_unique<QWidget>();
        window->setFixedSize(217, 156);
        if (label) new QLabel(QStringLiteral("Saat Ücreti"), window.get());
    } else {
        QApplication::setApplicationName(QStringLiteral("Tarmuno"));
        QApplication::setOrganizationName(QStringLiteral("Tarmuno"));
        auto form = std::make_unique<tarmuno::ui::Form01>(store, clock, messages);
        messages.setParentWindow(form.get());
        window = std::move(form);
    }
    FirstPaint watcher(window.get(), fd);
    window->installEventFilter(&watcher);
    window->show();
    return QApplication::exec();
}
