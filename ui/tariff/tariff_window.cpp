#include "tarmuno/ui/tariff/tariff_window.hpp"

#include "tarmuno/ui/platform/paper.hpp"
#include "tarmuno/ui/platform/utf8.hpp"
#include "tarmuno/ui/window/accessibility.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/price_list.hpp"
#include "tarmuno/texts.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarmuno::ui {
namespace {

constexpr int kMaxFileBytes = 1 << 20;  // as ReadTariff takes
const char* const kShortDays[7] = {"Pzt", "Sal", "Çar", "Per", "Cum", "Cmt", "Paz"};

QString amountText(std::int64_t amount) { return fromUtf8(AmountText(amount)); }
QString clockText(int minutes) { return fromUtf8(ClockText(minutes / 60, minutes % 60)); }

QString spanText(int from, int until) {
    return clockText(from) + QStringLiteral("–") + clockText(until);
}

// A week with no holiday of `tariff` in it or on the Sunday before, so that a
// weekday previews as that weekday. 1 January 2001 was a Monday.
Date weekdayDate(const Tariff& tariff, int day) {
    Date monday{2001, 1, 1};
    const auto isHoliday = [&tariff](const Date& d) {
        return std::any_of(tariff.holidays.begin(), tariff.holidays.end(),
                           [&d](const Holiday& h) { return h.date == d; });
    };
    for (;;) {
        bool clear = !isHoliday(PreviousDate(monday));
        Date d = monday;
        for (int i = 0; i < 7 && clear; ++i, d = NextDate(d)) clear = !isHoliday(d);
        if (clear) break;
        for (int i = 0; i < 7; ++i) monday = NextDate(monday);
    }
    for (int i = 0; i < day; ++i) monday = NextDate(monday);
    return monday;
}

QLineEdit* textField(const QString& objectName, const QString& accessibleName, QWidget* parent,
                     int maxLength = 100) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setAccessibleName(accessibleName);
    field->setMaxLength(maxLength);
    setAccessibleRole(field, AccessibleRole::Text);
    return field;
}

// Wide enough for `sample` whole, with the frame's and the cursor's room;
// a clock's field no wider.
void fitTo(QLineEdit* field, const QString& sample, bool fixed) {
    const int width = field->fontMetrics().horizontalAdvance(sample) + 20;
    if (fixed) {
        field->setFixedWidth(width);
    } else {
        field->setMinimumWidth(width);
    }
}

QSpinBox* minutesField(const QString& name, int most, QWidget* parent) {
    auto* field = new QSpinBox(parent);
    field->setObjectName(name);
    field->setAccessibleName(name);
    field->setRange(0, most);
    field->setSuffix(QStringLiteral(" dk"));
    return field;
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

QTableWidget* table(const QString& name, const QStringList& headers, QWidget* parent) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setObjectName(name);
    t->setAccessibleName(name);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setTabKeyNavigation(false);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

void setRow(QTableWidget* t, int row, const QStringList& cells, const QColor& background = {}) {
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (background.isValid()) item->setBackground(background);
        t->setItem(row, c, item);
    }
}

}  // namespace

QString PriceListHtml(const Tariff& tariff) {
    // Posted on a wall: read from a step away.
    const std::vector<std::string> lines = PriceListLines(tariff);
    QString html = QStringLiteral("<html><body style='font-size:14pt'><h1>%1</h1>")
                       .arg(fromUtf8(lines[0]).toHtmlEscaped());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const QString line = fromUtf8(lines[i]).toHtmlEscaped();
        const bool heads = i + 1 < lines.size() && lines[i + 1].starts_with("  ");
        if (line.isEmpty()) {
            html += QStringLiteral("<p>&nbsp;</p>");
        } else if (line.startsWith(QStringLiteral("  "))) {
            // Kept spaces, not a margin: a margin is in the printer's dots.
            html += QStringLiteral("<p style='white-space:pre'>    %1</p>").arg(line.mid(2));
        } else if (heads) {
            html += QStringLiteral("<p style='font-size:16pt; font-weight:bold'>%1</p>").arg(line);
        } else {
            html += QStringLiteral("<p>%1</p>").arg(line);
        }
    }
    return html + QStringLiteral("</body></html>");
}

bool PrintPriceList(const Tariff& tariff, QWidget* parent, const QString& pdfPath) {
    return PrintPaper(PriceListHtml(tariff), Paper::A4, parent, pdfPath,
                      QStringLiteral("fiyat-listesi-%1").arg(tariff.version));
}

bool PrintPriceListInForce(TariffStore& store, QWidget* parent, const QString& pdfPath) {
    const std::shared_ptr<const Tariff> inForce = store.inForce();
    if (!inForce) {
        QMessageBox::information(parent, QStringLiteral("Fiyat listesi yazdır"),
                                 QStringLiteral("Yürürlükte tarife yok: ücret saat ücretiyle "
                                                "hesaplanıyor."));
        return false;
    }
    return PrintPriceList(*inForce, parent, pdfPath);
}

TariffWindow::TariffWindow(TariffStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store) {
    setObjectName(QStringLiteral("Tarife"));
    setWindowTitle(QStringLiteral("Tarife"));
    build();
    const std::shared_ptr<const Tariff> inForce = store_.inForce();
    Tariff opened = inForce ? *inForce : Tariff{};
    saved_ = opened;
    load(opened);
    status_->setText(
        inForce ? QStringLiteral("Yürürlükteki tarife: \"%1\", sürüm %2.")
                      .arg(fromUtf8(inForce->name))
                      .arg(inForce->version)
                : QStringLiteral("Yürürlükte tarife yok: ücret saat ücretiyle hesaplanıyor."));
}

