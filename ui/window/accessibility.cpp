#include "tarmuno/ui/window/accessibility.hpp"

#include "announcer.hpp"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tarmuno::ui {

namespace {

// Which of the program's interfaces an element takes; elements without it
// (any other window's) keep Qt's own.
constexpr char kRoleProperty[] = "tarmunoAccessibleRole";

// An empty result means "not marked", which keeps such a widget apart from one whose role happens
// to have the number 0.
std::optional<AccessibleRole> roleOf(const QObject* object) {
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid()) return std::nullopt;
    return static_cast<AccessibleRole>(role.toInt());
}

// Plain text has no attributes: one run over the whole text. A run that ends
// where it starts makes a screen reader that joins runs stop one character
// short, so "550000" would be read as "55000".
void wholeRun(int offset, int count, int* startOffset, int* endOffset) {
    // An offset equal to count is accepted, as the caret may stand behind the last character. For
    // "550000" the offsets 0 to 6 give the run 0 to 6, and 7 gives -1, -1.
    if (offset < 0 || offset > count) {
        *startOffset = *endOffset = -1;
        return;
    }
    *startOffset = 0;
    *endOffset = count;
}

// A single-line field, or a multi-line text box such as the credits, read
// by lines. Edits from assistive technology go through the same door as the
// keyboard's: a read-only field refuses them.
template <class Edit>
class TextAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
    // Chooses the branches below at compile time. It has to be `if constexpr`, because QTextEdit
    // and QLineEdit lack each other's calls and a plain `if` would not compile.
    static constexpr bool kLines = std::is_same_v<Edit, QTextEdit>;

