// What one keystroke and one huge paste cost in the real window, from the
// key event to the new fee, and what "Masalar" adds to the tables' ticks. A
// wrong result fails the run (exit status 1).
#include "tarmuno/in_memory.hpp"
#include "tarmuno/in_memory_ledger.hpp"
#include "tarmuno/texts.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"
#include "tarmuno/ui/window_set/tables_window.hpp"
#include "tarmuno/ui/window_set/window_set.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace tarmuno;

// Kept outside any benchmark's State, so one mismatch still reaches main's return value after the
// remaining benchmarks have run.
bool wrongResult = false;

// The benchmarks call this after their timing loop, so the comparison adds nothing to the measured
// time.
void expect(benchmark::State& state, const QString& got, const QString& wanted) {
    if (got == wanted) return;
    wrongResult = true;
    std::fprintf(stderr, "wrong result: %s instead of %s\n", qPrintable(got), qPrintable(wanted));
    state.SkipWithError("wrong result");
}

// Members are destroyed in reverse order: the form goes first, while the messages, clock and store
// it was opened with still exist, and the folder goes last.
struct Window {
    Window() {
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        clock.set(10, 0);
        form = ui::Table::open(store, clock, messages);
        form->show();
        // The form owns these fields; the pointers are borrowed and end with it.
        exit = form->findChild<QLineEdit*>(QStringLiteral("Çıkış"));
        start = form->findChild<QLineEdit*>(QStringLiteral("Başlangıç"));
        fee = form->findChild<QLineEdit*>(QStringLiteral("Ücret"));
    }
    QTemporaryDir folder;
    ui::QtSettingsStore store;
    ManualClock clock;
    RecordingMessages messages;
    std::unique_ptr<ui::Form01> form;
    QLineEdit* exit = nullptr;
    QLineEdit* start = nullptr;
    QLineEdit* fee = nullptr;
};

// The field swings between "09:0" and "09:05". The Backspace restores the text, so every iteration
// starts from the same state and the fee checked at the end is the one for "09:0".
void BM_Keystroke(benchmark::State& state) {
    Window window;
    window.start->setFocus();
    window.start->setText(QStringLiteral("09:0"));
    for (auto _ : state) {
        QTest::keyClick(window.start, Qt::Key_5);
        QTest::keyClick(window.start, Qt::Key_Backspace);
    }
    // Two keys per iteration, so 1000 iterations count as 2000 items and the rate is per key.
    state.SetItemsProcessed(state.iterations() * 2);
    expect(state, window.fee->text(), QStringLiteral("500000"));
}
BENCHMARK(BM_Keystroke);

// The field keeps the first 32767 characters, so the minute piece is "xx".
void BM_PasteHundredThousandCharacters(benchmark::State& state) {
    Window window;
    // 2 + 99996 + 2 makes 100000 characters. The two texts differ in their leading hour, so each
    // setText is a real change; setting an equal text would not emit textChanged.
    const QString pasted = QStringLiteral("11") + QString(99996, u'x') + QStringLiteral("30");
    const QString other = QStringLiteral("12") + QString(99996, u'x') + QStringLiteral("30");
    bool flip = false;
    for (auto _ : state) {
        window.exit->setText((flip = !flip) ? pasted : other);
    }
    // flip tells which text went in last: after an odd number of iterations it is true and "11..."
    // stands in the field, after an even number "12...".
    expect(state, window.fee->text(), flip ? QStringLiteral("500000") : QStringLiteral("1000000"));
    expect(state, QString::number(window.exit->text().size()), QStringLiteral("32767"));
}
BENCHMARK(BM_PasteHundredThousandCharacters);

// Twenty busy tables tick once each, a minute apart so every fee and the
// total change; with the overview open (1) or not (0). The overview's cost
// of a tick is the difference, shared by the 20 tables' ticks.
void BM_TwentyBusyTablesTick(benchmark::State& state) {
    constexpr int kTables = 20;
    MemorySettingsStore store;
    store.values[{"Tarmuno", "Genel", "Takip"}] = "1";
    ManualClock clock;
    clock.set(10, 0);
    RecordingMessages messages;
    MemoryLedger ledger;
    QTemporaryDir folder;
    ui::WindowSet windows(
        [&](int number) {
            auto window = ui::Table::open(store, clock, messages, number);
            ui::Table::of(*window)->keepStaysIn(ledger);
            return window;
        },
        folder.path() + "/pencereler");
    windows.openRemembered();
    for (int number = 2; number <= kTables; ++number) windows.open(windows.window(1));
    std::vector<QTimer*> timers;
    for (const int number : windows.numbers()) {
        windows.window(number)->findChild<QLineEdit*>(QStringLiteral("Başlangıç"))
            ->setText(QStringLiteral("09:00"));
        timers.push_back(windows.window(number)->findChild<QTimer*>(QStringLiteral("Timer1")));
    }
    ui::TablesWindow* overview = state.range(0) ? windows.showTables() : nullptr;
    for (auto _ : state) {
        clock.advance(60);
        for (QTimer* timer : timers) QMetaObject::invokeMethod(timer, "timeout");
    }
    state.counters["table ticks"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kTables), benchmark::Counter::kIsRate);
    if (overview) {
        const FeeWorking* working = windows.table(1)->shown();
        expect(state, overview->summary(),
               QStringLiteral("Dolu masa: 20   Toplam: %1")
                   .arg(QString::fromStdString(AmountText(working->feeAmount * kTables))));
    }
}
BENCHMARK(BM_TwentyBusyTablesTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The platform is read when QApplication is built, so this has to come first. The temporary
    // home is declared before the application and is thus removed after it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return wrongResult ? 1 : 0;
}
