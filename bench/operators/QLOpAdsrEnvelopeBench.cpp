#include "operators/QLOpAdsrEnvelope.h"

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
    timeTriggeredBlocks(state, op, [&](long block) { return !notes || block % 128 < 32; });
}
BENCHMARK(BM_QLOpAdsrEnvelope_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_adsr_envelope_bench
