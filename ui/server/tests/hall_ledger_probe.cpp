// A counter of a hall as the program is one: the ledger with its counter
// set and the room's link to the server, in a process of its own with its
// own HOME. Commands on standard input, a line each:
//
//   open TABLE   a stay opened now at TABLE: "ok ID"
//   bill ID      that stay billed now: "ok RECEIPT"
//   close        a shift close: "closed N", or "refused waiting=W"
//   state        "state connected=C waiting=W"
//   others       the other counters' open tables: "others K2:5 K3:1", by table
//
// argv[1], when given: the heartbeat's and first retry's interval in ms.
#include "../../ledger/hall_link.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/ledger/sqlite_ledger.hpp"
#include "tarmuno/ui/platform/qt_platform.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

using namespace tarmuno;
using namespace tarmuno::ui;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SyncTiming timing;
    if (argc == 2) {
        timing.heartbeat = timing.firstRetry = std::chrono::milliseconds(std::atoll(argv[1]));
        timing.lastRetry = timing.heartbeat * 2;
    }
    QtSettingsStore store;
    QString problem;
    const std::optional<ServerSettings> settings = ReadServerSettings(store, problem);
    if (!settings) {
        std::cerr << "no server: " << problem.toStdString() << '\n';
        return 2;
    }
    RecordingMessages messages;
    const std::string path = SqliteLedger::fileName();
    SqliteLedger ledger(path, messages);
    ledger.setCounter(settings->counter.toStdString());
    ledger.open();
    QtHallLink link(*settings, path, timing);
    const QtClock clock;
    std::map<std::int64_t, Stay> open;

    const auto say = [](const std::string& line) { std::cout << line << std::endl; };
    const auto run = [&](const std::string& line) {
        char verb[16] = {};
        long long n = 0;
        std::sscanf(line.c_str(), "%15s %lld", verb, &n);
        const std::string command = verb;
        const DateTime now = clock.now();
        // Each stay an hour long by its fields, so its fee follows the rule.
        char hhmm[8], before[8];
        std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", now.hour, now.minute);
        std::snprintf(before, sizeof before, "%02d:%02d", (now.hour + 23) % 24, now.minute);
        if (command == "open") {
            Stay stay;
            stay.opened = now;
            stay.start = before;
            stay.exit = hhmm;
            stay.rate = 500000;
            stay.window = static_cast<int>(n);
            if (!ledger.save(stay)) return say("error " + ledger.trouble());
            link.sendNow();
            open[stay.id] = stay;
            say("ok " + std::to_string(stay.id));
        } else if (command == "bill" && open.contains(n)) {
            Stay stay = open[n];
            stay.closed = now;
            stay.exit = hhmm;
            stay.minutes = 60;
            stay.fee = 500000;
            stay.working = "1 sa 0 dk × 500000 = 500000 → 500000";
            if (!ledger.save(stay)) return say("error " + ledger.trouble());
            link.sendNow();
            open.erase(n);
            say("ok " + settings->counter.toStdString() + "-" + std::to_string(stay.receipt));
        } else if (command == "close") {
            const std::optional<ShiftReport> pending = ledger.pendingShift(now, 0);
            if (pending && pending->waitingForServer != 0)
                return say("refused waiting=" + std::to_string(pending->waitingForServer));
            const std::optional<ShiftReport> closed = ledger.closeShift(now, 0, 0, 0);
            if (!closed) return say("error close");
            link.sendNow();
            say("closed " + std::to_string(closed->number));
        } else if (command == "state") {
            const HallLink::State state = link.state();
            say("state connected=" + std::to_string(state.connected) +
                " waiting=" + std::to_string(state.waiting));
        } else if (command == "others") {
            std::string listed = "others";
            for (const HallLink::OtherTable& table : link.othersOpen())
                listed += " " + table.counter + ":" + std::to_string(table.table);
            say(listed);
        } else {
            say("error unknown command");
        }
    };
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            run(line);
        }
    });
    return app.exec();
}
