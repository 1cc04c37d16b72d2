// "Masalar" (Ctrl+M): every table of the window set in one window. Above the
// rows, how many tables are busy and what they run up together; a row a
// table: its number, free or busy, start, time so far, rate and running fee.
// It has no clock of its own: a row is written again when its table ticks
// or changes. A counter of a hall shows a line of its server's state, and
// below its own tables the other counters' open ones, each with its
// counter, as they come from the server.
#pragma once

#include <QList>
#include <QSet>
#include <QWidget>

#include <map>

// Beyond moc, which cannot read the standard library's C++20 headers.
#ifndef Q_MOC_RUN
#include "tarmuno/fee.hpp"
#include "tarmuno/ledger.hpp"
#endif

#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tarmuno::ui {

class WindowSet;

class TablesWindow final : public QWidget {
    Q_OBJECT

public:
    explicit TablesWindow(WindowSet& windows, QWidget* parent = nullptr);

    // The selected table's number, or 0.
    int selectedTable() const;
    void selectTable(int number);
    // Opened from table `number`'s window: its row chosen, the keys in the list.
    void showFrom(int number);
    // The busy tables' count and running total, as the large line shows them.
    QString summary() const;
    // The server's state, as its line says it; empty with no server set.
    QString serverState() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showRow(int number);
    void fitColumns();
    // What table `number` runs up now; none while it is free.
    std::optional<FeeWorking> runningAt(int number) const;
    void showSummary();
    QString spokenRow(int row) const;
    void updateButtons();
    void raiseSelected();
    void startSelected();
    void billSelected();
    void moveSelected();
    void closeShift();
    // The server's line and the other counters' tables, as the hall has them now.
    void showHall();

    WindowSet& windows_;
    QLabel* summary_ = nullptr;
    QLabel* note_ = nullptr;  // what the last move did
    QLabel* server_ = nullptr;
    QLabel* othersCaption_ = nullptr;
    QTableWidget* others_ = nullptr;
    QTableWidget* rows_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* bill_ = nullptr;
    QPushButton* move_ = nullptr;
    QPushButton* newTable_ = nullptr;
    QPushButton* shift_ = nullptr;
    // The rows' tables: the windows', and those whose stay was left open.
    QList<int> rowNumbers_;
    QSet<int> startedHere_;  // of a hall: this counter's tables started, as last shown
    std::map<int, Stay> leftOpen_;
    bool opening_ = true;  // the list's row is read when the window opens on it
};

}  // namespace tarmuno::ui
