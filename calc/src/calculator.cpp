#include "tarmuno/calculator.hpp"

#include "tarmuno/conversions.hpp"
#include "tarmuno/fee.hpp"
#include "tarmuno/shift.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <utility>

namespace tarmuno {
namespace {

// Thrown in an outer operation when a nested one has already failed, to stop
// it without reporting the same failure twice.
struct Abandoned {};

const char* const kSaveFailedNotice =
    "Ayarlar kaydedilemedi. Program çalışmaya devam ediyor, ancak yapılan "
    "değişiklikler bir sonraki açılışta geri gelmeyebilir.";

// A damaged stored setting, replaced by its default for this run.
struct Repair {
    const char* setting;       // as the user knows it
    const char* defaultValue;  // in words
    std::string damaged;       // the stored text
    bool saved = false;        // whether the default could be stored in its place
};

// The damaged text as the user can recognise it: short, on one line.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 20;
    std::string shown(FirstChars(text, kShown));
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    if (shown.size() < text.size()) shown += "…";
    return "\"" + shown + "\"";
}

// One notice for every repair; when the defaults could not be stored it says
// so instead of claiming a reset, and stands for the save failure notice too.
std::string repairNotice(const std::vector<Repair>& repairs) {
    std::string text;
    bool unsaved = false;
    for (const auto& r : repairs) {
        if (!text.empty()) text += "\n";
        text +=
            std::string("Kayıtlı ") + r.setting + " ayarı bozuktu (" + quoted(r.damaged) + "); ";
        text += r.saved ? std::string(r.defaultValue) + " olarak yeniden ayarlandı."
                        : std::string("bu çalışmada ") + r.defaultValue + " kullanılıyor.";
        unsaved = unsaved || !r.saved;
    }
    if (unsaved) text += std::string("\n") + kSaveFailedNotice;
    return text;
}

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

namespace {

// Keeps the nesting depth right however an operation is left.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) noexcept : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool outermost() const noexcept { return depth_ == 1; }

private:
    int& depth_;
};

}  // namespace

template <typename Body>
void Calculator::protect(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const Abandoned&) {
        // Reported where it happened.
    } catch (const std::exception& error) {
        fail(error.what());
    } catch (...) {
        fail("Bilinmeyen hata");
    }
}

template <typename Body>
void Calculator::guarded(Body&& body) noexcept {
    if (ended_) return;
    bool outermost = false;
    {
        const DepthGuard depth(depth_);
        outermost = depth.outermost();
        if (outermost) protect([this] { store_.beginEvent(); });
        if (!ended_) protect(std::forward<Body>(body));
        // Whatever the event stored before a failure stays stored.
        if (outermost) protect([this] { commitWrites(); });
    }
    // Told only once the event is complete, so a notice never interrupts one;
    // a notice that cannot be shown is a failure like any other.
    if (outermost) protect([this] { flushNotices(); });
}

void Calculator::flushNotices() {
    while (!ended_ && !pendingNotices_.empty()) {
        const std::string text = std::move(pendingNotices_.front());
        pendingNotices_.erase(pendingNotices_.begin());
        messages_.notice(text);
    }
}

void Calculator::fail(std::string_view what) noexcept {
    if (ended_) return;  // one failure a run is told
    ended_ = true;
    pendingNotices_.clear();
    try {
        messages_.failure("Beklenmeyen bir hata oluştu: " + std::string(what) +
                          ".\nProgram kapanacak.");
    } catch (...) {
        // Nothing is left to tell it with; ended() still ends the program.
    }
}

void Calculator::checkNotEnded() const {
    if (ended_) throw Abandoned{};
}

void Calculator::setText(TextField field, std::string_view text) {
    elements_.setText(field, text);
    checkNotEnded();
}

void Calculator::setRatePosition(int position) {
    elements_.setRatePosition(position);
    checkNotEnded();
}

void Calculator::setTrackingChecked(bool checked) {
    elements_.setTrackingChecked(checked);
    checkNotEnded();
}

bool Calculator::store(std::string_view key, std::string_view value) {
    if (store_.write(kSettingsApp, kSettingsSection, key, value)) return true;
    noteSaveFailure();
    return false;
}

bool Calculator::commitWrites() {
    if (store_.endEvent()) return true;
    noteSaveFailure();
    return false;
}

void Calculator::noteSaveFailure() {
    // The values on screen stay in use; the user hears of it once a run.
    if (!saveFailureTold_) {
        saveFailureTold_ = true;
        pendingNotices_.emplace_back(kSaveFailedNotice);
    }
}

