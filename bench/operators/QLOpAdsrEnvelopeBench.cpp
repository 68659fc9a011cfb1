#include "operators/QLOpAdsrEnvelope.h"

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace op_adsr_envelope_bench {

namespace {

constexpr int kFrames = 256;

// One block of the ADSR envelope on a noise signal. range(0): 0 holds the note (sustain after
// the first blocks), 1 plays a note every 128 blocks, on for 32 (so attack, decay, sustain and
// the 0.5 s release all run).
void BM_QLOpAdsrEnvelope_processIO(benchmark::State& state)
{
    const bool notes = state.range(0) != 0;
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpAdsrEnvelope op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> signal(kFrames);
    for (double& x : signal)
        x = dist(gen);
    const std::vector<double> on(kFrames, 1.0);
    const std::vector<double> off(kFrames, 0.0);
    std::vector<double> scaled(kFrames), envelope(kFrames);
    double* out[2] = {scaled.data(), envelope.data()};
    long block = 0;
    for (auto _ : state)
    {
        const bool held = !notes || block % 128 < 32;
        const double* in[2] = {signal.data(), held ? on.data() : off.data()};
        op.processIO(2, in, 2, out, kFrames, nullptr);
        ++block;
        benchmark::DoNotOptimize(scaled.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpAdsrEnvelope_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_adsr_envelope_bench
