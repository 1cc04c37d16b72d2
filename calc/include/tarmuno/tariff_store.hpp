#pragma once
// Where a hall's published tariff versions are kept. The ledger keeps them
// beside the stays priced by them, so every stored bill can be priced again
// from the ledger alone; windows and the command line reach them only here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "tarmuno/tariff.hpp"

namespace tarmuno {

class TariffStore {
public:
    virtual ~TariffStore() = default;

    // The version new stays start with; none while the hall prices by the
    // calculator's flat rate alone.
    virtual std::shared_ptr<const Tariff> inForce() = 0;
    // A version once published, or none for a number never given out.
    virtual std::shared_ptr<const Tariff> version(std::int64_t number) = 0;
    // Publishes `edited` as the next version and puts it in force; returns
    // its number, or none when the tariff has a problem or cannot be stored
    // (it is then neither kept nor in force). The number `edited` carries is
    // ignored: the store gives it.
    virtual std::optional<std::int64_t> publish(const Tariff& edited) = 0;
    // Back to the flat rate for new stays; the versions stay kept.
    virtual bool stopTariff() = 0;
};

}  // namespace tarmuno
