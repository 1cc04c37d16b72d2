/*
 * Gives screen readers their view of line edits, text edits and one scroll bar, and has fee
 * changes spoken through an invisible widget. Qt asks factory() for an interface by class name;
 * each wrapper it returns works directly on its widget and keeps no copy of the text or value. Fee
 * news takes another path: announceFee() finds or makes the window's Announcer, which hands rate
 * and fee to AnnouncementPolicy, runs a timer for the delay it gets back, and on timeout asks the
 * policy what to say. installAccessibility() has to run before Qt builds a widget's interface,
 * because Qt caches the interface it first gets.
 */
#include "tarmuno/ui/accessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tarmuno::ui {

namespace {

// Widgets are matched by object name, so these strings must equal the names the widgets carry. A
// mismatch still compiles: the scroll bar then falls back to Qt's own interface.
const QString kRateControlName = QStringLiteral("S_SaatÜcreti");
const QString kAnnouncerName = QStringLiteral("Duyuru");
// If the window has no direct child line edit of this name, the rate reads as empty and
// announcements name the fee alone.
const QString kRateFieldName = QStringLiteral("SaatÜcreti");

// Plain text has no attributes: one run over the whole text. A run that ends
// where it starts makes a screen reader that joins runs stop one character
// short, so "550000" would be read as "55000".
void wholeRun(int offset, int count, int* startOffset, int* endOffset) {
    // The offset just past the last character is valid, since a caret can stand there: with 6
    // characters, 6 still gives 0 to 6, while 7 gives -1 and -1. For an empty text, offset 0 gives
    // 0 to 0.
    if (offset < 0 || offset > count) {
        *startOffset = *endOffset = -1;
        return;
    }
    *startOffset = 0;
    *endOffset = count;
}

// A single-line field. Edits from assistive technology go through the same
// door as the keyboard's: a read-only field refuses them.
class LineEditAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    // The result travels as void*, so the cast to the exact interface has to happen here. With
    // several base classes each has its own address inside the object, and a plain "this" would
    // point the caller at the wrong one.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The value goes through shownText(), so a password field hands out its mask and not its
    // content.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Value) return QAccessibleWidget::text(t);
        return shownText();
    }

    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // QLineEdit's read-only flag stops the user but not setText(), so the refusal has to be
        // made here.
        if (!editable()) return;
        edit()->setText(text);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (edit()->isReadOnly()) {
            s.readOnly = true;
        } else {
            s.editable = true;
        }
        if (edit()->echoMode() != QLineEdit::Normal) s.passwordEdit = true;
        s.selectableText = true;
        return s;
    }

    // Text
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // A line edit has at most one selection, index 0. Without one, selectionStart() is -1, so
        // the 0 and 0 set above are left as the answer.
        if (index != 0 || !edit()->hasSelectedText()) return;
        *startOffset = edit()->selectionStart();
        *endOffset = *startOffset + edit()->selectionLength();
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    // There is no second selection to add, so the new range replaces the current one.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override {
        if (index == 0) edit()->deselect();
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index != 0) return;
        const int count = characterCount();
        startOffset = std::clamp(startOffset, 0, count);
        endOffset = std::clamp(endOffset, 0, count);
        // An end before the start gives a negative length, which QLineEdit selects backwards: 5
        // and 2 become start 5, length -3, so characters 2 to 4 are selected with the cursor at 2.
        edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    // A negative or too large end means the end of the text: for "550000", 2 and -1 give "0000",
    // and 2 and 4 give "00". A start below zero or past the end gives an empty string.
    QString text(int startOffset, int endOffset) const override {
        const QString all = shownText();
        if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
        if (startOffset < 0 || startOffset > endOffset) return QString();
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shownText().size()); }
    // Works out the rectangle from style and font metrics and returns it in screen coordinates.
    // The offset after the last character has no character, so it gives an empty rectangle.
    QRect characterRect(int offset) const override {
        const QString all = shownText();
        if (offset < 0 || offset >= all.size()) return QRect();
        // Where QLineEdit draws a text that fits: aligned within its contents
        // rectangle, two pixels in from each side.
        QStyleOptionFrame option;
        option.initFrom(edit());
        option.rect = edit()->rect();
        option.lineWidth = edit()->hasFrame() ? 1 : 0;
        const QRect contents = edit()
                                   ->style()
                                   ->subElementRect(QStyle::SE_LineEditContents, &option, edit())
                                   .marginsRemoved(edit()->textMargins())
                                   .adjusted(2, 0, -2, 0);
        const QFontMetrics metrics(edit()->font());
        // With contents 100 pixels wide and a text advance of 59, the width is 60: centred text
        // starts 20 pixels in, right-aligned text 40 pixels in.
        const int width = metrics.horizontalAdvance(all) + 1;
        int left = contents.left();
        // Resolves the alignment for the layout direction, so the tests below deal with the sides
        // as seen on screen. With neither flag set, the text starts at the left edge.
        const Qt::Alignment alignment =
            QStyle::visualAlignment(edit()->layoutDirection(), edit()->alignment());
        if (alignment & Qt::AlignHCenter) {
            left += (contents.width() - width) / 2;
        } else if (alignment & Qt::AlignRight) {
            left += contents.width() - width;
        }
        // Measures the whole text before the character instead of adding up single widths, so
        // kerning between characters is counted.
        const int x = left + metrics.horizontalAdvance(all.left(offset));
        const int y = contents.top() + (contents.height() - metrics.height()) / 2;
        const QRect local(x, y, metrics.horizontalAdvance(all.at(offset)), metrics.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    // Outside the field the answer is -1. Inside it is the nearest cursor position, which can
    // equal characterCount() when the point lies past the text.
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = edit()->mapFromGlobal(point);
        if (!edit()->rect().contains(local)) return -1;
        return edit()->cursorPositionAt(local);
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        // The end comes first so that the start is brought into view last and wins when the range
        // is wider than the field. The cursor stays at startIndex.
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        wholeRun(offset, characterCount(), startOffset, endOffset);
        return QString();
    }

    // Editable text
    void deleteText(int startOffset, int endOffset) override {
        replaceText(startOffset, endOffset, QString());
    }
    // Inserting is replacing an empty range, so deleting, inserting and replacing all pass the
    // same editable() check.
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (!editable()) return;
        // The edit works on the real text, not shownText(), or the asterisks of a password field
        // would be written back as its content.
        QString all = edit()->text();
        const int count = static_cast<int>(all.size());
        if (startOffset < 0 || startOffset > count) return;
        // The start is known to lie within 0 to count here, which std::clamp needs for its bounds
        // to be in order. An end before the start becomes the start, so nothing is removed and the
        // text is inserted there.
        endOffset = std::clamp(endOffset, startOffset, count);
        all.replace(startOffset, endOffset - startOffset, text);
        edit()->setText(all);
    }

