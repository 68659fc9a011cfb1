#include "operators/QLOpAdsrEnvelope.h"

#include <random>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"

namespace op_adsr_envelope_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

// One block of the ADSR envelope on a noise signal. range(0): 0 holds the note (sustain after
// the first blocks), 1 plays a note every 128 blocks, on for 32 (so attack, decay, sustain and
// the 0.5 s release all run).
void BM_QLOpAdsrEnvelope_processIO(benchmark::State& state)
{
    const bool notes = state.range(0) != 0;
    BenchEngine engine;
    QLOpAdsrEnvelope op(&engine);
    op.init(1);

    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> signal = noiseBlock(gen);
    const std::vector<double> on(kFrames, 1.0);
    const std::vector<double> off(kFrames, 0.0);
    BenchBlocks blocks(2);
    blocks.route(QLOpAdsrEnvelope::kInSignal, signal);
    long block = 0;
    timeBlocks(state, blocks, [&] {
        const bool held = !notes || block % 128 < 32;
        blocks.route(QLOpAdsrEnvelope::kInTrigger, held ? on : off);
        blocks.process(op);
        ++block;
    });
}
BENCHMARK(BM_QLOpAdsrEnvelope_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_adsr_envelope_bench
