#include "tarmuno/hall.hpp"

#include "tarmuno/ledger.hpp"

#include "tarmuno/utf8.hpp"
#include "tarmuno/uuid7.hpp"

#include <cstdio>
#include <map>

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

std::string TimeFrom(int hour, int minute) {
    // The last word said: the minutes' unless they are none, then the hour's;
    // its ones unless they are none, then its tens ("on", "yirmi", ...).
    static const char* const ones[] = {"dan", "den", "den", "ten", "ten",
                                       "ten", "dan", "den", "den", "dan"};
    static const char* const tens[] = {"dan", "dan", "den", "dan", "tan", "den"};
    const int said = minute != 0 ? minute : hour;
    const char* suffix = said % 10 != 0 ? ones[said % 10] : tens[(said / 10) % 6];
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d'%s", hour, minute, suffix);
    return text;
}

std::string HallStateText(bool connected, std::int64_t waiting, int sinceHour, int sinceMinute,
                          std::string_view problem) {
    if (connected) return "sunucu: bağlı";
    std::string text = "sunucu yok";
    if (!problem.empty()) text += " — " + std::string(problem);
    if (waiting > 0) {
        text += (problem.empty() ? " — " : "; ") + std::to_string(waiting) + " kayıt bekliyor, " +
                TimeFrom(sinceHour, sinceMinute) + " beri";
    }
    return text;
}

std::vector<HallStay> HallStays(const std::vector<HallChange>& changes) {
    std::vector<HallStay> stays;
    std::map<std::string, std::size_t, std::less<>> at;
    std::vector<bool> gone;
    for (const HallChange& change : changes) {
        if (change.kind == kChangeShiftClosed) continue;
        auto found = at.find(change.stayId);
        if (found == at.end()) {
            found = at.emplace(change.stayId, stays.size()).first;
            stays.push_back({change.stayId, change.counter, change.table, change.madeAt, 0, 0, {},
                             kStateAcik});
            gone.push_back(false);
        }
        HallStay& stay = stays[found->second];
        stay.table = change.table;
        gone[found->second] = change.kind == kChangeRemoved;
        if (change.kind == kChangeBilled) {
            stay.state = kStateKapandi;
            stay.closed = change.madeAt;
            stay.amount = change.amount;
            stay.receipt = change.receipt;
        } else if (change.kind == kChangeVoided) {
            stay.state = kStateIptal;
            stay.amount = change.amount;
        } else if (change.kind == kChangeOpened || change.kind == kChangeMoved) {
            if (stay.state != kStateAcik) stay.closed = 0;
            stay.state = kStateAcik;
            stay.amount = change.amount;
        }
    }
    std::vector<HallStay> kept;
    for (std::size_t i = 0; i < stays.size(); ++i)
        if (!gone[i]) kept.push_back(std::move(stays[i]));
    return kept;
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
