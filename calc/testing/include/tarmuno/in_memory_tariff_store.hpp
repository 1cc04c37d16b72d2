// The hall's tariff versions in memory, for tests of what reaches them
// through TariffStore: each publish kept, and a store that cannot write.
#pragma once

#include "tarmuno/tariff_store.hpp"

#include <map>
#include <vector>

namespace tarmuno {

class MemoryTariffStore final : public TariffStore {
public:
    MemoryTariffStore() = default;
    // `tariff` in force as version `number`, as though published before.
    MemoryTariffStore(Tariff tariff, std::int64_t number) {
        tariff.version = number;
        inForce_ = versions_[number] = std::make_shared<const Tariff>(std::move(tariff));
    }

    std::shared_ptr<const Tariff> inForce() override { return inForce_; }
    std::shared_ptr<const Tariff> version(std::int64_t number) override {
        const auto found = versions_.find(number);
        return found == versions_.end() ? nullptr : found->second;
    }
    std::optional<std::int64_t> publish(const Tariff& edited) override {
        if (failing || TariffProblem(edited)) return std::nullopt;
        Tariff kept = edited;
        kept.version = versions_.empty() ? 1 : versions_.rbegin()->first + 1;
        inForce_ = versions_[kept.version] = std::make_shared<const Tariff>(kept);
        published.push_back(kept);
        return kept.version;
    }
    bool stopTariff() override {
        if (failing) return false;
        inForce_.reset();
        ++stops;
        return true;
    }

    bool failing = false;  // as a ledger that cannot be written
    std::vector<Tariff> published;
    int stops = 0;

private:
    std::map<std::int64_t, std::shared_ptr<const Tariff>> versions_;
    std::shared_ptr<const Tariff> inForce_;
};

}  // namespace tarmuno
