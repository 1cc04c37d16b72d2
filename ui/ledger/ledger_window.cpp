#include "tarmuno/ui/ledger/ledger_window.hpp"

#include "tarmuno/ui/platform/utf8.hpp"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLibrary>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>

namespace tarmuno::ui {
namespace {

QString amount(std::int64_t value) { return QString::fromStdString(GroupedDigits(value)); }

QString duration(std::int64_t minutes) {
    return QStringLiteral("%1 sa %2 dk").arg(minutes / 60).arg(minutes % 60);
}

QString clockText(const DateTime& time) {
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute, 2, 10, QLatin1Char('0'))
        .arg(time.second, 2, 10, QLatin1Char('0'));
}

QString dateText(const Date& date) {
    return QStringLiteral("%1.%2.%3")
        .arg(date.day, 2, 10, QLatin1Char('0'))
        .arg(date.month, 2, 10, QLatin1Char('0'))
        .arg(date.year, 4, 10, QLatin1Char('0'));
}

QString stateText(const Stay& stay) {
    return stay.state() == StayState::Kapandi ? QStringLiteral("kapandı") : QStringLiteral("sürüyor");
}

struct Column {
    const char* title;
    bool number;
    QString (*text)(const Stay&);
};

// The table's columns, in order; the window number's is shown only when a
// stay of the day was priced in another window than the first.
constexpr int kMasaColumn = 7;
const std::array<Column, 8> kColumns{{
    {"Kapanış", false,
     [](const Stay& s) { return s.closed ? clockText(*s.closed) : QString(); }},
    {"Başlangıç", false, [](const Stay& s) { return fromUtf8(s.start); }},
    {"Çıkış", false, [](const Stay& s) { return fromUtf8(s.exit); }},
    {"Süre", true, [](const Stay& s) { return duration(s.minutes); }},
    {"Saat ücreti", true, [](const Stay& s) { return amount(s.rate); }},
    {"Ücret", true, [](const Stay& s) { return amount(s.fee); }},
    {"Durum", false, stateText},
    {"Masa", true, [](const Stay& s) { return QString::number(s.window); }},
}};

struct DayTotal {
    int closed = 0;
    std::int64_t takings = 0;
};

// The day's closed stays and their takings, each window's.
std::map<int, DayTotal> totalsByWindow(const std::vector<Stay>& stays) {
    std::map<int, DayTotal> totals;
    for (const Stay& stay : stays) {
        if (stay.state() != StayState::Kapandi) continue;
        DayTotal& total = totals[stay.window];
        ++total.closed;
        total.takings += stay.fee;
    }
    return totals;
}

DayTotal totalOf(const std::map<int, DayTotal>& byWindow) {
    DayTotal total;
    for (const auto& [window, each] : byWindow) {
        total.closed += each.closed;
        total.takings += each.takings;
    }
    return total;
}

QString totalText(const DayTotal& total) {
    return QStringLiteral("Kapanan kalış: %1   Toplam: %2")
        .arg(total.closed)
        .arg(amount(total.takings));
}

// "Masa 1: 3 kalış, 1.300.000 · Masa 2: …", only while more than one window
// billed that day; the total alone says it otherwise.
void showWindowTotals(QLabel& label, const std::map<int, DayTotal>& byWindow) {
    label.setHidden(byWindow.size() < 2);
    QStringList each;
    for (const auto& [window, total] : byWindow) {
        each << QStringLiteral("Masa %1: %2 kalış, %3")
                    .arg(window)
                    .arg(total.closed)
                    .arg(amount(total.takings));
    }
    label.setText(each.join(QStringLiteral(" · ")));
    label.setAccessibleName(QStringLiteral("Masalara göre: %1").arg(each.join(QStringLiteral("; "))));
}

}  // namespace

class StayTable final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Oldest first, as the ledger gives them; shown newest first.
    void setStays(std::vector<Stay> stays) {
        beginResetModel();
        stays_ = std::move(stays);
        std::reverse(stays_.begin(), stays_.end());
        endResetModel();
    }
    const std::vector<Stay>& stays() const { return stays_; }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(stays_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const Column& column = kColumns[static_cast<std::size_t>(index.column())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return column.text(stays_[static_cast<std::size_t>(index.row())]);
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(Qt::AlignVCenter |
                                       (column.number ? Qt::AlignRight : Qt::AlignLeft));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return QString::fromUtf8(kColumns[static_cast<std::size_t>(section)].title);
    }

private:
    std::vector<Stay> stays_;
};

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

    model_ = new StayTable(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("Kalışlar"));
    table_->setAccessibleName(QStringLiteral("Günün kalışları"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    // Column widths from the first rows only: a day of thousands opens at once.
    table_->horizontalHeader()->setResizeContentsPrecision(50);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateResume(); });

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
    connect(printMenu, &QMenu::aboutToShow, this,
            [this, printStayAction] { printStayAction->setEnabled(selectedStay().has_value()); });
    printButton_->setMenu(printMenu);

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
    for (QPushButton* button : {resumeButton_, printButton_, csvButton_}) {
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
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    resize(640, 420);
}

void LedgerWindow::showDay(const Date& date) {
    const QDate chosen(date.year, date.month, date.day);
    day_ = date;
    if (dayChooser_->date() == chosen) {
        reload();
    } else {
        dayChooser_->setDate(chosen);  // reloads
    }
}

