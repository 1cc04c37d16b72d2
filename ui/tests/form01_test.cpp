// The real window, driven as a user would, on the real settings store in a
// temporary folder.
#include "tarmuno/ui/form01.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/qt_platform.hpp"
#include "test_support.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <malloc.h>

#include <memory>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

// Where a user clicks on one arrow of the rate control.
QPoint arrowCentre(QScrollBar* bar, QStyle::SubControl arrow) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).center();
}

// A clock a minute later at every reading, so every tick changes the fee.
class RunningClock final : public Clock {
public:
    TimeOfDay localTime() const override {
        const int minute = readings_++ % 1440;
        return {minute / 60, minute % 60, 0};
    }

private:
    mutable int readings_ = 0;
};

std::size_t heapInUse() { return mallinfo2().uordblks; }

void wheel(QWidget* widget, int steps) {
    const QPointF at(widget->rect().center());
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

class Form01Test : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::SettingsFolder> settings_;
    ManualClock clock_;
    RecordingMessages messages_;
    QtSettingsStore store_;

    std::unique_ptr<Form01> open() {
        auto form = std::make_unique<Form01>(store_, clock_, messages_);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
        return form;
    }
    template <typename T>
    static T* element(Form01& form, const char* name) {
        return form.findChild<T*>(QString::fromUtf8(name));
    }
    static QString fieldText(Form01& form, const char* name) {
        return element<QLineEdit>(form, name)->text();
    }
    // The value as a fresh process reads it from disk.
    QString storedOnDisk(const char* key) const {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", settings_->path());
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(SETTINGS_PROBE), {"read", QString::fromUtf8(key)});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0) return "<probe failed>";
        return QString::fromUtf8(probe.readAllStandardOutput());
    }
    int probeWrite(const QString& key, const QString& value, const QStringList& wrapper = {},
                   const QMap<QString, QString>& extraEnv = {}) const {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", settings_->path());
        for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        probe.setProcessEnvironment(env);
        QStringList arguments = wrapper;
        arguments << QStringLiteral(SETTINGS_PROBE) << "write" << key << value;
        probe.start(arguments.takeFirst(), arguments);
        if (!probe.waitForFinished(10000)) return -1;
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    }

