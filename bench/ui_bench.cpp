// What one keystroke and one huge paste cost in the real window, from the
// key event to the new fee. A wrong result fails the run (exit status 1).
#include "tarmuno/in_memory.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"
#include "tarmuno/ui/table/table.hpp"
#include "tarmuno/ui/window/form01.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace tarmuno;

bool wrongResult = false;

void expect(benchmark::State& state, const QString& got, const QString& wanted) {
    if (got == wanted) return;
    wrongResult = true;
    std::fprintf(stderr, "wrong result: %s instead of %s\n", qPrintable(got), qPrintable(wanted));
    state.SkipWithError("wrong result");
}

struct Window {
    Window() {
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        clock.set(10, 0);
        form = ui::Table::open(store, clock, messages);
        form->show();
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

void BM_Keystroke(benchmark::State& state) {
    Window window;
    window.start->setFocus();
    window.start->setText(QStringLiteral("09:0"));
    for (auto _ : state) {
        QTest::keyClick(window.start, Qt::Key_5);
        QTest::keyClick(window.start, Qt::Key_Backspace);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    expect(state, window.fee->text(), QStringLiteral("500000"));
}
BENCHMARK(BM_Keystroke);

// The field keeps the first 32767 characters, so the minute piece is "xx".
void BM_PasteHundredThousandCharacters(benchmark::State& state) {
    Window window;
    const QString pasted = QStringLiteral("11") + QString(99996, u'x') + QStringLiteral("30");
    const QString other = QStringLiteral("12") + QString(99996, u'x') + QStringLiteral("30");
    bool flip = false;
    for (auto _ : state) {
        window.exit->setText((flip = !flip) ? pasted : other);
    }
    expect(state, window.fee->text(), flip ? QStringLiteral("500000") : QStringLiteral("1000000"));
    expect(state, QString::number(window.exit->text().size()), QStringLiteral("32767"));
}
BENCHMARK(BM_PasteHundredThousandCharacters);

}  // namespace

int main(int argc, char** argv) {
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
