// The fee from arbitrary start and exit texts, at a rate the program can hold.
#include "fuzz_input.hpp"
#include "tarmuno/conversions.hpp"
#include "tarmuno/in_memory_program.hpp"

#include <cstdlib>

using namespace tarmuno;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto texts = fuzz::splitInput(data, size, 3);
    InMemoryProgram program;
    auto& [window, store, clock, messages, calculator] = program;
    window.setText(TextField::SaatUcreti, texts[2]);
    window.setText(TextField::Ucret, "kept");
    window.setText(TextField::Baslangic, texts[0]);
    window.setText(TextField::Cikis, texts[1]);
    calculator.UcretHesapla();

    const std::string fee = window.text(TextField::Ucret);
    const auto rate = TryStrictNumber(texts[2]);
    if (!rate) {
        // Not a number: a reported failure, and the fee left as it was.
        if (messages.failures.size() != 1 || fee != "kept" || !calculator.ended()) std::abort();
        return 0;
    }
    // Every rate the program itself can show, and every stored one start-up keeps.
    if (*rate > 25000 && *rate <= 50025000) {
        if (!messages.failures.empty() || !fuzz::isFeeText(fee)) std::abort();
        // At most the longest stay two-character pieces can describe.
        if (StrictNumber(fee) > 124 * *rate + 50000) std::abort();
    } else if (messages.failures.empty() &&
               (fee.empty() || fee.find_first_not_of("0123456789") != std::string::npos)) {
        // Any other number: never a negative or malformed fee.
        std::abort();
    }
    return 0;
}
