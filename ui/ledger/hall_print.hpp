// What the command line prints of a hall, from a counter's copy of it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace tarmuno::ui {

// --ledger --salon and --z-raporu --salon: the hall's day from the copy in
// the ledger at `path`, by the counters' clocks; 0, 1 when it cannot be
// read (or the ledger is no counter's of a hall), 2 for a date that is none.
int PrintHallLedger(const std::string& path, const std::optional<std::string>& day, int dayStart,
                    std::FILE* out, std::FILE* err);
int PrintHallReport(const std::string& path, const std::optional<std::string>& day, int dayStart,
                    std::FILE* out, std::FILE* err);

}  // namespace tarmuno::ui
