// What the calculator needs from outside: the settings store, the clock, the
// window's elements and a way to tell the user something. The window (or the
// in-memory elements) implements them.
#pragma once

#include <string>
#include <string_view>

namespace tarmuno {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or the empty text when there is none.
    virtual std::string read(std::string_view app, std::string_view section,
                             std::string_view key) = 0;
    // Creates or replaces the value and makes it durable before returning;
    // false when that did not happen. Inside an event (below) a store may
    // instead keep the value, read it back as written, and store it when the
    // event ends.
    [[nodiscard]] virtual bool write(std::string_view app, std::string_view section,
                                     std::string_view key, std::string_view value) = 0;

    // One event's writes, made durable together when it ends: one lock and
    // one file write instead of one for each value. endEvent() is false when
    // a value kept since beginEvent() could not be stored.
    virtual void beginEvent() {}
    [[nodiscard]] virtual bool endEvent() { return true; }
};

struct TimeOfDay {
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay localTime() const = 0;
};

enum class TextField { SaatUcreti, Baslangic, Cikis, Ucret };
enum class InfoBox { Bilgi1, Bilgi2 };

// Setting a value that differs from the current one raises that element's
// change handling at once, before the setter returns; setting the same value
// raises nothing.
class Elements {
public:
    virtual ~Elements() = default;
    virtual std::string text(TextField field) const = 0;
    virtual void setText(TextField field, std::string_view text) = 0;
    virtual int ratePosition() const = 0;  // S_SaatÜcreti, 1..1000
    virtual void setRatePosition(int position) = 0;
    virtual bool trackingChecked() const = 0;  // C_Takip
    virtual void setTrackingChecked(bool checked) = 0;
    virtual bool isVisible(InfoBox box) const = 0;
    virtual void setVisible(InfoBox box, bool visible) = 0;
    // How the fee shown in Ücret came about; set with every fee written.
    virtual void setFeeExplanation(std::string_view text) = 0;
};

class Messages {
public:
    virtual ~Messages() = default;
    // Something the user should know; the program goes on.
    virtual void notice(std::string_view text) = 0;
    // A failure; the program ends after it.
    virtual void failure(std::string_view text) = 0;
};

}  // namespace tarmuno
