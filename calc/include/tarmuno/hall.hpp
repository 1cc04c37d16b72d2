// A hall of several counters sharing one ledger server. Each counter keeps
// working on its own ledger and, in the same transaction as each stay it
// writes, keeps a change to send (its outbox); the server numbers every
// change it takes, and each counter copies the hall's changes in that order.
// No toolkit and no database here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmuno {

// What a change did to a stay.
inline constexpr std::string_view kChangeOpened = "acildi";
inline constexpr std::string_view kChangeBilled = "kapandi";
inline constexpr std::string_view kChangeVoided = "iptal";
inline constexpr std::string_view kChangeRemoved = "silindi";
// An open stay gone on at another table: `table` is the new one.
inline constexpr std::string_view kChangeMoved = "tasindi";
// A counter's shift closed: no stay's; `amount` the takings, `body` "Z N".
inline constexpr std::string_view kChangeShiftClosed = "vardiya";

// One change to one stay, as a counter sends it and every counter copies it.
struct HallChange {
    std::string id;       // UUIDv7 made on the counter: a resend is the same change
    std::string stayId;   // UUIDv7 of the stay, made when it opened
    std::string counter;  // the counter that made it, "K2"
    std::string kind;     // one of the kinds above
    std::int64_t table = 1;
    std::int64_t madeAt = 0;     // Unix seconds by the counter's clock
    std::int64_t amount = 0;     // the fee, in the currency's units
    std::string receipt;         // "K2-000123" for a bill, empty otherwise
    std::string body;            // a void's reason, a fee's working
    std::int64_t serverSeq = 0;  // the server's number for it; 0 until it has one
    bool operator==(const HallChange&) const = default;
};

// A counter's name: 1 to 16 ASCII letters, digits, '-' or '_'. It heads the
// counter's receipt numbers and names its connections, so nothing else.
bool IsCounterName(std::string_view name);
// The counter's `number`th receipt: "K2-000123" (more digits past 999999).
std::string ReceiptNumber(std::string_view counter, std::int64_t number);
// Why a change read from outside (the server, another counter) is not one
// this program could have made; empty when it could.
std::string ChangeProblem(const HallChange& change);

// The line a counter's windows show of its server: "sunucu: bağlı", or
// "sunucu yok — 12 kayıt bekliyor, 14:02'den beri" (the time the oldest
// change waiting was made, local, as hours and minutes), or with `problem`,
// a reason the user can act on, after the dash.
std::string HallStateText(bool connected, std::int64_t waiting, int sinceHour, int sinceMinute,
                          std::string_view problem = {});
// "14:02'den": a time as read aloud, with the suffix "from" its last word takes.
std::string TimeFrom(int hour, int minute);

// A stay of the hall as its changes leave it, and a counter's figures.
struct HallStay {
    std::string stayId;
    std::string counter;
    std::int64_t table = 1;
    std::int64_t opened = 0;  // its first change, Unix seconds by its counter's clock
    std::int64_t closed = 0;  // its last bill's; 0 while open
    std::int64_t amount = 0;  // its last bill's, or what its void gave back
    std::string receipt;
    std::string_view state;   // kStateAcik, kStateKapandi or kStateIptal (ledger.hpp)
};
// Every stay the changes leave, in the order each first came; a stay taken
// away is none. Shift closes are no stays.
std::vector<HallStay> HallStays(const std::vector<HallChange>& changes);

// The changes a counter must still send, kept beside its ledger.
class Outbox {
public:
    virtual ~Outbox() = default;
    // Keeps the change to send. Called inside the ledger's own transaction
    // where the store shares its file, so the stay and its change are kept
    // or lost together. False when it could not be kept.
    [[nodiscard]] virtual bool add(const HallChange& change) = 0;
    // The next receipt number of `counter`, taken for good: never given
    // again, even when the bill that took it is rolled back.
    virtual std::optional<std::string> takeReceipt(std::string_view counter) = 0;
    // At most `limit` changes still to send, oldest first.
    virtual std::vector<HallChange> pending(std::size_t limit) = 0;
    // The server has these; they are not sent again.
    [[nodiscard]] virtual bool sent(const std::vector<std::string>& ids) = 0;
    virtual std::int64_t pendingCount() = 0;
    // When the oldest change still to send was made (Unix seconds).
    virtual std::optional<std::int64_t> pendingSince() = 0;
};

// The counter's copy of the hall's changes, every counter's, in the server's
// order.
class HallCopy {
public:
    virtual ~HallCopy() = default;
    // The server number of the last change copied; 0 before the first.
    virtual std::int64_t cursor() = 0;
    // Copies the changes, numbered above the cursor in rising order, and
    // moves the cursor to the last, all at once. False when nothing changed.
    [[nodiscard]] virtual bool copy(const std::vector<HallChange>& changes) = 0;
};

}  // namespace tarmuno
