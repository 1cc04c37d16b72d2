// A ledger held in memory, for trying when stays are recorded without a
// database.
#pragma once

#include "tarmuno/ledger.hpp"

#include <algorithm>
#include <map>

namespace tarmuno {

class MemoryLedger final : public Ledger {
public:
    void open() override {}
    bool save(Stay& stay) override {
        ++attempts;
        if (failing) return false;
        if (stay.id == 0) stay.id = nextId_++;
        rows[stay.id] = stay;
        return true;
    }
    bool refresh(Stay& stay) override {
        ++refreshes;
        return save(stay);
    }
    bool remove(std::int64_t id) override {
        ++attempts;
        if (failing) return false;
        const auto found = rows.find(id);
        if (found != rows.end() && found->second.state() == StayState::Acik) rows.erase(found);
        return true;
    }
    std::vector<Stay> day(const Date& date) override {
        std::vector<Stay> stays;
        for (const auto& [id, stay] : rows) {
            if (stay.day() == date) stays.push_back(stay);
        }
        std::stable_sort(stays.begin(), stays.end(),
                         [](const Stay& a, const Stay& b) { return a.opened < b.opened; });
        return stays;
    }
    // Whole calendar days, read and then cut, as the defaults of a store
    // with no index of its own.
    std::vector<Stay> businessDay(const Date& date, int dayStart) override {
        return BusinessDayOf(*this, date, dayStart);
    }
    void setDayStart(int) override {}
    DaySummary summary(const Date& date) override { return SummaryOf(day(date)); }
    std::vector<Stay> newestFirst(const Date& date, StayState part, std::int64_t first, int count,
                                  const std::vector<std::int64_t>& leftOut) override {
        return NewestFirstOf(day(date), part, first, count, leftOut);
    }
    std::int64_t countIn(const Date& date, StayState part,
                         const std::vector<std::int64_t>& ids) override {
        return CountIn(day(date), part, ids);
    }
    std::vector<Stay> openStays(const Date& from, const Date& until) override {
        return OpenStaysOf(*this, from, until);
    }
    std::string trouble() const override { return {}; }

    std::map<std::int64_t, Stay> rows;
    bool failing = false;
    int attempts = 0;  // saves and removals, failed ones too
    int refreshes = 0;  // of the saves, those left to the next write to make lasting

private:
    std::int64_t nextId_ = 1;
};

}  // namespace tarmuno
