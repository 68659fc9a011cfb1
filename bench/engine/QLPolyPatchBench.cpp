/*
 * Times one 256-frame block of a single voice running an eight-operator patch built in place: two
 * oscillators, noise and the pass-through's output feed a four-input sum, whose result goes
 * through a product into the pass-through and then into the Output, with a constant on the
 * Output's group signal input. The voice is built in a fixed order: add nodes, wire them, analyse
 * from the Output, complete the load and bring layer 0 online. Only then does the timed loop clear
 * both output blocks and run processIO once per iteration.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine/QLOperatorFactories.h"
#include "engine/QLPolyPatch.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpNoise.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpPassThrough.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpSum.h"

namespace poly_patch_bench {

using namespace quorlane;

namespace {

constexpr int kFrames = 256;

// One block of a voice running an 8-operator patch: two oscillators, noise and a constant
// mixed, scaled, passed through a wire with a feedback route, into the Output operator.
void BM_QLPolyPatch_processIO(benchmark::State& state)
{
    QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    registerOperatorFactories(engine);
    QLPolyPatch voice(&engine);
    voice.init(std::uint8_t(1));

    // Node indices in the order the addNode calls below add them; the makeConnection calls address
    // nodes by these names, so reordering either list rewires the patch.
    enum
    {
        kOut,
        kOscA,
        kOscB,
        kNoise,
        kConst,
        kSum,
        kProduct,
        kWire
    };
    voice.addNode(0, new QLOpOutput(&engine));
    voice.addNode(0, new QLOpOscillator(&engine));
    voice.addNode(0, new QLOpOscillator(&engine));
    voice.addNode(0, new QLOpNoise(&engine));
    voice.addNode(0, new QLOpConstantPcm(&engine));
    auto* sum = new QLOpSum(&engine);
    // Set to four inputs before the node is added, because ports 0 to 3 of the sum are each wired
    // below.
    sum->setPortCount(QLIODIR_INPUT, 4);
    voice.addNode(0, sum);
    voice.addNode(0, new QLOpProduct(&engine));
    voice.addNode(0, new QLOpPassThrough(&engine));
    voice.makeConnection(0, kOscA, 0, kSum, 0, 0);
    voice.makeConnection(0, kOscB, 0, kSum, 1, 0);
    voice.makeConnection(0, kNoise, 0, kSum, 2, 0);
    voice.makeConnection(0, kWire, 0, kSum, 3, 0);   // feedback: reads the previous block
    voice.makeConnection(0, kSum, 0, kProduct, 0, 0);
    voice.makeConnection(0, kProduct, 0, kWire, 0, 0);
    voice.makeConnection(0, kWire, 0, kOut, QLOpOutput::kInMono, 0);
    voice.makeConnection(0, kConst, 0, kOut, QLOpOutput::kInGroupSignal, 0);
    // The analysis starts at kOut, the node every route ends at, before the load is completed and
    // the layer is put online.
    voice.getPatchAnalysisInfoFromNode(0, kOut);
    voice.applyLoadCompleted(0);
    voice.setSubnetOnline(0, 0, true);

    // The inputs hold constants (0.1 left, -0.1 right) and the outputs are cleared in each
    // iteration.
    std::vector<double> left(kFrames), right(kFrames), inL(kFrames, 0.1), inR(kFrames, -0.1);
    double* out[2] = {left.data(), right.data()};
    const double* in[2] = {inL.data(), inR.data()};
    for (auto _ : state)
    {
        std::fill(left.begin(), left.end(), 0.0);   // the renderer clears its blocks
        std::fill(right.begin(), right.end(), 0.0);
        voice.processIO(2, in, 2, out, kFrames, nullptr);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // items_per_second = frames/s
}
BENCHMARK(BM_QLPolyPatch_processIO);

}   // namespace

}   // namespace poly_patch_bench
