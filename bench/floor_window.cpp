// The yardsticks the start-up and idle benchmarks hold the program against.
//   floor_window floor   a window with the same kinds of widgets as the
//                        program, its texts and fonts, but no pictures, no
//                        settings and no info boxes: what the toolkit costs
//   floor_window empty   an empty window of the same size
// Each runs like any program until it is closed.
#include "twips.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

using tarmuno::ui::pixelFont;
using tarmuno::ui::twips;

void setTextColour(QWidget* widget, const QColor& text, const QColor& base = QColor()) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    if (base.isValid()) palette.setColor(QPalette::Base, base);
    widget->setPalette(palette);
}

void buildFloor(QWidget& window) {
    window.setFont(pixelFont(11));
    // A dark backdrop in place of the picture, so the texts show as they do
    // in the program.
    QPalette backdrop = window.palette();
    backdrop.setColor(QPalette::Window, QColor(24, 32, 40));
    window.setPalette(backdrop);

    const auto label = [&window](const QString& text, const QRect& where, const QColor& colour,
                                 const QFont& font) {
        auto* l = new QLabel(text, &window);
        l->setGeometry(where);
        l->setFont(font);
        setTextColour(l, colour);
    };
    label(QStringLiteral("Saat Ücreti"), twips(120, 150, 1095, 255), Qt::white, pixelFont(13));
    label(QStringLiteral("Başlangıç"), twips(120, 630, 1095, 255), Qt::white, pixelFont(13));
    label(QStringLiteral("Çıkış"), twips(120, 1110, 1095, 255), Qt::white, pixelFont(13));
    label(QStringLiteral("Ücret"), twips(120, 1590, 1095, 255), QColor(255, 255, 192),
          pixelFont(13, true));

    auto* band = new QFrame(&window);
    band->setGeometry(twips(0, 1950, 3255, 390));
    band->setFrameStyle(QFrame::Box | QFrame::Plain);
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, QColor(0, 64, 64));
    band->setPalette(bandPalette);

    label(QStringLiteral("Gerçek zamanı takip et"), twips(950, 2040, 1695, 255),
          QColor(224, 224, 224), pixelFont(11));

    const auto field = [&window](const QString& text, const QRect& where, const QColor& colour,
                                 const QColor& base, const QFont& font) {
        auto* e = new QLineEdit(text, &window);
        e->setGeometry(where);
        e->setFont(font);
        e->setAlignment(Qt::AlignCenter);
        setTextColour(e, colour, base);
        return e;
    };
    const QColor grey(224, 224, 224);
    field(QStringLiteral("500000"), twips(1200, 120, 975, 285), Qt::black, grey, pixelFont(13))
        ->setReadOnly(true);
    auto* scroll = new QScrollBar(Qt::Vertical, &window);
    scroll->setGeometry(twips(2160, 120, 255, 285));
    scroll->setRange(-1000, -1);
    scroll->setFocusPolicy(Qt::NoFocus);
    field(QStringLiteral("12:00"), twips(1200, 600, 1215, 285), Qt::black, grey, pixelFont(13));
    field(QStringLiteral("12:00"), twips(1200, 1080, 1215, 285), Qt::black, grey, pixelFont(13));
    field(QStringLiteral("0"), twips(1200, 1560, 1215, 285), QColor(192, 0, 0), QColor(),
          pixelFont(13, true))
        ->setReadOnly(true);
    // Right of the visible area, holding the focus.
    auto* holder = field(QStringLiteral("Text1"), twips(3480, 120, 255, 285), Qt::black, QColor(),
                         pixelFont(13));
    holder->setFocusPolicy(Qt::ClickFocus);

    auto* check = new QCheckBox(&window);
    check->setGeometry(twips(670, 2040, 200, 200));
    check->setChecked(true);

    holder->setFocus();
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool floor = argc == 2 && std::strcmp(argv[1], "floor") == 0;
    const bool empty = argc == 2 && std::strcmp(argv[1], "empty") == 0;
    if (!floor && !empty) {
        std::fprintf(stderr, "usage: floor_window floor|empty\n");
        return 2;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(floor ? QStringLiteral("floor") : QStringLiteral("empty"));
    window.setFixedSize(217, 156);
    if (floor) buildFloor(window);
    window.show();
    return QApplication::exec();
}
