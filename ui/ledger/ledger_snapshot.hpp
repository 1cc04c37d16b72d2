// The ledger read without a writer's connection: a newer program's file
// opened only to read, and the file as --ledger and --z-raporu read it,
// in place or from a private copy, creating and changing nothing.
#pragma once

#include "ledger_schema.hpp"
#include "sqlite_support.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace tarmuno::ui {

// Opens a newer program's file only to read it, creating and changing
// nothing: while a writer's journal is there, through its shared-memory
// index, only read; else, or when that index is stale, the file as it stands.
// `kind`: what the schema check made of it.
int OpenReadOnly(const std::string& path, SqliteHandle& db, QueryDeadline& deadline,
                 std::chrono::steady_clock::time_point waitUntil, Kind& kind);

// The file read as --ledger reads it, creating and changing nothing: in
// place while no journal beside it holds anything; with a -wal, in place
// too, with a private copy of the -wal beside a private name; else, or
// when that cannot be, from a private copy of it and its journals. `read`
// gets the connection and schema version (0 for a new, empty one), the
// deadline its statements are cut short at, to start again as rows come,
// and `unchanged`, which a read that hands out what it read as it goes
// asks first: read in place, the file may be written meanwhile (a writer
// folding its journal in). When it says no, `read` stops with
// SQLITE_BUSY_SNAPSHOT; if nothing was handed out yet, the file is read
// again from a copy, else the read fails. A read that hands out nothing
// itself may be run twice. True with `read` never called when there is no
// file; false, with the reason in `problem`, when it cannot be read, is no
// ledger of the program's, changed while handed out, or `read` returns a
// code other than SQLITE_OK.
using LedgerRead = std::function<int(sqlite3* db, int version, QueryDeadline& deadline,
                                     const std::function<bool()>& unchanged)>;
bool ReadLedgerCopy(const std::string& path, std::string& problem, const LedgerRead& read,
                    std::chrono::steady_clock::duration queryTime = kQueryTime);

}  // namespace tarmuno::ui