private slots:
    void init() {
        settings_ = std::make_unique<testing::SettingsFolder>();
        clock_.set(10, 0);
        messages_ = {};
    }

    void firstRunWritesDefaultsThatAFreshProcessReads() {
        auto form = open();
        QVERIFY(form);
        QCOMPARE(fieldText(*form, "SaatÜcreti"), QStringLiteral("500000"));
        QCOMPARE(fieldText(*form, "Başlangıç"), QStringLiteral("10:00"));
        QCOMPARE(fieldText(*form, "Çıkış"), QStringLiteral("10:00"));
        QCOMPARE(fieldText(*form, "Ücret"), QStringLiteral("0"));
        QVERIFY(element<QCheckBox>(*form, "C_Takip")->isChecked());
        QCOMPARE(form->ratePosition(), 10);
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nSaat%DCcreti=500000\nTakip=1\n"));
        QCOMPARE(storedOnDisk("SaatÜcreti"), QStringLiteral("500000"));
        QCOMPARE(storedOnDisk("Takip"), QStringLiteral("1"));
        QVERIFY(messages_.notices.empty());
    }

    void upArrowAtTenStoresTheRateAndPricesIt() {
        auto form = open();
        QVERIFY(form);
        element<QLineEdit>(*form, "Çıkış")->setText("11:00");
        auto* bar = element<QScrollBar>(*form, "S_SaatÜcreti");
        QTest::mouseClick(bar, Qt::LeftButton, {}, arrowCentre(bar, QStyle::SC_ScrollBarSubLine));
        QCOMPARE(form->ratePosition(), 11);
        QCOMPARE(fieldText(*form, "SaatÜcreti"), QStringLiteral("550000"));
        QCOMPARE(fieldText(*form, "Ücret"), QStringLiteral("550000"));
        QCOMPARE(storedOnDisk("SaatÜcreti"), QStringLiteral("550000"));
    }

    void everyWayOfSteppingTheRateAgrees_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("position");
        QTest::newRow("top arrow") << "top arrow" << 11;
        QTest::newRow("bottom arrow") << "bottom arrow" << 9;
        QTest::newRow("Up key on the control") << "key up" << 11;
        QTest::newRow("Down key on the control") << "key down" << 9;
        QTest::newRow("wheel up on the control") << "wheel up" << 11;
        QTest::newRow("wheel down on the control") << "wheel down" << 9;
        QTest::newRow("Up key in the rate field") << "field key up" << 11;
        QTest::newRow("Page Down in the rate field") << "field page down" << 9;
        QTest::newRow("wheel up in the rate field") << "field wheel up" << 11;
    }
    void everyWayOfSteppingTheRateAgrees() {
        QFETCH(QString, how);
        QFETCH(int, position);
        auto form = open();
        QVERIFY(form);
        auto* bar = element<QScrollBar>(*form, "S_SaatÜcreti");
        auto* field = element<QLineEdit>(*form, "SaatÜcreti");
        if (how == "top arrow") {
            QTest::mouseClick(bar, Qt::LeftButton, {},
                              arrowCentre(bar, QStyle::SC_ScrollBarSubLine));
        } else if (how == "bottom arrow") {
            QTest::mouseClick(bar, Qt::LeftButton, {},
                              arrowCentre(bar, QStyle::SC_ScrollBarAddLine));
        } else if (how == "key up") {
            QTest::keyClick(bar, Qt::Key_Up);
        } else if (how == "key down") {
            QTest::keyClick(bar, Qt::Key_Down);
        } else if (how == "wheel up") {
            wheel(bar, 1);
        } else if (how == "wheel down") {
            wheel(bar, -1);
        } else if (how == "field key up") {
            QTest::keyClick(field, Qt::Key_Up);
        } else if (how == "field page down") {
            QTest::keyClick(field, Qt::Key_PageDown);
        } else if (how == "field wheel up") {
            wheel(field, 1);
        }
        QCOMPARE(form->ratePosition(), position);
        QCOMPARE(field->text(), QString::number(position * 50000));
    }

    void rateStopsAtTheBounds() {
        settings_->writeFile("[Genel]\nSaatÜcreti=50000000\n");
        auto form = open();
        QVERIFY(form);
        QCOMPARE(form->ratePosition(), 1000);
        auto* bar = element<QScrollBar>(*form, "S_SaatÜcreti");
        QTest::mouseClick(bar, Qt::LeftButton, {}, arrowCentre(bar, QStyle::SC_ScrollBarSubLine));
        QCOMPARE(form->ratePosition(), 1000);
        QCOMPARE(fieldText(*form, "SaatÜcreti"), QStringLiteral("50000000"));
        for (int i = 0; i < 1000; ++i) bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(form->ratePosition(), 1);
        QCOMPARE(fieldText(*form, "SaatÜcreti"), QStringLiteral("50000"));
    }

    void typingAStartTimeRecomputesAfterEachKey() {
        auto form = open();
        QVERIFY(form);
        auto* start = element<QLineEdit>(*form, "Başlangıç");
        start->setFocus();
        start->selectAll();
        QTest::keyClick(start, Qt::Key_Backspace);
        QCOMPARE(fieldText(*form, "Ücret"), QStringLiteral("5000000"));  // empty reads 00:00
        const QStringList fees = {"450000", "450000", "500000", "450000"};
        const QString keys = "9:05";
        for (int i = 0; i < keys.size(); ++i) {
            QTest::keyClick(start, keys[i].toLatin1());
            QCOMPARE(start->text(), keys.left(i + 1));
            QCOMPARE(fieldText(*form, "Ücret"), fees[i]);
        }
    }

    void trackingBoxWritesItsState() {
        auto form = open();
        QVERIFY(form);
        auto* box = element<QCheckBox>(*form, "C_Takip");
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QCOMPARE(storedOnDisk("Takip"), QStringLiteral("0"));
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
        QCOMPARE(storedOnDisk("Takip"), QStringLiteral("1"));
    }

    void timerMovesTheExitTimeWhileTracking() {
        auto form = open();
        QVERIFY(form);
        auto* timer = element<QTimer>(*form, "Timer1");
        QCOMPARE(timer->interval(), 10000);
        QVERIFY(timer->isActive());
        timer->setInterval(20);
        clock_.set(10, 30);
        QTRY_COMPARE(fieldText(*form, "Çıkış"), QStringLiteral("10:30"));
        QCOMPARE(fieldText(*form, "Ücret"), QStringLiteral("250000"));

        element<QCheckBox>(*form, "C_Takip")->click();
        clock_.set(11, 0);
        QTest::qWait(100);
        QCOMPARE(fieldText(*form, "Çıkış"), QStringLiteral("10:30"));
    }

    void hundredsOfTicksDoNotGrowTheHeap() {
        RunningClock clock;
        Form01 form(store_, clock, messages_);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* timer = element<QTimer>(form, "Timer1");
        timer->setInterval(1);
        const auto runTicks = [&](int count) {
            int ticks = 0;
            QObject counter;
            connect(timer, &QTimer::timeout, &counter, [&] { ++ticks; });
            QTRY_VERIFY_WITH_TIMEOUT(ticks >= count, 60000);
        };
        runTicks(100);  // let caches fill
        const std::size_t before = heapInUse();
        if (before == 0)
            QSKIP(
                "this allocator does not report its use (a sanitizer build checks leaks instead)");
        runTicks(500);
        const std::size_t after = heapInUse();
        QVERIFY2(
            after < before + 64 * 1024,
            qPrintable(QStringLiteral("heap grew from %1 to %2 bytes").arg(before).arg(after)));
        QVERIFY(messages_.failures.empty());
    }

    void clickAreaTogglesTheInfoBoxesOverTheFields() {
        auto form = open();
        QVERIFY(form);
        auto* image = element<QWidget>(*form, "Image1");
        auto* bilgi1 = element<QLineEdit>(*form, "Bilgi1");
        auto* bilgi2 = element<QTextEdit>(*form, "Bilgi2");
        QVERIFY(bilgi1->isHidden() && bilgi2->isHidden());

        QTest::mouseClick(image, Qt::LeftButton);
        QVERIFY(bilgi1->isVisible() && bilgi2->isVisible());
        QCOMPARE(bilgi1->text(), QStringLiteral("TARMUNO v1.0"));
        QVERIFY(bilgi2->toPlainText().startsWith(QStringLiteral("Hazırlayan:\n")));
        QCOMPARE(bilgi2->toPlainText().count('\n'), 4);

        // Nothing under the boxes can be clicked; the band and the strip can.
        for (const char* covered : {"SaatÜcreti", "S_SaatÜcreti", "Başlangıç", "Çıkış", "Ücret"}) {
            QWidget* widget = element<QWidget>(*form, covered);
            QWidget* hit = form->childAt(widget->geometry().center());
            QVERIFY2(hit == bilgi1 || hit == bilgi2 || bilgi1->isAncestorOf(hit) ||
                         bilgi2->isAncestorOf(hit),
                     covered);
        }
        QCOMPARE(form->childAt(element<QWidget>(*form, "C_Takip")->geometry().center()),
                 element<QWidget>(*form, "C_Takip"));
        QCOMPARE(form->childAt(image->geometry().center()), image);
        // The whole credits text is visible without scrolling.
        QVERIFY(bilgi2->document()->size().height() <= bilgi2->viewport()->height());

        QTest::mouseClick(image, Qt::LeftButton);
        QVERIFY(bilgi1->isHidden() && bilgi2->isHidden());
    }

    void windowLayoutAsAPersonSeesIt() {
        auto form = open();
        QVERIFY(form);
        QCOMPARE(form->size(), QSize(217, 156));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->windowTitle(), QStringLiteral("Tarmuno"));
        const QPoint offCentre =
            form->frameGeometry().center() - form->screen()->availableGeometry().center();
        // Within the window frame, which is unknown until the window is shown.
        QVERIFY2(qAbs(offCentre.x()) <= 4 && qAbs(offCentre.y()) <= 4, "not centred on the screen");
        QVERIFY(!form->windowIcon().isNull());

        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        auto* text1 = element<QLineEdit>(*form, "Text1");
        QCOMPARE(QApplication::focusWidget(), text1);
        QVERIFY(!form->rect().intersects(text1->geometry()));

        // Tabbing walks the visible fields in order and skips the hidden boxes.
        QStringList order;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, QStringList({"SaatÜcreti", "Başlangıç", "Çıkış", "Ücret", "C_Takip",
                                     "SaatÜcreti"}));

        // Geometry from the design's twips, for a few elements.
        QCOMPARE(element<QWidget>(*form, "SaatÜcreti")->geometry(), QRect(80, 8, 65, 19));
        QCOMPARE(element<QWidget>(*form, "S_SaatÜcreti")->geometry(), QRect(144, 8, 17, 19));
        QCOMPARE(element<QWidget>(*form, "Label5")->geometry(), QRect(63, 136, 113, 17));
        QCOMPARE(element<QWidget>(*form, "Bilgi2")->geometry(), QRect(8, 37, 153, 86));
        QCOMPARE(element<QWidget>(*form, "Image1")->geometry(), QRect(168, 8, 49, 113));
        QCOMPARE(element<QWidget>(*form, "Shape1")->geometry(), QRect(0, 130, 217, 26));
        // The band lies under the check box and its caption.
        QCOMPARE(form->childAt(QPoint(30, 140)), element<QWidget>(*form, "Shape1"));
    }

    void everyCaptionAndValueFitsItsBox() {
        auto form = open();
        QVERIFY(form);
        for (auto* label : form->findChildren<QLabel*>()) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
            QVERIFY2(label->fontMetrics().height() <= label->height(), qPrintable(label->text()));
            QVERIFY2(label->font().family() == QStringLiteral("Liberation Sans") &&
                         QFontInfo(label->font()).family() == QStringLiteral("Liberation Sans"),
                     "the stand-in font is not installed");
        }
        // The widest values each field shows.
        const QList<QPair<const char*, QString>> values = {{"SaatÜcreti", "50000000"},
                                                           {"Başlangıç", "23:59"},
                                                           {"Çıkış", "23:59"},
                                                           {"Ücret", "50000000"},
                                                           {"Bilgi1", "TARMUNO v1.0"}};
        for (const auto& [name, value] : values) {
            auto* edit = element<QLineEdit>(*form, name);
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(
                                                      QStyle::PM_DefaultFrameWidth, &option, edit)
                                                : 0;
            const QRect contents =
                edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            const int room = contents.width() - 4;  // the line edit's own side margins
            QVERIFY2(edit->fontMetrics().horizontalAdvance(value) <= room, name);
            QVERIFY2(edit->fontMetrics().height() <= contents.height(), name);
        }
    }

    void accessibleNamesAreTheCaptions() {
        auto form = open();
        QVERIFY(form);
        const QList<QPair<const char*, QString>> names = {{"SaatÜcreti", "Saat Ücreti"},
                                                          {"Başlangıç", "Başlangıç"},
                                                          {"Çıkış", "Çıkış"},
                                                          {"Ücret", "Ücret"},
                                                          {"C_Takip", "Gerçek zamanı takip et"}};
        for (const auto& [name, caption] : names) {
            QCOMPARE(element<QWidget>(*form, name)->accessibleName(), caption);
        }
        QVERIFY(!element<QWidget>(*form, "S_SaatÜcreti")->accessibleName().isEmpty());
        QVERIFY(!element<QWidget>(*form, "Image1")->accessibleName().isEmpty());
    }

    void damagedSettingsFilesStartWithDefaults_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("told");
        QTest::addColumn<int>("position");
        QTest::newRow("binary garbage")
            << QByteArray("\x00\xff\xfe[\x01=\x02\n\x80", 9) << false << 10;
        QTest::newRow("UTF-8 BOM")
            << QByteArray("\xEF\xBB\xBF[Genel]\nSaatÜcreti=125000\n") << false << 2;
        QTest::newRow("CRLF lines")
            << QByteArray("[Genel]\r\nSaatÜcreti=175000\r\nTakip=0\r\n") << false << 4;
        QTest::newRow("not a number")
            << QByteArray("[Genel]\nSaatÜcreti=abc\nTakip=1\n") << true << 10;
        QTest::newRow("out of range") << QByteArray("[Genel]\nSaatÜcreti=25000\n") << true << 10;
        QTest::newRow("a directory in its place, so nothing saves") << QByteArray() << true << 10;
    }
    void damagedSettingsFilesStartWithDefaults() {
        QFETCH(QByteArray, file);
        QFETCH(bool, told);
        QFETCH(int, position);
        if (file.isEmpty()) {
            QVERIFY(QDir().mkpath(settings_->filePath()));
        } else {
            settings_->writeFile(file);
        }
        auto form = open();
        QVERIFY(form);
        QVERIFY(!form->ended());
        QCOMPARE(form->ratePosition(), position);
        QCOMPARE(messages_.notices.size(), std::size_t(told ? 1 : 0));
        QVERIFY(messages_.failures.empty());
    }

    void readOnlyFolderKeepsWorkingAndTellsOnce() {
        // Root ignores permissions, so the store runs as an unprivileged user.
        QDir().mkpath(settings_->path() + "/Tarmuno");
        QFile::setPermissions(settings_->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther);
        QFile::setPermissions(settings_->path() + "/Tarmuno",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadOther | QFile::ExeOther);
        QStringList asNobody;
        if (geteuid() == 0) {
            asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        } else {
            QFile::setPermissions(settings_->path() + "/Tarmuno",
                                  QFile::ReadOwner | QFile::ExeOwner);
        }
        QCOMPARE(probeWrite("Takip", "0", asNobody), 1);
        QVERIFY(!QFile::exists(settings_->filePath()));
    }

    void fullDiskKeepsTheOldFile() {
        QCOMPARE(probeWrite("SaatÜcreti", "550000"), 0);
        QCOMPARE(probeWrite("Takip", "1"), 0);
        const QByteArray before = settings_->contents();
        QVERIFY(before.contains("Saat%DCcreti=550000"));

        QMap<QString, QString> fullDisk = {{"LD_PRELOAD", QStringLiteral(ENOSPC_SHIM)},
                                           {"TARMUNO_ENOSPC_UNDER", settings_->path()}};
        // Under AddressSanitizer the shim comes before its runtime; that is fine here.
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
            fullDisk["ASAN_OPTIONS"] =
                qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0";
        }
        QCOMPARE(probeWrite("SaatÜcreti", "600000", {}, fullDisk), 1);
        QCOMPARE(settings_->contents(), before);
        QCOMPARE(storedOnDisk("SaatÜcreti"), QStringLiteral("550000"));
        QCOMPARE(storedOnDisk("Takip"), QStringLiteral("1"));
    }

    void failingStoreShowsOneWarningOverTheWindow() {
        QStringList shown;
        QStringList over;  // the window each box belongs to
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown << box->text();
                over << (box->parentWidget() ? box->parentWidget()->window()->objectName()
                                             : QString());
                box->accept();
            }
        });
        closer.start(10);

        QtMessages messages;
        QtClock clock;
        MemorySettingsStore store;
        store.failWrites = true;
        Form01 form(store, clock, messages);
        messages.setParentWindow(&form);
        QVERIFY(shown.isEmpty());  // not while starting up
        form.show();
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY(shown[0].contains(QStringLiteral("kaydedilemedi")));
        QCOMPARE(over, QStringList{QStringLiteral("Form01")});
        element<QCheckBox>(form, "C_Takip")->click();
        QTest::qWait(100);
        QCOMPARE(shown.size(), 1);
    }

    // Last: once the program has ended its event loops, no later loop runs.
    void failureShowsAnErrorAndEndsTheEventLoop() {
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                icon = box->icon();
                box->accept();
            }
        });
        closer.start(10);
        QtMessages messages;
        QEventLoop loop;
        QTimer::singleShot(0, &loop,
                           [&] { messages.failure("Beklenmeyen bir hata oluştu: Taşma."); });
        QTimer::singleShot(5000, &loop, [&] { loop.exit(99); });
        QCOMPARE(loop.exec(), EXIT_FAILURE);
        QCOMPARE(shown, QStringLiteral("Beklenmeyen bir hata oluştu: Taşma."));
        QCOMPARE(icon, QMessageBox::Critical);
    }
};

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    Form01Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "form01_test.moc"
