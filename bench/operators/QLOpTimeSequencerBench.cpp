#include "operators/QLOpTimeSequencer.h"

#include <vector>

#include <benchmark/benchmark.h>

#include "network/QLOpExecDesc.h"

namespace op_time_sequencer_bench {

namespace {

constexpr int kFrames = 256;

// One block of a time sequencer with routed rate and offsets. range(0): 0 stages of about half
// a second (nearly every block is a quiet one), 1 stages of 64 samples (four pulses and stage
// changes in every block).
void BM_QLOpTimeSequencer_processIO(benchmark::State& state)
{
    const bool busy = state.range(0) != 0;
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpTimeSequencer op(&engine);
    const std::vector<double> intervals(16, busy ? 0.0 : 0.7);
    op.setAttributeFloatArrayValues(quorlane::QLOpTimeSequencer::kAttrStageIntervals, 16, intervals.data());
    op.init(1);

    quorlane::QLOpExecDesc desc;   // what the voice passes: every input routed
    for (int p = 0; p < 3; ++p)
        desc.inputAddrs.setItemAt(p, p + 1);
    const std::vector<double> rate(kFrames, 1.0), start(kFrames, 0.0), end(kFrames, 1.0);
    std::vector<double> pulse(kFrames), stage(kFrames);
    const double* in[3] = {rate.data(), start.data(), end.data()};
    double* out[2] = {pulse.data(), stage.data()};
    for (auto _ : state)
    {
        op.processIO(3, in, 2, out, kFrames, &desc);
        benchmark::DoNotOptimize(pulse.data());
        benchmark::DoNotOptimize(stage.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpTimeSequencer_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_time_sequencer_bench
