#include "tarmuno/ui/ledger/ledger_window.hpp"

#include "tarmuno/ui/ledger/shift_window.hpp"

#include "tarmuno/ui/platform/utf8.hpp"

#include <QAbstractButton>
#include <QAbstractTableModel>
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
#include <QLibrary>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSaveFile>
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
    switch (stay.state()) {
        case StayState::Kapandi:
            return QStringLiteral("kapandı");
        case StayState::Iptal:
            return QStringLiteral("iptal");
        case StayState::Acik:
            break;
    }
    return QStringLiteral("sürüyor");
}

struct Column {
    const char* title;
    bool number;
    QString (*text)(const Stay&);
};

// The table's columns, in order; the window number's is shown only when a
// stay of the day was priced in another window than the first, the reason
// only when one was voided.
constexpr int kKapanisColumn = 0;
constexpr int kUcretColumn = 5;
constexpr int kDurumColumn = 6;
constexpr int kMasaColumn = 7;
constexpr int kNedenColumn = 9;
// A billed stay's only: its last bill's, or for one billed before every
// collection had a number, its row's.
QString receiptNumber(const Stay& s) {
    const std::int64_t number = s.receipt != 0 ? s.receipt : s.id;
    return s.closed && number != 0 ? QString::number(number) : QString();
}
const std::array<Column, 10> kColumns{{
    {"Kapanış", false,
     [](const Stay& s) { return s.closed ? clockText(*s.closed) : QString(); }},
    {"Başlangıç", false, [](const Stay& s) { return fromUtf8(s.start); }},
    {"Çıkış", false, [](const Stay& s) { return fromUtf8(s.exit); }},
    {"Süre", true, [](const Stay& s) { return duration(s.minutes); }},
    {"Saat ücreti", true, [](const Stay& s) { return amount(s.rate); }},
    {"Ücret", true,
     [](const Stay& s) {
         // A stay resumed after it was paid: its whole fee, and what its
         // last bill asked.
         return s.paidBefore == 0 ? amount(s.fee)
                                  : QStringLiteral("%1; önceden ödenen %2; alınacak %3")
                                        .arg(amount(s.fee), amount(s.paidBefore), amount(s.due()));
     }},
    {"Durum", false, stateText},
    {"Masa", true, [](const Stay& s) { return QString::number(s.window); }},
    {"Fiş no", true, receiptNumber},
    {"İptal nedeni", false, [](const Stay&) { return QString(); }},
}};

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
    label.setAccessibleName(QStringLiteral("Masalara göre: %1").arg(each.join(QStringLiteral("; "))));
}

}  // namespace

// The day in parts, each newest first: the stays still waiting to be
// written, the closed ones by closing time, then under a heading of their
// own the ones still running and the voided ones. Only the stretch in view
// is read from the ledger, a few stretches kept.
class StayTable final : public QAbstractTableModel {
public:
    StayTable(Ledger& ledger, QObject* parent) : QAbstractTableModel(parent), ledger_(ledger) {}

    // A part as the ledger counts it, its heading, if any, above it.
    struct Part {
        StayState state;
        std::int64_t count = 0;
        QString heading;
    };
    // Each part's heading as heard on reaching the part's first row.
    void setSpokenHeadings(std::array<QString, 3> spoken) { spoken_ = std::move(spoken); }

    void setDay(const Date& date, std::vector<Stay> waiting, std::vector<std::int64_t> leftOut,
                std::array<Part, 3> parts, ShiftBook* book) {
        beginResetModel();
        date_ = date;
        waiting_ = std::move(waiting);
        std::reverse(waiting_.begin(), waiting_.end());
        leftOut_ = std::move(leftOut);
        parts_ = std::move(parts);
        book_ = book;
        stretches_.clear();
        endResetModel();
    }
    // Nothing kept: what the hidden window held is given back.
    void clear() {
        setDay(date_, {}, {}, {Part{StayState::Kapandi, 0, {}}, Part{StayState::Acik, 0, {}}, Part{StayState::Iptal, 0, {}}},
               nullptr);
        waiting_.shrink_to_fit();
        leftOut_.shrink_to_fit();
    }
    int waitingCount() const { return static_cast<int>(waiting_.size()); }
    bool isWaiting(int row) const { return row >= 0 && row < waitingCount(); }

