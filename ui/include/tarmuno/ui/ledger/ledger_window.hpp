// "Gün Defteri": one day's stays in parts, each newest first: the closed
// ones with their total above them (each window's too, when more than one
// billed), the running ones with their fees so far, the voided ones with
// their reasons;
// a stay resumed, a receipt or the day's list printed, the day saved as CSV.
// It follows the desktop's look.
#pragma once

#include <QDialog>

// The ledger's types are no business of moc's, which cannot read the
// standard library's C++20 headers.
#ifndef Q_MOC_RUN
#include "tarmuno/ledger.hpp"
#include "tarmuno/shift.hpp"
#endif
#include "tarmuno/ui/ledger/shift_window.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace tarmuno::ui {

class StayTable;

class LedgerWindow final : public QDialog {
    Q_OBJECT

public:
    // False when the stay was not taken after all (the user said no).
    using Resume = std::function<bool(const Stay&)>;
    // The number of another window that shows the stay of a ledger row now,
    // or 0: such a stay is not resumed here.
    using ShownElsewhere = std::function<int(std::int64_t row)>;
    LedgerWindow(Ledger& ledger, Resume resume, ShownElsewhere shownElsewhere, QWidget* parent);
    // The stays the ledger could not take yet: listed, marked as waiting,
    // and counted with the trouble.
    using Waiting = std::function<std::vector<Stay>()>;
    void setWaiting(Waiting waiting);

    // Chooses the day and reads its stays from the ledger.
    void showDay(const Date& date);

    // The till's part: "İptal et", "Vardiya kapat", the business day and the
    // business's name on receipts. Without a book the window is as before.
    struct Till {
        ShiftBook* book = nullptr;
        int window = 1;  // where voids are made from
        std::function<int()> dayStart;
        std::function<std::string()> business;
        std::function<DateTime()> now;
        Speech speech;
        // A counter of a hall: its name heads its receipt numbers, "K2-000123".
        std::function<std::string()> counter;
    };
    void setTill(Till till);
    // "Vardiya kapat", its dialog over `over` (this window when none).
    void closeShift(QWidget* over = nullptr);

    // The stay the table's selection is on, if any.
    std::optional<Stay> selectedStay() const;
    // What "Fiş yazdır" prints: one stay's receipt, or the day's list.
    QString receiptHtml(const Stay& stay) const;
    QString dayHtml();
    // The shown day as the command line's --ledger gives it.
    bool saveCsv(const QString& path);
    // What "Fiş yazdır" calls the job and offers as its file's name, without
    // .pdf: fis-2026-12-24-0900 for a stay's receipt, gun-2026-12-24 for
    // the day's list (no stay).
    QString printName(const Stay* stay) const;
    // The folder "CSV olarak kaydet" offers.
    static QString csvFolder();
    // Reads the day shown again, keeping the stay selected.
    void refresh();
    // One stay's receipt through the print dialog.
    void printReceipt(const Stay& stay);
    // Whether "Devam ettir" may take the selected stay, asked again when
    // the stays the other windows show change (one closed: the stay it
    // showed may be taken now), and at the click.
    void updateResume();

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `keepSelection`: a refresh, whose rows, if the same, stay as they are.
    void reload(bool keepSelection = false);
    QString spokenRow(int row) const;
    int selectedRow() const;
    void resumeSelected();
    void print(bool wholeDay);
    void printHtml(const QString& html, const QString& name);
    void chooseCsvFile();
    void voidSelected();
    QString voidsText();
    static QString& lastCsvFolder();

    Ledger& ledger_;
    Resume resume_;
    ShownElsewhere shownElsewhere_;
    Waiting waiting_;
    Date day_;
    QDateEdit* dayChooser_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* windowTotals_ = nullptr;
    QLabel* trouble_ = nullptr;
    QTableView* table_ = nullptr;
    StayTable* model_ = nullptr;
    QPushButton* resumeButton_ = nullptr;
    QPushButton* printButton_ = nullptr;
    QPushButton* csvButton_ = nullptr;
    Till till_;
    QPushButton* voidButton_ = nullptr;
    QPushButton* shiftButton_ = nullptr;
    bool quiet_ = false;  // a refresh reselecting: nothing to tell
    bool opening_ = false;  // the list's row is read when the window opens on it
};

}  // namespace tarmuno::ui
