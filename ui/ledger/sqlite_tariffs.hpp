// The hall's tariff versions in the ledger file, beside the stays priced by
// them: each version as its file reads (TariffText), never changed once
// written, and which one new stays start with.
#pragma once

#include "ledger_file.hpp"
#include "tarmuno/tariff_store.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tarmuno::ui {

class SqliteTariffs final : public TariffStore {
public:
    explicit SqliteTariffs(LedgerFile& file) : file_(file) {}

    std::shared_ptr<const Tariff> inForce() override;
    std::shared_ptr<const Tariff> version(std::int64_t number) override;
    std::optional<std::int64_t> publish(const Tariff& edited) override;
    bool stopTariff() override;
    // What went wrong with the last call; empty when it went well.
    const std::string& trouble() const { return trouble_; }
    // Version `number`, read before, kept in the file too: a stay priced by
    // it is saved in a new ledger begun after damage was set aside, which
    // holds none of the versions yet.
    void keepHere(std::int64_t number);

    // Version `number` as the file `db` holds it: none when it holds none,
    // or when its text is no sound tariff (`problem` then says why).
    static std::shared_ptr<const Tariff> stored(sqlite3* db, std::int64_t number,
                                                std::string& problem);
    // The number of the version in force in `db` (0: none): a result code.
    static int inForceNumber(sqlite3* db, std::int64_t& number);

private:
    // Writes `number` (0: none) in force, after `before` in the same
    // transaction.
    template <typename Before>
    bool putInForce(Before&& before);

    LedgerFile& file_;
    // A version never changes, so once read it is kept.
    std::map<std::int64_t, std::shared_ptr<const Tariff>> read_;
    // The versions the file open holds, as far as known, and which opening.
    std::set<std::int64_t> here_;
    std::uint64_t hereOpening_ = 0;
    std::string trouble_;
};

}  // namespace tarmuno::ui
