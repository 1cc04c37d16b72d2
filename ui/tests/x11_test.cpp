// Opens the real window on a real X server and keeps a screenshot of it under
// the build folder, checking what can be checked from the pixels.
#include "desktop_theme.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "test_support.hpp"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QDeadlineTimer>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

// The window as the X server shows it once the change is painted: grabbed
// until two grabs a moment apart agree, for 5 s at most.
QImage grab(Form01& form) {
    QTest::qWait(30);  // the change's paint events handled
    QImage last = form.screen()->grabWindow(form.winId()).toImage();
    QDeadlineTimer deadline(5000);
    for (;;) {
        QTest::qWait(30);
        QImage now = form.screen()->grabWindow(form.winId()).toImage();
        if (now == last || deadline.hasExpired()) return now;
        last = std::move(now);
    }
}

QString screenshotPath(const QString& name, qreal scale) {
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    return QStringLiteral(SCREENSHOT_DIR "/form01-%1x%2.png").arg(name).arg(scale);
}

// The check box's outline, a grey darker than its white inside, runs along
// all four sides of what is drawn of it: a box cut off at an edge shows its
// white inside there instead.
bool checkBoxDrawnWhole(const QImage& shot, const QRect& box, qreal scale) {
    const QRect area(
        QPoint(static_cast<int>(box.left() * scale) - 2, static_cast<int>(box.top() * scale) - 2),
        QPoint(static_cast<int>((box.right() + 1) * scale) + 1,
               static_cast<int>((box.bottom() + 1) * scale) + 1));
    const auto isOutline = [&](int x, int y) {
        const QColor c(shot.pixel(x, y));
        return qAbs(c.red() - c.green()) < 8 && qAbs(c.green() - c.blue()) < 8 &&
               c.lightness() > 120 && c.lightness() < 215;
    };
    QRect drawn;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isOutline(x, y)) drawn |= QRect(x, y, 1, 1);
        }
    }
    if (drawn.width() < box.width() * scale - 2 || drawn.height() < box.height() * scale - 2)
        return false;
    const auto share = [&](int x0, int y0, int dx, int dy, int n) {
        int outline = 0;
        for (int i = 1; i < n - 1; ++i) outline += isOutline(x0 + i * dx, y0 + i * dy) ? 1 : 0;
        return outline >= (n - 2) * 9 / 10;
    };
    return share(drawn.left(), drawn.top(), 1, 0, drawn.width()) &&
           share(drawn.left(), drawn.bottom(), 1, 0, drawn.width()) &&
           share(drawn.left(), drawn.top(), 0, 1, drawn.height()) &&
           share(drawn.right(), drawn.top(), 0, 1, drawn.height());
}

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The least contrast against `background` along the two pixel-wide ring
// that lies a pixel outside `box`, every logical pixel of its four sides.
double ringContrast(const QImage& shot, const QRect& box, qreal scale, const QColor& background) {
    double least = 21;
    const auto sample = [&](qreal x, qreal y) {
        const QPoint device(static_cast<int>(std::floor(x * scale)),
                            static_cast<int>(std::floor(y * scale)));
        least = std::min(least, contrast(QColor(shot.pixel(device)), background));
    };
    for (const qreal out : {2.5, 1.5}) {  // the ring's two pixels, outer and inner
        for (int x = box.left() - 2; x <= box.right() + 2; ++x) {
            sample(x + 0.5, box.top() - out);
            sample(x + 0.5, box.bottom() + 1 + out);
        }
        for (int y = box.top() - 2; y <= box.bottom() + 2; ++y) {
            sample(box.left() - out, y + 0.5);
            sample(box.right() + 1 + out, y + 0.5);
        }
    }
    return least;
}

}  // namespace

// The window at 10:00, on settings of its own, shown.
struct Shown {
    Shown() { form.show(); }
    testing::SettingsFolder settings;
    QtSettingsStore store;
    ManualClock clock = [] {
        ManualClock tenOClock;
        tenOClock.set(10, 0);
        return tenOClock;
    }();
    RecordingMessages messages;
    std::unique_ptr<Form01> window = Table::open(store, clock, messages);
    Form01& form = *window;
};

