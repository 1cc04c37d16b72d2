// Start-up from arbitrary stored "SaatÜcreti" and "Takip" texts.
#include "fuzz_input.hpp"
#include "tarmuno/conversions.hpp"
#include "tarmuno/in_memory_program.hpp"

#include <cmath>
#include <cstdlib>

using namespace tarmuno;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto texts = fuzz::splitInput({reinterpret_cast<const char*>(data), size}, 2);
    const std::string& storedRate = texts[0];
    const std::string& storedTracking = texts[1];

    InMemoryProgram program;
    auto& [window, store, clock, messages, calculator] = program;
    clock.set(static_cast<int>(size % 24), static_cast<int>(size % 60));
    if (!storedRate.empty()) program.storeValue(kRateKey, storedRate);
    if (!storedTracking.empty()) program.storeValue(kTrackingKey, storedTracking);
    window.load();

    // Never a failure, always a usable position and a fee.
    if (!messages.failures.empty() || calculator.ended()) std::abort();
    const int position = window.ratePosition();
    if (position < kMinRatePosition || position > kMaxRatePosition) std::abort();
    if (window.text(TextField::Ucret) != "0") std::abort();  // start and exit are the same time
    const std::string shownRate = window.text(TextField::SaatUcreti);
    const std::string keptRate = store.read("Tarmuno", "Genel", "SaatÜcreti");
    const std::string keptTracking = store.read("Tarmuno", "Genel", "Takip");

    // The rate: a usable one is taken (rounded to a step unless it rounds to
    // the first position, which keeps its text); anything else, or a text
    // longer than the field keeps, is repaired to 500000 with a notice.
    bool repaired = false;
    const auto rate = TryStrictNumber(storedRate);
    const double wanted = rate ? std::nearbyint(*rate / RateStep) : 0;
    if (storedRate.empty()) {
        if (position != 10 || shownRate != "500000" || keptRate != "500000") std::abort();
    } else if (rate && wanted >= 1 && wanted <= 1000 && storedRate.size() <= kTextFieldMaxLength) {
        if (position != static_cast<int>(wanted)) std::abort();
        const std::string expected = position == 1 ? storedRate : NumberText(position * 50000.0);
        if (shownRate != expected || keptRate != expected) std::abort();
    } else {
        repaired = true;
        if (position != 10 || shownRate != "500000" || keptRate != "500000") std::abort();
    }

    // The tracking choice likewise.
    const auto tracking = TryStrictNumber(storedTracking);
    if (storedTracking.empty()) {
        if (!window.trackingChecked() || keptTracking != "1") std::abort();
    } else if (tracking) {
        if (window.trackingChecked() != (*tracking == 1)) std::abort();
        if (keptTracking != (*tracking == 1 ? "1" : storedTracking)) std::abort();
    } else {
        repaired = true;
        if (!window.trackingChecked() || keptTracking != "1") std::abort();
    }
    if (messages.notices.size() != (repaired ? 1U : 0U)) std::abort();
    return 0;
}
