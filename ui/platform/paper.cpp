#include "tarmuno/ui/platform/paper.hpp"

#include <QCoreApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QRegularExpression>

namespace tarmuno::ui {

bool PrintPaper(const QString& html, Paper paper, QWidget* parent, const QString& pdfPath,
                const QString& name) {
    using Print = bool (*)(const QString*, int, const QString*, const QString*, QWidget*);
    QLibrary module(QCoreApplication::applicationDirPath() +
                    QStringLiteral("/" TARMUNO_PRINT_MODULE));
    const auto print = reinterpret_cast<Print>(module.resolve("tarmunoPrintPaper"));
    if (!print) {
        QMessageBox::warning(
            parent, QStringLiteral("Yazdır"),
            QStringLiteral("Yazdırma bölümü yüklenemedi: %1").arg(module.errorString()));
        return false;
    }
    return print(&html, paper == Paper::Roll80 ? 80 : 0, &pdfPath, &name, parent);
}

std::optional<std::int64_t> ParseAmount(const QString& text) {
    static const QRegularExpression kAmount(
        QStringLiteral("^\\s*(\\d{1,15}|\\d{1,3}(\\.\\d{3}){1,4})\\s*(TL)?\\s*$"));
    if (!kAmount.match(text).hasMatch()) return std::nullopt;
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return digits.toLongLong();
}

}  // namespace tarmuno::ui
