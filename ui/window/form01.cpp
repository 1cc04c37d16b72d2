#include "tarmuno/ui/window/form01.hpp"

#include "pictures.hpp"
#include "tarmuno/ui/platform/utf8.hpp"
#include "tarmuno/ui/window/accessibility.hpp"
#include "twips.hpp"
#include "window_look.hpp"

#include "tarmuno/calculator.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <utility>
#include <vector>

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

// Shape1, the band at the foot of the window. It draws the check box's focus
// ring: the style marks the focus only by tinting the box's own outline,
// too faint on the dark band, and a ring around the box lies on the band.
class Band final : public QFrame {
public:
    Band(QWidget* parent, const QColor& ringColour) : QFrame(parent), ringColour_(ringColour) {}
    void ringFocusOf(QWidget* widget) {
        ringed_ = widget;
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        return QFrame::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        // Shown as the style shows focus: once the keyboard has moved it.
        if (!ringed_ || !ringed_->hasFocus() ||
            !window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            return;
        }
        QPainter painter(this);
        // Two pixels wide with square corners, a pixel clear of the box.
        painter.setPen(QPen(ringColour_, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawRect(QRectF(ringed_->geometry().translated(-pos())).adjusted(-2, -2, 2, 2));
    }

private:
    QColor ringColour_;
    const QWidget* ringed_ = nullptr;
};

const QString kRateDescription =
    QStringLiteral("Yukarı ve Aşağı ok tuşları ya da fare tekerleği saat ücretini 50000 artırır "
                   "ya da azaltır");

constexpr QSize kClientSize(217, 156);
constexpr QSize kBackgroundSize(221, 135);
const QColor kBandColour(0, 64, 64);
const QColor kFieldBackground(224, 224, 224);

// Stored with CR LF line ends; the text box shows them as lines.
const QString kCredits = QStringLiteral(
    "Hazırlayan:\r\n"
    "Tarmuno Projesi\r\n"
    "www.example.com\r\n"
    "tarmuno@example.com\r\n"
    "Mesaj: 000 000 00 00\r\n");

}  // namespace

// One icon for every window. An icon caches the pixmaps it hands out under
// their own keys, so an icon made anew for each window would leave a set of
// pixmaps in the application's cache for every window ever opened.
const QIcon& Form01::programIcon() {
    static QIcon* icon = nullptr;
    if (!icon) {
        icon = new QIcon;
        for (const auto* size : {&pictures::icon16, &pictures::icon32, &pictures::icon48}) {
            icon->addPixmap(QPixmap::fromImage(size->image()));
        }
        // Gone with the application, while its pixmaps can still be freed.
        qAddPostRoutine([] {
            delete icon;
            icon = nullptr;
        });
    }
    return *icon;
}

namespace {

// A key that writes something into a field.
bool typesText(const QKeyEvent& key) {
    if (key.matches(QKeySequence::Paste)) return true;
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    return !key.text().isEmpty() && key.text().at(0).isPrint();
}

}  // namespace

Form01::Form01(int number, QWidget* parent) : QWidget(parent), number_(number) {
    setObjectName(QStringLiteral("Form01"));
    showNumberInTitle(number_ != 1);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientSize);

    // One style and one palette, whatever the desktop's theme: the colours
    // are the window's own, and the small up/down control looks the same
    // everywhere.
    style_ = new WindowStyle;
    style_->setParent(this);
    setStyle(style_);
    FixPalette(this, WindowPalette());
    setFont(pixelFont(11));

