// A ledger held in memory, for trying when stays are recorded without a
// database.
#pragma once

#include "tarmuno/ledger.hpp"

#include <algorithm>
#include <map>

namespace tarmuno {

// Rows are keyed by id. Setting failing makes save and remove refuse without touching the rows, so
// a caller's retries can be tried out.
class MemoryLedger final : public Ledger {
public:
    bool save(Stay& stay) override {
        ++attempts;
        if (failing) return false;
        // The new id goes back into the caller's stay; saving with it again replaces the same row.
        if (stay.id == 0) stay.id = nextId_++;
        rows[stay.id] = stay;
        return true;
    }
    bool remove(std::int64_t id) override {
        ++attempts;
        if (failing) return false;
        const auto found = rows.find(id);
        // A closed or unknown stay is left as it is, yet the call still reports success.
        if (found != rows.end() && found->second.state() == StayState::Acik) rows.erase(found);
        return true;
    }
    std::vector<Stay> day(const Date& date) override {
        std::vector<Stay> stays;
        for (const auto& [id, stay] : rows) {
            if (stay.day() == date) stays.push_back(stay);
        }
        // Stays opened at the same moment keep the map's order, by id.
        std::stable_sort(stays.begin(), stays.end(),
                         [](const Stay& a, const Stay& b) { return a.opened < b.opened; });
        return stays;
    }

    std::map<std::int64_t, Stay> rows;
    bool failing = false;
    int attempts = 0;  // saves and removals, failed ones too

private:
    std::int64_t nextId_ = 1;
};

}  // namespace tarmuno