public:
    explicit TextAccessible(Edit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    // Asked each time: the role may be given after the field's first event.
    QAccessible::Role role() const override {
        return roleOf(edit()) == AccessibleRole::SteppedText ? QAccessible::SpinBox
                                                             : QAccessible::EditableText;
    }

    // Callers turn the void pointer straight back into the interface they asked for. The bases lie
    // at different addresses within the object, so each case must cast to exactly that base before
    // returning.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        // Only the value is answered here; name, description and the rest stay with
        // QAccessibleWidget.
        if (t != QAccessible::Value) return QAccessibleWidget::text(t);
        return plainText();
    }

    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // Replaces the whole range by way of replaceText, so that its check for disabled and
        // read-only fields holds here too.
        replaceText(0, characterCount(), text);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (edit()->isReadOnly()) {
            s.readOnly = true;
        } else {
            s.editable = true;
        }
        s.multiLine = kLines;
        s.selectableText = true;
        return s;
    }

    // Text
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // Neither widget can hold more than one selection, so 0 is the one valid index. Both
        // outputs are already 0 when this returns early.
        if (index != 0 || selectionCount() == 0) return;
        if constexpr (kLines) {
            const QTextCursor cursor = edit()->textCursor();
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        } else {
            *startOffset = edit()->selectionStart();
            *endOffset = *startOffset + edit()->selectionLength();
        }
    }
    int selectionCount() const override {
        if constexpr (kLines) {
            return edit()->textCursor().hasSelection() ? 1 : 0;
        } else {
            return edit()->hasSelectedText() ? 1 : 0;
        }
    }
    // There is room for a single selection, so adding one replaces the one that was there.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int index) override {
        if (index != 0) return;
        if constexpr (kLines) {
            // textCursor() returns a copy. Clearing the selection on it changes nothing on screen
            // until the copy is set back.
            QTextCursor cursor = edit()->textCursor();
            cursor.clearSelection();
            edit()->setTextCursor(cursor);
        } else {
            edit()->deselect();
        }
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index != 0) return;
        const int count = characterCount();
        // Offsets beyond the text are pulled to its ends instead of being refused.
        startOffset = std::clamp(startOffset, 0, count);
        endOffset = std::clamp(endOffset, 0, count);
        if constexpr (kLines) {
            edit()->setTextCursor(cursorFor(startOffset, endOffset));
        } else {
            // QLineEdit takes a start and a length, and a negative length selects backwards: from
            // 5 to 2 becomes start 5, length -3, which selects 2 to 5 with the caret at 2.
            edit()->setSelection(startOffset, endOffset - startOffset);
        }
    }
    int cursorPosition() const override {
        if constexpr (kLines) {
            return edit()->textCursor().position();
        } else {
            return edit()->cursorPosition();
        }
    }
    void setCursorPosition(int position) override {
        if constexpr (kLines) {
            edit()->setTextCursor(cursorFor(position, position));
        } else {
            edit()->setCursorPosition(position);
        }
    }
    QString text(int startOffset, int endOffset) const override {
        const QString all = plainText();
        // An end that is negative or too large means the end of the text: for "550000", text(2,
        // -1) gives "0000". A start out of range, or behind the end, gives an empty string below.
        if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
        if (startOffset < 0 || startOffset > endOffset) return QString();
        return all.mid(startOffset, endOffset - startOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
        if constexpr (kLines) {
            // Where a text box wraps is known to its layout and not to the plain string, so lines
            // are looked up there. Other units, such as words, are left to Qt's default.
            if (boundary == QAccessible::LineBoundary)
                return lineAt(offset, startOffset, endOffset);
        }
        return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
    }
    // Counts plainText() and not the widget's own text, so a focus holder reports 0 characters and
    // its placeholder stays hidden from the readers of this class.
    int characterCount() const override { return static_cast<int>(plainText().size()); }
    QRect characterRect(int offset) const override {
        const QString all = plainText();
        // Unlike a caret position, the offset must name a character here, so one equal to the
        // length gives an empty rectangle.
        if (offset < 0 || offset >= all.size()) return QRect();
        const QFontMetrics metrics(edit()->font());
        if constexpr (kLines) {
            // cursorRect is in the viewport's coordinates, hence the mapping through the viewport
            // below. The caret's rectangle has no character width, so that comes from the font.
            const QRect at = edit()->cursorRect(cursorFor(offset, offset));
            const QRect local(at.left(), at.top(), metrics.horizontalAdvance(all.at(offset)),
                              at.height());
            return QRect(edit()->viewport()->mapToGlobal(local.topLeft()), local.size());
        } else {
            // Where QLineEdit draws a text that fits: aligned within its
            // contents rectangle, two pixels in from each side.
            QStyleOptionFrame option;
            // The option is filled by hand, since QLineEdit's own initStyleOption is protected and
            // cannot be called from here.
            option.initFrom(edit());
            option.rect = edit()->rect();
            option.lineWidth = edit()->hasFrame() ? 1 : 0;
            const QRect contents =
                edit()
                    ->style()
                    ->subElementRect(QStyle::SE_LineEditContents, &option, edit())
                    .marginsRemoved(edit()->textMargins())
                    .adjusted(2, 0, -2, 0);
            // With contents 100 wide and a text 40 wide, width is 41 and 59 pixels are left over:
            // a centred text starts 29 pixels in, a right-aligned one 59.
            const int width = metrics.horizontalAdvance(all) + 1;
            int left = contents.left();
            // Resolves the alignment for the layout direction first: in a right-to-left layout, a
            // plain left alignment is drawn on the right.
            const Qt::Alignment alignment =
                QStyle::visualAlignment(edit()->layoutDirection(), edit()->alignment());
            if (alignment & Qt::AlignHCenter) {
                left += (contents.width() - width) / 2;
            } else if (alignment & Qt::AlignRight) {
                left += contents.width() - width;
            }
            // The character begins where the text before it ends, so the advance of the first
            // `offset` characters is added to the left edge.
            const int x = left + metrics.horizontalAdvance(all.left(offset));
            const int y = contents.top() + (contents.height() - metrics.height()) / 2;
            const QRect local(x, y, metrics.horizontalAdvance(all.at(offset)), metrics.height());
            return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
        }
    }
    int offsetAtPoint(const QPoint& point) const override {
        if constexpr (kLines) {
            const QPoint local = edit()->viewport()->mapFromGlobal(point);
            // A point outside the visible area is on no character and gives -1; cursorForPosition
            // would otherwise answer with the nearest position.
            if (!edit()->viewport()->rect().contains(local)) return -1;
            return edit()->cursorForPosition(local).position();
        } else {
            const QPoint local = edit()->mapFromGlobal(point);
            if (!edit()->rect().contains(local)) return -1;
            return edit()->cursorPositionAt(local);
        }
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        if constexpr (kLines) {
            const QTextCursor keep = edit()->textCursor();
            edit()->setTextCursor(cursorFor(startIndex, endIndex));
            edit()->ensureCursorVisible();
            edit()->setTextCursor(keep);
        } else {
            edit()->setCursorPosition(endIndex);
            // A line edit scrolls to keep its caret in view, and the caret ends up at startIndex.
            edit()->setCursorPosition(startIndex);
        }
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        wholeRun(offset, characterCount(), startOffset, endOffset);
        return QString();
    }

    // Editable text
    void deleteText(int startOffset, int endOffset) override {
        // Deleting is replacing with nothing, and inserting is replacing an empty range. Both
        // therefore pass the check at the top of replaceText.
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        // The one place that refuses edits: setText, deleteText and insertText all come through
        // here. An edit made by another route would need this check again.
        if (!edit()->isEnabled() || edit()->isReadOnly()) return;
        if constexpr (kLines) {
            // Inserting at a cursor that has a selection replaces the selection. cursorFor has
            // already clamped both offsets.
            cursorFor(startOffset, endOffset).insertText(text);
        } else {
            QString all = edit()->text();
            const int count = static_cast<int>(all.size());
            if (startOffset < 0 || startOffset > count) return;
            // An end before the start becomes the start, which makes the call an insertion. In
            // "12:35", replacing 3 to 99 with "50" clamps the end to 5 and gives "12:50".
            endOffset = std::clamp(endOffset, startOffset, count);
            all.replace(startOffset, endOffset - startOffset, text);
            edit()->setText(all);
        }
    }

private:
    // The cast holds because the constructor accepts nothing but an Edit.
    Edit* edit() const { return static_cast<Edit*>(widget()); }
    QString plainText() const {
        if constexpr (kLines) {
            return edit()->toPlainText();
        } else {
            // The focus holder's own text is a placeholder nobody sees.
            return roleOf(edit()) == AccessibleRole::FocusHolder ? QString() : edit()->text();
        }
    }
    // Builds a separate cursor on the document, so the visible one stays put until a caller sets
    // this one. The first setPosition moves both ends and the second, with KeepAnchor, just the
    // caret. Positions are clamped because QTextCursor rejects those out of range.
    QTextCursor cursorFor(int anchor, int position) const {
        const int count = characterCount();
        QTextCursor cursor(edit()->document());
        cursor.setPosition(std::clamp(anchor, 0, count));
        cursor.setPosition(std::clamp(position, 0, count), QTextCursor::KeepAnchor);
        return cursor;
    }
    // A line as laid out, with the line break that ends it.
    QString lineAt(int offset, int* startOffset, int* endOffset) const {
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        const QTextBlock block = edit()->document()->findBlock(offset);
        const QTextLayout* layout = block.layout();
        // The layout counts from the start of its block, while offsets from outside count from the
        // start of the document; block.position() converts between the two.
        const int inBlock = offset - block.position();
        const QTextLine line = layout ? layout->lineForTextPosition(inBlock) : QTextLine();
        // Without a laid out line, the whole block stands in for it. A block's length includes its
        // separator, which the last block does not have in the plain text, hence the limit to
        // count.
        if (!line.isValid()) {
            *startOffset = block.position();
            *endOffset = std::min(block.position() + block.length(), count);
        } else {
            *startOffset = block.position() + line.textStart();
            // Only the last line of a block is followed by a line break in the text; a wrapped
            // line has none to add. In "abc\nde" the first line runs from 0 to 4 with its break.
            // The second would end at 7 and is limited to 6.
            const bool lastLine = line.lineNumber() == layout->lineCount() - 1;
            *endOffset = std::min(*startOffset + line.textLength() + (lastLine ? 1 : 0), count);
        }
        return text(*startOffset, *endOffset);
    }
};

