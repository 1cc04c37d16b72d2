// The calculator window's look: the style it draws with and its colours,
// the same whatever the desktop's theme.
#pragma once

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

class QWidget;

namespace tarmuno::ui {

// Fusion everywhere, with the check box's indicator no larger than the box:
// at 13 pixels square the box is a pixel smaller than Fusion's indicator,
// which lost its right and bottom edge.
class WindowStyle final : public QProxyStyle {
public:
    WindowStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
};

// The window's own colours, light whatever the desktop's colour scheme: a
// dark platform theme darkens even the style's standard palette. What is not
// set per element comes from here (Fusion's light colours).
QPalette WindowPalette();
// Every role of every group set on the widget itself, so nothing of the
// desktop's palette (nor a palette for one class of widget) shows through;
// the same palette shared by every window that has these colours.
void FixPalette(QWidget* widget, const QPalette& from);
// The element's text colour, and its background when one is given, in
// every state.
void SetColours(QWidget* widget, const QColor& text, const QColor& background = QColor());

}  // namespace tarmuno::ui
