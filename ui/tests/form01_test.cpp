// The real window, driven as a user would, on the real settings store in a
// temporary folder.
#include "desktop_theme.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/platform/qt_platform.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"
#include "test_support.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProxyStyle>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <QSet>
#include <QTimer>
#include <QToolTip>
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
    DateTime now() const override {
        const int minute = readings_++ % 1440;
        return {{2026, 12, 24}, minute / 60, minute % 60, 0};
    }

private:
    mutable int readings_ = 0;
};

std::size_t heapInUse() { return mallinfo2().uordblks; }

// Timer events reaching the window or anything inside it: each one wakes the
// program.
class WakeUpCounter final : public QObject {
public:
    explicit WakeUpCounter(QWidget* window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~WakeUpCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList wokenBy;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            for (QObject* o = watched; o; o = o->parent()) {
                if (o == window_) {
                    wokenBy << QString::fromUtf8(watched->metaObject()->className());
                    break;
                }
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

// All that decides how an element is drawn, for every element of a window.
QStringList lookOf(QWidget& window) {
    QStringList look;
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets << &window;
    for (QWidget* widget : widgets) {
        QString entry = QString::fromUtf8(widget->metaObject()->className()) + ' ' +
                        widget->objectName() + ' ' + widget->font().toString();
        entry += ' ' + (widget->style() == window.style() ? QStringLiteral("window's style")
                                                          : widget->style()->name());
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                entry += ' ' + widget->palette()
                                   .color(group, static_cast<QPalette::ColorRole>(role))
                                   .name(QColor::HexArgb);
            }
        }
        look << entry;
    }
    return look;
}

QStringList focusStops(int count) {
    QStringList stops;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget()->objectName();
    }
    return stops;
}

