// The floor: tables free or busy, the bill, the refusals and questions, the
// running stays that come back at start, and what closing and quitting ask.
// Every window of a window set keeps its stays in one ledger held in memory.
#include "tarmuno/in_memory.hpp"
#include "tarmuno/in_memory_ledger.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/ledger/shift_window.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "tarmuno/ui/window_set/tables_window.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"
#include "test_support.hpp"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <tuple>

using namespace tarmuno;
using namespace tarmuno::ui;

// A clock a minute on at every reading: any event that read it twice would
// show two different minutes.
class HurriedClock final : public Clock {
public:
    DateTime now() const override {
        DateTime time{{2026, 12, 24}, 10, 0, 0};
        const int minute = readings_++;
        time.hour += minute / 60;
        time.minute = minute % 60;
        return time;
    }

private:
    mutable int readings_ = 0;
};

class TableTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::SettingsFolder> folder_;
    MemorySettingsStore store_;
    ManualClock clock_;
    RecordingMessages messages_;
    MemoryLedger ledger_;
    // A ledger file, for the tests that need the till's part of it.
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<SqliteLedger> sqlite_;
    std::unique_ptr<WindowSet> windows_;
    bool priceByLedger_ = false;  // the ledger file's tariff prices the stays

    void startWindows() {
        windows_ = std::make_unique<WindowSet>(
            [this](int number) {
                auto window = Table::open(store_, clock_, messages_, number);
                if (sqlite_) {
                    Table::of(*window)->keepStaysIn(*sqlite_);
                    if (priceByLedger_) Table::of(*window)->priceBy(*sqlite_);
                } else {
                    Table::of(*window)->keepStaysIn(ledger_);
                }
                return window;
            },
            folder_->path() + "/pencereler");
        windows_->setMessages(&messages_);
        QVERIFY(windows_->openRemembered());
    }
    Form01& window(int number) const { return *windows_->window(number); }
    Table& table(int number) const { return *windows_->table(number); }
    QLineEdit* field(int number, const char* name) const {
        return window(number).findChild<QLineEdit*>(QString::fromUtf8(name));
    }
    QString text(int number, const char* name) const { return field(number, name)->text(); }
    void trigger(int number, const char* action) const {
        window(number).findChild<QAction*>(QString::fromUtf8(action))->trigger();
    }
    // A key pressed in window `number`, which takes the keys first.
    bool press(int number, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        window(number).activateWindow();
        if (!QTest::qWaitForWindowActive(&window(number))) return false;
        QTest::keyClick(&window(number), key, modifiers);
        return true;
    }
    // The clock moves on and every table's 10 s tick comes, as often as it would.
    void pass(int seconds) {
        for (int done = 0; done < seconds; done += 10) {
            clock_.advance(10);
            for (const int number : windows_->numbers()) {
                QMetaObject::invokeMethod(window(number).findChild<QTimer*>("Timer1"), "timeout");
            }
        }
    }
    std::vector<Stay> rows() const {
        std::vector<Stay> all;
        for (const auto& [id, stay] : ledger_.rows) all.push_back(stay);
        return all;
    }
    // The amount box's text, closed as the clerk closes it; empty when none.
    QString takeAmount(int number) {
        QMessageBox* box = testing::amountBox(&window(number));
        if (!box) return {};
        const QString said = box->text();
        // A bill the ledger holds has its receipt to print.
        if (!box->findChild<QPushButton*>(QStringLiteral("Fiş yazdır"))->isEnabled()) {
            return QStringLiteral("<no receipt>");
        }
        box->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
        return said;
    }
    // The tables' stays on a ledger file of their own, from a fresh start.
    void useLedgerFile() {
        windows_.reset();
        data_ = std::make_unique<QTemporaryDir>();
        sqlite_ = std::make_unique<SqliteLedger>((data_->path() + "/defter.sqlite").toStdString(),
                                                 messages_);
        startWindows();
    }
    std::vector<Stay> fileRows() const { return sqlite_->day({2026, 12, 24}); }
    // A row of "Masalar", its cells between bars.
    static QString overviewRow(TablesWindow& tables, int row) {
        auto* list = tables.findChild<QTableWidget*>(QStringLiteral("Masa listesi"));
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column) {
            cells << list->item(row, column)->text();
        }
        return cells.join(QLatin1Char('|'));
    }
    // "Taşı" in "Masalar" from the selected table to `to`, as the clerk
    // answers its question.
    static void moveSelected(TablesWindow& tables, int to) {
        QTimer::singleShot(0, [to] {
            auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!ask) return;
            ask->setIntValue(to);
            ask->accept();
        });
        tables.findChild<QPushButton*>(QStringLiteral("Taşı"))->click();
    }
    // A stay typed in at window `number` and left to be written.
    void typeStay(int number, const char* start, const char* exit) {
        field(number, "Başlangıç")->setText(QString::fromUtf8(start));
        field(number, "Çıkış")->setText(QString::fromUtf8(exit));
    }

