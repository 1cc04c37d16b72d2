// Cost of the work done on every keystroke and tick, and of a whole start-up.
#include "tarmuno/calculator.hpp"
#include "tarmuno/in_memory.hpp"
#include "tarmuno/memory_window.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tarmuno;

void BM_UcretHesapla(benchmark::State& state) {
    MemoryWindow window;
    MemorySettingsStore store;
    ManualClock clock;
    RecordingMessages messages;
    Calculator calculator(window, store, clock, messages);
    window.setText(TextField::Baslangic, "09:47");
    window.setText(TextField::Cikis, "13:12");
    window.setText(TextField::SaatUcreti, "550000");
    for (auto _ : state) {
        calculator.UcretHesapla();
        benchmark::ClobberMemory();
    }
    if (window.text(TextField::Ucret) != "1900000") state.SkipWithError("wrong fee");
}
BENCHMARK(BM_UcretHesapla);

void BM_StartUp(benchmark::State& state) {
    ManualClock clock;
    clock.set(9, 47, 12);
    for (auto _ : state) {
        MemoryWindow window;
        MemorySettingsStore store;
        store.values[{"Tarmuno", "Genel", "SaatÜcreti"}] = "550000";
        store.values[{"Tarmuno", "Genel", "Takip"}] = "1";
        RecordingMessages messages;
        Calculator calculator(window, store, clock, messages);
        window.attach(calculator);
        window.load();
        benchmark::DoNotOptimize(window.text(TextField::Ucret));
    }
}
BENCHMARK(BM_StartUp);

}  // namespace

BENCHMARK_MAIN();