private:
    // The cast relies on factory() having checked the widget's type before it made this object.
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
    bool editable() const { return edit()->isEnabled() && !edit()->isReadOnly(); }
    // The mask has one asterisk per QChar of the real text, so offsets mean the same in both.
    // NoEcho gives an empty text, which keeps even the length from being told.
    QString shownText() const {
        switch (edit()->echoMode()) {
            case QLineEdit::Normal:
                return edit()->text();
            case QLineEdit::NoEcho:
                return QString();
            default:
                return QString(edit()->text().size(), QLatin1Char('*'));
        }
    }
};

// A multi-line text box such as the credits: read by lines, and as read-only
// as it looks.
class TextEditAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
public:
    explicit TextEditAccessible(QTextEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Value) return QAccessibleWidget::text(t);
        return edit()->toPlainText();
    }

    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // setPlainText() ignores the read-only flag, so it is checked here as in the line field.
        if (editable()) edit()->setPlainText(text);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (edit()->isReadOnly()) {
            s.readOnly = true;
        } else {
            s.editable = true;
        }
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // Text
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = edit()->textCursor();
        if (index != 0 || !cursor.hasSelection()) return;
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override {
        if (index != 0) return;
        QTextCursor cursor = edit()->textCursor();
        cursor.clearSelection();
        // textCursor() returns a copy, so clearing its selection changes nothing on screen until
        // it is set back. The cursor keeps its position.
        edit()->setTextCursor(cursor);
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index != 0) return;
        // The start becomes the anchor and the end the cursor, so an end before the start selects
        // backwards.
        edit()->setTextCursor(cursorFor(startOffset, endOffset));
    }
    int cursorPosition() const override { return edit()->textCursor().position(); }
    void setCursorPosition(int position) override {
        edit()->setTextCursor(cursorFor(position, position));
    }
    QString text(int startOffset, int endOffset) const override {
        const QString all = edit()->toPlainText();
        if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
        if (startOffset < 0 || startOffset > endOffset) return QString();
        return all.mid(startOffset, endOffset - startOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
        // Only lines depend on the layout; characters, words and the rest are left to Qt's
        // default, which works on the plain text.
        if (boundary != QAccessible::LineBoundary) {
            return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
        }
        // A line as laid out, with the line break that ends it.
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        const QTextBlock block = edit()->document()->findBlock(std::min(offset, count));
        const QTextLayout* layout = block.layout();
        const int inBlock = std::min(offset, count) - block.position();
        // A block that has not been laid out has no valid line; the whole block then stands in for
        // the line.
        const QTextLine line = layout ? layout->lineForTextPosition(inBlock) : QTextLine();
        if (!line.isValid()) {
            *startOffset = block.position();
            *endOffset = std::min(block.position() + block.length(), count);
        } else {
            *startOffset = block.position() + line.textStart();
            // Only the last line of a block is followed by a line break; a wrapped line runs
            // straight into the next. For "ab" and "cd" in two blocks the count is 5: offset 1
            // gives 0 to 3, "ab" with its break, and offset 4 gives 3 to 5, since 6 is cut to the
            // count.
            const bool lastLine = line.lineNumber() == layout->lineCount() - 1;
            *endOffset = std::min(*startOffset + line.textLength() + (lastLine ? 1 : 0), count);
        }
        return text(*startOffset, *endOffset);
    }
    // QTextDocument also counts the final paragraph separator, which toPlainText() leaves out. An
    // empty document counts 1, so the result is 0.
    int characterCount() const override { return edit()->document()->characterCount() - 1; }
    QRect characterRect(int offset) const override {
        if (offset < 0 || offset >= characterCount()) return QRect();
        const QTextCursor cursor = cursorFor(offset, offset);
        // The cursor rectangle is in viewport coordinates, so the viewport, not the widget with
        // its frame, maps it to the screen below.
        const QRect at = edit()->cursorRect(cursor);
        const QFontMetrics metrics(edit()->font());
        const QChar ch = edit()->toPlainText().at(offset);
        const QRect local(at.left(), at.top(), metrics.horizontalAdvance(ch), at.height());
        return QRect(edit()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = edit()->viewport()->mapFromGlobal(point);
        if (!edit()->viewport()->rect().contains(local)) return -1;
        return edit()->cursorForPosition(local).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        const QTextCursor keep = edit()->textCursor();
        edit()->setTextCursor(cursorFor(startIndex, endIndex));
        edit()->ensureCursorVisible();
        edit()->setTextCursor(keep);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        wholeRun(offset, characterCount(), startOffset, endOffset);
        return QString();
    }

    // Editable text
    void deleteText(int startOffset, int endOffset) override {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (!editable()) return;
        // Inserting at a cursor with a selection replaces the selection, and an empty range just
        // inserts. Editing through a cursor leaves the rest of the document's formatting alone,
        // but it bypasses the read-only flag, hence the check above.
        QTextCursor cursor = cursorFor(startOffset, endOffset);
        cursor.insertText(text);
    }

private:
    QTextEdit* edit() const { return static_cast<QTextEdit*>(widget()); }
    bool editable() const { return edit()->isEnabled() && !edit()->isReadOnly(); }
    // Builds a separate cursor that leaves the visible one alone until a caller sets it. Both ends
    // are clamped, because QTextCursor refuses a position out of range. Equal ends give no
    // selection.
    QTextCursor cursorFor(int anchor, int position) const {
        const int count = characterCount();
        QTextCursor cursor(edit()->document());
        cursor.setPosition(std::clamp(anchor, 0, count));
        cursor.setPosition(std::clamp(position, 0, count), QTextCursor::KeepAnchor);
        return cursor;
    }
};

// The rate control runs from -1000 to -1 so that its up arrow raises the
// rate; to assistive technology it is the rate position 1 to 1000, more
// being up.
class RateControlAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit RateControlAccessible(QScrollBar* bar)
        : QAccessibleWidget(bar, QAccessible::ScrollBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return position(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double wanted = value.toDouble(&ok);
        // The value comes from outside as a variant: text that is no number, infinity and NaN are
        // refused, since NaN would pass through the clamp and cannot be rounded to an integer.
        if (!ok || !std::isfinite(wanted) || !bar()->isEnabled()) return;
        // Changing the sign swaps the ends: a bar from -1000 to -1 gives lowest 1 and highest
        // 1000.
        const int lowest = -bar()->maximum();
        const int highest = -bar()->minimum();
        const double clamped =
            std::clamp(wanted, static_cast<double>(lowest), static_cast<double>(highest));
        // Rounding follows the clamp, so the result fits an int: 250.6 becomes 251 and the bar is
        // set to -251.
        bar()->setValue(-static_cast<int>(std::lround(clamped)));
    }
    QVariant maximumValue() const override { return -bar()->minimum(); }
    QVariant minimumValue() const override { return -bar()->maximum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

    // Disabled (under the info boxes), it offers no step and takes none.
    QStringList actionNames() const override {
        if (!bar()->isEnabled()) return {};
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (!bar()->isEnabled()) return;
        if (action == increaseAction()) {
            // Raising the position lowers the bar's value: from position 250 to 251 the bar goes
            // from -250 to -251 with a step of 1. triggerAction() also emits actionTriggered, as a
            // user's step does.
            bar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        } else if (action == decreaseAction()) {
            bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == increaseAction()) return {QStringLiteral("Up")};
        if (action == decreaseAction()) return {QStringLiteral("Down")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    QScrollBar* bar() const { return static_cast<QScrollBar*>(widget()); }
    int position() const { return -bar()->value(); }
};

// An element nobody sees: each fee worth hearing makes it appear as a
// notification, which screen readers speak wherever the focus is. A new rate
// is said with it: stepping the rate in its field is otherwise silent.
class Announcer final : public QWidget {
public:
    // The rate field is looked up once, here, so it must already be in the window when the first
    // announcement call is made. The window is the parent and deletes the announcer.
    explicit Announcer(QWidget* window)
        : QWidget(window),
          rateField_(window->findChild<QLineEdit*>(kRateFieldName, Qt::FindDirectChildrenOnly)) {
        setObjectName(kAnnouncerName);
        setGeometry(-1, -1, 1, 1);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setVisible(false);
        settle_.setSingleShot(true);
        // A coarse timer may fire up to 5% early. flush() would then find the interval not yet
        // over and return nothing, and the pending text would wait with no timer running.
        settle_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&settle_, &QTimer::timeout, this, [this] { flush(); });
        spokenRate_ = rate();  // the rate shown when listening began is no news
    }

    const QString& message() const { return message_; }
    // Records the rate along with the fee, so the first spoken message does not name a rate that
    // was already on show.
    void known(const QString& fee) {
        policy_.known(news(fee));
        spokenRate_ = rate();
    }
    void expectUser() {
        // A tick comes every 10 s; a little more covers a late one.
        policy_.expectUser(AnnouncementPolicy::Clock::now(), std::chrono::milliseconds(11000));
    }

    // A clock change during the user's settling time leaves the timer alone but still replaces the
    // pending text, so the newest fee is spoken. A user's change restarts the timer, even one set
    // for a long wait on the clock's behalf.
    void changed(const QString& fee, bool fromTimer) {
        const auto delay = policy_.changed(news(fee), fromTimer, AnnouncementPolicy::Clock::now());
        // A user's change waits for the end of the typing; the clock's waits
        // only for the end of the minute, and never delays the user's.
        if (delay == AnnouncementPolicy::kSettle || !settle_.isActive()) settle_.start(delay);
    }

protected:
    // The widget is shown for a moment on each announcement and must leave no mark in the window.
    void paintEvent(QPaintEvent*) override {}

private:
    void flush() {
        const auto text =
            policy_.flush(AnnouncementPolicy::Clock::now(), window()->isActiveWindow());
        if (!text) return;
        // Undoes the joining in news(): the first line is the rate and all after it the fee, so
        // "550" and "1200" come back apart.
        const QString rate = text->section(QLatin1Char('\n'), 0, 0);
        const QString fee = text->section(QLatin1Char('\n'), 1);
        // The message must be ready before the widget appears, because AnnouncerAccessible reads
        // it when the screen reader asks for the name. Passing both values to one arg() call keeps
        // a percent sign in the rate from being taken for a placeholder.
        message_ = rate == spokenRate_ ? QStringLiteral("Ücret %1").arg(fee)
                                       : QStringLiteral("Saat Ücreti %1, Ücret %2").arg(rate, fee);
        spokenRate_ = rate;
        // Appearing is what is announced; it leaves at once, so nothing
        // stale stays behind for a later look at the window.
        setVisible(false);
        // Going from hidden to shown makes Qt send the accessibility event; showing a widget
        // already shown would send none, which is why it is hidden first.
        setVisible(true);
        setVisible(false);
    }

    QString rate() const { return rateField_ ? rateField_->text() : QString(); }
    // The rate and the fee together: either being new is news.
    QString news(const QString& fee) const { return rate() + QLatin1Char('\n') + fee; }

    QLineEdit* rateField_;
    AnnouncementPolicy policy_;
    QTimer settle_;
    QString message_;
    // The rate last spoken, or on show when listening began. It decides whether the next message
    // names the rate.
    QString spokenRate_;
};

class AnnouncerAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<Announcer*>(widget())->message();
        return QAccessibleWidget::text(t);
    }
};

// Qt tries the widget's own class name first and then those of its base classes, so a subclass of
// QLineEdit arrives here under that name in a later call. Returning null lets Qt go on looking,
// down to its own interfaces. Qt takes ownership of what is returned.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("QLineEdit")) {
        if (auto* edit = qobject_cast<QLineEdit*>(object)) return new LineEditAccessible(edit);
    } else if (className == QLatin1String("QTextEdit")) {
        if (auto* edit = qobject_cast<QTextEdit*>(object)) return new TextEditAccessible(edit);
    } else if (className == QLatin1String("QScrollBar")) {
        auto* bar = qobject_cast<QScrollBar*>(object);
        // Other scroll bars keep Qt's interface, since the sign change fits only the rate control.
        if (bar && bar->objectName() == kRateControlName) return new RateControlAccessible(bar);
    } else if (className == QLatin1String("QWidget")) {
        // Without Q_OBJECT an Announcer reports itself as "QWidget", like many plain widgets, so
        // only the dynamic cast tells them apart.
        if (auto* announcer = dynamic_cast<Announcer*>(object)) {
            return new AnnouncerAccessible(announcer);
        }
    }
    return nullptr;
}

}  // namespace

