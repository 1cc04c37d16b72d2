// When a window's stays are written to the ledger. The stay shown is kept as
// open while it runs, from its first minute, when its fee is still 0, and
// recorded as closed when the next one starts; one ended at a fee of 0 is
// not billed, and one whose times are no times of day is never written
// (which window shows a customer's stay is its table's to say). What could
// not be written waits here and is
// written at the next chance. The stay is made from the working the
// calculator priced it with, never read back off the screen.
#pragma once

#include "tarmuno/fee.hpp"
#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/stay_fee.hpp"
#include "tarmuno/tariff_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarmuno {

class StayKeeper {
public:
    // The stay shown begins now.
    StayKeeper(Ledger& ledger, const Clock& clock, int window);

    // Keeps the stay shown as open: written when it differs from what was
    // written last, fee 0 or not; while a time is no time of day its row
    // keeps what was written last. True when the ledger changed.
    bool keepOpen(const FeeWorking& shown);
    // A tick of the clock: the same, at most once a minute; a write of the
    // clock's figures alone is a refresh, which the ledger may sync later.
    bool tick(const FeeWorking& shown);
    // The stay shown ends now: recorded as closed, and returned as recorded
    // (or as waiting to be); at a fee of 0 its open row is taken away and
    // nothing is billed. The next one begins now.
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

    // Each stay begun from now on starts with the tariff in force in
    // `tariffs` then, and keeps that version; a stay resumed keeps its own.
    // None: every stay by the calculator's rate. The stay shown begins again.
    void priceBy(TariffStore* tariffs);
    // Each stay begun from now on is priced by the bands of table class
    // `name` (empty: the tariff's own), and keeps it; a stay already written
    // keeps its own. The stay shown takes it while nothing of it is written.
    void setTableClass(std::string name);
    // What the stay shown is priced by beyond its fields (StayFee); it lives
    // as long as the keeper.
    const StayTariff& pricing() const { return pricing_; }

    // "Mola": the stay shown pauses now, or plays on; written before it
    // counts, as an open stay's pause a kill leaves paused. Only a stay a
    // tariff prices pauses: the calculator's rule has no pause. False, with
    // nothing changed, when it cannot be written now or has no tariff.
    bool pause(const FeeWorking& shown);
    bool playOn(const FeeWorking& shown);
    bool paused() const { return !pricing_.pauses.empty() && !pricing_.pauses.back().until; }
    // A pause past its tariff's longest ends by itself at that minute: true
    // when it did (and was written) now.
    bool endLongPause(const FeeWorking& shown);

    // The stay shown, as it would be written; none while a time is no time
    // of day.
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
    // A resumed stay's earlier bill, when it was paid; none otherwise.
    std::optional<Stay> paidBill() const;
    // The pauses changed: written now, or put back as they were.
    bool writePauses(const FeeWorking& shown, std::vector<Pause> before);

    Ledger& ledger_;
    const Clock& clock_;
    int window_;
    Stay open_;                    // the stay shown: its row and when it began
    // The bill a resumed stay had: what it goes back to when it ends costing
    // nothing more than that, as it was paid.
    std::optional<Stay> billedBefore_;
    std::optional<Stay> written_;  // the stay shown as written last
    std::vector<Stay> waiting_;
    std::optional<DateTime> lastWrite_;
    TariffStore* tariffs_ = nullptr;
    std::string tableClass_;  // the window's, for the stays it begins
    StayTariff pricing_;
};

}  // namespace tarmuno
