#include "tarmuno/ui/ledger/shift_window.hpp"

#include "tarmuno/ui/platform/utf8.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace tarmuno::ui {
namespace {

QString amount(std::int64_t value) { return fromUtf8(AmountText(value)); }

// `whole`: a line set smaller and never broken, as a roll is narrow for it.
QString linesHtml(const std::vector<std::string>& lines, const std::string& whole = {}) {
    QString html;
    for (const std::string& line : lines) {
        html += line.empty() ? QStringLiteral("<p>&nbsp;</p>")
                : line == whole
                    ? QStringLiteral("<p style='font-size:small; white-space:nowrap'>%1</p>")
                          .arg(fromUtf8(line).toHtmlEscaped())
                    : QStringLiteral("<p>%1</p>").arg(fromUtf8(line).toHtmlEscaped());
    }
    return html;
}

}  // namespace

QString ReceiptHtml(const Receipt& receipt) {
    const std::vector<std::string> lines = ReceiptLines(receipt);
    QString html = QStringLiteral("<html><body>");
    std::size_t first = 0;
    if (!receipt.business.empty()) {
        html += QStringLiteral("<h3 align='center'>%1</h3>").arg(fromUtf8(lines[0]).toHtmlEscaped());
        first = 1;
    }
    return html +
           linesHtml({lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()},
                     ReceiptWorking(receipt.stay)) +
           QStringLiteral("</body></html>");
}

// Splits the report text at its newlines and makes the first line the heading, so the text must
// hold at least one line. "A\n\nB\n" gives "A", "" and "B": inner blank lines are kept, while the
// final newline adds none.
QString ShiftReportHtml(const ShiftReport& report) {
    std::vector<std::string> lines;
    const std::string text = ShiftReportText(report);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // Without a further newline, end is npos and the count is huge; substr cuts it to what is
        // left of the text.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    QString html = QStringLiteral("<html><body><h3>%1</h3>").arg(fromUtf8(lines[0]).toHtmlEscaped());
    lines.erase(lines.begin());
    return html + linesHtml(lines) + QStringLiteral("</body></html>");
}

