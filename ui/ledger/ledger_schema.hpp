// What the ledger file's second schema adds to the first, and the few
// SQLite pieces the shift's part of the ledger shares with the rest.
#pragma once

#include <sqlite3.h>

#include <string>

namespace tarmuno::ui {

// Run inside the transaction that makes or migrates the file. Events are
// only ever appended: the program has no statement that changes or deletes
// one. A stay a close covered carries its Z report's number and is never
// written again; the partial index keeps the stays no close has covered yet
// at hand however long the history grows.
inline constexpr const char* kSchemaV2 =
    "ALTER TABLE kalislar ADD COLUMN vardiya INTEGER;"
    "CREATE INDEX kalislar_muhursuz ON kalislar(id) WHERE vardiya IS NULL;"
    "CREATE TABLE olaylar("
    " id INTEGER PRIMARY KEY,"
    " zaman TEXT NOT NULL,"
    " tur TEXT NOT NULL,"
    " kalis INTEGER,"
    " masa INTEGER,"
    " onceki_masa INTEGER,"
    " pencere INTEGER,"
    " tutar INTEGER,"
    " neden TEXT,"
    " vardiya INTEGER);"
    "CREATE INDEX olaylar_kalis ON olaylar(kalis);"
    "CREATE TABLE vardiyalar("
    " no INTEGER PRIMARY KEY,"
    " acilis TEXT,"
    " kapanis TEXT NOT NULL,"
    " kalis INTEGER NOT NULL,"
    " toplam INTEGER NOT NULL,"
    " kasa INTEGER NOT NULL,"
    " beklenen INTEGER NOT NULL,"
    " sayilan INTEGER NOT NULL,"
    " fark INTEGER NOT NULL,"
    " rapor TEXT NOT NULL);"
    "PRAGMA user_version = 2;";

// The stay's columns as a row is read, in the order DecodeStay's row takes
// them; a first-schema file has no Z report column.
std::string StayColumns(int version);

// The file opened only to read it, as --ledger opens it.
int OpenLedgerReadOnly(const std::string& path, sqlite3*& db, int& version);

}  // namespace tarmuno::ui
