// Opens the real window on a real X server and keeps a screenshot of it under
// the build folder, checking what can be checked from the pixels.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/form01.hpp"
#include "test_support.hpp"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace tarmuno;
using namespace tarmuno::ui;

class ScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void windowAsDrawn() {
        testing::SettingsFolder settings;
        QtSettingsStore store;
        ManualClock clock;
        clock.set(10, 0);
        RecordingMessages messages;
        Form01 form(store, clock, messages);
        form.show();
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
    }
};

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    ScreenshotTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "screenshot_test.moc"
