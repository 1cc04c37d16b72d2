// The till's side of the day: the business day a moment belongs to, a shift's
// cash-up (the Z report) and the customer's receipt. Pure figures and texts;
// the ledger supplies the stays and keeps the closes.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/texts.hpp"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmuno {

// The "GünBaşlangıcı" setting: when a business day begins, in minutes after
// midnight. "00:00" (the default) makes business days calendar days.
inline constexpr std::string_view kDayStartKey = "GünBaşlangıcı";
inline constexpr std::string_view kDefaultDayStart = "00:00";
// Exactly HH:MM, 00:00..23:59 (ParseClock); nothing for anything else.
std::optional<int> ParseDayStart(std::string_view text);
// The stored setting; a missing or damaged one is the default (the start
// of the program resets a damaged one with a notice).
int StoredDayStart(SettingsStore& store);

// The "İşletme" setting: the business's name on the customer's receipt,
// none by default.
inline constexpr std::string_view kBusinessKey = "İşletme";
std::string StoredBusiness(SettingsStore& store);
// A name as the receipt and the Z report print it: one line, without a
// control character or a direction override.
std::string BusinessName(std::string_view text);

// The moments of a business day: from <= t < until.
struct DayRange {
    DateTime from;
    DateTime until;
};
DayRange BusinessDayRange(const Date& day, int dayStart);

// A closed stay taken back, with why. The stay itself is never deleted.
struct VoidedStay {
    Stay stay;
    DateTime at;
    std::string reason;
    int window = 1;  // where the void was made
};

struct TableTakings {
    int table = 0;
    std::int64_t count = 0;
    std::int64_t takings = 0;
};

// What a shift close counts: the closed stays since the last close, voids
// listed and left out, open stays named and carried over.
struct ShiftReport {
    std::int64_t number = 0;  // the Z report's number, from 1
    std::string business;     // the "İşletme" setting; its line left out when empty
    std::optional<DateTime> opened;  // the last close, none for the first shift
    DateTime closed;
    std::optional<Date> businessDay;  // the close's, when the ledger knows the day's start
    std::vector<TableTakings> tables;  // by table number
    std::int64_t count = 0;
    std::int64_t takings = 0;
    std::vector<VoidedStay> voids;
    std::vector<Stay> carriedOver;
    std::vector<Stay> resumed;  // billed stays paid in part before this bill
    std::int64_t pausedMinutes = 0;  // the counted stays' pauses, whole minutes
    // What the drawer took in the shift: every amount collected, less what
    // voids gave back. The takings but for stays paid in part before.
    std::int64_t collected = 0;
    std::int64_t openingFloat = 0;
    std::int64_t expected = 0;  // float + collected
    std::int64_t counted = 0;
    std::int64_t difference = 0;  // counted - expected
    // Billed stays whose figures are none the program stores (out of range,
    // off the fee rule, past any sum) or with a text too long to read: left
    // out, and no close is made over them.
    std::vector<std::int64_t> unsound;
    // A counter of a hall: its changes not yet on the hall's server. A
    // shift closes only with none, so the hall's report misses nothing.
    std::int64_t waitingForServer = 0;
};

// `closedStays` are the stays billed in the shift (voided ones among them are
// left out by their id); `openStays` run on and are carried over. What was
// collected is taken to be the takings; a ledger that keeps the collections
// sets it, and the expected cash, from them. A billed stay whose fee breaks
// the fee rule goes to `unsound`, out of the sums; one priced by a tariff
// is held to its own version, which `versionOf` gives (none: unsound).
using TariffVersionOf = std::function<std::shared_ptr<const Tariff>(std::int64_t version)>;
ShiftReport CountShift(std::int64_t number, std::optional<DateTime> opened, DateTime closed,
                       const std::vector<Stay>& closedStays, const std::vector<VoidedStay>& voids,
                       const std::vector<Stay>& openStays, std::int64_t openingFloat,
                       std::int64_t counted, const TariffVersionOf& versionOf = {});
// A stored bill's fee is what its version gives it: the fee rule for the
// flat rate, else StayFee by `versionOf`'s version.
bool FeeFollowsItsVersion(const Stay& stay, const TariffVersionOf& versionOf);
// The minutes a stay was paused, each pause within it.
std::int64_t PausedMinutes(const Stay& stay);

// `count` rows of the ledger left out, some of them `named`, for the
// trouble line: "kalış 12, 15, 18 ve 3 kalış daha: <why>".
std::string LeftOutText(const std::vector<std::int64_t>& named, std::int64_t count,
                        std::string_view why);
inline constexpr std::string_view kUnsoundFigures =
    "tutarları aralık dışında, süre ve saat ücretiyle uyuşmuyor ya da bir metni 1 MiB'tan "
    "uzun; toplama katılmadı";
inline constexpr std::string_view kUnreadRows =
    "tutarları aralık dışında ya da bir metni 1 MiB'tan uzun";
// The same, as --yeniden-hesapla says it: its rows are a tariff's too.
inline constexpr std::string_view kUnreadPricedRows =
    "tutarları aralık dışında, bir metni 1 MiB'tan uzun, tarife sürümü defterde yok ya da "
    "molaları kalışın dışında";

// The Z report as plain UTF-8 text, one line a figure.
std::string ShiftReportText(const ShiftReport& report);

// A receipt for the customer, one line a row, in the customer's words. The
// business's line is left out when `business` is empty.
struct Receipt {
    std::string business;
    int table = 1;
    std::int64_t number = 0;
    Stay stay;
    std::string counter;  // a counter of a hall: its numbers are "K2-000123"
};
// A stay priced by a tariff shows its trace in place of the rate and working.
std::vector<std::string> ReceiptLines(const Receipt& receipt);
// How a billed stay's fee came about, in the receipt's words:
// "1 sa 30 dk × 650.000 = 975.000 → 1.000.000".
std::string ReceiptWorking(const Stay& stay);

// What the ledger keeps for the till besides the stays: voids, shift closes
// and their Z reports.
enum class VoidOutcome { Done, NotBilled, Sealed, Failed };

class ShiftBook {
public:
    virtual ~ShiftBook() = default;
    // Takes a billed stay back, with why, when and from which window. A
    // stay a shift close covered stays as it is.
    virtual VoidOutcome voidStay(std::int64_t id, const std::string& reason, int window,
                                 const DateTime& at) = 0;
    // The voided ones among `stays`, each with its reason.
    virtual std::vector<VoidedStay> voidsOf(const std::vector<Stay>& stays) = 0;
    // The voided stays of a day (a business day, as the ledger's day start
    // makes it), each with its reason, oldest first.
    virtual std::vector<VoidedStay> voidsOn(const Date& day) = 0;
    // What a close at `at` would count: the counted cash 0 and the float
    // the last close left (0 before the first). Nothing when the ledger
    // cannot be read.
    virtual std::optional<ShiftReport> pendingShift(const DateTime& at, int dayStart) = 0;
    // The business the Z reports are headed with from now on; none by default.
    virtual void setBusiness(const std::string& business) = 0;
    // Records the close as the next Z report and seals the stays it covers;
    // nothing when it could not be recorded.
    virtual std::optional<ShiftReport> closeShift(const DateTime& at, int dayStart,
                                                  std::int64_t openingFloat,
                                                  std::int64_t counted) = 0;
};

// A ledger that keeps the till's side as well, as the program's own do.
template <typename T>
concept LedgerAndShiftBook = std::derived_from<T, Ledger> && std::derived_from<T, ShiftBook>;

}  // namespace tarmuno
