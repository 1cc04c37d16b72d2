#include "tarmuno/hall.hpp"

#include "tarmuno/utf8.hpp"
#include "tarmuno/uuid7.hpp"

namespace tarmuno {

bool IsCounterName(std::string_view name) {
    if (name.empty() || name.size() > 16) return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string ReceiptNumber(std::string_view counter, std::int64_t number) {
    std::string digits = std::to_string(number < 0 ? 0 : number);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    std::string text(counter);
    text += '-';
    text += digits;
    return text;
}

std::string ChangeProblem(const HallChange& change) {
    if (!ParseUuid(change.id)) return "id is no UUID";
    if (!ParseUuid(change.stayId)) return "stay id is no UUID";
    if (!IsCounterName(change.counter)) return "no counter name";
    if (change.kind != kChangeOpened && change.kind != kChangeBilled &&
        change.kind != kChangeVoided && change.kind != kChangeRemoved &&
        change.kind != kChangeMoved && change.kind != kChangeShiftClosed)
        return "unknown kind";
    if (change.table < 1) return "table below 1";
    if (change.amount < 0) return "negative amount";
    if (change.body.size() > 4000 || !IsValidUtf8(change.body)) return "bad body";
    if (!change.receipt.empty()) {
        const std::string prefix = change.counter + '-';
        if (change.receipt.size() > 32 || change.receipt.rfind(prefix, 0) != 0)
            return "receipt of another counter";
        for (std::size_t i = prefix.size(); i < change.receipt.size(); ++i)
            if (change.receipt[i] < '0' || change.receipt[i] > '9') return "bad receipt";
        if (change.receipt.size() == prefix.size()) return "bad receipt";
    }
    return {};
}

}  // namespace tarmuno
