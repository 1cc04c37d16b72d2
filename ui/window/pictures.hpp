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

    // Shares the compiled-in pixels; nothing is copied or decoded.
    QImage image() const {
        return QImage(reinterpret_cast<const uchar*>(pixels), width, height,
                      static_cast<qsizetype>(width) * 4,
                      alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
};

extern const Picture background1x;
extern const Picture background2x;
extern const Picture icon16;
extern const Picture icon32;
extern const Picture icon48;

}  // namespace tarmuno::ui::pictures
