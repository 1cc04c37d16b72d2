#include "tarmuno/ui/window_set/window_set.hpp"

#include "tarmuno/ui/platform/files.hpp"
#include "tarmuno/ui/platform/qt_platform.hpp"
#include "tarmuno/ui/window/form01.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace tarmuno::ui {
namespace {

constexpr int kRecordDelayMs = 100;

// What one window alone uses. A child of the window, so it goes only after
// every element that could reach it.
class WindowParts final : public QObject {
public:
    QtMessages messages;
};

// An EWMH window manager names a window of its own on the root window, and
// that window names itself: a name left behind by one that has gone fails.
bool windowManagerRuns(xcb_connection_t* connection, xcb_window_t window) {
    static constexpr char kName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atomReply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
    if (!atomReply) return false;
    const xcb_atom_t atom = atomReply->atom;
    std::free(atomReply);
    if (atom == XCB_ATOM_NONE) return false;

    const auto named = [&](xcb_window_t on) -> std::optional<xcb_window_t> {
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, on, atom, XCB_ATOM_WINDOW, 0, 1), &error);
        std::free(error);
        std::optional<xcb_window_t> result;
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
            xcb_get_property_value_length(reply) == sizeof(xcb_window_t)) {
            result = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return result;
    };
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree) return false;
    const xcb_window_t root = tree->root;
    std::free(tree);
    const std::optional<xcb_window_t> check = named(root);
    return check && named(*check) == check;
}

// A compositor always places windows; on X11 a window manager does, when
// one runs. `shown`: a window already on the screen.
bool desktopPlacesWindows(const QWidget& shown) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 && x11->connection() &&
               windowManagerRuns(x11->connection(), static_cast<xcb_window_t>(shown.winId()));
    }
    return platform.startsWith(QLatin1String("wayland"));
}

}  // namespace

WindowSet::Maker WindowSet::qtWindows(SettingsStore& store, const Clock& clock, Ledger* ledger,
                                      const WallClock* wallClock) {
    return [&store, &clock, ledger, wallClock](int number) {
        auto parts = std::make_unique<WindowParts>();
        auto window = std::make_unique<Form01>(store, clock, parts->messages, number);
        parts->messages.setParentWindow(window.get());
        parts.release()->setParent(window.get());
        if (ledger && wallClock && !window->ended()) window->keepStaysIn(*ledger, *wallClock);
        return window;
    };
}

WindowSet::WindowSet(Maker make, QString stateFile)
    : make_(std::move(make)), stateFile_(std::move(stateFile)) {
    recordLater_.setSingleShot(true);
    recordLater_.setInterval(kRecordDelayMs);
    connect(&recordLater_, &QTimer::timeout, this, &WindowSet::writeRecord);
    // The windows still open now are the ones the program ended with, even
    // as they are closed on the way out (a logout closes them one by one).
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        ending_ = true;
        if (recordLater_.isActive()) writeRecord();
    });
}

WindowSet::~WindowSet() {
    if (recordLater_.isActive()) writeRecord();
    for (const auto& [number, window] : windows_) {
        disconnect(window, nullptr, this, nullptr);
        delete window;
    }
}

bool WindowSet::openRemembered() {
    const Form01* previous = nullptr;
    for (const int number : readNumbers(stateFile_)) {
        previous = openNumber(number, previous);
        if (!previous) return false;
    }
    return true;
}

Form01* WindowSet::open(const Form01* after) {
    int number = 1;
    while (windows_.count(number)) ++number;
    if (number > kMaxWindows) return nullptr;
    Form01* window = openNumber(number, after);
    if (window) record();
    return window;
}

