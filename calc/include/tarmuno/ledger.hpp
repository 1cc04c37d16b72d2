// The day's ledger: every stay a window priced, closed (billed) or still
// open, and the texts it is shown and exported as. No toolkit and no
// database here; the program keeps stays through the Ledger interface.
#pragma once

#include "tarmuno/interfaces.hpp"
#include "tarmuno/tariff.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmuno {

// YYYY-MM-DD naming a real day of the years 0001..9999; nothing otherwise.
std::optional<Date> ParseDate(std::string_view text);
std::string DateText(const Date& date);  // 2026-12-24
// YYYY-MM-DDTHH:MM:SS, ISO 8601 without a zone: 2026-12-24T14:05:00.
std::optional<DateTime> ParseDateTime(std::string_view text);
std::string DateTimeText(const DateTime& time);

Date NextDate(const Date& date);
Date PreviousDate(const Date& date);
// The business day a moment belongs to, when the day begins `dayStart`
// minutes after midnight: with 06:00, 01:30 on the 26th is the 25th's.
Date BusinessDay(const DateTime& at, int dayStart);

enum class StayState { Acik, Kapandi, Iptal };

// The most a stored stay's figures can be: a rate the field holds, and the
// longest stay its two-character pieces give, 108 h 108 min.
inline constexpr std::int64_t kMaxStayRate = 50'000'000;
inline constexpr std::int64_t kMaxStayMinutes = 108 * 60 + 108;
inline constexpr std::int64_t kMaxStayFee = kMaxStayRate * kMaxStayMinutes / 60;
// None negative, none past those.
bool FiguresInRange(std::int64_t minutes, std::int64_t rate, std::int64_t fee);
// The longest text a stored stay's field is taken with: a time field holds
// a few characters, the working two short lines.
inline constexpr std::size_t kMaxStayText = std::size_t{1} << 20;
// `sum` += `amount`; false, with `sum` as it was, when that would overflow.
bool AddAmount(std::int64_t& sum, std::int64_t amount);
// A text from a file as the program shows and prints it: each C0 or C1
// control character, and DEL, a space, NUL dropped; line breaks kept when
// asked.
std::string PrintableText(std::string_view text, bool keepLineBreaks = false);

struct Stay {
    std::int64_t id = 0;  // the ledger's own number for it; 0 until stored
    DateTime opened;
    std::optional<DateTime> closed;  // none while it is open
    std::string start;               // the fields' texts as they stood
    std::string exit;
    std::int64_t minutes = 0;  // the stay priced
    std::int64_t rate = 0;
    std::int64_t fee = 0;
    std::string working;  // how the fee came about, as its tooltip says
    int window = 1;
    bool voided = false;     // a billed stay taken back; it stays closed
    std::int64_t shift = 0;  // the Z report that covered it, 0 before a close
    // Collected for it before its last bill, or while open before now: a
    // stay resumed after it was paid. The ledger keeps the collections.
    std::int64_t paidBefore = 0;
    // The number of the receipt of its last bill; 0 before one. Every
    // amount collected has its own, so a resumed stay's next bill a new one.
    std::int64_t receipt = 0;
    // Priced by a tariff: the version it started with (0: the calculator's
    // flat rate), its window's class as priced, and its pauses in order.
    std::int64_t tariffVersion = 0;
    std::string tableClass;
    std::vector<Pause> pauses;

    // What its bill asks for: the fee less what was paid before.
    std::int64_t due() const { return fee - paidBefore; }
    StayState state() const {
        return !closed ? StayState::Acik : voided ? StayState::Iptal : StayState::Kapandi;
    }
    // The day it belongs to: the one it was billed on, or while open the one
    // it began on.
    Date day() const { return closed ? closed->date : opened.date; }
    Date businessDay(int dayStart) const {
        return BusinessDay(closed ? *closed : opened, dayStart);
    }
    bool operator==(const Stay&) const = default;
};

// A billed stay's fee and minutes are what its times and rate give under
// the fee rule; the rate is kept whole, so any rate that rounds to it will do.
bool FeeFollowsRule(const Stay& stay);

// What one stored row holds, before it is taken for a stay: its texts as
// its own (StayRow), or read where they lie, for an export that copies none
// of them (StayRowView).
template <typename Text>
struct BasicStayRow {
    std::int64_t id = 0;
    Text opened;
    Text closed;  // empty when none
    Text start;
    Text exit;
    std::int64_t minutes = 0;
    std::int64_t rate = 0;
    std::int64_t fee = 0;
    Text working;
    std::int64_t window = 0;
    Text state;
    std::int64_t shift = 0;
    std::int64_t paidBefore = 0;
    std::int64_t receipt = 0;
    std::int64_t tariffVersion = 0;  // -1: a version the ledger does not hold
    Text tableClass;
    Text pauses;  // PausesText's
};
using StayRow = BasicStayRow<std::string>;
using StayRowView = BasicStayRow<std::string_view>;
inline constexpr std::string_view kStateAcik = "acik";
inline constexpr std::string_view kStateKapandi = "kapandi";
inline constexpr std::string_view kStateIptal = "iptal";
std::string_view StateText(StayState state);
// A stay's pauses as one text: "from/until" each (until empty while still
// paused), ';' between them; and read back, nothing unless each time is
// DateTimeText's, each pause begins after the one before it ended, and all
// lie within `opened` and `closed` (when given).
std::string PausesText(const std::vector<Pause>& pauses);
std::optional<std::vector<Pause>> ReadPauses(std::string_view text, const DateTime& opened,
                                             const std::optional<DateTime>& closed);
