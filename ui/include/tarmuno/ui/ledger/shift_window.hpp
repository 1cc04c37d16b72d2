// The till's windows and paper: a void's reason asked for, "Vardiya kapat"
// (the cash-up and its Z report), and the customer's receipt, printed on an
// 80 mm roll or A4 through the print module, or saved as PDF.
#pragma once

#include "tarmuno/ui/platform/paper.hpp"

#include <QDialog>

#ifndef Q_MOC_RUN
#include "tarmuno/shift.hpp"
#endif

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace tarmuno::ui {

// What the program's accessibility lends the room's windows, which cannot
// link it: a message spoken without moving the focus, and a field whose
// text a screen reader reads whole. Empty, nothing is done.
struct Speech {
    std::function<void(QWidget*, const QString&)> say;
    std::function<void(QWidget*)> readWhole;
    void operator()(QWidget* widget, const QString& message) const {
        if (say) say(widget, message);
    }
    void wholeText(QWidget* field) const {
        if (readWhole) readWhole(field);
    }
};

// The receipt and the Z report as HTML for paper.
QString ReceiptHtml(const Receipt& receipt);
QString ShiftReportHtml(const ShiftReport& report);

// Asks why a stay is voided: one line, required. Nothing when the user
// gave up.
std::optional<QString> AskVoidReason(const Stay& stay, QWidget* parent, const Speech& speech = {});

// "Vardiya kapat": what the drawer should hold since the last close, the
// counted cash typed and the difference; once closed, the Z report with
// printing and PDF. A Z report cannot be undone: "Vardiyayı kapat" asks
// once, Return confirming.
class ShiftCloseDialog final : public QDialog {
    Q_OBJECT

public:
    ShiftCloseDialog(ShiftBook& book, int dayStart, std::function<DateTime()> now,
                     QWidget* parent, Speech speech = {});

    // False when the ledger could not be read; the dialog says so itself.
    bool ready() const { return pending_.has_value(); }
    // The close recorded, once "Vardiya kapat" was pressed.
    const std::optional<ShiftReport>& closed() const { return closed_; }
    bool savePdf(const QString& path);
    // Where "PDF olarak kaydet" offers to save.
    static QString pdfFolder();

private:
    void update();
    void closeShift();
    bool confirmed(const ShiftReport& shown);
    void print();
    void choosePdfFile();
    void sayDifference();

    ShiftBook& book_;
    Speech speech_;
    QTimer* settle_ = nullptr;  // the difference is said once typing pauses
    QString saidDifference_;
    int dayStart_;
    std::function<DateTime()> now_;
    std::optional<ShiftReport> pending_;
    std::optional<ShiftReport> closed_;
    QLineEdit* float_ = nullptr;
    QLineEdit* counted_ = nullptr;
    QLabel* difference_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    QComboBox* paper_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* printButton_ = nullptr;
    QPushButton* pdfButton_ = nullptr;
};

}  // namespace tarmuno::ui