void Calculator::Form_Load() noexcept {
    guarded([this] {
        std::vector<Repair> repairs;

        // A damaged stored value is treated as absent, so one bad edit of
        // the store does not stop every later start as well. A rate longer
        // than the field keeps is damaged too: the field would hold another.
        const std::string rate = store_.read(kSettingsApp, kSettingsSection, kRateKey);
        bool rateDamaged = !rate.empty() && !ratePositionOf(rate);
        if (!rateDamaged) {
            setText(TextField::SaatUcreti, rate);
            rateDamaged = elements_.text(TextField::SaatUcreti) != rate;
        }
        if (rateDamaged) {
            repairs.push_back({"saat ücreti", "500000", rate});
            setText(TextField::SaatUcreti, "");
        }
        if (elements_.text(TextField::SaatUcreti).empty()) {
            const bool saved = store(kRateKey, NumberText(kDefaultRate));
            if (rateDamaged) repairs.back().saved = saved;
            setText(TextField::SaatUcreti, NumberText(kDefaultRate));
        }

        const std::string trackingText = store_.read(kSettingsApp, kSettingsSection, kTrackingKey);
        std::optional<double> tracking;
        if (!trackingText.empty()) {
            tracking = TryStrictNumber(trackingText);
            if (!tracking) repairs.push_back({"\"Gerçek zamanı takip et\"", "açık", trackingText});
        }
        if (!tracking) {
            const bool saved = store(kTrackingKey, "1");
            if (!trackingText.empty()) repairs.back().saved = saved;
            tracking = 1;
        }
        if (*tracking == 1) setTrackingChecked(true);

        // Stored only when the user set one: the default is a calendar day.
        const std::string dayStart = store_.read(kSettingsApp, kSettingsSection, kDayStartKey);
        if (!dayStart.empty() && !ParseDayStart(dayStart)) {
            repairs.push_back({"gün başlangıcı", kDefaultDayStart.data(), dayStart});
            repairs.back().saved = store(kDayStartKey, kDefaultDayStart);
        }

        // The notice below says whether the defaults were stored, so what
        // was written so far is stored now rather than when start-up ends.
        if (!commitWrites()) {
            for (auto& repair : repairs) repair.saved = false;
        }
        store_.beginEvent();

        if (!repairs.empty()) {
            const std::string text = repairNotice(repairs);
            if (text.find(kSaveFailedNotice) != std::string::npos) {
                std::erase(pendingNotices_, kSaveFailedNotice);
            }
            pendingNotices_.insert(pendingNotices_.begin(), text);
        }

        setRatePosition(
            NearestInteger(StrictNumber(elements_.text(TextField::SaatUcreti)) / RateStep));
        setText(TextField::Baslangic, TimeOfDayText(clock_));
        setText(TextField::Cikis, TimeOfDayText(clock_));
        computeFee();
    });
}

void Calculator::S_SaatUcreti_Change() noexcept {
    guarded([this] {
        setText(TextField::SaatUcreti,
                NumberText(static_cast<double>(elements_.ratePosition()) * RateStep));
        store(kRateKey, elements_.text(TextField::SaatUcreti));
        computeFee();
    });
}

void Calculator::Baslangic_Change() noexcept {
    guarded([this] { computeFee(); });
}

void Calculator::Cikis_Change() noexcept {
    guarded([this] { computeFee(); });
}

void Calculator::C_Takip_Click() noexcept {
    guarded([this] { store(kTrackingKey, NumberText(elements_.trackingChecked() ? 1 : 0)); });
}

void Calculator::Timer1_Timer() noexcept {
    guarded([this] {
        if (elements_.trackingChecked()) setText(TextField::Cikis, TimeOfDayText(clock_));
    });
}

void Calculator::Image1_Click() noexcept {
    guarded([this] {
        elements_.setVisible(InfoBox::Bilgi1, !elements_.isVisible(InfoBox::Bilgi1));
        elements_.setVisible(InfoBox::Bilgi2, elements_.isVisible(InfoBox::Bilgi1));
    });
}

void Calculator::UcretHesapla() noexcept {
    guarded([this] { computeFee(); });
}

void Calculator::computeFee() {
    // Kept before it is shown: writing the fee raises its change handling,
    // which may already ask for the working.
    working_ = StayFee(elements_.text(TextField::Baslangic), elements_.text(TextField::Cikis),
                       StrictNumber(elements_.text(TextField::SaatUcreti)), by_);
    setText(TextField::Ucret, working_->fee);
    elements_.setFeeExplanation(ExplainFee(*working_));
}

}  // namespace tarmuno
