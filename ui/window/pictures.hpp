// The window's pictures, decoded when the program was built.
#pragma once

#include <QImage>

#include <cstdint>

namespace tarmuno::ui::pictures {

struct Picture {
    const std::uint32_t* pixels;
    int width;
    int height;
    bool alpha;
    // For a picture whose pixels are elsewhere (none here): where they are.
    const Picture* (*late)() = nullptr;

    // Shares the compiled-in pixels; nothing is copied or decoded.
    QImage image() const {
        if (!pixels) return late ? late()->image() : QImage();
        return QImage(reinterpret_cast<const uchar*>(pixels), width, height,
                      static_cast<qsizetype>(width) * 4,
                      alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
};

extern const Picture background1x;
// The background at twice the scale is nearly half a megabyte that a screen
// at scale 1 never draws: its pixels are a module of their own, loaded when
// first drawn. Without the module the one above is drawn scaled up.
extern const Picture background2x;
// Its pixels, in the module (or linked into the tests).
extern const Picture loaded2x;
// For a build that links the pixels in (the tests): used instead of the module.
void linkBackground2x(const Picture* picture);
extern const Picture icon16;
extern const Picture icon32;
extern const Picture icon48;

}  // namespace tarmuno::ui::pictures
