#include "tarmuno/ui/window_set/tables_window.hpp"

#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/platform/item_views.hpp"
#include "tarmuno/ui/platform/utf8.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/accessibility.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/fee.hpp"
#include "tarmuno/hall.hpp"
#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/stay_fee.hpp"
#include "tarmuno/tariff_store.hpp"
#include "tarmuno/texts.hpp"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarmuno::ui {
namespace {

enum Column { kMasa, kDurum, kBaslangic, kSure, kSaatUcreti, kUcret, kColumns };
// The other counters' open tables.
enum OtherColumn { kKasa, kOtherMasa, kAcilis, kSonUcret, kNot, kOtherColumns };

QString amountText(std::int64_t amount) { return fromUtf8(AmountText(amount)); }

// A table's stay is a customer's, or the window's as it opened; one left
// open without a window is a customer's. Its times may be none of a clock's.
bool started(const Table* table) { return !table || table->isStarted(); }
bool readable(const Table* table) { return !table || table->timesReadable(); }

}  // namespace

TablesWindow::TablesWindow(WindowSet& windows, QWidget* parent)
    : QWidget(parent, Qt::Window), windows_(windows) {
    setObjectName(QStringLiteral("Masalar"));
    setWindowTitle(QStringLiteral("Masalar"));
    setWindowIcon(Form01::programIcon());
    setAttribute(Qt::WA_DeleteOnClose);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Özet"));
    QFont large = summary_->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    summary_->setFont(large);
    summary_->setFocusPolicy(Qt::TabFocus);  // a screen reader reaches it with Tab
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("Bildirim"));
    note_->setWordWrap(true);
    note_->hide();

    rows_ = new QTableWidget(0, kColumns, this);
    rows_->setObjectName(QStringLiteral("Masa listesi"));
    rows_->setAccessibleName(QStringLiteral("Masalar"));
    rows_->setHorizontalHeaderLabels({QStringLiteral("Masa"), QStringLiteral("Durum"),
                                      QStringLiteral("Başlangıç"), QStringLiteral("Süre"),
                                      QStringLiteral("Saat ücreti"), QStringLiteral("Ücret")});
    rows_->verticalHeader()->hide();
    rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rows_->setSelectionMode(QAbstractItemView::SingleSelection);
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rows_->setTabKeyNavigation(false);
    // Sized to the contents when rows come, go or change between free and
    // busy; not at every tick, which would measure every row each time.
    rows_->horizontalHeader()->setStretchLastSection(true);
    rows_->installEventFilter(this);
    connect(rows_, &QTableWidget::itemSelectionChanged, this, &TablesWindow::updateButtons);
    connect(rows_, &QTableWidget::itemActivated, this, [this] { raiseSelected(); });

    const auto button = [this](const QString& caption, const QString& name, const QString& tip) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAutoDefault(false);
        return b;
    };
    start_ = button(QStringLiteral("&Başlat"), QStringLiteral("Başlat"),
                    QStringLiteral("Seçili boş masada şimdi bir kalış başlatır"));
    bill_ = button(QStringLiteral("&Hesap"), QStringLiteral("Hesap"),
                   QStringLiteral("Seçili masanın hesabını yazar; masa boşalır"));
    move_ = button(QStringLiteral("&Taşı"), QStringLiteral("Taşı"),
                   QStringLiteral("Seçili masadaki kalışı boş bir masaya taşır"));
    newTable_ = button(QStringLiteral("&Yeni masa"), QStringLiteral("Yeni masa"),
                       QStringLiteral("En küçük boş numarayla yeni bir masa açar"));
    shift_ = button(QStringLiteral("&Vardiya kapat"), QStringLiteral("Vardiya kapat"),
                    QStringLiteral("Kasayı sayıp vardiyayı bir Z raporuyla kapatır"));
    connect(shift_, &QPushButton::clicked, this, &TablesWindow::closeShift);
    connect(start_, &QPushButton::clicked, this, &TablesWindow::startSelected);
    connect(bill_, &QPushButton::clicked, this, &TablesWindow::billSelected);
    connect(move_, &QPushButton::clicked, this, &TablesWindow::moveSelected);
    connect(newTable_, &QPushButton::clicked, this, [this] {
        if (Form01* opened = windows_.open()) selectTable(opened->windowNumber());
    });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {start_, bill_, move_, newTable_}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(shift_);
    server_ = new QLabel(this);
    server_->setObjectName(QStringLiteral("Sunucu"));
    server_->setWordWrap(true);
    server_->setFocusPolicy(Qt::TabFocus);  // read with Tab, as the totals are
    server_->hide();
    others_ = new QTableWidget(0, kOtherColumns, this);
    others_->setObjectName(QStringLiteral("Diğer kasalar"));
    others_->setAccessibleName(QStringLiteral("Diğer kasaların masaları"));
    others_->setHorizontalHeaderLabels({QStringLiteral("Kasa"), QStringLiteral("Masa"),
                                        QStringLiteral("Başlangıç"), QStringLiteral("Son ücret"),
                                        QStringLiteral("Not")});
    others_->verticalHeader()->hide();
    others_->setSelectionBehavior(QAbstractItemView::SelectRows);
    others_->setSelectionMode(QAbstractItemView::SingleSelection);
    others_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    others_->setTabKeyNavigation(false);
    others_->horizontalHeader()->setStretchLastSection(true);
    others_->hide();
    othersCaption_ = new QLabel(QStringLiteral("&Diğer kasaların masaları:"), this);
    othersCaption_->setBuddy(others_);
    othersCaption_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(server_);
    layout->addWidget(rows_, 1);
    layout->addWidget(othersCaption_);
    layout->addWidget(others_, 1);
    layout->addWidget(note_);
    layout->addLayout(buttons);
    resize(560, 360);

    // The keys start in the list, not on the totals above it.
    rows_->setFocus(Qt::OtherFocusReason);
    connect(&windows_, &WindowSet::windowsChanged, this, &TablesWindow::rebuild);
    connect(&windows_, &WindowSet::tableChanged, this, [this](int number) {
        showRow(number);
        // The stays left open run on with the clock the tables tick by.
        for (const auto& [open, stay] : leftOpen_) showRow(open);
        showSummary();
        updateButtons();
        // Started or ended here: another counter's table of that number is marked or not.
        const Table* table = windows_.table(number);
        if (windows_.hall() && table && table->isStarted() != startedHere_.contains(number)) {
            if (table->isStarted())
                startedHere_.insert(number);
            else
                startedHere_.remove(number);
            showHall();
        }
    });
    connect(&windows_, &WindowSet::hallChanged, this, &TablesWindow::showHall);
    connect(&windows_, &WindowSet::windowsChanged, this, &TablesWindow::showHall);
    rebuild();
    showHall();
}