    buildElements();
    fixLook(this);
    wireEvents();
    wireKeys();

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

Form01::~Form01() {
    delete sinif_->menu();
    // The elements go while the window is whole: cut every path from an
    // element into it first, so none reaches it half destroyed.
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
        child->removeEventFilter(this);
    }
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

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
        SetColours(l, colour);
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
        QStringLiteral("Program adını ve hazırlayanları gösterir ya da gizler (F1)"));

    // Shape1: behind the check box and its caption.
    const QColor captionColour(224, 224, 224);
    auto* band = new Band(this, captionColour);
    band->setObjectName(QStringLiteral("Shape1"));
    band->setGeometry(twips(0, 1950, 3255, 390));
    band->setFrameStyle(QFrame::Box | QFrame::Plain);
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, kBandColour);
    bandPalette.setColor(QPalette::WindowText, Qt::black);  // its outline
    band->setPalette(bandPalette);

    label5_ = label("Label5", QStringLiteral("Gerçek zamanı takip et"), twips(950, 2040, 1695, 255),
                    captionColour, pixelFont(11));

    const auto lineEdit = [this](const char* name, const QRect& where, bool readOnly,
                                 const QColor& text, const QColor& background, const QFont& f) {
        auto* e = new QLineEdit(this);
        setAccessibleRole(e, AccessibleRole::Text);
        e->setObjectName(QString::fromUtf8(name));
        e->setGeometry(where);
        e->setFont(f);
        e->setAlignment(Qt::AlignCenter);
        e->setReadOnly(readOnly);
        e->setStyle(style_);
        SetColours(e, text, background);
        return e;
    };
    saatUcreti_ = lineEdit("SaatÜcreti", twips(1200, 120, 975, 285), true, Qt::black,
                           kFieldBackground, pixelFont(13));
    // Read-only to typing, yet Up and Down step it.
    setAccessibleRole(saatUcreti_, AccessibleRole::SteppedText);
    saatUcreti_->setAccessibleName(QStringLiteral("Saat Ücreti"));
    saatUcreti_->setAccessibleDescription(kRateDescription);

    sSaatUcreti_ = new QScrollBar(Qt::Vertical, this);
    setAccessibleRole(sSaatUcreti_, AccessibleRole::RateControl);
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
    // shows a caret, and takes no part in tabbing. Read-only, so it has no
    // blinking caret to wake the program twice a second and nothing typed
    // stays in it: typing there goes on to the start time.
    text1_ =
        lineEdit("Text1", twips(3480, 120, 255, 285), true, Qt::black, QColor(), pixelFont(13));
    setAccessibleRole(text1_, AccessibleRole::FocusHolder);
    text1_->setText(QStringLiteral("Text1"));
    text1_->setFocusPolicy(Qt::ClickFocus);
    text1_->setAccessibleName(QStringLiteral("Tarmuno, kalış ücreti hesaplayıcı"));
    text1_->setAccessibleDescription(
        QStringLiteral("Başlangıç ve çıkış saatinden, saat ücretine göre ücreti hesaplar. "
                       "Alanlara Sekme tuşuyla geçin; hemen yazdığınız saat Başlangıç alanına "
                       "girer. Ctrl+N gösterilen kalışı kapatıp gün defterine yazar ve iki saati "
                       "de şimdiye ayarlar (boş bir masada yeni kalışı başlatır), Ctrl+Enter "
                       "hesabı yazar ve masayı boşaltır, Ctrl+L gün defterini açar, Ctrl+M "
                       "masaları gösterir, Ctrl+Shift+N yeni bir pencere açar, Ctrl+W pencereyi "
                       "kapatır, F1 program bilgisini gösterir ya da gizler."));

    cTakip_ = new QCheckBox(this);
    cTakip_->setObjectName(QStringLiteral("C_Takip"));
    cTakip_->setGeometry(twips(670, 2040, 200, 200));
    cTakip_->setStyle(style_);
    cTakip_->setAccessibleName(QStringLiteral("Gerçek zamanı takip et"));
    band->ringFocusOf(cTakip_);

    // Each caption names its field for assistive technology.
    label1_->setBuddy(saatUcreti_);
    label2_->setBuddy(baslangic_);
    label3_->setBuddy(cikis_);
    label4_->setBuddy(ucret_);
    label5_->setBuddy(cTakip_);

    setTabOrder(text1_, saatUcreti_);
    setTabOrder(saatUcreti_, baslangic_);
    setTabOrder(baslangic_, cikis_);
    setTabOrder(cikis_, ucret_);
    setTabOrder(ucret_, cTakip_);
    text1_->setFocus();

    saatUcreti_->installEventFilter(this);
    text1_->installEventFilter(this);
    baslangic_->installEventFilter(this);
    cikis_->installEventFilter(this);
    makeAnnouncer(this, {saatUcreti_, baslangic_, cikis_, ucret_});
}

