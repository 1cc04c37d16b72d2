// Pricing of a stay from the three field texts, and its working in words.
// The fee the window shows and the explanation beside it come from the same
// working, so they never disagree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarmuno {

struct FeeWorking {
    // The texts priced, as the fields held them.
    std::string start;
    std::string exit;

    // Hour and minute pieces as read, in tenths: a two-character piece holds
    // at most one decimal digit, so tenths are exact.
    int startHourTenths = 0;
    int startMinuteTenths = 0;
    int exitHourTenths = 0;
    int exitMinuteTenths = 0;
    bool plainTimes = true;  // both texts are exactly HH:MM digits

    // The stay after the midnight wrap and the minute borrow, in tenths.
    int stayHourTenths = 0;
    int stayMinuteTenths = 0;
    bool nextDay = false;  // the exit hour is before the start hour

    double rate = 0;

    // The price, rate x stay, as whole units plus hundredths, rounded to the
    // nearest hundredth (a half away from zero); exact is false when it had
    // more than hundredths.
    std::string priceWhole;
    int priceHundredths = 0;
    bool priceExact = true;
    bool priceNegative = false;

    std::string fee;  // what the fee field shows
    std::int64_t feeAmount = 0;  // the same, as a number

    // Priced by a tariff (StayFee): its version, the class as priced and the
    // bill's trace, a line a part. Version 0: the calculator's rule above.
    std::int64_t tariffVersion = 0;
    std::string tableClass;
    std::vector<std::string> trace;

    // The stay in whole minutes, as a ledger keeps it.
    std::int64_t stayMinutes() const;
};

// Throws CalcError when the rate text is not a number, or a rate the field
// never holds (not below 2^46 in steps of 2^-46).
FeeWorking PriceStay(std::string_view start, std::string_view exit, std::string_view rate);
// The same at a rate as read; throws CalcError for one the field never holds.
FeeWorking PriceStay(std::string_view start, std::string_view exit, double rate);

// One or two short lines for the fee field's tooltip; a tariff's trace, a
// line a part, when a tariff priced it.
std::string ExplainFee(const FeeWorking& working);

}  // namespace tarmuno
