/*
 * Keeps the window's texts, rate position, check box and info-box visibility in memory and passes
 * changes on to the calculator as its event handlers. User actions such as typing and the arrow
 * clicks go through the same setters as program writes, so both raise the same events. A setter
 * stores the new value before it calls the calculator, so a handler that reads back sees the new
 * state. With no calculator attached the state still changes, but silently.
 */
#include "tarmuno/memory_window.hpp"

#include <stdexcept>

namespace tarmuno {
namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

}  // namespace

std::string MemoryWindow::text(TextField field) const { return texts_.at(index(field)); }

void MemoryWindow::setText(TextField field, std::string_view text) {
    std::string& current = texts_.at(index(field));
    // An equal text raises no event, so a handler that writes back what is already there does not
    // call itself again.
    if (current == text) return;
    current = text;
    if (calculator_ == nullptr) return;
    if (field == TextField::Baslangic) calculator_->Baslangic_Change();
    if (field == TextField::Cikis) calculator_->Cikis_Change();
}

void MemoryWindow::setRatePosition(int position) {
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
    while (!keys.empty()) {
        std::size_t length = 1;
        while (length < keys.size() && isContinuationByte(keys[length])) ++length;
        // text() returns a copy, so the append leaves the stored text alone and setText still sees
        // a difference and raises the event, once per code point.
        setText(field, text(field).append(keys.substr(0, length)));
        keys.remove_prefix(length);
    }
}

void MemoryWindow::backspace(TextField field) {
    std::string current = text(field);
    if (current.empty()) return;
    // Steps back over continuation bytes to the lead byte: for "é" (C3 A9) both bytes go, never
    // half a character.
    std::size_t cut = current.size() - 1;
    while (cut > 0 && isContinuationByte(current[cut])) --cut;
    current.resize(cut);
    setText(field, current);
}

void MemoryWindow::clickTracking() { setTrackingChecked(!checked_); }

void MemoryWindow::tick() {
    if (calculator_ != nullptr) calculator_->Timer1_Timer();
}

void MemoryWindow::clickImage1() {
    if (calculator_ != nullptr) calculator_->Image1_Click();
}

}  // namespace tarmuno
