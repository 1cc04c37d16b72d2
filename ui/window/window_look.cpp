#include "window_look.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace tarmuno::ui {
namespace {

constexpr QPalette::ColorGroup kColourGroups[] = {QPalette::Active, QPalette::Inactive,
                                                  QPalette::Disabled};

// The same colours in the same palette for every window. The style caches
// what it draws under the palette's key, so palettes made anew for each
// window would add their own drawings to that cache with every window. The
// windows use a handful of colour sets; the bound only guards against more.
QPalette sharedPalette(const QPalette& palette) {
    constexpr std::size_t kMostKept = 32;
    static std::vector<QPalette>* kept = nullptr;
    if (!kept) {
        kept = new std::vector<QPalette>;
        qAddPostRoutine([] {
            delete kept;
            kept = nullptr;
        });
    }
    for (const QPalette& known : *kept) {
        if (known == palette && known.resolveMask() == palette.resolveMask()) return known;
    }
    if (kept->size() < kMostKept) kept->push_back(palette);
    return palette;
}

// The window's colours do not change with the state: a field is disabled
// only while the info boxes cover it.
void setColour(QPalette& palette, QPalette::ColorRole role, const QColor& colour) {
    for (const auto group : kColourGroups) palette.setColor(group, role, colour);
}

}  // namespace

WindowStyle::WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int WindowStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    if ((metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) &&
        qobject_cast<const QCheckBox*>(widget)) {
        return std::min({value, widget->width(), widget->height()});
    }
    return value;
}

QPalette WindowPalette() {
    struct Colour {
        QPalette::ColorRole role;
        QRgb enabled;
        QRgb disabled;
    };
    static constexpr Colour kColours[] = {
        {QPalette::WindowText, 0xff000000, 0xffbebebe},
        {QPalette::Button, 0xffefefef, 0xffefefef},
        {QPalette::Light, 0xffffffff, 0xffffffff},
        {QPalette::Midlight, 0xffcacaca, 0xffcacaca},
        {QPalette::Dark, 0xff9f9f9f, 0xffbebebe},
        {QPalette::Mid, 0xffb8b8b8, 0xffb8b8b8},
        {QPalette::Text, 0xff000000, 0xffbebebe},
        {QPalette::BrightText, 0xffffffff, 0xffffffff},
        {QPalette::ButtonText, 0xff000000, 0xffbebebe},
        {QPalette::Base, 0xffffffff, 0xffefefef},
        {QPalette::Window, 0xffefefef, 0xffefefef},
        {QPalette::Shadow, 0xff767676, 0xffb1b1b1},
        {QPalette::Highlight, 0xff308cc6, 0xff919191},
        {QPalette::HighlightedText, 0xffffffff, 0xffffffff},
        {QPalette::Link, 0xff0000ff, 0xff0000ff},
        {QPalette::LinkVisited, 0xffff00ff, 0xffff00ff},
        {QPalette::AlternateBase, 0xfff7f7f7, 0xfff7f7f7},
        {QPalette::NoRole, 0xff000000, 0xff000000},
        {QPalette::ToolTipBase, 0xffffffdc, 0xffffffdc},
        {QPalette::ToolTipText, 0xff000000, 0xff000000},
        {QPalette::PlaceholderText, 0x80000000, 0x80000000},
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        {QPalette::Accent, 0xff308cc6, 0xff919191},
#endif
    };
    QPalette palette;
    for (const Colour& c : kColours) {
        for (const auto group : kColourGroups) {
            palette.setColor(
                group, c.role,
                QColor::fromRgba(group == QPalette::Disabled ? c.disabled : c.enabled));
        }
    }
    return palette;
}

void FixPalette(QWidget* widget, const QPalette& from) {
    QPalette palette;
    for (const auto group : kColourGroups) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            palette.setBrush(group, r, from.brush(group, r));
        }
    }
    widget->setPalette(sharedPalette(palette));
}

void SetColours(QWidget* widget, const QColor& text, const QColor& background) {
    QPalette palette = widget->palette();
    setColour(palette, QPalette::WindowText, text);
    setColour(palette, QPalette::Text, text);
    if (background.isValid()) setColour(palette, QPalette::Base, background);
    widget->setPalette(palette);
}

}  // namespace tarmuno::ui