// Nothing when the row is no stay: bad times, a state its times contradict,
// texts that are not UTF-8 or longer than kMaxStayText, a window number
// below 1, figures out of range, a tariff version the ledger does not hold,
// a class no tariff names, pauses outside the stay or out of order.
// Its texts are taken as PrintableText makes them (the working keeps its
// line breaks).
std::optional<Stay> DecodeStay(const StayRow& row);
std::optional<Stay> DecodeStay(StayRow&& row);  // its texts moved into the stay
StayRow EncodeStay(const Stay& stay);
// A row no stay is read from whose figures are out of range, a text too
// long, its tariff version unknown, its class no name or its pauses outside
// it: one a reader names, where it leaves others out unnamed.
bool UnreadableRow(const StayRowView& row);

// The export: one header line, then a line a stay, ';' between fields, a
// field holding ';' or '"' quoted with its quotes doubled. A text field
// starting with '=', '+', '-' or '@' gets a leading '\'', so that no
// spreadsheet takes it for a formula; a control character (a line break,
// ESC) goes out as a space, NUL not at all (PrintableText).
inline constexpr std::string_view kCsvHeader =
    "acilis;kapanis;baslangic;cikis;dakika;saat_ucreti;ucret;durum;pencere\n";
void AppendCsvField(std::string& out, std::string_view text);
void AppendCsvLine(std::string& out, const Stay& stay);
// The line of the stay DecodeStay takes the row for; false, with nothing
// appended, when it takes it for none.
bool AppendCsvLine(std::string& out, const StayRowView& row);

// A day's figures, as "Gün Defteri" shows them above its table.
struct WindowTakings {
    int closed = 0;
    std::int64_t takings = 0;
    bool operator==(const WindowTakings&) const = default;
};
// The stays still running: how many, and their fees as last written.
struct RunningStays {
    std::int64_t count = 0;
    std::int64_t fees = 0;
    bool operator==(const RunningStays&) const = default;
};
struct DaySummary {
    std::int64_t stays = 0;                       // every stay of the day, open ones too
    std::map<int, WindowTakings> closedByWindow;  // windows that closed a stay that day
    bool otherWindows = false;                    // a stay of the day is not window 1's
    RunningStays running;
    bool operator==(const DaySummary&) const = default;
};

// Every function is pure, so that a store, or one passing calls on to
// another, cannot leave one to a default that reads whole days or does
// nothing: the compiler asks for each.
class Ledger {
public:
    virtual ~Ledger() = default;
    // Gets ready for the first write, so it need not wait then; stores may
    // do this on first use as well.
    virtual void open() = 0;
    // Stores the stay in its own row: a new one when its id is 0 (the id is
    // set then), else the row of that id. False when it could not be stored
    // now; the caller keeps the stay and tries again later.
    [[nodiscard]] virtual bool save(Stay& stay) = 0;
    // save() for an open stay written before whose clock's figures alone
    // moved (its exit, minutes, fee and working, as a tick moves them): the
    // store may leave it to its next write to make it lasting, so that the
    // tick wakes no disk. A crash of the machine may lose it, the program's
    // never; what the clerk typed was lasting already.
    [[nodiscard]] virtual bool refresh(Stay& stay) = 0;
    // Takes away an open stay's row, as when its fee went back to 0.
    [[nodiscard]] virtual bool remove(std::int64_t id) = 0;
    // The day's stays, oldest first.
    virtual std::vector<Stay> day(const Date& date) = 0;
    // The business day's: billed (or, while open, begun) from `dayStart`
    // minutes after midnight of `date` until then on the next day.
    virtual std::vector<Stay> businessDay(const Date& date, int dayStart) = 0;
    // Makes summary(), newestFirst() and countIn() read business days beginning
    // `dayStart` minutes after midnight; a store that cannot keeps calendar days.
    virtual void setDayStart(int dayStart) = 0;
    // The day's figures, without reading the whole day where the store can.
    virtual DaySummary summary(const Date& date) = 0;
    // A stretch of one part of the day, as "Gün Defteri" lists it: the
    // stays in `part`, newest first by closing time (by opening time while
    // open), from the `first`th, at most `count`, with the rows `leftOut`
    // neither given nor counted. Days are those setDayStart chose.
    virtual std::vector<Stay> newestFirst(const Date& date, StayState part, std::int64_t first,
                                          int count, const std::vector<std::int64_t>& leftOut) = 0;
    // How many of the rows `ids` are stays of that part of the day.
    virtual std::int64_t countIn(const Date& date, StayState part,
                                 const std::vector<std::int64_t>& ids) = 0;
    // The stays still open that began on the calendar days `from` to
    // `until`, both included, oldest first: what a restart brings back,
    // without reading the whole days where the store can.
    virtual std::vector<Stay> openStays(const Date& from, const Date& until) = 0;
    // What went wrong with the last call, in the user's words; empty when
    // it went well.
    virtual std::string trouble() const = 0;
};

// The stays of two calendar days that belong to the business day `date`,
// oldest first.
std::vector<Stay> BusinessDayStays(std::vector<Stay> first, std::vector<Stay> next,
                                   const Date& date, int dayStart);

// What a store that reads whole days answers, from the day it read: the
// business day through its day(), the figures, a stretch of a part, the
// count of rows in a part, and the open stays of a few days.
std::vector<Stay> BusinessDayOf(Ledger& ledger, const Date& date, int dayStart);
DaySummary SummaryOf(const std::vector<Stay>& day);
std::vector<Stay> NewestFirstOf(std::vector<Stay> day, StayState part, std::int64_t first,
                                int count, const std::vector<std::int64_t>& leftOut);
std::int64_t CountIn(const std::vector<Stay>& day, StayState part,
                     const std::vector<std::int64_t>& ids);
std::vector<Stay> OpenStaysOf(Ledger& ledger, const Date& from, const Date& until);

}  // namespace tarmuno
