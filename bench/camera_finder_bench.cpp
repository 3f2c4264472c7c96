// The page's finder, natively: what one keystroke costs (the typed text so far matched against
// every name and Model string of the camera table, the suggestions as the page's JSON), a card's
// JSON, and a reading's Make/Model looked up. The page itself must answer a keystroke in 16 ms;
// WebAssembly in a browser runs such code a few times slower than this.
//
//   bench_camera_finder [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cameras/camera_c_api.h"
#include "cameras/camera_card.h"
#include "cameras/camera_match.h"

namespace {

// What a person types, one keystroke at a time: every prefix of these.
const std::vector<std::string> kTyped = {"Rebel T7i", "α7 IV", "nikon z6 mark ii", "E-M5 Mark II", "Lumix GH4",
                                         "xt4", "5D Mark IV", "8000D", "D85O", "zzzz"};

std::vector<std::string> keystrokes()
{
    std::vector<std::string> out;
    for (const auto& t : kTyped)
        for (std::size_t n = 1; n <= t.size(); ++n) out.push_back(t.substr(0, n));
    return out;
}

// One keystroke, through the C function the page calls: text into the module's buffer, JSON out.
void BM_Keystroke(benchmark::State& state)
{
    const auto typed = keystrokes();
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& t = typed[i++ % typed.size()];
        char* buffer = tb_camera_text(static_cast<unsigned>(t.size()));
        std::copy(t.begin(), t.end(), buffer);
        benchmark::DoNotOptimize(tb_camera_suggest(static_cast<unsigned>(t.size()), 8));
    }
    state.SetLabel(std::to_string(typed.size()) + " prefixes of 10 names, 8 suggestions");
}
BENCHMARK(BM_Keystroke);

// The slowest keystroke: one letter, which begins a form of hundreds of bodies.
void BM_KeystrokeOneLetter(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(suggestionsJson(suggestCameras("e", 8)));
}
BENCHMARK(BM_KeystrokeOneLetter);

// The longest text considered: 200 characters that match nothing.
void BM_Keystroke200Characters(benchmark::State& state)
{
    const std::string typed(200, 'q');
    for (auto _ : state) benchmark::DoNotOptimize(suggestCameras(typed, 8));
}
BENCHMARK(BM_Keystroke200Characters);

void BM_CardJson(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(cameraCardJson(cameraCard(*findCamera("Canon EOS 80D"))));
}
BENCHMARK(BM_CardJson);

void BM_CardForModel(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(cameraCardJson(cameraCardForModel("Canon", "Canon EOS Rebel T8i")));
}
BENCHMARK(BM_CardForModel);

} // namespace

// The first call also reads the table's text into records and builds every string's match form:
// timed once, before the benchmarks (a one-off cost, on the page's first keystroke or card).
int main(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    *tb_camera_text(1) = 'R';
    benchmark::DoNotOptimize(tb_camera_suggest(1, 8));
    const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
    std::printf("first call (table read, match forms built): %.2f ms\n", first.count());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
