// Cost of the work done on every keystroke and tick, and of a whole start-up.
// A wrong result fails the run (exit status 1), so the test run notices it.
#include "tarmuno/fee.hpp"
#include "tarmuno/in_memory_program.hpp"
#include "tarmuno/tariff.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace tarmuno;

bool wrongResult = false;

void expect(benchmark::State& state, const std::string& got, const char* wanted) {
    if (got == wanted) return;
    wrongResult = true;
    std::fprintf(stderr, "wrong result: %s instead of %s\n", got.c_str(), wanted);
    state.SkipWithError("wrong result");
}

void BM_UcretHesapla(benchmark::State& state) {
    InMemoryProgram program;
    program.window.setText(TextField::SaatUcreti, "550000");
    program.window.setText(TextField::Baslangic, "09:47");
    program.window.setText(TextField::Cikis, "13:12");
    for (auto _ : state) {
        program.calculator.UcretHesapla();
        benchmark::ClobberMemory();
    }
    expect(state, program.window.text(TextField::Ucret), "1900000");
    expect(state, program.window.feeExplanation(), "3 sa 25 dk × 550000 ≈ 1879166,67 → 1900000");
}
BENCHMARK(BM_UcretHesapla);

// The pricing alone, without the fields around it.
void BM_PriceStay(benchmark::State& state) {
    std::string fee;
    for (auto _ : state) {
        fee = PriceStay("09:47", "13:12", "550000").fee;
        benchmark::DoNotOptimize(fee);
    }
    expect(state, fee, "1900000");
}
BENCHMARK(BM_PriceStay);

// A long day at one table: ten hourly bands, the house rate either side and
// four breaks make a bill of 20 parts.
void BM_PriceTwentyParts(benchmark::State& state) {
    Tariff tariff;
    tariff.name = "Saatlik";
    tariff.version = 3;
    tariff.houseRate = 500000;
    for (int hour = 8; hour < 18; ++hour) {
        tariff.bands.push_back({"Saat " + std::to_string(hour), kEveryDay, std::nullopt, hour * 60,
                                hour * 60 + 60, 300000 + hour * 10000});
    }
    tariff.firstBlock = 60;
    tariff.step = 15;
    tariff.tolerance = 3;
    tariff.minimum = 100000;
    tariff.pauseRate = 50000;
    const auto at = [](int hour, int minute) { return DateTime{{2026, 12, 25}, hour, minute, 0}; };
    StayEvents stay{at(7, 30), at(18, 37), {}, {}};
    for (const int hour : {9, 11, 13, 15}) stay.pauses.push_back({at(hour, 20), at(hour, 35)});
    const FixedZone istanbul(180);
    Bill bill;
    for (auto _ : state) {
        bill = price(stay, tariff, istanbul);
        benchmark::DoNotOptimize(bill);
    }
    expect(state, std::to_string(bill.parts.size()), "20");
    expect(state, bill.trace.back(),
           "Oynanan 607 dk · ücretlendirilen 615 dk · Tarife \"Saatlik\" s.3 → 4.500.000 TL");
}
BENCHMARK(BM_PriceTwentyParts);

void BM_StartUp(benchmark::State& state) {
    std::string fee;
    for (auto _ : state) {
        InMemoryProgram program;
        program.clock.set(9, 47, 12);
        program.storeValue(kRateKey, "550000");
        program.storeValue(kTrackingKey, "1");
        program.window.load();
        fee = program.window.text(TextField::Ucret);
        benchmark::DoNotOptimize(fee);
    }
    expect(state, fee, "0");  // start and exit are the same time
}
BENCHMARK(BM_StartUp);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return wrongResult ? 1 : 0;
}