QString TablesWindow::serverState() const { return server_->isHidden() ? QString() : server_->text(); }

void TablesWindow::showHall() {
    HallLink* hall = windows_.hall();
    const QString& problem = windows_.hallProblem();
    if (!hall && problem.isEmpty()) return;  // no server set: Masalar as ever
    QString text;
    QString detail;
    if (!hall) {
        text = QStringLiteral("sunucu yok — %1").arg(problem);
    } else {
        const HallLink::State state = hall->state();
        const QDateTime since = QDateTime::fromSecsSinceEpoch(state.waitingSince);
        text = fromUtf8(HallStateText(state.connected, state.waiting, since.time().hour(),
                                      since.time().minute(), state.problem));
        detail = fromUtf8(state.trouble);
    }
    server_->setText(text);
    server_->setAccessibleName(text);
    server_->setToolTip(detail);
    server_->setAccessibleDescription(detail);
    server_->show();
    if (!hall) return;
    const std::vector<HallLink::OtherTable> tables = hall->othersOpen();
    // A table started on two counters (both offline, say) is kept on both,
    // and marked so someone looks.
    std::map<std::int64_t, int> started;
    for (const HallLink::OtherTable& table : tables) ++started[table.table];
    for (const int number : rowNumbers_) {
        const Table* own = windows_.table(number);
        if ((own && own->isStarted()) || (!own && leftOpen_.contains(number))) ++started[number];
    }
    others_->setRowCount(static_cast<int>(tables.size()));
    for (int row = 0; row < others_->rowCount(); ++row) {
        const HallLink::OtherTable& table = tables[static_cast<std::size_t>(row)];
        const QStringList cells{
            fromUtf8(table.counter), QString::number(table.table),
            QDateTime::fromSecsSinceEpoch(table.since).toString(QStringLiteral("HH:mm")),
            amountText(table.amount),
            started[table.table] > 1 ? QStringLiteral("iki kasada açık") : QString()};
        for (int column = 0; column < kOtherColumns; ++column) {
            if (!others_->item(row, column)) others_->setItem(row, column, new QTableWidgetItem);
            QTableWidgetItem* item = others_->item(row, column);
            item->setText(cells[column]);
            item->setData(Qt::AccessibleTextRole,
                          cells[column].isEmpty()
                              ? QString()
                              : QStringLiteral("%1 %2").arg(
                                    others_->horizontalHeaderItem(column)->text(), cells[column]));
        }
    }
    // The last one stretches to the edge, as in the list above.
    for (int column = 0; column + 1 < kOtherColumns; ++column) others_->resizeColumnToContents(column);
    othersCaption_->show();
    others_->show();
}

