// The window as assistive technology reaches it, through Qt's accessibility
// interfaces: what a screen reader reads, what it may change, and what it is
// told when the fee changes.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/window/accessibility.hpp"
#include "tarmuno/in_memory_ledger.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/ledger/shift_window.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/platform/item_views.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window_set/tables_window.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "test_support.hpp"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QAbstractButton>
#include <QAction>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <tuple>

using namespace tarmuno;
using namespace tarmuno::ui;
using namespace std::chrono_literals;

namespace {

// 2: every case on a second window, with a first one open beside it.
int gWindowNumber = 1;

struct Window {
    Window() {
        clock.set(10, 0);
        if (gWindowNumber != 1) {
            first = Table::open(store, clock, messages);
            first->show();
        }
        form = Table::open(store, clock, messages, gWindowNumber);
    }
    QWidget* element(const char* name) const {
        const QString objectName = QString::fromUtf8(name);
        if (objectName.startsWith(QStringLiteral("Bilgi")) &&
            !form->findChild<QWidget*>(objectName)) {
            // The info boxes are made when first shown.
            form->findChild<QAbstractButton*>(QStringLiteral("Image1"))->click();
        }
        return form->findChild<QWidget*>(objectName);
    }
    QAccessibleInterface* accessible(const char* name) const {
        return QAccessible::queryAccessibleInterface(element(name));
    }
    // One tick of the window's clock, as its timer gives it.
    void tick() const {
        QMetaObject::invokeMethod(form->findChild<QTimer*>(QStringLiteral("Timer1")), "timeout");
    }
    QString text(const char* name) const {
        if (auto* line = qobject_cast<QLineEdit*>(element(name))) return line->text();
        return qobject_cast<QTextEdit*>(element(name))->toPlainText();
    }
    MemorySettingsStore store;
    ManualClock clock;
    RecordingMessages messages;
    std::unique_ptr<Form01> first;
    std::unique_ptr<Form01> form;
};

// What a screen reader would be told: announcements, or before Qt 6.8 the
// names of notifications as they appear. Installing the handler keeps the
// events from the desktop bus.
struct Listener {
    Listener() {
        heard().clear();
        heardEvents().clear();
        focused().clear();
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            heardEvents() << event->type();
            if (event->type() == QAccessible::Focus) focused() << event->object();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
            if (event->type() == QAccessible::Announcement) {
                heard() << static_cast<QAccessibleAnnouncementEvent*>(event)->message();
            }
#else
            if (event->type() != QAccessible::ObjectShow) return;
            QAccessibleInterface* shown = event->accessibleInterface();
            if (shown && shown->role() == QAccessible::Notification) {
                heard() << shown->text(QAccessible::Name);
            }
#endif
        });
        platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        if (platform) platform->setActive(true);
    }
    ~Listener() {
        QAccessible::installUpdateHandler(nullptr);
        if (platform) platform->setActive(false);
    }
    static QStringList& heard() {
        static QStringList list;
        return list;
    }
    // Every event's kind, to tell that nothing moved the focus or the selection.
    static QList<QAccessible::Event>& heardEvents() {
        static QList<QAccessible::Event> list;
        return list;
    }
    static QList<const QObject*>& focused() {
        static QList<const QObject*> list;
        return list;
    }
    // Opening `view` on its current row says the row once: told, where Qt
    // gives a screen reader only the view; where Qt gives it the current
    // cell, read by the screen reader from that cell, and not told again.
    static bool openedOnRow(QAbstractItemView* view, const QString& row) {
        const bool told = std::any_of(heard().begin(), heard().end(),
                                      [&](const QString& said) { return said.startsWith(row); });
        if (!viewsGiveTheirCurrentCell()) return told;
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        QAccessibleInterface* cell = table ? table->focusChild() : nullptr;
        QAccessibleTableCellInterface* at = cell ? cell->tableCellInterface() : nullptr;
        return !told && focused().contains(view) && at && at->rowIndex() == view->currentIndex().row() &&
               at->columnIndex() == view->currentIndex().column() && !cell->text(QAccessible::Name).isEmpty();
    }
    static bool movedFocusOrSelection() {
        return std::any_of(heardEvents().begin(), heardEvents().end(), [](QAccessible::Event kind) {
            return kind == QAccessible::Focus || kind == QAccessible::Selection ||
                   kind == QAccessible::SelectionAdd || kind == QAccessible::SelectionRemove;
        });
    }
    QPlatformAccessibility* platform = nullptr;
};

