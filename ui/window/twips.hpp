// The window's units, which the benchmarks' yardstick window uses too.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <cmath>

namespace tarmuno::ui {

// Geometry is given in twips (15 to a pixel at 96 dpi); edges are rounded,
// so neighbouring elements stay flush.
inline QRect twips(int left, int top, int width, int height) {
    const auto px = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
    return QRect(QPoint(px(left), px(top)), QPoint(px(left + width) - 1, px(top + height) - 1));
}

inline QFont pixelFont(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(pixelSize);  // 9.75 pt is 13 px, 13.5 pt 18 px, 8 pt 11 px at 96 dpi
    f.setBold(bold);
    // Every other property at its plain value too, not the desktop font's.
    f.setResolveMask(QFont::AllPropertiesResolved);
    return f;
}

}  // namespace tarmuno::ui
