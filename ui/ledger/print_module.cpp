// Printing, loaded only when the user prints: Qt's print support is a library
// the start of the program need not load.
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr qreal kRollMarginMm = 4;

// Letters stay letters: unshaped Latin text has no ligatures, so "fi"
// reaches the PDF as two letters and a search finds "fişi".
void withoutLigatures(QTextDocument& document) {
    QTextCharFormat unshaped;
    unshaped.setFontStyleStrategy(QFont::PreferNoShaping);
    QTextCursor all(&document);
    all.select(QTextCursor::Document);
    all.mergeCharFormat(unshaped);
}

// A roll's one page: 80 mm wide and as long as the text laid out on it.
void fitRoll(QPrinter& printer, QTextDocument& document, qreal widthMm) {
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(kRollMarginMm, kRollMarginMm, kRollMarginMm, kRollMarginMm),
                           QPageLayout::Millimeter);
    document.documentLayout()->setPaintDevice(&printer);
    const qreal dotsPerMm = printer.resolution() / 25.4;
    document.setTextWidth((widthMm - 2 * kRollMarginMm) * dotsPerMm);
    const qreal heightMm = document.size().height() / dotsPerMm + 2 * kRollMarginMm;
    printer.setPageSize(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter,
                                  QStringLiteral("Rulo %1 mm").arg(widthMm), QPageSize::ExactMatch));
}

bool printRoll(QPrinter& printer, QTextDocument& document) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    document.drawContents(&painter);
    return painter.end();
}

// Qt offers "print.pdf" in the working folder, or the job's name only on
// X11: the field is set here alike everywhere, to name.pdf in the documents
// folder.
bool ask(QPrinter& printer, const QString& name, const QString& title, QWidget* parent) {
    printer.setDocName(name);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = QDir(documents).exists() ? documents : QDir::homePath();
    if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"))) {
        file->setText(QDir(folder).filePath(name + QStringLiteral(".pdf")));
    }
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

// `name`: what the job is called, and the file it is printed to unless the
// user names another.
extern "C" Q_DECL_EXPORT bool tarmunoPrint(const QString* html, const QString* name,
                                           QWidget* parent) {
    QPrinter printer;
    if (!ask(printer, *name, QStringLiteral("Fiş yazdır"), parent)) return false;
    QTextDocument document;
    document.setHtml(*html);
    withoutLigatures(document);
    document.print(&printer);
    return true;
}

// `rollMm` 0: A4. With a PDF path no dialog is shown.
extern "C" Q_DECL_EXPORT bool tarmunoPrintPaper(const QString* html, int rollMm,
                                                const QString* pdfPath, const QString* name,
                                                QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    QTextDocument document;
    document.setHtml(*html);
    withoutLigatures(document);
    if (rollMm > 0) {
        fitRoll(printer, document, rollMm);
    } else {
        printer.setPageSize(QPageSize(QPageSize::A4));
    }
    if (pdfPath && !pdfPath->isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*pdfPath);
    } else if (!ask(printer, *name, QStringLiteral("Yazdır"), parent)) {
        return false;
    } else if (rollMm > 0) {
        fitRoll(printer, document, rollMm);  // laid out again for the printer chosen
    }
    if (rollMm > 0) return printRoll(printer, document);
    document.print(&printer);
    return printer.printerState() != QPrinter::Error;
}