    // Where a row is: a waiting stay, a part's heading, or a part's nth stay.
    struct Place {
        int part = -1;  // -1: waiting
        bool heading = false;
        std::int64_t at = 0;
    };
    std::optional<Place> placeOf(std::int64_t row) const {
        if (row < 0) return std::nullopt;
        if (row < waitingCount()) return Place{-1, false, row};
        row -= waitingCount();
        for (int part = 0; part < 3; ++part) {
            const Part& each = parts_[static_cast<std::size_t>(part)];
            if (each.count == 0) continue;
            if (!each.heading.isEmpty()) {
                if (row == 0) return Place{part, true, 0};
                --row;
            }
            if (row < each.count) return Place{part, false, row};
            row -= each.count;
        }
        return std::nullopt;
    }
    // The rows of a part's stays: the first, and how many.
    std::pair<int, std::int64_t> rowsOf(int part) const {
        std::int64_t row = waitingCount();
        for (int each = 0; each < part; ++each) row += rowsIn(each);
        const Part& it = parts_[static_cast<std::size_t>(part)];
        const bool heading = it.count > 0 && !it.heading.isEmpty();
        return {static_cast<int>(std::min<std::int64_t>(row + (heading ? 1 : 0), kMostRows)), it.count};
    }
    std::vector<int> headingRows() const {
        std::vector<int> rows;
        for (int part = 0; part < 3; ++part) {
            const auto [first, count] = rowsOf(part);
            if (count > 0 && !parts_[static_cast<std::size_t>(part)].heading.isEmpty() && first - 1 < kMostRows) {
                rows.push_back(first - 1);
            }
        }
        return rows;
    }
    // The heading a screen reader hears on reaching `row`, the first stay
    // below it; empty elsewhere.
    QString headingAbove(int row) const {
        const std::optional<Place> place = placeOf(row);
        if (!place || place->heading || place->part < 0 || place->at != 0) return {};
        return spoken_[static_cast<std::size_t>(place->part)];
    }
    // Same parts, same counts: what `parts` holds again, the rows left in
    // place (a refresh need not reset the view, or its selection).
    bool sameShape(const Date& date, std::size_t waiting, const std::array<Part, 3>& parts) const {
        if (date != date_ || waiting != waiting_.size()) return false;
        for (std::size_t part = 0; part < parts.size(); ++part) {
            if (parts[part].count != parts_[part].count) return false;
        }
        return true;
    }
    void updateDay(std::vector<Stay> waiting, std::vector<std::int64_t> leftOut,
                   std::array<Part, 3> parts, ShiftBook* book) {
        waiting_ = std::move(waiting);
        std::reverse(waiting_.begin(), waiting_.end());
        leftOut_ = std::move(leftOut);
        parts_ = std::move(parts);
        book_ = book;
        stretches_.clear();
        if (const int rows = rowCount({}); rows > 0) {
            emit dataChanged(index(0, 0), index(rows - 1, columnCount({}) - 1));
        }
    }

    // The first row that is a stay, or -1.
    int firstStayRow() const {
        if (waitingCount() > 0) return 0;
        for (int part = 0; part < 3; ++part) {
            const auto [first, count] = rowsOf(part);
            if (count > 0) return first;
        }
        return -1;
    }

    std::optional<Stay> stayAt(int row) const {
        const std::optional<Place> place = placeOf(row);
        if (!place || place->heading) return std::nullopt;
        if (place->part < 0) return waiting_[static_cast<std::size_t>(place->at)];
        const Stretch* stretch = stretchOf(place->part, place->at / kStretch);
        const auto at = static_cast<std::size_t>(place->at % kStretch);
        if (at >= stretch->stays.size()) return std::nullopt;
        return stretch->stays[at];
    }

