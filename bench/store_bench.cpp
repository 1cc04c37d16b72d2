// What the settings store costs per call on the disk it runs on: a read, a
// write of the value already stored (what most of start-up does), and a
// write that changes it.
#include "tarmuno/ui/qt_settings_store.hpp"

#include <QCoreApplication>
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
