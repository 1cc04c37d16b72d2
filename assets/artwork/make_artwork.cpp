// Draws the window's background picture and the program icon, at 1x and 2x.
// Run: make_artwork <assets folder>. The output is committed; run it again
// after changing this file.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <cstdint>

namespace {

// Deterministic grain, so the artwork is the same on every run.
class Grain {
public:
    // The same state gives the same sequence, so a fixed seed fixes the picture; an added or
    // dropped draw shifts all the grain after it.
    explicit Grain(std::uint32_t state) : state_(state) {}
    double next() {
        // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
        state_ = state_ * 1664525U + 1013904223U;
        // Uses the upper 24 bits, as the low bits of such a generator repeat soonest. The result
        // lies in [0, 1) and cannot reach 1.
        return static_cast<double>(state_ >> 8) / static_cast<double>(1U << 24);
    }

private:
    std::uint32_t state_;
};

constexpr int kBackgroundWidth = 221;
constexpr int kBackgroundHeight = 135;
// Where the window's click area lies over the picture.
const QRectF kNameStrip(168, 8, 49, 113);

// All drawing is in 1x coordinates; the device pixel ratio maps them to the larger image, so scale
// 2 gives the same picture in 442 x 270 pixels.
QImage background(int scale) {
    QImage image(kBackgroundWidth * scale, kBackgroundHeight * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient base(0, 0, kBackgroundWidth, kBackgroundHeight);
    base.setColorAt(0.0, QColor(18, 40, 52));
    base.setColorAt(0.55, QColor(10, 26, 38));
    base.setColorAt(1.0, QColor(6, 16, 26));
    p.fillRect(QRectF(0, 0, kBackgroundWidth, kBackgroundHeight), base);

    // Fine diagonal brushing.
    Grain grain(0x7A4D17U);
    // Starts one picture height left of the edge, because each line runs as far right as down;
    // starting at 0 would leave the lower left corner unbrushed.
    for (int i = -kBackgroundHeight; i < kBackgroundWidth; i += 2) {
        // An alpha from 0 to 13 out of 255, so the strokes stay faint.
        const int shade = static_cast<int>(grain.next() * 14);
        p.setPen(QPen(QColor(120, 170, 190, shade), 0.5));
        p.drawLine(QPointF(i, 0), QPointF(i + kBackgroundHeight, kBackgroundHeight));
    }
    // The painter lets go of the image before its pixels are changed directly.
    p.end();

    // Per-pixel grain on top of the brushing.
    for (int y = 0; y < image.height(); ++y) {
        // These loops count device pixels, so the grain is finer at 2x instead of being enlarged.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One offset for all three channels shifts brightness and barely touches the hue. A
            // draw of 0.9 gives 6.4, cut to 6; the clamp below keeps dark channels from wrapping.
            const int d = static_cast<int>((grain.next() - 0.5) * 16);
            const QRgb c = row[x];
            row[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255),
                          qBound(0, qBlue(c) + d, 255));
        }
    }

    p.begin(&image);
    // Beginning again resets the painter, so the hints are set anew.
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // A soft light behind the name, so the strip reads as something to click.
    QRadialGradient glow(kNameStrip.center(), kNameStrip.height() * 0.55);
    glow.setColorAt(0.0, QColor(70, 130, 150, 60));
    glow.setColorAt(1.0, QColor(70, 130, 150, 0));
    // Beyond its radius, about 62, the glow has alpha 0, so filling the whole picture changes
    // nothing there.
    p.fillRect(QRectF(0, 0, kBackgroundWidth, kBackgroundHeight), glow);

