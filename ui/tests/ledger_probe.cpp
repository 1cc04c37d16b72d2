// The ledger in a process of its own, so tests can run several at once, as
// another user, on a full disk, and kill one mid-write.
//   ledger_probe closes TAG COUNT [SECONDS]
//                                   records COUNT closed stays, starts TAG-1..; a refused
//                                   one is kept and tried again at each later chance, as
//                                   the window does, and for up to SECONDS after the last;
//                                   prints "failed=N notices=M waits=W", N counting stays
//                                   never stored, W the chances whose wait ran out
//   ledger_probe hammer TAG         records closed stays until killed, printing each
//                                   one's number once its save has returned
//   ledger_probe hall-hammer TAG COUNTER
//                                   the same as counter COUNTER of a hall: each stay
//                                   and its change for the server written together
//   ledger_probe open              opens the ledger to write, as the program's start does
//                                   (a first-schema file is migrated), prints "open"
//   ledger_probe disk-full          saves while $TARMUNO_ENOSPC_UNDER refuses writes,
//                                   then after it is cleared; prints what happened
//   ledger_probe hold-ledger        takes the ledger's lock as the program's start does,
//                                   prints held, taken or unusable, and holds it until
//                                   its input ends
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/platform/single_instance.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

using namespace tarmuno;

namespace {

Stay closedStay(const std::string& start) {
    Stay stay;
    stay.opened = {{2026, 12, 24}, 9, 0, 0};
    stay.closed = DateTime{{2026, 12, 24}, 10, 0, 0};
    stay.start = start;
    stay.exit = "10:00";
    stay.minutes = 60;
    stay.rate = 500000;
    stay.fee = 500000;
    stay.working = "1 sa 0 dk × 500000 = 500000 → 500000";
    return stay;
}

}  // namespace

int main(int argc, char** argv) {
    RecordingMessages messages;
    ui::SqliteLedger ledger(ui::SqliteLedger::fileName(), messages);
    const auto is = [&](const char* command, int arguments) {
        return argc == arguments + 2 && std::strcmp(argv[1], command) == 0;
    };
    if (is("closes", 2) || is("closes", 3)) {
        // As the window does: a stay it could not write is kept, and what
        // is kept is written, oldest first, at every later chance.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::seconds(argc == 5 ? std::atol(argv[4]) : 0);
        std::deque<Stay> kept;
        int waitsRanOut = 0;
        const auto chance = [&] {
            while (!kept.empty() && ledger.save(kept.front())) kept.pop_front();
            if (!kept.empty()) ++waitsRanOut;
        };
        for (long i = 1; i <= std::atol(argv[3]); ++i) {
            kept.push_back(closedStay(std::string(argv[2]) + "-" + std::to_string(i)));
            chance();
        }
        while (!kept.empty() && std::chrono::steady_clock::now() < until) chance();
        std::printf("failed=%zu notices=%zu waits=%d\n", kept.size(), messages.notices.size(),
                    waitsRanOut);
        for (const auto& notice : messages.notices) std::fprintf(stderr, "%s\n", notice.c_str());
        return 0;
    }
    if (is("hammer", 1) || is("hall-hammer", 2)) {
        if (argc == 4) ledger.setCounter(argv[3]);
        for (long i = 1;; ++i) {
            Stay stay = closedStay(std::string(argv[2]) + "-" + std::to_string(i));
            if (ledger.save(stay)) {
                std::printf("%ld\n", i);
                std::fflush(stdout);
            }
        }
    }
    if (is("open", 0)) {
        ledger.open();
        std::printf("open\n");
        return 0;
    }
    if (is("hold-ledger", 0)) {
        ui::SingleInstance instance{QString(), QString()};
        const auto claim = instance.holdLedger(ui::SingleInstance::ledgerLockFile(), 300);
        std::printf("%s\n", claim == ui::SingleInstance::LedgerClaim::Held    ? "held"
                            : claim == ui::SingleInstance::LedgerClaim::Taken ? "taken"
                                                                              : "unusable");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    if (is("disk-full", 0)) {
        Stay first = closedStay("dolu-1");
        Stay second = closedStay("dolu-2");
        const bool refused = !ledger.save(first) && !ledger.save(second);
        const std::size_t notices = messages.notices.size();
        ::unsetenv("TARMUNO_ENOSPC_UNDER");
        const bool later = ledger.save(first) && ledger.save(second);
        std::printf("refused=%d notices=%zu later=%d rows=%zu\n", refused, notices, later,
                    ledger.day({2026, 12, 24}).size());
        return 0;
    }
    std::fprintf(stderr, "usage: ledger_probe closes TAG COUNT | hammer TAG | hall-hammer TAG COUNTER | "
                         "open | disk-full | "
                         "hold-ledger\n");
    return 2;
}
