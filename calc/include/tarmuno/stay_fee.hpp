// A table's fee, from its fields and, while the hall has a tariff in force,
// from the stay's own tariff version: the one function the window, the
// ledger's keeper and the command line price a stay with. With no tariff it
// is the calculator's rule, exactly.
#pragma once

#include "tarmuno/fee.hpp"
#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/tariff.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarmuno {

// What a stay is priced by beyond its fields.
struct StayTariff {
    std::shared_ptr<const Tariff> tariff;  // the version it started with; none: the flat rate
    DateTime opened;                       // when it began
    std::vector<Pause> pauses;
    std::string tableClass;  // its window's; the tariff's own bands when it has no such class
};

// The fee of the fields' stay: PriceStay's, without a tariff. With one, the
// stay runs from the start field's time (on the day nearest `opened`; from
// `opened` when it is no time of day) for the minutes the fields give, its
// pauses kept within it, priced by price(); the working then carries the
// version, the class as priced and the trace. Throws as PriceStay does.
FeeWorking StayFee(std::string_view start, std::string_view exit, double rate,
                   const StayTariff* by);
// A stored stay priced again: its texts and rate, when it began, its pauses
// and class, by `tariff` (none: the flat rate).
FeeWorking StayFee(const Stay& stay, std::shared_ptr<const Tariff> tariff);

// The events a tariff prices for the fields' stay.
StayEvents EventsOf(const FeeWorking& fields, const StayTariff& by);

}  // namespace tarmuno
