// The program's behaviour behind its window: start-up and one operation per
// input event. All state lives in the elements; each operation reads what it
// needs, computes and writes back.
#pragma once

#include "tarmuno/fee.hpp"
#include "tarmuno/interfaces.hpp"
#include "tarmuno/stay_fee.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmuno {

inline constexpr std::string_view kSettingsApp = "Tarmuno";
inline constexpr std::string_view kSettingsSection = "Genel";
inline constexpr std::string_view kRateKey = "SaatÜcreti";
inline constexpr std::string_view kTrackingKey = "Takip";

inline constexpr int kMinRatePosition = 1;
inline constexpr int kMaxRatePosition = 1000;
inline constexpr double kDefaultRate = 500000;

class Calculator {
public:
    Calculator(Elements& elements, SettingsStore& store, const Clock& clock, Messages& messages);

    // Event operations. Each is safe to call from the element that raises it,
    // including nested inside another one: a failure is reported once, from
    // the operation where it happened, and every later event is ignored.
    // Nothing escapes them, not even from the messages or the store, since
    // they return into the toolkit's event dispatch.
    void Form_Load() noexcept;
    void S_SaatUcreti_Change() noexcept;
    void Baslangic_Change() noexcept;
    void Cikis_Change() noexcept;
    void C_Takip_Click() noexcept;
    void Timer1_Timer() noexcept;
    void Image1_Click() noexcept;

    // Reads the start, exit and rate fields and writes the fee field.
    void UcretHesapla() noexcept;

    // True once a failure has been reported; the program is to end.
    bool ended() const { return ended_; }

    // The working of the fee shown, as computed for it; none before the first.
    const std::optional<FeeWorking>& working() const { return working_; }

    // From the next fee on, the stay is priced by `by` as well (StayFee),
    // which outlives the calculator or is taken back first; none: the rule
    // alone. The caller prices again when it changed.
    void priceBy(const StayTariff* by) { by_ = by; }

private:
    template <typename Body>
    void guarded(Body&& body) noexcept;
    template <typename Body>
    void protect(Body&& body) noexcept;
    void fail(std::string_view what) noexcept;
    void checkNotEnded() const;
    void flushNotices();

    void setText(TextField field, std::string_view text);
    void setRatePosition(int position);
    void setTrackingChecked(bool checked);
    bool store(std::string_view key, std::string_view value);
    bool commitWrites();
    void noteSaveFailure();

    void computeFee();

    Elements& elements_;
    SettingsStore& store_;
    const Clock& clock_;
    Messages& messages_;

    // Bookkeeping of the running event only, plus the once-per-run notice.
    int depth_ = 0;
    bool ended_ = false;
    bool saveFailureTold_ = false;
    std::vector<std::string> pendingNotices_;
    std::optional<FeeWorking> working_;
    const StayTariff* by_ = nullptr;
};

}  // namespace tarmuno
