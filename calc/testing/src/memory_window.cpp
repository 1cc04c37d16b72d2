/*
 * Imitates the window's elements in memory, with texts held as UTF-16 units beside their UTF-8
 * form. Program writes come in through setText, user input through typeKeys, paste and backspace;
 * a changed text ends in replace, which renews both forms and then raises the event for the two
 * time fields. The length limit is applied before replace, which does not check it. The rate
 * position and check box follow the same pattern of storing first and calling the calculator
 * after.
 */
#include "tarmuno/memory_window.hpp"

#include "tarmuno/utf8.hpp"

#include <stdexcept>
#include <utility>

namespace tarmuno {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-8 to UTF-16 as the toolkit reads it: a byte order mark at the very
// start is dropped; a malformed sequence becomes one replacement character
// for its first byte and is read again from the next; an unfinished one at
// the end becomes one replacement character per byte.
std::u16string decode(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence next = NextUtf8(text, i);
        if (next.kind == Utf8Sequence::Kind::Truncated) {
            units.append(next.length, kReplacement);
            break;
        }
        if (next.kind == Utf8Sequence::Kind::Malformed) {
            units.push_back(kReplacement);
            ++i;
            continue;
        }
        const char32_t code = next.code;
        if (code < 0x10000) {
            units.push_back(static_cast<char16_t>(code));
        } else {
            // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        i += next.length;
    }
    return units;
}

// UTF-16 to UTF-8 as the toolkit writes it: half a surrogate pair becomes '?'.
std::string encode(const std::u16string& units, bool& exact) {
    std::string text;
    text.reserve(units.size());
    // A leading U+FEFF is written as the byte order mark that decode drops, so such a text would
    // not read back as the same units.
    exact = units.empty() || units.front() != 0xFEFF;
    const auto put = [&text](unsigned value) { text.push_back(static_cast<char>(value)); };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u < 0x80) {
            put(u);
        } else if (u < 0x800) {
            put(0xC0 | (u >> 6)), put(0x80 | (u & 0x3F));
        } else if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // Joins both halves again, D83D DE00 to 0x1F600, and the ++i consumes the low half so
            // the loop does not meet it alone.
            const char32_t code = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
            put(0xF0 | (code >> 18)), put(0x80 | ((code >> 12) & 0x3F));
            put(0x80 | ((code >> 6) & 0x3F)), put(0x80 | (code & 0x3F));
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            put('?');
            // The '?' reads back as a real question mark, not as the half pair it replaced.
            exact = false;
        } else {
            put(0xE0 | (u >> 12)), put(0x80 | ((u >> 6) & 0x3F)), put(0x80 | (u & 0x3F));
        }
    }
    return text;
}

// Whether a key with this text types it: the line edit refuses controls,
// and also the code points its Unicode tables leave unassigned, which follow
// the toolkit's version; those type here, as a letter does.
bool typesText(const std::u16string& key) {
    // A key that is just a byte order mark decodes to nothing, and front() needs at least one
    // unit.
    if (key.empty()) return false;
    const char16_t c = key.front();
    // Refuses the controls below space as well as DEL and the range up to 0x9F.
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

// The rate and fee fields are read-only: a user's keys do not reach them.
bool editable(TextField field) {
    return field == TextField::Baslangic || field == TextField::Cikis;
}

}  // namespace

std::string MemoryWindow::text(TextField field) const { return fields_.at(index(field)).text; }

void MemoryWindow::setText(TextField field, std::string_view text) {
    const Field& current = fields_.at(index(field));
    // Equal text proves equal units only when exact holds. A field with a lone half pair also
    // reads "?", so writing a real "?" there must go on to the comparison of units.
    if (current.exact && current.text == text) return;  // spares decoding every fee write
    std::u16string units = decode(text);
    if (units.size() > kTextFieldMaxLength) units.resize(kTextFieldMaxLength);
    // Compared after the cut, so a longer text whose first 32767 units match the field changes
    // nothing and raises no event.
    if (units == current.units) return;
    replace(field, std::move(units));
}

