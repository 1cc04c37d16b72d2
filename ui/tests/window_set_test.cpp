// Several calculator windows in one program, on a real X server with no
// window manager (and one case again under openbox), with the real settings
// store in a temporary folder.
#include "tarmuno/ui/window_set/window_set.hpp"

#include "tarmuno/in_memory.hpp"
#include "tarmuno/in_memory_ledger.hpp"
#include "tarmuno/in_memory_tariff_store.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/tariff/tariff_window.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "test_support.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

QString fieldText(const Form01& window, const char* name) {
    return window.findChild<QLineEdit*>(QString::fromUtf8(name))->text();
}

// Each open window's title, and what assistive technology calls the window.
std::map<int, QString> titles(const WindowSet& windows) {
    std::map<int, QString> seen;
    for (const int number : windows.numbers()) {
        Form01* window = windows.window(number);
        const QString name = QAccessible::queryAccessibleInterface(window)->text(QAccessible::Name);
        seen[number] = window->windowTitle() == name ? name : window->windowTitle() + " / " + name;
    }
    return seen;
}

QRect onScreen(const QWidget& window, const char* field) {
    const QWidget* widget = window.findChild<QWidget*>(QString::fromUtf8(field));
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

ino_t inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

class WindowSetTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::SettingsFolder> settings_;
    QtSettingsStore store_;
    ManualClock clock_;
    RecordingMessages ledgerMessages_;
    std::unique_ptr<SqliteLedger> ledger_;
    std::unique_ptr<WindowSet> windows_;

    QString stateFile() const { return settings_->path() + "/state/Tarmuno/pencereler"; }
    QByteArray state() const {
        QFile file(stateFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    void writeState(const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(stateFile()).absolutePath());
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    bool start() {
        windows_ = std::make_unique<WindowSet>(
            WindowSet::qtWindows(store_, clock_, ledger_.get()), stateFile());
        if (!windows_->openRemembered()) return false;
        for (const int number : windows_->numbers()) {
            if (!QTest::qWaitForWindowExposed(windows_->window(number))) return false;
        }
        return true;
    }
    // The keys pressed in window `in`, as the user presses them.
    bool press(int in, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        Form01* window = windows_->window(in);
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) return false;
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        return true;
    }
    // Ctrl+Shift+N in window `in`; the number opened.
    int pressNewWindow(int in) {
        const QList<int> before = windows_->numbers();
        if (!press(in, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier)) return 0;
        for (const int number : windows_->numbers()) {
            if (!before.contains(number)) {
                return QTest::qWaitForWindowExposed(windows_->window(number)) ? number : 0;
            }
        }
        return 0;
    }
    // A busy table's window asks; its stay is left open, as before there
    // was a question.
    bool close(int number) {
        const testing::Answer leaveOpen(QStringLiteral("Açık bırak"));
        if (!windows_->window(number)->close()) return false;
        return QTest::qWaitFor([&] { return !windows_->window(number); });
    }

private slots:
    void init() {
        settings_ = std::make_unique<testing::SettingsFolder>();
        clock_.set(10, 0);
    }
    void cleanup() {
        windows_.reset();
        ledger_.reset();
        QVERIFY(ledgerMessages_.notices.empty());
    }

    // The lowest free number each time; the first window alone is plainly
    // "Tarmuno", and the number is in every title (and what a screen reader
    // says of the window) once there is more than one, or while a window
    // other than the first is alone.
    void newWindowsTakeTheLowestFreeNumber() {
        QVERIFY(start());
        using Titles = std::map<int, QString>;
        QCOMPARE(titles(*windows_), (Titles{{1, "Tarmuno"}}));
        QCOMPARE(pressNewWindow(1), 2);
        // A new window is a free table, and says so.
        QCOMPARE(titles(*windows_), (Titles{{1, "Masa 1"}, {2, "Masa 2 (boş)"}}));
        QCOMPARE(pressNewWindow(2), 3);
        QVERIFY(close(2));
        QCOMPARE(titles(*windows_), (Titles{{1, "Masa 1"}, {3, "Masa 3 (boş)"}}));
        QCOMPARE(pressNewWindow(3), 2);
        QVERIFY(close(1));
        QVERIFY(close(2));
        QCOMPARE(titles(*windows_), (Titles{{3, "Masa 3 (boş)"}}));
        QCOMPARE(pressNewWindow(3), 1);
        QVERIFY(close(3));
        QCOMPARE(titles(*windows_), (Titles{{1, "Tarmuno (boş)"}}));
    }

    void startFieldMenuOpensANewWindow() {
        QVERIFY(start());
        Form01* first = windows_->window(1);
        auto* start = first->findChild<QLineEdit*>(QStringLiteral("Başlangıç"));
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        QMenu* menu = testing::openContextMenu(start);
        QVERIFY(menu);
        QAction* item = menu->actions().value(2);
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Yeni Pe&ncere"));
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
        // Chosen with the keys: on Qt 6.8 under a bare X server, QTest's
        // click on this item reaches the menu as a click outside it.
        for (int down = 0; down < 3; ++down) QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction(), item);
        QTest::keyClick(menu, Qt::Key_Return);
        TARMUNO_TRY_COMPARE(windows_->numbers(), (QList<int>{1, 2}));
    }

    // A new window starts as the first did: both times from the clock, the
    // rate and tracking as stored. After that each window prices its own
    // stay with its own rate; a change in one is stored, and the others keep
    // what they show.
    void eachWindowPricesItsOwnStay() {
        QVERIFY(start());
        Form01* first = windows_->window(1);
        auto* firstRate = first->findChild<QLineEdit*>(QStringLiteral("SaatÜcreti"));
        QTest::keyClick(firstRate, Qt::Key_Up);
        first->findChild<QCheckBox*>(QStringLiteral("C_Takip"))->click();
        first->findChild<QLineEdit*>(QStringLiteral("Başlangıç"))->setText("08:00");
        QCOMPARE(fieldText(*first, "Ücret"), QStringLiteral("1100000"));

        clock_.set(11, 0);
        QCOMPARE(pressNewWindow(1), 2);
        Form01* second = windows_->window(2);
        const QStringList fresh = {fieldText(*second, "SaatÜcreti"), fieldText(*second, "Başlangıç"),
                                   fieldText(*second, "Çıkış"), fieldText(*second, "Ücret")};
        QCOMPARE(fresh, QStringList({"550000", "11:00", "11:00", "0"}));
        QVERIFY(!second->trackingChecked());

        auto* secondRate = second->findChild<QLineEdit*>(QStringLiteral("SaatÜcreti"));
        QTest::keyClick(secondRate, Qt::Key_Down);
        QTest::keyClick(secondRate, Qt::Key_Down);
        second->findChild<QCheckBox*>(QStringLiteral("C_Takip"))->click();
        second->findChild<QLineEdit*>(QStringLiteral("Başlangıç"))->setText("10:00");
        QCOMPARE(fieldText(*second, "Ücret"), QStringLiteral("450000"));
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nSaat%DCcreti=450000\nTakip=1\n"));
        QCOMPARE(fieldText(*first, "SaatÜcreti"), QStringLiteral("550000"));
        QCOMPARE(fieldText(*first, "Ücret"), QStringLiteral("1100000"));
        QVERIFY(!first->trackingChecked());

        // Ctrl+N starts a new stay in its own window only.
        clock_.set(11, 30);
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(fieldText(*second, "Başlangıç"), QStringLiteral("11:30"));
        QCOMPARE(fieldText(*first, "Başlangıç"), QStringLiteral("08:00"));

        QCOMPARE(pressNewWindow(2), 3);
        QCOMPARE(fieldText(*windows_->window(3), "SaatÜcreti"), QStringLiteral("450000"));
        QVERIFY(windows_->window(3)->trackingChecked());
        for (const int number : windows_->numbers()) {
            auto* timer = windows_->window(number)->findChild<QTimer*>(QStringLiteral("Timer1"));
            QVERIFY(timer && timer->isActive());
        }
    }

    // One ledger for every window, each window's stays under its number:
    // Ctrl+N bills only its own. "Devam ettir" brings a stay into the window
    // whose ledger window it is, and the stay is that window's from then on,
    // since that window now writes and bills it; a stay another open window
    // shows is left to that window.
    void eachWindowKeepsItsStaysUnderItsNumber() {
        ledger_ = std::make_unique<SqliteLedger>(
            (settings_->path() + "/data/Tarmuno/defter.sqlite").toStdString(), ledgerMessages_);
        const auto today = [&] { return ledger_->day(clock_.time.date); };
        const auto row = [&](std::int64_t id) {
            for (const Stay& stay : today()) {
                if (stay.id == id) return stay;
            }
            return Stay{};
        };
        clock_.time = {{2026, 12, 24}, 10, 0, 0};
        QVERIFY(start());
        Form01* first = windows_->window(1);
        first->findChild<QLineEdit*>(QStringLiteral("Başlangıç"))->setText("08:00");
        TARMUNO_TRY_COMPARE(today().size(), std::size_t{1});  // kept open after the pause
        const Stay firstStay = today()[0];
        QCOMPARE(firstStay.window, 1);
        QCOMPARE(firstStay.state(), StayState::Acik);
        QVERIFY(press(1, Qt::Key_L, Qt::ControlModifier));
        auto* firstLedger = first->findChild<LedgerWindow*>();
        QCOMPARE(firstLedger->windowTitle(), QStringLiteral("Gün Defteri"));
        QTest::keyClick(firstLedger, Qt::Key_Escape);

        clock_.time.minute = 5;
        QCOMPARE(pressNewWindow(1), 2);
        QCOMPARE(firstLedger->windowTitle(), QStringLiteral("Gün Defteri — 1"));
        Form01* second = windows_->window(2);
        second->findChild<QLineEdit*>(QStringLiteral("Başlangıç"))->setText("09:30");
        QVERIFY(press(2, Qt::Key_N, Qt::ControlModifier));
        std::vector<Stay> stays = today();
        QCOMPARE(stays.size(), std::size_t{2});
        QCOMPARE(stays[0], firstStay);  // window 1's, open and untouched
        QCOMPARE(stays[1].window, 2);
        QCOMPARE(stays[1].state(), StayState::Kapandi);
        QCOMPARE(stays[1].start, std::string("09:30"));
        QCOMPARE(stays[1].exit, std::string("10:05"));  // the one clock, read as it opened
        QCOMPARE(stays[1].fee, 300000);
        QCOMPARE(fieldText(*first, "Başlangıç"), QStringLiteral("08:00"));

        // From window 2's ledger, window 1's running stay cannot be taken.
        QVERIFY(press(2, Qt::Key_L, Qt::ControlModifier));
        auto* ledger = second->findChild<LedgerWindow*>();
        QVERIFY(ledger && ledger->isVisible());
        QCOMPARE(ledger->windowTitle(), QStringLiteral("Gün Defteri — 2"));
        auto* table = ledger->findChild<QTableView*>(QStringLiteral("Kalışlar"));
        auto* resume = ledger->findChild<QPushButton*>(QStringLiteral("Devam ettir"));
        QVERIFY(resume->isEnabled());  // its own closed stay, selected first
        table->selectRow(2);  // under the running stays' heading
        QCOMPARE(ledger->selectedStay()->id, firstStay.id);
        QVERIFY(!resume->isEnabled());
        QCOMPARE(resume->toolTip(), QStringLiteral("Bu kalış 1. pencerede sürüyor"));

        // Once window 1 is closed its stay waits in the ledger, and window
        // 2 takes it over, though its ledger window stayed active throughout.
        ledger->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ledger));
        QVERIFY(close(1));
        QCOMPARE(row(firstStay.id), firstStay);
        QVERIFY(resume->isEnabled());  // at once, though the ledger window may be active already
        ledger->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ledger));
        QVERIFY(resume->isEnabled());
        clock_.set(10, 30);
        resume->click();
        QVERIFY(!ledger->isVisible());
        QCOMPARE(fieldText(*second, "Başlangıç"), QStringLiteral("08:00"));
        QCOMPARE(row(firstStay.id).window, 2);
        QCOMPARE(row(firstStay.id).state(), StayState::Acik);
        QVERIFY(press(2, Qt::Key_N, Qt::ControlModifier));
        const Stay billed = row(firstStay.id);
        QCOMPARE(billed.window, 2);
        QCOMPARE(billed.state(), StayState::Kapandi);
        QCOMPARE(billed.opened, firstStay.opened);
        QCOMPARE(billed.fee, 1250000);  // 08:00 to 10:30
        QCOMPARE(today().size(), std::size_t{2});
    }

    // The windows share one store: one window's event that comes while
    // another's is under way (a nested event loop) neither stores the
    // other's kept values half-way nor drops them; both are stored together
    // when the outer event ends, and a window read in between sees them.
    void aNestedEventIsStoredWithTheOuterOne() {
        QtSettingsStore& store = store_;
        store.beginEvent();
        QVERIFY(store.write("Tarmuno", "Genel", "SaatÜcreti", "750000"));
        store.beginEvent();
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "0"));
        QVERIFY(store.endEvent());
        QCOMPARE(settings_->contents(), QByteArray());
        QCOMPARE(store.read("Tarmuno", "Genel", "SaatÜcreti"), std::string("750000"));
        QVERIFY(store.write("Tarmuno", "Genel", "SaatÜcreti", "800000"));
        QCOMPARE(settings_->contents(), QByteArray());
        QVERIFY(store.endEvent());
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nTakip=0\nSaat%DCcreti=800000\n"));
        // Outside any event a value is stored at once.
        QVERIFY(store.write("Tarmuno", "Genel", "Takip", "1"));
        QCOMPARE(settings_->contents(), QByteArray("[Genel]\nTakip=1\nSaat%DCcreti=800000\n"));
    }

    void stateFileIsReadWithSuspicion_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("numbers");
        QByteArray all;
        QList<int> upTo99;
        for (int n = 1; n <= 99; ++n) {
            all += QByteArray::number(n) + '\n';
            upTo99 << n;
        }
        const QList<int> one{1};
        QTest::newRow("missing") << "missing" << QByteArray() << one;
        QTest::newRow("one to three") << "file" << QByteArray("1\n2\n3\n") << QList<int>{1, 2, 3};
        QTest::newRow("with gaps") << "file" << QByteArray("2\n5\n") << QList<int>{2, 5};
        QTest::newRow("every number") << "file" << all << upTo99;
        QTest::newRow("empty") << "file" << QByteArray() << one;
        QTest::newRow("last line unended") << "file" << QByteArray("1\n2") << one;
        QTest::newRow("descending") << "file" << QByteArray("3\n1\n") << one;
        QTest::newRow("twice") << "file" << QByteArray("2\n2\n") << one;
        QTest::newRow("zero") << "file" << QByteArray("0\n") << one;
        QTest::newRow("leading zero") << "file" << QByteArray("07\n") << one;
        QTest::newRow("past the last number") << "file" << QByteArray("1\n100\n") << one;
        QTest::newRow("a million") << "file" << QByteArray("1000000\n") << one;
        QTest::newRow("sign") << "file" << QByteArray("+2\n") << one;
        QTest::newRow("blank") << "file" << QByteArray("1\n 2\n") << one;
        QTest::newRow("empty line") << "file" << QByteArray("1\n\n2\n") << one;
        QTest::newRow("CR LF") << "file" << QByteArray("1\r\n2\r\n") << one;
        QTest::newRow("garbage") << "file" << QByteArray("\x00\xff\x01\n", 4) << one;
        QTest::newRow("huge") << "file" << all + QByteArray(1 << 20, '\n') << one;
        QTest::newRow("a folder") << "folder" << QByteArray() << one;
        QTest::newRow("a FIFO") << "fifo" << QByteArray() << one;
        QTest::newRow("a device") << "device" << QByteArray() << one;
        QTest::newRow("a link loop") << "loop" << QByteArray() << one;
    }
    void stateFileIsReadWithSuspicion() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, numbers);
        const QString path = stateFile();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (kind == "file") {
            writeState(bytes);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "loop") {
            QVERIFY(QFile::link(path, path));
        }
        QCOMPARE(WindowSet::readNumbers(path), numbers);
    }

    void stateFileFollowsXdgStateHome_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << QByteArray("/var/tmp/st") << "/var/tmp/st/Tarmuno/pencereler";
        QTest::newRow("relative") << QByteArray("st") << "<home>/.local/state/Tarmuno/pencereler";
        QTest::newRow("unset") << QByteArray() << "<home>/.local/state/Tarmuno/pencereler";
    }
    void stateFileFollowsXdgStateHome() {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, expected);
        if (xdg.isEmpty()) {
            qunsetenv("XDG_STATE_HOME");
        } else {
            qputenv("XDG_STATE_HOME", xdg);
        }
        expected.replace("<home>", QFile::decodeName(qgetenv("HOME")));
        QCOMPARE(WindowSet::stateFileName(), expected);
        qunsetenv("XDG_STATE_HOME");
    }

    // The windows open when the program ended, each under its number, and
    // a start that changes nothing writes nothing.
    void startOpensTheWindowsKept_data() {
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<QList<int>>("opened");
        QTest::newRow("none kept") << QByteArray("<none>") << QList<int>{1};
        QTest::newRow("two, not the first") << QByteArray("2\n5\n") << QList<int>{2, 5};
        QTest::newRow("damaged") << QByteArray("5\n2\n") << QList<int>{1};
    }
    void startOpensTheWindowsKept() {
        QFETCH(QByteArray, kept);
        QFETCH(QList<int>, opened);
        if (kept != "<none>") writeState(kept);
        const ino_t before = inode(stateFile());
        clock_.set(9, 15);
        QVERIFY(start());
        QCOMPARE(windows_->numbers(), opened);
        for (const int number : opened) {
            Form01* window = windows_->window(number);
            QCOMPARE(window->windowNumber(), number);
            QVERIFY(window->isVisible());
            QCOMPARE(fieldText(*window, "Başlangıç"), QStringLiteral("09:15"));
            QCOMPARE(fieldText(*window, "Çıkış"), QStringLiteral("09:15"));
        }
        QTest::qWait(400);  // past the 100 ms after which a change is recorded, four times
        QCOMPARE(state(), kept);
        QCOMPARE(inode(stateFile()), before);
    }

    // Each opening and closing is kept; the last window to close leaves its
    // number, since that is what the program ended with.
    void closingAWindowClosesOnlyIt() {
        QVERIFY(start());
        QCOMPARE(pressNewWindow(1), 2);
        TARMUNO_TRY_COMPARE(state(), QByteArray("1\n2\n"));
        QCOMPARE(pressNewWindow(1), 3);
        TARMUNO_TRY_COMPARE(state(), QByteArray("1\n2\n3\n"));
        windows_->window(3)->findChild<QLineEdit*>(QStringLiteral("Başlangıç"))->setText("08:00");

        QVERIFY(close(2));
        TARMUNO_TRY_COMPARE(state(), QByteArray("1\n3\n"));
        QCOMPARE(windows_->numbers(), (QList<int>{1, 3}));
        for (const int number : {1, 3}) QVERIFY(windows_->window(number)->isVisible());
        QCOMPARE(fieldText(*windows_->window(3), "Başlangıç"), QStringLiteral("08:00"));
        QCOMPARE(fieldText(*windows_->window(3), "Ücret"), QStringLiteral("1000000"));

        QVERIFY(close(1));
        TARMUNO_TRY_COMPARE(state(), QByteArray("3\n"));
        QVERIFY(close(3));
        QTest::qWait(400);  // past the 100 ms after which a change is recorded, four times
        QCOMPARE(state(), QByteArray("3\n"));
    }

    // A closed window goes whole, and what it lent Qt's shared caches is
    // what every window lends them. Once its events are through, the window,
    // its Table, its ledger window and every element are deleted; nothing of
    // it stays parented to the application, among the widgets or in the
    // set. The icon and the palettes are the same for every window: the
    // icon's pixmaps and the style's drawings are cached under their keys,
    // so keys of a window's own would leave something behind for every
    // window ever opened.
    void aClosedWindowLeavesNothingBehind() {
        ledger_ = std::make_unique<SqliteLedger>(
            (settings_->path() + "/data/Tarmuno/defter.sqlite").toStdString(), ledgerMessages_);
        QVERIFY(start());
        // Opens windows 2 and on with the ledger window of the first of them;
        // each one painted, and so with its icon.
        const auto openWithLedger = [&](int upTo) {
            for (int number = 2; number <= upTo; ++number) {
                if (pressNewWindow(number - 1) != number) return false;
            }
            if (!press(2, Qt::Key_L, Qt::ControlModifier)) return false;
            if (!windows_->window(2)->findChild<LedgerWindow*>()) return false;
            return QTest::qWaitFor([&] {
                for (const int number : windows_->numbers()) {
                    if (windows_->window(number)->windowIcon().isNull()) return false;
                }
                return true;
            });
        };
        const auto closeDownToOne = [&] {
            for (const int number : windows_->numbers()) {
                if (number != 1 && !close(number)) return false;
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return windows_->numbers() == QList<int>{1};
        };
        // What Qt makes once, at a further window's first use, and keeps for
        // the application (a stand-in for the desktop, the gesture manager)
        // is in the count from here on.
        QVERIFY(openWithLedger(2));
        QVERIFY(closeDownToOne());
        const auto widgetsBefore = QApplication::allWidgets().size();
        const auto applicationChildrenBefore = qApp->children().size();

        QVERIFY(openWithLedger(3));
        const Form01* first = windows_->window(1);
        for (const int number : {2, 3}) {
            const Form01* other = windows_->window(number);
            QCOMPARE(other->windowIcon().cacheKey(), first->windowIcon().cacheKey());
            QCOMPARE(other->palette().cacheKey(), first->palette().cacheKey());
            int compared = 0;
            for (const QWidget* element : first->findChildren<QWidget*>()) {
                if (element->objectName().isEmpty()) continue;
                const auto* same = other->findChild<QWidget*>(element->objectName());
                QVERIFY2(same, qPrintable(element->objectName()));
                QVERIFY2(same->palette().cacheKey() == element->palette().cacheKey(),
                         qPrintable(QStringLiteral("%1 in window %2")
                                        .arg(element->objectName())
                                        .arg(number)));
                ++compared;
            }
            QVERIFY(compared >= 10);  // the captions, the fields and the controls
        }

        // Every part, and what assistive technology was given for each
        // element (the program's own interfaces for its fields among them).
        std::vector<std::pair<QString, QPointer<QObject>>> parts;
        std::vector<std::pair<QString, QAccessible::Id>> interfaces;
        for (const int number : {2, 3}) {
            Form01* window = windows_->window(number);
            QVERIFY(Table::of(*window));
            parts.emplace_back(QStringLiteral("window %1").arg(number), window);
            for (QObject* part : window->findChildren<QObject*>()) {
                const QString name = QStringLiteral("%1 \"%2\" of window %3")
                                         .arg(QString::fromLatin1(part->metaObject()->className()),
                                              part->objectName())
                                         .arg(number);
                parts.emplace_back(name, part);
                if (QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(part)) {
                    interfaces.emplace_back(name, QAccessible::uniqueId(spoken));
                }
            }
        }
        QVERIFY(interfaces.size() >= 20);
        QVERIFY(closeDownToOne());
        for (const auto& [name, part] : parts) QVERIFY2(part.isNull(), qPrintable(name));
        for (const auto& [name, id] : interfaces) {
            QVERIFY2(!QAccessible::accessibleInterface(id), qPrintable(name));
        }
        QCOMPARE(QApplication::allWidgets().size(), widgetsBefore);
        QCOMPARE(qApp->children().size(), applicationChildrenBefore);
    }

    // Each change is recorded a moment later; one made just before the set
    // goes is recorded as it goes.
    void aChangeJustBeforeTheEndIsRecorded() {
        QVERIFY(start());
        QCOMPARE(state(), QByteArray("<none>"));
        QVERIFY(windows_->open(windows_->window(1)));
        windows_.reset();
        QCOMPARE(state(), QByteArray("1\n2\n"));
    }

    // With no window manager each window steps down from the one before,
    // inside the screen, and leaves the rate and start of those below it in
    // sight; where the screen ends the cascade starts again at its corner.
    void windowsCascadeWithoutAWindowManager() {
        QVERIFY(start());
        for (int number = 2; number <= 8; ++number) QCOMPARE(pressNewWindow(number - 1), number);
        const QRect area = windows_->window(1)->screen()->availableGeometry();
        const QPoint offCentre = windows_->window(1)->frameGeometry().center() - area.center();
        QVERIFY(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1);
        QList<QPoint> corners;
        for (const int number : windows_->numbers()) {
            const QRect frame = windows_->window(number)->frameGeometry();
            QVERIFY2(area.contains(frame), qPrintable(QString::number(number)));
            QVERIFY(!corners.contains(frame.topLeft()));
            corners << frame.topLeft();
        }
        for (int below = 1; below <= 3; ++below) {
            QRegion seen = QRegion(onScreen(*windows_->window(below), "SaatÜcreti")) +
                           onScreen(*windows_->window(below), "Başlangıç");
            const QRegion whole = seen;
            for (int above = below + 1; above <= 3; ++above)
                seen -= windows_->window(above)->frameGeometry();
            QCOMPARE(seen, whole);
        }
    }

    // With a window manager the new window is where it puts it, not on
    // the cascade.
    void aWindowManagerPlacesNewWindows() {
        QProcess probe;
        probe.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        if (!probe.waitForFinished() || !probe.readAllStandardOutput().contains("window id"))
            QSKIP("no window manager on this display: ui.windows.wm runs this under one");
        QVERIFY(start());
        QCOMPARE(pressNewWindow(1), 2);
        const QRect first = windows_->window(1)->frameGeometry();
        Form01* second = windows_->window(2);
        // Smart placement finds the free space beside the centred first window.
        QVERIFY(QTest::qWaitFor([&] { return !second->frameGeometry().intersects(first); }));
        QVERIFY(second->pos() != first.topLeft() + WindowSet::kCascadeStep);
    }

    // "Tarife" and "Fiyat listesi yazdır" are in every window's menu,
    // disabled until the program gives a tariff store, then reaching it.
    // Unsaved tariff edits are asked about before Ctrl+Q ends anything.
    void theMenusReachTheTariffStoreGiven() {
        QVERIFY(start());
        Form01* first = windows_->window(1);
        auto* tariff = first->findChild<QAction*>(QStringLiteral("Tarife"));
        auto* list = first->findChild<QAction*>(QStringLiteral("Fiyat listesi yazdır"));
        QVERIFY(tariff && list && first->actions().contains(tariff) &&
                first->actions().contains(list));
        QVERIFY(!tariff->isEnabled() && !list->isEnabled());
        tariff->trigger();
        QVERIFY(!windows_->tariffWindow());

        MemoryTariffStore store;
        windows_->setTariffStore(&store);
        QVERIFY(tariff->isEnabled() && list->isEnabled());
        QCOMPARE(pressNewWindow(1), 2);
        QAction* second = windows_->window(2)->findChild<QAction*>(QStringLiteral("Tarife"));
        QVERIFY(second->isEnabled());
        second->trigger();
        TariffWindow* window = windows_->tariffWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::keyClicks(window->findChild<QLineEdit*>(QStringLiteral("Tarifenin adı")), "x");
        QVERIFY(window->hasUnsavedEdits());
        {
            const testing::Answer back(QStringLiteral("Vazgeç"));
            windows_->quit();
            QCOMPARE(back.asked,
                     QStringList{"Kaydedilmemiş değişiklikler var. Kapatılırsa kaybolur."});
        }
        QCOMPARE(windows_->numbers(), (QList<int>{1, 2}));
        QVERIFY(window->isVisible());
        QVERIFY(store.published.empty());

        windows_->setTariffStore(nullptr);
        QVERIFY(!windows_->tariffWindow());
        QVERIFY(!tariff->isEnabled() && !second->isEnabled());
    }

    // Last: the program ends here. Ending it with several windows open (as a
    // logout does, which closes them one by one) keeps all their numbers,
    // even those of a change made just before.
    void endingWithSeveralOpenKeepsThemAll() {
        QVERIFY(start());
        QCOMPARE(pressNewWindow(1), 2);
        QCOMPARE(pressNewWindow(2), 3);
        QCOMPARE(pressNewWindow(3), 4);
        QVERIFY(close(4));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(windows_->numbers().isEmpty());
        QCOMPARE(state(), QByteArray("1\n2\n3\n"));
        // The windows went after the quit began; the set, gone last as at
        // the program's end, writes nothing of their going.
        windows_.reset();
        QCOMPARE(state(), QByteArray("1\n2\n3\n"));
    }
};

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    WindowSetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_set_test.moc"