// The info boxes are made on the first toggle: most runs never show them, and
// a start need not pay for a text box nobody asked for. Made last, they lie
// over every other element.
void Form01::buildInfoBoxes() {
    if (bilgi1_) return;
    bilgi1_ = new QLineEdit(this);
    setAccessibleRole(bilgi1_, AccessibleRole::Text);
    bilgi1_->setObjectName(QStringLiteral("Bilgi1"));
    bilgi1_->setGeometry(twips(120, 90, 2300, 480));
    bilgi1_->setFont(pixelFont(18));
    bilgi1_->setAlignment(Qt::AlignCenter);
    bilgi1_->setReadOnly(true);
    bilgi1_->setStyle(style_);
    SetColours(bilgi1_, QColor(0, 0, 128), QColor(192, 192, 192));
    bilgi1_->setText(QStringLiteral("TARMUNO v1.0"));
    bilgi1_->setAccessibleName(QStringLiteral("Program adı ve sürümü"));
    bilgi1_->hide();

    bilgi2_ = new QTextEdit(this);
    setAccessibleRole(bilgi2_, AccessibleRole::Text);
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

    setTabOrder(ucret_, bilgi2_);
    setTabOrder(bilgi2_, bilgi1_);
    setTabOrder(bilgi1_, cTakip_);
    fixLook(bilgi1_);
    fixLook(bilgi2_);
}

// The window's style, and its palette and font fixed, on an element and on
// the children it makes itself (a text box's viewport and scroll bars).
// Parents come before their children here, so each takes its parent's.
void Form01::fixLook(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        widget->setStyle(style_);
        FixPalette(widget, widget->palette());
        QFont font = widget->font();  // as its parent's when it has none of its own
        font.setResolveMask(QFont::AllPropertiesResolved);
        widget->setFont(font);
    }
}

void Form01::wireEvents() {
    // Signals that fire on the program's own changes too, as the core expects.
    connect(baslangic_, &QLineEdit::textChanged, this, &Form01::startChanged);
    connect(cikis_, &QLineEdit::textChanged, this, &Form01::exitChanged);
    connect(sSaatUcreti_, &QScrollBar::valueChanged, this, &Form01::rateStepped);
    connect(cTakip_, &QAbstractButton::toggled, this, &Form01::trackingToggled);
    connect(cTakip_, &QAbstractButton::clicked, this, &Form01::trackingClicked);
    connect(image1_, &QAbstractButton::clicked, this, &Form01::infoRequested);
}