// Gives 0 when nothing is selected. Table numbers start at 1, so WindowSet::table(0) and window(0)
// are null, and callers need just their null check.
int TablesWindow::selectedTable() const {
    const QList<QTableWidgetItem*> selected = rows_->selectedItems();
    return selected.isEmpty() ? 0 : rows_->item(selected.first()->row(), kMasa)->data(Qt::UserRole).toInt();
}

void TablesWindow::selectTable(int number) {
    for (int row = 0; row < rows_->rowCount(); ++row) {
        // The current cell too, so that the arrow keys go on from this row.
        if (rows_->item(row, kMasa)->data(Qt::UserRole).toInt() == number) rows_->setCurrentCell(row, kMasa);
    }
}

void TablesWindow::showFrom(int number) {
    opening_ = !isActiveWindow();
    selectTable(number);
    rows_->setFocus(Qt::OtherFocusReason);
}

QString TablesWindow::spokenRow(int row) const {
    QStringList cells;
    for (int column = 0; column < kColumns; ++column) {
        const QString cell = rows_->item(row, column)->data(Qt::AccessibleTextRole).toString();
        if (!cell.isEmpty()) cells << cell;
    }
    return cells.join(QStringLiteral(", "));
}

void TablesWindow::rebuild() {
    const int selected = selectedTable();
    leftOpen_ = windows_.leftOpen();
    QList<int> numbers = windows_.numbers();
    for (const auto& [number, stay] : leftOpen_) numbers << number;
    std::sort(numbers.begin(), numbers.end());
    rowNumbers_ = numbers;
    rows_->setRowCount(static_cast<int>(numbers.size()));
    for (int row = 0; row < rows_->rowCount(); ++row) {
        for (int column = 0; column < kColumns; ++column) {
            if (!rows_->item(row, column)) rows_->setItem(row, column, new QTableWidgetItem);
        }
        rows_->item(row, kMasa)->setData(Qt::UserRole, numbers[row]);
        showRow(numbers[row]);
    }
    showSummary();
    fitColumns();
    if (selected != 0) selectTable(selected);
    if (!selectedTable() && rows_->rowCount() > 0) rows_->selectRow(0);
    updateButtons();
}

std::optional<FeeWorking> TablesWindow::runningAt(int number) const {
    if (const Table* table = windows_.table(number)) {
        if (table->isFree() || !table->shown()) return std::nullopt;
        return *table->shown();
    }
    const auto left = leftOpen_.find(number);
    if (left == leftOpen_.end()) return std::nullopt;
    // Left open without a window: priced from its start to now at its rate.
    const Stay& stay = left->second;
    std::string now = stay.exit;
    if (const Clock* clock = windows_.clock()) {
        const DateTime at = clock->now();
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", at.hour % 24, at.minute % 60);
        now = text;
    }
    // One a tariff priced runs on by its own version, class and pauses, as
    // its table's window prices it; shown as last written while that
    // version cannot be read.
    try {
        if (stay.tariffVersion == 0) return PriceStay(stay.start, now, std::to_string(stay.rate));
        TariffStore* tariffs = windows_.tariffStore();
        if (std::shared_ptr<const Tariff> own =
                tariffs ? tariffs->version(stay.tariffVersion) : nullptr) {
            Stay running = stay;
            running.exit = now;
            return StayFee(running, std::move(own));
        }
    } catch (const CalcError&) {
    }
    FeeWorking stored;
    stored.start = stay.start;
    stored.exit = stay.exit;
    stored.rate = static_cast<double>(stay.rate);
    stored.feeAmount = stay.fee;
    return stored;
}

