// A hall's tariff versions held in memory, for pricing stays without a
// ledger file.
#pragma once

#include "tarmuno/tariff_store.hpp"

namespace tarmuno {

class MemoryTariffs final : public TariffStore {
public:
    std::shared_ptr<const Tariff> inForce() override { return inForce_; }
    std::shared_ptr<const Tariff> version(std::int64_t number) override {
        return versions_.find(number);
    }
    std::optional<std::int64_t> publish(const Tariff& edited) override {
        auto published = versions_.publish(edited);
        if (!published) return std::nullopt;
        inForce_ = published;
        return published->version;
    }
    bool stopTariff() override {
        inForce_.reset();
        return true;
    }

private:
    TariffVersions versions_;
    std::shared_ptr<const Tariff> inForce_;
};

}  // namespace tarmuno
