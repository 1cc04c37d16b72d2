// Opens the real window on a real X server and keeps a screenshot of it under
// the build folder, checking what can be checked from the pixels.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/form01.hpp"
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

using namespace tarmuno;
using namespace tarmuno::ui;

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
    Form01 form{store, clock, messages};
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

        // And with the info boxes shown over the fields.
        QTest::mouseClick(form.findChild<QWidget*>(QStringLiteral("Image1")), Qt::LeftButton);
        QTest::qWait(100);
        const QImage info = form.screen()->grabWindow(form.winId()).toImage();
        QVERIFY(info.save(QStringLiteral(SCREENSHOT_DIR "/form01-info-x%1.png").arg(scale)));
        QCOMPARE(QColor(info.pixel(QPoint(20, 20) * scale)), QColor(192, 192, 192));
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