void TablesWindow::showRow(int number) {
    const int row = static_cast<int>(rowNumbers_.indexOf(number));
    if (row < 0 || row >= rows_->rowCount()) return;
    const std::optional<FeeWorking> running = runningAt(number);
    const FeeWorking* working = running ? &*running : nullptr;
    const bool busy = working != nullptr;
    const Table* table = windows_.table(number);
    QStringList cells(kColumns);
    cells[kMasa] = QString::number(number);
    // The window as it opened shows the calculator's figure, no customer's.
    bool paused = table && table->isPaused();
    if (const auto left = leftOpen_.find(number); !table && left != leftOpen_.end()) {
        const std::vector<Pause>& pauses = left->second.pauses;
        paused = !pauses.empty() && !pauses.back().until;
    }
    cells[kDurum] = !busy            ? QStringLiteral("boş")
                    : paused         ? QStringLiteral("mola")
                    : started(table) ? QStringLiteral("dolu")
                                     : QStringLiteral("başlamadı");
    if (busy) {
        cells[kBaslangic] = fromUtf8(working->start);
        cells[kSaatUcreti] = amountText(std::llround(working->rate));
        if (readable(table)) {
            cells[kSure] = fromUtf8(DurationText(working->stayMinutes()));
            cells[kUcret] = amountText(working->feeAmount);
        } else {
            cells[kUcret] = QStringLiteral("saat okunamıyor");
        }
    }
    const bool stateChanged = rows_->item(row, kDurum)->text() != cells[kDurum];
    bool longer = false;  // a time or fee that outgrew its column, as "1 sa 0 dk" after "55 dk"
    for (int column = 0; column < kColumns; ++column) {
        QTableWidgetItem* item = rows_->item(row, column);
        longer = longer || cells[column].size() > item->text().size();
        if (item->text() != cells[column]) item->setText(cells[column]);
        // A screen reader reads the row a cell at a time: each with its
        // header, once, so a rate and a fee are told apart.
        const QString spoken =
            cells[column].isEmpty()
                ? QString()
                : QStringLiteral("%1 %2").arg(rows_->horizontalHeaderItem(column)->text(), cells[column]);
        if (item->data(Qt::AccessibleTextRole).toString() != spoken) {
            item->setData(Qt::AccessibleTextRole, spoken);
        }
    }
    if (stateChanged || longer) fitColumns();
}

// With a little room besides, so no header's last letter is clipped by its frame.
void TablesWindow::fitColumns() {
    rows_->resizeColumnsToContents();
    const int room = fontMetrics().averageCharWidth();
    for (int column = 0; column + 1 < kColumns; ++column) {
        rows_->setColumnWidth(column, rows_->columnWidth(column) + room);
    }
}

QString TablesWindow::summary() const { return summary_->text(); }

void TablesWindow::showSummary() {
    int busy = 0;
    std::int64_t total = 0;
    for (const int number : rowNumbers_) {
        const std::optional<FeeWorking> running = runningAt(number);
        const Table* table = windows_.table(number);
        if (!running || !started(table) || !readable(table)) continue;
        ++busy;
        total += running->feeAmount;
    }
    const QString text = QStringLiteral("Dolu masa: %1   Toplam: %2").arg(busy).arg(amountText(total));
    if (summary_->text() == text) return;
    summary_->setText(text);
    summary_->setAccessibleName(
        QStringLiteral("%1 masa dolu, süren kalışların toplamı %2").arg(busy).arg(amountText(total)));
}

