// The window's elements held in memory, raising change events exactly as the
// real window does, so the whole program runs without a windowing system.
#pragma once

#include "tarmuno/calculator.hpp"
#include "tarmuno/interfaces.hpp"

#include <array>
#include <string>
#include <string_view>

namespace tarmuno {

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

    // What a user does. The arrows stop at the bounds, as the control does.
    void load();
    void clickUp();
    void clickDown();
    void typeKeys(TextField field, std::string_view keys);  // one code point a key
    void backspace(TextField field);
    void clickTracking();
    void tick();
    void clickImage1();

private:
    static std::size_t index(TextField field) { return static_cast<std::size_t>(field); }

    Calculator* calculator_ = nullptr;
    std::array<std::string, 4> texts_{};
    int position_ = 1;
    bool checked_ = false;
    std::array<bool, 2> visible_{};
};

}  // namespace tarmuno
