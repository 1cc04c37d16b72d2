// A desktop theme as far from the window's own look as it gets: another
// style, a dark palette for every widget and a high-contrast one for single
// kinds of widget, and a large italic font. Undone when it goes out of scope.
#pragma once

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <array>

namespace tarmuno::ui::testing {

class HostileDesktop {
public:
    HostileDesktop()
        : styleName_(QApplication::style()->name()),
          palette_(QApplication::palette()),
          font_(QApplication::font()) {
        // The style first: setting it resets the application's palette.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
        QApplication::setPalette(
            colours(QColor(30, 30, 30), QColor(15, 15, 15), Qt::white, QColor(255, 140, 0)));
        const QPalette contrast = colours(Qt::black, QColor(0, 0, 80), Qt::yellow, Qt::green);
        QFont font(QStringLiteral("DejaVu Serif"), 17, QFont::Black, true);
        font.setUnderline(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        font.setCapitalization(QFont::AllUppercase);
        QApplication::setFont(font);
        for (const char* kind : kKinds) {
            QApplication::setPalette(contrast, kind);
            QApplication::setFont(font, kind);
        }
    }
    ~HostileDesktop() {
        for (const char* kind : kKinds) {
            QApplication::setPalette(palette_, kind);
            QApplication::setFont(font_, kind);
        }
        QApplication::setStyle(QStyleFactory::create(styleName_));
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }
    HostileDesktop(const HostileDesktop&) = delete;
    HostileDesktop& operator=(const HostileDesktop&) = delete;

private:
    // Qt has no way to drop a palette or font set for one kind of widget;
    // the destructor sets the saved ones for them instead.
    static constexpr std::array<const char*, 8> kKinds = {
        "QWidget", "QLineEdit", "QTextEdit",  "QAbstractScrollArea",
        "QLabel",  "QCheckBox", "QScrollBar", "QAbstractButton"};

    static QPalette colours(const QColor& window, const QColor& base, const QColor& text,
                            const QColor& highlight) {
        QPalette palette(window);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Base, base);
            palette.setColor(group, QPalette::AlternateBase, base);
            for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                    QPalette::PlaceholderText, QPalette::HighlightedText}) {
                palette.setColor(group, role, text);
            }
            palette.setColor(group, QPalette::Highlight, highlight);
            palette.setColor(group, QPalette::Button, window.lighter(150));
        }
        return palette;
    }

    QString styleName_;
    QPalette palette_;
    QFont font_;
};

}  // namespace tarmuno::ui::testing
