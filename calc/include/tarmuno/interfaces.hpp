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

struct Date {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    bool operator==(const Date&) const = default;
    friend bool operator<(const Date& a, const Date& b) {
        if (a.year != b.year) return a.year < b.year;
        return a.month != b.month ? a.month < b.month : a.day < b.day;
    }
};

// Local wall-clock time.
struct DateTime {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateTime&) const = default;
    // No <=>: its header is more than moc reads in the files that use these.
    friend bool operator<(const DateTime& a, const DateTime& b) {
        if (!(a.date == b.date)) return a.date < b.date;
        if (a.hour != b.hour) return a.hour < b.hour;
        return a.minute != b.minute ? a.minute < b.minute : a.second < b.second;
    }
};

// The one clock: what the fields show and when a stay opened or closed are
// read from it alike, so they agree.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
    TimeOfDay localTime() const {
        const DateTime time = now();
        return {time.hour, time.minute, time.second};
    }
};

// A clock read once: every reading of it in one event gives that moment, so
// a stay's opening time and its start field never straddle a minute.
class HeldClock final : public Clock {
public:
    explicit HeldClock(const Clock& source) : source_(source), held_(source.now()) {}
    void read() { held_ = source_.now(); }
    DateTime now() const override { return held_; }

private:
    const Clock& source_;
    DateTime held_;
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
