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
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>

#include <functional>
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
    // Answers the next modal dialog, once it is shown, with `answer`.
    void answerModal(std::function<void(QWidget*)> answer) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, answer] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        });
        poll->start(20);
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
        QVERIFY(window->findChild<QLabel*>("DefterSorunu")->isHidden());  // nothing wrong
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

    // A stay another window took after the button was set is not resumed
    // here too: the click asks again.
    void aStayTakenElsewhereMeanwhileIsNotResumed() {
        MemoryLedger ledger;
        Stay stay;
        stay.opened = {{2026, 12, 24}, 9, 0, 0};
        stay.start = "09:00";
        stay.exit = "10:00";
        QVERIFY(ledger.save(stay));
        int shownIn = 0;
        int resumed = 0;
        LedgerWindow window(
            ledger, [&](const Stay&) { return ++resumed > 0; }, [&](std::int64_t) { return shownIn; },
            nullptr);
        window.showDay({2026, 12, 24});
        window.show();
        auto* resume = window.findChild<QPushButton*>("Devam ettir");
        QVERIFY(resume->isEnabled());
        shownIn = 2;
        resume->click();
        QCOMPARE(resumed, 0);
        QVERIFY(!resume->isEnabled());
        QCOMPARE(resume->toolTip(), QStringLiteral("Bu kalış 2. pencerede sürüyor"));
        QVERIFY(window.isVisible());

        // Given back when that window closes.
        shownIn = 0;
        window.updateResume();
        QVERIFY(resume->isEnabled());
        resume->click();
        QCOMPARE(resumed, 1);
        QVERIFY(!window.isVisible());
    }

    // A ledger that cannot be used says so in the ledger window, with the
    // stays waiting in memory listed and marked as such.
    void troubleAndWaitingStaysAreShownInTheLedgerWindow() {
        RecordingMessages ledgerMessages;
        SqliteLedger broken("/dev/null/Tarmuno/defter.sqlite", ledgerMessages);
        form_ = Table::open(store_, clock_, messages_);
        Table::of(*form_)->keepStaysIn(broken);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        closeStay("09:00", 10, 0);
        closeStay("10:00", 11, 30);
        // One of the next day: listed and counted with that day only.
        at(12, 0);
        clock_.time.date = {2026, 12, 25};
        field("Başlangıç")->setText("11:30");
        field("Çıkış")->setText("12:00");
        pressCtrl(Qt::Key_N);
        if (QMessageBox* box = testing::amountBox(form_.get())) {
            box->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
            form_->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        }
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        auto* trouble = window->findChild<QLabel*>("DefterSorunu");
        QVERIFY2(trouble->text().contains("1 kalış henüz deftere yazılamadı"), qPrintable(trouble->text()));
        window->findChild<QDateEdit*>("Gün")->setDate(QDate(2026, 12, 24));
        QVERIFY(trouble && !trouble->isHidden());
        QVERIFY2(trouble->text().contains("Gün defterinde sorun var: "), qPrintable(trouble->text()));
        QVERIFY2(trouble->text().contains("2 kalış henüz deftere yazılamadı"), qPrintable(trouble->text()));
        auto* table = window->findChild<QTableView*>("Kalışlar");
        QCOMPARE(table->model()->rowCount(), 2);
        QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("10:00"));  // newest first
        QCOMPARE(table->model()->index(0, 6).data().toString(), QStringLiteral("bekliyor"));
        QCOMPARE(table->model()->index(1, 6).data().toString(), QStringLiteral("bekliyor"));
        QVERIFY(!window->findChild<QPushButton*>("Devam ettir")->isEnabled());
        QDir().mkpath(SCREENSHOT_DIR);
        window->grab().save(SCREENSHOT_DIR "/gun-defteri-sorun.png");
        form_.reset();
        QVERIFY(!ledgerMessages.notices.empty());
    }

    // A large day is read as it comes into view; the hidden window keeps none of it.
    void aLargeDayIsReadAsItIsShown() {
        for (int n = 0; n < 3000; ++n) {
            Stay stay;
            stay.opened = {{2026, 12, 24}, n / 150, n % 60, n % 59};
            stay.closed = DateTime{{2026, 12, 24}, 23, 0, 0};
            stay.start = QStringLiteral("%1").arg(n).toStdString();
            stay.exit = "23:00";
            stay.fee = 50000;
            QVERIFY(ledger_->save(stay));
        }
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        auto* table = window->findChild<QTableView*>("Kalışlar");
        QAbstractItemModel* model = table->model();
        QCOMPARE(model->rowCount(), 3000);
        QCOMPARE(window->findChild<QLabel*>("Toplam")->text(),
                 QStringLiteral("Kapanan kalış: 3000   Toplam: 150.000.000"));
        const std::vector<Stay> stays = today();  // oldest first
        for (int row : {0, 1, 255, 256, 1500, 2999, 1}) {
            QCOMPARE(model->index(row, 1).data().toString(),
                     QString::fromStdString(stays[static_cast<std::size_t>(2999 - row)].start));
        }
        table->scrollToBottom();
        table->selectRow(2999);
        QCOMPARE(window->selectedStay()->start, stays.front().start);
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(model->rowCount(), 0);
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

    // The module, from where the program looks for it beside its folder,
    // prints a receipt through its dialog to the file offered.
    void aReceiptPrintsThroughTheModuleToAFileNamedForIt() {
        QLibrary module(QStringLiteral(TARMUNO_APP_DIR "/" TARMUNO_PRINT_MODULE));
        using Print = bool (*)(const QString*, const QString*, QWidget*);
        const auto print = reinterpret_cast<Print>(module.resolve("tarmunoPrint"));
        QVERIFY2(print, qPrintable(module.errorString()));
        const QString documents = QDir::homePath() + "/Documents";
        QVERIFY(QDir().mkpath(documents));

        closeStay("09:00", 11, 45);  // 2 sa 45 dk, 1.400.000
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        const Stay stay = *window->selectedStay();
        const QString name = window->printName(&stay);
        QCOMPARE(name, QStringLiteral("fis-2026-12-24-0900"));
        QCOMPARE(window->printName(nullptr), QStringLiteral("gun-2026-12-24"));

        const QString pdf = data_->path() + "/basili.pdf";
        QString offered;
        answerModal([&](QWidget* dialog) {
            auto* printers = dialog->findChild<QComboBox*>("printers");
            auto* file = dialog->findChild<QLineEdit*>("filename");
            if (!printers || !file) return;
            offered = file->text();
            file->setText(pdf);
            printers->setCurrentIndex(printers->count() - 1);  // "Print to File (PDF)"
            qobject_cast<QDialog*>(dialog)->accept();
        });
        const QString html = window->receiptHtml(stay);
        QVERIFY(print(&html, &name, window));
        QCOMPARE(offered, documents + "/fis-2026-12-24-0900.pdf");
        QProcess pdftotext;
        pdftotext.start("pdftotext", {"-layout", pdf, "-"});
        QVERIFY(pdftotext.waitForFinished(20000));
        const QString receipt = QString::fromUtf8(pdftotext.readAllStandardOutput());
        for (const char* text : {"Tarmuno", "24.12.2026", "09:00", "11:45", "2 sa 45 dk",
                                 "1.400.000", "2 sa 45 dk × 500000 = 1375000 → 1400000"}) {
            QVERIFY2(receipt.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + receipt)));
        }
        QDir(documents).removeRecursively();
    }

    // Literal text: the stays as the window wrote them, and a stay whose
    // typed texts a spreadsheet would run as formulas.
    void theCsvFileIsWhatTheCommandLinePrints() {
        closeStay("09:00", 10, 0);
        Stay typed;
        typed.opened = {{2026, 12, 24}, 10, 30, 0};
        typed.start = "=HYPERLINK(\"http://x/\")";
        typed.exit = "+cmd|' /C calc'!A0";
        typed.minutes = 45;
        typed.rate = 500000;
        typed.fee = 400000;
        typed.working = "0 sa 45 dk × 500000 = 375000 → 400000";
        typed.window = 2;
        QVERIFY(ledger_->save(typed));
        const QByteArray expected =
            "acilis;kapanis;baslangic;cikis;dakika;saat_ucreti;ucret;durum;pencere\n"
            "2026-12-24T09:00:00;2026-12-24T10:00:00;09:00;10:00;60;500000;500000;kapandi;1\n"
            "2026-12-24T10:30:00;;\"'=HYPERLINK(\"\"http://x/\"\")\";'+cmd|' /C calc'!A0;45;500000;"
            "400000;acik;2\n";

        // Offered in the documents folder first, then in the folder saved in last.
        const QString documents = QDir::homePath() + "/Documents";
        QVERIFY(QDir().mkpath(documents));
        pressCtrl(Qt::Key_L);
        const QString path = data_->path() + "/defter-2026-12-24.csv";  // the name offered
        QString offered;
        answerModal([&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            if (!files) return;
            offered = files->directory().absolutePath();
            files->setDirectory(data_->path());
            static_cast<QDialog*>(files)->accept();
        });
        ledgerWindow()->findChild<QPushButton*>("CSV olarak kaydet")->click();
        QCOMPARE(offered, documents);
        QCOMPARE(LedgerWindow::csvFolder(), data_->path());
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QDir(data_->path()).entryList().join(' ')));
        QCOMPARE(file.readAll(), expected);
        QDir(documents).removeRecursively();

        QProcess command;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data_->path());
        command.setProcessEnvironment(env);
        command.start(TARMUNO_APP_DIR "/tarmuno", {"--ledger", "2026-12-24"});
        QVERIFY(command.waitForFinished(20000));
        QCOMPARE(command.readAllStandardOutput(), expected);
    }
};

int main(int argc, char** argv) {
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    LedgerWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ledger_window_test.moc"
