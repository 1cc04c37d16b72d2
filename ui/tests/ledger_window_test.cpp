// The window keeping its stays in a real ledger file, and "Gün Defteri":
// what is recorded when, the day's table and total, resuming a stay, the
// printed receipt (read back from a PDF) and the CSV file.
#include "ledger_test_support.hpp"
#include "test_support.hpp"

#include "tarmuno/in_memory.hpp"
#include "tarmuno/in_memory_ledger.hpp"
#include "tarmuno/ui/ledger/ledger_window.hpp"
#include "tarmuno/ui/ledger/shift_window.hpp"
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
#include <QHeaderView>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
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
    // Holds the ledger file and the PDFs and CSV files a test writes. init() replaces it, which
    // deletes the previous test's folder with its contents.
    std::unique_ptr<QTemporaryDir> data_;
    // The window writes through a reference to this ledger, so it has to outlive form_. cleanup()
    // resets the two in that order, and the order of the members gives the same if cleanup() is
    // not reached.
    std::unique_ptr<SqliteLedger> ledger_;
    // May be changed while the window is open: the receipt test sets and erases the business name,
    // and the next receipt follows it.
    MemorySettingsStore store_;
    // Stands still until a test sets it, which makes closing times and fees exact.
    ManualClock clock_;
    // Shared by the window and the ledger, and required to be empty in cleanup(). A test that
    // expects a notice therefore gives its ledger a recorder of its own.
    RecordingMessages messages_;
    std::unique_ptr<Form01> form_;

    // Finds a field by its Turkish object name. A name that matches nothing gives null, and the
    // callers use the result without a check, so a renamed field crashes the test rather than
    // failing it.
    QLineEdit* field(const char* name) const {
        return form_->findChild<QLineEdit*>(QString::fromUtf8(name));
    }
    // Reads the ledger, not the window, so a stay counts here once it has been stored. The day
    // follows the test's clock: after a test moves the date, this asks for the new day.
    std::vector<Stay> today() const { return ledger_->day(clock_.time.date); }
    // The window's clock at hh:mm of the test's day.
    void at(int hour, int minute) { clock_.time = {{2026, 12, 24}, hour, minute, 0}; }
    // The key is sent to the form rather than to a field, so a test need not care which field has
    // the focus.
    void pressCtrl(Qt::Key key) { QTest::keyClick(form_.get(), key, Qt::ControlModifier); }
    // Null until the ledger window has been opened once. Closing it hides it without deleting it,
    // so a pointer kept from before stays valid and isVisible() tells whether it is open.
    LedgerWindow* ledgerWindow() const { return form_->findChild<LedgerWindow*>(); }
    // A closed stay from `start` until now.
    void closeStay(const char* start, int hour, int minute) {
        // The clock goes first because the stay's closing time is taken from it, not from the exit
        // typed below: the list shows 11:45:00 for a stay closed with the clock at 11:45.
        at(hour, minute);
        field("Başlangıç")->setText(QString::fromUtf8(start));
        // Both parts are padded to two digits, so hour 9 and minute 5 are typed as "09:05".
        field("Çıkış")->setText(QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')));
        pressCtrl(Qt::Key_N);
        // The amount to collect is shown; the clerk takes it and goes on.
        if (QMessageBox* box = testing::amountBox(form_.get())) {
            box->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
            // The box had taken the activation, and the next shortcut is meant for the form. On
            // failure the QVERIFY below leaves this helper alone: the failure is recorded, but the
            // calling test runs on.
            form_->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        }
    }
    // The modal dialog the next call opens, answered by `answer`.
    void answerDialog(std::function<void(QDialog*)> answer) {
        // The timer does not fire here but in the event loop the dialog itself runs, while the
        // caller is still blocked in its click. That is why this is called before the click, and
        // why the caller's locals captured by reference are still alive when the answer runs.
        QTimer::singleShot(0, this, [answer] {
            QDialog* dialog = nullptr;
            const bool opened = QTest::qWaitFor([&] {
                dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return dialog != nullptr;
            });
            // If no dialog appears before the wait runs out, the answer is never called. Callers
            // set a flag or a text inside it and check that afterwards, so a dialog that did not
            // open is noticed.
            if (opened) answer(dialog);
        });
    }
    // Every header shown whole, and no column out of sight.
    static void expectWholeHeaders(QTableView* table) {
        // Lets pending layout work finish; the widths measured before it could be those of an
        // earlier layout.
        QCoreApplication::processEvents();
        for (int c = 0; c < table->model()->columnCount(); ++c) {
            if (table->isColumnHidden(c)) continue;
            QVERIFY2(table->columnWidth(c) >= table->horizontalHeader()->sectionSizeHint(c),
                     qPrintable(table->model()->headerData(c, Qt::Horizontal).toString()));
        }
        // A scroll range of 0 means all the columns fit the table's width together, which the
        // check of single widths above cannot show.
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    }
    static QPushButton* findButton(QWidget* in, const char* text) {
        for (QPushButton* button : in->findChildren<QPushButton*>()) {
            // The label is compared without its keyboard mark, so "İptal &et" would match "İptal
            // et". text() returns a copy, so the button keeps its mark. The first match wins, and
            // null means none.
            if (button->text().remove('&') == QString::fromUtf8(text)) return button;
        }
        return nullptr;
    }
    static QString run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        // False also when the program could not be started, so a tool that is not installed shows
        // up as "<hung>" too. The exit code is not looked at.
        if (!process.waitForFinished(20000)) return "<hung>";
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // Answers the next modal dialog, once it is shown, with `answer`.
    void answerModal(std::function<void(QWidget*)> answer) {
        // Unlike answerDialog(), this polls every 20 ms with no time limit, takes any modal widget
        // and waits until it is visible, for dialogs whose child widgets are looked up as soon as
        // they are shown.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, answer] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            // Stopped before the answer runs, since the answer may itself process events and a
            // further tick would answer twice. Deletion is put off because the timer is still
            // emitting the signal that this function, with its copy of the answer, is connected
            // to.
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        });
        poll->start(20);
    }
    // Prints through a plain QTextDocument with the printer's default page, so it shows which
    // words the HTML holds, not how the program lays out its paper. The file is the same fis.pdf
    // at each call and is overwritten.
    QString pdfText(const QString& html) const {
        const QString pdf = data_->path() + "/fis.pdf";
        {
            // The inner block ends the printer's life before pdftotext starts, so the file is
            // complete when it is read.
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
        // The clerk starts the first customer's stay at 09:00, but for the
        // tests that list only the stays they write: a started stay has its
        // row from its first second.
        static const QSet<QString> listingOnly{"theDayIsListedInParts",
                                               "aWaitingStayIsListedOnceThoughStoredBefore",
                                               "aLargeDayIsReadAsItIsShown"};
        if (!listingOnly.contains(QString::fromLatin1(QTest::currentTestFunction()))) {
            form_->findChild<QAction*>(QStringLiteral("Şimdi"))->trigger();
        }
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

    // Two ways to start a new stay, which must leave the same row behind.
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
            // The menu has to be gone before the fields are read and further keys are sent to the
            // form.
            QVERIFY(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }));
        }
        // The start now holds the clock's time, which shows that a new stay has begun and the one
        // before it is no longer on screen.
        QCOMPARE(field("Başlangıç")->text(), QStringLiteral("10:45"));
        const std::vector<Stay> stays = today();
        QCOMPARE(stays.size(), std::size_t{1});
        QCOMPARE(stays[0].state(), StayState::Kapandi);
        // 09:00 to 10:45 is 105 minutes; at 500000 an hour that is 875000, which goes up to
        // 900000. The text stored with the stay keeps both figures.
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
        // The row is there from the start; the pause writes the new exit.
        QVERIFY(QTest::qWaitFor([&] { return today().size() == 1 && today()[0].exit == "10:00"; }, 3000));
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

    // Ctrl+L puts the keys in the list, never in the date's day part, so
    // Down walks the rows and the day stays; the same at every opening.
    void theLedgerWindowOpensWithTheKeysInTheList() {
        closeStay("09:00", 10, 0);
        closeStay("10:00", 11, 0);
        for (int opening = 0; opening < 2; ++opening) {
            form_->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form_.get()));
            pressCtrl(Qt::Key_L);
            LedgerWindow* window = ledgerWindow();
            QVERIFY(window);
            auto* list = window->findChild<QTableView*>("Kalışlar");
            auto* day = window->findChild<QDateEdit*>("Gün");
            const QDate shown = day->date();
            TARMUNO_TRY_VERIFY(QApplication::focusWidget() == list);
            list->setCurrentIndex(list->model()->index(0, 0));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QCOMPARE(day->date(), shown);
            QCOMPARE(list->currentIndex().row(), 1);
            // Left in the date and closed: the next opening is the same.
            day->setFocus();
            window->close();
        }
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
        QCOMPARE(total->text(), QStringLiteral("Kapanan kalış: 2   Toplam: 1.400.000 TL"));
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
                                       "Ücret", "Durum", "Fiş no"}));
        QCOMPARE(model->rowCount(), 4);
        const auto cell = [&](int row, int column) {
            return model->index(row, column).data().toString();
        };
        QCOMPARE(cell(0, 0), QStringLiteral("11:45:00"));  // closed ones, newest first
        QCOMPARE(cell(0, 1), QStringLiteral("10:00"));
        QCOMPARE(cell(0, 3), QStringLiteral("1 sa 45 dk"));
        QCOMPARE(cell(0, 4), QStringLiteral("500.000 TL"));
        QCOMPARE(cell(0, 5), QStringLiteral("900.000 TL"));
        QCOMPARE(cell(0, 6), QStringLiteral("kapandı"));
        QCOMPARE(cell(1, 1), QStringLiteral("09:00"));
        // The running stay apart, under what it has run up so far.
        QCOMPARE(cell(2, 0), QStringLiteral("Süren kalış: 1, şimdiye dek 500.000 TL"));
        QCOMPARE(cell(3, 1), QStringLiteral("11:45"));
        QCOMPARE(cell(3, 6), QStringLiteral("sürüyor"));
        QCOMPARE(cell(3, 0), QString());
        for (const char* name : {"Devam ettir", "Fiş yazdır", "CSV olarak kaydet"}) {
            auto* button = window->findChild<QPushButton*>(QString::fromUtf8(name));
            QVERIFY2(button && button->focusPolicy() & Qt::TabFocus, name);
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(read->text(QAccessible::Name), QString::fromUtf8(name));
        }
        // What a screen reader reads: the table by name, each cell's text
        // after its header, a rate and a fee told apart.
        QAccessibleInterface* readTable = QAccessible::queryAccessibleInterface(table);
        QCOMPARE(readTable->text(QAccessible::Name), QStringLiteral("Günün kalışları"));
        QVERIFY(readTable->tableInterface());
        QAccessibleInterface* readCell = readTable->tableInterface()->cellAt(0, 5);
        QVERIFY(readCell);
        QCOMPARE(readCell->text(QAccessible::Name), QStringLiteral("Ücret 900.000 TL"));
        QCOMPARE(readTable->tableInterface()->cellAt(0, 4)->text(QAccessible::Name),
                 QStringLiteral("Saat ücreti 500.000 TL"));
        QAccessibleInterface* readHeading = readTable->tableInterface()->cellAt(2, 0);
        QVERIFY(readHeading);
        QCOMPARE(readHeading->text(QAccessible::Name), QStringLiteral("Süren kalış: 1, şimdiye dek 500.000 TL"));

        // An earlier day through the chooser: none there.
        window->findChild<QDateEdit*>("Gün")->setDate(QDate(2026, 12, 23));
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(total->text(), QStringLiteral("Kapanan kalış: 0   Toplam: 0 TL"));

        window->findChild<QDateEdit*>("Gün")->setDate(QDate(2026, 12, 24));
        QDir().mkpath(SCREENSHOT_DIR);
        window->grab().save(SCREENSHOT_DIR "/gun-defteri.png");
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // A stay of the test's day, opened at hh:mm, closed at `closed` (hh:mm)
    // unless that is empty, written in window `window`.
    Stay savedStay(int hour, int minute, const char* closed, std::int64_t fee, int window = 1) {
        Stay stay;
        stay.window = window;
        stay.opened = {{2026, 12, 24}, hour, minute, 0};
        const QString exit = QString::fromUtf8(closed);
        if (!exit.isEmpty()) {
            stay.closed = DateTime{{2026, 12, 24}, exit.left(2).toInt(), exit.mid(3).toInt(), 0};
        }
        stay.start = QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')).toStdString();
        stay.exit = exit.isEmpty() ? "12:30" : exit.toStdString();
        stay.minutes = 60;
        stay.rate = 500000;
        stay.fee = fee;
        stay.working = "1 sa 0 dk × 500000 = 500000 → 500000";
        [&] { QVERIFY(ledger_->save(stay)); }();
        return stay;
    }

    // The day in its parts: closed stays newest first by closing time, the
    // running ones under their count and fees so far, the voided ones under
    // theirs with their reasons. A heading is read but never selected: the
    // keys pass over it, and Enter acts only on a stay.
    void theDayIsListedInParts() {
        savedStay(8, 0, "12:00", 2000000);
        savedStay(9, 0, "10:00", 500000);
        savedStay(10, 30, "11:00", 250000);
        savedStay(11, 0, "", 750000);
        savedStay(9, 30, "", 1500000, 2);  // a table has one open stay
        const Stay voided = savedStay(7, 0, "10:15", 1650000);
        QCOMPARE(ledger_->voidStay(voided.id, "müşteri vazgeçti", 1, {{2026, 12, 24}, 10, 20, 0}),
                 VoidOutcome::Done);
        at(12, 30);
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        auto* table = window->findChild<QTableView*>("Kalışlar");
        QAbstractItemModel* model = table->model();
        const auto row = [&](int r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c) {
                if (!table->isColumnHidden(c)) cells << model->index(r, c).data().toString();
            }
            return cells.join('|');
        };
        // Receipts are numbered as bills are made, the running stays' rows
        // between them taking none; a running one has none yet.
        const QStringList expected{
            "12:00:00|08:00|12:00|1 sa|500.000 TL|2.000.000 TL|kapandı|1|1|",
            "11:00:00|10:30|11:00|1 sa|500.000 TL|250.000 TL|kapandı|1|3|",
            "10:00:00|09:00|10:00|1 sa|500.000 TL|500.000 TL|kapandı|1|2|",
            "Süren kalış: 2, şimdiye dek 2.250.000 TL|||||||||",
            "|11:00|12:30|1 sa|500.000 TL|750.000 TL|sürüyor|1||",
            "|09:30|12:30|1 sa|500.000 TL|1.500.000 TL|sürüyor|2||",
            "İptal edilen: 1|||||||||",
            "10:15:00|07:00|10:15|1 sa|500.000 TL|1.650.000 TL|iptal|1|4|müşteri vazgeçti",
        };
        QStringList shown;
        for (int r = 0; r < model->rowCount(); ++r) shown << row(r);
        QCOMPARE(shown, expected);
        // The row's tooltip, over any of its cells, names the receipt and the
        // reason whole, which its own cell may cut.
        QCOMPARE(model->index(0, 2).data(Qt::ToolTipRole).toString(), QStringLiteral("Fiş no: 1"));
        QCOMPARE(model->index(7, 0).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Fiş no: 4\nİptal nedeni: müşteri vazgeçti"));
        QVERIFY(model->index(4, 0).data(Qt::ToolTipRole).isNull());
        QCOMPARE(window->findChild<QLabel*>("Toplam")->text(),
                 QStringLiteral("Kapanan kalış: 3   Toplam: 2.750.000 TL"));
        for (const int heading : {3, 6}) {
            QCOMPARE(model->flags(model->index(heading, 0)), Qt::NoItemFlags);
            QCOMPARE(table->columnSpan(heading, 0), model->columnCount());
        }
        QCOMPARE(model->flags(model->index(4, 0)) & Qt::ItemIsSelectable, Qt::ItemIsSelectable);
        // What a screen reader reads of a heading and of a voided stay.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(table)->tableInterface()->cellAt(6, 0);
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("İptal edilen: 1"));
        // Passed over by the keys, yet no screen reader may call it greyed out.
        QVERIFY(!read->state().disabled);
        QVERIFY(!read->state().selectable && !read->state().focusable);
        read = QAccessible::queryAccessibleInterface(table)->tableInterface()->cellAt(7, 9);
        QCOMPARE(read->text(QAccessible::Name), QStringLiteral("İptal nedeni müşteri vazgeçti"));

        // The newest closed stay is selected first; the keys pass over the headings.
        QCOMPARE(window->selectedStay()->start, std::string("08:00"));
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(window->selectedStay()->start, std::string("09:00"));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(window->selectedStay()->start, std::string("11:00"));
        QCOMPARE(window->selectedStay()->state(), StayState::Acik);
        QTest::keyClick(table, Qt::Key_Up);
        QCOMPARE(window->selectedStay()->start, std::string("09:00"));
        QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(window->selectedStay()->start, std::string("07:00"));
        QVERIFY(!window->findChild<QPushButton*>("Devam ettir")->isEnabled());
        QVERIFY(!window->findChild<QPushButton*>("İptal et")->isEnabled());
        QTest::keyClick(table, Qt::Key_Return);  // a voided stay is not taken back
        QVERIFY(window->isVisible());
        QTest::keyClick(table, Qt::Key_Up);
        QCOMPARE(window->selectedStay()->start, std::string("09:30"));

        // Printed as before: the voids under the table, with their reasons.
        const QString list = window->dayHtml();
        QVERIFY(!list.contains("İptal nedeni"));
        QVERIFY(list.contains(QStringLiteral("Masa 1, 07:00–10:15, 1.650.000 TL: müşteri vazgeçti")));
        expectWholeHeaders(table);
        QDir().mkpath(SCREENSHOT_DIR);
        window->grab().save(SCREENSHOT_DIR "/gun-defteri-bolumler.png");
    }

    // A stay that waits to be written is listed once, as it waits, though
    // an earlier version of it is stored: in the ledger file, and in a store
    // that keeps no order of its own.
    void aWaitingStayIsListedOnceThoughStoredBefore() {
        MemoryLedger memory;
        // The casts give both ledgers their common base, so one loop body runs the same case on
        // the file and in memory.
        for (Ledger* ledger : {static_cast<Ledger*>(ledger_.get()), static_cast<Ledger*>(&memory)}) {
            Stay billed;
            billed.opened = {{2026, 12, 24}, 9, 0, 0};
            billed.closed = DateTime{{2026, 12, 24}, 10, 0, 0};
            billed.start = "09:00";
            billed.exit = "10:00";
            billed.fee = 500000;
            QVERIFY(ledger->save(billed));
            Stay other = billed;  // billed before it
            // The copy carries the id that save() gave the first stay. Set to 0 it is stored as a
            // new row; with the old id it would replace that stay.
            other.id = 0;
            other.opened.hour = 8;
            other.closed = DateTime{{2026, 12, 24}, 8, 30, 0};
            other.start = "08:00";
            QVERIFY(ledger->save(other));
            // Keeps the id of the stored stay, by which the list can tell that the two are one.
            // Without a closing time it counts as running.
            Stay resumed = billed;  // running again since, not yet written
            resumed.closed.reset();
            resumed.exit = "10:05";
            // Opened without a calculator: resuming is refused, and the second function answers 0,
            // meaning that no window shows the stay.
            LedgerWindow window(*ledger, [](const Stay&) { return false; }, [](std::int64_t) { return 0; }, nullptr);
            window.setWaiting([&] { return std::vector<Stay>{resumed}; });
            window.showDay({2026, 12, 24});
            QAbstractItemModel* model = window.findChild<QTableView*>("Kalışlar")->model();
            // One waiting stay and one closed. Listed a second time from the store, the 09:00 stay
            // would make it three.
            QCOMPARE(model->rowCount(), 2);  // the closed ones: the other alone
            QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("10:05"));
            QCOMPARE(model->index(0, 6).data().toString(), QStringLiteral("bekliyor"));
            QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("08:00"));
            QCOMPARE(model->index(1, 6).data().toString(), QStringLiteral("kapandı"));
        }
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
            << "1:500000 2:450000 1:800000 4o:100000"
            << "Masa 1: 2 kalış, 1.300.000 TL · Masa 2: 1 kalış, 450.000 TL";
        QTest::newRow("in number order with large sums")
            << "12:1250000000 3:50000 12:50000 1:12500000 3o:900000"
            << "Masa 1: 1 kalış, 12.500.000 TL · Masa 3: 1 kalış, 50.000 TL · "
               "Masa 12: 2 kalış, 1.250.050.000 TL";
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
        // Broken, when long, only between tables.
        QCOMPARE(byWindow->text(), QString(shown).replace(' ', QChar::Nbsp).replace("\u00A0·\u00A0", " · "));
        QCOMPARE(QAccessible::queryAccessibleInterface(byWindow)->text(QAccessible::Name),
                 "Masalara göre: " + QString(shown).replace(" · ", "; "));
        QVERIFY(byWindow->focusPolicy() & Qt::TabFocus);
        QVERIFY(window->dayHtml().contains(shown));
        expectWholeHeaders(window->findChild<QTableView*>("Kalışlar"));
        QDir().mkpath(SCREENSHOT_DIR);
        window->grab().save(SCREENSHOT_DIR "/gun-defteri-" + QString(QTest::currentDataTag()).replace(' ', '-') + ".png");
    }

    // "Devam ettir" brings a paid stay back onto a free table, and its next
    // bill asks only what was not paid: the drawer holds each amount once,
    // and a void gives back all of it. A table running a stay of its own
    // keeps it: two open stays never share a table.
    void resumingAPaidStayAsksOnlyTheRest() {
        closeStay("09:00", 10, 0);
        at(10, 5);
        field("Başlangıç")->setText("09:30");  // a stay of its own
        field("Çıkış")->setText("10:05");
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        QVERIFY(window);
        QCOMPARE(window->selectedStay()->start, std::string("09:00"));  // the newest, selected
        {
            const testing::Answer never(QStringLiteral("Devam ettir"));
            window->findChild<QPushButton*>("Devam ettir")->click();
            QVERIFY(never.asked.isEmpty());
        }
        QCOMPARE(messages_.notices.size(), std::size_t{1});
        QVERIFY(messages_.notices[0].find("Masa 1: bir kalış sürüyor") != std::string::npos);
        messages_.notices.clear();
        QCOMPARE(field("Başlangıç")->text(), QStringLiteral("09:30"));
        window->close();

        // Billed, the table is free and the stay can come back to it.
        form_->findChild<QAction*>(QStringLiteral("Hesap"))->trigger();
        QMessageBox* box = testing::amountBox(form_.get());
        QVERIFY(box);
        box->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
        pressCtrl(Qt::Key_L);
        window = ledgerWindow();
        QVERIFY(window->isVisible());
        auto* table = window->findChild<QTableView*>("Kalışlar");
        table->selectRow(1);  // under the one billed just now
        QCOMPARE(window->selectedStay()->start, std::string("09:00"));
        {
            // Billed already: asked first, with its figures.
            const testing::Answer reopen(QStringLiteral("Devam ettir"));
            window->findChild<QPushButton*>("Devam ettir")->click();
            QCOMPARE(reopen.asked.size(), 1);
            QVERIFY2(reopen.asked[0].contains(QStringLiteral("09:00 – 10:00, 1 sa, 500.000 TL")),
                     qPrintable(reopen.asked[0]));
        }
        QVERIFY(!window->isVisible());
        QCOMPARE(field("Başlangıç")->text(), QStringLiteral("09:00"));
        std::vector<Stay> stays = today();
        QCOMPARE(stays.size(), std::size_t{2});
        QCOMPARE(stays[0].state(), StayState::Acik);
        QCOMPARE(stays[0].paidBefore, std::int64_t{500000});
        QCOMPARE(stays[1].state(), StayState::Kapandi);

        // Closed again, it is the same row, billed once, for the rest.
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));  // back in the calculator
        at(10, 30);
        field("Çıkış")->setText("10:30");
        pressCtrl(Qt::Key_N);
        box = testing::amountBox(form_.get());
        QVERIFY(box);
        QCOMPARE(
            box->text(),
            QStringLiteral(
                "Masa 1: 1 sa 30 dk — 750.000 TL; önceden ödenen 500.000 TL; alınacak 250.000 TL"));
        box->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
        stays = today();
        QCOMPARE(stays.size(), std::size_t{2});
        QCOMPARE(stays[0].state(), StayState::Kapandi);
        QCOMPARE(stays[0].fee, std::int64_t{750000});
        QCOMPARE(stays[0].paidBefore, std::int64_t{500000});
        const std::int64_t other = stays[1].fee;

        // Gün Defteri, the receipt and the Z report say it as the box did.
        pressCtrl(Qt::Key_L);
        window = ledgerWindow();
        table = window->findChild<QTableView*>("Kalışlar");
        QCOMPARE(window->selectedStay()->id, stays[0].id);
        const QModelIndex fee = table->model()->index(table->currentIndex().row(), 5);
        const QString account = QStringLiteral("750.000 TL; önceden ödenen 500.000 TL; alınacak 250.000 TL");
        QCOMPARE(fee.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Ücret ") + account);
        QCOMPARE(fee.data(Qt::ToolTipRole).toString(),
                 account + QStringLiteral("\nFiş no: %1").arg(window->selectedStay()->receipt));
        // Every column fits the window as it opens.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        int end = 0;
        for (int c = 0; c < table->model()->columnCount(); ++c) {
            if (table->isColumnHidden(c)) continue;
            end = std::max(end, table->horizontalHeader()->sectionViewportPosition(c) + table->columnWidth(c));
        }
        QVERIFY2(end <= table->viewport()->width() && table->horizontalScrollBar()->value() == 0,
                 qPrintable(QStringLiteral("the columns end at %1 of %2").arg(end).arg(table->viewport()->width())));
        QDir().mkpath(SCREENSHOT_DIR);
        window->grab().save(SCREENSHOT_DIR "/gun-defteri-devam.png");
        // In the cell the short form.
        QCOMPARE(fee.data().toString(), QStringLiteral("750.000 TL (+250.000 TL)"));
        const QString receipt = window->receiptHtml(*window->selectedStay());
        // Its second bill's receipt is a number of its own.
        QVERIFY(window->selectedStay()->receipt != 0);
        QVERIFY(receipt.contains(QStringLiteral("Fiş no: %1").arg(window->selectedStay()->receipt)));
        QVERIFY2(receipt.contains(QStringLiteral("Önceden ödenen: 500.000 TL")) &&
                     receipt.contains(QStringLiteral("Alınacak: 250.000 TL")),
                 qPrintable(receipt));
        window->close();
        std::optional<ShiftReport> report = ledger_->pendingShift({{2026, 12, 24}, 11, 0, 0}, 0);
        QVERIFY(report);
        QCOMPARE(report->takings, 750000 + other);
        QCOMPARE(report->collected, 750000 + other);  // 500.000 + 250.000, not 1.250.000
        QCOMPARE(report->expected, 750000 + other);
        QVERIFY2(QString::fromStdString(ShiftReportText(*report))
                     .contains(QStringLiteral(
                         "Masa 1: 1 sa 30 dk — 750.000 TL; önceden ödenen 500.000 TL; "
                         "alınacak 250.000 TL")),
                 qPrintable(QString::fromStdString(ShiftReportText(*report))));

        // Voided, all it took goes back: the drawer holds the other stay alone.
        QCOMPARE(ledger_->voidStay(stays[0].id, "yanlış masa", 1, {{2026, 12, 24}, 10, 40, 0}),
                 VoidOutcome::Done);
        report = ledger_->pendingShift({{2026, 12, 24}, 11, 0, 0}, 0);
        QCOMPARE(report->takings, other);
        QCOMPARE(report->collected, other);
        const std::optional<ShiftReport> closed =
            ledger_->closeShift({{2026, 12, 24}, 11, 0, 0}, 0, 100000, 100000 + other);
        QVERIFY(closed);
        QCOMPARE(closed->expected, 100000 + other);
        QCOMPARE(closed->difference, std::int64_t{0});
        // A close counts each amount once: the next shift starts from nothing.
        QCOMPARE(ledger_->pendingShift({{2026, 12, 24}, 12, 0, 0}, 0)->collected, std::int64_t{0});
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
        // The number of the window that shows the stay, 0 for none. The ledger window asks for it
        // through the second function below.
        int shownIn = 0;
        int resumed = 0;
        // The first function counts its calls and answers true, which tells the ledger window that
        // the stay was taken over and that it may close.
        LedgerWindow window(
            ledger, [&](const Stay&) { return ++resumed > 0; }, [&](std::int64_t) { return shownIn; },
            nullptr);
        window.showDay({2026, 12, 24});
        window.show();
        auto* resume = window.findChild<QPushButton*>("Devam ettir");
        QVERIFY(resume->isEnabled());
        // Changed without telling the ledger window, so its button is still enabled. The click has
        // to ask again instead of trusting what was true when the button was last set.
        shownIn = 2;
        resume->click();
        QCOMPARE(resumed, 0);
        QVERIFY(!resume->isEnabled());
        QCOMPARE(resume->toolTip(), QStringLiteral("Bu kalış 2. pencerede sürüyor"));
        QVERIFY(window.isVisible());

        // Given back when that window closes.
        shownIn = 0;
        // Nothing tells the window by itself that the stay is free again; the button is set anew
        // when this is called.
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
        form_->findChild<QAction*>(QStringLiteral("Şimdi"))->trigger();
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
            // The hours run from 0 to 19. The minute and second together differ for every n below
            // 60 × 59 = 3540, so no two of the 3000 stays open at the same time.
            stay.opened = {{2026, 12, 24}, n / 150, n % 60, n % 59};
            stay.closed = DateTime{{2026, 12, 24}, 23, 0, 0};
            // Holds the running number instead of a time, so a row can be matched to the one stay
            // it must show.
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
        // 3000 × 50000 = 150000000, the total of the whole day and not just of the rows read so
        // far.
        QCOMPARE(window->findChild<QLabel*>("Toplam")->text(),
                 QStringLiteral("Kapanan kalış: 3000   Toplam: 150.000.000 TL"));
        // All closed at once: the last written first.
        std::vector<Stay> stays = today();
        // Puts the stays in the order they were written. The list runs the other way, so row 0
        // must show element 2999 and row 2999 element 0.
        std::sort(stays.begin(), stays.end(), [](const Stay& a, const Stay& b) { return a.id < b.id; });
        // Jumps ahead, to the end and back to row 1, so a row must come out right in whatever
        // order the parts of the day are read.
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
        // Asked once: a single key press must not reach the action by two ways, through the table
        // and through a button.
        QCOMPARE(reopen.asked.size(), 1);
        QVERIFY(!window->isVisible());
        QCOMPARE(field("Başlangıç")->text(), QStringLiteral("09:00"));
        QCOMPARE(today().size(), std::size_t{1});
        QCOMPARE(today()[0].state(), StayState::Acik);
    }

    void receiptsAndTheDaysListPrintTheirText() {
        store_.values[{"Tarmuno", "Genel", "İşletme"}] = "Yıldız Bilardo";
        closeStay("09:00", 11, 45);  // 2 sa 45 dk, 1.400.000
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        const Stay stay = *window->selectedStay();
        // The customer's receipt: one page of an 80 mm roll, as long as its text.
        const QString pdf = data_->path() + "/fis.pdf";
        QVERIFY(PrintPaper(window->receiptHtml(stay), Paper::Roll80, window, pdf));
        const QString info = run("pdfinfo", {pdf});
        const QRegularExpressionMatch size =
            QRegularExpression("Page size: +([0-9.]+) x ([0-9.]+) pts").match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        QCOMPARE(qRound(size.captured(1).toDouble() / 72 * 25.4), 80);
        const double heightMm = size.captured(2).toDouble() / 72 * 25.4;
        QVERIFY2(heightMm > 40 && heightMm < 150, qPrintable(info));
        QVERIFY(info.contains(QRegularExpression("Pages: +1\n")));
        const QString receipt = run("pdftotext", {pdf, "-"});
        QStringList lines;
        for (const QString& line : receipt.split('\n')) {
            if (!line.simplified().isEmpty()) lines << line.simplified();
        }
        QCOMPARE(lines, (QStringList{"Yıldız Bilardo", "Kalış fişi", "Masa 1",
                                     QStringLiteral("Fiş no: %1").arg(stay.id), "Giriş: 09:00",
                                     "Çıkış: 11:45", "Süre: 2 sa 45 dk", "Saat ücreti: 500.000 TL",
                                     "2 sa 45 dk × 500.000 = 1.375.000 → 1.400.000",
                                     "Tutar: 1.400.000 TL", "Tarih: 24.12.2026 11:45"}));
        // No business set: its line is left out.
        store_.values.erase({"Tarmuno", "Genel", "İşletme"});
        QVERIFY(PrintPaper(window->receiptHtml(stay), Paper::Roll80, window, pdf));
        QVERIFY(run("pdftotext", {pdf, "-"}).trimmed().startsWith("Kalış fişi"));

        const QString list = pdfText(window->dayHtml());
        for (const char* text : {"Gün Defteri", "Kapanan kalış: 1", "kapandı", "1.400.000 TL"}) {
            QVERIFY2(list.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + list)));
        }
    }

    // A row another program wrote with a fee past any is named above the
    // day, left out of its total and list, without a notice; the shift's
    // close names it and is not made.
    void aFeePastAnyIsNamedAndNoShiftClosesOverIt() {
        closeStay("09:00", 10, 0);  // 500.000
        const QString path = data_->path() + "/Tarmuno/defter.sqlite";
        QVERIFY(testing::exec(path, "INSERT INTO kalislar(gun, acilis, kapanis, baslangic, cikis,"
                                    " dakika, saat_ucreti, ucret, calisma, pencere, durum)"
                                    " SELECT gun, acilis, kapanis, baslangic, cikis, dakika,"
                                    " saat_ucreti, 9223372036854775807, calisma, pencere, durum"
                                    " FROM kalislar"));
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        QCOMPARE(window->findChild<QLabel*>("Toplam")->text(),
                 QStringLiteral("Kapanan kalış: 1   Toplam: 500.000 TL"));
        auto* trouble = window->findChild<QLabel*>("DefterSorunu");
        QVERIFY(!trouble->isHidden());
        QVERIFY2(trouble->text().startsWith("Gün defterinde sorun var: kalış 2: ücreti aralık dışında"),
                 qPrintable(trouble->text()));
        QCOMPARE(window->findChild<QTableView*>("Kalışlar")->model()->rowCount(), 1);
        QDir().mkpath(SCREENSHOT_DIR);
        window->grab().save(SCREENSHOT_DIR "/gun-defteri-aralik-disi.png");

        at(12, 0);
        QString shown;
        bool closable = true;
        answerDialog([&](QDialog* dialog) {
            shown = dialog->findChild<QPlainTextEdit*>("Rapor")->toPlainText();
            closable = findButton(dialog, "Vardiyayı kapat")->isEnabled();
            dialog->grab().save(SCREENSHOT_DIR "/vardiya-kapatilamiyor.png");
            dialog->reject();
        });
        window->findChild<QPushButton*>("Vardiya kapat")->click();
        QVERIFY2(shown.startsWith("Vardiya kapatılamıyor: kalış 2: "), qPrintable(shown));
        QVERIFY(!closable);
        QCOMPARE(testing::query(path, "SELECT count(*) FROM vardiyalar"), QString("0"));
        QVERIFY(messages_.notices.empty());
    }

    // A void asks for its reason, leaves the totals and is listed apart; the
    // shift's close counts what is left, and seals it.
    void aVoidAndAShiftCloseFromTheLedgerWindow() {
        closeStay("09:00", 10, 0);   // 500.000
        closeStay("10:00", 11, 45);  // 900.000
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        auto* voidButton = window->findChild<QPushButton*>("İptal et");
        auto* shiftButton = window->findChild<QPushButton*>("Vardiya kapat");
        auto* resume = window->findChild<QPushButton*>("Devam ettir");
        auto* total = window->findChild<QLabel*>("Toplam");
        QVERIFY(voidButton && voidButton->isVisible() && shiftButton && shiftButton->isVisible());
        QVERIFY(voidButton->isEnabled());  // the newest, 900.000, is selected

        // The reason is required: the dialog's button waits for one.
        bool confirmWaited = false;
        answerDialog([&](QDialog* dialog) {
            auto* reason = dialog->findChild<QLineEdit*>("Neden");
            auto* confirm = findButton(dialog, "İptal et");
            confirmWaited = !confirm->isEnabled();
            reason->setText("   ");
            confirmWaited = confirmWaited && !confirm->isEnabled();
            reason->setText("yanlış masa");
            confirm->click();
        });
        voidButton->click();
        QVERIFY(confirmWaited);
        QCOMPARE(total->text(), QStringLiteral("Kapanan kalış: 1   Toplam: 500.000 TL"));
        // Still in the day's list, in a part of its own under the closed
        // ones, with its reason.
        auto* list = window->findChild<QTableView*>("Kalışlar");
        QAbstractItemModel* rows = list->model();
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(rows->index(0, 1).data().toString(), QStringLiteral("09:00"));
        QCOMPARE(rows->index(1, 0).data().toString(), QStringLiteral("İptal edilen: 1"));
        QCOMPARE(rows->index(2, 1).data().toString(), QStringLiteral("10:00"));
        QCOMPARE(rows->index(2, 6).data().toString(), QStringLiteral("iptal"));
        QCOMPARE(rows->index(2, 9).data().toString(), QStringLiteral("yanlış masa"));
        QCOMPARE(rows->headerData(9, Qt::Horizontal).toString(), QStringLiteral("İptal nedeni"));
        QVERIFY(!list->isColumnHidden(9));
        QCOMPARE(today()[1].state(), StayState::Iptal);
        // On paper and in the CSV as well.
        QVERIFY(pdfText(window->dayHtml()).contains(QStringLiteral("900.000 TL: yanlış masa")));
        const QString csv = data_->path() + "/iptal.csv";
        QVERIFY(window->saveCsv(csv));
        QFile saved(csv);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("11:45;105;500000;900000;iptal;1\n"));

        // A voided stay is not voided again; giving up leaves a stay as it is.
        list->selectRow(2);
        QCOMPARE(window->selectedStay()->state(), StayState::Iptal);
        QVERIFY(!voidButton->isEnabled());
        list->selectRow(0);
        QVERIFY(voidButton->isEnabled());
        bool asked = false;
        answerDialog([&](QDialog* dialog) {
            asked = dialog->objectName() == QStringLiteral("İptalNedeni");
            dialog->reject();
        });
        voidButton->click();
        QVERIFY(asked);
        QCOMPARE(total->text(), QStringLiteral("Kapanan kalış: 1   Toplam: 500.000 TL"));

        at(12, 0);
        QPointer<ShiftCloseDialog> shift;
        QString shown;
        answerDialog([&](QDialog* dialog) {
            shift = qobject_cast<ShiftCloseDialog*>(dialog);
            dialog->findChild<QLineEdit*>("Açılış kasası")->setText("100.000");
            dialog->findChild<QLineEdit*>("Sayılan nakit")->setText("550.000");
            shown = dialog->findChild<QLabel*>("Fark")->text();
            QDir().mkpath(SCREENSHOT_DIR);
            dialog->grab().save(SCREENSHOT_DIR "/vardiya-kapat.png");
            const testing::Answer confirm(QStringLiteral("Vardiyayı kapat"));
            findButton(dialog, "Vardiyayı kapat")->click();
            dialog->grab().save(SCREENSHOT_DIR "/z-raporu.png");
            const QString pdf = data_->path() + "/z.pdf";
            QVERIFY(shift->savePdf(pdf));
            shown += "\n" + run("pdftotext", {pdf, "-"});
            shown += "\n" + run("pdfinfo", {pdf});
            dialog->reject();
        });
        shiftButton->click();
        QVERIFY2(shown.startsWith("Beklenen 600.000 TL, fark -50.000 TL\n"), qPrintable(shown));
        for (const char* text : {"Z raporu 1", "Masa 1: 1 kalış, 500.000 TL", "900.000 TL: yanlış",
                                 "Açılış kasası: 100.000 TL", "Sayılan nakit: 550.000 TL",
                                 "Fark: -50.000 TL"}) {
            QVERIFY2(shown.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + shown)));
        }
        QVERIFY2(QRegularExpression("Page size: +22[67](\\.\\d+)? x").match(shown).hasMatch(), qPrintable(shown));
        QCOMPARE(today()[0].shift, std::int64_t{1});

        // Sealed: neither voided nor resumed.
        list->selectRow(0);
        QCOMPARE(window->selectedStay()->state(), StayState::Kapandi);
        QCOMPARE(window->selectedStay()->shift, std::int64_t{1});
        QVERIFY(!voidButton->isEnabled());
        QVERIFY(!resume->isEnabled());
        QVERIFY(resume->toolTip().contains("Z raporu 1"));
        QVERIFY(messages_.notices.empty());
    }

    // The cash typed at a close: digits, grouped in threes or not, nothing else.
    void typedAmountsAreReadOnlyWhenWhole() {
        // Dots are accepted only where they part groups of three: "1.30.000" and the trailing dot
        // of "1.000." are refused, not repaired. The sixteen nines would fit a 64-bit number, so
        // there is a lower limit on the amount as well.
        const struct {
            const char* typed;
            std::optional<std::int64_t> read;
        } cases[] = {
            {"1.300.000", 1300000}, {"1300000", 1300000}, {" 750.000 TL ", 750000}, {"0", 0},
            {"1.30.000", std::nullopt}, {"12,5", std::nullopt}, {"-50.000", std::nullopt},
            {"", std::nullopt},         {"1.000.", std::nullopt}, {"bin", std::nullopt},
            {"9999999999999999", std::nullopt},
        };
        for (const auto& c : cases) {
            QVERIFY2(ParseAmount(QString::fromUtf8(c.typed)) == c.read, c.typed);
        }
    }

    // With the day starting at 06:00, a stay billed at 01:30 is the day
    // before's, and Gün Defteri opens on that day.
    void aNightStayBelongsToTheBusinessDayBefore() {
        // Set with the window already open, so the start of the day has to be read again when the
        // stay is billed or listed.
        store_.values[{"Tarmuno", "Genel", "GünBaşlangıcı"}] = "06:00";
        clock_.time = {{2026, 12, 25}, 1, 30, 0};
        field("Başlangıç")->setText("00:30");
        field("Çıkış")->setText("01:30");
        pressCtrl(Qt::Key_N);
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        QCOMPARE(window->findChild<QDateEdit*>("Gün")->date(), QDate(2026, 12, 24));
        // Its closing time carries its date, the day's next.
        QCOMPARE(window->findChild<QTableView*>("Kalışlar")->model()->index(0, 0).data().toString(),
                 QStringLiteral("25.12 01:30:00"));
        QCOMPARE(window->findChild<QLabel*>("Toplam")->text(),
                 QStringLiteral("Kapanan kalış: 1   Toplam: 500.000 TL"));
        // The calendar day of the bill must be empty, or the same stay would count on two days.
        window->findChild<QDateEdit*>("Gün")->setDate(QDate(2026, 12, 25));
        QCOMPARE(window->findChild<QLabel*>("Toplam")->text(), QStringLiteral("Kapanan kalış: 0   Toplam: 0 TL"));
    }

    // The module, from where the program looks for it beside its folder,
    // prints a receipt through its dialog to the file offered.
    void aReceiptPrintsThroughTheModuleToAFileNamedForIt() {
        QLibrary module(QStringLiteral(TARMUNO_APP_DIR "/" TARMUNO_PRINT_MODULE));
        using Print = bool (*)(const QString*, int, const QString*, const QString*, QWidget*);
        const auto print = reinterpret_cast<Print>(module.resolve("tarmunoPrintPaper"));
        QVERIFY2(print, qPrintable(module.errorString()));
        QVERIFY(module.resolve("tarmunoPrint"));  // the day's list
        const QString documents = QDir::homePath() + "/Documents";
        QVERIFY(QDir().mkpath(documents));

        closeStay("09:00", 11, 45);  // 2 sa 45 dk, 1.400.000
        pressCtrl(Qt::Key_L);
        LedgerWindow* window = ledgerWindow();
        const Stay stay = *window->selectedStay();
        const QString name = window->printName(&stay);
        QCOMPARE(name, QStringLiteral("fis-2026-12-24-0900-1145"));
        // Resumed and billed again later, its next receipt is not offered
        // the first one's file.
        Stay later = stay;
        later.closed->hour = 12;
        QCOMPARE(window->printName(&later), QStringLiteral("fis-2026-12-24-0900-1245"));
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
        const QString noFile;
        QVERIFY(print(&html, 80, &noFile, &name, window));
        QCOMPARE(offered, documents + "/fis-2026-12-24-0900-1145.pdf");
        QProcess pdftotext;
        pdftotext.start("pdftotext", {"-layout", pdf, "-"});
        QVERIFY(pdftotext.waitForFinished(20000));
        const QString receipt = QString::fromUtf8(pdftotext.readAllStandardOutput());
        for (const char* text : {"Kalış fişi", "Masa 1", "Giriş: 09:00", "Çıkış: 11:45",
                                 "Süre: 2 sa 45 dk", "Tutar: 1.400.000 TL", "Tarih: 24.12.2026 11:45"}) {
            QVERIFY2(receipt.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + receipt)));
        }
        QDir(documents).removeRecursively();
    }

    // After Ctrl+W and "Hesap" the amount's box outlives its window, and
    // still prints the customer's receipt.
    void theBillOfAClosedWindowPrintsItsReceipt() {
        at(10, 30);
        field("Çıkış")->setText("10:30");
        {
            const testing::Answer bill(QStringLiteral("Hesap"));
            pressCtrl(Qt::Key_W);
            QCOMPARE(bill.asked.size(), 1);
        }
        form_.reset();  // gone, as a closed window of the program is
        QMessageBox* alone = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QStringLiteral("Hesap") && top->isVisible()) {
                alone = qobject_cast<QMessageBox*>(top);
            }
        }
        QVERIFY(alone);
        QCOMPARE(alone->text(), QStringLiteral("Masa 1: 1 sa 30 dk — 750.000 TL"));
        auto* print = alone->findChild<QPushButton*>(QStringLiteral("Fiş yazdır"));
        QVERIFY(print->isEnabled());
        QString offered;
        answerModal([&](QWidget* dialog) {
            auto* file = dialog->findChild<QLineEdit*>("filename");
            offered = file ? file->text() : QStringLiteral("<no file field>");
            qobject_cast<QDialog*>(dialog)->reject();
        });
        print->click();
        QVERIFY2(offered.endsWith(QStringLiteral("/fis-2026-12-24-0900-1030.pdf")), qPrintable(offered));
        alone->findChild<QPushButton*>(QStringLiteral("Tamam"))->click();
    }

    // Literal text: the stays as the window wrote them, and a stay whose
    // typed texts a spreadsheet would run as formulas.
    void theCsvFileIsWhatTheCommandLinePrints() {
        closeStay("09:00", 10, 0);
        Stay typed;
        typed.opened = {{2026, 12, 24}, 10, 30, 0};
        // Begins with a sign that makes a spreadsheet calculate, so an apostrophe is put before
        // it. It also holds quotation marks, so the whole field is quoted and each mark doubled.
        typed.start = "=HYPERLINK(\"http://x/\")";
        // Gets the apostrophe as well, but holds no quotation mark or semicolon and so is written
        // without quotes.
        typed.exit = "+cmd|' /C calc'!A0";
        typed.minutes = 45;
        typed.rate = 500000;
        typed.fee = 400000;
        typed.working = "0 sa 45 dk × 500000 = 375000 → 400000";
        typed.window = 2;
        QVERIFY(ledger_->save(typed));
        // The second stay is open, so its closing time is an empty field, seen as ";;", and the
        // columns after it keep their places.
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
            // Changing the folder keeps the file name the dialog proposes, which is how the file
            // comes to stand at the path above.
            files->setDirectory(data_->path());
            // QFileDialog's accept() is protected and QDialog's is public; called through the base
            // class, the virtual call still runs the file dialog's own.
            static_cast<QDialog*>(files)->accept();
        });
        ledgerWindow()->findChild<QPushButton*>("CSV olarak kaydet")->click();
        QCOMPARE(offered, documents);
        // The folder just used is remembered for the next time, in place of the documents folder
        // offered at first.
        QCOMPARE(LedgerWindow::csvFolder(), data_->path());
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QDir(data_->path()).entryList().join(' ')));
        QCOMPARE(file.readAll(), expected);
        QDir(documents).removeRecursively();

        QProcess command;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data_->path());
        command.setProcessEnvironment(env);
        // A second process reads the ledger while this one still has it open. Its output must
        // equal the saved file byte for byte, so both have to be changed together.
        command.start(TARMUNO_APP_DIR "/tarmuno", {"--ledger", "2026-12-24"});
        QVERIFY(command.waitForFinished(20000));
        QCOMPARE(command.readAllStandardOutput(), expected);
    }
};

int main(int argc, char** argv) {
    // Comes before the application object, so that no path in the real home folder is taken up
    // first. The tests write to and delete a Documents folder under the home path, which must not
    // be the user's own.
    tarmuno::ui::testing::isolateHome();
    QApplication app(argc, argv);
    LedgerWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ledger_window_test.moc"