void Form01::wireKeys() {
    // F1 is the keyboard's way to the name strip; Escape closes what it opened.
    auto* info = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(info, &QShortcut::activated, this, &Form01::infoRequested);
    closeInfo_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    closeInfo_->setEnabled(false);
    connect(closeInfo_, &QShortcut::activated, this, [this] {
        if (isVisible(InfoBox::Bilgi1)) emit infoRequested();
    });

    simdi_ = new QAction(QStringLiteral("&Şimdi"), this);
    simdi_->setObjectName(QStringLiteral("Şimdi"));
    simdi_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    simdi_->setShortcutContext(Qt::WindowShortcut);
    addAction(simdi_);
    connect(simdi_, &QAction::triggered, this, &Form01::nowRequested);

    gunDefteri_ = new QAction(QStringLiteral("Gün &Defteri"), this);
    gunDefteri_->setObjectName(QStringLiteral("Gün Defteri"));
    gunDefteri_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    gunDefteri_->setShortcutContext(Qt::WindowShortcut);
    addAction(gunDefteri_);
    connect(gunDefteri_, &QAction::triggered, this, &Form01::ledgerRequested);
    yeniPencere_ = new QAction(QStringLiteral("Yeni Pe&ncere"), this);
    yeniPencere_->setObjectName(QStringLiteral("Yeni pencere"));
    yeniPencere_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    yeniPencere_->setShortcutContext(Qt::WindowShortcut);
    addAction(yeniPencere_);
    connect(yeniPencere_, &QAction::triggered, this, &Form01::newWindowRequested);
    hesap_ = new QAction(QStringLiteral("&Hesap"), this);
    hesap_->setObjectName(QStringLiteral("Hesap"));
    hesap_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    hesap_->setShortcutContext(Qt::WindowShortcut);
    addAction(hesap_);
    connect(hesap_, &QAction::triggered, this, &Form01::billRequested);
    masalar_ = new QAction(QStringLiteral("&Masalar"), this);
    masalar_->setObjectName(QStringLiteral("Masalar"));
    masalar_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    masalar_->setShortcutContext(Qt::WindowShortcut);
    addAction(masalar_);
    connect(masalar_, &QAction::triggered, this, &Form01::tablesRequested);
    vardiya_ = new QAction(QStringLiteral("&Vardiya kapat"), this);
    vardiya_->setObjectName(QStringLiteral("Vardiya kapat"));
    addAction(vardiya_);
    connect(vardiya_, &QAction::triggered, this, &Form01::shiftCloseRequested);
    tarife_ = new QAction(QStringLiteral("T&arife"), this);
    tarife_->setObjectName(QStringLiteral("Tarife"));
    addAction(tarife_);
    connect(tarife_, &QAction::triggered, this, &Form01::tariffRequested);
    fiyatListesi_ = new QAction(QStringLiteral("&Fiyat listesi yazdır"), this);
    fiyatListesi_->setObjectName(QStringLiteral("Fiyat listesi yazdır"));
    addAction(fiyatListesi_);
    connect(fiyatListesi_, &QAction::triggered, this, &Form01::priceListRequested);
    sinif_ = new QAction(this);
    sinif_->setObjectName(QStringLiteral("Sınıf"));
    // A popup of the desktop's look, as the start field's menu it opens from:
    // no child of the window, which keeps its own.
    auto* classes = new QMenu;
    classes->setObjectName(QStringLiteral("Sınıflar"));
    sinif_->setMenu(classes);
    addAction(sinif_);
    connect(classes, &QMenu::aboutToShow, this, &Form01::tableClassesRequested);
    showTableClass({});
    setTariffAvailable(false);
    // A right click on the window offers its commands, as the start field does.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* closeWindow = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeWindow, &QShortcut::activated, this, &QWidget::close);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &Form01::quitRequested);
    auto* pause = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(pause, &QShortcut::activated, this, &Form01::pauseRequested);

    baslangic_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(baslangic_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showStartFieldMenu(at); });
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
    announceWrite(edit, clockWrites_);
}

int Form01::ratePosition() const { return -sSaatUcreti_->value(); }

void Form01::setRatePosition(int position) { sSaatUcreti_->setValue(-position); }

bool Form01::trackingChecked() const { return cTakip_->isChecked(); }

void Form01::setTrackingChecked(bool checked) { cTakip_->setChecked(checked); }

bool Form01::isVisible(InfoBox box) const {
    const QWidget* widget = infoBox(box);
    return widget && !widget->isHidden();
}

QWidget* Form01::infoBox(InfoBox box) const {
    return box == InfoBox::Bilgi1 ? static_cast<QWidget*>(bilgi1_) : bilgi2_;
}

void Form01::setVisible(InfoBox box, bool visible) {
    if (visible) buildInfoBoxes();
    QWidget* widget = infoBox(box);
    if (!widget) return;  // never shown, so nothing to hide
    if (visible) {
        widget->show();
        coverFields(true);
        return;
    }
    QWidget* other = infoBox(box == InfoBox::Bilgi1 ? InfoBox::Bilgi2 : InfoBox::Bilgi1);
    // The focus leaves a box before it goes, to where the user had it.
    if (other->isHidden()) {
        coverFields(false);
    } else if (holdsFocus(widget)) {
        other->setFocus(Qt::OtherFocusReason);
    }
    widget->hide();
}

