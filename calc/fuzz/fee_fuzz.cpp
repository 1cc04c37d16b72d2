// The fee from arbitrary start, exit and rate texts, and the price and fee
// its explanation shows, against an exact rational reference.
#include "fuzz_input.hpp"
#include "tarmuno/calculator.hpp"
#include "tarmuno/conversions.hpp"
#include "tarmuno/fee.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/memory_window.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

using namespace tarmuno;

namespace {

__extension__ typedef __int128 Int128;

Int128 floorDiv(Int128 a, Int128 b) {  // b > 0
    Int128 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

std::string text(Int128 value) {
    if (value == 0) return "0";
    std::string digits;
    for (; value > 0; value /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    return digits;
}

int tenths(std::string_view piece) {
    return static_cast<int>(std::lround(LeadingNumber(piece) * 10));
}

struct Expected {
    std::string fee;
    std::string price;  // the explanation's price and fee: " ≈ 83333,33 → 100000"
};

// The fee by its definition, the priced stay to the nearest step with a
// half step going up, in one exact division: rate x stay / 60 + 25000,
// floored to the step; and the price to the nearest hundredth, a half away
// from zero. Nothing when
// the rate is too fine or too large for 128 bits.
std::optional<Expected> reference(const std::string& start, const std::string& exit, double rate) {
    int hours = tenths(FirstChars(exit, 2)) - tenths(FirstChars(start, 2));
    if (hours < 0) hours += 240;
    int minutes = tenths(LastChars(exit, 2)) - tenths(LastChars(start, 2));
    if (minutes < 0) {
        minutes += 600;
        hours -= 10;
    }
    const Int128 stay = Int128{hours} * 60 + minutes;  // tenths of a minute

    // rate = m x 2^e exactly; price = m x stay x 2^e / 600.
    int e = 0;
    const double f = std::frexp(rate, &e);
    auto m = static_cast<std::int64_t>(std::ldexp(f, 53));
    e -= 53;
    if (m != 0) {
        const int zeros = std::countr_zero(static_cast<std::uint64_t>(std::llabs(m)));
        m >>= zeros;
        e += zeros;
    }
    if (m != 0 && (e > 50 || e < -50)) return std::nullopt;

    Int128 numerator = Int128{m} * stay;
    Int128 denominator = 600;
    if (e >= 0) {
        numerator *= Int128{1} << e;
    } else {
        denominator <<= -e;
    }
    const Int128 fee = floorDiv(numerator + 25000 * denominator, 50000 * denominator) * 50000;

    const Int128 magnitude = numerator < 0 ? -numerator : numerator;
    const Int128 rest = magnitude % denominator;
    const Int128 rounded = (magnitude * 200 + denominator) / (2 * denominator);  // in hundredths
    const auto hundredths = static_cast<int>(rounded % 100);
    const bool exact = rest * 100 % denominator == 0;
    Expected expected{fee < 0 ? "0" : text(fee), exact ? " = " : " ≈ "};
    // An exit before the start is explained as no stay, without a price.
    if (stay < 0 && numerator < 0) return Expected{expected.fee, "süre yok → " + expected.fee};
    if (numerator < 0) expected.price += '-';
    expected.price += text(rounded / 100);
    if (hundredths != 0 || !exact) {
        expected.price += ',';
        expected.price += static_cast<char>('0' + hundredths / 10);
        expected.price += static_cast<char>('0' + hundredths % 10);
    }
    expected.price += " → " + expected.fee;
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto texts = fuzz::splitInput({reinterpret_cast<const char*>(data), size}, 3);
    // Filled before the calculator is attached, so that only these texts are
    // priced, not first a start beside a still empty exit.
    MemoryWindow window;
    window.setText(TextField::SaatUcreti, texts[2]);
    window.setText(TextField::Ucret, "kept");
    window.setText(TextField::Baslangic, texts[0]);
    window.setText(TextField::Cikis, texts[1]);
    MemorySettingsStore store;
    ManualClock clock;
    RecordingMessages messages;
    Calculator calculator{window, store, clock, messages};
    window.attach(calculator);
    calculator.UcretHesapla();

    // The fee reads what the fields hold, which the toolkit may have cut.
    const std::string start = window.text(TextField::Baslangic);
    const std::string exit = window.text(TextField::Cikis);
    const std::string rateText = window.text(TextField::SaatUcreti);
    const std::string fee = window.text(TextField::Ucret);
    const std::string explanation = window.feeExplanation();
    const auto rate = TryStrictNumber(rateText);
    // Every rate the program itself can show, and every stored one start-up keeps.
    const bool fieldRate = rate && *rate > 25000 && *rate <= 50025000;

    if (!messages.failures.empty()) {
        // Not a number, or a rate the field never holds: one reported
        // failure, the fee left as it was, nothing explained.
        if (fieldRate || messages.failures.size() != 1 || fee != "kept" || !calculator.ended() ||
            !explanation.empty()) {
            std::abort();
        }
        return 0;
    }
    if (!rate || fuzz::finalFigure(explanation) != fee) std::abort();
    if (const auto expected = reference(start, exit, *rate)) {
        if (fee != expected->fee || explanation.find(expected->price) == std::string::npos) {
            std::abort();
        }
    }
    if (fieldRate) {
        if (!fuzz::isFeeText(fee)) std::abort();
        // At most the longest stay two-character pieces can describe.
        if (StrictNumber(fee) > 124 * *rate + 50000) std::abort();
    } else if (fee.empty() || fee.find_first_not_of("0123456789") != std::string::npos) {
        // Any other number: never a negative or malformed fee.
        std::abort();
    }
    return 0;
}
