// Printing, loaded only when the user prints: Qt's print support is a library
// the start of the program need not load.
#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTextDocument>

// `name`: what the job is called, and the file it is printed to unless the
// user names another (name.pdf in the documents folder).
extern "C" Q_DECL_EXPORT bool tarmunoPrint(const QString* html, const QString* name,
                                           QWidget* parent) {
    QPrinter printer;
    printer.setDocName(*name);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Fiş yazdır"));
    // Qt offers "print.pdf" in the working folder, or the job's name only on
    // X11: the field is set here alike everywhere.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = QDir(documents).exists() ? documents : QDir::homePath();
    if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"))) {
        file->setText(QDir(folder).filePath(*name + QStringLiteral(".pdf")));
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    QTextDocument document;
    document.setHtml(*html);
    document.print(&printer);
    return true;
}
