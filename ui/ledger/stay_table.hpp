// The stays of "Gün Defteri"'s table, as the table view reads them.
#pragma once

#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#include "tarmuno/ui/platform/utf8.hpp"

#include <QAbstractTableModel>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tarmuno::ui {

struct StayColumn {
    const char* title;
    bool number;
    QString (*text)(const Stay&);
};

// The table's columns, in order; the window number's is shown only when a
// stay of the day was priced in another window than the first, the reason
// only when one was voided.
inline constexpr int kKapanisColumn = 0;
inline constexpr int kUcretColumn = 5;
inline constexpr int kDurumColumn = 6;
inline constexpr int kMasaColumn = 7;
inline constexpr int kNedenColumn = 9;
extern const std::array<StayColumn, 10> kStayColumns;
// A billed stay's only: its last bill's, or for one billed before every
// collection had a number, its row's.
QString ReceiptNumber(const Stay& stay);
// An amount as a cell shows it: 1.300.000 TL.
QString AmountCell(std::int64_t value);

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
        take(std::move(waiting), std::move(leftOut), std::move(parts), book);
        endResetModel();
    }
    // Nothing kept: what the hidden window held is given back.
    void clear() {
        setDay(date_, {}, {},
               {Part{StayState::Kapandi, 0, {}}, Part{StayState::Acik, 0, {}},
                Part{StayState::Iptal, 0, {}}},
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
        return {static_cast<int>(std::min<std::int64_t>(row + (heading ? 1 : 0), kMostRows)),
                it.count};
    }
    std::vector<int> headingRows() const {
        std::vector<int> rows;
        for (int part = 0; part < 3; ++part) {
            const auto [first, count] = rowsOf(part);
            if (count > 0 && !parts_[static_cast<std::size_t>(part)].heading.isEmpty() &&
                first - 1 < kMostRows) {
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
        take(std::move(waiting), std::move(leftOut), std::move(parts), book);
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
        return parent.isValid() ? 0 : static_cast<int>(kStayColumns.size());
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
        if (place->heading)
            return headingData(parts_[static_cast<std::size_t>(place->part)], index.column(), role);
        const StayColumn& column = kStayColumns[static_cast<std::size_t>(index.column())];
        if (role == Qt::AccessibleTextRole) {
            // Read with its column's header: a rate and a fee are both amounts.
            // A resumed stay's fee is read as its whole account, not as the
            // cell's short form.
            const std::optional<Stay> stay = stayAt(index.row());
            const QString shown = stay && index.column() == kUcretColumn
                                      ? column.text(*stay)
                                      : data(index, Qt::DisplayRole).toString();
            return shown.isEmpty()
                       ? shown
                       : QStringLiteral("%1 %2").arg(QString::fromUtf8(column.title), shown);
        }
        if (role == Qt::DisplayRole) {
            const std::optional<Stay> stay = stayAt(index.row());
            if (!stay) return QString();
            if (index.column() == kDurumColumn && place->part < 0)
                return QStringLiteral("bekliyor");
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
            if (index.column() == kUcretColumn && stay->paidBefore != 0 &&
                role == Qt::DisplayRole) {
                return QStringLiteral("%1 (+%2)")
                    .arg(AmountCell(stay->fee), AmountCell(stay->due()));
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
            if (const QString number = stay ? ReceiptNumber(*stay) : QString(); !number.isEmpty()) {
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
        return QString::fromUtf8(kStayColumns[static_cast<std::size_t>(section)].title);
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
                const auto reason =
                    std::find_if(voids.begin(), voids.end(),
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
    // The day's rows as the ledger gave them, none of the stretches read
    // before kept.
    void take(std::vector<Stay> waiting, std::vector<std::int64_t> leftOut,
              std::array<Part, 3> parts, ShiftBook* book) {
        waiting_ = std::move(waiting);
        std::reverse(waiting_.begin(), waiting_.end());
        leftOut_ = std::move(leftOut);
        parts_ = std::move(parts);
        book_ = book;
        stretches_.clear();
    }
    static QVariant headingData(const Part& part, int column, int role) {
        if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && column == 0)
            return part.heading;
        if (role == Qt::FontRole) {
            QFont bold = QGuiApplication::font();
            bold.setBold(true);
            return bold;
        }
        // Never greyed out as a disabled row: it is no row to act on, but to read.
        if (role == Qt::ForegroundRole)
            return QGuiApplication::palette().brush(QPalette::Active, QPalette::Text);
        return {};
    }

    Ledger& ledger_;
    Date date_;
    std::vector<Stay> waiting_;          // newest first
    std::vector<std::int64_t> leftOut_;  // rows whose stays wait: shown as waiting only
    std::array<Part, 3> parts_{Part{StayState::Kapandi, 0, {}}, Part{StayState::Acik, 0, {}},
                               Part{StayState::Iptal, 0, {}}};
    ShiftBook* book_ = nullptr;
    std::array<QString, 3> spoken_;
    mutable std::map<std::pair<int, std::int64_t>, Stretch> stretches_;
};

}  // namespace tarmuno::ui