void LedgerWindow::reload() {
    model_->setStays(ledger_.day(day_));
    const std::map<int, DayTotal> byWindow = totalsByWindow(model_->stays());
    const DayTotal total = totalOf(byWindow);
    total_->setText(totalText(total));
    total_->setAccessibleName(QStringLiteral("Günün toplamı %1; %2 kalış kapandı")
                                  .arg(amount(total.takings))
                                  .arg(total.closed));
    showWindowTotals(*windowTotals_, byWindow);
    const bool otherWindows = std::any_of(model_->stays().begin(), model_->stays().end(),
                                          [](const Stay& s) { return s.window != 1; });
    table_->setColumnHidden(kMasaColumn, !otherWindows);
    table_->resizeColumnsToContents();
    if (model_->rowCount({}) > 0) table_->selectRow(0);
    updateResume();
}

// A stay another window shows runs there: resumed here as well, both
// windows would write its row, and Ctrl+N in either would bill the other's.
void LedgerWindow::updateResume() {
    const std::optional<Stay> stay = selectedStay();
    const int elsewhere = stay ? shownElsewhere_(stay->id) : 0;
    resumeButton_->setEnabled(stay && elsewhere == 0);
    resumeButton_->setToolTip(
        elsewhere != 0
            ? QStringLiteral("Bu kalış %1. pencerede sürüyor").arg(elsewhere)
            : QStringLiteral("Seçili kalışı başlangıcıyla hesaplayıcıya geri alır; gösterilen kalış sürüyor olarak saklanır"));
}

std::optional<Stay> LedgerWindow::selectedStay() const {
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return model_->stays()[static_cast<std::size_t>(rows.first().row())];
}

// Back in this window after another: that one may have closed or taken
// the stay selected.
void LedgerWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) updateResume();
    QDialog::changeEvent(event);
}

void LedgerWindow::resumeSelected() {
    const std::optional<Stay> stay = selectedStay();
    if (!stay) return;
    if (resume_(*stay)) accept();
}

QString LedgerWindow::receiptHtml(const Stay& stay) const {
    const auto row = [](const QString& name, const QString& value) {
        return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(name, value.toHtmlEscaped());
    };
    QString html = QStringLiteral("<h2>Tarmuno</h2><p>Kalış fişi</p><table cellpadding='3'>");
    html += row(QStringLiteral("Tarih"), dateText(stay.day()));
    html += row(QStringLiteral("Başlangıç"), fromUtf8(stay.start));
    html += row(QStringLiteral("Çıkış"), fromUtf8(stay.exit));
    html += row(QStringLiteral("Süre"), duration(stay.minutes));
    html += row(QStringLiteral("Saat ücreti"), amount(stay.rate));
    html += row(QStringLiteral("Hesap"), fromUtf8(stay.working));
    html += row(QStringLiteral("Ücret"), amount(stay.fee));
    html += row(QStringLiteral("Durum"), stateText(stay));
    return html + QStringLiteral("</table>");
}

QString LedgerWindow::dayHtml() const {
    QString totals = total_->text().toHtmlEscaped();
    if (!windowTotals_->isHidden()) totals += QStringLiteral("<br>") + windowTotals_->text().toHtmlEscaped();
    QString html = QStringLiteral("<h2>Gün Defteri — %1</h2><p>%2</p>"
                                  "<table border='1' cellspacing='0' cellpadding='3'><tr>")
                       .arg(dateText(day_), totals);
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        if (!table_->isColumnHidden(static_cast<int>(c))) {
            html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(kColumns[c].title));
        }
    }
    html += QStringLiteral("</tr>");
    for (const Stay& stay : model_->stays()) {
        html += QStringLiteral("<tr>");
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
            if (table_->isColumnHidden(static_cast<int>(c))) continue;
            html += QStringLiteral("<td align='%1'>%2</td>")
                        .arg(kColumns[c].number ? QStringLiteral("right") : QStringLiteral("left"),
                             kColumns[c].text(stay).toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

void LedgerWindow::refresh() {
    const std::optional<Stay> selected = selectedStay();
    reload();
    if (!selected) return;
    const std::vector<Stay>& stays = model_->stays();
    for (std::size_t row = 0; row < stays.size(); ++row) {
        if (stays[row].id == selected->id) table_->selectRow(static_cast<int>(row));
    }
    updateResume();
}

void LedgerWindow::printReceipt(const Stay& stay) { printHtml(receiptHtml(stay)); }

void LedgerWindow::print(bool wholeDay) {
    const std::optional<Stay> stay = selectedStay();
    if (!wholeDay && !stay) return;
    printHtml(wholeDay ? dayHtml() : receiptHtml(*stay));
}

void LedgerWindow::printHtml(const QString& html) {
    using Print = bool (*)(const QString*, QWidget*);
    QLibrary module(QCoreApplication::applicationDirPath() +
                    QStringLiteral("/" TARMUNO_PRINT_MODULE));
    const auto print = reinterpret_cast<Print>(module.resolve("tarmunoPrint"));
    if (!print) {
        QMessageBox::warning(this, QStringLiteral("Fiş yazdır"),
                             QStringLiteral("Yazdırma bölümü yüklenemedi: %1").arg(module.errorString()));
        return;
    }
    print(&html, this);
}

bool LedgerWindow::saveCsv(const QString& path) const {
    // The ledger gives them oldest first, as the command line prints them.
    std::string text(kCsvHeader);
    for (auto stay = model_->stays().rbegin(); stay != model_->stays().rend(); ++stay) {
        AppendCsvLine(text, *stay);
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.commit();
}

void LedgerWindow::chooseCsvFile() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("CSV olarak kaydet"),
        QStringLiteral("defter-%1.csv").arg(QString::fromStdString(DateText(day_))),
        QStringLiteral("CSV dosyası (*.csv)"));
    if (path.isEmpty()) return;
    if (!saveCsv(path)) {
        QMessageBox::warning(this, QStringLiteral("Gün Defteri"),
                             QStringLiteral("%1 kaydedilemedi.").arg(path));
    }
}

}  // namespace tarmuno::ui