void TablesWindow::updateButtons() {
    const Table* table = windows_.table(selectedTable());
    start_->setEnabled(table && !table->isStarted());
    bill_->setEnabled(table && !table->isFree());
    move_->setEnabled(table && table->isStarted());
}

void TablesWindow::raiseSelected() {
    // A stay left open comes back to its own table's window.
    if (const int number = selectedTable()) windows_.bringBack(number);
}

void TablesWindow::startSelected() {
    Table* table = windows_.table(selectedTable());
    if (!table || table->isStarted()) return;
    table->view().findChild<QAction*>(QStringLiteral("Şimdi"))->trigger();
}

void TablesWindow::billSelected() {
    if (Table* table = windows_.table(selectedTable())) table->bill();
}

void TablesWindow::moveSelected() {
    const int from = selectedTable();
    if (!windows_.table(from) || !windows_.table(from)->isStarted()) return;
    QStringList free;
    for (const int number : windows_.numbers()) {
        if (!windows_.table(number)->isStarted()) free << QString::number(number);
    }
    bool chosen = false;
    const int to = QInputDialog::getInt(this, QStringLiteral("Taşı"),
                                        free.isEmpty()
                                            ? QStringLiteral("Masa %1 hangi masaya taşınsın? (Açık olmayan bir numara da olur.)").arg(from)
                                            : QStringLiteral("Masa %1 hangi boş masaya taşınsın? Boş: %2").arg(from).arg(free.join(QStringLiteral(", "))),
                                        free.isEmpty() ? 1 : free.first().toInt(), 1, WindowSet::kMaxWindows, 1, &chosen);
    if (!chosen) return;
    std::string why;
    if (!windows_.move(from, to, &why)) {
        QMessageBox::information(this, QStringLiteral("Taşı"),
                                 QStringLiteral("Kalış taşınmadı (Masa %1 → Masa %2): %3")
                                     .arg(from)
                                     .arg(to)
                                     .arg(fromUtf8(why)));
        return;
    }
    selectTable(to);
    note_->setText(QStringLiteral("Kalış taşındı: Masa %1 → Masa %2.").arg(from).arg(to));
    note_->show();
    announce(this, QStringLiteral("Kalış taşındı: eski masa %1, yeni masa %2").arg(from).arg(to));
}

bool TablesWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter raises the table's window.
    // Entering the list by Tab, or the window opening on it, reads the row
    // it is on, once: where Qt gives the screen reader only the table, the
    // row is told. Back from a question, what was done is told instead.
    if (watched == rows_ && event->type() == QEvent::FocusIn && rows_->currentRow() >= 0) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!viewsGiveTheirCurrentCell() &&
            (opening_ || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
            announce(this, spokenRow(rows_->currentRow()));
        }
        opening_ = false;
    }
    if (watched == rows_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            raiseSelected();
            return true;
        }
        // At either end the keys move nothing, which a screen reader leaves
        // unsaid: the row is said again, with where it is.
        const int row = rows_->currentRow();
        const bool first = key == Qt::Key_Up && row == 0;
        const bool last = key == Qt::Key_Down && row == rows_->rowCount() - 1;
        if (row >= 0 && (first || last)) {
            const QString where = rows_->rowCount() == 1 ? QStringLiteral("tek masa")
                                  : first               ? QStringLiteral("ilk masa")
                                                        : QStringLiteral("son masa");
            announce(this, QStringLiteral("%1; %2").arg(spokenRow(row), where));
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The till is the ledger's, whichever table's Gün Defteri reaches it.
void TablesWindow::closeShift() {
    // Takes the first table, in ascending order, that gives a ledger window and then returns, so
    // one click closes the shift once. If no table gives one, nothing happens.
    for (const int number : windows_.numbers()) {
        Form01* view = windows_.window(number);
        Table* table = view ? Table::of(*view) : nullptr;
        if (QDialog* ledger = table ? table->ledgerWindow() : nullptr) {
            // The room that made the window is loaded.
            ledgerRoom()->closeShift(*ledger, this);
            return;
        }
    }
}

}  // namespace tarmuno::ui
