#pragma once

#include <QLibraryInfo>
#include <QVersionNumber>

namespace tarmuno::ui {

// Whether an item view, on getting the focus, gives a screen reader its
// current cell, which is then read with its row. Qt 6.8 does; Qt 6.4 gives
// only the view, and the screen reader says the table's size.
inline bool viewsGiveTheirCurrentCell() {
    return QLibraryInfo::version() >= QVersionNumber(6, 8);
}

}  // namespace tarmuno::ui
