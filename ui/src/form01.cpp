#include "tarmuno/ui/form01.hpp"

#include "tarmuno/ui/accessibility.hpp"
#include "utf8.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace tarmuno::ui {

// The name strip over the background picture: clickable, drawn by nothing.
// A button underneath, so assistive technology can press it as well.
class ClickArea final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

namespace {

constexpr QSize kClientSize(217, 156);
constexpr QSize kBackgroundSize(221, 135);
const QColor kBandColour(0, 64, 64);
const QColor kFieldBackground(224, 224, 224);
const QString kFontFamily = QStringLiteral("Liberation Sans");
constexpr int kTimerIntervalMs = 10000;

// Every line ends as the original's did; the text box shows them as lines.
const QString kCredits = QStringLiteral(
    "Hazırlayan:\r\n"
    "Tarmuno Projesi\r\n"
    "www.example.com\r\n"
    "tarmuno@example.com\r\n"
    "Mesaj: 000 000 00 00\r\n");

// Geometry is given in twips (15 to a pixel at 96 dpi); edges are rounded,
// so neighbouring elements stay flush.
QRect twips(int left, int top, int width, int height) {
    const auto px = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
    return QRect(QPoint(px(left), px(top)), QPoint(px(left + width) - 1, px(top + height) - 1));
}

QFont pixelFont(int pixelSize, bool bold = false) {
    QFont f(kFontFamily);
    f.setPixelSize(pixelSize);  // 9.75 pt is 13 px, 13.5 pt 18 px, 8 pt 11 px at 96 dpi
    f.setBold(bold);
    return f;
}

void setColours(QWidget* widget, const QColor& text, const QColor& background = QColor()) {
    QPalette palette = widget->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text}) {
        palette.setColor(QPalette::Active, role, text);
        palette.setColor(QPalette::Inactive, role, text);
    }
    if (background.isValid()) {
        palette.setColor(QPalette::Active, QPalette::Base, background);
        palette.setColor(QPalette::Inactive, QPalette::Base, background);
    }
    widget->setPalette(palette);
}

}  // namespace

