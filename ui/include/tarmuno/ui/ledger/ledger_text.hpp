// The ledger as `--ledger` and `--z-raporu` print it, and the tariff's
// command line. A module of its own,
// linked to QtCore and SQLite alone, so the command line maps none of the
// libraries the window needs (the room's module has its windows).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace tarmuno::ui {

class LedgerText {
public:
    virtual ~LedgerText() = default;
    // Raised whenever the interface below changes, so that a module of
    // another build is refused rather than called.
    static constexpr int kInterface = 3;

    // With `hall` (--salon), the whole hall's day from this counter's copy
    // of the others' changes: --z-raporu then takes a day, as --ledger does,
    // for `number`.
    virtual int printLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                            int dayStart, bool hall) const = 0;
    virtual int printShiftReport(const std::optional<std::string>& number, std::FILE* out,
                                 std::FILE* err, bool hall, int dayStart) const = 0;
    // --fiyat, --yeniden-hesapla and --tarife-yukle.
    virtual int printPrice(const std::string& from, const std::string& until,
                           const std::optional<std::string>& tableClass, std::FILE* out,
                           std::FILE* err) const = 0;
    virtual int printRecomputed(const std::optional<std::string>& day, std::FILE* out,
                                std::FILE* err, int dayStart) const = 0;
    virtual int loadTariff(const std::string& path, std::FILE* out, std::FILE* err) const = 0;
};

// The module beside the program, loaded on the first call and kept; nothing
// when it cannot be loaded, with the reason in `problem`.
const LedgerText* ledgerText(std::string* problem = nullptr);

}  // namespace tarmuno::ui