    QFont font("Liberation Sans");
    font.setBold(true);
    font.setPixelSize(21);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    p.save();
    p.translate(kNameStrip.center());
    p.rotate(-90);
    // The strip with its sides swapped, centred on the origin, since the turned text runs upwards
    // along the strip's height.
    const QRectF textBox(-kNameStrip.height() / 2, -kNameStrip.width() / 2, kNameStrip.height(),
                         kNameStrip.width());
    p.setPen(QColor(0, 0, 0, 150));  // engraved shadow
    // Drawn first, so the metal letters cover all but its edge. In the turned axes (1, 1) is one
    // right and one up on the picture.
    p.drawText(textBox.translated(1, 1), Qt::AlignCenter, "TARMUNO");
    QLinearGradient metal(0, -14, 0, 14);
    metal.setColorAt(0.0, QColor(236, 244, 246));
    metal.setColorAt(0.5, QColor(176, 204, 212));
    metal.setColorAt(1.0, QColor(120, 160, 172));
    p.setPen(QPen(QBrush(metal), 1));
    p.drawText(textBox, Qt::AlignCenter, "TARMUNO");
    p.restore();
    return image;
}

// Drawn on a 32-unit grid scaled to size, so one set of coordinates serves each icon.
QImage icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the rounded tile are not
    // painted later.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    // Tile in the window's band colour.
    QLinearGradient tile(0, 0, 0, 32);
    tile.setColorAt(0.0, QColor(0, 96, 96));
    tile.setColorAt(1.0, QColor(0, 52, 56));
    p.setPen(QPen(QColor(0, 36, 40), 1));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);

    // Clock face with hands at ten past ten.
    const QPointF centre(14, 15);
    p.setPen(QPen(QColor(30, 40, 44), 1.2));
    p.setBrush(QColor(250, 250, 246));
    p.drawEllipse(centre, 9.5, 9.5);
    // Below 24 pixels the marks would be thinner than a pixel and only blur the face.
    if (size >= 24) {
        p.setPen(QPen(QColor(90, 100, 104), 0.8));
        for (int h = 0; h < 12; h += 3) {
            const double a = h * M_PI / 6;
            // Clockwise from twelve, with y growing downwards: h = 3 gives an angle of 90 degrees
            // and a mark at the right.
            p.drawLine(centre + QPointF(std::sin(a) * 7.2, -std::cos(a) * 7.2),
                       centre + QPointF(std::sin(a) * 8.6, -std::cos(a) * 8.6));
        }
    }
    p.setPen(QPen(QColor(30, 40, 44), 1.8, Qt::SolidLine, Qt::RoundCap));
    // The hour hand, about 4.9 units long and thicker; the minute hand below is about 6.8.
    p.drawLine(centre, centre + QPointF(-4.2, -2.6));
    p.setPen(QPen(QColor(30, 40, 44), 1.3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(4.6, -5.0));

    // A gold coin for the fee, overlapping the face.
    const QPointF coin(23.5, 23.5);
    // The gradient's centre sits up and left of the coin's, as if lit from there.
    QRadialGradient gold(coin - QPointF(1.8, 1.8), 7.5);
    gold.setColorAt(0.0, QColor(255, 236, 150));
    gold.setColorAt(0.6, QColor(232, 176, 40));
    gold.setColorAt(1.0, QColor(176, 120, 10));
    p.setPen(QPen(QColor(110, 70, 0), 1));
    p.setBrush(gold);
    p.drawEllipse(coin, 6, 6);
    if (size >= 24) {
        p.setPen(QPen(QColor(150, 100, 10), 0.9));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(coin, 4.0, 4.0);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Needed before text can be drawn. It also takes Qt's own options out of argc, so the check
    // below counts only what is left.
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: make_artwork <assets folder>\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The folder must already exist, as saving does not create it.
    bool ok = background(1).save(out.filePath("background.png"));
    // Saving stands before "&& ok", so one failure does not skip the files after it.
    ok = background(2).save(out.filePath("background@2x.png")) && ok;
    out.mkpath("icons");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        ok = icon(size).save(out.filePath(QString("icons/tarmuno-%1.png").arg(size))) && ok;
    }
    if (!ok) err << "could not write the artwork into " << out.path() << "\n";
    return ok ? 0 : 1;
}