// While the info boxes lie over the fields, nothing under them takes the
// focus or a key, so typing never changes a field the user cannot see.
void Form01::coverFields(bool covered) {
    if (covered == fieldsCovered_) return;
    fieldsCovered_ = covered;
    QWidget* const coveredWidgets[] = {label1_,      label2_,    label3_, label4_, saatUcreti_,
                                       sSaatUcreti_, baslangic_, cikis_,  ucret_};
    const auto isCovered = [&](const QWidget* widget) {
        return std::find(std::begin(coveredWidgets), std::end(coveredWidgets), widget) !=
               std::end(coveredWidgets);
    };
    closeInfo_->setEnabled(covered);
    simdi_->setEnabled(!covered);
    hesap_->setEnabled(!covered && !free_);
    if (covered) {
        QWidget* focus = focusWidget();
        focusBeforeCover_ = focus;
        if (!focus || focus == text1_ || isCovered(focus)) {
            QWidget* box = bilgi1_->isHidden() ? static_cast<QWidget*>(bilgi2_) : bilgi1_;
            box->setFocus(Qt::OtherFocusReason);
        }
    }
    for (QWidget* widget : coveredWidgets) widget->setEnabled(!covered);
    if (!covered && (holdsFocus(bilgi1_) || holdsFocus(bilgi2_))) {
        QWidget* back = focusBeforeCover_ ? focusBeforeCover_.data() : text1_;
        back->setFocus(Qt::OtherFocusReason);
    }
}

bool Form01::holdsFocus(const QWidget* widget) const {
    const QWidget* focus = focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

void Form01::showTimes(std::string_view start, std::string_view exit, bool news) {
    {
        const QSignalBlocker holdStart(baslangic_);
        const QSignalBlocker holdExit(cikis_);
        setText(TextField::Baslangic, start);
        setText(TextField::Cikis, exit);
    }
    if (!news) return;
    announceWrite(baslangic_, false);
    announceWrite(cikis_, false);
}

// The boxes appear without taking the focus from a field they leave
// uncovered, so a screen reader is told what they say, and where the focus
// is once they close.
void Form01::announceInfo() {
    if (isVisible(InfoBox::Bilgi1)) {
        QString credits = bilgi2_->toPlainText();
        credits.replace(QStringLiteral(":\n"), QStringLiteral(": "))
            .replace(QLatin1Char('\n'), QStringLiteral(", "));
        announce(this, QStringLiteral("Program bilgisi: %1. %2").arg(bilgi1_->text(), credits));
    } else if (const QWidget* focus = focusWidget()) {
        announce(this,
                 QStringLiteral("Program bilgisi kapandı. Odak: %1").arg(focus->accessibleName()));
    }
}

void Form01::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closing(event);
}

void Form01::setTariffAvailable(bool available) {
    tarife_->setEnabled(available);
    fiyatListesi_->setEnabled(available);
    sinif_->setEnabled(available);
}

void Form01::showTableClasses(const QStringList& classes, const QString& chosen) {
    QMenu* menu = sinif_->menu();
    menu->clear();
    auto* group = new QActionGroup(menu);
    const auto add = [&](const QString& caption, const QString& name) {
        QAction* entry = menu->addAction(caption);
        entry->setObjectName(QStringLiteral("Sınıf ") +
                             (name.isEmpty() ? QStringLiteral("Genel") : name));
        entry->setCheckable(true);
        entry->setChecked(name == chosen);
        group->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, name] { emit tableClassChosen(name); });
    };
    add(QStringLiteral("Genel (tarifenin kendi bantları)"), {});
    for (const QString& name : classes) {
        // A stored name may contain '&': shown as it is, no shortcut.
        add(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")), name);
    }
}

void Form01::showTableClass(const QString& chosen) {
    const QString shown = chosen.isEmpty() ? QStringLiteral("Genel") : chosen;
    sinif_->setText(QStringLiteral("Sın&ıf: ") +
                    QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    const QString said = QStringLiteral("Masa sınıfı: ") + shown;
    setToolTip(chosen.isEmpty() ? QString() : said);
    setAccessibleDescription(chosen.isEmpty() ? QString() : said);
}

void Form01::showStartFieldMenu(const QPoint& at) {
    QMenu* menu = baslangic_->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* first = menu->actions().value(0);
    menu->insertAction(first, simdi_);
    menu->insertAction(first, gunDefteri_);
    menu->insertAction(first, yeniPencere_);
    menu->insertAction(first, hesap_);
    menu->insertAction(first, masalar_);
    menu->insertAction(first, vardiya_);
    menu->insertAction(first, tarife_);
    menu->insertAction(first, fiyatListesi_);
    menu->insertAction(first, sinif_);
    menu->insertSeparator(first);
    menu->popup(baslangic_->mapToGlobal(at));
}

// The focus holder passes what is typed into it on to the start time, as
// if the user had tabbed there first: the field's text is selected, so the
// typing replaces it.
bool Form01::passTypingOn(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!typesText(*key)) return false;
    // While the info boxes cover it the start field is disabled and takes
    // neither; the key goes nowhere.
    baslangic_->setFocus(Qt::ShortcutFocusReason);
    QCoreApplication::sendEvent(baslangic_, key);
    return true;
}

