// Whether the desktop chooses where a new window goes.
#pragma once

class QWidget;

namespace tarmuno::ui {

// A compositor always places windows; on X11 a window manager does, when
// one runs (asked of the X server itself). `shown`: a window already on the
// screen.
bool DesktopPlacesWindows(const QWidget& shown);

}  // namespace tarmuno::ui
