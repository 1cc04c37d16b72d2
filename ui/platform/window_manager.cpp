#include "tarmuno/ui/platform/window_manager.hpp"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace tarmuno::ui {
namespace {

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

}  // namespace

bool DesktopPlacesWindows(const QWidget& shown) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 && x11->connection() &&
               windowManagerRuns(x11->connection(), static_cast<xcb_window_t>(shown.winId()));
    }
    return platform.startsWith(QLatin1String("wayland"));
}

}  // namespace tarmuno::ui
