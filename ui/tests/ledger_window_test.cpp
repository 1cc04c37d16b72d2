// The window keeping its stays in a real ledger file, and "Gün Defteri":
// what is recorded when, the day's table and total, resuming a stay, the
// printed receipt (read back from a PDF) and the CSV file.
#include "test_support.hpp"

#include "tarmuno/in_memory.hpp"
#include "tarmuno/in_memory_ledger.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>

#include <memory>

using namespace tarmuno;
using namespace tarmuno::ui;

class LedgerWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> data_;
    std::unique_ptr<SqliteLedger> ledger_;
    MemorySettingsStore store_;
    ManualClock clock_;
    RecordingMessages messages_;
    std::unique_ptr<Form01> form_;

    QLineEdit* field(const char* name) const {
        return form_->findChild<QLineEdit*>(QString::fromUtf8(name));
    }
    std::vector<Stay> today() const { return ledger_->day(clock_.time.date); }
    // The window's clock at hh:mm of the test's day.
    void at(int hour, int minute) { clock_.time = {{2026, 12, 24}, hour, minute, 0}; }
    void pressCtrl(Qt::Key key) { QTest::keyClick(form_.get(), key, Qt::ControlModifier); }
    LedgerWindow* ledgerWindow() const { return form_->findChild<LedgerWindow*>(); }
    // A closed stay from `start` until now.
    void closeStay(const char* start, int hour, int minute) {
        at(hour, minute);
        field("Başlangıç")->setText(QString::fromUtf8(start));
        field("Çıkış")->setText(QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')));
        pressCtrl(Qt::Key_N);
        // The amount to collect is shown; the clerk takes it and goes on.
        if (QMessageBox* box = testing::amountBox(form_.get())) {
            box->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
            form_->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        }
    }
    QString pdfText(const QString& html) const {
        const QString pdf = data_->path() + "/fis.pdf";
        {
            QPrinter printer;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            QTextDocument document;
            document.setHtml(html);
            document.print(&printer);
        }
        QProcess pdftotext;
        pdftotext.start("pdftotext", {"-layout", pdf, "-"});
        if (!pdftotext.waitForFinished(20000)) return "<pdftotext hung>";
        return QString::fromUtf8(pdftotext.readAllStandardOutput());
    }

private slots:
    void init() {
        data_ = std::make_unique<QTemporaryDir>();
        ledger_ = std::make_unique<SqliteLedger>(
            (data_->path() + "/Tarmuno/defter.sqlite").toStdString(), messages_);
        store_.values.clear();
        store_.values[{"Tarmuno", "Genel", "Takip"}] = "0";
        at(9, 0);
        form_ = Table::open(store_, clock_, messages_);
        Table::of(*form_)->keepStaysIn(*ledger_);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        form_->activateWindow();
    }
    void cleanup() {
        form_.reset();
        ledger_.reset();
        QVERIFY(messages_.notices.empty());
        QVERIFY(messages_.failures.empty());
    }

    void newStayRecordsTheStayShown_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+N") << "Ctrl+N";
        QTest::newRow("start field's menu") << "menu";
    }
    void newStayRecordsTheStayShown() {
        QFETCH(QString, how);
        at(10, 45);
        field("Başlangıç")->setText("09:00");
        field("Çıkış")->setText("10:45");
        if (how == "Ctrl+N") {
            pressCtrl(Qt::Key_N);
        } else {
            auto* start = field("Başlangıç");
            QMenu* menu = testing::openContextMenu(start);
            QVERIFY(menu);
            QAction* now = menu->actions().value(0);
            QCOMPARE(now->text(), QStringLiteral("&Şimdi"));
            QCOMPARE(menu->actions().value(1)->text(), QStringLiteral("Gün &Defteri"));
            testing::clickMenuItem(menu, now);
            QVERIFY(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }));
        }
        QCOMPARE(field("Başlangıç")->text(), QStringLiteral("10:45"));
        const std::vector<Stay> stays = today();
        QCOMPARE(stays.size(), std::size_t{1});
        QCOMPARE(stays[0].state(), StayState::Kapandi);
        QCOMPARE(stays[0].fee, 900000);
        QCOMPARE(stays[0].working, std::string("1 sa 45 dk × 500000 = 875000 → 900000"));
        QCOMPARE(stays[0].window, form_->windowNumber());

        // The new stay's fee is 0: a second Ctrl+N records nothing.
        pressCtrl(Qt::Key_N);
        QCOMPARE(today().size(), std::size_t{1});
    }

    void theRunningStayIsKeptOpenAfterAPauseAndOnClosing() {
        at(10, 0);
        field("Çıkış")->setText("10:00");
        QVERIFY(QTest::qWaitFor([&] { return today().size() == 1; }, 3000));
        QCOMPARE(today()[0].state(), StayState::Acik);
        QCOMPARE(today()[0].exit, std::string("10:00"));

        // Closing the window writes what the pause had not yet, when the
        // stay is left open.
        field("Çıkış")->setText("11:00");
        {
            const testing::Answer leaveOpen(QStringLiteral("Açık bırak"));
            form_->close();
            QCOMPARE(leaveOpen.asked.size(), 1);
        }
        QCOMPARE(today().size(), std::size_t{1});
        QCOMPARE(today()[0].exit, std::string("11:00"));
        QCOMPARE(today()[0].state(), StayState::Acik);
    }

    void theLedgerWindowShowsTheDayNewestFirst() {
        closeStay("09:00", 10, 0);   // 500000
        closeStay("10:00", 11, 45);  // 900000
        field("Başlangıç")->setText("11:45");
        field("Çıkış")->setText("12:45");
        QVERIFY(QTest::qWaitFor([&] { return today().size() == 3; }, 3000));  // kept open

        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Gün Defteri"));
        auto* total = window->findChild<QLabel*>("Toplam");
        QCOMPARE(total->text(), QStringLiteral("Kapanan kalış: 2   Toplam: 1.400.000"));
        QVERIFY(total->accessibleName().contains("1.400.000"));
        QVERIFY(total->font().pointSizeF() > window->font().pointSizeF());

        auto* table = window->findChild<QTableView*>("Kalışlar");
        QAbstractItemModel* model = table->model();
        QStringList headers;
        for (int c = 0; c < model->columnCount(); ++c) {
            if (!table->isColumnHidden(c)) headers << model->headerData(c, Qt::Horizontal).toString();
        }
        QCOMPARE(headers, (QStringList{"Kapanış", "Başlangıç", "Çıkış", "Süre", "Saat ücreti",
                                       "Ücret", "Durum"}));
        QCOMPARE(model->rowCount(), 3);
        const auto cell = [&](int row, int column) {
            return model->index(row, column).data().toString();
        };
        QCOMPARE(cell(0, 1), QStringLiteral("11:45"));  // newest first
        QCOMPARE(cell(0, 6), QStringLiteral("sürüyor"));
        QCOMPARE(cell(0, 0), QString());
        QCOMPARE(cell(1, 0), QStringLiteral("11:45:00"));
        QCOMPARE(cell(1, 3), QStringLiteral("1 sa 45 dk"));
        QCOMPARE(cell(1, 4), QStringLiteral("500.000"));
        QCOMPARE(cell(1, 5), QStringLiteral("900.000"));
        QCOMPARE(cell(1, 6), QStringLiteral("kapandı"));
        QCOMPARE(cell(2, 1), QStringLiteral("09:00"));
        for (const char* name : {"Devam ettir", "Fiş yazdır", "CSV olarak kaydet"}) {
            auto* button = window->findChild<QPushButton*>(QString::fromUtf8(name));
            QVERIFY2(button && button->focusPolicy() & Qt::TabFocus, name);
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(read->text(QAccessible::Name), QString::fromUtf8(name));
        }
        // What a screen reader reads: the table by name, each cell's text.
        QAccessibleInterface* readTable = QAccessible::queryAccessibleInterface(table);
        QCOMPARE(readTable->text(QAccessible::Name), QStringLiteral("Günün kalışları"));
        QVERIFY(readTable->tableInterface());
        QAccessibleInterface* readCell = readTable->tableInterface()->cellAt(1, 5);
        QVERIFY(readCell);
        QCOMPARE(readCell->text(QAccessible::Name), QStringLiteral("900.000"));

        // An earlier day through the chooser: none there.
        window->findChild<QDateEdit*>("Gün")->setDate(QDate(2026, 12, 23));
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(total->text(), QStringLiteral("Kapanan kalış: 0   Toplam: 0"));

        window->findChild<QDateEdit*>("Gün")->setDate(QDate(2026, 12, 24));
        QDir().mkpath(SCREENSHOT_DIR);
        window->grab().save(SCREENSHOT_DIR "/gun-defteri.png");
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // Under the day's total, each window's closed stays and takings, while
    // more than one window billed that day. `stays`: window:fee, an "o"
    // after the window for a stay still open.
    void theDaysTotalIsBrokenDownByWindow_data() {
        QTest::addColumn<QString>("stays");
        QTest::addColumn<QString>("shown");  // empty: no breakdown
        QTest::newRow("one window") << "1:500000 1:800000" << "";
        QTest::newRow("one window not the first") << "2:450000 2:50000" << "";
        QTest::newRow("the other's still open") << "1:500000 2o:450000" << "";
        QTest::newRow("two windows")
            << "1:500000 2:450000 1:800000 1o:100000"
            << "Masa 1: 2 kalış, 1.300.000 · Masa 2: 1 kalış, 450.000";
        QTest::newRow("in number order with large sums")
            << "12:1250000000 3:50000 12:50000 1:12500000 3o:900000"
            << "Masa 1: 1 kalış, 12.500.000 · Masa 3: 1 kalış, 50.000 · "
               "Masa 12: 2 kalış, 1.250.050.000";
    }
    void theDaysTotalIsBrokenDownByWindow() {
        QFETCH(QString, stays);
        QFETCH(QString, shown);
        int hour = 6;
        for (const QString& each : stays.split(' ')) {
            const QStringList parts = each.split(':');
            Stay stay;
            stay.opened = {{2026, 12, 24}, hour++, 0, 0};
            if (!parts[0].endsWith('o')) stay.closed = DateTime{{2026, 12, 24}, hour, 0, 0};
            stay.start = "06:00";
            stay.exit = "07:00";
            stay.minutes = 60;
            stay.rate = 500000;
            stay.fee = parts[1].toLongLong();
            stay.working = "1 sa 0 dk × 500000 = 500000 → 500000";
            stay.window = QString(parts[0]).remove('o').toInt();
            QVERIFY(ledger_->save(stay));
        }
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        auto* byWindow = window->findChild<QLabel*>("MasaToplamları");
        QVERIFY(byWindow);
        QCOMPARE(byWindow->isHidden(), shown.isEmpty());
        if (shown.isEmpty()) {
            QVERIFY(!window->dayHtml().contains("Masa 1:"));
            return;
        }
        QCOMPARE(byWindow->text(), shown);
        QCOMPARE(QAccessible::queryAccessibleInterface(byWindow)->text(QAccessible::Name),
                 "Masalara göre: " + QString(shown).replace(" · ", "; "));
        QVERIFY(byWindow->focusPolicy() & Qt::TabFocus);
        QVERIFY(window->dayHtml().contains(shown));
        QDir().mkpath(SCREENSHOT_DIR);
        window->grab().save(SCREENSHOT_DIR "/gun-defteri-" + QString(QTest::currentDataTag()).replace(' ', '-') + ".png");
    }

    void resumingPutsTheStayBackAndKeepsTheOneShown() {
        closeStay("09:00", 10, 0);
        at(10, 5);
        field("Başlangıç")->setText("09:30");  // a stay of its own, not yet written
        field("Çıkış")->setText("10:05");
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        QVERIFY(window);
        QCOMPARE(window->selectedStay()->start, std::string("09:00"));  // the newest, selected
        {
            // Billed already: asked first, with its figures.
            const testing::Answer reopen(QStringLiteral("Devam ettir"));
            window->findChild<QPushButton*>("Devam ettir")->click();
            QCOMPARE(reopen.asked.size(), 1);
            QVERIFY2(reopen.asked[0].contains(QStringLiteral("09:00 – 10:00, 1 sa 0 dk, 500.000")),
                     qPrintable(reopen.asked[0]));
        }
        QVERIFY(!window->isVisible());

        QCOMPARE(field("Başlangıç")->text(), QStringLiteral("09:00"));
        QCOMPARE(field("Çıkış")->text(), QStringLiteral("10:05"));
        const std::vector<Stay> stays = today();
        QCOMPARE(stays.size(), std::size_t{2});
        QCOMPARE(stays[0].start, std::string("09:00"));
        QCOMPARE(stays[0].state(), StayState::Acik);
        QCOMPARE(stays[0].exit, std::string("10:05"));
        QCOMPARE(stays[1].start, std::string("09:30"));
        QCOMPARE(stays[1].state(), StayState::Acik);

        // Closed again, it is the same row, billed once.
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));  // back in the calculator
        pressCtrl(Qt::Key_N);
        QCOMPARE(today().size(), std::size_t{2});
        QCOMPARE(today()[0].state(), StayState::Kapandi);
    }

    // Enter on a row does its main action, "Devam ettir", once.
    void enterOnARowResumesIt() {
        closeStay("09:00", 10, 0);
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        auto* rows = window->findChild<QTableView*>(QStringLiteral("Kalışlar"));
        rows->setFocus();
        QCOMPARE(window->selectedStay()->start, std::string("09:00"));
        const testing::Answer reopen(QStringLiteral("Devam ettir"));
        QTest::keyClick(rows, Qt::Key_Return);
        QCOMPARE(reopen.asked.size(), 1);
        QVERIFY(!window->isVisible());
        QCOMPARE(field("Başlangıç")->text(), QStringLiteral("09:00"));
        QCOMPARE(today().size(), std::size_t{1});
        QCOMPARE(today()[0].state(), StayState::Acik);
    }

    void receiptsAndTheDaysListPrintTheirText() {
        closeStay("09:00", 11, 45);  // 2 sa 45 dk, 1.400.000
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        const Stay stay = *window->selectedStay();
        const QString receipt = pdfText(window->receiptHtml(stay));
        for (const char* text : {"24.12.2026", "Başlangıç", "09:00", "11:45", "2 sa 45 dk",
                                 "500.000", "1.400.000", "2 sa 45 dk × 500000 = 1375000 → 1400000"}) {
            QVERIFY2(receipt.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + receipt)));
        }
        const QString list = pdfText(window->dayHtml());
        for (const char* text : {"Gün Defteri", "Kapanan kalış: 1", "kapandı", "1.400.000"}) {
            QVERIFY2(list.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + list)));
        }
    }

    // Printing is loaded from where the program looks for it, beside its folder.
    void thePrintModuleIsWhereTheProgramLooks() {
        QLibrary module(QStringLiteral(TARMUNO_APP_DIR "/" TARMUNO_PRINT_MODULE));
        QVERIFY2(module.resolve("tarmunoPrint"), qPrintable(module.errorString()));
    }

    void theCsvFileIsWhatTheCommandLinePrints() {
        closeStay("09:00", 10, 0);
        closeStay("10:00", 11, 0);
        pressCtrl(Qt::Key_L);
        const QString path = data_->path() + "/gun.csv";
        QVERIFY(ledgerWindow()->saveCsv(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        std::string expected(kCsvHeader);
        for (const Stay& stay : today()) AppendCsvLine(expected, stay);
        QCOMPARE(file.readAll().toStdString(), expected);
        QVERIFY(expected.find("T09:00:00") < expected.find("T10:00:00"));  // oldest first
    }
};

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    LedgerWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ledger_window_test.moc"