TariffWindow::~TariffWindow() = default;

void TariffWindow::build() {
    classChooser_ = new QComboBox(this);
    classChooser_->setObjectName(QStringLiteral("Sınıf"));
    classChooser_->setAccessibleName(QStringLiteral("Masa sınıfı"));
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("Sürüm"));
    auto* top = new QHBoxLayout;
    top->addWidget(caption(QStringLiteral("&Sınıf:"), classChooser_, this));
    top->addWidget(classChooser_, 1);
    top->addWidget(version_);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("Sekmeler"));
    tabs_->addTab(buildBandsPage(), QStringLiteral("&Bantlar"));
    tabs_->addTab(buildWeekPage(), QStringLiteral("&Hafta"));
    tabs_->addTab(buildSettingsPage(), QStringLiteral("A&yarlar"));
    tabs_->addTab(buildHolidaysPage(), QStringLiteral("&Tatiller"));
    tabs_->tabBar()->setAccessibleName(QStringLiteral("Tarifenin bölümleri"));

    // Made in the order Tab walks them: the preview before the status and
    // the buttons.
    QWidget* preview = buildPreview();
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("Durum"));
    status_->setWordWrap(true);
    status_->setFocusPolicy(Qt::TabFocus);  // a screen reader reaches it with Tab

    auto* save = button(QStringLiteral("&Kaydet"), QStringLiteral("Kaydet"), this);
    auto* stop =
        button(QStringLiteral("Tarifeyi ka&ldır"), QStringLiteral("Tarifeyi kaldır"), this);
    auto* import = button(QStringLiteral("İçe akta&r…"), QStringLiteral("İçe aktar"), this);
    auto* exportButton = button(QStringLiteral("&Dışa aktar…"), QStringLiteral("Dışa aktar"), this);
    auto* print = button(QStringLiteral("&Fiyat listesi yazdır"),
                         QStringLiteral("Fiyat listesi yazdır"), this);
    auto* close = button(QStringLiteral("Ka&pat"), QStringLiteral("Kapat"), this);
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    connect(stop, &QPushButton::clicked, this, [this] { stopTariff(); });
    connect(import, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("Tarife dosyası aç"), QDir::homePath(),
            QStringLiteral("Tarife dosyası (*.tarife);;Tüm dosyalar (*)"));
        if (!path.isEmpty()) importFile(path);
    });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Tarife dosyası kaydet"),
                                         QDir::home().filePath(QStringLiteral("tarife.tarife")),
                                         QStringLiteral("Tarife dosyası (*.tarife)"));
        if (!path.isEmpty()) exportFile(path);
    });
    connect(print, &QPushButton::clicked, this, [this] { printPriceList(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {save, stop, import, exportButton, print}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tabs_, 3);
    layout->addWidget(preview, 2);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    connect(classChooser_, &QComboBox::currentIndexChanged, this, [this] {
        if (loading_) return;
        removeClass_->setEnabled(classChooser_->currentIndex() > 0);
        showBands();
        showWeek();
        showPreview();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    setMinimumSize(minimumSizeHint());
    resize(std::max(760, minimumSizeHint().width()), std::max(620, minimumSizeHint().height()));
}

QWidget* TariffWindow::buildBandsPage() {
    auto* page = new QWidget(this);
    bandTable_ = table(QStringLiteral("Bant listesi"),
                       {QStringLiteral("Sıra"), QStringLiteral("Ad"), QStringLiteral("Günler"),
                        QStringLiteral("Saat"), QStringLiteral("Ücret (saat)")},
                       page);
    bandTable_->setAccessibleName(QStringLiteral("Bantlar; önce gelen geçerli"));
    bandTable_->setMinimumHeight(bandTable_->fontMetrics().height() * 8);  // four bands in sight
    connect(bandTable_, &QTableWidget::currentCellChanged, this,
            [this](int row) { fillBandFields(row); });

    bandName_ = textField(QStringLiteral("Bandın adı"), QStringLiteral("Bandın adı"), page);
    auto* days = new QHBoxLayout;
    for (int d = 0; d < 7; ++d) {
        bandDays_[d] = new QCheckBox(QString::fromUtf8(kShortDays[d]), page);
        bandDays_[d]->setObjectName(QStringLiteral("Gün ") + QString::fromUtf8(kShortDays[d]));
        bandDays_[d]->setAccessibleName(fromUtf8(WeekdayName(d)));
        days->addWidget(bandDays_[d]);
    }
    days->addStretch(1);
    bandHoliday_ =
        textField(QStringLiteral("Bandın tatili"),
                  QStringLiteral("Tatil günü, YYYY-AA-GG; boşsa haftanın günleri"), page, 10);
    bandHoliday_->setPlaceholderText(QStringLiteral("YYYY-AA-GG"));
    bandFrom_ = textField(QStringLiteral("Bandın başlangıcı"),
                          QStringLiteral("Bandın başlangıcı, SS:DD"), page, 5);
    bandTo_ = textField(QStringLiteral("Bandın bitişi"),
                        QStringLiteral("Bandın bitişi, SS:DD; 00:00 günün sonu"), page, 5);
    bandRate_ =
        textField(QStringLiteral("Bandın ücreti"), QStringLiteral("Bandın saat ücreti"), page, 20);
    fitTo(bandFrom_, QStringLiteral("00:00"), true);
    fitTo(bandTo_, QStringLiteral("00:00"), true);
    auto* times = new QHBoxLayout;
    times->addWidget(bandFrom_);
    times->addWidget(new QLabel(QStringLiteral("–"), page));
    times->addWidget(bandTo_);
    times->addStretch(1);

    auto* add = button(QStringLiteral("Bant &ekle"), QStringLiteral("Bant ekle"), page);
    auto* change =
        button(QStringLiteral("Bandı &güncelle"), QStringLiteral("Bandı güncelle"), page);
    auto* remove = button(QStringLiteral("Bandı s&il"), QStringLiteral("Bandı sil"), page);
    auto* up = button(QStringLiteral("Y&ukarı"), QStringLiteral("Bandı yukarı al"), page);
    auto* down = button(QStringLiteral("Aşa&ğı"), QStringLiteral("Bandı aşağı al"), page);
    up->setAccessibleName(QStringLiteral("Bandı yukarı al"));
    down->setAccessibleName(QStringLiteral("Bandı aşağı al"));
    connect(add, &QPushButton::clicked, this, &TariffWindow::addBand);
    connect(change, &QPushButton::clicked, this, &TariffWindow::changeBand);
    connect(remove, &QPushButton::clicked, this, &TariffWindow::removeBand);
    connect(up, &QPushButton::clicked, this, [this] { moveBand(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveBand(1); });
    auto* bandButtons = new QHBoxLayout;
    for (QPushButton* b : {add, change, remove, up, down}) bandButtons->addWidget(b);
    bandButtons->addStretch(1);

    className_ =
        textField(QStringLiteral("Yeni sınıfın adı"), QStringLiteral("Yeni sınıfın adı"), page);
    auto* addClassButton =
        button(QStringLiteral("Sınıfı &oluştur"), QStringLiteral("Sınıf ekle"), page);
    removeClass_ = button(QStringLiteral("Sınıfı kaldır"), QStringLiteral("Sınıfı kaldır"), page);
    connect(addClassButton, &QPushButton::clicked, this, &TariffWindow::addClass);
    connect(removeClass_, &QPushButton::clicked, this, &TariffWindow::removeClass);
    auto* classes = new QHBoxLayout;
    classes->addWidget(className_, 1);
    classes->addWidget(addClassButton);
    classes->addWidget(removeClass_);

    auto* form = new QFormLayout;
    form->addRow(caption(QStringLiteral("&Ad:"), bandName_, page), bandName_);
    form->addRow(new QLabel(QStringLiteral("Günler:"), page), days);
    form->addRow(caption(QStringLiteral("Tatil gün&ü:"), bandHoliday_, page), bandHoliday_);
    form->addRow(caption(QStringLiteral("&Zaman:"), bandFrom_, page), times);
    form->addRow(caption(QStringLiteral("Ü&cret (saat):"), bandRate_, page), bandRate_);
    auto* classForm = new QFormLayout;
    classForm->addRow(caption(QStringLiteral("Yeni sınıfın ad&ı:"), className_, page), classes);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(bandTable_, 1);
    layout->addLayout(form);
    layout->addLayout(bandButtons);
    layout->addLayout(classForm);
    return page;
}

QWidget* TariffWindow::buildWeekPage() {
    auto* page = new QWidget(this);
    week_ = table(QStringLiteral("Haftanın bantları"),
                  {QStringLiteral("Gün"), QStringLiteral("Saat"), QStringLiteral("Geçerli"),
                   QStringLiteral("Ücret (saat)"), QStringLiteral("Not")},
                  page);
    auto* note =
        new QLabel(QStringLiteral("Boşluk: hiçbir bant yok, saat ücreti geçerli (sarı). "
                                  "Çakışma: önce gelen bant geçerli, ötekiler geçmez (kırmızı)."),
                   page);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(week_, 1);
    layout->addWidget(note);
    return page;
}

QWidget* TariffWindow::buildSettingsPage() {
    auto* page = new QWidget(this);
    name_ = textField(QStringLiteral("Tarifenin adı"), QStringLiteral("Tarifenin adı"), page);
    houseRate_ = textField(QStringLiteral("Saat ücreti"),
                           QStringLiteral("Saat ücreti, bant olmayan saatlerde"), page, 20);
    firstBlock_ = minutesField(QStringLiteral("İlk blok"), 1440, page);
    step_ = minutesField(QStringLiteral("Adım"), 1440, page);
    tolerance_ = minutesField(QStringLiteral("Tolerans"), 1440, page);
    grace_ = minutesField(QStringLiteral("Ücretsiz süre"), 1440, page);
    minimum_ = textField(QStringLiteral("En az ücret"), QStringLiteral("En az ücret"), page, 20);
    amountStep_ = textField(QStringLiteral("Tutar adımı"),
                            QStringLiteral("Tutar adımı, ücret bunun katına yuvarlanır"), page, 20);
    pauseRate_ =
        textField(QStringLiteral("Mola ücreti"), QStringLiteral("Molanın saat ücreti"), page, 20);
    longestPause_ = minutesField(QStringLiteral("En uzun mola"), kMaxStayDays * 1440, page);
    longestPause_->setSpecialValueText(QStringLiteral("sınırsız"));

    auto* form = new QFormLayout(page);
    form->addRow(caption(QStringLiteral("Tarifenin ad&ı:"), name_, page), name_);
    form->addRow(caption(QStringLiteral("Saat &ücreti:"), houseRate_, page), houseRate_);
    form->addRow(caption(QStringLiteral("İlk bl&ok:"), firstBlock_, page), firstBlock_);
    form->addRow(caption(QStringLiteral("Adı&m:"), step_, page), step_);
    form->addRow(caption(QStringLiteral("Tol&erans:"), tolerance_, page), tolerance_);
    form->addRow(caption(QStringLiteral("Ücretsi&z süre:"), grace_, page), grace_);
    form->addRow(caption(QStringLiteral("En az ü&cret:"), minimum_, page), minimum_);
    form->addRow(caption(QStringLiteral("T&utar adımı:"), amountStep_, page), amountStep_);
    form->addRow(caption(QStringLiteral("Mola ücret&i:"), pauseRate_, page), pauseRate_);
    form->addRow(caption(QStringLiteral("En uzun mol&a:"), longestPause_, page), longestPause_);

    for (QLineEdit* field : {name_, houseRate_, minimum_, amountStep_, pauseRate_}) {
        connect(field, &QLineEdit::textEdited, this, [this] { readSettings(); });
    }
    for (QSpinBox* field : {firstBlock_, step_, tolerance_, grace_, longestPause_}) {
        connect(field, &QSpinBox::valueChanged, this, [this] { readSettings(); });
    }
    return page;
}

QWidget* TariffWindow::buildHolidaysPage() {
    auto* page = new QWidget(this);
    holidays_ = new QListWidget(page);
    holidays_->setObjectName(QStringLiteral("Tatil listesi"));
    holidays_->setAccessibleName(QStringLiteral("Tatiller"));
    holidayDate_ = textField(QStringLiteral("Tatilin tarihi"),
                             QStringLiteral("Tatilin tarihi, YYYY-AA-GG"), page, 10);
    holidayDate_->setPlaceholderText(QStringLiteral("YYYY-AA-GG"));
    holidayFrom_ =
        textField(QStringLiteral("Tatilin başladığı saat"),
                  QStringLiteral("Yarım gün için başladığı saat, SS:DD; boşsa bütün gün"), page, 5);
    auto* add = button(QStringLiteral("Tatil &ekle"), QStringLiteral("Tatil ekle"), page);
    auto* remove = button(QStringLiteral("Tatili s&il"), QStringLiteral("Tatili sil"), page);
    connect(add, &QPushButton::clicked, this, &TariffWindow::addHoliday);
    connect(remove, &QPushButton::clicked, this, &TariffWindow::removeHoliday);
    auto* note =
        new QLabel(QStringLiteral("Bir tatil, kendi bantları yoksa Pazar bantlarıyla "
                                  "ücretlenir. Kendi bandı için Bantlar'da tatil gününü yazın."),
                   page);
    note->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(caption(QStringLiteral("T&arih:"), holidayDate_, page), holidayDate_);
    form->addRow(caption(QStringLiteral("Başladı&ğı saat:"), holidayFrom_, page), holidayFrom_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(holidays_, 1);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(note);
    return page;
}

QWidget* TariffWindow::buildPreview() {
    auto* box = new QGroupBox(QStringLiteral("Ön izleme: bu kalış ne tutar?"), this);
    previewDay_ = new QComboBox(box);
    previewDay_->setObjectName(QStringLiteral("Ön izleme günü"));
    previewDay_->setAccessibleName(QStringLiteral("Ön izleme günü"));
    previewFrom_ = textField(QStringLiteral("Ön izleme başlangıcı"),
                             QStringLiteral("Ön izleme başlangıcı, SS:DD"), box, 5);
    previewTo_ = textField(
        QStringLiteral("Ön izleme çıkışı"),
        QStringLiteral("Ön izleme çıkışı, SS:DD; başlangıçtan önceyse ertesi gün"), box, 5);
    previewFrom_->setText(QStringLiteral("17:20"));
    previewTo_->setText(QStringLiteral("19:01"));
    amount_ =
        textField(QStringLiteral("Ön izleme ücreti"), QStringLiteral("Ön izleme ücreti"), box);
    amount_->setReadOnly(true);
    fitTo(previewFrom_, QStringLiteral("00:00"), true);
    fitTo(previewTo_, QStringLiteral("00:00"), true);
    fitTo(amount_, QStringLiteral("100.000.000 TL"), false);
    trace_ = new QPlainTextEdit(box);
    trace_->setObjectName(QStringLiteral("Ön izleme hesabı"));
    trace_->setAccessibleName(QStringLiteral("Ön izleme hesabı"));
    trace_->setReadOnly(true);
    trace_->setTabChangesFocus(true);
    trace_->setLineWrapMode(QPlainTextEdit::NoWrap);
    setAccessibleRole(trace_, AccessibleRole::Text);
    auto* row = new QHBoxLayout;
    row->addWidget(caption(QStringLiteral("Gü&n:"), previewDay_, box));
    row->addWidget(previewDay_);
    row->addWidget(caption(QStringLiteral("Başlangı&ç:"), previewFrom_, box));
    row->addWidget(previewFrom_);
    row->addWidget(caption(QStringLiteral("Çıkı&ş:"), previewTo_, box));
    row->addWidget(previewTo_);
    row->addStretch(1);
    row->addWidget(caption(QStringLiteral("Ücret:"), amount_, box));
    row->addWidget(amount_, 1);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(row);
    layout->addWidget(trace_, 1);
    connect(previewDay_, &QComboBox::currentIndexChanged, this, [this] { showPreview(); });
    connect(previewFrom_, &QLineEdit::textChanged, this, [this] { showPreview(); });
    connect(previewTo_, &QLineEdit::textChanged, this, [this] { showPreview(); });
    return box;
}

void TariffWindow::load(const Tariff& tariff) {
    loading_ = true;
    edited_ = tariff;
    fieldProblem_.clear();
    name_->setText(fromUtf8(tariff.name));
    houseRate_->setText(fromUtf8(GroupedDigits(tariff.houseRate)));
    firstBlock_->setValue(tariff.firstBlock);
    step_->setValue(tariff.step);
    tolerance_->setValue(tariff.tolerance);
    grace_->setValue(tariff.grace);
    minimum_->setText(fromUtf8(GroupedDigits(tariff.minimum)));
    amountStep_->setText(fromUtf8(GroupedDigits(tariff.amountStep)));
    pauseRate_->setText(fromUtf8(GroupedDigits(tariff.pauseRate)));
    longestPause_->setValue(tariff.longestPause);
    loading_ = false;
    showClasses();
    showHolidays();
    changed();
}

void TariffWindow::readSettings() {
    if (loading_) return;
    fieldProblem_.clear();
    const auto amount = [this](QLineEdit* field, std::int64_t& into) {
        const auto value = ParseAmount(field->text());
        if (value && *value <= kMaxRate) {
            into = *value;
        } else if (fieldProblem_.isEmpty()) {
            fieldProblem_ =
                QStringLiteral("%1 bir tutar olmalı: %2")
                    .arg(field->accessibleName().section(QLatin1Char(','), 0, 0), field->text());
        }
    };
    edited_.name = name_->text().toStdString();
    amount(houseRate_, edited_.houseRate);
    amount(minimum_, edited_.minimum);
    amount(amountStep_, edited_.amountStep);
    amount(pauseRate_, edited_.pauseRate);
    edited_.firstBlock = firstBlock_->value();
    edited_.step = step_->value();
    edited_.tolerance = tolerance_->value();
    edited_.grace = grace_->value();
    edited_.longestPause = longestPause_->value();
    changed();
}

std::vector<Band>& TariffWindow::bands() {
    const int index = classChooser_->currentIndex();
    if (index <= 0 || static_cast<std::size_t>(index) > edited_.classes.size())
        return edited_.bands;
    return edited_.classes[static_cast<std::size_t>(index - 1)].bands;
}

void TariffWindow::showClasses() {
    loading_ = true;
    const int index = classChooser_->currentIndex();
    classChooser_->clear();
    classChooser_->addItem(QStringLiteral("Genel (sınıfı olmayan masalar)"));
    for (const TableClass& c : edited_.classes) classChooser_->addItem(fromUtf8(c.name));
    classChooser_->setCurrentIndex(std::clamp(index, 0, classChooser_->count() - 1));
    removeClass_->setEnabled(classChooser_->currentIndex() > 0);
    loading_ = false;
    showBands();
}

void TariffWindow::showBands() {
    const std::vector<Band>& list = bands();
    const int current = bandTable_->currentRow();
    bandTable_->setRowCount(static_cast<int>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Band& b = list[i];
        setRow(bandTable_, static_cast<int>(i),
               {QString::number(i + 1), fromUtf8(b.name),
                b.holiday ? QStringLiteral("Tatil %1").arg(fromUtf8(DayText(*b.holiday)))
                          : fromUtf8(DaysText(b.days)),
                spanText(b.from, b.to == 0 ? 1440 : b.to), amountText(b.rate)});
    }
    bandTable_->resizeColumnsToContents();
    if (!list.empty()) {
        bandTable_->setCurrentCell(std::clamp(current, 0, static_cast<int>(list.size()) - 1), 0);
    }
}

void TariffWindow::showHolidays() {
    holidays_->clear();
    for (const Holiday& h : edited_.holidays) {
        holidays_->addItem(fromUtf8(DayText(h.date)) +
                           (h.from > 0 ? QStringLiteral(", %1 ve sonrası").arg(clockText(h.from))
                                       : QStringLiteral(", bütün gün")));
    }
    // The preview offers each holiday after the weekdays.
    loading_ = true;
    const int day = previewDay_->currentIndex();
    previewDay_->clear();
    for (int d = 0; d < 7; ++d) previewDay_->addItem(fromUtf8(WeekdayName(d)));
    for (const Holiday& h : edited_.holidays) {
        previewDay_->addItem(QStringLiteral("Tatil %1").arg(fromUtf8(DayText(h.date))));
    }
    previewDay_->setCurrentIndex(day < 0 ? 4 : std::min(day, previewDay_->count() - 1));
    loading_ = false;
}

void TariffWindow::showWeek() {
    const std::vector<Band>& list = bands();
    static const QColor kGap(255, 243, 176);
    static const QColor kOverlap(255, 205, 205);
    int row = 0;
    week_->setRowCount(0);
    for (int day = 0; day < 7; ++day) {
        for (const DaySpan& span : WeekdaySpans(list, day)) {
            const bool house = span.band < 0;
            const Band* band = house ? nullptr : &list[static_cast<std::size_t>(span.band)];
            QString note;
            QColor background;
            if (house) {
                note = QStringLiteral("Boşluk: saat ücreti geçerli");
                background = kGap;
            } else if (!span.beaten.empty()) {
                QStringList beaten;
                for (const int b : span.beaten) {
                    beaten << fromUtf8(list[static_cast<std::size_t>(b)].name);
                }
                note = QStringLiteral("Çakışma: %1 önce gelir; %2 geçmez")
                           .arg(fromUtf8(band->name), beaten.join(QStringLiteral(", ")));
                background = kOverlap;
            }
            if (span.carried) {
                note = (note.isEmpty() ? QString() : note + QStringLiteral("; ")) +
                       QStringLiteral("önceki günden sürer");
            }
            week_->insertRow(row);
            setRow(week_, row,
                   {fromUtf8(WeekdayName(day)), spanText(span.from, span.until),
                    house ? QStringLiteral("Saat ücreti") : fromUtf8(band->name),
                    amountText(house ? edited_.houseRate : band->rate), note},
                   background);
            ++row;
        }
    }
    week_->resizeColumnsToContents();
}

void TariffWindow::showPreview() {
    if (loading_) return;
    trace_->clear();
    amount_->clear();
    if (!fieldProblem_.isEmpty()) {
        trace_->setPlainText(fieldProblem_);
        return;
    }
    if (const auto problem = TariffProblem(edited_)) {
        trace_->setPlainText(QStringLiteral("Tarifede sorun: %1.").arg(fromUtf8(*problem)));
        return;
    }
    const auto from = ParseClock(previewFrom_->text().toStdString());
    const auto to = ParseClock(previewTo_->text().toStdString());
    if (!from || !to) {
        trace_->setPlainText(QStringLiteral("Başlangıç ve çıkışı SS:DD olarak yazın."));
        return;
    }
    const int day = previewDay_->currentIndex();
    const Date date = day >= 7 && static_cast<std::size_t>(day - 7) < edited_.holidays.size()
                          ? edited_.holidays[static_cast<std::size_t>(day - 7)].date
                          : weekdayDate(edited_, std::max(day, 0));
    StayEvents stay{{date, *from / 60, *from % 60, 0},
                    {*to < *from ? NextDate(date) : date, *to / 60, *to % 60, 0},
                    {},
                    classChooser_->currentIndex() > 0 ? classChooser_->currentText().toStdString()
                                                      : std::string()};
    try {
        const Bill bill = price(stay, edited_);
        QStringList lines;
        for (const std::string& line : bill.trace) lines << fromUtf8(line);
        trace_->setPlainText(lines.join(QLatin1Char('\n')));
        amount_->setText(amountText(bill.amount));
    } catch (const CalcError& error) {
        trace_->setPlainText(QString::fromUtf8(error.what()));
    }
}

void TariffWindow::changed() {
    showWeek();
    showPreview();
    const bool unsaved = hasUnsavedEdits();
    const std::shared_ptr<const Tariff> inForce = store_.inForce();
    QString version = saved_.version > 0 ? QStringLiteral("Sürüm %1").arg(saved_.version)
                                         : QStringLiteral("Kayıtlı sürüm yok");
    if (saved_.version > 0 && (!inForce || inForce->version != saved_.version)) {
        version += QStringLiteral(", yürürlükte değil");
    }
    if (unsaved) version += QStringLiteral(", kaydedilmemiş değişiklik var");
    version_->setText(version);
    setWindowTitle(unsaved ? QStringLiteral("Tarife *") : QStringLiteral("Tarife"));
}

bool TariffWindow::hasUnsavedEdits() const {
    Tariff a = edited_;
    a.version = saved_.version;
    return !fieldProblem_.isEmpty() || !(a == saved_);
}

QString TariffWindow::status() const { return status_->text(); }

void TariffWindow::say(const QString& text, bool fault) {
    status_->setText(text);
    status_->setStyleSheet(fault ? QStringLiteral("color: #a00000") : QString());
    announce(this, text);
}

std::optional<Band> TariffWindow::bandFromFields(QString& why) const {
    Band band;
    band.name = bandName_->text().trimmed().toStdString();
    if (!IsTariffName(band.name)) {
        why = QStringLiteral("bandın adı boş, çok uzun ya da tırnaklı");
        return std::nullopt;
    }
    const auto from = ParseClock(bandFrom_->text().trimmed().toStdString());
    const auto to = ParseClock(bandTo_->text().trimmed().toStdString());
    if (!from || !to) {
        why = QStringLiteral("başlangıç ve bitiş SS:DD olmalı");
        return std::nullopt;
    }
    band.from = *from;
    band.to = *to;
    const auto rate = ParseAmount(bandRate_->text());
    if (!rate || *rate > kMaxRate) {
        why = QStringLiteral("ücret bir tutar olmalı");
        return std::nullopt;
    }
    band.rate = *rate;
    if (!bandHoliday_->text().trimmed().isEmpty()) {
        const auto date = ParseDate(bandHoliday_->text().trimmed().toStdString());
        if (!date) {
            why = QStringLiteral("tatil günü YYYY-AA-GG olmalı");
            return std::nullopt;
        }
        band.holiday = *date;
        band.days = 0;
    } else {
        band.days = 0;
        for (int d = 0; d < 7; ++d) {
            if (bandDays_[d]->isChecked()) band.days = static_cast<Weekdays>(band.days | (1U << d));
        }
        if (band.days == 0) {
            why = QStringLiteral("en az bir gün seçin ya da tatil günü yazın");
            return std::nullopt;
        }
    }
    return band;
}

void TariffWindow::fillBandFields(int row) {
    const std::vector<Band>& list = bands();
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return;
    const Band& b = list[static_cast<std::size_t>(row)];
    bandName_->setText(fromUtf8(b.name));
    for (int d = 0; d < 7; ++d) bandDays_[d]->setChecked(!b.holiday && HasDay(b.days, d));
    bandHoliday_->setText(b.holiday ? fromUtf8(DateText(*b.holiday)) : QString());
    bandFrom_->setText(clockText(b.from));
    bandTo_->setText(clockText(b.to));
    bandRate_->setText(fromUtf8(GroupedDigits(b.rate)));
}

void TariffWindow::addBand() {
    QString why;
    const auto band = bandFromFields(why);
    if (!band) return say(QStringLiteral("Bant eklenmedi: %1.").arg(why), true);
    bands().push_back(*band);
    showBands();
    bandTable_->setCurrentCell(bandTable_->rowCount() - 1, 0);
    changed();
    say(QStringLiteral("Bant eklendi: %1, sıra %2.")
            .arg(fromUtf8(band->name))
            .arg(bandTable_->rowCount()));
}

void TariffWindow::changeBand() {
    const int row = bandTable_->currentRow();
    if (row < 0) return say(QStringLiteral("Güncellenecek bandı listeden seçin."), true);
    QString why;
    const auto band = bandFromFields(why);
    if (!band) return say(QStringLiteral("Bant güncellenmedi: %1.").arg(why), true);
    bands()[static_cast<std::size_t>(row)] = *band;
    showBands();
    changed();
    say(QStringLiteral("Bant güncellendi: %1.").arg(fromUtf8(band->name)));
}

void TariffWindow::removeBand() {
    const int row = bandTable_->currentRow();
    std::vector<Band>& list = bands();
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) {
        return say(QStringLiteral("Silinecek bandı listeden seçin."), true);
    }
    const QString name = fromUtf8(list[static_cast<std::size_t>(row)].name);
    list.erase(list.begin() + row);
    showBands();
    changed();
    say(QStringLiteral("Bant silindi: %1.").arg(name));
}

void TariffWindow::moveBand(int by) {
    const int row = bandTable_->currentRow();
    std::vector<Band>& list = bands();
    const int to = row + by;
    if (row < 0 || to < 0 || static_cast<std::size_t>(to) >= list.size()) return;
    std::swap(list[static_cast<std::size_t>(row)], list[static_cast<std::size_t>(to)]);
    showBands();
    bandTable_->setCurrentCell(to, 0);
    changed();
    say(QStringLiteral("%1 artık sıra %2.")
            .arg(fromUtf8(list[static_cast<std::size_t>(to)].name))
            .arg(to + 1));
}

void TariffWindow::addClass() {
    const std::string name = className_->text().trimmed().toStdString();
    if (!IsTariffName(name)) {
        return say(QStringLiteral("Sınıf eklenmedi: adı boş, çok uzun ya da tırnaklı."), true);
    }
    for (const TableClass& c : edited_.classes) {
        if (c.name == name)
            return say(QStringLiteral("Sınıf eklenmedi: bu adda bir sınıf var."), true);
    }
    edited_.classes.push_back({name, {}});
    className_->clear();
    showClasses();
    classChooser_->setCurrentIndex(classChooser_->count() - 1);
    changed();
    say(QStringLiteral("Sınıf eklendi: %1. Bantları yoksa saat ücretiyle ücretlenir.")
            .arg(fromUtf8(name)));
}

void TariffWindow::removeClass() {
    const int index = classChooser_->currentIndex();
    if (index <= 0) return;
    const QString name = fromUtf8(edited_.classes[static_cast<std::size_t>(index - 1)].name);
    edited_.classes.erase(edited_.classes.begin() + (index - 1));
    showClasses();
    classChooser_->setCurrentIndex(0);
    changed();
    say(QStringLiteral("Sınıf kaldırıldı: %1.").arg(name));
}

void TariffWindow::addHoliday() {
    const auto date = ParseDate(holidayDate_->text().trimmed().toStdString());
    if (!date) return say(QStringLiteral("Tatil eklenmedi: tarih YYYY-AA-GG olmalı."), true);
    int from = 0;
    if (!holidayFrom_->text().trimmed().isEmpty()) {
        const auto clock = ParseClock(holidayFrom_->text().trimmed().toStdString());
        if (!clock) return say(QStringLiteral("Tatil eklenmedi: saat SS:DD olmalı."), true);
        from = *clock;
    }
    for (const Holiday& h : edited_.holidays) {
        if (h.date == *date)
            return say(QStringLiteral("Tatil eklenmedi: bu gün zaten tatil."), true);
    }
    edited_.holidays.push_back({*date, from});
    std::sort(edited_.holidays.begin(), edited_.holidays.end(),
              [](const Holiday& a, const Holiday& b) { return a.date < b.date; });
    showHolidays();
    changed();
    say(QStringLiteral("Tatil eklendi: %1.").arg(fromUtf8(DayText(*date))));
}

void TariffWindow::removeHoliday() {
    const int row = holidays_->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= edited_.holidays.size()) {
        return say(QStringLiteral("Silinecek tatili listeden seçin."), true);
    }
    const Date date = edited_.holidays[static_cast<std::size_t>(row)].date;
    edited_.holidays.erase(edited_.holidays.begin() + row);
    showHolidays();
    changed();
    say(QStringLiteral("Tatil silindi: %1.").arg(fromUtf8(DayText(date))));
}

bool TariffWindow::refused() {
    const QString why = refusal_ ? refusal_() : QString();
    if (why.isEmpty()) return false;
    say(why, true);
    return true;
}

bool TariffWindow::save() {
    if (refused()) return false;
    if (!fieldProblem_.isEmpty()) {
        say(QStringLiteral("Kaydedilmedi: %1.").arg(fieldProblem_), true);
        return false;
    }
    if (const auto problem = TariffProblem(edited_)) {
        say(QStringLiteral("Kaydedilmedi: %1.").arg(fromUtf8(*problem)), true);
        return false;
    }
    const std::optional<std::int64_t> number = store_.publish(edited_);
    if (!number) {
        say(QStringLiteral("Tarife kaydedilemedi: gün defterine yazılamadı."), true);
        return false;
    }
    edited_.version = *number;
    saved_ = edited_;
    changed();
    say(QStringLiteral("Tarife kaydedildi: sürüm %1.").arg(*number));
    return true;
}

bool TariffWindow::stopTariff() {
    if (refused()) return false;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tarifeyi kaldır"),
                    QStringLiteral("Tarife kaldırılsın mı? Yeni kalışlar tek saat ücretiyle "
                                   "hesaplanır; kayıtlı sürümler ve eski hesaplar değişmez."),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("Tarife kaldırılsın mı"));
    QPushButton* yes = box.addButton(QStringLiteral("Tarifeyi &kaldır"), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QStringLiteral("&Vazgeç"), QMessageBox::RejectRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() != yes) return false;
    if (!store_.stopTariff()) {
        say(QStringLiteral("Tarife kaldırılamadı: gün defterine yazılamadı."), true);
        return false;
    }
    changed();
    say(QStringLiteral("Tarife kaldırıldı: yeni kalışlar saat ücretiyle hesaplanır."));
    return true;
}

bool TariffWindow::importFile(const QString& path) {
    QFile file(path);
    // Read as data, no bigger than a tariff file may be; only a plain file,
    // so that a pipe or a device never holds the window.
    if (!QFileInfo(path).isFile()) {
        say(QStringLiteral("%1 bir dosya değil.").arg(path), true);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("%1 açılamadı: %2").arg(path, file.errorString()), true);
        return false;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    const TariffReading reading =
        ReadTariff(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!reading.tariff) {
        say(QStringLiteral("%1 okunmadı: %2.")
                .arg(QFileInfo(path).fileName(), fromUtf8(reading.error)),
            true);
        return false;
    }
    Tariff imported = *reading.tariff;
    imported.version = saved_.version;
    load(imported);
    say(QStringLiteral("%1 okundu; kaydedince yeni sürüm olur.").arg(QFileInfo(path).fileName()));
    return true;
}

bool TariffWindow::exportFile(const QString& path) {
    if (const auto problem = TariffProblem(edited_); problem || !fieldProblem_.isEmpty()) {
        say(QStringLiteral("Dışa aktarılmadı: %1.")
                .arg(problem ? fromUtf8(*problem) : fieldProblem_),
            true);
        return false;
    }
    const std::string text = TariffText(edited_);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        say(QStringLiteral("%1 yazılamadı: %2").arg(path, file.errorString()), true);
        return false;
    }
    say(QStringLiteral("Tarife %1 dosyasına yazıldı.").arg(QFileInfo(path).fileName()));
    return true;
}

bool TariffWindow::printPriceList(const QString& pdfPath) {
    if (hasUnsavedEdits()) {
        say(QStringLiteral("Fiyat listesi yazdırılmadı: önce kaydedin; asılan liste yürürlükteki "
                           "sürümün olmalı."),
            true);
        return false;
    }
    const std::shared_ptr<const Tariff> inForce = store_.inForce();
    if (!inForce) {
        say(QStringLiteral("Fiyat listesi yazdırılmadı: yürürlükte tarife yok."), true);
        return false;
    }
    if (!PrintPriceList(*inForce, this, pdfPath)) return false;
    say(QStringLiteral("Fiyat listesi yazdırıldı: sürüm %1.").arg(inForce->version));
    return true;
}

bool TariffWindow::confirmClose() {
    if (!hasUnsavedEdits()) return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tarife"),
                    QStringLiteral("Kaydedilmemiş değişiklikler var. Kapatılırsa kaybolur."),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("Tarife kapatılsın mı"));
    QPushButton* save = box.addButton(QStringLiteral("&Kaydet"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(QStringLiteral("Kaydetme&den kapat"), QMessageBox::DestructiveRole);
    QPushButton* back = box.addButton(QStringLiteral("&Vazgeç"), QMessageBox::RejectRole);
    box.setDefaultButton(back);
    box.setEscapeButton(back);
    box.exec();
    if (box.clickedButton() == save) return this->save();
    return box.clickedButton() == discard;
}

void TariffWindow::closeEvent(QCloseEvent* event) {
    if (confirmClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace tarmuno::ui
