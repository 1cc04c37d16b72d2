// The window's elements held in memory, raising change events exactly as the
// real window does, so the whole program runs without a windowing system.
// The text fields keep what the toolkit's line edits keep: UTF-16 text of at
// most kTextFieldMaxLength units, read back as UTF-8.
#pragma once

#include "tarmuno/calculator.hpp"
#include "tarmuno/interfaces.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarmuno {

// The most UTF-16 code units a line edit holds; longer texts are cut there,
// even between the two halves of a character outside the BMP.
inline constexpr std::size_t kTextFieldMaxLength = 32767;

class MemoryWindow final : public Elements {
public:
    // Events are raised into this calculator once it is attached.
    void attach(Calculator& calculator) { calculator_ = &calculator; }

    std::string text(TextField field) const override;
    void setText(TextField field, std::string_view text) override;
    int ratePosition() const override { return position_; }
    void setRatePosition(int position) override;
    bool trackingChecked() const override { return checked_; }
    void setTrackingChecked(bool checked) override;
    bool isVisible(InfoBox box) const override;
    void setVisible(InfoBox box, bool visible) override;
    void setFeeExplanation(std::string_view text) override { feeExplanation_ = text; }

    const std::string& feeExplanation() const { return feeExplanation_; }

    // What a user does. The arrows stop at the bounds, as the control does;
    // keys and pastes reach only the two time fields.
    void load();
    void clickUp();
    void clickDown();
    // One key a code point (a malformed sequence is one key too), typed at
    // the end of the text; keys that type nothing there (controls such as
    // tab and newline) change nothing.
    void typeKeys(TextField field, std::string_view keys);
    void backspace(TextField field);  // removes the last character
    // Inserted whole at the end, controls and newlines included, as far as
    // the length limit allows.
    void paste(TextField field, std::string_view text);
    void clickTracking();
    void tick();
    void clickImage1();

private:
    struct Field {
        std::u16string units;
        std::string text;   // units as UTF-8
        bool exact = true;  // text reads back as units (so equal texts mean equal fields)
    };

    static std::size_t index(TextField field) { return static_cast<std::size_t>(field); }
    void replace(TextField field, std::u16string units);
    void insertAtEnd(TextField field, const std::u16string& units);

    Calculator* calculator_ = nullptr;
    std::array<Field, 4> fields_{};
    int position_ = 1;
    bool checked_ = false;
    std::array<bool, 2> visible_{};
    std::string feeExplanation_;
};

}  // namespace tarmuno
