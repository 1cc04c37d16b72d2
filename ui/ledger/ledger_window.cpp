#include "tarmuno/ui/ledger/ledger_window.hpp"

#include "tarmuno/ui/ledger/shift_window.hpp"

#include "stay_table.hpp"

#include "tarmuno/ui/platform/item_views.hpp"
#include "tarmuno/ui/platform/utf8.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLibrary>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>

namespace tarmuno::ui {
namespace {

// Grouped and marked, in the window as on paper: 1.300.000 TL.
QString amount(std::int64_t value) { return fromUtf8(AmountText(value)); }

QString dateText(const Date& date) { return fromUtf8(DayText(date)); }

// Sums over the windows: 3 closed in window 1 and 2 in window 2 give 5, and the takings likewise.
// An empty map gives the zero total of a day without closed stays.
WindowTakings totalOf(const std::map<int, WindowTakings>& byWindow) {
    WindowTakings total;
    for (const auto& [window, each] : byWindow) {
        total.closed += each.closed;
        total.takings += each.takings;
    }
    return total;
}

QString totalText(const WindowTakings& total) {
    return QStringLiteral("Kapanan kalış: %1   Toplam: %2")
        .arg(total.closed)
        .arg(amount(total.takings));
}

// "Masa 1: 3 kalış, 1.300.000 TL · Masa 2: …", only while more than one window
// billed that day; the total alone says it otherwise.
void showWindowTotals(QLabel& label, const std::map<int, WindowTakings>& byWindow) {
    label.setHidden(byWindow.size() < 2);
    QStringList each;
    for (const auto& [window, total] : byWindow) {
        each << QStringLiteral("Masa %1: %2 kalış, %3")
                    .arg(window)
                    .arg(total.closed)
                    .arg(amount(total.takings));
    }
    // A long line breaks between tables, never inside one's figures.
    label.setText(each.join(QStringLiteral(" · ")).replace(QLatin1Char(' '), QChar::Nbsp).replace(
        QStringLiteral("\u00A0·\u00A0"), QStringLiteral(" · ")));
    // `each` still has its ordinary spaces, as the replacements above worked on the joined copy.
    // Semicolons set the windows apart for a screen reader.
    label.setAccessibleName(QStringLiteral("Masalara göre: %1").arg(each.join(QStringLiteral("; "))));
}

}  // namespace

LedgerWindow::LedgerWindow(Ledger& ledger, Resume resume, ShownElsewhere shownElsewhere,
                           QWidget* parent)
    : QDialog(parent),
      ledger_(ledger),
      resume_(std::move(resume)),
      shownElsewhere_(std::move(shownElsewhere)) {
    setObjectName(QStringLiteral("GünDefteri"));
    setWindowTitle(QStringLiteral("Gün Defteri"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* dayLabel = new QLabel(QStringLiteral("&Gün:"), this);
    dayChooser_ = new QDateEdit(this);
    dayChooser_->setObjectName(QStringLiteral("Gün"));
    dayChooser_->setCalendarPopup(true);
    dayChooser_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dayChooser_->setAccessibleName(QStringLiteral("Gün"));
    dayLabel->setBuddy(dayChooser_);
    connect(dayChooser_, &QDateEdit::dateChanged, this, [this](QDate date) {
        day_ = {date.year(), date.month(), date.day()};
        reload();
    });

    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("Toplam"));
    QFont large = total_->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    total_->setFont(large);
    total_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    total_->setFocusPolicy(Qt::TabFocus);

    windowTotals_ = new QLabel(this);
    windowTotals_->setObjectName(QStringLiteral("MasaToplamları"));
    windowTotals_->setWordWrap(true);
    windowTotals_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    windowTotals_->setFocusPolicy(Qt::TabFocus);

    trouble_ = new QLabel(this);
    trouble_->setObjectName(QStringLiteral("DefterSorunu"));
    trouble_->setWordWrap(true);
    trouble_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    trouble_->setFocusPolicy(Qt::TabFocus);
    QFont bold = trouble_->font();
    bold.setBold(true);
    trouble_->setFont(bold);
    trouble_->hide();

    model_ = new StayTable(ledger_, this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("Kalışlar"));
    table_->setAccessibleName(QStringLiteral("Günün kalışları"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);  // rows are one line high: a long reason ends in "…"
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    // Column widths from the first rows only: a day of thousands opens at once.
    table_->horizontalHeader()->setResizeContentsPrecision(50);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->installEventFilter(this);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                updateResume();
                // Down past a part's heading: the heading is heard, as it is seen.
                if (quiet_ || selected.isEmpty() || deselected.isEmpty()) return;
                const int row = selected.indexes().first().row();
                const QString heading = model_->headingAbove(row);
                if (!heading.isEmpty() && deselected.indexes().first().row() < row) {
                    till_.speech(this, heading);
                }
            });

    resumeButton_ = new QPushButton(QStringLiteral("&Devam ettir"), this);
    resumeButton_->setObjectName(QStringLiteral("Devam ettir"));
    connect(resumeButton_, &QPushButton::clicked, this, [this] { resumeSelected(); });
    // Enter on a row (or a double click) is "Devam ettir", where it may be.
    connect(table_, &QAbstractItemView::activated, this, [this] {
        if (resumeButton_->isEnabled()) resumeSelected();
    });

    printButton_ = new QPushButton(QStringLiteral("&Fiş yazdır"), this);
    printButton_->setObjectName(QStringLiteral("Fiş yazdır"));
    auto* printMenu = new QMenu(printButton_);
    QAction* printStayAction = printMenu->addAction(QStringLiteral("Seçili kalışın fişi"));
    connect(printStayAction, &QAction::triggered, this, [this] { print(false); });
    connect(printMenu->addAction(QStringLiteral("Günün listesi")), &QAction::triggered, this,
            [this] { print(true); });
    connect(printMenu, &QMenu::aboutToShow, this, [this, printStayAction] {
        printStayAction->setEnabled(selectedStay().has_value());
        till_.speech(this, QStringLiteral("Fiş yazdır menüsü açıldı"));
    });
    printButton_->setMenu(printMenu);

    voidButton_ = new QPushButton(QStringLiteral("İptal &et"), this);
    voidButton_->setObjectName(QStringLiteral("İptal et"));
    connect(voidButton_, &QPushButton::clicked, this, [this] { voidSelected(); });
    shiftButton_ = new QPushButton(QStringLiteral("&Vardiya kapat"), this);
    shiftButton_->setObjectName(QStringLiteral("Vardiya kapat"));
    connect(shiftButton_, &QPushButton::clicked, this, [this] { closeShift(); });

    csvButton_ = new QPushButton(QStringLiteral("&CSV olarak kaydet"), this);
    csvButton_->setObjectName(QStringLiteral("CSV olarak kaydet"));
    connect(csvButton_, &QPushButton::clicked, this, [this] { chooseCsvFile(); });

    auto* closeButton = new QPushButton(QStringLiteral("&Kapat"), this);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(dayLabel);
    top->addWidget(dayChooser_);
    top->addStretch();
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {resumeButton_, voidButton_, printButton_, csvButton_, shiftButton_}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    closeButton->setAutoDefault(false);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(total_);
    layout->addWidget(windowTotals_);
    layout->addWidget(trouble_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    resize(640, 420);
    // Tab goes as the eye does: down the window, then the buttons left to right.
    QWidget* previous = dayChooser_;
    for (QWidget* next : {static_cast<QWidget*>(total_), static_cast<QWidget*>(windowTotals_),
                          static_cast<QWidget*>(trouble_), static_cast<QWidget*>(table_),
                          static_cast<QWidget*>(resumeButton_), static_cast<QWidget*>(voidButton_),
                          static_cast<QWidget*>(printButton_), static_cast<QWidget*>(csvButton_),
                          static_cast<QWidget*>(shiftButton_), static_cast<QWidget*>(closeButton)}) {
        setTabOrder(previous, next);
        previous = next;
    }
    // Off until a till is given.
    voidButton_->hide();
    shiftButton_->hide();
}

// Without a book there is neither voiding nor closing a shift, and their buttons are hidden, not
// greyed. Given before the first showDay(), a till takes effect when that reads the day.
void LedgerWindow::setTill(Till till) {
    till_ = std::move(till);
    voidButton_->setVisible(till_.book != nullptr);
    shiftButton_->setVisible(till_.book != nullptr);
    if (day_.month != 0) reload();  // once a day is shown
}

void LedgerWindow::showDay(const Date& date) {
    const QDate chosen(date.year, date.month, date.day);
    day_ = date;
    if (dayChooser_->date() == chosen) {
        reload();
    } else {
        dayChooser_->setDate(chosen);  // reloads
    }
    // Opened, it is the list that takes the keys, never the date's day.
    opening_ = !isActiveWindow();
    table_->setFocus(Qt::OtherFocusReason);
}

bool LedgerWindow::eventFilter(QObject* watched, QEvent* event) {
    // Entering the list by Tab, or the window opening on it, reads the row
    // it is on, once: where Qt gives the screen reader the current cell, it
    // reads the cells and only the part's heading is told. Back from a
    // question, what was done is told instead.
    if (watched == table_ && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (opening_ || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            const QString said = viewsGiveTheirCurrentCell() && model_->stayAt(selectedRow())
                                     ? model_->headingAbove(selectedRow())
                                     : spokenRow(selectedRow());
            if (!said.isEmpty()) till_.speech(this, said);
        }
        opening_ = false;
    }
    return QDialog::eventFilter(watched, event);
}

QString LedgerWindow::spokenRow(int row) const {
    if (!model_->stayAt(row)) return {};
    QStringList cells;
    if (const QString heading = model_->headingAbove(row); !heading.isEmpty()) cells << heading;
    for (int column = 0; column < model_->columnCount({}); ++column) {
        if (table_->isColumnHidden(column)) continue;
        const QString cell = model_->index(row, column).data(Qt::AccessibleTextRole).toString();
        if (!cell.isEmpty()) cells << cell;
    }
    return cells.join(QStringLiteral(", "));
}

void LedgerWindow::reload(bool keepSelection) {
    const int dayStart = till_.dayStart ? till_.dayStart() : 0;
    ledger_.setDayStart(dayStart);
    const DaySummary summary = ledger_.summary(day_);
    const std::string trouble = ledger_.trouble();
    std::vector<Stay> waiting;
    // A waiting stay's earlier version, stored, is not listed besides it.
    std::vector<std::int64_t> leftOut;
    for (Stay& stay : waiting_ ? waiting_() : std::vector<Stay>{}) {
        if (stay.id != 0) leftOut.push_back(stay.id);
        if (stay.businessDay(dayStart) == day_) waiting.push_back(std::move(stay));
    }
    const int waitingCount = static_cast<int>(waiting.size());
    const bool waitingOthers = std::any_of(waiting.begin(), waiting.end(),
                                           [](const Stay& s) { return s.window != 1; });
    const WindowTakings total = totalOf(summary.closedByWindow);
    std::array<StayTable::Part, 3> parts{
        StayTable::Part{StayState::Kapandi, total.closed, {}},
        StayTable::Part{StayState::Acik, summary.running.count, {}},
        StayTable::Part{
            StayState::Iptal,
            std::max<std::int64_t>(0, summary.stays - total.closed - summary.running.count),
            {}}};
    if (!leftOut.empty()) {
        for (StayTable::Part& part : parts) {
            part.count = std::max<std::int64_t>(0, part.count - ledger_.countIn(day_, part.state, leftOut));
        }
    }
    // The stays still running, apart from the takings: not in the drawer yet.
    parts[1].heading = QStringLiteral("Süren kalış: %1, şimdiye dek %2")
                           .arg(parts[1].count)
                           .arg(amount(summary.running.fees));
    parts[2].heading = QStringLiteral("İptal edilen: %1").arg(parts[2].count);
    model_->setSpokenHeadings({QString(),
                               QStringLiteral("Süren kalışlar, %1, şimdiye dek %2")
                                   .arg(parts[1].count)
                                   .arg(amount(summary.running.fees)),
                               QStringLiteral("İptal edilenler, %1").arg(parts[2].count)});
    // The same rows written again: the view, its selection and the screen
    // reader are left alone.
    const bool inPlace = keepSelection && model_->sameShape(day_, waiting.size(), parts);
    if (inPlace) {
        model_->updateDay(std::move(waiting), std::move(leftOut), parts, till_.book);
    } else {
        model_->setDay(day_, std::move(waiting), std::move(leftOut), parts, till_.book);
    }
    table_->clearSpans();
    for (const int row : model_->headingRows()) table_->setSpan(row, 0, 1, model_->columnCount({}));

    total_->setText(totalText(total));
    total_->setAccessibleName(QStringLiteral("Günün toplamı %1; %2 kalış kapandı")
                                  .arg(amount(total.takings))
                                  .arg(total.closed));
    showWindowTotals(*windowTotals_, summary.closedByWindow);

    // Trouble is told here, where an empty day would otherwise hide it.
    QStringList lines;
    if (!trouble.empty()) lines << QStringLiteral("Gün defterinde sorun var: %1.").arg(fromUtf8(trouble));
    if (waitingCount > 0) {
        lines << QStringLiteral("%1 kalış henüz deftere yazılamadı; bellekte bekliyor ve ilk "
                                "fırsatta yazılacak (listede \u201cbekliyor\u201d).")
                     .arg(waitingCount);
    }
    trouble_->setText(lines.join(QLatin1Char('\n')));
    trouble_->setAccessibleName(lines.join(QLatin1Char(' ')));
    trouble_->setHidden(lines.isEmpty());

    table_->setColumnHidden(kMasaColumn, !summary.otherWindows && !waitingOthers);
    table_->setColumnHidden(kNedenColumn, parts[2].count == 0);
    table_->resizeColumnsToContents();
    // A little room besides: a header's last letter is not clipped by its
    // frame. The last column shown stretches to the edge as it is.
    int last = model_->columnCount({}) - 1;
    while (last > 0 && table_->isColumnHidden(last)) --last;
    const int room = fontMetrics().averageCharWidth();
    int wanted = 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < last; ++column) {
        if (table_->isColumnHidden(column)) continue;
        table_->setColumnWidth(column, table_->columnWidth(column) + room);
        wanted += table_->columnWidth(column);
    }
    // The last from its contents, not from the room it last stretched over;
    // a long reason is cut short, whole in its tooltip.
    const QAbstractItemView& view = *table_;  // where the hint is public
    const int lastWidth = std::min(std::max(view.sizeHintForColumn(last),
                                            table_->horizontalHeader()->sectionSizeHint(last)) + room,
                                   30 * room);
    table_->setColumnWidth(last, lastWidth);
    wanted += lastWidth;
    // Wide enough for every header, as far as the screen allows; never
    // narrowed under the user's hand.
    const QMargins margins = layout()->contentsMargins();
    wanted += margins.left() + margins.right();
    const int most = screen() ? screen()->availableGeometry().width() : wanted;
    if (width() < std::min(wanted, most)) resize(std::min(wanted, most), height());
    if (!inPlace) {
        table_->clearSelection();
        if (const int first = model_->firstStayRow(); first >= 0) table_->selectRow(first);
    }
    updateResume();
}

// Takes effect at the next reload(); the rows shown now stay as they are.
void LedgerWindow::setWaiting(Waiting waiting) { waiting_ = std::move(waiting); }

// Afterwards the model has no rows, so the window needs showDay() or refresh() to have a day to
// show again.
void LedgerWindow::hideEvent(QHideEvent* event) {
    model_->clear();
    QDialog::hideEvent(event);
}

// A stay another window shows runs there: resumed here as well, both
// windows would write its row, and Ctrl+N in either would bill the other's.
void LedgerWindow::updateResume() {
    const std::optional<Stay> stay = selectedStay();
    const bool waiting = stay && model_->isWaiting(selectedRow());
    // A waiting stay is not looked up: it may have no row number yet, and it cannot be resumed
    // anyway.
    const int elsewhere = stay && !waiting ? shownElsewhere_(stay->id) : 0;
    // A shift close counted it: its cash has left the drawer.
    const bool sealed = stay && stay->shift != 0;
    resumeButton_->setEnabled(stay && !waiting && elsewhere == 0 && !sealed && !stay->voided);
    // The first reason that applies is the one told: not written yet, then counted in a shift
    // close, then running in another window.
    resumeButton_->setToolTip(
        waiting          ? QStringLiteral("Bu kalış henüz deftere yazılmadı")
        : sealed         ? QStringLiteral("Bu kalış Z raporu %1 ile kapandı").arg(stay->shift)
        : elsewhere != 0 ? QStringLiteral("Bu kalış %1. pencerede sürüyor").arg(elsewhere)
                         : QStringLiteral("Seçili kalışı başlangıcıyla hesaplayıcıya geri alır; gösterilen kalış sürüyor olarak saklanır"));
    // Voiding needs a book and a stay that is closed, written and not yet counted in a shift
    // close. A running stay has no bill to void.
    voidButton_->setEnabled(till_.book && stay && !waiting && stay->state() == StayState::Kapandi &&
                            !sealed);
    // Borrows the shift close text set just above, so the resume button's tooltip has to be set
    // first.
    voidButton_->setToolTip(sealed ? resumeButton_->toolTip()
                                   : QStringLiteral("Seçili kapanmış kalışı bir nedenle iptal eder"));
}

// The day's voids with their reasons, a line each, as the day's list prints them.
QString LedgerWindow::voidsText() {
    // Without a book, or on a day without voids, the text is empty and dayHtml() leaves the
    // paragraph out.
    const std::vector<VoidedStay> voids = till_.book ? till_.book->voidsOn(day_) : std::vector<VoidedStay>{};
    if (voids.empty()) return {};
    QStringList lines;
    for (const VoidedStay& entry : voids) {
        lines << QStringLiteral("Masa %1, %2–%3, %4: %5")
                     .arg(entry.stay.window)
                     .arg(fromUtf8(entry.stay.start), fromUtf8(entry.stay.exit),
                          fromUtf8(AmountText(entry.stay.fee)), fromUtf8(entry.reason));
    }
    return QStringLiteral("İptal edilen: %1\n").arg(lines.size()) + lines.join('\n');
}

void LedgerWindow::voidSelected() {
    const std::optional<Stay> stay = selectedStay();
    if (!till_.book || !stay || stay->state() != StayState::Kapandi) return;
    const std::optional<QString> reason = AskVoidReason(*stay, this, till_.speech);
    if (!reason) return;
    const VoidOutcome outcome =
        till_.book->voidStay(stay->id, reason->toStdString(), till_.window, till_.now());
    if (outcome == VoidOutcome::Sealed) {
        QMessageBox::information(this, QStringLiteral("İptal et"),
                                 QStringLiteral("Bu kalış bir vardiya kapanışına girdi; iptal edilemez."));
    } else if (outcome == VoidOutcome::NotBilled) {
        QMessageBox::information(this, QStringLiteral("İptal et"),
                                 QStringLiteral("Bu kalış kapanmış değil ya da zaten iptal edildi."));
    } else {
        till_.speech(this, QStringLiteral("Masa %1, %2–%3 iptal edildi; neden: %4")
                               .arg(stay->window)
                               .arg(fromUtf8(stay->start), fromUtf8(stay->exit), *reason));
    }
    reload();
}

void LedgerWindow::closeShift(QWidget* over) {
    if (!till_.book) return;
    // The report is headed with the business as it is named now.
    till_.book->setBusiness(till_.business ? till_.business() : std::string());
    QWidget* back = over ? over : this;
    ShiftCloseDialog dialog(*till_.book, till_.dayStart ? till_.dayStart() : 0, till_.now, back,
                            till_.speech);
    dialog.exec();
    reload();
    // Back from the dialog, where the keys are now is said.
    if (QWidget* focus = back->focusWidget()) {
        QString name = focus->accessibleName();
        if (name.isEmpty()) {
            if (auto* button = qobject_cast<QAbstractButton*>(focus)) name = button->text().remove(QLatin1Char('&'));
        }
        till_.speech(back, QStringLiteral("Vardiya kapat kapandı. Odak: %1").arg(name.isEmpty() ? back->windowTitle() : name));
    }
}

// Without a selection this is -1, which placeOf() refuses, so selectedStay() needs no check of its
// own.
int LedgerWindow::selectedRow() const {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

std::optional<Stay> LedgerWindow::selectedStay() const { return model_->stayAt(selectedRow()); }

// Asked again at the click: another window may have taken the stay since
// the button was last set.
void LedgerWindow::resumeSelected() {
    const std::optional<Stay> stay = selectedStay();
    // Sealed by a close, voided, or taken by another window since the button was set.
    if (!stay || stay->shift != 0 || stay->voided || model_->isWaiting(selectedRow()) ||
        shownElsewhere_(stay->id) != 0) {
        // Nothing is resumed, but the buttons are brought in line with what was just found.
        updateResume();
        return;
    }
    // The window closes only when the stay was taken over; a refusal leaves it open on the same
    // row.
    if (resume_(*stay)) accept();
}

QString LedgerWindow::receiptHtml(const Stay& stay) const {
    // The ledger numbers every amount collected; a stay billed before its
    // receipts were numbered so has its row's number.
    return ReceiptHtml({till_.business ? till_.business() : std::string(), stay.window,
                        stay.receipt != 0 ? stay.receipt : stay.id, stay,
                        till_.counter ? till_.counter() : std::string()});
}

QString LedgerWindow::dayHtml() {
    QString totals = total_->text().toHtmlEscaped();
    if (!windowTotals_->isHidden()) totals += QStringLiteral("<br>") + windowTotals_->text().replace(QChar::Nbsp, QLatin1Char(' ')).toHtmlEscaped();
    QString html = QStringLiteral("<h2>Gün Defteri — %1</h2><p>%2</p>"
                                  "<table border='1' cellspacing='0' cellpadding='3'><tr>")
                       .arg(dateText(day_), totals);
    // The voids' reasons are listed under the table, as they always were.
    const auto onPaper = [this](std::size_t c) {
        return c != kNedenColumn && !table_->isColumnHidden(static_cast<int>(c));
    };
    for (std::size_t c = 0; c < kStayColumns.size(); ++c) {
        if (onPaper(c)) {
            html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(kStayColumns[c].title));
        }
    }
    html += QStringLiteral("</tr>");
    std::vector<Stay> stays = ledger_.businessDay(day_, till_.dayStart ? till_.dayStart() : 0);
    std::reverse(stays.begin(), stays.end());
    for (const Stay& stay : stays) {
        html += QStringLiteral("<tr>");
        for (std::size_t c = 0; c < kStayColumns.size(); ++c) {
            if (!onPaper(c)) continue;
            html +=
                QStringLiteral("<td align='%1'>%2</td>")
                    .arg(kStayColumns[c].number ? QStringLiteral("right") : QStringLiteral("left"),
                         kStayColumns[c].text(stay).toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    if (const QString voids = voidsText(); !voids.isEmpty()) {
        html += QStringLiteral("<p>%1</p>").arg(voids.toHtmlEscaped().replace('\n', QStringLiteral("<br>")));
    }
    return html;
}

QString LedgerWindow::printName(const Stay* stay) const {
    if (!stay) return QStringLiteral("gun-%1").arg(QString::fromStdString(DateText(day_)));
    QString name = QStringLiteral("fis-%1-%2%3")
                       .arg(QString::fromStdString(DateText(stay->opened.date)))
                       .arg(stay->opened.hour, 2, 10, QLatin1Char('0'))
                       .arg(stay->opened.minute, 2, 10, QLatin1Char('0'));
    // A resumed stay is billed again later: its next receipt gets a name of its own.
    if (stay->closed) {
        name += QStringLiteral("-%1%2")
                    .arg(stay->closed->hour, 2, 10, QLatin1Char('0'))
                    .arg(stay->closed->minute, 2, 10, QLatin1Char('0'));
    }
    return name;
}

// The stay selected is looked for among each part's newest rows: those read anyway.
void LedgerWindow::refresh() {
    const std::optional<Stay> selected = selectedStay();
    const QScopedValueRollback quiet(quiet_, true);
    reload(true);
    if (!selected) return;
    for (int part = 0; part < 3; ++part) {
        const auto [first, count] = model_->rowsOf(part);
        for (int row = first; row < first + std::min<std::int64_t>(count, 4096); ++row) {
            const std::optional<Stay> stay = model_->stayAt(row);
            if (stay && stay->id == selected->id) {
                table_->selectRow(row);
                updateResume();
                return;
            }
        }
    }
    updateResume();
}

// The customer's receipt, on an 80 mm roll.
void LedgerWindow::printReceipt(const Stay& stay) {
    PrintPaper(receiptHtml(stay), Paper::Roll80, this, {}, printName(&stay));
}

void LedgerWindow::print(bool wholeDay) {
    const std::optional<Stay> stay = selectedStay();
    // The menu item is greyed without a selection; this covers a call made all the same.
    if (!wholeDay && !stay) return;
    if (wholeDay) {
        printHtml(dayHtml(), printName(nullptr));
    } else {
        printReceipt(*stay);
    }
}

// The print module is looked up at the first print, so the program starts and runs without it. A
// QLibrary going out of scope does not unload its module, so returning from here leaves the code
// in place.
void LedgerWindow::printHtml(const QString& html, const QString& name) {
    using Print = bool (*)(const QString*, const QString*, QWidget*);
    QLibrary module(QCoreApplication::applicationDirPath() +
                    QStringLiteral("/" TARMUNO_PRINT_MODULE));
    // resolve() loads the module if need be and finds the function by name alone. Nothing checks
    // its parameters, so Print must match the module's own declaration.
    const auto print = reinterpret_cast<Print>(module.resolve("tarmunoPrint"));
    if (!print) {
        // errorString() tells either failure, a module that did not load or one without the
        // function.
        QMessageBox::warning(this, QStringLiteral("Fiş yazdır"),
                             QStringLiteral("Yazdırma bölümü yüklenemedi: %1").arg(module.errorString()));
        return;
    }
    print(&html, &name, this);
}

bool LedgerWindow::saveCsv(const QString& path) {
    // The ledger gives them oldest first, as the command line prints them.
    std::string text(kCsvHeader);
    // A day without stays gives a file with the header alone.
    for (const Stay& stay : ledger_.businessDay(day_, till_.dayStart ? till_.dayStart() : 0)) {
        AppendCsvLine(text, stay);
    }
    // QSaveFile writes beside the target and puts the new file in its place at commit(). If
    // opening or a full write fails, commit() is not reached and a file already there keeps its
    // contents.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.commit();
}

// Where "CSV olarak kaydet" offers to save: the documents folder, then the
// folder saved in last, for as long as the program runs.
QString LedgerWindow::csvFolder() {
    // A folder removed since the last save is passed over, and a missing documents folder falls
    // back to the home folder.
    if (!lastCsvFolder().isEmpty() && QDir(lastCsvFolder()).exists()) return lastCsvFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

// Handed out by reference so that chooseCsvFile() can assign to it. The static is one for all
// ledger windows, so they share the last folder.
QString& LedgerWindow::lastCsvFolder() {
    static QString folder;
    return folder;
}

void LedgerWindow::chooseCsvFile() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("CSV olarak kaydet"),
        QDir(csvFolder()).filePath(
            QStringLiteral("defter-%1.csv").arg(QString::fromStdString(DateText(day_)))),
        QStringLiteral("CSV dosyası (*.csv)"));
    // An empty path means the dialog was cancelled; the remembered folder stays as it was.
    if (path.isEmpty()) return;
    // Remembered before saving, so after a failed attempt the dialog opens in the folder the user
    // chose.
    lastCsvFolder() = QFileInfo(path).absolutePath();
    if (!saveCsv(path)) {
        QMessageBox::warning(this, QStringLiteral("Gün Defteri"),
                             QStringLiteral("%1 kaydedilemedi.").arg(path));
    }
}

}  // namespace tarmuno::ui
