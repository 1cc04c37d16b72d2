// One running program per user and display. The first start holds a lock
// file for as long as it runs and listens on a local socket beside it; a
// later start on the same display finds the lock held, asks the running one
// over the socket to come forward, and ends. The kernel drops the lock with
// the process however it ends, so a socket left by a killed program blocks
// nothing: whoever holds the lock replaces it.
//
// The display's lock keeps one program a display; the ledger's keeps one a
// ledger, whatever the display and wherever no socket can be made: a lock
// file in the ledger's own folder, held (a POSIX lock, which the ledger
// itself asks after before every write) for as long as the program runs.
#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

namespace tarmuno::ui {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        First,        // this program runs, and later starts hand over to it
        Alone,        // nowhere private to meet: runs as if it were first, on its own
        HandedOver,   // another program runs and has been asked forward
        Unreachable,  // another program holds the display but does not answer
    };

    // `folder`: where the lock and the socket live, from privateFolder();
    // `display`: names the display among the user's, from displayKey().
    SingleInstance(QString folder, const QString& display);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the display, or hands over to the program that has it, waiting
    // up to `waitMs` for one that is starting or ending.
    Claim claim(int waitMs = 10000);

    // No more hand-overs, for a program on its way out: a start from now on
    // waits until the lock is free and then runs by itself.
    void stopListening();

    enum class LedgerClaim {
        Held,     // this program writes the ledger
        Taken,    // another live program does
        Unusable, // the lock is no plain file of the user's, or cannot be made
    };
    // Takes the ledger's lock `lockFile` (from ledgerLockFile()), waiting up
    // to `waitMs` for a program that is ending. Held when there is no
    // ledger folder at all (no home): then nothing is written anywhere.
    LedgerClaim holdLedger(const QString& lockFile, int waitMs = 3000);
    // The ledger's lock: defter.kilit beside defter.sqlite, as the ledger
    // names it; empty with no home folder.
    static QString ledgerLockFile();

    // The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is
    // the user's own and closed to others, else /tmp/tarmuno-<uid>, made so
    // (0700). Empty when neither can be had safely.
    static QString privateFolder();
    // `platform`: Qt's platform name; `displayArgument`: -display, if given.
    // The same for every way of naming one display (":0", ":0.0", "unix:0").
    static QString displayKey(const QString& platform,
                              const std::optional<QString>& displayArgument);

signals:
    // A later start asked for the program: bring its window forward.
    void activationRequested();

private:
    bool listen();
    bool handOver(int waitMs);
    void accept();

    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    int ledgerFd_ = -1;
    int serverFd_ = -1;
    QSocketNotifier* incoming_ = nullptr;
};

}  // namespace tarmuno::ui
