// Cost of the work done on every keystroke and tick, and of a whole start-up.
#include "tarmuno/in_memory_program.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tarmuno;

void BM_UcretHesapla(benchmark::State& state) {
    InMemoryProgram program;
    program.window.setText(TextField::SaatUcreti, "550000");
    program.window.setText(TextField::Baslangic, "09:47");
    program.window.setText(TextField::Cikis, "13:12");
    for (auto _ : state) {
        program.calculator.UcretHesapla();
        benchmark::ClobberMemory();
    }
    if (program.window.text(TextField::Ucret) != "1900000") state.SkipWithError("wrong fee");
}
BENCHMARK(BM_UcretHesapla);

void BM_StartUp(benchmark::State& state) {
    for (auto _ : state) {
        InMemoryProgram program;
        program.clock.set(9, 47, 12);
        program.storeValue(kRateKey, "550000");
        program.storeValue(kTrackingKey, "1");
        program.window.load();
        benchmark::DoNotOptimize(program.window.text(TextField::Ucret));
    }
}
BENCHMARK(BM_StartUp);

}  // namespace

BENCHMARK_MAIN();