void installAccessibility() {
    // A plain flag makes repeated calls harmless, but it does not guard against two threads, so
    // call this from the GUI thread.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

namespace {

Announcer* announcerFor(QWidget* widget) {
    QWidget* window = widget->window();
    // Announcer has no meta-object of its own (no Q_OBJECT), so findChild
    // cannot tell it from any QWidget: look it up by name, then check its type.
    auto* announcer = dynamic_cast<Announcer*>(
        window->findChild<QWidget*>(kAnnouncerName, Qt::FindDirectChildrenOnly));
    // The constructor sets the name searched for above, so the next call finds this one and a
    // window keeps a single announcer.
    return announcer ? announcer : new Announcer(window);
}

}  // namespace

// To be called before the change it foretells: for the next 11 seconds a change reported by the
// timer counts as the user's.
void expectFeeFromUser(QWidget* widget) {
    if (!widget || !QAccessible::isActive()) return;
    announcerFor(widget)->expectUser();
}

void announceFee(QWidget* field, const QString& text, bool fromTimer) {
    // With no assistive technology active, no announcer is made and the policy hears nothing.
    if (!field || !QAccessible::isActive()) return;
    QWidget* window = field->window();
    Announcer* announcer = announcerFor(field);
    // The fee computed at start is shown, not news.
    if (!window->isVisible()) {
        announcer->known(text);
        return;
    }
    announcer->changed(text, fromTimer);
}

// Stores the newest text and returns how long to wait before calling flush(). Earlier pending text
// is overwritten, so a burst of changes leads to one announcement.
std::chrono::milliseconds AnnouncementPolicy::changed(const QString& text, bool fromTimer,
                                                      Clock::time_point now) {
    pending_ = text;
    hasPending_ = true;
    // A timer tick that shows the effect of something the user did is treated as the user's
    // change.
    if (fromTimer && userUntil_ && now <= *userUntil_) fromTimer = false;
    if (!fromTimer) {
        pendingFromUser_ = true;
        // The expectation is used up by one change, so later ticks count as the clock's again.
        userUntil_.reset();
    }
    // The flag holds until flush() clears it: a clock change that follows a user's change still
    // gets the short wait.
    if (pendingFromUser_) return kSettle;
    if (!lastSpoken_ || now - *lastSpoken_ >= kTimerInterval) return std::chrono::milliseconds(0);
    // Rounded up, because a wait cut short by a fraction of a millisecond would make flush()
    // decline. Were the interval 60 s and the last announcement 45.2 s ago, the wait would be 14.8
    // s.
    return std::chrono::ceil<std::chrono::milliseconds>(kTimerInterval - (now - *lastSpoken_));
}

// Returns the text to speak, or nothing. The user's news skips both the interval and the active
// window test; the clock's must pass both.
std::optional<QString> AnnouncementPolicy::flush(Clock::time_point now, bool windowActive) {
    if (!hasPending_) return std::nullopt;
    if (!pendingFromUser_) {
        // Too early, the text stays pending for a later flush.
        if (lastSpoken_ && now - *lastSpoken_ < kTimerInterval) return std::nullopt;
        if (!windowActive) {
            // In an inactive window the clock's news is dropped, not saved up; the next change
            // brings a fresh text.
            hasPending_ = false;
            return std::nullopt;
        }
    }
    hasPending_ = false;
    pendingFromUser_ = false;
    // A value changed and then put back before the wait ended is no news. The interval is not
    // restarted, as nothing was spoken.
    if (pending_ == spoken_) return std::nullopt;
    spoken_ = pending_;
    // The user's announcements count here too, so the clock's next one keeps its distance from
    // them.
    lastSpoken_ = now;
    return spoken_;
}

}  // namespace tarmuno::ui
