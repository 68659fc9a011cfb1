#include "operators/QLOpQuethra.h"

#include <cmath>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"
#include "network/QLOpExecDesc.h"

namespace op_quethra_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the formant filters with the quaver on. range(0): 0 series, 1 parallel;
// range(1): 0 a routed 110 Hz sawtooth-like source, 1 the internal glottal pulse at 110 Hz with
// breath (a power per sample for the pulse, and noise). range(2): 1 moves the vowel every block,
// so the four filters recompute their coefficients each time.
void BM_QLOpQuethra_processIO(benchmark::State& state)
{
    BenchEngine engine;
    QLOpQuethra op(&engine);
    op.setAttributeEnumValue(QLOpQuethra::kAttrTopology, static_cast<int>(state.range(0)));
    op.setAttributeContinuousValue(QLOpQuethra::kAttrQuaverDepth, 0.5);
    op.setAttributeContinuousValue(QLOpQuethra::kAttrQuaverRate, 5.0);
    op.setAttributeContinuousValue(QLOpQuethra::kAttrBreath, 0.2);
    op.init(1);

    const bool routed = state.range(1) == 0;
    QLOpExecDesc desc;
    desc.inputAddrs.setItemAt(QLOpQuethra::kInSource, routed ? 1 : -1);
    std::vector<double> source(kFrames), shift(kFrames, 110.0), x(kFrames, 0.2), y(kFrames, 0.7), half(kFrames, 0.5);
    for (int j = 0; j < kFrames; ++j)
        source[static_cast<std::size_t>(j)] = std::fmod(j * 110.0 / 48000.0, 1.0) * 2.0 - 1.0;
    BenchBlocks blocks(1);
    blocks.route(QLOpQuethra::kInSource, source);
    blocks.route(QLOpQuethra::kInMapX, x);
    blocks.route(QLOpQuethra::kInMapY, y);
    blocks.route(QLOpQuethra::kInArticulation, half);
    blocks.route(QLOpQuethra::kInReduction, half);
    blocks.route(QLOpQuethra::kInShift, shift);
    const bool moving = state.range(2) != 0;
    int block = 0;
    timeBlocks(state, blocks, [&] {
        if (moving)
            x[0] = (++block % 32) / 32.0;
        blocks.process(op, &desc);
    });
}
BENCHMARK(BM_QLOpQuethra_processIO)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}});

}   // namespace

}   // namespace op_quethra_bench
