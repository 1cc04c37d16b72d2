// The command line's side of the ledger: printing, with the ledger's own code.
#include "hall_print.hpp"
#include "tarmuno/ui/ledger/ledger_text.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"

#include <QtGlobal>

namespace tarmuno::ui {
namespace {

class Text final : public LedgerText {
public:
    int printLedger(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                    int dayStart, bool hall) const override {
        return hall ? PrintHallLedger(SqliteLedger::fileName(), day, dayStart, out, err)
                    : PrintLedger(day, out, err, dayStart);
    }
    int printShiftReport(const std::optional<std::string>& number, std::FILE* out,
                         std::FILE* err, bool hall, int dayStart) const override {
        return hall ? PrintHallReport(SqliteLedger::fileName(), number, dayStart, out, err)
                    : PrintShiftReport(number, out, err);
    }
    int printPrice(const std::string& from, const std::string& until,
                   const std::optional<std::string>& tableClass, std::FILE* out,
                   std::FILE* err) const override {
        return PrintPrice(from, until, tableClass, out, err);
    }
    int printRecomputed(const std::optional<std::string>& day, std::FILE* out, std::FILE* err,
                        int dayStart) const override {
        return PrintRecomputed(day, out, err, dayStart);
    }
    int loadTariff(const std::string& path, std::FILE* out, std::FILE* err) const override {
        return LoadTariff(path, out, err);
    }
};

}  // namespace
}  // namespace tarmuno::ui

// The module's one entry, when the program was built against the same interface.
extern "C" Q_DECL_EXPORT const tarmuno::ui::LedgerText* tarmunoLedgerText(int interface) {
    static const tarmuno::ui::Text text;
    return interface == tarmuno::ui::LedgerText::kInterface ? &text : nullptr;
}
