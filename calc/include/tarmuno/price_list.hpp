// A tariff as people read it: what applies at each hour of each weekday, the
// gaps where the house rate applies and the bands another one hides, and the
// price list a hall posts for its customers.
#pragma once

#include "tarmuno/tariff.hpp"

#include <string>
#include <vector>

namespace tarmuno {

// Weekdays as the tariff file writes them: "Pzt-Cum", "Pzt,Çar,Cmt-Paz".
std::string DaysText(Weekdays days);
// "Pazartesi" .. "Pazar"; `day` 0..6, Monday first.
std::string WeekdayName(int day);

// A stretch of a calendar weekday under one band, as price() finds it.
struct DaySpan {
    int from = 0;          // minutes after midnight
    int until = 0;         // up to 1440
    int band = -1;         // index into the bands; -1: none applies, the house rate does
    bool carried = false;  // the band began the day before and runs past midnight
    // Other bands that match here too and lose to `band`, which comes first.
    std::vector<int> beaten;
    bool operator==(const DaySpan&) const = default;
};

// Weekday `day` (0..6) from 00:00 to 24:00 under `bands` (a holiday's own
// bands are left out: they apply on their date only). Neighbouring minutes
// under the same band and the same beaten bands make one span.
std::vector<DaySpan> WeekdaySpans(const std::vector<Band>& bands, int day);

// The price list, a line each; an empty line between sections. Lines that
// begin with two blanks belong to the heading before them.
std::vector<std::string> PriceListLines(const Tariff& tariff);

}  // namespace tarmuno