    int rowCount(const QModelIndex& parent) const override {
        if (parent.isValid()) return 0;
        std::int64_t rows = waitingCount();
        for (int part = 0; part < 3; ++part) rows += rowsIn(part);
        return static_cast<int>(std::min<std::int64_t>(rows, kMostRows));
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        const std::optional<Place> place = placeOf(index.row());
        // A heading is passed over by the keys and never selected.
        if (place && place->heading) return Qt::NoItemFlags;
        return QAbstractTableModel::flags(index);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const std::optional<Place> place = placeOf(index.row());
        if (!place) return {};
        if (place->heading) return headingData(parts_[static_cast<std::size_t>(place->part)], index.column(), role);
        const Column& column = kColumns[static_cast<std::size_t>(index.column())];
        if (role == Qt::AccessibleTextRole) {
            // Read with its column's header: a rate and a fee are both amounts.
            // A resumed stay's fee is read as its whole account, not as the
            // cell's short form.
            const std::optional<Stay> stay = stayAt(index.row());
            const QString shown = stay && index.column() == kUcretColumn
                                      ? column.text(*stay)
                                      : data(index, Qt::DisplayRole).toString();
            return shown.isEmpty() ? shown
                                   : QStringLiteral("%1 %2").arg(QString::fromUtf8(column.title), shown);
        }
        if (role == Qt::DisplayRole) {
            const std::optional<Stay> stay = stayAt(index.row());
            if (!stay) return QString();
            if (index.column() == kDurumColumn && place->part < 0) return QStringLiteral("bekliyor");
            if (index.column() == kNedenColumn) return reasonOf(*place);
            // A business day runs past midnight: a close on the next date says so.
            if (index.column() == kKapanisColumn && stay->closed && stay->closed->date != date_) {
                return QStringLiteral("%1.%2 %3")
                    .arg(stay->closed->date.day, 2, 10, QLatin1Char('0'))
                    .arg(stay->closed->date.month, 2, 10, QLatin1Char('0'))
                    .arg(column.text(*stay));
            }
            // A resumed stay's whole account is in its tooltip: in the cell
            // it would push the state out of sight.
            if (index.column() == kUcretColumn && stay->paidBefore != 0 && role == Qt::DisplayRole) {
                return QStringLiteral("%1 (+%2)").arg(amount(stay->fee), amount(stay->due()));
            }
            return column.text(*stay);
        }
        if (role == Qt::ToolTipRole) {
            // The whole row's, with the reason whole that its cell may cut,
            // and a resumed stay's whole account.
            const std::optional<Stay> stay = stayAt(index.row());
            QStringList lines;
            if (stay && stay->paidBefore != 0 && index.column() == kUcretColumn) {
                lines << column.text(*stay);
            }
            if (const QString number = stay ? receiptNumber(*stay) : QString(); !number.isEmpty()) {
                lines << QStringLiteral("Fiş no: %1").arg(number);
            }
            if (const QString reason = reasonOf(*place); !reason.isEmpty()) {
                lines << QStringLiteral("İptal nedeni: %1").arg(reason);
            }
            return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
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
    struct Stretch {
        std::vector<Stay> stays;
        std::vector<std::string> reasons;  // of voided stays, beside them
    };
    static constexpr int kStretch = 256;
    static constexpr std::size_t kStretchesKept = 8;
    static constexpr std::int64_t kMostRows = 1 << 30;

    std::int64_t rowsIn(int part) const {
        const Part& it = parts_[static_cast<std::size_t>(part)];
        return it.count == 0 ? 0 : it.count + (it.heading.isEmpty() ? 0 : 1);
    }
    const Stretch* stretchOf(int part, std::int64_t number) const {
        const std::pair key{part, number};
        auto found = stretches_.find(key);
        if (found != stretches_.end()) return &found->second;
        if (stretches_.size() >= kStretchesKept) stretches_.erase(stretches_.begin());
        Stretch stretch;
        const StayState state = parts_[static_cast<std::size_t>(part)].state;
        stretch.stays = ledger_.newestFirst(date_, state, number * kStretch, kStretch, leftOut_);
        if (state == StayState::Iptal && book_) {
            const std::vector<VoidedStay> voids = book_->voidsOf(stretch.stays);
            for (const Stay& stay : stretch.stays) {
                const auto reason = std::find_if(voids.begin(), voids.end(),
                                                 [&](const VoidedStay& v) { return v.stay.id == stay.id; });
                stretch.reasons.push_back(reason == voids.end() ? std::string() : reason->reason);
            }
        }
        return &stretches_.emplace(key, std::move(stretch)).first->second;
    }
    QString reasonOf(const Place& place) const {
        if (place.part < 0) return {};
        const Stretch* stretch = stretchOf(place.part, place.at / kStretch);
        const auto at = static_cast<std::size_t>(place.at % kStretch);
        return at < stretch->reasons.size() ? fromUtf8(stretch->reasons[at]) : QString();
    }
    static QVariant headingData(const Part& part, int column, int role) {
        if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && column == 0) return part.heading;
        if (role == Qt::FontRole) {
            QFont bold = QGuiApplication::font();
            bold.setBold(true);
            return bold;
        }
        // Never greyed out as a disabled row: it is no row to act on, but to read.
        if (role == Qt::ForegroundRole) return QGuiApplication::palette().brush(QPalette::Active, QPalette::Text);
        return {};
    }

    Ledger& ledger_;
    Date date_;
    std::vector<Stay> waiting_;  // newest first
    std::vector<std::int64_t> leftOut_;  // rows whose stays wait: shown as waiting only
    std::array<Part, 3> parts_{Part{StayState::Kapandi, 0, {}}, Part{StayState::Acik, 0, {}}, Part{StayState::Iptal, 0, {}}};
    ShiftBook* book_ = nullptr;
    std::array<QString, 3> spoken_;
    mutable std::map<std::pair<int, std::int64_t>, Stretch> stretches_;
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
    // it is on, not only the table's size. Back from a question, what was
    // done is told instead.
    if (watched == table_ && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (opening_ || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            if (const QString row = spokenRow(selectedRow()); !row.isEmpty()) till_.speech(this, row);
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
        StayTable::Part{StayState::Acik, summary.running.closed, {}},
        StayTable::Part{StayState::Iptal,
                        std::max<std::int64_t>(0, summary.stays - total.closed - summary.running.closed), {}}};
    if (!leftOut.empty()) {
        for (StayTable::Part& part : parts) {
            part.count = std::max<std::int64_t>(0, part.count - ledger_.countIn(day_, part.state, leftOut));
        }
    }
    // The stays still running, apart from the takings: not in the drawer yet.
    parts[1].heading = QStringLiteral("Süren kalış: %1, şimdiye dek %2")
                           .arg(parts[1].count)
                           .arg(amount(summary.running.takings));
    parts[2].heading = QStringLiteral("İptal edilen: %1").arg(parts[2].count);
    model_->setSpokenHeadings({QString(),
                               QStringLiteral("Süren kalışlar, %1, şimdiye dek %2")
                                   .arg(parts[1].count)
                                   .arg(amount(summary.running.takings)),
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

void LedgerWindow::setWaiting(Waiting waiting) { waiting_ = std::move(waiting); }

void LedgerWindow::hideEvent(QHideEvent* event) {
    model_->clear();
    QDialog::hideEvent(event);
}

// A stay another window shows runs there: resumed here as well, both
// windows would write its row, and Ctrl+N in either would bill the other's.
void LedgerWindow::updateResume() {
    const std::optional<Stay> stay = selectedStay();
    const bool waiting = stay && model_->isWaiting(selectedRow());
    const int elsewhere = stay && !waiting ? shownElsewhere_(stay->id) : 0;
    // A shift close counted it: its cash has left the drawer.
    const bool sealed = stay && stay->shift != 0;
    resumeButton_->setEnabled(stay && !waiting && elsewhere == 0 && !sealed && !stay->voided);
    resumeButton_->setToolTip(
        waiting          ? QStringLiteral("Bu kalış henüz deftere yazılmadı")
        : sealed         ? QStringLiteral("Bu kalış Z raporu %1 ile kapandı").arg(stay->shift)
        : elsewhere != 0 ? QStringLiteral("Bu kalış %1. pencerede sürüyor").arg(elsewhere)
                         : QStringLiteral("Seçili kalışı başlangıcıyla hesaplayıcıya geri alır; gösterilen kalış sürüyor olarak saklanır"));
    voidButton_->setEnabled(till_.book && stay && !waiting && stay->state() == StayState::Kapandi &&
                            !sealed);
    voidButton_->setToolTip(sealed ? resumeButton_->toolTip()
                                   : QStringLiteral("Seçili kapanmış kalışı bir nedenle iptal eder"));
}

// The day's voids with their reasons, a line each, as the day's list prints them.
QString LedgerWindow::voidsText() {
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
        updateResume();
        return;
    }
    if (resume_(*stay)) accept();
}

QString LedgerWindow::receiptHtml(const Stay& stay) const {
    // The ledger numbers every amount collected; a stay billed before its
    // receipts were numbered so has its row's number.
    return ReceiptHtml({till_.business ? till_.business() : std::string(), stay.window,
                        stay.receipt != 0 ? stay.receipt : stay.id, stay});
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
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        if (onPaper(c)) {
            html += QStringLiteral("<th>%1</th>").arg(QString::fromUtf8(kColumns[c].title));
        }
    }
    html += QStringLiteral("</tr>");
    std::vector<Stay> stays = ledger_.businessDay(day_, till_.dayStart ? till_.dayStart() : 0);
    std::reverse(stays.begin(), stays.end());
    for (const Stay& stay : stays) {
        html += QStringLiteral("<tr>");
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
            if (!onPaper(c)) continue;
            html += QStringLiteral("<td align='%1'>%2</td>")
                        .arg(kColumns[c].number ? QStringLiteral("right") : QStringLiteral("left"),
                             kColumns[c].text(stay).toHtmlEscaped());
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
    if (!wholeDay && !stay) return;
    if (wholeDay) {
        printHtml(dayHtml(), printName(nullptr));
    } else {
        printReceipt(*stay);
    }
}

void LedgerWindow::printHtml(const QString& html, const QString& name) {
    using Print = bool (*)(const QString*, const QString*, QWidget*);
    QLibrary module(QCoreApplication::applicationDirPath() +
                    QStringLiteral("/" TARMUNO_PRINT_MODULE));
    const auto print = reinterpret_cast<Print>(module.resolve("tarmunoPrint"));
    if (!print) {
        QMessageBox::warning(this, QStringLiteral("Fiş yazdır"),
                             QStringLiteral("Yazdırma bölümü yüklenemedi: %1").arg(module.errorString()));
        return;
    }
    print(&html, &name, this);
}

bool LedgerWindow::saveCsv(const QString& path) {
    // The ledger gives them oldest first, as the command line prints them.
    std::string text(kCsvHeader);
    for (const Stay& stay : ledger_.businessDay(day_, till_.dayStart ? till_.dayStart() : 0)) {
        AppendCsvLine(text, stay);
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           file.commit();
}

// Where "CSV olarak kaydet" offers to save: the documents folder, then the
// folder saved in last, for as long as the program runs.
QString LedgerWindow::csvFolder() {
    if (!lastCsvFolder().isEmpty() && QDir(lastCsvFolder()).exists()) return lastCsvFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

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
    if (path.isEmpty()) return;
    lastCsvFolder() = QFileInfo(path).absolutePath();
    if (!saveCsv(path)) {
        QMessageBox::warning(this, QStringLiteral("Gün Defteri"),
                             QStringLiteral("%1 kaydedilemedi.").arg(path));
    }
}

}  // namespace tarmuno::ui
