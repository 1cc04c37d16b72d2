// Printing, loaded only when the user prints: Qt's print support is a library
// the start of the program need not load.
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

extern "C" Q_DECL_EXPORT bool tarmunoPrint(const QString* html, QWidget* parent) {
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Fiş yazdır"));
    if (dialog.exec() != QDialog::Accepted) return false;
    QTextDocument document;
    document.setHtml(*html);
    document.print(&printer);
    return true;
}