void Form01::showNumberInTitle(bool shown) {
    titleNumber_ = shown ? QStringLiteral(" — %1").arg(number_) : QString();
    // Short enough for the fixed-width window's title bar: "Tarmuno — 2 (boş)"
    // was cut in the middle by openbox.
    setWindowTitle((shown ? QStringLiteral("Masa %1").arg(number_) : QStringLiteral("Tarmuno")) +
                   (free_     ? QStringLiteral(" (boş)")
                    : paused_ ? QStringLiteral(" (mola)")
                              : QString()));
}

void Form01::showPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    showNumberInTitle(!titleNumber_.isEmpty());
}

void Form01::showFree(bool free) {
    if (free == free_) return;
    free_ = free;
    hesap_->setEnabled(!free_ && !fieldsCovered_);  // a free table has nothing to bill
    showNumberInTitle(!titleNumber_.isEmpty());
}

void Form01::showRate(std::string_view rate, int position, std::string_view stored) {
    {
        const QSignalBlocker holdRate(sSaatUcreti_);
        sSaatUcreti_->setValue(-position);
    }
    setText(TextField::SaatUcreti, rate);
    const QString own = rate == stored ? QString()
                                       : QStringLiteral("Bu kalışın kendi saat ücreti; kayıtlı "
                                                        "saat ücreti %1")
                                             .arg(fromUtf8(stored));
    saatUcreti_->setToolTip(own);
    saatUcreti_->setAccessibleDescription(own.isEmpty() ? kRateDescription
                                                        : own + QStringLiteral(". ") + kRateDescription);
}

void Form01::setFeeExplanation(std::string_view text) {
    // Hovering over the fee shows its working; a screen reader hears it too.
    const QString working = fromUtf8(text);
    if (ucret_->toolTip() == working) return;
    // A tooltip open over the fee follows it, rather than show the last one.
    const bool open = QToolTip::isVisible() && QToolTip::text() == ucret_->toolTip();
    ucret_->setToolTip(working);
    ucret_->setAccessibleDescription(working);
    if (open) QToolTip::showText(QCursor::pos(), working, ucret_);
}

void Form01::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    if (ratio == 1 || ratio == 2) {
        QImage picture = (ratio == 1 ? pictures::background1x : pictures::background2x).image();
        picture.setDevicePixelRatio(ratio);
        painter.drawImage(0, 0, picture);
    } else {
        // Other scales take the sharper picture scaled down, as an icon would.
        if (scaledBackground_.isNull()) {
            scaledBackground_.addPixmap(QPixmap::fromImage(pictures::background1x.image()));
            scaledBackground_.addPixmap(QPixmap::fromImage(pictures::background2x.image()));
        }
        painter.drawPixmap(0, 0, scaledBackground_.pixmap(kBackgroundSize, ratio));
    }
    if (!painted_) {
        // The window manager can take the icon once the window is on screen;
        // setting it earlier only delays the first paint.
        painted_ = true;
        emit firstPainted();
        QTimer::singleShot(0, this, [this] { setWindowIcon(programIcon()); });
    }
}

bool Form01::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text1_) return passTypingOn(event) || QWidget::eventFilter(watched, event);
    // On a free table the times are the clock's: the first key typed into
    // one replaces it, wherever a click left the cursor.
    if ((watched == baslangic_ || watched == cikis_) && event->type() == QEvent::KeyPress &&
        free_ && typesText(*static_cast<QKeyEvent*>(event))) {
        auto* edit = static_cast<QLineEdit*>(watched);
        if (!edit->isModified()) edit->selectAll();
    }
    // Shift+F10 opens the start field's menu, as the Menu key does.
    if (watched == baslangic_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            showStartFieldMenu(baslangic_->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
            return true;
        }
    }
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
