// One counter of a hall, as its own process with its own HOME and SQLite
// file, for the tests with a real server. It keeps stays' changes in its
// outbox as the ledger would, on a connection of its own, while the sync
// worker sends and copies on another. Commands on standard input, a line each:
//
//   bill N TABLE   N stays opened and billed at TABLE, each one transaction
//   void N         voids N of the stays it billed since it started
//   state          "state connected=C connects=K waiting=W cursor=S hall=H made=M offset=O"
//                  (O: the clock's lead on the server's, in whole seconds)
//   dump           "change SEQ ID COUNTER KIND RECEIPT MADE_AT" for each copied change,
//                  then "end"
//
// Settings from $HOME/.config/Tarmuno/Tarmuno.conf; the store is argv[1];
// argv[2], when given, the poll's interval in milliseconds, so a test can
// tell what a notification brought from what the poll did.
#include "tarmuno/hall.hpp"
#include "tarmuno/ui/server/hall_sync.hpp"
#include "tarmuno/ui/server/sqlite_hall_store.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"
#include "tarmuno/uuid7.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>

using namespace tarmuno;
using namespace tarmuno::ui;

namespace {

void Say(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: hall_counter STORE [POLL_MS]\n";
        return 2;
    }
    SyncTiming timing;
    if (argc == 3) timing.poll = std::chrono::milliseconds(std::atoll(argv[2]));
    QtSettingsStore settingsStore;
    QString problem;
    const std::optional<ServerSettings> settings = ReadServerSettings(settingsStore, problem);
    if (!settings) {
        std::cerr << "no server: " << problem.toStdString() << '\n';
        return 2;
    }
    // The ledger's connection, as the window's thread would hold it: its
    // stays and their changes go in one transaction.
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        std::cerr << argv[1] << ": " << sqlite3_errmsg(db) << '\n';
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const auto exec = [db](const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    auto outbox = std::make_unique<SqliteHallStore>(db);
    if (!outbox->ready()) {
        std::cerr << outbox->trouble() << '\n';
        return 1;
    }
    HallSync sync(*settings, QString::fromLocal8Bit(argv[1]), timing);
    bool connected = false;
    int connects = 0;
    QObject::connect(sync.worker(), &HallSyncWorker::stateChanged, &app,
                     [&](bool now, qint64, qint64) {
                         if (now && !connected) ++connects;
                         connected = now;
                     });
    qint64 offset = 0;
    QObject::connect(sync.worker(), &HallSyncWorker::clockOffset, &app,
                     [&](qint64 milliseconds) { offset = milliseconds; });
    QObject::connect(sync.worker(), &HallSyncWorker::trouble, &app, [](const QString& text) {
        std::cerr << "trouble: " << text.toStdString() << '\n';
    });
    sync.start();

    Uuid7Generator ids([] { return QRandomGenerator::system()->generate64(); });
    const std::string counter = settings->counter.toStdString();
    std::deque<std::string> billed;
    std::int64_t made = 0;

    const auto change = [&](const std::string& stay, std::string_view kind, std::int64_t table) {
        HallChange c;
        c.id = ids.nextText(QDateTime::currentMSecsSinceEpoch());
        c.stayId = stay;
        c.counter = counter;
        c.kind = std::string(kind);
        c.table = table;
        c.madeAt = QDateTime::currentSecsSinceEpoch();
        return c;
    };

    std::string pendingInput;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    const auto run = [&](const std::string& line) {
        char verb[16] = {};
        long long n = 0, table = 1;
        const int fields = std::sscanf(line.c_str(), "%15s %lld %lld", verb, &n, &table);
        const std::string command = fields >= 1 ? verb : "";
        if (command == "bill") {
            for (long long i = 0; i < n; ++i) {
                const std::string stay = ids.nextText(QDateTime::currentMSecsSinceEpoch());
                if (!exec("BEGIN IMMEDIATE"))
                    return Say(std::string("error ") + sqlite3_errmsg(db));
                HallChange opened = change(stay, kChangeOpened, table);
                HallChange closed = change(stay, kChangeBilled, table);
                closed.amount = 50000 * (1 + (made % 20));
                const std::optional<std::string> receipt = outbox->takeReceipt(counter);
                closed.receipt = receipt.value_or("");
                if (!receipt || !outbox->add(opened) || !outbox->add(closed) || !exec("COMMIT")) {
                    exec("ROLLBACK");
                    return Say("error " + outbox->trouble());
                }
                made += 2;
                billed.push_back(stay);
                sync.sendNow();
            }
            Say("ok");
        } else if (command == "void") {
            for (long long i = 0; i < n && !billed.empty(); ++i) {
                HallChange voided = change(billed.front(), kChangeVoided, table);
                voided.body = "müşteri itiraz etti";
                if (!outbox->add(voided)) return Say("error " + outbox->trouble());
                billed.pop_front();
                ++made;
                sync.sendNow();
            }
            Say("ok");
        } else if (command == "state") {
            Say("state connected=" + std::to_string(connected) + " connects=" +
                std::to_string(connects) + " waiting=" + std::to_string(outbox->pendingCount()) +
                " cursor=" + std::to_string(outbox->cursor()) + " hall=" +
                std::to_string(outbox->hallChanges().size()) + " made=" + std::to_string(made) +
                " offset=" + std::to_string((offset + (offset < 0 ? -500 : 500)) / 1000));
        } else if (command == "dump") {
            std::string out;
            for (const HallChange& c : outbox->hallChanges())
                out += "change " + std::to_string(c.serverSeq) + ' ' + c.id + ' ' + c.counter +
                       ' ' + c.kind + ' ' + (c.receipt.empty() ? "-" : c.receipt) + ' ' +
                       std::to_string(c.madeAt) + '\n';
            std::cout << out;
            Say("end");
        } else {
            Say("error unknown command");
        }
    };
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pendingInput.append(buffer, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pendingInput.find('\n')) != std::string::npos) {
            const std::string line = pendingInput.substr(0, end);
            pendingInput.erase(0, end + 1);
            run(line);
        }
    });
    const int status = app.exec();
    outbox.reset();
    sqlite3_close(db);
    return status;
}
