// The conversions on arbitrary text.
#include "tarmuno/conversions.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

using namespace tarmuno;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t count = size % 7;

    // The pieces are a prefix and a suffix, and together cover short texts whole.
    const std::string_view first = FirstChars(text, count);
    const std::string_view last = LastChars(text, count);
    if (text.compare(0, first.size(), first) != 0) std::abort();
    if (text.compare(text.size() - last.size(), last.size(), last) != 0) std::abort();
    if (FirstChars(text, count + 1).size() < first.size()) std::abort();
    if (count > 0 && text.size() > 0 && (first.empty() || last.empty())) std::abort();

    // Read as the fee reads them: a few characters at a time.
    if (std::isnan(LeadingNumber(first)) || std::isnan(LeadingNumber(last))) std::abort();

    if (const auto strict = TryStrictNumber(text)) {
        if (!std::isfinite(*strict)) std::abort();
        // A whole number's text reads back as itself.
        const double whole = std::floor(*strict);
        if (std::fabs(whole) < 1e300 && TryStrictNumber(NumberText(whole)) != whole) std::abort();
        try {
            const int rounded = NearestInteger(*strict);
            if (std::fabs(rounded - *strict) > 0.5) std::abort();
        } catch (const CalcError&) {
            if (std::fabs(*strict) < 32767) std::abort();
        }
    } else {
        try {
            (void)StrictNumber(text);
            std::abort();
        } catch (const CalcError&) {
        }
    }
    return 0;
}
