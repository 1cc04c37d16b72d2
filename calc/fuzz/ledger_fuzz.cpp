// What the ledger reads and writes, on arbitrary stored texts and numbers:
// the reading of a row (its figures' range, its texts' control characters),
// the CSV line, checked sums and the grouping of digits.
#include "fuzz_input.hpp"
#include "tarmuno/ledger.hpp"
#include "tarmuno/texts.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace tarmuno;

namespace {

std::int64_t numberFrom(const std::string& bytes) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return static_cast<std::int64_t>(value);
}

// Reads one CSV line back into its fields: the writer's quoting undone.
std::vector<std::string> readCsvLine(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ';') {
            fields.emplace_back();
        } else if (c == '\n') {
            if (i + 1 != line.size()) std::abort();  // a line break outside quotes ends it
        } else if (c == '"' || c == '\r') {
            std::abort();  // never bare
        } else {
            fields.back() += c;
        }
    }
    if (quoted || line.empty() || line.back() != '\n') std::abort();
    return fields;
}

void checkGrouping(std::int64_t value) {
    const std::string grouped = GroupedDigits(value);
    std::string digits;
    std::size_t sinceDot = 0;
    bool seenDot = false;
    for (std::size_t i = value < 0 ? 1 : 0; i < grouped.size(); ++i) {
        if (grouped[i] == '.') {
            if (sinceDot == 0 || sinceDot > 3 || (seenDot && sinceDot != 3)) std::abort();
            seenDot = true;
            sinceDot = 0;
        } else {
            digits += grouped[i];
            ++sinceDot;
        }
    }
    if (sinceDot != 3 && seenDot) std::abort();
    if ((value < 0) != (grouped.front() == '-')) std::abort();
    if ((value < 0 ? "-" : "") + digits != std::to_string(value)) std::abort();
}

// A text cell as a spreadsheet is to read it: no control character, and a
// leading quote before what it would take for a formula.
std::string asCell(const std::string& stored) {
    std::string text = PrintableText(stored);
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
        text.insert(text.begin(), '\'');
    }
    return text;
}

// No byte of a C0 or C1 control character but, where kept, a line break.
void checkPrintable(std::string_view text, bool lineBreaks) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && !(lineBreaks && byte == '\n')) || byte == 0x7F) std::abort();
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = fuzz::splitInput({reinterpret_cast<const char*>(data), size}, 10);
    StayRow row;
    row.opened = pieces[0];
    row.closed = pieces[1];
    row.start = pieces[2];
    row.exit = pieces[3];
    row.working = pieces[4];
    row.state = pieces[5];
    row.minutes = numberFrom(pieces[6]);
    row.rate = numberFrom(pieces[7]);
    row.fee = numberFrom(pieces[8]);
    row.window = numberFrom(pieces[9]);
    row.id = static_cast<std::int64_t>(size);

    checkGrouping(row.fee);
    checkGrouping(row.minutes);

    // The export's reading of the row where it lies is the stay's own line,
    // or none when the row is no stay.
    const StayRowView view{
        row.id,         row.opened,  row.closed,        row.start,      row.exit,  row.minutes,
        row.rate,       row.fee,     row.working,       row.window,     row.state, row.shift,
        row.paidBefore, row.receipt, row.tariffVersion, row.tableClass, row.pauses};
    std::string viewLine = "x";
    const bool viewed = AppendCsvLine(viewLine, view);

    const auto stay = DecodeStay(row);
    if (viewed != stay.has_value()) std::abort();
    if (!stay) {
        if (viewLine != "x") std::abort();
        return 0;
    }
    // Only figures a stay can have, and texts without control characters.
    if (!FiguresInRange(stay->minutes, stay->rate, stay->fee) || UnreadableRow(view)) std::abort();
    checkPrintable(stay->start, false);
    checkPrintable(stay->exit, false);
    checkPrintable(stay->working, true);
    // A row taken for a stay is that stay, stored back as it was read.
    const StayRow again = EncodeStay(*stay);
    if (again.opened != row.opened || again.closed != row.closed || again.state != row.state ||
        again.start != PrintableText(row.start) || again.exit != PrintableText(row.exit) ||
        again.working != PrintableText(row.working, true) || again.minutes != row.minutes ||
        again.rate != row.rate || again.fee != row.fee || again.window != row.window ||
        DecodeStay(again) != stay) {
        std::abort();
    }
    // A sum of two never wraps: it is the true one, or refused.
    std::int64_t sum = row.minutes;
    const bool added = AddAmount(sum, row.rate);
    const __int128 exact = static_cast<__int128>(row.minutes) + row.rate;
    if (added ? sum != exact : (sum != row.minutes || exact == static_cast<std::int64_t>(exact))) {
        std::abort();
    }
    if (stay->day() != (stay->closed ? stay->closed->date : stay->opened.date)) std::abort();

    // Its CSV line reads back field for field.
    std::string line;
    AppendCsvLine(line, *stay);
    if (viewLine != "x" + line) std::abort();
    const std::vector<std::string> fields = readCsvLine(line);
    const std::vector<std::string> expected = {row.opened,
                                               row.closed,
                                               asCell(row.start),
                                               asCell(row.exit),
                                               std::to_string(row.minutes),
                                               std::to_string(row.rate),
                                               std::to_string(row.fee),
                                               row.state,
                                               std::to_string(row.window)};
    if (fields != expected) std::abort();
    return 0;
}
