// The module of the background at twice the scale: its pixels and one entry.
#include "pictures.hpp"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const tarmuno::ui::pictures::Picture* tarmunoBackground2x() {
    return &tarmuno::ui::pictures::loaded2x;
}
