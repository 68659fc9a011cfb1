#include "operators/QLOpValueSequencer.h"

#include <vector>

#include <benchmark/benchmark.h>

namespace op_value_sequencer_bench {

namespace {

constexpr int kFrames = 256;

// One block of a value sequencer stepped every 16 samples through 16 quantised values, with
// smoothing.
void BM_QLOpValueSequencer_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpValueSequencer op(&engine);
    std::vector<double> values(16);
    for (int i = 0; i < 16; ++i)
        values[static_cast<std::size_t>(i)] = (i - 8) / 8.5;
    op.setAttributeFloatArrayValues(quorlane::QLOpValueSequencer::kAttrStageValues, 16, values.data());
    op.init(1);

    std::vector<double> trigger(kFrames, 0.0);
    for (std::size_t j = 0; j < trigger.size(); j += 16)
        trigger[j] = 1.0;
    const std::vector<double> quantization(kFrames, 0.1), smoothing(kFrames, 0.5), start(kFrames, 0.0),
        end(kFrames, 1.0);
    std::vector<double> value(kFrames), stage(kFrames);
    const double* in[5] = {trigger.data(), quantization.data(), smoothing.data(), start.data(), end.data()};
    double* out[2] = {value.data(), stage.data()};
    for (auto _ : state)
    {
        op.processIO(5, in, 2, out, kFrames, nullptr);
        benchmark::DoNotOptimize(value.data());
        benchmark::DoNotOptimize(stage.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpValueSequencer_processIO);

}   // namespace

}   // namespace op_value_sequencer_bench