// A spin box or a date field, read as Qt reads it but for its text, which is
// its line edit's read whole: Qt's own reads it through a line edit
// interface of its own making, one digit short.
class SpinAccessible final : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface,
                             public QAccessibleValueInterface {
public:
    SpinAccessible(QAbstractSpinBox* spin, QLineEdit* edit)
        : QAccessibleWidget(spin, QAccessible::SpinBox), text_(edit) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        if (type == QAccessible::ValueInterface && spinValue().isValid()) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return spin()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !spin()->isReadOnly();
        s.readOnly = spin()->isReadOnly();
        return s;
    }

    // Text, as the line edit's
    void selection(int index, int* startOffset, int* endOffset) const override {
        text_.selection(index, startOffset, endOffset);
    }
    int selectionCount() const override { return text_.selectionCount(); }
    void addSelection(int startOffset, int endOffset) override { text_.addSelection(startOffset, endOffset); }
    void removeSelection(int index) override { text_.removeSelection(index); }
    void setSelection(int index, int startOffset, int endOffset) override {
        text_.setSelection(index, startOffset, endOffset);
    }
    int cursorPosition() const override { return text_.cursorPosition(); }
    void setCursorPosition(int position) override { text_.setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override { return text_.text(startOffset, endOffset); }
    int characterCount() const override { return text_.characterCount(); }
    QRect characterRect(int offset) const override { return text_.characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override { return text_.offsetAtPoint(point); }
    void scrollToSubstring(int startIndex, int endIndex) override {
        text_.scrollToSubstring(startIndex, endIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        return text_.attributes(offset, startOffset, endOffset);
    }
    void deleteText(int startOffset, int endOffset) override { text_.deleteText(startOffset, endOffset); }
    void insertText(int offset, const QString& text) override { text_.insertText(offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        text_.replaceText(startOffset, endOffset, text);
    }

    // Value, where the box has a number
    QVariant currentValue() const override { return spinValue(); }
    void setCurrentValue(const QVariant& value) override {
        if (spin()->isEnabled() && !spin()->isReadOnly()) spin()->setProperty("value", value);
    }
    QVariant maximumValue() const override { return spin()->property("maximum"); }
    QVariant minimumValue() const override { return spin()->property("minimum"); }
    QVariant minimumStepSize() const override { return spin()->property("singleStep"); }

private:
    QAbstractSpinBox* spin() const { return static_cast<QAbstractSpinBox*>(widget()); }
    QVariant spinValue() const {
        const QVariant value = spin()->property("value");
        return value.canConvert<double>() ? value : QVariant();
    }
    mutable TextAccessible<QLineEdit> text_;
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
        // The position is the bar's value with its sign turned: a value of -250 is read as "250".
        if (t == QAccessible::Value) return QString::number(position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return position(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double wanted = value.toDouble(&ok);
        // Rejects what is not a number as well as NaN and infinity: clamping leaves NaN as it is,
        // and lround has no defined result for it.
        if (!ok || !std::isfinite(wanted) || !bar()->isEnabled()) return;
        // Turning the sign also swaps the ends: a bar from -1000 to -1 gives 1 as the lowest and
        // 1000 as the highest. A wanted 2500 is clamped to 1000 and set as -1000.
        const int lowest = -bar()->maximum();
        const int highest = -bar()->minimum();
        const double clamped =
            std::clamp(wanted, static_cast<double>(lowest), static_cast<double>(highest));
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
            // Raising the position means subtracting on the bar: with a step of 1, the value goes
            // from -250 to -251 and the position from 250 to 251.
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

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const std::optional<AccessibleRole> role = roleOf(object);
    if (className == QLatin1String("QLineEdit")) {
        if (!role) return nullptr;
        if (auto* edit = qobject_cast<QLineEdit*>(object)) return new TextAccessible(edit);
    } else if (className == QLatin1String("QTextEdit")) {
        if (!role) return nullptr;
        if (auto* edit = qobject_cast<QTextEdit*>(object)) return new TextAccessible(edit);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(object)) {
        // The date field's text is a time too, the spin box's a number.
        auto* edit = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        if (edit) return new SpinAccessible(spin, edit);
    } else if (className == QLatin1String("QScrollBar")) {
        auto* bar = qobject_cast<QScrollBar*>(object);
        if (bar && role == AccessibleRole::RateControl) return new RateControlAccessible(bar);
    } else if (className == QLatin1String("QWidget")) {
        return NotificationAccessibleFor(object);
    }
    return nullptr;
}

}  // namespace

void installAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

void setAccessibleRole(QWidget* widget, AccessibleRole role) {
    // Stored as an int in a dynamic property, which roleOf turns back into the enum.
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

}  // namespace tarmuno::ui
