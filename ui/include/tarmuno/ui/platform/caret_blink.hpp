// The text caret blinks for a while after the last key or click and then
// stays on, as GTK's gtk-cursor-blink-timeout has it: a blinking caret wakes
// the program twice a second for as long as a field has the focus.
#pragma once

#include <QObject>
#include <QTimer>

namespace tarmuno::ui {

class CaretBlinkLimit final : public QObject {
public:
    static constexpr int kBlinkMs = 10000;

    // For the whole application, from now until it goes.
    explicit CaretBlinkLimit(int blinkMs = kBlinkMs);
    ~CaretBlinkLimit() override;
    CaretBlinkLimit(const CaretBlinkLimit&) = delete;
    CaretBlinkLimit& operator=(const CaretBlinkLimit&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void blink(bool on);

    int flashMs_;  // the desktop's blink period
    bool blinking_ = true;
    QTimer quiet_;
};

}  // namespace tarmuno::ui
