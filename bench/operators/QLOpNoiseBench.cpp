#include "operators/QLOpNoise.h"

#include <vector>

#include <benchmark/benchmark.h>

#include "core/QLRandom.h"
#include "network/QLOpExecDesc.h"

namespace op_noise_bench {

namespace {

constexpr int kFrames = 256;

// One block of noise. range(0): 0 white, 1 brown (interval unconnected), 2 modulated with the
// interval input connected (1 ms, gliding).
void BM_QLOpNoise_processIO(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpNoise op(&engine);
    op.setAttributeEnumValue(quorlane::QLOpNoise::kAttrNoiseType, mode == 1 ? 1 : 0);
    op.setAttributeBooleanValue(quorlane::QLOpNoise::kAttrInterpolate, 1);
    op.init(1);
    quorlane::QLRandom::getInstance()->setSeed(1234);   // fixed seed

    quorlane::QLOpExecDesc desc;   // what the voice passes: which inputs are routed
    desc.inputAddrs.setItemAt(quorlane::QLOpNoise::kInDeviation, 1);
    desc.inputAddrs.setItemAt(quorlane::QLOpNoise::kInInterval, mode == 2 ? 2 : -1);

    const std::vector<double> deviation(kFrames, 0.01);
    const std::vector<double> interval(kFrames, 1.0);
    std::vector<double> output(kFrames);
    const double* in[2] = {deviation.data(), interval.data()};
    double* out[1] = {output.data()};
    for (auto _ : state)
    {
        op.processIO(2, in, 1, out, kFrames, &desc);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpNoise_processIO)->Arg(0)->Arg(1)->Arg(2);

}   // namespace

}   // namespace op_noise_bench