class X11Test : public QObject {
    Q_OBJECT

private slots:
    void windowAsDrawn() {
        Shown shown;
        Form01& form = shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* exit = form.findChild<QLineEdit*>(QStringLiteral("Çıkış"));
        QVERIFY(exit);
        exit->setText(QStringLiteral("12:35"));
        QTest::qWait(200);

        const qreal scale = form.devicePixelRatioF();
        const QImage shot = form.screen()->grabWindow(form.winId()).toImage();
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        const QString file = QStringLiteral(SCREENSHOT_DIR "/form01-x%1.png").arg(scale);
        QVERIFY(shot.save(file));
        qInfo("screenshot: %s", qPrintable(file));
        QCOMPARE(shot.size(), QSize(217, 156) * scale);

        const auto at = [&](int x, int y) { return QColor(shot.pixel(QPoint(x, y) * scale)); };
        // The dark background is drawn, not the toolkit's grey.
        QVERIFY2(at(40, 30).lightness() < 60, "background not drawn");
        // The name in the strip stands out from it.
        int bright = 0;
        for (int y = 10; y < 120; ++y) {
            if (at(192, y).lightness() > 150) ++bright;
        }
        QVERIFY2(bright > 10, "no name in the strip");
        // The band at the foot.
        QCOMPARE(at(120, 150), QColor(0, 64, 64));
        // The fee is written in red.
        int red = 0;
        const QRect fee = form.findChild<QLineEdit*>(QStringLiteral("Ücret"))->geometry();
        for (int y = fee.top(); y <= fee.bottom(); ++y) {
            for (int x = fee.left(); x <= fee.right(); ++x) {
                const QColor c = at(x, y);
                if (c.red() > 150 && c.green() < 80 && c.blue() < 80) ++red;
            }
        }
        QVERIFY2(red > 10, "fee not red");
        // The check box whole, not cut off at its right and bottom edge.
        QVERIFY(checkBoxDrawnWhole(
            shot, form.findChild<QWidget*>(QStringLiteral("C_Takip"))->geometry(), scale));

        // And with the info boxes shown over the fields.
        QTest::mouseClick(form.findChild<QWidget*>(QStringLiteral("Image1")), Qt::LeftButton);
        QTest::qWait(100);
        const QImage info = form.screen()->grabWindow(form.winId()).toImage();
        QVERIFY(info.save(QStringLiteral(SCREENSHOT_DIR "/form01-info-x%1.png").arg(scale)));
        QCOMPARE(QColor(info.pixel(QPoint(20, 20) * scale)), QColor(192, 192, 192));
    }

    // A desktop theme, set before the window is built or while it is open,
    // changes no pixel of it: neither at rest, nor with a selected field
    // that has the keyboard focus, nor with the info boxes shown.
    void sameOnEveryDesktopTheme() {
        const auto shoot = [](Shown& shown) {
            Form01& form = shown.form;
            QList<QImage> shots;
            if (!QTest::qWaitForWindowExposed(&form)) return shots;
            form.findChild<QLineEdit*>(QStringLiteral("Çıkış"))->setText(QStringLiteral("12:35"));
            shots << grab(form);
            form.activateWindow();
            if (!QTest::qWaitForWindowActive(&form)) return shots;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            shots << grab(form);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
            shots << grab(form);
            return shots;
        };
        const QStringList states = {"plain-", "plain-focus-", "plain-info-"};

        auto plain = std::make_unique<Shown>();
        const QList<QImage> plainShots = shoot(*plain);
        QCOMPARE(plainShots.size(), states.size());
        const qreal scale = plain->form.devicePixelRatioF();
        for (int i = 0; i < states.size(); ++i)
            QVERIFY(plainShots[i].save(screenshotPath(states[i], scale)));

        testing::HostileDesktop desktop;
        QCOMPARE(testing::pixelsDiffering(grab(plain->form), plainShots.last()), 0);
        plain.reset();

        Shown themed;
        const QList<QImage> themedShots = shoot(themed);
        QCOMPARE(themedShots.size(), states.size());
        for (int i = 0; i < states.size(); ++i) {
            const QString file =
                screenshotPath(QString(states[i]).replace("plain-", "dark-"), scale);
            QVERIFY(themedShots[i].save(file));
            const int differing = testing::pixelsDiffering(themedShots[i], plainShots[i]);
            QVERIFY2(differing == 0,
                     qPrintable(QStringLiteral("%1: %2 pixels differ").arg(file).arg(differing)));
        }
    }

    // The check box's focus stands out on the dark band (3:1 at least, as
    // WCAG asks of a focus indicator), and only once it has the focus.
    void checkBoxFocusVisibleOnTheBand() {
        Shown shown;
        Form01& form = shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* box = form.findChild<QCheckBox*>(QStringLiteral("C_Takip"));
        QVERIFY(box);
        const qreal scale = form.devicePixelRatioF();
        const QColor band(0, 64, 64);

        const double unfocused = ringContrast(grab(form), box->geometry(), scale, band);
        for (int tabs = 0; tabs < 10 && !box->hasFocus(); ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(box->hasFocus());
        const QImage focused = grab(form);
        QVERIFY(focused.save(screenshotPath("check-box-focus-", scale)));
        const double ring = ringContrast(focused, box->geometry(), scale, band);
        qInfo("focus ring against the band: %.2f:1 (%.2f:1 without the focus)", ring, unfocused);
        QVERIFY2(ring >= 3, qPrintable(QStringLiteral("focus ring %1:1").arg(ring)));
        QCOMPARE(unfocused, 1.0);
    }

    // A screen reader hears of every new fee, though the field never has focus.
    void feeChangeReachesAssistiveTechnology() {
        static QStringList announced;
        announced.clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->object() && event->object()->objectName() == QStringLiteral("Ücret") &&
                event->type() == QAccessible::TextUpdated) {
                announced << static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
            }
        });
        // What a screen reader's arrival does on the desktop bus.
        QPlatformAccessibility* platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(platform);
        platform->setActive(true);
        QVERIFY(QAccessible::isActive());

        Shown shown;
        Form01& form = shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        announced.clear();
        form.findChild<QLineEdit*>(QStringLiteral("Çıkış"))->setText(QStringLiteral("11:00"));
        QAccessible::installUpdateHandler(nullptr);
        platform->setActive(false);
        QCOMPARE(announced, QStringList{QStringLiteral("500000")});
    }
};

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    X11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_test.moc"
