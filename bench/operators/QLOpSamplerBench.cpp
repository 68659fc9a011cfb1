#include "operators/QLOpSampler.h"

#include <algorithm>
#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_sampler_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the sampler. range(0): 0 recording (the trigger held high; the recording
// restarts whenever the capacity fills), 1 playing a one-second recording back as a loop at
// rate 1.5 over its middle half.
void BM_QLOpSampler_processIO(benchmark::State& state)
{
    const bool playing = state.range(0) == 1;
    BenchEngine engine;
    QLOpSampler op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> signal = noiseBlock(gen);
    std::vector<double> trigger(kFrames, 1.0);
    const std::vector<double> loopStart(kFrames, 0.25);   // no variable: read as 0
    const std::vector<double> loopDuration(kFrames, 0.5);
    const std::vector<double> rate(kFrames, 1.5);
    BenchBlocks blocks(1);
    blocks.route(QLOpSampler::kInSignal, signal);
    blocks.route(QLOpSampler::kInTrigger, trigger);
    blocks.route(QLOpSampler::kInLoopStart, loopStart);
    blocks.route(QLOpSampler::kInLoopDuration, loopDuration);
    blocks.route(QLOpSampler::kInRate, rate);

    if (playing)
    {
        for (int b = 0; b < 48000 / kFrames; ++b)
            blocks.process(op);
        std::fill(trigger.begin(), trigger.end(), 0.0);
        blocks.process(op);
    }
    timeBlocks(state, blocks, [&] {
        if (!playing && op.getFull() != 0)
        {
            state.PauseTiming();
            trigger[0] = 0.0;   // unlatch, then record again
            blocks.process(op);
            trigger[0] = 1.0;
            state.ResumeTiming();
        }
        blocks.process(op);
    });
}
BENCHMARK(BM_QLOpSampler_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_sampler_bench
