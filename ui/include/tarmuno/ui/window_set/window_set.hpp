// The program's calculator windows, each numbered from 1: a window asks for
// another, closing one closes only it, and the numbers open when the program
// ended are opened again at the next start.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

// Beyond moc, which cannot read the standard library's C++20 headers.
#ifndef Q_MOC_RUN
#include "tarmuno/shift.hpp"
#include "tarmuno/tariff_store.hpp"
#endif

namespace tarmuno {
class Clock;
class Ledger;
class Messages;
class SettingsStore;
class TariffStore;
}  // namespace tarmuno

namespace tarmuno::ui {

class Form01;
class HallLink;
class Table;
class TablesWindow;
class TariffWindow;

class WindowSet final : public QObject {
    Q_OBJECT

public:
    // More would not fit a screen anyway; a state file naming more is damaged.
    static constexpr int kMaxWindows = 99;
    // Where a window goes after another when nothing else places it: the
    // rate and start fields of the one below, with their captions, stay in
    // sight.
    static constexpr QPoint kCascadeStep{32, 64};

    // Makes window `number`, started but not shown.
    using Maker = std::function<std::unique_ptr<Form01>(int number)>;
    // The windows share the program's settings store; each shows its own
    // messages, and with a ledger keeps its stays there under its number;
    // with `till`, its voids and shift closes are made there too.
    // With `tariffs`, their stays are priced by the tariff in force there.
    static Maker qtWindows(SettingsStore& store, const Clock& clock, Ledger* ledger = nullptr,
                           ShiftBook* till = nullptr, TariffStore* tariffs = nullptr);
#ifndef Q_MOC_RUN
    template <LedgerAndShiftBook Both>
    static Maker qtWindows(SettingsStore& store, const Clock& clock, Both* both) {
        if constexpr (std::derived_from<Both, TariffStore>) {
            return qtWindows(store, clock, both, both, both);
        } else {
            return qtWindows(store, clock, both, both);
        }
    }
#endif

    // `stateFile`: where the open numbers are kept between runs.
    WindowSet(Maker make, QString stateFile);
    ~WindowSet() override;
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;

    // What the window set tells the user: why no window opened, which
    // running stays came back.
    void setMessages(Messages* messages) { messages_ = messages; }

    // Opens and shows the windows open when the program last ended (window 1
    // when that is not known). False when one could not start: the program
    // is to end. Window 1 opens as the calculator does, its stay not
    // started; the others are free.
    bool openRemembered();
    // Every stay left running in `ledger` (begun today or yesterday) back in
    // its own table's window, busy, opened where it is not; the user is told
    // which came back. From then on a table number opened brings back the
    // stay left open on it ("Açık bırak"), and "Masalar" lists such stays.
    void restoreRunning(Ledger& ledger, const Clock& clock);
    // The stays left open on tables that have no window now, by table.
    std::map<int, Stay> leftOpen() const;
    // Table `number`'s window, opened for it with the stay left open on it
    // when it has none, and shown. Nothing when it could not start.
    Form01* bringBack(int number);
    // The clock restoreRunning() was given; none before.
    const Clock* clock() const { return clock_; }
    // Ctrl+Q: asks once about every busy table, then closes every window,
    // leaving their stays open.
    void quit();
    // "Taşı": table `from`'s stay goes on at table `to`, free or opened for
    // it; the ledger's row moves with it. False when nothing moved (and
    // nothing opened), with why in `why`.
    bool move(int from, int to, std::string* why = nullptr);
    // "Masalar" (Ctrl+M), made on first use; whether it is open is kept
    // beside the window numbers, and a start opens it again.
    TablesWindow* showTables();
    TablesWindow* tablesWindow() const;
    static QString tablesStateFileName(const QString& stateFile);
    bool tablesWereOpen() const;
    // Where "Tarife" and "Fiyat listesi yazdır" in every window's menus reach
    // the hall's tariff versions; while none is given they are disabled.
    // Kept, not owned: it outlives the windows.
    void setTariffStore(TariffStore* store);
    TariffStore* tariffStore() const { return tariffStore_; }
    // "Tarife", made on first use; nothing without a store.
    TariffWindow* showTariff();
    TariffWindow* tariffWindow() const;
    // Opens and shows the lowest free number, free, placed after `after`
    // where the desktop does not place windows itself. Nothing when every
    // number is taken (the user is told) or the window could not start.
    Form01* open(const Form01* after = nullptr);

    // A counter of a hall: its link to the server (none when the sync
    // could not start), or why [Sunucu] is not used. Neither with no server
    // set, and then nothing of the hall is shown.
    void setHall(HallLink* hall, const QString& problem);
    HallLink* hall() const { return hall_; }
    const QString& hallProblem() const { return hallProblem_; }

    // The open windows, by number.
    QList<int> numbers() const;
    Form01* window(int number) const;
    Table* table(int number) const;

    // $XDG_STATE_HOME/Tarmuno/pencereler, or ~/.local/state/Tarmuno/pencereler
    // when that is unset or not absolute; empty with no home folder.
    static QString stateFileName();
    // The numbers a state file holds: one a line, ascending, 1 to
    // kMaxWindows. {1} when it is missing, not a plain file, or damaged.
    static QList<int> readNumbers(const QString& file);

signals:
    // A window opened or went.
    void windowsChanged();
    // A table's state, times or fee changed; its clock ticked.
    void tableChanged(int number);
    // The hall's server or another counter's tables changed.
    void hallChanged();

private:
    HallLink* hall_ = nullptr;
    QString hallProblem_;
    Form01* openNumber(int number, const Form01* after);
    // A table opened: busy with the stay left open on it, else free.
    void welcomeBack(int number);
    // The newest open stay of each table without a window, and of table
    // `opening`, whose window is opening now.
    std::map<int, Stay> openStays(int opening) const;
    void ledgerWritten();
    void place(Form01& window, const Form01& after) const;
    void closed(int number);
    void retitle();
    void record();
    void writeRecord();

    Maker make_;
    QString stateFile_;
    std::map<int, Table*> tables_;  // each a child of its window, which goes on closing
    bool ending_ = false;  // the program is ending: what stays open is what it ended with
    QByteArray record_;    // the numbers to write
    QTimer recordLater_;   // so a new window's first paint never waits on the disk
    QTimer ledgerLater_;   // every window's Gün Defteri shows a write, once for many
    QTimer trimLater_;     // a closed window's memory given back to the system
    Messages* messages_ = nullptr;
    Ledger* ledger_ = nullptr;  // where stays left open are looked for
    const Clock* clock_ = nullptr;
    QPointer<TablesWindow> tablesWindow_;
    TariffStore* tariffStore_ = nullptr;
    QPointer<TariffWindow> tariffWindow_;
    void recordTablesOpen(bool open);
};

}  // namespace tarmuno::ui
