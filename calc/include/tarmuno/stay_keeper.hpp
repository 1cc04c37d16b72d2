// When a window's stays are written to the ledger. The stay shown is kept as
// open while it runs and recorded as closed when the next one starts; a stay
// whose fee is 0 is not recorded. What could not be written waits here and is
// written at the next chance. The stay is made from the working the
// calculator priced it with, never read back off the screen.
#pragma once

#include "tarmuno/fee.hpp"
#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarmuno {

class StayKeeper {
public:
    // The stay shown begins now.
    StayKeeper(Ledger& ledger, const Clock& clock, int window);

    // Keeps the stay shown as open: written when it differs from what was
    // written last; its row taken away when its fee went back to 0. True
    // when the ledger changed.
    bool keepOpen(const FeeWorking& shown);
    // A tick of the clock: the same, at most once a minute; a write of the
    // clock's figures alone is a refresh, which the ledger may sync later.
    bool tick(const FeeWorking& shown);
    // The stay shown ends now: recorded as closed unless its fee is 0, and
    // returned as recorded (or as waiting to be). The next one begins now.
    std::optional<Stay> close(const FeeWorking& shown);
    // The stay shown is no stay (its table was free): its open row, if any,
    // is taken away and nothing is billed. The next one begins now.
    void discard();
    // The stay shown went on at another window, its row with it: the next
    // one begins now, and that row is left as it is.
    void handedOver();
    // Makes an earlier stay the open one again, after keeping the stay shown
    // as open; the window then shows its start.
    void resume(const FeeWorking& shown, const Stay& stay);

    // The stay shown, as it would be written; none while its fee is 0.
    std::optional<Stay> shownStay(const FeeWorking& shown) const;
    // The ledger's row of the stay shown; 0 while it has none.
    std::int64_t shownRow() const { return open_.id; }
    // When the stay shown began.
    const DateTime& shownOpened() const { return open_.opened; }
    // Stays kept here until the ledger takes them.
    const std::vector<Stay>& waiting() const { return waiting_; }

private:
    void writeWaiting();
    bool keepOpenAt(const FeeWorking& shown, const DateTime& now, bool tick = false);
    void beginNext(const DateTime& now);

    Ledger& ledger_;
    const Clock& clock_;
    int window_;
    Stay open_;                    // the stay shown: its row and when it began
    std::optional<Stay> written_;  // the stay shown as written last
    std::vector<Stay> waiting_;
    std::optional<DateTime> lastWrite_;
};

}  // namespace tarmuno