private slots:
    void init() {
        folder_ = std::make_unique<testing::SettingsFolder>();
        store_ = {};
        store_.values[{"Tarmuno", "Genel", "Takip"}] = "1";
        store_.values[{"Tarmuno", "Genel", "SaatÜcreti"}] = "500000";
        clock_.time = {{2026, 12, 24}, 10, 0, 0};
        messages_ = {};
        ledger_ = {};
        startWindows();
    }
    void cleanup() {
        windows_.reset();
        priceByLedger_ = false;
        sqlite_.reset();
    }

    // Window 1 runs a stay from the start; a new window is free, and stays
    // free however long: both times follow the clock, nothing is written,
    // even at the highest rate, where a minute makes a fee.
    void aFreeTableWritesNothingHoweverLongItStaysFree() {
        QVERIFY(!table(1).isFree());
        QCOMPARE(window(1).windowTitle(), QStringLiteral("Tarmuno"));
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(table(2).isFree());
        QCOMPARE(window(2).windowTitle(), QStringLiteral("Masa 2 (boş)"));
        window(2).setRatePosition(1000);  // 50.000.000 an hour
        QCOMPARE(text(2, "SaatÜcreti"), QStringLiteral("50000000"));
        field(2, "Çıkış")->setText("10:30");  // an exit alone starts nothing
        pass(3 * 3600);
        QCOMPARE(text(2, "Başlangıç"), QStringLiteral("13:00"));
        QCOMPARE(text(2, "Çıkış"), QStringLiteral("13:00"));
        QCOMPARE(text(2, "Ücret"), QStringLiteral("0"));
        for (const Stay& stay : rows()) QCOMPARE(stay.window, 1);
        QVERIFY(table(2).isFree());
    }

    // "Hesap" bills the stay, says what to collect and leaves the table
    // free; no empty time is billed after it, so the next customer's stay
    // starts with Ctrl+N at a fee of 0: no ghost stays.
    void aBillLeavesTheTableFreeAndNoGhostStayFollows() {
        typeStay(1, "08:00", "10:00");
        QVERIFY(press(1, Qt::Key_Return, Qt::ControlModifier));
        QCOMPARE(takeAmount(1), QStringLiteral("Masa 1: 2 sa — 1.000.000 TL"));
        QVERIFY(table(1).isFree());
        QCOMPARE(window(1).windowTitle(), QStringLiteral("Tarmuno (boş)"));
        QVERIFY(!window(1).findChild<QAction*>(QStringLiteral("Hesap"))->isEnabled());
        QCOMPARE(text(1, "Ücret"), QStringLiteral("0"));
        QCOMPARE(rows().size(), std::size_t{1});
        QCOMPARE(rows()[0].state(), StayState::Kapandi);
        QCOMPARE(rows()[0].fee, 1000000);

        pass(600);  // the table stands empty
        QCOMPARE(rows().size(), std::size_t{1});
        trigger(1, "Şimdi");  // the next customer sits down
        QVERIFY(!table(1).isFree());
        QVERIFY(window(1).findChild<QAction*>(QStringLiteral("Hesap"))->isEnabled());
        QVERIFY(takeAmount(1).isEmpty());  // nothing was billed
        QCOMPARE(text(1, "Başlangıç"), QStringLiteral("10:10"));
        QCOMPARE(text(1, "Ücret"), QStringLiteral("0"));
        // The new customer is on the floor from the start, at a fee of 0.
        QCOMPARE(rows().size(), std::size_t{2});
        QCOMPARE(rows()[1].state(), StayState::Acik);
        QCOMPARE(rows()[1].fee, 0);
        QCOMPARE(table(1).stayOpened(), (DateTime{{2026, 12, 24}, 10, 10, 0}));

        // Ctrl+N on a busy table: the next customer now, the box the same.
        pass(3600);
        QVERIFY(press(1, Qt::Key_N, Qt::ControlModifier));
        QCOMPARE(takeAmount(1), QStringLiteral("Masa 1: 1 sa — 500.000 TL"));
        QCOMPARE(rows().size(), std::size_t{2});
        QCOMPARE(rows()[1].start, std::string("10:10"));
        QCOMPARE(rows()[1].opened, (DateTime{{2026, 12, 24}, 10, 10, 0}));
        QVERIFY(!table(1).isFree());
    }

    // A start typed into a free table starts its stay.
    void typingAStartMakesAFreeTableBusy() {
        QVERIFY(windows_->open(&window(1)));
        field(2, "Başlangıç")->setText("09:30");
        QVERIFY(!table(2).isFree());
        QCOMPARE(window(2).windowTitle(), QStringLiteral("Masa 2"));
        QCOMPARE(text(2, "Ücret"), QStringLiteral("250000"));
        TARMUNO_TRY_COMPARE(rows().size(), std::size_t{1});  // kept open after the pause
        QCOMPARE(rows()[0].window, 2);
        QCOMPARE(rows()[0].state(), StayState::Acik);
    }

    // An empty or unreadable time is never billed: the notice names the
    // field, nothing is written and the stay goes on as it stands.
    void unreadableTimesAreRefused_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("named");
        QTest::newRow("empty exit, Ctrl+N") << "08:00" << "" << "Şimdi" << "Çıkış saati boş";
        QTest::newRow("a space for the exit, Hesap") << "08:00" << " " << "Hesap" << "Çıkış saati okunamıyor";
        QTest::newRow("empty start, Hesap") << "" << "10:00" << "Hesap" << "Başlangıç saati boş";
        QTest::newRow("letters in the start, Ctrl+N") << "0a:00" << "10:00" << "Şimdi" << "Başlangıç saati okunamıyor";
        QTest::newRow("no such hour, Hesap") << "25:00" << "10:00" << "Hesap" << "Başlangıç saati okunamıyor";
        QTest::newRow("no such minute, Ctrl+N") << "08:00" << "10:75" << "Şimdi" << "Çıkış saati okunamıyor";
    }
    void unreadableTimesAreRefused() {
        QFETCH(QString, start);
        QFETCH(QString, exit);
        QFETCH(QString, how);
        QFETCH(QString, named);
        typeStay(1, "08:00", "10:00");
        TARMUNO_TRY_COMPARE(rows().size(), std::size_t{1});
        field(1, "Başlangıç")->setText(start);
        field(1, "Çıkış")->setText(exit);
        const std::vector<Stay> before = rows();
        trigger(1, how.toUtf8().constData());
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(messages_.notices[0]).startsWith(named),
                 messages_.notices[0].c_str());
        QVERIFY(takeAmount(1).isEmpty());
        for (const Stay& stay : rows()) QCOMPARE(stay.state(), StayState::Acik);
        QCOMPARE(rows().size(), before.size());
        QVERIFY(!table(1).isFree());
        QCOMPARE(text(1, "Başlangıç"), start);
        messages_ = {};
    }

    // Twelve hours or more is asked about first: "Vazgeç" bills nothing.
    void aStayOfTwelveHoursIsAskedAbout() {
        typeStay(1, "22:00", "10:28");
        QCOMPARE(text(1, "Ücret"), QStringLiteral("6250000"));
        {
            const testing::Answer no(QStringLiteral("Vazgeç"));
            QVERIFY(!table(1).bill());
            QCOMPARE(no.asked.size(), 1);
            QVERIFY2(no.asked[0].contains(QStringLiteral("12 sa 28 dk — 6.250.000 TL")),
                     qPrintable(no.asked[0]));
        }
        QVERIFY(!table(1).isFree());
        for (const Stay& stay : rows()) QCOMPARE(stay.state(), StayState::Acik);
        {
            const testing::Answer yes(QStringLiteral("Hesabı yaz"));
            QVERIFY(table(1).bill());
            QCOMPARE(yes.asked.size(), 1);
        }
        QCOMPARE(takeAmount(1), QStringLiteral("Masa 1: 12 sa 28 dk — 6.250.000 TL"));
        QCOMPARE(rows().back().state(), StayState::Kapandi);
        // Eleven hours and a half are billed without a question.
        trigger(1, "Şimdi");
        typeStay(1, "22:00", "09:30");
        const testing::Answer unasked(QStringLiteral("Vazgeç"));
        QVERIFY(table(1).bill());
        QVERIFY(unasked.asked.isEmpty());
    }

    // Closing a busy table's window asks: "Vazgeç" keeps it, "Açık bırak"
    // leaves the stay open for a later start, "Hesap" bills it.
    void closingABusyTablesWindowAsks() {
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(windows_->open(&window(2)));
        typeStay(1, "08:00", "10:00");
        typeStay(2, "09:00", "10:00");
        field(3, "Başlangıç")->setText("09:30");
        {
            const testing::Answer cancel(QStringLiteral("Vazgeç"));
            QVERIFY(!window(1).close());
            QCOMPARE(cancel.asked.size(), 1);
            QVERIFY2(cancel.asked[0].startsWith(
                         QStringLiteral("Masa 1: kalış sürüyor (2 sa — 1.000.000 TL)")),
                     qPrintable(cancel.asked[0]));
        }
        QVERIFY(windows_->window(1)->isVisible());
        {
            const testing::Answer leaveOpen(QStringLiteral("Açık bırak"));
            QVERIFY(window(2).close());
            TARMUNO_TRY_VERIFY(!windows_->window(2));
        }
        {
            const testing::Answer bill(QStringLiteral("Hesap"));
            QVERIFY(window(3).close());
            TARMUNO_TRY_VERIFY(!windows_->window(3));
        }
        // The amount stays on the screen, though its window went.
        QMessageBox* alone = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QStringLiteral("Hesap") && top->isVisible()) {
                alone = qobject_cast<QMessageBox*>(top);
            }
        }
        QVERIFY(alone);
        QCOMPARE(alone->text(), QStringLiteral("Masa 3: 30 dk — 250.000 TL"));
        alone->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
        std::map<int, Stay> byWindow;
        for (const Stay& stay : rows()) byWindow[stay.window] = stay;
        QCOMPARE(byWindow.at(2).state(), StayState::Acik);
        QCOMPARE(byWindow.at(2).exit, std::string("10:00"));
        QCOMPARE(byWindow.at(3).state(), StayState::Kapandi);
        QCOMPARE(byWindow.at(3).fee, 250000);
        // A free table's window closes without a question, with Ctrl+W too.
        table(1).setFree();
        const testing::Answer unasked(QStringLiteral("Vazgeç"));
        QVERIFY(press(1, Qt::Key_W, Qt::ControlModifier));
        TARMUNO_TRY_VERIFY(windows_->numbers().isEmpty());
        QVERIFY(unasked.asked.isEmpty());
    }

    // A stay left open ("Açık bırak") stays on the floor: "Masalar" lists it
    // busy with its running fee, and Enter on its row or opening its number
    // brings it back to its own table; the ledger holds it once, through
    // every try and a restart.
    void aStayLeftOpenStaysOnTheFloor() {
        windows_.reset();
        data_ = std::make_unique<QTemporaryDir>();
        sqlite_ = std::make_unique<SqliteLedger>((data_->path() + "/defter.sqlite").toStdString(),
                                                 messages_);
        startWindows();
        windows_->restoreRunning(*sqlite_, clock_);  // as the program's start does
        const auto openOnTwo = [this] {
            std::vector<Stay> open;
            for (const Stay& stay : sqlite_->day({2026, 12, 24})) {
                if (!stay.closed && stay.window == 2) open.push_back(stay);
            }
            return open;
        };
        const auto leaveOpen = [this] {
            const testing::Answer keep(QStringLiteral("Açık bırak"));
            QVERIFY(press(2, Qt::Key_W, Qt::ControlModifier));
            TARMUNO_TRY_VERIFY(!windows_->window(2));
            QCOMPARE(keep.asked.size(), 1);
        };
        QVERIFY(windows_->open(&window(1)));
        typeStay(2, "09:00", "10:00");
        leaveOpen();
        QCOMPARE(openOnTwo().size(), std::size_t{1});
        const std::int64_t row = openOnTwo()[0].id;

        TablesWindow* tables = windows_->showTables();
        auto* list = tables->findChild<QTableWidget*>(QStringLiteral("Masa listesi"));
        const auto rowOf = [list](int number) {
            for (int r = 0; r < list->rowCount(); ++r) {
                if (list->item(r, 0)->text() != QString::number(number)) continue;
                QStringList cells;
                for (int c = 0; c < list->columnCount(); ++c) cells << list->item(r, c)->text();
                return cells.join(QLatin1Char('|'));
            }
            return QString();
        };
        QCOMPARE(rowOf(2), QStringLiteral("2|dolu|09:00|1 sa|500.000 TL|500.000 TL"));
        QVERIFY2(tables->summary().endsWith(QStringLiteral("Toplam: 500.000 TL")), qPrintable(tables->summary()));
        pass(1800);  // it runs on with the clock
        QCOMPARE(rowOf(2), QStringLiteral("2|dolu|09:00|1 sa 30 dk|500.000 TL|750.000 TL"));

        // Enter on its row: back at table 2, busy, the same row.
        tables->selectTable(2);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(windows_->window(2));
        QVERIFY(!table(2).isFree());
        QCOMPARE(text(2, "Başlangıç"), QStringLiteral("09:00"));
        QCOMPARE(table(2).shownStayRow(), row);

        // Left open again, "Yeni masa" opens table 2 with it, not free.
        leaveOpen();
        tables->findChild<QPushButton*>(QStringLiteral("Yeni masa"))->click();
        QVERIFY(windows_->window(2));
        QVERIFY(!table(2).isFree());
        QCOMPARE(text(2, "Başlangıç"), QStringLiteral("09:00"));
        QCOMPARE(table(2).shownStayRow(), row);
        QCOMPARE(openOnTwo().size(), std::size_t{1});

        // Through Ctrl+Q and a restart it comes back once.
        {
            const testing::Answer quit(QStringLiteral("Açık bırak ve çık"));
            QVERIFY(press(2, Qt::Key_Q, Qt::ControlModifier));
            TARMUNO_TRY_VERIFY(windows_->numbers().isEmpty());
        }
        windows_.reset();
        startWindows();
        windows_->restoreRunning(*sqlite_, clock_);
        QVERIFY(windows_->window(2));
        QCOMPARE(table(2).shownStayRow(), row);
        QCOMPARE(openOnTwo().size(), std::size_t{1});
        QCOMPARE(openOnTwo()[0].id, row);
        messages_.notices.clear();  // which stays came back
    }

    // A tariff's stay left open runs on in "Masalar" as its window would
    // price it: by its own version (a newer one published since changes
    // nothing), its table's class and its pauses, at the clock's minute.
    void aTariffsStayLeftOpenRunsOnInTheTablesWindow() {
        windows_.reset();
        data_ = std::make_unique<QTemporaryDir>();
        sqlite_ = std::make_unique<SqliteLedger>((data_->path() + "/defter.sqlite").toStdString(),
                                                 messages_);
        Tariff tariff;
        tariff.name = "Salon";
        tariff.houseRate = 500000;
        tariff.bands = {{"Sabah", kEveryDay, std::nullopt, 0, 10 * 60 + 30, 300000}};
        tariff.classes = {{"Snooker", {{"Snooker", kEveryDay, std::nullopt, 0, 0, 1200000}}}};
        QVERIFY(sqlite_->publish(tariff));
        priceByLedger_ = true;
        startWindows();
        windows_->setTariffStore(sqlite_.get());
        windows_->restoreRunning(*sqlite_, clock_);
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(windows_->open(&window(2)));
        table(2).setTableClass("Snooker");
        typeStay(2, "09:00", "10:00");
        typeStay(3, "09:00", "10:00");
        QCOMPARE(text(2, "Ücret"), QStringLiteral("1200000"));
        QVERIFY(press(2, Qt::Key_P, Qt::ControlModifier));  // a pause from 10:00 to 10:30
        pass(1800);
        QVERIFY(press(2, Qt::Key_P, Qt::ControlModifier));
        QVERIFY(!table(2).isPaused());
        for (const int number : {2, 3}) {
            const testing::Answer keep(QStringLiteral("Açık bırak"));
            QVERIFY(press(number, Qt::Key_W, Qt::ControlModifier));
            TARMUNO_TRY_VERIFY(!windows_->window(number));
            QCOMPARE(keep.asked.size(), 1);
        }
        tariff.bands[0].rate = 100000;
        QVERIFY(sqlite_->publish(tariff));

        TablesWindow* tables = windows_->showTables();
        auto* list = tables->findChild<QTableWidget*>(QStringLiteral("Masa listesi"));
        const auto rowOf = [list](int number) {
            for (int r = 0; r < list->rowCount(); ++r) {
                if (list->item(r, 0)->text() != QString::number(number)) continue;
                QStringList cells;
                for (int c = 0; c < list->columnCount(); ++c) cells << list->item(r, c)->text();
                return cells.join(QLatin1Char('|'));
            }
            return QString();
        };
        pass(1800);  // 11:00
        // 90 dk played of 120, at the class's rate.
        QCOMPARE(rowOf(2), QStringLiteral("2|dolu|09:00|2 sa|500.000 TL|1.800.000 TL"));
        // 09:00–10:30 Sabah 450.000, then the house rate 250.000.
        QCOMPARE(rowOf(3), QStringLiteral("3|dolu|09:00|2 sa|500.000 TL|700.000 TL"));
        QVERIFY2(tables->summary().endsWith(QStringLiteral("Toplam: 2.500.000 TL")),
                 qPrintable(tables->summary()));
        messages_.notices.clear();
    }

    // A stay left open before a long holiday is on the floor when the hall
    // opens again: brought back at the start and listed busy. Its table's
    // one open stay is the one it shows, so the table's next stay has a row.
    void aStayLeftOpenDaysAgoIsBackAtItsTable() {
        useLedgerFile();
        Stay old;
        old.window = 3;
        old.opened = {{2026, 12, 19}, 22, 0, 0};  // five days before
        old.start = "22:00";
        old.exit = "23:00";
        old.minutes = 60;
        old.rate = 500000;
        old.fee = 500000;
        QVERIFY(sqlite_->save(old));
        windows_.reset();
        startWindows();
        windows_->restoreRunning(*sqlite_, clock_);
        QVERIFY(windows_->window(3));
        QCOMPARE(table(3).shownStayRow(), old.id);
        QCOMPARE(text(3, "Başlangıç"), QStringLiteral("22:00"));
        TablesWindow* tables = windows_->showTables();
        auto* list = tables->findChild<QTableWidget*>(QStringLiteral("Masa listesi"));
        QStringList busy;
        for (int r = 0; r < list->rowCount(); ++r) {
            if (list->item(r, 1)->text() == QStringLiteral("dolu")) busy << list->item(r, 0)->text();
        }
        QCOMPARE(busy, QStringList{QStringLiteral("3")});
        messages_.notices.clear();  // which stays came back
    }

    // A stay the clerk started is on the floor from its first second, its
    // fee still 0: after a crash (the windows gone without closing, the
    // ledger file opened afresh) it is back busy at its own table, with its
    // start and rate, in the notice and in "Masalar". The same for a stay
    // moved by "Taşı" at once.
    void aStayStartedComesBackAfterACrashBeforeItCostsAnything() {
        useLedgerFile();
        const QString file = data_->path() + "/defter.sqlite";
        const auto crashAndRestart = [&] {
            windows_.reset();
            sqlite_ = std::make_unique<SqliteLedger>(file.toStdString(), messages_);
            messages_.notices.clear();
            startWindows();
            windows_->restoreRunning(*sqlite_, clock_);
        };
        window(1).setRatePosition(13);  // 650.000, stored
        QVERIFY(press(1, Qt::Key_N, Qt::ControlModifier));
        QVERIFY(table(1).isStarted());
        QCOMPARE(text(1, "Ücret"), QStringLiteral("0"));
        store_.values[{"Tarmuno", "Genel", "SaatÜcreti"}] = "500000";
        crashAndRestart();
        QVERIFY(table(1).isStarted());
        QCOMPARE(text(1, "Başlangıç"), QStringLiteral("10:00"));
        QCOMPARE(text(1, "SaatÜcreti"), QStringLiteral("650000"));
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(messages_.notices[0]),
                 QStringLiteral("Yarım kalan kalışlar geri geldi:\nMasa 1: başlangıç 10:00, saat ücreti 650.000 TL"));
        TablesWindow* tables = windows_->showTables();
        QCOMPARE(overviewRow(*tables, 0), QStringLiteral("1|dolu|10:00|0 dk|650.000 TL|0 TL"));
        QVERIFY2(tables->summary().startsWith(QStringLiteral("Dolu masa: 1")), qPrintable(tables->summary()));

        // Its start corrected to the exit, its fee is 0 again: still busy.
        pass(3600);
        typeStay(1, "11:00", "11:00");
        TARMUNO_TRY_VERIFY(!fileRows().empty() && fileRows()[0].start == "11:00");
        QCOMPARE(fileRows().size(), std::size_t{1});
        QCOMPARE(fileRows()[0].state(), StayState::Acik);
        crashAndRestart();
        QVERIFY(table(1).isStarted());
        QCOMPARE(text(1, "Başlangıç"), QStringLiteral("11:00"));

        // Started at table 2 and moved to 5 in its first second.
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(press(2, Qt::Key_N, Qt::ControlModifier));
        tables = windows_->showTables();
        tables->selectTable(2);
        moveSelected(*tables, 5);
        QVERIFY(table(5).isStarted());
        crashAndRestart();
        QVERIFY(windows_->window(5));
        QVERIFY(table(5).isStarted());
        QCOMPARE(text(5, "Başlangıç"), QStringLiteral("11:00"));
        QVERIFY(!windows_->window(2) || !table(2).isStarted());
        std::vector<int> open;
        for (const Stay& stay : fileRows()) {
            if (!stay.closed) open.push_back(stay.window);
        }
        QCOMPARE(open, (std::vector<int>{1, 5}));
        messages_.notices.clear();
    }

    // Ctrl+Q asks once for every busy table and leaves their stays open.
    void quittingAsksOnceForEveryBusyTable() {
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(windows_->open(&window(2)));
        typeStay(1, "08:00", "10:00");
        typeStay(3, "09:00", "10:00");
        const testing::Answer leaveOpen(QStringLiteral("Açık bırak ve çık"));
        QVERIFY(press(2, Qt::Key_Q, Qt::ControlModifier));
        TARMUNO_TRY_VERIFY(windows_->numbers().isEmpty());
        QCOMPARE(leaveOpen.asked.size(), 1);
        QVERIFY2(leaveOpen.asked[0].startsWith(QStringLiteral("2 masada kalış sürüyor (Masa 1, 3)")),
                 qPrintable(leaveOpen.asked[0]));
        QCOMPARE(rows().size(), std::size_t{2});
        for (const Stay& stay : rows()) QCOMPARE(stay.state(), StayState::Acik);
        // What was open is what the next start opens, once the set is gone too.
        QCOMPARE(WindowSet::readNumbers(folder_->path() + "/pencereler"), (QList<int>{1, 2, 3}));
        windows_.reset();
        QCOMPARE(WindowSet::readNumbers(folder_->path() + "/pencereler"), (QList<int>{1, 2, 3}));
    }

    // The stays left running come back at start, each at its own table, with
    // its own start and rate; the stored rate is left as it is.
    void runningStaysComeBackWithTheirOwnRate() {
        windows_.reset();
        const auto running = [&](int number, const char* start, std::int64_t rate, int hour) {
            Stay stay;
            stay.opened = {{2026, 12, 24}, hour, 0, 0};
            stay.start = start;
            stay.exit = "09:59";
            stay.rate = rate;
            stay.fee = 50000;
            stay.window = number;
            QVERIFY(ledger_.save(stay));
        };
        running(1, "08:00", 600000, 8);
        running(3, "09:00", 750000, 9);
        Stay billed;  // a billed one stays billed
        billed.opened = {{2026, 12, 24}, 7, 0, 0};
        billed.closed = DateTime{{2026, 12, 24}, 7, 30, 0};
        billed.start = "07:00";
        billed.exit = "07:30";
        billed.rate = 500000;
        billed.fee = 250000;
        billed.window = 2;
        QVERIFY(ledger_.save(billed));
        startWindows();
        windows_->restoreRunning(ledger_, clock_);
        QCOMPARE(windows_->numbers(), (QList<int>{1, 3}));
        QCOMPARE(text(1, "Başlangıç"), QStringLiteral("08:00"));
        QCOMPARE(text(1, "SaatÜcreti"), QStringLiteral("600000"));
        QCOMPARE(text(1, "Ücret"), QStringLiteral("1200000"));
        QCOMPARE(text(3, "Başlangıç"), QStringLiteral("09:00"));
        QCOMPARE(text(3, "SaatÜcreti"), QStringLiteral("750000"));
        QCOMPARE(text(3, "Çıkış"), QStringLiteral("10:00"));  // tracking: the clock's
        QVERIFY(!table(3).isFree());
        QVERIFY(field(3, "SaatÜcreti")->toolTip().contains(QStringLiteral("kayıtlı saat ücreti 500000")));
        QCOMPARE(store_.values.at({"Tarmuno", "Genel", "SaatÜcreti"}), std::string("500000"));
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(messages_.notices[0]),
                 QStringLiteral("Yarım kalan kalışlar geri geldi:\nMasa 1: başlangıç 08:00, saat "
                                "ücreti 600.000 TL\n"
                                "Masa 3: başlangıç 09:00, saat ücreti 750.000 TL"));
        // Billed, it is the same row at its own rate, and the table takes
        // the stored rate back.
        QVERIFY(table(3).bill());
        QCOMPARE(takeAmount(3), QStringLiteral("Masa 3: 1 sa — 750.000 TL"));
        std::map<int, Stay> byWindow;
        for (const Stay& stay : rows()) byWindow[stay.window] = stay;
        QCOMPARE(byWindow.at(3).rate, 750000);
        QCOMPARE(byWindow.at(3).state(), StayState::Kapandi);
        QCOMPARE(byWindow.at(3).opened, (DateTime{{2026, 12, 24}, 9, 0, 0}));
        QCOMPARE(byWindow.at(2), billed);
        QCOMPARE(text(3, "SaatÜcreti"), QStringLiteral("500000"));
        QCOMPARE(store_.values.at({"Tarmuno", "Genel", "SaatÜcreti"}), std::string("500000"));
        QCOMPARE(rows().size(), std::size_t{3});
        messages_ = {};
    }

    // A stay moves only to a free table a window can have: onto a busy one
    // or past the last number it stays where it is; to a number with no
    // window one opens, and is open at the next start.
    void aStayMovesOnlyToAFreeTable() {
        QVERIFY(windows_->open(&window(1)));
        typeStay(1, "08:00", "10:00");
        typeStay(2, "09:00", "10:00");
        for (const int to : {2, WindowSet::kMaxWindows + 1, 0}) {
            QVERIFY2(!windows_->move(1, to), qPrintable(QString::number(to)));
            QCOMPARE(text(1, "Başlangıç"), QStringLiteral("08:00"));
            QCOMPARE(text(2, "Başlangıç"), QStringLiteral("09:00"));
            QCOMPARE(windows_->numbers(), (QList<int>{1, 2}));
        }
        QVERIFY(windows_->move(1, 5));
        QVERIFY(table(1).isFree());
        QCOMPARE(text(5, "Başlangıç"), QStringLiteral("08:00"));
        QCOMPARE(windows_->numbers(), (QList<int>{1, 2, 5}));
        TARMUNO_TRY_COMPARE(WindowSet::readNumbers(folder_->path() + "/pencereler"),
                            (QList<int>{1, 2, 5}));
        // The last number a window can have is one: the stay goes on there.
        QVERIFY(windows_->move(5, WindowSet::kMaxWindows));
        QVERIFY(table(5).isFree());
        QCOMPARE(text(WindowSet::kMaxWindows, "Başlangıç"), QStringLiteral("08:00"));
        QCOMPARE(windows_->numbers(), (QList<int>{1, 2, 5, WindowSet::kMaxWindows}));
    }

    // A stay begun before midnight comes back the day after; of two left
    // running at one table the later is the one shown; a row naming a table
    // no window can have opens none.
    void runningStaysComeBackFromYesterdayAtTheirTables() {
        windows_.reset();
        const auto running = [&](int number, const Date& day, int hour, const char* start) {
            Stay stay;
            stay.opened = {day, hour, 0, 0};
            stay.start = start;
            stay.exit = start;
            stay.rate = 500000;
            stay.window = number;
            QVERIFY(ledger_.save(stay));
        };
        const Date yesterday{2026, 12, 23};
        const Date today{2026, 12, 24};
        running(4, yesterday, 23, "23:00");
        running(2, yesterday, 22, "22:00");
        running(2, today, 8, "08:30");
        running(0, today, 9, "09:00");
        running(WindowSet::kMaxWindows + 1, today, 9, "09:00");
        startWindows();
        windows_->restoreRunning(ledger_, clock_);
        QCOMPARE(windows_->numbers(), (QList<int>{1, 2, 4}));
        // The windows it opened are open at the next start too.
        TARMUNO_TRY_COMPARE(WindowSet::readNumbers(folder_->path() + "/pencereler"),
                            (QList<int>{1, 2, 4}));
        QCOMPARE(text(4, "Başlangıç"), QStringLiteral("23:00"));
        QCOMPARE(text(4, "Ücret"), QStringLiteral("5500000"));  // 11 hours, to 10:00
        QCOMPARE(text(2, "Başlangıç"), QStringLiteral("08:30"));
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QCOMPARE(
            QString::fromStdString(messages_.notices[0]),
            QStringLiteral("Yarım kalan kalışlar geri geldi:\nMasa 2: başlangıç 08:30, saat "
                           "ücreti 500.000 TL\nMasa 4: başlangıç 23:00, saat ücreti 500.000 TL\n"
                           "Masa 2: bir kalış daha açık (başlangıç 22:00); Gün Defteri'nde "
                           "sürüyor, boş bir masada devam ettirilebilir."));
        messages_ = {};
    }

    // "Devam ettir" brings a stay back at its own rate, though the rate
    // stored has changed since; the stored rate stays as it is.
    void aResumedStayKeepsItsOwnRate() {
        window(1).setRatePosition(12);  // 600000, stored
        typeStay(1, "08:00", "09:00");
        QVERIFY(table(1).bill());
        QCOMPARE(takeAmount(1), QStringLiteral("Masa 1: 1 sa — 600.000 TL"));
        window(1).setRatePosition(10);  // 500000, stored
        trigger(1, "Şimdi");
        auto* ledgerWindow = [&] {
            trigger(1, "Gün Defteri");
            return window(1).findChild<LedgerWindow*>();
        }();
        QCOMPARE(ledgerWindow->selectedStay()->rate, 600000);
        {
            const testing::Answer reopen(QStringLiteral("Devam ettir"));
            ledgerWindow->findChild<QPushButton*>(QStringLiteral("Devam ettir"))->click();
            QCOMPARE(reopen.asked.size(), 1);
        }
        QCOMPARE(text(1, "Başlangıç"), QStringLiteral("08:00"));
        QCOMPARE(text(1, "SaatÜcreti"), QStringLiteral("600000"));
        QCOMPARE(text(1, "Ücret"), QStringLiteral("1200000"));
        QCOMPARE(store_.values.at({"Tarmuno", "Genel", "SaatÜcreti"}), std::string("500000"));
    }

    // A stay begins when its start says, though the clock moves on while
    // the event runs: the event reads it once.
    void aStaysOpeningAndItsStartAreOneReading() {
        HurriedClock hurried;
        MemoryLedger ledger;
        const auto view = Table::open(store_, hurried, messages_);
        Table* table = Table::of(*view);
        table->keepStaysIn(ledger);
        view->findChild<QAction*>(QStringLiteral("Şimdi"))->trigger();
        const QString start = view->findChild<QLineEdit*>(QStringLiteral("Başlangıç"))->text();
        const DateTime opened = table->stayOpened();
        QCOMPARE(QStringLiteral("%1:%2").arg(opened.hour, 2, 10, QLatin1Char('0')).arg(opened.minute, 2, 10, QLatin1Char('0')),
                 start);
        QCOMPARE(view->findChild<QLineEdit*>(QStringLiteral("Çıkış"))->text(), start);
    }

    // An open Gün Defteri shows what another window billed within a second.
    void anOpenGunDefteriShowsAnotherWindowsBill() {
        QVERIFY(windows_->open(&window(1)));
        trigger(1, "Gün Defteri");
        auto* ledgerWindow = window(1).findChild<LedgerWindow*>();
        QVERIFY(ledgerWindow && ledgerWindow->isVisible());
        auto* rowsShown = ledgerWindow->findChild<QTableView*>(QStringLiteral("Kalışlar"));
        const int before = rowsShown->model()->rowCount();
        typeStay(2, "09:00", "10:00");
        QVERIFY(table(2).bill());
        QVERIFY(QTest::qWaitFor([&] { return rowsShown->model()->rowCount() == before + 1; }, 1000));
    }

    // "Masalar": a row a table, the busy ones' count and running total
    // above, updated as the tables tick; its buttons act on the row chosen.
    void theOverviewShowsEveryTableAndActsOnTheChosenOne() {
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(windows_->open(&window(2)));
        typeStay(1, "08:00", "10:00");
        QVERIFY(press(1, Qt::Key_M, Qt::ControlModifier));
        TablesWindow* tables = windows_->tablesWindow();
        QVERIFY(tables && tables->isVisible());
        auto* list = tables->findChild<QTableWidget*>(QStringLiteral("Masa listesi"));
        const auto rowText = [&](int row) {
            QStringList cells;
            for (int column = 0; column < list->columnCount(); ++column) {
                cells << list->item(row, column)->text();
            }
            return cells.join(QLatin1Char('|'));
        };
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(rowText(0), QStringLiteral("1|dolu|08:00|2 sa|500.000 TL|1.000.000 TL"));
        QCOMPARE(rowText(1), QStringLiteral("2|boş||||"));
        QCOMPARE(tables->summary(), QStringLiteral("Dolu masa: 1   Toplam: 1.000.000 TL"));
        // Each cell read with its header, the row a cell at a time: never
        // the whole row for every cell.
        const auto spokenRow = [&](int row) {
            QStringList cells;
            for (int column = 0; column < list->columnCount(); ++column) {
                cells << list->item(row, column)->data(Qt::AccessibleTextRole).toString();
            }
            return cells.join(QLatin1Char('|'));
        };
        QCOMPARE(spokenRow(0), QStringLiteral("Masa 1|Durum dolu|Başlangıç 08:00|Süre 2 sa|"
                                              "Saat ücreti 500.000 TL|Ücret 1.000.000 TL"));
        QCOMPARE(spokenRow(1), QStringLiteral("Masa 2|Durum boş||||"));

        // "Başlat" on a free table; the ticks move the fees and the total.
        tables->selectTable(3);
        auto* start = tables->findChild<QPushButton*>(QStringLiteral("Başlat"));
        QVERIFY(start->isEnabled());
        QVERIFY(!tables->findChild<QPushButton*>(QStringLiteral("Hesap"))->isEnabled());
        start->click();
        QVERIFY(!table(3).isFree());
        pass(3600);
        QCOMPARE(rowText(0), QStringLiteral("1|dolu|08:00|3 sa|500.000 TL|1.500.000 TL"));
        QCOMPARE(rowText(2), QStringLiteral("3|dolu|10:00|1 sa|500.000 TL|500.000 TL"));
        QCOMPARE(tables->summary(), QStringLiteral("Dolu masa: 2   Toplam: 2.000.000 TL"));

        // "Taşı": table 3's stay goes on at table 2, its row with it.
        TARMUNO_TRY_COMPARE(rows().size(), std::size_t{2});
        QTimer::singleShot(0, [] {
            auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!ask) return;
            ask->setIntValue(2);
            ask->accept();
        });
        tables->selectTable(3);
        tables->findChild<QPushButton*>(QStringLiteral("Taşı"))->click();
        QVERIFY(table(3).isFree());
        QVERIFY(!table(2).isFree());
        QCOMPARE(text(2, "Başlangıç"), QStringLiteral("10:00"));
        QCOMPARE(rows().size(), std::size_t{2});
        // Table 3's row was written at its start, before table 1's.
        const std::vector<Stay> moved = rows();
        QCOMPARE(moved[0].start, std::string("10:00"));
        QCOMPARE(moved[0].window, 2);
        QCOMPARE(moved[1].window, 1);
        QCOMPARE(tables->selectedTable(), 2);

        // "Hesap" bills it; Enter raises the chosen table's window.
        tables->findChild<QPushButton*>(QStringLiteral("Hesap"))->click();
        QCOMPARE(takeAmount(2), QStringLiteral("Masa 2: 1 sa — 500.000 TL"));
        QCOMPARE(tables->summary(), QStringLiteral("Dolu masa: 1   Toplam: 1.500.000 TL"));
        tables->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tables));
        tables->selectTable(2);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(QTest::qWaitForWindowActive(&window(2)));

        // "Yeni masa" opens the lowest free number, free.
        QVERIFY(window(2).close());
        TARMUNO_TRY_COMPARE(list->rowCount(), 2);
        tables->findChild<QPushButton*>(QStringLiteral("Yeni masa"))->click();
        QCOMPARE(windows_->numbers(), (QList<int>{1, 2, 3}));
        QVERIFY(table(2).isFree());
        QCOMPARE(tables->selectedTable(), 2);

        // Every control has its mnemonic.
        for (const char* name : {"Başlat", "Hesap", "Taşı", "Yeni masa", "Vardiya kapat"}) {
            const QString caption = tables->findChild<QPushButton*>(QString::fromUtf8(name))->text();
            QVERIFY2(caption.contains(QLatin1Char('&')), qPrintable(caption));
        }
    }

    // "Vardiya kapat" from the overview: the till's close over every table.
    void theOverviewClosesTheShift() {
        windows_.reset();
        data_ = std::make_unique<QTemporaryDir>();
        sqlite_ = std::make_unique<SqliteLedger>((data_->path() + "/defter.sqlite").toStdString(),
                                                 messages_);
        startWindows();
        store_.values[{"Tarmuno", "Genel", "İşletme"}] = "Yıldız Bilardo";
        typeStay(1, "08:00", "10:00");
        QVERIFY(table(1).bill());
        QCOMPARE(takeAmount(1), QStringLiteral("Masa 1: 2 sa — 1.000.000 TL"));
        TablesWindow* tables = windows_->showTables();
        QString shown;
        QStringList asked;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ShiftCloseDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->findChild<QLineEdit*>(QStringLiteral("Sayılan nakit"))->setText("1.000.000");
            const testing::Answer confirm(QStringLiteral("Vardiyayı kapat"));
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->objectName() == QStringLiteral("Vardiyayı kapat")) button->click();
            }
            asked = confirm.asked;
            shown = dialog->findChild<QPlainTextEdit*>(QStringLiteral("Rapor"))->toPlainText();
            dialog->reject();
        });
        tables->findChild<QPushButton*>(QStringLiteral("Vardiya kapat"))->click();
        // Asked once, since a Z report cannot be undone; headed with the business.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("geri alınamaz")), qPrintable(asked[0]));
        QVERIFY2(shown.startsWith(QStringLiteral("Yıldız Bilardo\nZ raporu 1\n")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("Masa 1: 1 kalış, 1.000.000 TL\n")));
        QVERIFY(shown.contains(QStringLiteral("Fark: 0 TL\n")));
        std::string problem;
        bool unknown = false;
        const auto stored = SqliteLedger::readShiftReport(
            (data_->path() + "/defter.sqlite").toStdString(), 1, problem, unknown);
        QVERIFY2(stored, problem.c_str());
        QCOMPARE(QString::fromStdString(*stored), shown);
    }

    // Ctrl+M from a table brings the overview up at that table's row with
    // the keys in the list, so Down moves at once; the same at every opening,
    // wherever the focus was left.
    void theOverviewOpensAtTheAskingTableWithTheKeysInTheList() {
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(windows_->open(&window(2)));
        for (const int from : {2, 2, 1}) {
            QVERIFY(press(from, Qt::Key_M, Qt::ControlModifier));
            TablesWindow* tables = windows_->tablesWindow();
            QVERIFY(tables);
            auto* list = tables->findChild<QTableWidget*>(QStringLiteral("Masa listesi"));
            TARMUNO_TRY_VERIFY(QApplication::focusWidget() == list);
            QCOMPARE(tables->selectedTable(), from);
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(tables->selectedTable(), from + 1);
            tables->findChild<QPushButton*>(QStringLiteral("Yeni masa"))->setFocus();
        }
    }

    // Open when the program ended, the overview is open at the next start.
    void theOverviewIsKeptOpenAcrossAStart() {
        const QString kept = WindowSet::tablesStateFileName(folder_->path() + "/pencereler");
        QVERIFY(!windows_->tablesWereOpen());
        windows_->showTables();
        QVERIFY(QFileInfo(kept).isFile());
        windows_.reset();  // the program ends with it open
        startWindows();
        QVERIFY(windows_->tablesWereOpen());
        windows_->showTables()->close();  // closed by the user
        TARMUNO_TRY_VERIFY(!QFileInfo(kept).exists());
        QVERIFY(!windows_->tablesWereOpen());
    }

    // The clock's tick writes the running stay at most once a minute: the
    // exit it moves is not written again after the user's pause as well.
    void aTickIsWrittenOnceAMinuteNotAfterAPause() {
        clock_.set(10, 5, 25);
        typeStay(1, "08:00", "09:00");
        TARMUNO_TRY_COMPARE(rows().size(), std::size_t{1});
        QCOMPARE(rows()[0].exit, std::string("09:00"));
        pass(10);  // 10:05:35: the exit follows the clock again
        QCOMPARE(text(1, "Çıkış"), QStringLiteral("10:05"));
        QTest::qWait(1800);  // past the 600 ms pause after which a typed exit is written, three times
        QCOMPARE(rows()[0].exit, std::string("09:00"));
        pass(30);  // 10:06:05, a minute on
        QCOMPARE(rows()[0].exit, std::string("10:06"));
    }

    // A window's own stay is no other window's: its Gün Defteri may resume
    // it; another window's running stay it may not.
    void aStayIsShownElsewhereOnlyByAnotherWindow() {
        QVERIFY(windows_->open(&window(1)));
        typeStay(1, "08:00", "10:00");
        typeStay(2, "09:00", "10:00");
        TARMUNO_TRY_COMPARE(rows().size(), std::size_t{2});
        trigger(1, "Gün Defteri");
        auto* ledgerWindow = window(1).findChild<LedgerWindow*>();
        auto* list = ledgerWindow->findChild<QTableView*>(QStringLiteral("Kalışlar"));
        auto* resume = ledgerWindow->findChild<QPushButton*>(QStringLiteral("Devam ettir"));
        // Both running, under their heading.
        QCOMPARE(list->model()->rowCount(), 3);
        QSet<int> shownBy;
        for (int row = 1; row < 3; ++row) {
            list->selectRow(row);
            shownBy << ledgerWindow->selectedStay()->window;
            QCOMPARE(resume->isEnabled(), ledgerWindow->selectedStay()->window == 1);
        }
        QCOMPARE(shownBy, (QSet<int>{1, 2}));
    }

    // Once the window that showed a stay closes, another window's open Gün
    // Defteri may resume it at once, though it is not the active window.
    void aClosedWindowsStayMayBeResumedAtOnce() {
        QVERIFY(windows_->open(&window(1)));
        typeStay(1, "08:00", "10:00");
        TARMUNO_TRY_COMPARE(rows().size(), std::size_t{1});
        trigger(2, "Gün Defteri");
        auto* ledgerWindow = window(2).findChild<LedgerWindow*>();
        auto* resume = ledgerWindow->findChild<QPushButton*>(QStringLiteral("Devam ettir"));
        QCOMPARE(ledgerWindow->selectedStay()->window, 1);
        QVERIFY(!resume->isEnabled());
        QVERIFY(press(2, Qt::Key_F1, {}));  // another window is the active one
        QVERIFY(!ledgerWindow->isActiveWindow());
        {
            const testing::Answer leaveOpen(QStringLiteral("Açık bırak"));
            QVERIFY(window(1).close());
        }
        TARMUNO_TRY_VERIFY(!windows_->window(1));
        QVERIFY(!ledgerWindow->isActiveWindow());
        QVERIFY(resume->isEnabled());
    }

    // Where nothing places windows, a new one goes a step on from the one it
    // was opened from, even onto the spot it was first made at.
    void aNewWindowMayTakeTheSpotItWasMadeAt() {
        const QPoint made = Form01().pos();  // where every window is made
        window(1).move(made - WindowSet::kCascadeStep);
        Form01* second = windows_->open(&window(1));
        QVERIFY(second);
        QCOMPARE(second->pos(), made);
    }

    // Every number is taken: the user hears why nothing opened.
    void theHundredthWindowSaysWhyNothingOpens() {
        for (int number = 2; number <= WindowSet::kMaxWindows; ++number) {
            QVERIFY(windows_->open(&window(1)));
        }
        QVERIFY(messages_.notices.empty());
        QVERIFY(!windows_->open(&window(1)));
        QCOMPARE(windows_->numbers().size(), WindowSet::kMaxWindows);
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(messages_.notices[0]).startsWith(QStringLiteral("En çok 99 pencere")));
        messages_ = {};
    }
    // Window 1 opens as the calculator does, its fee growing with the exit,
    // but no customer sat there: nothing is written, "Masalar" leaves it out
    // of the total, and after a power cut nothing comes back. The clerk
    // starts its stay by a start typed in, by Ctrl+N (nothing billed) or by
    // "Hesap" (the stay shown billed).
    void theWindowAsItOpensIsNoCustomersStay_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("a start typed in") << "typed";
        QTest::newRow("Ctrl+N") << "Ctrl+N";
        QTest::newRow("Hesap") << "Hesap";
    }
    void theWindowAsItOpensIsNoCustomersStay() {
        QFETCH(QString, how);
        useLedgerFile();
        QVERIFY(!table(1).isFree());
        QVERIFY(!table(1).isStarted());
        pass(1200);
        QCOMPARE(text(1, "Başlangıç"), QStringLiteral("10:00"));
        QCOMPARE(text(1, "Çıkış"), QStringLiteral("10:20"));
        QCOMPARE(text(1, "Ücret"), QStringLiteral("150000"));
        QTest::qWait(1000);  // past the pause after which a stay is written
        QVERIFY(fileRows().empty());
        TablesWindow* tables = windows_->showTables();
        QCOMPARE(overviewRow(*tables, 0), QStringLiteral("1|başlamadı|10:00|20 dk|500.000 TL|150.000 TL"));
        QCOMPARE(tables->summary(), QStringLiteral("Dolu masa: 0   Toplam: 0 TL"));
        QVERIFY(!tables->windowIcon().isNull());  // the program's, as its windows have
        QVERIFY(tables->findChild<QPushButton*>(QStringLiteral("Başlat"))->isEnabled());
        QVERIFY(!tables->findChild<QPushButton*>(QStringLiteral("Taşı"))->isEnabled());

        // Killed now: the next start brings nothing back and says nothing.
        windows_.reset();
        startWindows();
        windows_->restoreRunning(*sqlite_, clock_);
        QVERIFY(messages_.notices.empty());
        QVERIFY(!table(1).isStarted());
        pass(1200);
        QCOMPARE(text(1, "Ücret"), QStringLiteral("150000"));

        if (how == "typed") {
            field(1, "Başlangıç")->setText("10:05");
            QVERIFY(table(1).isStarted());
            TARMUNO_TRY_COMPARE(fileRows().size(), std::size_t{1});
            QCOMPARE(fileRows()[0].start, std::string("10:05"));
            QCOMPARE(fileRows()[0].state(), StayState::Acik);
        } else if (how == "Ctrl+N") {
            QVERIFY(press(1, Qt::Key_N, Qt::ControlModifier));
            QVERIFY(table(1).isStarted());
            QVERIFY(takeAmount(1).isEmpty());  // nothing billed
            QCOMPARE(text(1, "Başlangıç"), QStringLiteral("10:40"));
            // On the floor at once, though it costs nothing yet.
            QCOMPARE(fileRows().size(), std::size_t{1});
            QCOMPARE(fileRows()[0].fee, 0);
            QCOMPARE(fileRows()[0].start, std::string("10:40"));
            QCOMPARE(fileRows()[0].state(), StayState::Acik);
        } else {
            QVERIFY(press(1, Qt::Key_Return, Qt::ControlModifier));
            QCOMPARE(takeAmount(1), QStringLiteral("Masa 1: 20 dk — 150.000 TL"));
            QCOMPARE(fileRows().size(), std::size_t{1});
            QCOMPARE(fileRows()[0].state(), StayState::Kapandi);
            QCOMPARE(fileRows()[0].fee, 150000);
            QVERIFY(table(1).isFree());
        }
    }

    // A start or exit that is no time of day keeps the calculator's own
    // figure in the window, but is never written as a running fee nor
    // counted in "Masalar"; put right, the stay is written.
    void aStayAtNoTimeOfDayIsNeitherKeptNorCounted_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("exit");
        QTest::newRow("no such hour or minute") << "25:70" << "10:00";
        QTest::newRow("an empty exit") << "09:00" << "";
        QTest::newRow("no such minute") << "09:00" << "10:60";
    }
    void aStayAtNoTimeOfDayIsNeitherKeptNorCounted() {
        QFETCH(QString, start);
        QFETCH(QString, exit);
        store_.values[{"Tarmuno", "Genel", "Takip"}] = "0";  // the exit stays as typed
        useLedgerFile();
        QVERIFY(windows_->open(&window(1)));
        typeStay(2, start.toUtf8().constData(), exit.toUtf8().constData());
        QVERIFY(table(2).isStarted());
        QCOMPARE(text(2, "Ücret"),
                 QString::fromStdString(PriceStay(start.toStdString(), exit.toStdString(), "500000").fee));
        pass(120);
        QTest::qWait(1000);  // past the pause after which a stay is written
        QVERIFY(fileRows().empty());
        TablesWindow* tables = windows_->showTables();
        QVERIFY2(overviewRow(*tables, 1).endsWith(QStringLiteral("|500.000 TL|saat okunamıyor")),
                 qPrintable(overviewRow(*tables, 1)));
        QCOMPARE(tables->summary(), QStringLiteral("Dolu masa: 0   Toplam: 0 TL"));

        typeStay(2, "09:00", "10:00");
        TARMUNO_TRY_COMPARE(fileRows().size(), std::size_t{1});
        QCOMPARE(fileRows()[0].start, std::string("09:00"));
        QCOMPARE(tables->summary(), QStringLiteral("Dolu masa: 1   Toplam: 500.000 TL"));

        // Mistyped again, and left so past a pause and a minute's tick, and
        // then closed and left open: what was last written stays.
        typeStay(2, start.toUtf8().constData(), exit.toUtf8().constData());
        pass(60);
        QTest::qWait(1000);  // past the pause after which a stay is written
        {
            const testing::Answer leaveOpen(QStringLiteral("Açık bırak"));
            QVERIFY(window(2).close());
        }
        TARMUNO_TRY_VERIFY(!windows_->window(2));
        QCOMPARE(fileRows().size(), std::size_t{1});
        QCOMPARE(fileRows()[0].start, std::string("09:00"));
        QCOMPARE(fileRows()[0].exit, std::string("10:00"));
    }

    // The first key typed into a free table's time replaces the clock's
    // text, wherever the click left the cursor.
    void theFirstKeyOnAFreeTableReplacesTheClocksTime() {
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(windows_->open(&window(2)));
        for (const auto& [number, name] : {std::pair{2, "Başlangıç"}, std::pair{3, "Çıkış"}}) {
            window(number).activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window(number)));
            QLineEdit* edit = field(number, name);
            QCOMPARE(edit->text(), QStringLiteral("10:00"));
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 2, edit->height() / 2));
            QTest::keyClicks(edit, "25:70");
            QCOMPARE(edit->text(), QStringLiteral("25:70"));
        }
        QVERIFY(table(2).isStarted());  // a start typed in starts a stay
        QVERIFY(table(3).isFree());     // an exit alone does not
    }

    // "Taşı" from the first second, before the ledger has the stay: it goes
    // on at the new table and is written there; "Masalar" names both tables.
    // Where it cannot move it says why, and opens nothing.
    void aStayMovesInItsFirstSeconds() {
        useLedgerFile();
        QVERIFY(windows_->open(&window(1)));
        QVERIFY(press(2, Qt::Key_N, Qt::ControlModifier));
        QVERIFY(table(2).isStarted());
        TablesWindow* tables = windows_->showTables();
        tables->selectTable(2);
        moveSelected(*tables, 5);
        QVERIFY(table(2).isFree());
        QVERIFY(table(5).isStarted());
        QCOMPARE(text(5, "Başlangıç"), QStringLiteral("10:00"));
        QCOMPARE(tables->findChild<QLabel*>(QStringLiteral("Bildirim"))->text(),
                 QStringLiteral("Kalış taşındı: Masa 2 → Masa 5."));
        pass(1200);
        QCOMPARE(fileRows().size(), std::size_t{1});
        QCOMPARE(fileRows()[0].window, 5);
        QCOMPARE(fileRows()[0].start, std::string("10:00"));
        QCOMPARE(fileRows()[0].opened, (DateTime{{2026, 12, 24}, 10, 0, 0}));

        // Onto a busy table, and with a start that is no time of day: nothing moves.
        typeStay(1, "09:00", "10:20");
        TARMUNO_TRY_COMPARE(fileRows().size(), std::size_t{2});
        for (const auto& [from, to, why] : {std::tuple{5, 1, "Masa 1 dolu."},
                                            std::tuple{1, 7, "Masa 1: saat okunamıyor"}}) {
            if (from == 1) field(1, "Başlangıç")->setText("25:70");
            const testing::Answer told(QStringLiteral("OK"));
            tables->selectTable(from);
            moveSelected(*tables, to);
            QCOMPARE(told.asked.size(), 1);
            QVERIFY2(told.asked[0].contains(QString::fromUtf8(why)), qPrintable(told.asked[0]));
            QCOMPARE(windows_->numbers(), (QList<int>{1, 2, 5}));
            QVERIFY(table(from).isStarted());
        }
        QCOMPARE(fileRows().size(), std::size_t{2});
        QCOMPARE(fileRows()[1].start, std::string("09:00"));  // not as it cannot be read
    }

    // A close from "Masalar" takes four keys besides the amounts, the
    // question a Z report asks among them; its PDF is offered in the
    // documents folder.
    void aShiftCloseTakesFourKeysBesidesTheAmounts() {
        useLedgerFile();
        typeStay(1, "08:00", "10:00");
        QVERIFY(table(1).bill());
        QCOMPARE(takeAmount(1), QStringLiteral("Masa 1: 2 sa — 1.000.000 TL"));
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));

        int keys = 0;
        const auto key = [&keys](QWidget* to, Qt::Key which, Qt::KeyboardModifiers modifiers = {}) {
            ++keys;
            QTest::keyClick(to, which, modifiers);
        };
        QString offered;
        // Each step when its window is up; a key that opens a modal window
        // is sent from a timer of its own, which it holds until that closes.
        struct Step {
            std::function<bool(QWidget*)> ready;
            std::function<void(QWidget*)> act;
        };
        std::vector<Step> steps{
            {[](QWidget* w) { return w && w->objectName() == QStringLiteral("VardiyaKapat"); },
             [&](QWidget* dialog) {
                 QTest::keyClicks(dialog->focusWidget(), "100.000");  // the float, first
                 QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
                 QTest::keyClicks(dialog->focusWidget(), "1.100.000");
                 key(dialog->focusWidget(), Qt::Key_V, Qt::AltModifier);
             }},
            {[](QWidget* w) { return w && w->objectName() == QStringLiteral("Vardiya kapatılsın mı"); },
             [&](QWidget* box) { key(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return); }},
            {[](QWidget* w) {
                 auto* dialog = qobject_cast<ShiftCloseDialog*>(w);
                 return dialog && dialog->closed();
             },
             [&](QWidget* dialog) {
                 dialog->findChild<QPushButton*>(QStringLiteral("PDF olarak kaydet"))->click();
             }},
            {[](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
             [&](QWidget* files) {
                 offered = qobject_cast<QFileDialog*>(files)->directory().absolutePath();
                 qobject_cast<QFileDialog*>(files)->reject();
             }},
            {[](QWidget* w) { return qobject_cast<ShiftCloseDialog*>(w) != nullptr; },
             [&](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); }},
        };
        std::size_t next = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (next >= steps.size() || !modal || !modal->isVisible() || !steps[next].ready(modal)) return;
            QPointer<QWidget> on = modal;
            QTimer::singleShot(0, [act = steps[next].act, on] {
                if (on) act(on);
            });
            ++next;
        });
        poll.start(20);
        QVERIFY(press(1, Qt::Key_M, Qt::ControlModifier));
        ++keys;
        TablesWindow* tables = windows_->tablesWindow();
        QVERIFY(tables && QTest::qWaitForWindowActive(tables));
        key(tables, Qt::Key_V, Qt::AltModifier);
        TARMUNO_TRY_COMPARE(next, steps.size());
        TARMUNO_TRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(keys, 4);
        std::string problem;
        bool unknown = false;
        const auto stored = SqliteLedger::readShiftReport(
            (data_->path() + "/defter.sqlite").toStdString(), 1, problem, unknown);
        QVERIFY2(stored, problem.c_str());
        QVERIFY2(stored->find("Fark: 0 TL") != std::string::npos, stored->c_str());
        QCOMPARE(offered, QDir(documents).absolutePath());
    }

    // "Vardiya kapat" is in the calculator's menus, beside "Masalar": the
    // start field's and the window's own.
    void theCalculatorClosesTheShift() {
        useLedgerFile();
        QAction* close = window(1).findChild<QAction*>(QStringLiteral("Vardiya kapat"));
        QVERIFY(close && window(1).actions().contains(close));
        QCOMPARE(window(1).contextMenuPolicy(), Qt::ActionsContextMenu);
        const QList<QAction*> actions = window(1).actions();
        QCOMPARE(actions.indexOf(close), actions.indexOf(window(1).findChild<QAction*>(QStringLiteral("Masalar"))) + 1);
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ShiftCloseDialog*>(QApplication::activeModalWidget());
            opened = dialog && dialog->ready();
            if (dialog) dialog->reject();
        });
        close->trigger();
        QVERIFY(opened);
    }
};

QTEST_MAIN(TableTest)
#include "table_test.moc"
