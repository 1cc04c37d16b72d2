#include "tarmuno/calculator.hpp"

#include "tarmuno/conversions.hpp"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

namespace tarmuno {
namespace {

// Thrown in an outer operation when a nested one has already failed, to stop
// it without reporting the same failure twice.
struct Abandoned {};

const char* const kInvalidPropertyValue = "Geçersiz özellik değeri";
const char* const kOverflow = "Taşma";

const char* const kSaveFailedNotice =
    "Ayarlar kaydedilemedi. Program çalışmaya devam ediyor, ancak yapılan "
    "değişiklikler bir sonraki açılışta geri gelmeyebilir.";
const char* const kRateRepairedNotice =
    "Kayıtlı saat ücreti ayarı bozuktu; 500000 olarak yeniden ayarlandı.";
const char* const kTrackingRepairedNotice =
    "Kayıtlı \"Gerçek zamanı takip et\" ayarı bozuktu; açık olarak yeniden ayarlandı.";

// The rate position a stored rate text gives, when it gives a usable one.
std::optional<int> ratePositionOf(std::string_view rateText) {
    const auto rate = TryStrictNumber(rateText);
    if (!rate) return std::nullopt;
    const double position = std::nearbyint(*rate / RateStep);
    if (!(position >= kMinRatePosition && position <= kMaxRatePosition)) return std::nullopt;
    return static_cast<int>(position);
}

}  // namespace

Calculator::Calculator(Elements& elements, SettingsStore& store, const Clock& clock,
                       Messages& messages)
    : elements_(elements), store_(store), clock_(clock), messages_(messages) {}

template <typename Body>
void Calculator::guarded(Body&& body) {
    if (ended_) return;
    ++depth_;
    try {
        std::forward<Body>(body)();
    } catch (const Abandoned&) {
        // Reported where it happened.
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (...) {
        fail("Bilinmeyen hata");
    }
    --depth_;
    if (depth_ == 0 && !ended_ && !pendingNotices_.empty()) {
        // Told only once the event is complete, so a notice never interrupts one.
        auto notices = std::exchange(pendingNotices_, {});
        for (const auto& text : notices) messages_.notice(text);
    }
}

void Calculator::fail(std::string_view what) {
    ended_ = true;
    pendingNotices_.clear();
    messages_.failure("Beklenmeyen bir hata oluştu: " + std::string(what) +
                      ".\nProgram kapanacak.");
}

void Calculator::checkNotEnded() const {
    if (ended_) throw Abandoned{};
}

void Calculator::setText(TextField field, std::string_view text) {
    elements_.setText(field, text);
    checkNotEnded();
}

void Calculator::setRatePosition(int position) {
    if (position < kMinRatePosition || position > kMaxRatePosition) {
        throw CalcError(kInvalidPropertyValue);
    }
    elements_.setRatePosition(position);
    checkNotEnded();
}

void Calculator::setTrackingChecked(bool checked) {
    elements_.setTrackingChecked(checked);
    checkNotEnded();
}

void Calculator::store(std::string_view key, std::string_view value) {
    if (store_.write(kSettingsApp, kSettingsSection, key, value)) return;
    // The values on screen stay in use; the user hears of it once a run.
    if (!saveFailureTold_) {
        saveFailureTold_ = true;
        pendingNotices_.emplace_back(kSaveFailedNotice);
    }
}

void Calculator::Form_Load() {
    guarded([this] {
        std::vector<std::string> repaired;

        // A damaged stored value is treated as absent, so one bad edit of
        // the store does not stop every later start as well.
        std::string rate = store_.read(kSettingsApp, kSettingsSection, kRateKey);
        if (!rate.empty() && !ratePositionOf(rate)) {
            repaired.emplace_back(kRateRepairedNotice);
            rate.clear();
        }
        setText(TextField::SaatUcreti, rate);
        if (elements_.text(TextField::SaatUcreti).empty()) {
            store(kRateKey, NumberText(kDefaultRate));
            setText(TextField::SaatUcreti, NumberText(kDefaultRate));
        }

        const std::string trackingText = store_.read(kSettingsApp, kSettingsSection, kTrackingKey);
        std::optional<double> tracking;
        if (!trackingText.empty()) {
            tracking = TryStrictNumber(trackingText);
            if (!tracking) repaired.emplace_back(kTrackingRepairedNotice);
        }
        if (!tracking) {
            store(kTrackingKey, "1");
            tracking = 1;
        }
        if (*tracking == 1) setTrackingChecked(true);

        if (!repaired.empty()) {
            std::string text = repaired.front();
            for (std::size_t i = 1; i < repaired.size(); ++i) text += "\n" + repaired[i];
            pendingNotices_.insert(pendingNotices_.begin(), std::move(text));
        }

        setRatePosition(
            NearestInteger(StrictNumber(elements_.text(TextField::SaatUcreti)) / RateStep));
        setText(TextField::Baslangic, TimeOfDayText(clock_));
        setText(TextField::Cikis, TimeOfDayText(clock_));
        computeFee();
    });
}

void Calculator::S_SaatUcreti_Change() {
    guarded([this] {
        const std::int64_t rate = std::int64_t{elements_.ratePosition()} * RateStep;
        if (rate < std::numeric_limits<std::int32_t>::min() ||
            rate > std::numeric_limits<std::int32_t>::max()) {
            throw CalcError(kOverflow);
        }
        setText(TextField::SaatUcreti, NumberText(static_cast<double>(rate)));
        store(kRateKey, elements_.text(TextField::SaatUcreti));
        computeFee();
    });
}

void Calculator::Baslangic_Change() {
    guarded([this] { computeFee(); });
}

void Calculator::Cikis_Change() {
    guarded([this] { computeFee(); });
}

void Calculator::C_Takip_Click() {
    guarded([this] { store(kTrackingKey, NumberText(elements_.trackingChecked() ? 1 : 0)); });
}

void Calculator::Timer1_Timer() {
    guarded([this] {
        if (elements_.trackingChecked()) setText(TextField::Cikis, TimeOfDayText(clock_));
    });
}

void Calculator::Image1_Click() {
    guarded([this] {
        elements_.setVisible(InfoBox::Bilgi1, !elements_.isVisible(InfoBox::Bilgi1));
        elements_.setVisible(InfoBox::Bilgi2, elements_.isVisible(InfoBox::Bilgi1));
    });
}

void Calculator::UcretHesapla() {
    guarded([this] { computeFee(); });
}

void Calculator::computeFee() {
    const std::string start = elements_.text(TextField::Baslangic);
    const std::string exit = elements_.text(TextField::Cikis);
    const double startHour = LeadingNumber(FirstChars(start, 2));
    const double startMinute = LeadingNumber(LastChars(start, 2));
    const double exitHour = LeadingNumber(FirstChars(exit, 2));
    const double exitMinute = LeadingNumber(LastChars(exit, 2));

    double hours = exitHour - startHour;
    if (hours < 0) hours = hours + 24;
    double minutes = exitMinute - startMinute;
    if (minutes < 0) {
        // No second wrap of the hours: a stay "ending" minutes before it began
        // within the same hour prices negative and shows as 0.
        minutes = minutes + 60;
        hours = hours - 1;
    }

    const double rate = StrictNumber(elements_.text(TextField::SaatUcreti));
    const double hourPart = hours * rate;
    const double minutePart = (rate / 60) * minutes;

    // Half a step up, then down to the step; a negative charge shows as 0.
    // Every value here is an integer, whose text reads back exactly, so
    // carrying the numbers gives what a round trip through the field would.
    const double raw = Floor(hourPart + minutePart) + 25000;
    const double fee = Floor(raw / RateStep) * RateStep;
    setText(TextField::Ucret, fee < 0 ? "0" : NumberText(fee));
}

}  // namespace tarmuno
