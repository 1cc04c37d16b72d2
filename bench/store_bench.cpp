// What the settings store costs per call on the disk it runs on: a read, a
// write of the value already stored (what most of start-up does), and a
// write that changes it; then a whole start-up and one rate change on
// settings files that are large, or hold the rate many times over.
#include "tarmuno/calculator.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/memory_window.hpp"
#include "tarmuno/ui/settings/qt_settings_store.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using tarmuno::ui::QtSettingsStore;

struct Store {
    Store() {
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        ok = store.write("Tarmuno", "Genel", "SaatÜcreti", "500000") &&
             store.write("Tarmuno", "Genel", "Takip", "1");
    }
    QTemporaryDir folder;
    QtSettingsStore store;
    bool ok = false;
};

void BM_Read(benchmark::State& state) {
    Store s;
    for (auto _ : state) benchmark::DoNotOptimize(s.store.read("Tarmuno", "Genel", "SaatÜcreti"));
    if (!s.ok || s.store.read("Tarmuno", "Genel", "SaatÜcreti") != "500000")
        state.SkipWithError("store failed");
}
BENCHMARK(BM_Read);

void BM_WriteTheStoredValue(benchmark::State& state) {
    Store s;
    bool ok = s.ok;
    for (auto _ : state) ok = s.store.write("Tarmuno", "Genel", "Takip", "1") && ok;
    if (!ok) state.SkipWithError("store failed");
}
BENCHMARK(BM_WriteTheStoredValue);

void BM_WriteANewValue(benchmark::State& state) {
    Store s;
    bool ok = s.ok;
    int rate = 0;
    for (auto _ : state) {
        rate = rate % 1000 + 1;
        ok = s.store.write("Tarmuno", "Genel", "SaatÜcreti", std::to_string(rate * 50000)) && ok;
    }
    if (!ok) state.SkipWithError("store failed");
}
BENCHMARK(BM_WriteANewValue)->Unit(benchmark::kMicrosecond);

// "[Genel]", the rate on `duplicates` lines, the tracking, then comment
// lines up to `commentBytes`.
QByteArray bulkyFile(qsizetype duplicates, qsizetype commentBytes) {
    QByteArray file = "[Genel]\n";
    file.reserve(commentBytes + duplicates * 24 + 64);
    for (qsizetype n = 0; n < duplicates; ++n)
        file +=
            "Saat\xC3\x9C"
            "creti=600000\n";
    file += "Takip=0\n";
    const QByteArray comment = "; " + QByteArray(77, 'x') + '\n';
    while (file.size() < commentBytes) file += comment;
    return file;
}

// The program's start-up, or its first rate change after it, on that file;
// the file is made again before each round.
void runOnBulkyFile(benchmark::State& state, bool change) {
    const QByteArray contents = bulkyFile(state.range(0), state.range(1) << 20);
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    QDir(folder.path()).mkpath(QStringLiteral("Tarmuno"));
    const QString path = folder.filePath(QStringLiteral("Tarmuno/Tarmuno.conf"));
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(path);
        ok = file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && ok;
        file.close();
        tarmuno::MemoryWindow window;
        QtSettingsStore store;
        tarmuno::ManualClock clock;
        tarmuno::RecordingMessages messages;
        tarmuno::Calculator calculator{window, store, clock, messages};
        window.attach(calculator);
        if (change) window.load();
        state.ResumeTiming();
        if (change) {
            window.clickUp();
        } else {
            window.load();
        }
        ok = ok && window.text(tarmuno::TextField::SaatUcreti) == (change ? "650000" : "600000") &&
             messages.notices.empty();
    }
    if (!ok) state.SkipWithError("store failed");
}
void BM_StartOnBulkyFile(benchmark::State& state) { runOnBulkyFile(state, false); }
void BM_RateChangeOnBulkyFile(benchmark::State& state) { runOnBulkyFile(state, true); }
BENCHMARK(BM_StartOnBulkyFile)
    ->ArgNames({"duplicates", "MiB"})
    ->ArgsProduct({{100000}, {5, 10}})
    ->Args({1, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RateChangeOnBulkyFile)
    ->ArgNames({"duplicates", "MiB"})
    ->ArgsProduct({{100000}, {5, 10}})
    ->Args({1, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