Form01::Form01(SettingsStore& store, const Clock& clock, Messages& messages, QWidget* parent)
    : QWidget(parent), calculator_(*this, store, clock, messages) {
    setObjectName(QStringLiteral("Form01"));
    setWindowTitle(QStringLiteral("Tarmuno"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientSize);

    // Window sizes only: every file added here is read at start-up; menus
    // and launchers take the larger ones from the installed icon theme.
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/icons/tarmuno-%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);
    background_.addFile(QStringLiteral(":/background.png"), kBackgroundSize);

    // One style everywhere, so the small up/down control looks the same on
    // every desktop.
    style_ = QStyleFactory::create(QStringLiteral("Fusion"));
    style_->setParent(this);
    setStyle(style_);
    setFont(pixelFont(11));

    buildElements();
    wireEvents();
    calculator_.Form_Load();
    timer1_->start();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

Form01::~Form01() = default;

void Form01::buildElements() {
    // Created from the bottom of the stack to the top: labels and the click
    // area on the surface, then the fields, then the info boxes over them.
    const auto label = [this](const char* name, const QString& caption, const QRect& where,
                              const QColor& colour, const QFont& f) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromUtf8(name));
        l->setGeometry(where);
        l->setFont(f);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setColours(l, colour);
        return l;
    };
    label1_ = label("Label1", QStringLiteral("Saat Ücreti"), twips(120, 150, 1095, 255), Qt::white,
                    pixelFont(13));
    label2_ = label("Label2", QStringLiteral("Başlangıç"), twips(120, 630, 1095, 255), Qt::white,
                    pixelFont(13));
    label3_ = label("Label3", QStringLiteral("Çıkış"), twips(120, 1110, 1095, 255), Qt::white,
                    pixelFont(13));
    label4_ = label("Label4", QStringLiteral("Ücret"), twips(120, 1590, 1095, 255),
                    QColor(255, 255, 192), pixelFont(13, true));

    image1_ = new ClickArea(this);
    image1_->setObjectName(QStringLiteral("Image1"));
    image1_->setGeometry(twips(2520, 120, 735, 1695));
    image1_->setFocusPolicy(Qt::NoFocus);
    image1_->setCursor(Qt::PointingHandCursor);
    image1_->setAccessibleName(QStringLiteral("Program bilgisi"));
    image1_->setAccessibleDescription(
        QStringLiteral("Program adını ve hazırlayanları gösterir ya da gizler"));

    // Shape1: the band at the foot of the window, behind the check box and
    // its caption.
    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("Shape1"));
    band->setGeometry(twips(0, 1950, 3255, 390));
    band->setFrameStyle(QFrame::Box | QFrame::Plain);
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, kBandColour);
    bandPalette.setColor(QPalette::WindowText, Qt::black);  // its outline
    band->setPalette(bandPalette);

    label5_ = label("Label5", QStringLiteral("Gerçek zamanı takip et"), twips(950, 2040, 1695, 255),
                    QColor(224, 224, 224), pixelFont(11));

    const auto lineEdit = [this](const char* name, const QRect& where, bool readOnly,
                                 const QColor& text, const QColor& background, const QFont& f) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromUtf8(name));
        e->setGeometry(where);
        e->setFont(f);
        e->setAlignment(Qt::AlignCenter);
        e->setReadOnly(readOnly);
        e->setStyle(style_);
        setColours(e, text, background);
        return e;
    };
    saatUcreti_ = lineEdit("SaatÜcreti", twips(1200, 120, 975, 285), true, Qt::black,
                           kFieldBackground, pixelFont(13));
    saatUcreti_->setAccessibleName(QStringLiteral("Saat Ücreti"));

    sSaatUcreti_ = new QScrollBar(Qt::Vertical, this);
    sSaatUcreti_->setObjectName(QStringLiteral("S_SaatÜcreti"));
    sSaatUcreti_->setGeometry(twips(2160, 120, 255, 285));
    sSaatUcreti_->setStyle(style_);
    // Read as the negation of its value: the top arrow lowers the value and
    // so raises the rate, and the keys and the wheel agree with the arrows.
    sSaatUcreti_->setRange(-kMaxRatePosition, -kMinRatePosition);
    sSaatUcreti_->setValue(-kMinRatePosition);
    sSaatUcreti_->setSingleStep(1);
    sSaatUcreti_->setPageStep(1);
    sSaatUcreti_->setFocusPolicy(Qt::NoFocus);  // the rate field takes the keys for it
    sSaatUcreti_->setAccessibleName(QStringLiteral("Saat Ücreti adımı"));
    sSaatUcreti_->setAccessibleDescription(
        QStringLiteral("Yukarı ok saat ücretini 50000 artırır, aşağı ok azaltır"));

    baslangic_ = lineEdit("Başlangıç", twips(1200, 600, 1215, 285), false, Qt::black,
                          kFieldBackground, pixelFont(13));
    baslangic_->setAccessibleName(QStringLiteral("Başlangıç"));
    cikis_ = lineEdit("Çıkış", twips(1200, 1080, 1215, 285), false, Qt::black, kFieldBackground,
                      pixelFont(13));
    cikis_->setAccessibleName(QStringLiteral("Çıkış"));
    ucret_ = lineEdit("Ücret", twips(1200, 1560, 1215, 285), true, QColor(192, 0, 0), QColor(),
                      pixelFont(13, true));
    ucret_->setAccessibleName(QStringLiteral("Ücret"));

    // Off the visible area; it holds the focus at start so no visible field
    // shows a caret, and takes no part in tabbing.
    text1_ =
        lineEdit("Text1", twips(3480, 120, 255, 285), false, Qt::black, QColor(), pixelFont(13));
    text1_->setText(QStringLiteral("Text1"));
    text1_->setFocusPolicy(Qt::ClickFocus);

    cTakip_ = new QCheckBox(this);
    cTakip_->setObjectName(QStringLiteral("C_Takip"));
    cTakip_->setGeometry(twips(670, 2040, 200, 200));
    cTakip_->setStyle(style_);
    cTakip_->setAccessibleName(QStringLiteral("Gerçek zamanı takip et"));

    bilgi1_ = lineEdit("Bilgi1", twips(120, 90, 2300, 480), true, QColor(0, 0, 128),
                       QColor(192, 192, 192), pixelFont(18));
    bilgi1_->setText(QStringLiteral("TARMUNO v1.0"));
    bilgi1_->setAccessibleName(QStringLiteral("Program adı ve sürümü"));
    bilgi1_->hide();

    bilgi2_ = new QTextEdit(this);
    bilgi2_->setObjectName(QStringLiteral("Bilgi2"));
    bilgi2_->setGeometry(twips(120, 550, 2300, 1290));
    bilgi2_->setStyle(style_);
    bilgi2_->setFont(pixelFont(13));
    bilgi2_->setReadOnly(true);
    // Square corners, so no corner of a field beneath shows through.
    bilgi2_->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette framePalette = bilgi2_->palette();
    framePalette.setColor(QPalette::WindowText, QColor(96, 96, 96));  // a plain frame's colour
    bilgi2_->setPalette(framePalette);
    bilgi2_->setAcceptRichText(false);
    bilgi2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bilgi2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bilgi2_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    bilgi2_->document()->setDocumentMargin(2);
    bilgi2_->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    QString credits = kCredits;
    credits.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    bilgi2_->setPlainText(credits.trimmed());
    bilgi2_->setAccessibleName(QStringLiteral("Hazırlayan"));
    bilgi2_->hide();

    setTabOrder(text1_, saatUcreti_);
    setTabOrder(saatUcreti_, baslangic_);
    setTabOrder(baslangic_, cikis_);
    setTabOrder(cikis_, ucret_);
    setTabOrder(ucret_, bilgi2_);
    setTabOrder(bilgi2_, bilgi1_);
    setTabOrder(bilgi1_, cTakip_);
    text1_->setFocus();

    saatUcreti_->installEventFilter(this);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kTimerIntervalMs);
}

