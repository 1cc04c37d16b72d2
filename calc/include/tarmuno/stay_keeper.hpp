// When a window's stays are written to the ledger. The stay shown is kept as
// open while it runs and recorded as closed when the next one starts; a stay
// whose fee is 0 is not recorded. What could not be written waits here and is
// written at the next chance.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarmuno {

class StayKeeper {
public:
    // The stay shown begins now.
    StayKeeper(Ledger& ledger, const WallClock& clock, int window);

    // Keeps the stay shown as open: written when it differs from what was
    // written last; its row taken away when its fee went back to 0.
    void keepOpen(const Elements& shown);
    // A tick of the clock: the same, at most once a minute.
    void tick(const Elements& shown);
    // The stay shown ends now: recorded as closed unless its fee is 0. The
    // next one begins now.
    void close(const Elements& shown);
    // Makes an earlier stay the open one again, after keeping the stay shown
    // as open; the window then shows its start.
    void resume(const Elements& shown, const Stay& stay);

    // The stay shown, as it would be written; none while its fee is 0.
    std::optional<Stay> shownStay(const Elements& shown) const;
    // The ledger's row of the stay shown; 0 while it has none.
    std::int64_t shownRow() const { return open_.id; }
    // Stays kept here until the ledger takes them.
    const std::vector<Stay>& waiting() const { return waiting_; }

private:
    void writeWaiting();
    void keepOpenAt(const Elements& shown, const DateTime& now);

    Ledger& ledger_;
    const WallClock& clock_;
    int window_;
    Stay open_;                    // the stay shown: its row and when it began
    std::optional<Stay> written_;  // the stay shown as written last
    std::vector<Stay> waiting_;
    std::string lastWriteMinute_;
};

}  // namespace tarmuno