const char* const kReadOnly[] = {"SaatÜcreti", "Ücret", "Bilgi1", "Bilgi2"};

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installAccessibility(); }

    // A screen reader joins attribute runs to find what to speak; a run
    // that ends where it starts cost every field its last character.
    void everyFieldIsReadWhole_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {"SaatÜcreti", "Başlangıç", "Çıkış", "Ücret", "Bilgi1", "Bilgi2"}) {
            QTest::newRow(name) << QString::fromUtf8(name);
        }
    }
    void everyFieldIsReadWhole() {
        QFETCH(QString, name);
        Window window;
        QAccessibleInterface* field = window.accessible(name.toUtf8().constData());
        QVERIFY(field);
        QAccessibleTextInterface* text = field->textInterface();
        QVERIFY(text);
        const QString shown = window.text(name.toUtf8().constData());
        QVERIFY(!shown.isEmpty());
        QCOMPARE(text->characterCount(), shown.size());
        QCOMPARE(text->text(0, text->characterCount()), shown);
        QCOMPARE(field->text(QAccessible::Value), shown);
        for (int offset = 0; offset < shown.size(); ++offset) {
            int start = -2, end = -2;
            text->attributes(offset, &start, &end);
            QCOMPARE(start, 0);
            QCOMPARE(end, shown.size());
        }
        // All of it selected, as Tab leaves a field, is all of it.
        text->setSelection(0, 0, text->characterCount());
        QCOMPARE(text->selectionCount(), 1);
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(text->text(start, end), shown);
    }

    // Only the calculator window's own elements take the program's
    // interfaces: another window's field, a date field's editor and a
    // control that merely shares the rate control's name keep Qt's.
    void otherWindowsKeepQtsInterfaces() {
        Window window;
        QWidget other;
        auto* line = new QLineEdit(QStringLiteral("abcdef"), &other);
        line->setObjectName(QStringLiteral("Başlangıç"));
        auto* date = new QDateEdit(QDate(2026, 12, 24), &other);
        auto* bar = new QScrollBar(Qt::Vertical, &other);
        bar->setObjectName(QStringLiteral("S_SaatÜcreti"));
        bar->setRange(-1000, -1);
        bar->setValue(-10);
        QLineEdit* dateLine = date->findChild<QLineEdit*>();
        QVERIFY(dateLine);
        // Qt gives the date field's editor no text of its own: the date
        // field speaks for it.
        QVERIFY(!QAccessible::queryAccessibleInterface(dateLine)->textInterface());
        {
            QLineEdit* edit = line;
            QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(edit)->textInterface();
            QVERIFY(text);
            int start = -2, end = -2;
            text->attributes(2, &start, &end);
            QVERIFY2(!(start == 0 && end == text->characterCount()), qPrintable(edit->text()));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(bar)->valueInterface()->currentValue().toInt(), -10);
        // The calculator window's own are the program's.
        QCOMPARE(window.accessible("S_SaatÜcreti")->valueInterface()->currentValue().toInt(),
                 window.form->ratePosition());
        QAccessibleTextInterface* start = window.accessible("Başlangıç")->textInterface();
        int from = -2, to = -2;
        start->attributes(2, &from, &to);
        QCOMPARE(from, 0);
        QCOMPARE(to, start->characterCount());
    }

    // Through every door assistive technology has: the value, and the
    // editable-text calls. The rate field taking "abc" used to end the
    // program at the next edit of a time.
    void readOnlyFieldsRefuseEveryEdit_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : kReadOnly) QTest::newRow(name) << QString::fromUtf8(name);
    }
    void readOnlyFieldsRefuseEveryEdit() {
        QFETCH(QString, name);
        Window window;
        const QByteArray key = name.toUtf8();
        QAccessibleInterface* field = window.accessible(key.constData());
        QVERIFY(field);
        QVERIFY(field->state().readOnly);
        QVERIFY(!field->state().editable);
        const QString before = window.text(key.constData());

        field->setText(QAccessible::Value, QStringLiteral("abc"));
        QCOMPARE(window.text(key.constData()), before);
        QAccessibleEditableTextInterface* editable = field->editableTextInterface();
        QVERIFY(editable);  // Qt's bridge calls it unchecked; it must be there and say no
        editable->insertText(0, QStringLiteral("9"));
        editable->deleteText(0, 1);
        editable->replaceText(0, field->textInterface()->characterCount(), QStringLiteral("abc"));
        QCOMPARE(window.text(key.constData()), before);

        // The boxes cover the time fields; closed, the exit time takes edits.
        if (name.startsWith(QStringLiteral("Bilgi"))) {
            window.form->findChild<QAbstractButton*>(QStringLiteral("Image1"))->click();
        }
        window.accessible("Çıkış")->setText(QAccessible::Value, QStringLiteral("11:00"));
        QCOMPARE(window.text("Ücret"), QStringLiteral("500000"));
        QVERIFY(window.messages.failures.empty());
        QVERIFY(!Table::of(*window.form)->ended());
    }

    void timeFieldsTakeEditsAndPriceThem() {
        Window window;
        QAccessibleInterface* exit = window.accessible("Çıkış");
        QVERIFY(exit->state().editable);
        exit->setText(QAccessible::Value, QStringLiteral("11:30"));
        QCOMPARE(window.text("Ücret"), QStringLiteral("750000"));
        exit->editableTextInterface()->replaceText(3, 5, QStringLiteral("00"));
        QCOMPARE(window.text("Çıkış"), QStringLiteral("11:00"));
        QCOMPARE(window.text("Ücret"), QStringLiteral("500000"));
        exit->editableTextInterface()->deleteText(0, 5);
        exit->editableTextInterface()->insertText(0, QStringLiteral("10:30"));
        QCOMPARE(window.text("Ücret"), QStringLiteral("250000"));
        // Out of range offsets change nothing rather than something.
        exit->editableTextInterface()->insertText(99, QStringLiteral("x"));
        QCOMPARE(window.text("Çıkış"), QStringLiteral("10:30"));
    }

    // While the info boxes lie over the fields, nothing under them changes
    // through any door assistive technology has, and none offers an action.
    void nothingUnderTheInfoBoxesChanges() {
        Window window;
        QWidget* boxes[] = {window.element("Bilgi1"), window.element("Bilgi2")};  // shown
        QList<QWidget*> covered;
        QStringList coveredNames;
        for (QWidget* widget : window.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (widget == boxes[0] || widget == boxes[1] || widget->isHidden()) continue;
            if (widget->geometry().intersects(boxes[0]->geometry() | boxes[1]->geometry())) {
                covered << widget;
                coveredNames << widget->objectName();
            }
        }
        for (const char* name : {"S_SaatÜcreti", "SaatÜcreti", "Başlangıç", "Çıkış", "Ücret"})
            QVERIFY2(coveredNames.contains(QString::fromUtf8(name)), name);

        const auto state = [&] {
            QStringList texts;
            for (const char* name : {"SaatÜcreti", "Başlangıç", "Çıkış", "Ücret"})
                texts << window.text(name);
            return std::tuple(texts, window.form->trackingChecked(), window.store.values,
                              window.store.writes, QApplication::focusWidget());
        };
        const auto before = state();
        const QStringList everyAction = {QAccessibleActionInterface::pressAction(),
                                         QAccessibleActionInterface::toggleAction(),
                                         QAccessibleActionInterface::increaseAction(),
                                         QAccessibleActionInterface::decreaseAction(),
                                         QAccessibleActionInterface::setFocusAction(),
                                         QAccessibleActionInterface::showMenuAction(),
                                         QAccessibleActionInterface::scrollUpAction(),
                                         QAccessibleActionInterface::scrollDownAction(),
                                         QAccessibleActionInterface::nextPageAction(),
                                         QAccessibleActionInterface::previousPageAction()};
        for (QWidget* widget : covered) {
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(element);
            const QByteArray name = widget->objectName().toUtf8();
            QVERIFY2(element->state().disabled, name.constData());
            if (QAccessibleActionInterface* actions = element->actionInterface()) {
                QVERIFY2(
                    actions->actionNames().isEmpty(),
                    qPrintable(widget->objectName() + ": " + actions->actionNames().join(", ")));
                for (const QString& action : everyAction) actions->doAction(action);
            }
            if (QAccessibleValueInterface* value = element->valueInterface()) {
                value->setCurrentValue(value->currentValue().toInt() + 1);
                value->setCurrentValue(value->maximumValue());
            }
            if (QAccessibleEditableTextInterface* editable = element->editableTextInterface()) {
                editable->insertText(0, QStringLiteral("1"));
                editable->replaceText(0, element->textInterface()->characterCount(),
                                      QStringLiteral("11:11"));
            }
            element->setText(QAccessible::Value, QStringLiteral("11:11"));
            QVERIFY2(state() == before, name.constData());
        }
    }

    // The control holds -1000 ... -1 so that its up arrow raises the rate;
    // assistive technology sees the rate position, more being up.
    void rateControlIsTheRatePosition() {
        Window window;
        QAccessibleInterface* control = window.accessible("S_SaatÜcreti");
        QVERIFY(control);
        QAccessibleValueInterface* value = control->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 10);  // the default rate 500000
        QCOMPARE(value->minimumValue().toInt(), 1);
        QCOMPARE(value->maximumValue().toInt(), 1000);
        QCOMPARE(value->minimumStepSize().toInt(), 1);
        QCOMPARE(control->text(QAccessible::Value), QStringLiteral("10"));

        struct Case {
            double set;
            int position;
            const char* rate;
        };
        for (const Case& c : {Case{11, 11, "550000"}, Case{1000, 1000, "50000000"},
                              Case{5000, 1000, "50000000"}, Case{1, 1, "50000"},
                              Case{0, 1, "50000"}, Case{-7, 1, "50000"}, Case{2.6, 3, "150000"}}) {
            value->setCurrentValue(c.set);
            QCOMPARE(value->currentValue().toInt(), c.position);
            QCOMPARE(window.text("SaatÜcreti"), QString::fromLatin1(c.rate));
        }
        value->setCurrentValue(QStringLiteral("abc"));
        QCOMPARE(value->currentValue().toInt(), 3);

        QAccessibleActionInterface* actions = control->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
        actions->doAction(QAccessibleActionInterface::increaseAction());
        QCOMPARE(value->currentValue().toInt(), 4);
        QCOMPARE(window.text("SaatÜcreti"), QStringLiteral("200000"));
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(value->currentValue().toInt(), 2);
        QVERIFY(window.messages.failures.empty());
    }

    // A user typing an exit time hears the fee once, after the typing, with
    // the focus left where it was.
    void userChangesAreAnnouncedOnceAfterThePause() {
        Listener listener;
        if (!listener.platform)
            QSKIP(qPrintable(QGuiApplication::platformName() + " has no accessibility bridge"));
        Window window;
        window.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
        auto* exit = qobject_cast<QLineEdit*>(window.element("Çıkış"));
        exit->setFocus();
        QVERIFY(Listener::heard().isEmpty());  // the fee at start is not news

        exit->selectAll();
        QTest::keyClicks(exit, QStringLiteral("11:30"));
        QCOMPARE(window.text("Ücret"), QStringLiteral("750000"));
        QVERIFY(Listener::heard().isEmpty());  // still typing
        TARMUNO_TRY_COMPARE(Listener::heard(), QStringList{QStringLiteral("Ücret 750000")});
        QCOMPARE(window.form->focusWidget(), exit);

        // The same fee again is not news; a new rate is.
        exit->setText(QStringLiteral("11:31"));
        QTest::qWait(int(AnnouncementPolicy::kSettle.count()) * 2);
        QCOMPARE(Listener::heard().size(), 1);
        qobject_cast<QScrollBar*>(window.element("S_SaatÜcreti"))
            ->triggerAction(QAbstractSlider::SliderSingleStepSub);
        TARMUNO_TRY_COMPARE(Listener::heard().size(), 2);
        QCOMPARE(Listener::heard().last(), QStringLiteral("Saat Ücreti 550000, Ücret 850000"));
        QCOMPARE(window.form->focusWidget(), exit);

        // A new rate is news even where the fee stays 0.
        exit->setText(QStringLiteral("10:00"));
        TARMUNO_TRY_COMPARE(Listener::heard().size(), 3);
        QCOMPARE(Listener::heard().last(), QStringLiteral("Ücret 0"));
        qobject_cast<QScrollBar*>(window.element("S_SaatÜcreti"))
            ->triggerAction(QAbstractSlider::SliderSingleStepSub);
        TARMUNO_TRY_COMPARE(Listener::heard().size(), 4);
        QCOMPARE(Listener::heard().last(), QStringLiteral("Saat Ücreti 600000, Ücret 0"));
    }

    // The clock's changes are announced, but not more than once a minute,
    // and the exit time it moves on its own is no news.
    void timerChangesWaitForTheMinute() {
        Listener listener;
        if (!listener.platform)
            QSKIP(qPrintable(QGuiApplication::platformName() + " has no accessibility bridge"));
        Window window;
        window.form->show();
        window.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
        QVERIFY(window.form->trackingChecked());  // as fresh settings have it
        window.clock.set(11, 0);
        window.tick();
        QCOMPARE(window.text("Çıkış"), QStringLiteral("11:00"));
        TARMUNO_TRY_COMPARE(Listener::heard(), QStringList{QStringLiteral("Ücret 500000")});
        window.clock.set(12, 0);
        window.tick();
        QTest::qWait(int(AnnouncementPolicy::kSettle.count()) * 2);
        QCOMPARE(Listener::heard().size(), 1);  // the next may come a minute later
        QCOMPARE(window.text("Ücret"), QStringLiteral("1000000"));
    }

    // Where the program sets a time for the user, the time is said with the
    // fee: a new stay says both, the first tick after tracking is switched
    // on the exit time it brings.
    void timesSetForTheUserAreSaid() {
        Listener listener;
        if (!listener.platform) QSKIP("no accessibility on this platform");
        struct Case {
            const char* name;
            void (*act)(Window&);
            const char* heard;
            bool starts;  // a table not started yet: the start is said first
        };
        const Case cases[] = {
            {"Ctrl+N",
             [](Window& w) { QTest::keyClick(w.form.get(), Qt::Key_N, Qt::ControlModifier); },
             "Başlangıç 12:15, Çıkış 12:15, Ücret 0", true},
            {"Ctrl+N with the exit already now",
             [](Window& w) {
                 w.accessible("Çıkış")->setText(QAccessible::Value, QStringLiteral("12:15"));
                 QTest::keyClick(w.form.get(), Qt::Key_N, Qt::ControlModifier);
             },
             "Başlangıç 12:15, Çıkış 12:15, Ücret 0", true},
            {"tracking on",
             [](Window& w) {
                 w.element("C_Takip")->setFocus();
                 QTest::keyClick(w.element("C_Takip"), Qt::Key_Space);
                 w.tick();
             },
             "Çıkış 12:15, Ücret 1150000", false},
        };
        for (const Case& c : cases) {
            Window window;
            qobject_cast<QAbstractButton*>(window.element("C_Takip"))->setChecked(false);
            window.form->show();
            window.form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
            window.clock.set(12, 15);
            Listener::heard().clear();
            c.act(window);
            QStringList expected{QString::fromUtf8(c.heard)};
            if (c.starts) {
                expected.prepend(QStringLiteral("Masa %1: kalış başladı, başlangıç 12:15").arg(gWindowNumber));
            }
            TARMUNO_TRY_COMPARE(Listener::heard().size(), expected.size());
            QVERIFY2(Listener::heard() == expected,
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, Listener::heard().join('|'))));
        }
    }

    // Only the first tick after switching tracking on is the user's news:
    // the next is the clock's again, held for the minute.
    void onlyTheFirstTrackedTickIsTheUsers() {
        Listener listener;
        if (!listener.platform) QSKIP("no accessibility on this platform");
        Window window;
        auto* tracking = qobject_cast<QAbstractButton*>(window.element("C_Takip"));
        tracking->setChecked(false);
        window.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
        tracking->click();
        window.clock.set(12, 15);
        window.tick();
        TARMUNO_TRY_COMPARE(Listener::heard(),
                            QStringList{QStringLiteral("Çıkış 12:15, Ücret 1150000")});
        window.clock.set(12, 40);
        window.tick();
        QTest::qWait(int(AnnouncementPolicy::kSettle.count()) * 2);
        QCOMPARE(Listener::heard().size(), 1);
        QCOMPARE(window.text("Ücret"), QStringLiteral("1350000"));
    }

    // F1 says what the boxes show, though the focus may stay where it was;
    // Escape says they closed and where the focus is.
    void infoBoxesAreSaid() {
        Listener listener;
        if (!listener.platform) QSKIP("no accessibility on this platform");
        const QString info = QStringLiteral(
            "Program bilgisi: TARMUNO v1.0. Hazırlayan: Tarmuno Projesi, www.example.com, "
            "tarmuno@example.com, Mesaj: 000 000 00 00");
        for (const char* focus : {"Text1", "C_Takip", "Çıkış"}) {
            Window window;
            window.form->show();
            window.form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
            QWidget* holder = window.element(focus);
            holder->setFocus();
            Listener::heard().clear();
            QTest::keyClick(window.form.get(), Qt::Key_F1);
            QCOMPARE(Listener::heard(), QStringList{info});
            QTest::keyClick(window.form.get(), Qt::Key_Escape);
            QCOMPARE(window.form->focusWidget(), holder);
            QCOMPARE(Listener::heard().value(1),
                     QStringLiteral("Program bilgisi kapandı. Odak: ") + holder->accessibleName());
        }
    }

    // The focus holder's placeholder text is never read; the rate field says
    // which keys change it.
    void namesAndDescriptions() {
        Window window;
        QAccessibleInterface* holder = window.accessible("Text1");
        QCOMPARE(window.text("Text1"), QStringLiteral("Text1"));
        QCOMPARE(holder->text(QAccessible::Name),
                 QStringLiteral("Tarmuno, kalış ücreti hesaplayıcı"));
        QCOMPARE(holder->text(QAccessible::Value), QString());
        QCOMPARE(holder->textInterface()->characterCount(), 0);
        QCOMPARE(holder->textInterface()->text(0, -1), QString());
        QVERIFY(holder->state().readOnly);

        const QString rate = window.accessible("SaatÜcreti")->text(QAccessible::Description);
        for (const char* word : {"Yukarı", "Aşağı", "tekerle", "50000"}) {
            QVERIFY2(rate.contains(QString::fromUtf8(word)), qPrintable(rate));
        }
    }

    // With several windows open the clock's news is spoken over the active
    // one only: a screen reader's user hears the window they are in.
    void onlyTheActiveWindowsClockIsSpoken() {
        Listener listener;
        if (!listener.platform) QSKIP("no accessibility on this platform");
        Window window;
        // Tracking since it started: the clock's writes are nobody's news.
        MemorySettingsStore store;
        store.values[{"Tarmuno", "Genel", "Takip"}] = "1";
        const auto otherWindow = Table::open(store, window.clock, window.messages, gWindowNumber + 1);
        Form01& other = *otherWindow;
        window.form->show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        window.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
        window.clock.set(12, 0);
        QMetaObject::invokeMethod(other.findChild<QTimer*>(QStringLiteral("Timer1")), "timeout");
        QCOMPARE(other.findChild<QLineEdit*>(QStringLiteral("Çıkış"))->text(), QStringLiteral("12:00"));
        window.tick();
        TARMUNO_TRY_COMPARE(Listener::heard(), QStringList{QStringLiteral("Ücret 1000000")});
        QTest::qWait(int(AnnouncementPolicy::kSettle.count()) * 2);
        QCOMPARE(Listener::heard().size(), 1);
    }

    // "Masalar" by keys: it opens in its list on the table it was asked
    // from, the arrow keys go on from there at once, the same at every
    // opening, and the ends of the list are said; a stay started on a free
    // table is said.
    void theTablesListIsWorkedByKeys() {
        QTemporaryDir dir;
        MemorySettingsStore store;
        ManualClock clock;
        clock.set(10, 0);
        RecordingMessages messages;
        MemoryLedger ledger;
        WindowSet windows(
            [&](int number) {
                auto window = Table::open(store, clock, messages, number);
                Table::of(*window)->keepStaysIn(ledger);
                return window;
            },
            dir.path() + "/pencereler");
        windows.setMessages(&messages);
        QVERIFY(windows.openRemembered());
        Listener listener;
        const auto press = [&](int number, Qt::Key key, Qt::KeyboardModifiers modifiers) {
            Form01* window = windows.window(number);
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window)) return false;
            QTest::keyClick(window, key, modifiers);
            return true;
        };
        // Opened from table `number`: the list has the keys, on its row.
        const auto openFrom = [&](int number) -> QTableWidget* {
            if (!press(number, Qt::Key_M, Qt::ControlModifier)) return nullptr;
            TablesWindow* tables = windows.tablesWindow();
            auto* list = tables ? tables->findChild<QTableWidget*>(QStringLiteral("Masa listesi")) : nullptr;
            if (!list || !QTest::qWaitFor([&] { return QApplication::focusWidget() == list; })) return nullptr;
            return list;
        };

        QTableWidget* list = openFrom(1);
        QVERIFY(list);
        QCOMPARE(list->currentRow(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return Listener::openedOnRow(list, QStringLiteral("Masa 1, Durum ")); }),
                 qPrintable(Listener::heard().join('|')));
        Listener::heard().clear();
        QTest::keyClick(list, Qt::Key_Down);
        TARMUNO_TRY_VERIFY(!Listener::heard().isEmpty());
        QVERIFY2(Listener::heard().last().endsWith(QStringLiteral("; tek masa")),
                 qPrintable(Listener::heard().join('|')));
        windows.tablesWindow()->close();

        QVERIFY(windows.open(windows.window(1)));
        QVERIFY(windows.open(windows.window(2)));
        Listener::heard().clear();
        QVERIFY(press(2, Qt::Key_N, Qt::ControlModifier));
        TARMUNO_TRY_VERIFY(Listener::heard().contains(QStringLiteral("Masa 2: kalış başladı, başlangıç 10:00")));
        // Opened twice from table 2 and once from table 1: each time Down
        // goes on from the table it was opened from.
        for (const auto& [from, below] : {std::pair{2, 3}, std::pair{2, 3}, std::pair{1, 2}}) {
            list = openFrom(from);
            QVERIFY(list);
            QCOMPARE(windows.tablesWindow()->selectedTable(), from);
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(windows.tablesWindow()->selectedTable(), below);
            windows.tablesWindow()->close();
            TARMUNO_TRY_VERIFY(!windows.tablesWindow());
        }
        // At either end of the list, where the keys move nothing, the row
        // is said with where it is.
        for (const auto& [from, key, end] : {std::tuple{1, Qt::Key_Up, "Masa 1, *; ilk masa"},
                                            std::tuple{3, Qt::Key_Down, "Masa 3, *; son masa"}}) {
            list = openFrom(from);
            QVERIFY(list);
            Listener::heard().clear();
            QTest::keyClick(list, key);
            TARMUNO_TRY_VERIFY(!Listener::heard().isEmpty());
            QVERIFY2(QRegularExpression::fromWildcard(QString::fromUtf8(end)).match(Listener::heard().last()).hasMatch(),
                     qPrintable(Listener::heard().join('|')));
            windows.tablesWindow()->close();
            TARMUNO_TRY_VERIFY(!windows.tablesWindow());
        }
    }

    // Gün Defteri and the shift close by keys, as a screen reader hears
    // them; a refresh leaves the focus, the selection and the speech alone.
    void theLedgerAndTheCashUpAreHeard() {
        QTemporaryDir dir;
        MemorySettingsStore store;
        store.values[{"Tarmuno", "Genel", "Takip"}] = "0";
        ManualClock clock;
        RecordingMessages messages;
        SqliteLedger ledger((dir.path() + "/defter.sqlite").toStdString(), messages);
        clock.time = {{2026, 12, 24}, 9, 0, 0};
        std::unique_ptr<Form01> form = Table::open(store, clock, messages);
        Table::of(*form)->keepStaysIn(ledger);
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Two stays billed: 09:00-10:00 and 10:00-11:45, each started by
        // Ctrl+N ("Şimdi") and billed by "Hesap".
        for (const auto& [from, hour, minute] : {std::tuple{9, 10, 0}, std::tuple{10, 11, 45}}) {
            clock.set(from, 0);
            form->findChild<QAction*>(QStringLiteral("Şimdi"))->trigger();
            clock.set(hour, minute);
            form->findChild<QLineEdit*>(QStringLiteral("Çıkış"))
                ->setText(QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')));
            form->findChild<QAction*>(QStringLiteral("Hesap"))->trigger();
            QMessageBox* box = testing::amountBox(form.get());
            QVERIFY(box);
            box->close();
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
        }
        const std::vector<Stay> stays = ledger.day(clock.time.date);
        QCOMPARE(stays.size(), std::size_t{2});
        QCOMPARE(ledger.voidStay(stays[1].id, "yanlış masa", 1, clock.now()), VoidOutcome::Done);
        Listener listener;

        QTest::keyClick(form.get(), Qt::Key_L, Qt::ControlModifier);
        auto* window = form->findChild<LedgerWindow*>();
        QVERIFY(window);
        auto* list = window->findChild<QTableView*>(QStringLiteral("Kalışlar"));
        TARMUNO_TRY_VERIFY(QApplication::focusWidget() == list);
        // Entering the list reads its row, each cell after its header.
        QVERIFY(list->currentIndex().isValid());
        const QString row = QStringLiteral("Kapanış 10:00:00, Başlangıç 09:00, Çıkış 10:00, Süre 1 sa, "
                                           "Saat ücreti 500.000 TL, Ücret 500.000 TL, Durum kapandı");
        QVERIFY2(QTest::qWaitFor([&] { return Listener::openedOnRow(list, row); }),
                 qPrintable(Listener::heard().join('|')));

        // Tab goes as the window reads: top to bottom, then left to right.
        QList<QWidget*> stops;
        auto* day = window->findChild<QDateEdit*>(QStringLiteral("Gün"));
        for (QWidget* at = day; stops.size() < 40;) {
            if (at->isVisibleTo(window) && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus) &&
                !qobject_cast<QAbstractSpinBox*>(at->parentWidget())) {
                stops << at;
            }
            at = at->nextInFocusChain();
            if (at == day) break;
        }
        QList<QWidget*> onScreen = stops;
        const auto place = [&](QWidget* w) {
            const QPoint at = w->mapTo(window, QPoint(0, 0));
            return std::pair{at.y() + w->height() / 2, at.x()};
        };
        std::stable_sort(onScreen.begin(), onScreen.end(), [&](QWidget* a, QWidget* b) {
            const auto [ay, ax] = place(a);
            const auto [by, bx] = place(b);
            return std::abs(ay - by) > 4 ? ay < by : ax < bx;
        });
        QCOMPARE(stops, onScreen);
        QVERIFY(stops.size() >= 8);

        // Down past the voided part's heading: the heading is heard.
        list->setCurrentIndex(list->model()->index(0, 0));
        Listener::heard().clear();
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 2);
        TARMUNO_TRY_VERIFY(Listener::heard().contains(QStringLiteral("İptal edilenler, 1")));

        // A refresh rereads the same rows: nothing moves and nothing is said
        // (the refresh and its events are done before it returns).
        Listener::heard().clear();
        Listener::heardEvents().clear();
        QMetaObject::invokeMethod(window, [window] { window->refresh(); });
        QCoreApplication::processEvents();
        QVERIFY(!Listener::movedFocusOrSelection());
        QVERIFY2(Listener::heard().isEmpty(), qPrintable(Listener::heard().join('|')));
        QCOMPARE(list->currentIndex().row(), 2);
        QCOMPARE(QApplication::focusWidget(), list);

        // A void by keys: Return with no reason says why nothing happened;
        // the void is heard with its reason.
        list->setCurrentIndex(list->model()->index(0, 0));
        bool stillAsked = false;
        bool readWhole = false;
        testing::answerNextModal(this, [&](QDialog* dialog) {
            auto* reason = dialog->findChild<QLineEdit*>(QStringLiteral("Neden"));
            reason->setFocus();
            QTest::keyClick(reason, Qt::Key_Return);
            stillAsked = dialog->isVisible() && QTest::qWaitFor([] {
                return Listener::heard().contains(QStringLiteral("Neden boş; iptal için bir neden yazın."));
            });
            QTest::keyClicks(reason, QStringLiteral("erken gitti"));
            int from = -2, to = -2;
            QAccessible::queryAccessibleInterface(reason)->textInterface()->attributes(3, &from, &to);
            readWhole = from == 0 && to == reason->text().size();
            QTest::keyClick(reason, Qt::Key_Return);
        });
        window->findChild<QPushButton*>(QStringLiteral("İptal et"))->click();
        QVERIFY(stillAsked);
        QVERIFY(readWhole);
        TARMUNO_TRY_VERIFY(Listener::heard().contains(
            QStringLiteral("Masa 1, 09:00–10:00 iptal edildi; neden: erken gitti")));

        // The cash-up: amounts read whole, the difference said as the count
        // is typed with the focus left where it is, the report's figures on
        // closing, and where the focus is on coming back.
        clock.set(12, 0);
        QStringList shown;
        testing::answerNextModal(this, [&](QDialog* dialog) {
            auto* opening = dialog->findChild<QLineEdit*>(QStringLiteral("Açılış kasası"));
            auto* counted = dialog->findChild<QLineEdit*>(QStringLiteral("Sayılan nakit"));
            QTest::keyClicks(opening, QStringLiteral("100000"));
            counted->setFocus();
            Listener::heard().clear();
            QTest::keyClicks(counted, QStringLiteral("550000"));
            if (QTest::qWaitFor([] { return !Listener::heard().isEmpty(); })) shown << Listener::heard().last();
            shown << QString::number(QApplication::focusWidget() == counted);
            for (QLineEdit* field : {opening, counted}) {
                int from = -2, to = -2;
                QAccessible::queryAccessibleInterface(field)->textInterface()->attributes(2, &from, &to);
                shown << QStringLiteral("%1..%2 of %3").arg(from).arg(to).arg(field->text().size());
            }
            shown << dialog->findChild<QComboBox*>(QStringLiteral("Kağıt"))->accessibleName();
            Listener::heard().clear();
            // The close is asked once more; Return confirms it.
            QTimer::singleShot(0, dialog, [dialog] {
                if (QTest::qWaitFor([&] {
                        QWidget* asked = QApplication::activeModalWidget();
                        return asked && asked != dialog && asked->isVisible();
                    })) {
                    QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
                }
            });
            dialog->findChild<QPushButton*>(QStringLiteral("Vardiyayı kapat"))->click();
            if (QTest::qWaitFor([] { return !Listener::heard().isEmpty(); })) shown << Listener::heard().join('|');
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        Listener::heard().clear();
        window->findChild<QPushButton*>(QStringLiteral("Vardiya kapat"))->click();
        QCOMPARE(shown, (QStringList{"Beklenen 100.000 TL, fark 450.000 TL", "1", "0..6 of 6", "0..6 of 6",
                                     "Kağıt: 80 mm rulo",
                                     "Z raporu 1 kaydedildi. Beklenen 100.000 TL, sayılan 550.000 TL, "
                                     "fark 450.000 TL."}));
        TARMUNO_TRY_VERIFY(!Listener::heard().isEmpty());
        QVERIFY2(Listener::heard().last().startsWith(QStringLiteral("Vardiya kapat kapandı. Odak: ")),
                 qPrintable(Listener::heard().join('|')));
    }

    // The policy itself, on a clock of its own.
    void announcementPolicy() {
        using Clock = AnnouncementPolicy::Clock;
        const Clock::time_point t0{};
        AnnouncementPolicy policy;
        policy.known(QStringLiteral("0"));

        // The two writes of one computation end in one flush, and a user's
        // change waits out a pause between keys, yet is heard within a second.
        const auto settle = policy.changed(QStringLiteral("525000"), false, t0);
        QVERIFY(settle >= 500ms && settle <= 1s);
        QCOMPARE(policy.changed(QStringLiteral("500000"), false, t0), AnnouncementPolicy::kSettle);
        QCOMPARE(policy.flush(t0 + settle, true), std::optional<QString>(QStringLiteral("500000")));
        QCOMPARE(policy.flush(t0 + settle + 100ms, true), std::nullopt);

        // Unchanged: nothing to say.
        policy.changed(QStringLiteral("500000"), false, t0 + 1s);
        QCOMPARE(policy.flush(t0 + 2s, true), std::nullopt);

        // The timer waits out the minute since the last announcement ...
        QCOMPARE(policy.changed(QStringLiteral("550000"), true, t0 + 10s),
                 std::chrono::milliseconds(50600));
        QCOMPARE(policy.flush(t0 + 20s, true), std::nullopt);
        QCOMPARE(policy.changed(QStringLiteral("600000"), true, t0 + 30s),
                 std::chrono::milliseconds(30600));
        QCOMPARE(policy.flush(t0 + 60600ms, true),
                 std::optional<QString>(QStringLiteral("600000")));
        // ... and then speaks at once, but only over its own window.
        QCOMPARE(policy.changed(QStringLiteral("650000"), true, t0 + 125s),
                 std::chrono::milliseconds(0));
        QCOMPARE(policy.flush(t0 + 125s, false), std::nullopt);
        QCOMPARE(policy.flush(t0 + 126s, true), std::nullopt);  // dropped, not kept

        // A user's change is never held back by the minute.
        policy.changed(QStringLiteral("700000"), true, t0 + 130s);
        QCOMPARE(policy.changed(QStringLiteral("750000"), false, t0 + 130s),
                 AnnouncementPolicy::kSettle);
        QCOMPARE(policy.flush(t0 + 131s, false), std::optional<QString>(QStringLiteral("750000")));
    }
};

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    AccessibilityTest test;
    gWindowNumber = 2;
    const int furtherFailed = QTest::qExec(&test, argc, argv);
    gWindowNumber = 1;
    return QTest::qExec(&test, argc, argv) | furtherFailed;
}

#include "accessibility_test.moc"