void Form01::wireEvents() {
    // Signals that fire on the program's own changes too, as the core expects.
    connect(baslangic_, &QLineEdit::textChanged, this, [this] { calculator_.Baslangic_Change(); });
    connect(cikis_, &QLineEdit::textChanged, this, [this] { calculator_.Cikis_Change(); });
    connect(sSaatUcreti_, &QScrollBar::valueChanged, this,
            [this] { calculator_.S_SaatUcreti_Change(); });
    connect(cTakip_, &QCheckBox::stateChanged, this, [this] {
        calculator_.C_Takip_Click();
        if (cTakip_->isChecked()) expectFeeFromUser(cTakip_);  // the next tick is the user's news
    });
    connect(timer1_, &QTimer::timeout, this, [this] {
        const TimerTick tick;  // a fee written from here on is the clock's
        calculator_.Timer1_Timer();
    });
    connect(image1_, &QAbstractButton::clicked, this, [this] { calculator_.Image1_Click(); });
}

QLineEdit* Form01::field(TextField which) const {
    switch (which) {
        case TextField::SaatUcreti:
            return saatUcreti_;
        case TextField::Baslangic:
            return baslangic_;
        case TextField::Cikis:
            return cikis_;
        case TextField::Ucret:
            return ucret_;
    }
    return nullptr;
}

std::string Form01::text(TextField which) const { return field(which)->text().toStdString(); }

void Form01::setText(TextField which, std::string_view text) {
    QLineEdit* edit = field(which);
    const QString value = fromUtf8(text);
    if (edit->text() == value) return;
    edit->setText(value);
    // A screen reader hears a new fee, and a new rate with it.
    if (which == TextField::Ucret || which == TextField::SaatUcreti) {
        announceFee(ucret_, ucret_->text(), TimerTick::running());
    }
}

int Form01::ratePosition() const { return -sSaatUcreti_->value(); }

void Form01::setRatePosition(int position) { sSaatUcreti_->setValue(-position); }

bool Form01::trackingChecked() const { return cTakip_->isChecked(); }

void Form01::setTrackingChecked(bool checked) { cTakip_->setChecked(checked); }

bool Form01::isVisible(InfoBox box) const {
    return box == InfoBox::Bilgi1 ? !bilgi1_->isHidden() : !bilgi2_->isHidden();
}

void Form01::setVisible(InfoBox box, bool visible) {
    QWidget* widget = box == InfoBox::Bilgi1 ? static_cast<QWidget*>(bilgi1_) : bilgi2_;
    widget->setVisible(visible);
}

void Form01::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_.pixmap(kBackgroundSize, devicePixelRatioF()));
}

bool Form01::eventFilter(QObject* watched, QEvent* event) {
    // The up/down keys and the wheel on the rate field step the rate, as on
    // the control beside it.
    if (watched == saatUcreti_) {
        if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Up:
                case Qt::Key_PageUp:
                    sSaatUcreti_->triggerAction(QAbstractSlider::SliderSingleStepSub);
                    return true;
                case Qt::Key_Down:
                case Qt::Key_PageDown:
                    sSaatUcreti_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                    return true;
                default:
                    break;
            }
        } else if (event->type() == QEvent::Wheel) {
            QCoreApplication::sendEvent(sSaatUcreti_, event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarmuno::ui