Form01* WindowSet::openNumber(int number, const Form01* after) {
    std::unique_ptr<Form01> made = make_(number);
    if (made->ended()) return nullptr;
    Form01* window = made.release();
    window->setAttribute(Qt::WA_DeleteOnClose);
    windows_[number] = window;
    connect(window, &Form01::newWindowRequested, this, [this, window] { open(window); });
    window->setShownElsewhere([this, window](std::int64_t row) {
        for (const auto& [other, open] : windows_) {
            if (open != window && row != 0 && open->shownStayRow() == row) return other;
        }
        return 0;
    });
    connect(window, &QObject::destroyed, this, [this, number] { closed(number); });
    if (after) place(*window, *after);
    retitle();
    window->show();
    emit windowsChanged();
    return window;
}

void WindowSet::place(Form01& window, const Form01& after) const {
    if (desktopPlacesWindows(after)) {
        // No position of its own, so the window manager chooses one.
        window.setAttribute(Qt::WA_Moved, false);
        return;
    }
    // Down and to the right of the one before, back to the corner where the
    // screen ends, and never exactly over another.
    const QRect area = after.screen()->availableGeometry();
    QRect spot = after.frameGeometry();
    for (int tries = 0; tries <= kMaxWindows; ++tries) {
        spot.translate(kCascadeStep);
        if (!area.contains(spot)) spot.moveTopLeft(area.topLeft());
        bool taken = false;
        for (const auto& [number, open] : windows_) {
            taken = taken || (open != &window && open->pos() == spot.topLeft());
        }
        if (!taken) break;
    }
    window.move(spot.topLeft());
}

void WindowSet::closed(int number) {
    // The last window leaves the numbers as they are: it is what the program
    // ended with.
    const bool last = windows_.size() == 1;
    windows_.erase(number);
    for (const auto& [other, window] : windows_) window->otherWindowClosed();
    if (!last) {
        retitle();
        record();
    }
    emit windowsChanged();
}

void WindowSet::retitle() {
    for (const auto& [number, window] : windows_) {
        window->showNumberInTitle(windows_.size() > 1 || number != 1);
    }
}

QList<int> WindowSet::numbers() const {
    QList<int> numbers;
    for (const auto& [number, window] : windows_) numbers << number;
    return numbers;
}

Form01* WindowSet::window(int number) const {
    const auto found = windows_.find(number);
    return found == windows_.end() ? nullptr : found->second;
}

QString WindowSet::stateFileName() {
    const QString state = userFolder(UserFolder::State);
    if (state.isEmpty()) return {};
    return state + QStringLiteral("/Tarmuno/pencereler");
}

QList<int> WindowSet::readNumbers(const QString& file) {
    const QList<int> one{1};
    if (file.isEmpty()) return one;
    // No more of it than the longest sound one ("1\n" to "99\n", 288 bytes).
    const SmallFile read = readSmallFile(file, 511);
    if (read.status != SmallFile::Status::Read || !read.bytes.endsWith('\n')) return one;

    QList<int> numbers;
    QList<QByteArray> lines = read.bytes.split('\n');
    lines.removeLast();  // after the last line's end
    for (const QByteArray& line : lines) {
        const bool digits = !line.isEmpty() && line.size() <= 2 && line[0] >= '1' &&
                            line[0] <= '9' && (line.size() == 1 || (line[1] >= '0' && line[1] <= '9'));
        if (!digits) return one;
        const int number = line.toInt();
        if (!numbers.isEmpty() && number <= numbers.last()) return one;
        numbers << number;
    }
    return numbers;
}

void WindowSet::record() {
    if (ending_ || stateFile_.isEmpty()) return;
    record_.clear();
    for (const auto& [number, window] : windows_) record_ += QByteArray::number(number) + '\n';
    recordLater_.start();
}

void WindowSet::writeRecord() {
    recordLater_.stop();
    // Lost only when the folder cannot be written; the next start then opens
    // the windows of the last record.
    makePrivateFolders(QFileInfo(stateFile_).absolutePath());
    QSaveFile file(stateFile_);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(record_);
    file.commit();
}

}  // namespace tarmuno::ui
