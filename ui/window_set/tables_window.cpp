#include "tarmuno/ui/window_set/tables_window.hpp"

#include "tarmuno/ui/ledger/ledger_room.hpp"
#include "tarmuno/ui/platform/utf8.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/accessibility.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"

#include "tarmuno/ledger.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace tarmuno::ui {
namespace {

enum Column { kMasa, kDurum, kBaslangic, kSure, kSaatUcreti, kUcret, kColumns };

QString amountText(std::int64_t amount) { return fromUtf8(GroupedDigits(amount)); }

QString durationText(std::int64_t minutes) {
    if (minutes < 60) return QStringLiteral("%1 dk").arg(minutes);
    return QStringLiteral("%1 sa %2 dk").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace

TablesWindow::TablesWindow(WindowSet& windows, QWidget* parent)
    : QWidget(parent, Qt::Window), windows_(windows) {
    setObjectName(QStringLiteral("Masalar"));
    setWindowTitle(QStringLiteral("Masalar"));
    setAttribute(Qt::WA_DeleteOnClose);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("Özet"));
    QFont large = summary_->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    summary_->setFont(large);
    summary_->setFocusPolicy(Qt::TabFocus);  // a screen reader reaches it with Tab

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
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(rows_, 1);
    layout->addLayout(buttons);
    resize(560, 360);

    // The keys start in the list, not on the totals above it.
    rows_->setFocus(Qt::OtherFocusReason);
    connect(&windows_, &WindowSet::windowsChanged, this, &TablesWindow::rebuild);
    connect(&windows_, &WindowSet::tableChanged, this, [this](int number) {
        showRow(number);
        showSummary();
        updateButtons();
    });
    rebuild();
}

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
    const QList<int> numbers = windows_.numbers();
    rows_->setRowCount(static_cast<int>(numbers.size()));
    for (int row = 0; row < rows_->rowCount(); ++row) {
        for (int column = 0; column < kColumns; ++column) {
            if (!rows_->item(row, column)) rows_->setItem(row, column, new QTableWidgetItem);
        }
        rows_->item(row, kMasa)->setData(Qt::UserRole, numbers[row]);
        showRow(numbers[row]);
    }
    showSummary();
    rows_->resizeColumnsToContents();
    if (selected != 0) selectTable(selected);
    if (!selectedTable() && rows_->rowCount() > 0) rows_->selectRow(0);
    updateButtons();
}

void TablesWindow::showRow(int number) {
    const Table* table = windows_.table(number);
    const int row = static_cast<int>(windows_.numbers().indexOf(number));
    if (!table || row < 0 || row >= rows_->rowCount()) return;
    const FeeWorking* working = table->shown();
    const bool busy = !table->isFree() && working;
    QStringList cells(kColumns);
    cells[kMasa] = QString::number(number);
    cells[kDurum] = busy ? QStringLiteral("dolu") : QStringLiteral("boş");
    if (busy) {
        cells[kBaslangic] = fromUtf8(working->start);
        cells[kSure] = durationText(working->stayMinutes());
        cells[kSaatUcreti] = amountText(std::llround(working->rate));
        cells[kUcret] = amountText(working->feeAmount);
    }
    const bool wasBusy = rows_->item(row, kDurum)->text() == QStringLiteral("dolu");
    for (int column = 0; column < kColumns; ++column) {
        QTableWidgetItem* item = rows_->item(row, column);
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
    if (wasBusy != busy) rows_->resizeColumnsToContents();
}

QString TablesWindow::summary() const { return summary_->text(); }

void TablesWindow::showSummary() {
    int busy = 0;
    std::int64_t total = 0;
    for (const int number : windows_.numbers()) {
        const Table* table = windows_.table(number);
        if (!table || table->isFree() || !table->shown()) continue;
        ++busy;
        total += table->shown()->feeAmount;
    }
    const QString text = QStringLiteral("Dolu masa: %1   Toplam: %2").arg(busy).arg(amountText(total));
    if (summary_->text() == text) return;
    summary_->setText(text);
    summary_->setAccessibleName(
        QStringLiteral("%1 masa dolu, süren kalışların toplamı %2").arg(busy).arg(amountText(total)));
}

void TablesWindow::updateButtons() {
    const Table* table = windows_.table(selectedTable());
    start_->setEnabled(table && table->isFree());
    bill_->setEnabled(table && !table->isFree());
    move_->setEnabled(table && !table->isFree());
}

void TablesWindow::raiseSelected() {
    Form01* window = windows_.window(selectedTable());
    if (!window) return;
    window->show();
    window->raise();
    window->activateWindow();
}

void TablesWindow::startSelected() {
    Table* table = windows_.table(selectedTable());
    if (!table || !table->isFree()) return;
    table->view().findChild<QAction*>(QStringLiteral("Şimdi"))->trigger();
}

void TablesWindow::billSelected() {
    if (Table* table = windows_.table(selectedTable())) table->bill();
}

void TablesWindow::moveSelected() {
    const int from = selectedTable();
    if (!windows_.table(from) || windows_.table(from)->isFree()) return;
    QStringList free;
    for (const int number : windows_.numbers()) {
        if (windows_.table(number)->isFree()) free << QString::number(number);
    }
    bool chosen = false;
    const int to = QInputDialog::getInt(this, QStringLiteral("Taşı"),
                                        free.isEmpty()
                                            ? QStringLiteral("Masa %1 hangi masaya taşınsın? (Açık olmayan bir numara da olur.)").arg(from)
                                            : QStringLiteral("Masa %1 hangi boş masaya taşınsın? Boş: %2").arg(from).arg(free.join(QStringLiteral(", "))),
                                        free.isEmpty() ? 1 : free.first().toInt(), 1, WindowSet::kMaxWindows, 1, &chosen);
    if (!chosen) return;
    if (windows_.move(from, to)) {
        selectTable(to);
        announce(this, QStringLiteral("Kalış taşındı: eski masa %1, yeni masa %2").arg(from).arg(to));
    }
}

bool TablesWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter raises the table's window.
    // Entering the list by Tab, or the window opening on it, reads the row
    // it is on: a screen reader says only the table's size. Back from a
    // question, what was done is told instead.
    if (watched == rows_ && event->type() == QEvent::FocusIn && rows_->currentRow() >= 0) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (opening_ || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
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