void wheel(QWidget* widget, int steps) {
    const QPointF at(widget->rect().center());
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

class Form01Test : public QObject {
    Q_OBJECT

public:
    // 1: each case on a window of its own, as the program starts. 2: on
    // further windows, each opened by "Yeni pencere" in a first window that
    // stays open beside them.
    explicit Form01Test(int windowNumber) : windowNumber_(windowNumber) {}

private:
    const int windowNumber_;
    std::unique_ptr<testing::SettingsFolder> settings_;
    ManualClock clock_;
    RecordingMessages messages_;
    QtSettingsStore store_;
    std::unique_ptr<WindowSet> windows_;

    std::unique_ptr<Form01> open() {
        std::unique_ptr<Form01> form;
        if (windows_) {
            const QList<int> before = windows_->numbers();
            windows_->window(1)->findChild<QAction*>(QStringLiteral("Yeni pencere"))->trigger();
            const QList<int> after = windows_->numbers();
            if (after.size() != before.size() + 1) return nullptr;
            form.reset(windows_->window(after.last()));
            form->setAttribute(Qt::WA_DeleteOnClose, false);  // the test's to close
            // A customer sits down at the new table, so it prices as the
            // first window does.
            form->findChild<QAction*>(QStringLiteral("Şimdi"))->trigger();
        } else {
            form = Table::open(store_, clock_, messages_);
            form->show();
        }
        if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
        return form;
    }
    // Shown and taking the keys, as the window manager leaves a new window.
    std::unique_ptr<Form01> openActive() {
        auto form = open();
        if (!form) return nullptr;
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get())) return nullptr;
        return form;
    }
    static QStringList fieldTexts(Form01& form) {
        QStringList texts;
        for (const char* name : {"SaatÜcreti", "Başlangıç", "Çıkış", "Ücret", "Text1"})
            texts << fieldText(form, name);
        return texts;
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
private slots:
    void init() {
        settings_ = std::make_unique<testing::SettingsFolder>();
        clock_.set(10, 0);
        if (windowNumber_ != 1) {
            windows_ = std::make_unique<WindowSet>(
                [this](int number) {
                    return Table::open(store_, clock_, messages_, number);
                },
                settings_->path() + "/pencereler");
            QVERIFY(windows_->openRemembered());
            QVERIFY(QTest::qWaitForWindowExposed(windows_->window(1)));
        }
        messages_ = {};
    }
    void cleanup() { windows_.reset(); }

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

    // An open tooltip over the fee follows it as the rate steps and the
    // clock ticks; it never shows the fee before.
    void theFeesOpenTooltipFollowsTheFee() {
        auto form = openActive();
        QVERIFY(form);
        auto* fee = element<QLineEdit>(*form, "Ücret");
        element<QLineEdit>(*form, "Başlangıç")->setText("09:22");
        QToolTip::showText(fee->mapToGlobal(fee->rect().center()), fee->toolTip(), fee);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("0 sa 38 dk × 500000 ≈ 316666,67 → 300000"));
        QTest::keyClick(element<QLineEdit>(*form, "SaatÜcreti"), Qt::Key_Up);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("0 sa 38 dk × 550000 ≈ 348333,33 → 350000"));
        clock_.set(10, 22);
        QMetaObject::invokeMethod(element<QTimer>(*form, "Timer1"), "timeout");
        QCOMPARE(QToolTip::text(), QStringLiteral("1 sa 0 dk × 550000 = 550000 → 550000"));
        QCOMPARE(QToolTip::text(), fee->toolTip());
        QToolTip::hideText();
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
        QTest::newRow("Page Up in the rate field") << "field page up" << 11;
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
        } else if (how == "field page up") {
            QTest::keyClick(field, Qt::Key_PageUp);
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
        TARMUNO_TRY_COMPARE(fieldText(*form, "Çıkış"), QStringLiteral("10:30"));
        QCOMPARE(fieldText(*form, "Ücret"), QStringLiteral("250000"));

        element<QCheckBox>(*form, "C_Takip")->click();
        clock_.set(11, 0);
        QTest::qWait(100);
        QCOMPARE(fieldText(*form, "Çıkış"), QStringLiteral("10:30"));
    }

    void hundredsOfTicksDoNotGrowTheHeap() {
        RunningClock clock;
        const auto window = Table::open(store_, clock, messages_, windowNumber_);
        Form01& form = *window;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* timer = element<QTimer>(form, "Timer1");
        timer->setInterval(1);
        const auto runTicks = [&](int count) {
            int ticks = 0;
            QObject counter;
            connect(timer, &QTimer::timeout, &counter, [&] { ++ticks; });
            QVERIFY(QTest::qWaitFor([&] { return ticks >= count; }, 60000));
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
        // Hidden at start, and not even made until they are first asked for.
        QVERIFY(!form->findChild<QWidget*>(QStringLiteral("Bilgi1")));
        QVERIFY(!form->findChild<QWidget*>(QStringLiteral("Bilgi2")));

        QTest::mouseClick(image, Qt::LeftButton);
        auto* bilgi1 = element<QLineEdit>(*form, "Bilgi1");
        auto* bilgi2 = element<QTextEdit>(*form, "Bilgi2");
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
        if (windowNumber_ == 1) {
            QCOMPARE(form->windowTitle(), QStringLiteral("Tarmuno"));
            const QPoint offCentre =
                form->frameGeometry().center() - form->screen()->availableGeometry().center();
            // Within the window frame, which is unknown until the window is shown.
            QVERIFY2(qAbs(offCentre.x()) <= 4 && qAbs(offCentre.y()) <= 4,
                     "not centred on the screen");
        } else {
            QCOMPARE(form->windowTitle(), QStringLiteral("Masa 2"));
            // Nothing else places windows here: one step on from the first.
            QCOMPARE(form->pos(), windows_->window(1)->pos() + WindowSet::kCascadeStep);
        }
        // Set once the window is on screen, in the window sizes.
        QVERIFY(QTest::qWaitFor([&] { return !form->windowIcon().isNull(); }));
        QCOMPARE(form->windowIcon().availableSizes(),
                 QList<QSize>({QSize(16, 16), QSize(32, 32), QSize(48, 48)}));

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

        // Geometry in pixels from the twips, for a few elements.
        QCOMPARE(element<QWidget>(*form, "SaatÜcreti")->geometry(), QRect(80, 8, 65, 19));
        QCOMPARE(element<QWidget>(*form, "S_SaatÜcreti")->geometry(), QRect(144, 8, 17, 19));
        QCOMPARE(element<QWidget>(*form, "Label5")->geometry(), QRect(63, 136, 113, 17));
        QCOMPARE(element<QWidget>(*form, "Image1")->geometry(), QRect(168, 8, 49, 113));
        QCOMPARE(element<QWidget>(*form, "Shape1")->geometry(), QRect(0, 130, 217, 26));
        QTest::mouseClick(element<QWidget>(*form, "Image1"), Qt::LeftButton);
        QCOMPARE(element<QWidget>(*form, "Bilgi2")->geometry(), QRect(8, 37, 153, 86));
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
        QTest::mouseClick(element<QWidget>(*form, "Image1"), Qt::LeftButton);  // makes the boxes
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

    void eachCaptionLabelsItsField() {
        auto form = open();
        QVERIFY(form);
        const QList<QPair<const char*, const char*>> pairs = {{"Label1", "SaatÜcreti"},
                                                              {"Label2", "Başlangıç"},
                                                              {"Label3", "Çıkış"},
                                                              {"Label4", "Ücret"},
                                                              {"Label5", "C_Takip"}};
        const auto related = [](QObject* of, QAccessible::Relation relation, QObject* to) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(of);
            if (!iface) return false;
            const auto relations = iface->relations(relation);
            return std::any_of(relations.begin(), relations.end(),
                               [to](const auto& r) { return r.first && r.first->object() == to; });
        };
        for (const auto& [labelName, fieldName] : pairs) {
            auto* label = element<QLabel>(*form, labelName);
            auto* field = element<QWidget>(*form, fieldName);
            QVERIFY2(related(field, QAccessible::Label, label), fieldName);
            QVERIFY2(related(label, QAccessible::Labelled, field), labelName);
        }
    }

    void focusHolderSaysWhatTheWindowIsFor() {
        auto form = open();
        QVERIFY(form);
        QAccessibleInterface* holder =
            QAccessible::queryAccessibleInterface(element<QLineEdit>(*form, "Text1"));
        QVERIFY(holder);
        QVERIFY(holder->text(QAccessible::Name).contains(QStringLiteral("ücret")));
        const QString description = holder->text(QAccessible::Description);
        for (const QString& told : {QStringLiteral("Sekme"), QStringLiteral("Başlangıç")})
            QVERIFY2(description.contains(told), qPrintable(told));
    }

    // Whatever is typed while the focus holder has the focus lands in the
    // start field, as if the user had tabbed there; nothing stays in the holder.
    void typingIntoTheFocusHolderGoesToTheStartTime_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("fee");
        QTest::addColumn<QString>("focus");
        QTest::newRow("a time typed right after start")
            << QStringList{"0", "9", ":", "3", "0"} << "09:30"
            << "250000"
            << "Başlangıç";
        QTest::newRow("a time pasted") << QStringList{"Ctrl+V"} << "08:00"
                                       << "1000000"
                                       << "Başlangıç";
        QTest::newRow("erasing keys change nothing")
            << QStringList{"Backspace", "Del", "Ctrl+X", "Ctrl+Z"} << "10:00"
            << "0"
            << "Text1";
    }
    void typingIntoTheFocusHolderGoesToTheStartTime() {
        QFETCH(QStringList, keys);
        QFETCH(QString, start);
        QFETCH(QString, fee);
        QFETCH(QString, focus);
        QGuiApplication::clipboard()->setText(QStringLiteral("08:00"));
        auto form = openActive();
        QVERIFY(form);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text1"));
        for (const QString& key : keys) {
            QTest::keySequence(QApplication::focusWidget(), QKeySequence::fromString(key));
        }
        QCOMPARE(fieldText(*form, "Başlangıç"), start);
        QCOMPARE(fieldText(*form, "Ücret"), fee);
        QCOMPARE(fieldText(*form, "Text1"), QStringLiteral("Text1"));
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    }

    // With the window active and nothing touched, only the 10 s ticks may
    // wake the program: a blinking caret in the focus holder woke it twice a
    // second.
    void idleWindowWakesForNothingButTicks() {
        QStyleHints* hints = QGuiApplication::styleHints();
        const int flashTime = hints->cursorFlashTime();
        hints->setCursorFlashTime(500);  // a caret would blink 4 times a second
        auto form = openActive();
        QVERIFY(form);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Text1"));
        WakeUpCounter counter(form.get());
        QTest::qWait(1200);
        hints->setCursorFlashTime(flashTime);
        QCOMPARE(counter.wokenBy, QStringList());
    }

    // F1 does what a click on the name strip does; while the boxes cover the
    // fields no key reaches a field under them, and closing them gives the
    // focus back where it was.
    void infoBoxesFromTheKeyboard_data() {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::addColumn<QString>("focusBefore");
        QTest::newRow("F1, then Escape, from the focus holder") << "F1"
                                                                << "Escape"
                                                                << "Text1";
        QTest::newRow("F1 twice, from the start field") << "F1"
                                                        << "F1"
                                                        << "Başlangıç";
        QTest::newRow("click, then Escape, from the exit field") << "click"
                                                                 << "Escape"
                                                                 << "Çıkış";
        QTest::newRow("F1, then a click, from the check box") << "F1"
                                                              << "click"
                                                              << "C_Takip";
    }
    void infoBoxesFromTheKeyboard() {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QFETCH(QString, focusBefore);
        auto form = openActive();
        QVERIFY(form);
        auto* before = element<QWidget>(*form, focusBefore.toUtf8().constData());
        before->setFocus(Qt::TabFocusReason);
        const auto toggle = [&](const QString& how) {
            if (how == "click") {
                QTest::mouseClick(element<QWidget>(*form, "Image1"), Qt::LeftButton);
            } else {
                QTest::keyClick(QApplication::focusWidget(),
                                how == "F1" ? Qt::Key_F1 : Qt::Key_Escape);
            }
        };

        // Escape does nothing while the boxes are hidden.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form->findChild<QWidget*>(QStringLiteral("Bilgi1")));

        toggle(open);
        auto* bilgi1 = element<QLineEdit>(*form, "Bilgi1");
        auto* bilgi2 = element<QTextEdit>(*form, "Bilgi2");
        QVERIFY(bilgi1->isVisible() && bilgi2->isVisible());
        const QString focusInside = focusBefore == "C_Takip" ? "C_Takip" : "Bilgi1";
        QCOMPARE(QApplication::focusWidget()->objectName(), focusInside);
        QStringList stops = focusStops(6);
        stops.sort();
        stops.removeDuplicates();
        QCOMPARE(stops, QStringList({"Bilgi1", "Bilgi2", "C_Takip"}));

        const QStringList texts = fieldTexts(*form);
        clock_.set(12, 34);
        for (QWidget* target : {QApplication::focusWidget(), element<QWidget>(*form, "Text1"),
                                static_cast<QWidget*>(bilgi1), static_cast<QWidget*>(bilgi2)}) {
            target->setFocus(Qt::TabFocusReason);
            for (const char* key : {"1", "2", ":", "Backspace", "Del", "Ctrl+V", "Ctrl+N", "Up"})
                QTest::keySequence(QApplication::focusWidget(), QKeySequence::fromString(key));
        }
        QCOMPARE(fieldTexts(*form), texts);
        QVERIFY(bilgi1->isVisible());

        toggle(close);
        QVERIFY(bilgi1->isHidden() && bilgi2->isHidden());
        QCOMPARE(QApplication::focusWidget(), before);
        QVERIFY(focusStops(5).contains(QStringLiteral("SaatÜcreti")));
    }

    // Shift+F10 opens the start field's menu, as the Menu key does; its own
    // entries come first, each with a mnemonic of its own.
    void shiftF10OpensTheStartFieldsMenu() {
        auto form = openActive();
        QVERIFY(form);
        auto* start = element<QLineEdit>(*form, "Başlangıç");
        start->setFocus();
        QTest::keyClick(start, Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(QTest::qWaitFor([] { return QApplication::activePopupWidget(); }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QStringList own;
        for (int i = 0; i < 9; ++i) own << menu->actions().value(i)->text();
        QCOMPARE(own, (QStringList{"&Şimdi", "Gün &Defteri", "Yeni Pe&ncere", "&Hesap", "&Masalar",
                                   "&Vardiya kapat", "T&arife", "&Fiyat listesi yazdır",
                                   "Sın&ıf: Genel"}));
        QVERIFY(menu->actions().value(9)->isSeparator());
        QSet<QChar> keys;
        for (QAction* action : menu->actions()) {
            const QString text = action->text();
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            if (at < 0 || at + 1 >= text.size()) continue;
            const QChar key = text.at(at + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(text));
            keys << key;
        }
        menu->close();
        QVERIFY(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }));
    }

    // "Şimdi" starts a stay now: both times at once, the fee computed once
    // from the finished pair, with tracking on or off.
    void startNowSetsBothTimesAsOneChange_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("tracking");
        QTest::newRow("Ctrl+N, tracking") << "Ctrl+N" << true;
        QTest::newRow("Ctrl+N, not tracking") << "Ctrl+N" << false;
        QTest::newRow("start field's menu, tracking") << "menu" << true;
        QTest::newRow("start field's menu, not tracking") << "menu" << false;
    }
    void startNowSetsBothTimesAsOneChange() {
        QFETCH(QString, how);
        QFETCH(bool, tracking);
        auto form = openActive();
        QVERIFY(form);
        auto* start = element<QLineEdit>(*form, "Başlangıç");
        if (!tracking) element<QCheckBox>(*form, "C_Takip")->click();
        start->setText(QStringLiteral("08:00"));
        element<QLineEdit>(*form, "Çıkış")->setText(QStringLiteral("09:00"));
        QCOMPARE(fieldText(*form, "Ücret"), QStringLiteral("500000"));
        clock_.set(12, 34);
        QSignalSpy fees(element<QLineEdit>(*form, "Ücret"), &QLineEdit::textChanged);

        if (how == "Ctrl+N") {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        } else {
            QMenu* menu = testing::openContextMenu(start);
            QVERIFY(menu);
            QAction* now = menu->actions().value(0);
            QVERIFY(now);
            QCOMPARE(now->text(), QStringLiteral("&Şimdi"));  // with its mnemonic
            QCOMPARE(now->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
            // The field's own items are still there below it.
            QVERIFY(menu->actions().size() > 2);
            testing::clickMenuItem(menu, now);
            QVERIFY(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }));
        }

        QCOMPARE(fieldText(*form, "Başlangıç"), QStringLiteral("12:34"));
        QCOMPARE(fieldText(*form, "Çıkış"), QStringLiteral("12:34"));
        QCOMPARE(fees.size(), 1);
        QCOMPARE(fees.at(0).at(0).toString(), QStringLiteral("0"));
        QCOMPARE(element<QCheckBox>(*form, "C_Takip")->isChecked(), tracking);
        QVERIFY(messages_.failures.empty());
    }

    // The calculator goes before the elements do: an element that changes
    // while the window is destroyed must not reach it any more.
    void elementsChangingDuringTearDownReachNothing() {
        MemorySettingsStore store;
        auto form = Table::open(store, clock_, messages_, windowNumber_);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* box = element<QCheckBox>(*form, "C_Takip");
        auto* exit = element<QLineEdit>(*form, "Çıkış");
        auto* bar = element<QScrollBar>(*form, "S_SaatÜcreti");
        auto* timer = element<QTimer>(*form, "Timer1");
        auto* now = form->findChild<QAction*>(QStringLiteral("Şimdi"));
        QVERIFY(box && exit && bar && timer && now);
        const QList<QShortcut*> shortcuts = form->findChildren<QShortcut*>();
        QVERIFY(!shortcuts.isEmpty());
        bool raised = false;
        // The first element to go; the others are still there.
        connect(element<QLabel>(*form, "Label1"), &QObject::destroyed, [&] {
            box->toggle();
            exit->setText(QStringLiteral("11:00"));
            bar->setValue(bar->value() - 1);
            QMetaObject::invokeMethod(timer, "timeout");
            now->trigger();
            for (QShortcut* shortcut : shortcuts) emit shortcut->activated();
            raised = true;
        });
        const std::size_t writes = store.writes.size();
        form.reset();
        QVERIFY(raised);
        QCOMPARE(store.writes.size(), writes);
        QVERIFY(messages_.failures.empty());
    }

    // The window keeps its own look under any desktop theme, set before it is
    // built or while it is open, in every colour group (Disabled too, which
    // a covered field takes).
    void desktopThemeDoesNotReachTheWindow() {
        auto plain = open();
        QVERIFY(plain);
        const QStringList look = lookOf(*plain);
        auto* style = qobject_cast<QProxyStyle*>(plain->style());
        QVERIFY(style && style->baseStyle());
        QCOMPARE(style->baseStyle()->name(), QStringLiteral("fusion"));
        for (QWidget* widget : plain->findChildren<QWidget*>())
            QVERIFY2(widget->style() == style, qPrintable(widget->objectName()));

        testing::HostileDesktop desktop;
        QCOMPARE(lookOf(*plain), look);
        auto themed = open();
        QVERIFY(themed);
        QCOMPARE(lookOf(*themed), look);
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
            QFile::remove(settings_->filePath());  // a first window may have made it
            QVERIFY(QDir().mkpath(settings_->filePath()));
        } else {
            settings_->writeFile(file);
        }
        auto form = open();
        QVERIFY(form);
        QVERIFY(!Table::of(*form)->ended());
        QCOMPARE(form->ratePosition(), position);
        QCOMPARE(messages_.notices.size(), std::size_t(told ? 1 : 0));
        QVERIFY(messages_.failures.empty());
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
        const auto window = Table::open(store, clock, messages, windowNumber_);
        Form01& form = *window;
        messages.setParentWindow(&form);
        QVERIFY(shown.isEmpty());  // not while starting up
        form.show();
        TARMUNO_TRY_COMPARE(shown.size(), 1);
        QVERIFY(shown[0].contains(QStringLiteral("kaydedilemedi")));
        QCOMPARE(over, QStringList{QStringLiteral("Form01")});
        element<QCheckBox>(form, "C_Takip")->click();
        QTest::qWait(100);
        QCOMPARE(shown.size(), 1);
    }

    // Last: once the program has ended its event loops, no later loop runs.
    void failureShowsAnErrorAndEndsTheEventLoop() {
        if (windowNumber_ != 1) QSKIP("the messages alone, no window; once a run, see main");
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
    // The first window's run last: its last case ends the event loops.
    Form01Test further(2);
    Form01Test first(1);
    const int furtherFailed = QTest::qExec(&further, argc, argv);
    return QTest::qExec(&first, argc, argv) | furtherFailed;
}

#include "form01_test.moc"