void MemoryWindow::replace(TextField field, std::u16string units) {
    Field& f = fields_.at(index(field));
    f.units = std::move(units);
    // Both forms must be up to date before the events below, since a handler may read the text
    // back.
    f.text = encode(f.units, f.exact);
    if (calculator_ == nullptr) return;
    if (field == TextField::Baslangic) calculator_->Baslangic_Change();
    if (field == TextField::Cikis) calculator_->Cikis_Change();
}

void MemoryWindow::insertAtEnd(TextField field, const std::u16string& units) {
    const std::u16string& current = fields_.at(index(field)).units;
    // Cannot wrap below zero: setText cuts to the limit, and this method adds no more than the
    // room left.
    const std::size_t room = kTextFieldMaxLength - current.size();
    // A full field takes nothing and raises no event.
    if (room == 0) return;
    replace(field, current + units.substr(0, room));
}

void MemoryWindow::setRatePosition(int position) {
    // Checked before anything is stored, so a refused position leaves the old one in place; the
    // arrow clicks test the bounds themselves and never get here with a bad one.
    if (position < kMinRatePosition || position > kMaxRatePosition) {
        throw std::out_of_range("rate position outside the control's bounds");
    }
    if (position == position_) return;
    position_ = position;
    if (calculator_ != nullptr) calculator_->S_SaatUcreti_Change();
}

void MemoryWindow::setTrackingChecked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    if (calculator_ != nullptr) calculator_->C_Takip_Click();
}

bool MemoryWindow::isVisible(InfoBox box) const {
    return visible_.at(static_cast<std::size_t>(box));
}

void MemoryWindow::setVisible(InfoBox box, bool visible) {
    visible_.at(static_cast<std::size_t>(box)) = visible;
}

void MemoryWindow::load() {
    if (calculator_ != nullptr) calculator_->Form_Load();
}

void MemoryWindow::clickUp() {
    if (position_ < kMaxRatePosition) setRatePosition(position_ + 1);
}

void MemoryWindow::clickDown() {
    if (position_ > kMinRatePosition) setRatePosition(position_ - 1);
}

void MemoryWindow::typeKeys(TextField field, std::string_view keys) {
    if (!editable(field)) return;
    while (!keys.empty()) {
        std::size_t length = 1;
        // Stray continuation bytes stay with the byte before them and count as one key, even if
        // they decode to several replacement characters.
        while (length < keys.size() &&
               IsUtf8Continuation(keys[length])) {
            ++length;
        }
        const std::u16string key = decode(keys.substr(0, length));
        if (typesText(key)) insertAtEnd(field, key);
        keys.remove_prefix(length);
    }
}

void MemoryWindow::backspace(TextField field) {
    std::u16string units = fields_.at(index(field)).units;
    if (!editable(field) || units.empty()) return;
    // A character outside the BMP takes two units, so both go at once; half a pair on its own is
    // removed as a single unit.
    const bool pair = units.size() > 1 && isLowSurrogate(units.back()) &&
                      isHighSurrogate(units[units.size() - 2]);
    units.resize(units.size() - (pair ? 2 : 1));
    replace(field, std::move(units));
}

// Unlike typeKeys, inserts the text in one step, so the calculator gets one event for the whole
// paste and controls are not filtered out. A text that decodes to nothing raises none.
void MemoryWindow::paste(TextField field, std::string_view text) {
    const std::u16string units = decode(text);
    if (editable(field) && !units.empty()) insertAtEnd(field, units);
}

void MemoryWindow::clickTracking() { setTrackingChecked(!checked_); }

void MemoryWindow::tick() {
    if (calculator_ != nullptr) calculator_->Timer1_Timer();
}

void MemoryWindow::clickImage1() {
    if (calculator_ != nullptr) calculator_->Image1_Click();
}

}  // namespace tarmuno