std::optional<QString> AskVoidReason(const Stay& stay, QWidget* parent, const Speech& speech) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("İptalNedeni"));
    dialog.setWindowTitle(QStringLiteral("İptal et"));
    auto* what = new QLabel(QStringLiteral("Masa %1, %2–%3, %4 iptal edilecek.")
                                .arg(stay.window)
                                .arg(fromUtf8(stay.start), fromUtf8(stay.exit), amount(stay.fee)),
                            &dialog);
    auto* reason = new QLineEdit(&dialog);
    speech.wholeText(reason);
    reason->setObjectName(QStringLiteral("Neden"));
    reason->setAccessibleName(QStringLiteral("İptal nedeni"));
    reason->setMaxLength(200);
    auto* label = new QLabel(QStringLiteral("&Neden:"), &dialog);
    label->setBuddy(reason);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* confirm = buttons->addButton(QStringLiteral("İptal &et"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Vazgeç"), QDialogButtonBox::RejectRole);
    confirm->setEnabled(false);
    QObject::connect(reason, &QLineEdit::textChanged, confirm,
                     [confirm](const QString& text) { confirm->setEnabled(!text.trimmed().isEmpty()); });
    // Return with no reason would do nothing unheard.
    QObject::connect(reason, &QLineEdit::returnPressed, &dialog, [&] {
        if (reason->text().trimmed().isEmpty()) {
            speech(&dialog, QStringLiteral("Neden boş; iptal için bir neden yazın."));
        }
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(reason, 1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(what);
    layout->addLayout(row);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || reason->text().trimmed().isEmpty()) return std::nullopt;
    return reason->text().simplified();
}

ShiftCloseDialog::ShiftCloseDialog(ShiftBook& book, int dayStart, std::function<DateTime()> now,
                                   QWidget* parent, Speech speech)
    : QDialog(parent), book_(book), speech_(std::move(speech)), dayStart_(dayStart), now_(std::move(now)) {
    setObjectName(QStringLiteral("VardiyaKapat"));
    setWindowTitle(QStringLiteral("Vardiya kapat"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    pending_ = book_.pendingShift(now_(), dayStart_);

    // Read whole, given before anything makes Qt's own reader for them.
    float_ = new QLineEdit(this);
    speech_.wholeText(float_);
    float_->setObjectName(QStringLiteral("Açılış kasası"));
    float_->setAccessibleName(QStringLiteral("Açılış kasası"));
    counted_ = new QLineEdit(this);
    speech_.wholeText(counted_);
    counted_->setObjectName(QStringLiteral("Sayılan nakit"));
    counted_->setAccessibleName(QStringLiteral("Sayılan nakit"));
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(600);
    connect(settle_, &QTimer::timeout, this, &ShiftCloseDialog::sayDifference);
    difference_ = new QLabel(this);
    difference_->setObjectName(QStringLiteral("Fark"));
    difference_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    QFont large = difference_->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    difference_->setFont(large);
    report_ = new QPlainTextEdit(this);
    report_->setObjectName(QStringLiteral("Rapor"));
    report_->setAccessibleName(QStringLiteral("Z raporu"));
    report_->setReadOnly(true);
    report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    report_->setTabChangesFocus(true);

    paper_ = new QComboBox(this);
    paper_->setObjectName(QStringLiteral("Kağıt"));
    paper_->setAccessibleName(QStringLiteral("Kağıt"));
    paper_->addItems({QStringLiteral("80 mm rulo"), QStringLiteral("A4")});
    // Read with its value: the list's own is not reached until it opens.
    const auto namePaper = [this] {
        paper_->setAccessibleName(QStringLiteral("Kağıt: %1").arg(paper_->currentText()));
    };
    namePaper();
    connect(paper_, &QComboBox::currentIndexChanged, this, namePaper);
    closeButton_ = new QPushButton(QStringLiteral("&Vardiyayı kapat"), this);
    closeButton_->setObjectName(QStringLiteral("Vardiyayı kapat"));
    printButton_ = new QPushButton(QStringLiteral("&Yazdır"), this);
    printButton_->setObjectName(QStringLiteral("Yazdır"));
    pdfButton_ = new QPushButton(QStringLiteral("&PDF olarak kaydet"), this);
    pdfButton_->setObjectName(QStringLiteral("PDF olarak kaydet"));
    auto* done = new QPushButton(QStringLiteral("&Kapat"), this);
    for (QPushButton* button : {closeButton_, printButton_, pdfButton_, done}) button->setAutoDefault(false);
    connect(closeButton_, &QPushButton::clicked, this, &ShiftCloseDialog::closeShift);
    connect(printButton_, &QPushButton::clicked, this, &ShiftCloseDialog::print);
    connect(pdfButton_, &QPushButton::clicked, this, &ShiftCloseDialog::choosePdfFile);
    connect(done, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Açılış kasası:"), float_);
    form->addRow(QStringLiteral("&Sayılan nakit:"), counted_);
    form->addRow(difference_);
    auto* paperLabel = new QLabel(QStringLiteral("Kağı&t:"), this);
    paperLabel->setBuddy(paper_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(closeButton_);
    buttons->addWidget(paperLabel);
    buttons->addWidget(paper_);
    buttons->addWidget(printButton_);
    buttons->addWidget(pdfButton_);
    buttons->addStretch();
    buttons->addWidget(done);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(report_, 1);
    layout->addLayout(buttons);
    resize(560, 520);

    if (!pending_ || !pending_->unsound.empty() || pending_->waitingForServer != 0) {
        report_->setPlainText(
            !pending_ ? QStringLiteral("Gün defteri okunamadı; vardiya kapatılamıyor.")
            : !pending_->unsound.empty()
                ? QStringLiteral("Vardiya kapatılamıyor: %1.")
                      .arg(fromUtf8(LeftOutText(pending_->unsound, std::ssize(pending_->unsound),
                                                kUnsoundFigures)))
                : QStringLiteral("Vardiya kapatılamıyor: %1 kayıt henüz sunucuya gönderilmedi. "
                                 "Sunucuya bağlanınca hepsi gider; vardiya ondan sonra "
                                 "kapatılabilir.")
                      .arg(pending_->waitingForServer));
        for (QWidget* off : {static_cast<QWidget*>(float_), static_cast<QWidget*>(counted_),
                             static_cast<QWidget*>(closeButton_), static_cast<QWidget*>(printButton_),
                             static_cast<QWidget*>(pdfButton_), static_cast<QWidget*>(paper_)}) {
            off->setEnabled(false);
        }
        return;
    }
    // The float is entered once, at the first close; later it carries over.
    const bool first = pending_->number == 1;
    float_->setText(first ? QString() : QString::fromStdString(GroupedDigits(pending_->openingFloat)));
    float_->setReadOnly(!first);
    float_->setToolTip(first ? QStringLiteral("Kasada vardiya başında bulunan para")
                             : QStringLiteral("Önceki kapanıştan devreden"));
    connect(float_, &QLineEdit::textChanged, this, &ShiftCloseDialog::update);
    connect(counted_, &QLineEdit::textChanged, this, &ShiftCloseDialog::update);
    (first ? float_ : counted_)->setFocus();
    update();
}

void ShiftCloseDialog::update() {
    if (closed_) return;
    const std::optional<std::int64_t> opening =
        float_->text().trimmed().isEmpty() ? std::optional<std::int64_t>(0) : ParseAmount(float_->text());
    const std::optional<std::int64_t> counted = ParseAmount(counted_->text());
    ShiftReport shown = *pending_;
    shown.openingFloat = opening.value_or(0);
    shown.counted = counted.value_or(0);
    shown.expected = shown.openingFloat + shown.collected;
    shown.difference = shown.counted - shown.expected;
    report_->setPlainText(fromUtf8(ShiftReportText(shown)));
    difference_->setText(counted ? QStringLiteral("Beklenen %1, fark %2")
                                       .arg(amount(shown.expected), amount(shown.difference))
                                 : QStringLiteral("Beklenen %1; sayılan nakdi yazın")
                                       .arg(amount(shown.expected)));
    closeButton_->setEnabled(opening && counted);
    printButton_->setEnabled(false);
    pdfButton_->setEnabled(false);
    if (isVisible()) settle_->start();
}

// Heard as the counted cash is typed, once it pauses, the focus left alone.
void ShiftCloseDialog::sayDifference() {
    if (closed_ || difference_->text() == saidDifference_) return;
    saidDifference_ = difference_->text();
    speech_(this, saidDifference_);
}

void ShiftCloseDialog::closeShift() {
    const std::optional<std::int64_t> opening =
        float_->text().trimmed().isEmpty() ? std::optional<std::int64_t>(0) : ParseAmount(float_->text());
    const std::optional<std::int64_t> counted = ParseAmount(counted_->text());
    if (!opening || !counted || closed_) return;
    ShiftReport shown = *pending_;
    shown.expected = *opening + shown.takings;
    shown.difference = *counted - shown.expected;
    if (!confirmed(shown)) return;
    closed_ = book_.closeShift(now_(), dayStart_, *opening, *counted);
    if (!closed_) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Vardiya kapanışı gün defterine yazılamadı."));
        return;
    }

    setWindowTitle(QStringLiteral("Z raporu %1").arg(closed_->number));
    report_->setPlainText(fromUtf8(ShiftReportText(*closed_)));
    difference_->setText(QStringLiteral("Z raporu %1 kaydedildi; fark %2")
                             .arg(closed_->number)
                             .arg(amount(closed_->difference)));
    float_->setReadOnly(true);
    counted_->setReadOnly(true);
    closeButton_->setEnabled(false);
    printButton_->setEnabled(true);
    pdfButton_->setEnabled(true);
    printButton_->setFocus();
    settle_->stop();
    speech_(this, QStringLiteral("Z raporu %1 kaydedildi. Beklenen %2, sayılan %3, fark %4.")
                      .arg(closed_->number)
                      .arg(amount(closed_->expected), amount(closed_->counted),
                           amount(closed_->difference)));
}

bool ShiftCloseDialog::confirmed(const ShiftReport& shown) {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("Z raporu %1 yazılsın mı? Beklenen %2, fark %3. Bir Z raporu "
                                   "geri alınamaz.")
                        .arg(shown.number)
                        .arg(amount(shown.expected), amount(shown.difference)),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("Vardiya kapatılsın mı"));
    QPushButton* yes = box.addButton(QStringLiteral("&Vardiyayı kapat"), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QStringLiteral("V&azgeç"), QMessageBox::RejectRole);
    // Return confirms: a close stays four keys besides the amounts.
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

QString ShiftCloseDialog::pdfFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).exists() ? documents : QDir::homePath();
}

// Prints the stored report. Index 0 must remain the 80 mm roll in the paper list the constructor
// fills; savePdf() relies on the same order.
void ShiftCloseDialog::print() {
    if (!closed_) return;
    PrintPaper(ShiftReportHtml(*closed_), paper_->currentIndex() == 0 ? Paper::Roll80 : Paper::A4,
               this, {}, QStringLiteral("z-raporu-%1").arg(closed_->number));
}

// Gives false before a shift is closed as well as when PrintPaper fails.
bool ShiftCloseDialog::savePdf(const QString& path) {
    if (!closed_) return false;
    return PrintPaper(ShiftReportHtml(*closed_),
                      paper_->currentIndex() == 0 ? Paper::Roll80 : Paper::A4, this, path);
}

void ShiftCloseDialog::choosePdfFile() {
    if (!closed_) return;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("PDF olarak kaydet"),
        QDir(pdfFolder()).filePath(QStringLiteral("z-raporu-%1.pdf").arg(closed_->number)),
        QStringLiteral("PDF dosyası (*.pdf)"));
    if (path.isEmpty()) return;
    if (!savePdf(path)) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("%1 kaydedilemedi.").arg(path));
    }
}

}  // namespace tarmuno::ui
