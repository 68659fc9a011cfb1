// One table of every operator class: a block of 256 frames at 48 kHz with every input routed
// (a 440 Hz sine between 0.1 and 0.9, so control inputs read about 0.5 and triggers rise 440
// times a second) and the class's default settings, in frames per second. Run it with
//   ql_operators_bench --benchmark_filter=BM_QLOperator_processIO
// to see the costliest classes side by side; the per-class files measure their special paths.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"
#include "network/QLOpExecDesc.h"
#include "operators/QLOpAdsrEnvelope.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpDelay.h"
#include "operators/QLOpEnvFollower.h"
#include "operators/QLOpExponential.h"
#include "operators/QLOpFreqTweaker.h"
#include "operators/QLOpGate.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpNoise.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpPassThrough.h"
#include "operators/QLOpPitchTracker.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpPulseWidthModulator.h"
#include "operators/QLOpQuethra.h"
#include "operators/QLOpRouter.h"
#include "operators/QLOpSampleHold.h"
#include "operators/QLOpSampler.h"
#include "operators/QLOpSignalShaper.h"
#include "operators/QLOpSmoother.h"
#include "operators/QLOpSum.h"
#include "operators/QLOpTimeSequencer.h"
#include "operators/QLOpValueSequencer.h"

namespace operator_classes_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

constexpr int kMaxPorts = QLOpExecDesc::kMaxPorts;

using MakeOperator = std::unique_ptr<QLOperator> (*)(const QLRenderEngineAttributes*);

template <class Op>
std::unique_ptr<QLOperator> make(const QLRenderEngineAttributes* engine)
{
    return std::make_unique<Op>(engine);
}

struct BenchClass
{
    const char* name;
    MakeOperator makeOp;
    int inputs = -1;    // ports set with setPortCount (-1: the class's own count)
    int passed = -1;    // input blocks passed (-1: the input count; the host input takes channels)
    int outputs = -1;   // output blocks passed (-1: the output count; the Output writes channels)
};

const BenchClass kClasses[] = {
    {"AdsrEnvelope", make<QLOpAdsrEnvelope>},
    {"Biquad", make<QLOpBiquad>},
    {"ConstantPcm", make<QLOpConstantPcm>},
    {"Delay", make<QLOpDelay>},
    {"EnvFollower", make<QLOpEnvFollower>},
    {"Exponential", make<QLOpExponential>},
    {"FreqTweaker", make<QLOpFreqTweaker>},
    {"Gate", make<QLOpGate>},
    {"Input", make<QLOpInput>, -1, 2},
    {"MidiKeyIn", make<QLOpMidiKeyIn>},
    {"Noise", make<QLOpNoise>},
    {"Oscillator", make<QLOpOscillator>},
    {"OutputThreeGroups", make<QLOpOutput>, 13, -1, 2},
    {"PassThrough", make<QLOpPassThrough>},
    {"PitchTracker", make<QLOpPitchTracker>},
    {"ProductOfFour", make<QLOpProduct>, 4},
    {"PulseWidthModulator", make<QLOpPulseWidthModulator>},
    {"Quethra", make<QLOpQuethra>},
    {"Router", make<QLOpRouter>},
    {"SampleHold", make<QLOpSampleHold>},
    {"Sampler", make<QLOpSampler>},
    {"SignalShaper", make<QLOpSignalShaper>},
    {"Smoother", make<QLOpSmoother>},
    {"SumOfFour", make<QLOpSum>, 4},
    {"TimeSequencer", make<QLOpTimeSequencer>},
    {"ValueSequencer", make<QLOpValueSequencer>},
};

void BM_QLOperator_processIO(benchmark::State& state, const BenchClass& c)
{
    BenchEngine engine;
    const std::unique_ptr<QLOperator> op = c.makeOp(&engine);
    if (c.inputs >= 0)
        op->setPortCount(QLIODIR_INPUT, c.inputs);
    op->init(1);

    const int inputs = std::min(c.passed >= 0 ? c.passed : op->getPortCount(QLIODIR_INPUT), kMaxPorts);
    const int outputs = std::min(c.outputs >= 0 ? c.outputs : op->getPortCount(QLIODIR_OUTPUT), kMaxPorts);
    std::vector<double> input(kFrames);
    for (int j = 0; j < kFrames; ++j)
        input[static_cast<std::size_t>(j)] = 0.5 + 0.4 * std::sin(2.0 * 3.141592653589793 * 440.0 * j / 48000.0);
    QLOpExecDesc desc;   // every input routed, as the voice describes it
    for (int p = 0; p < kMaxPorts; ++p)
        desc.inputAddrs.setItemAt(p, p + 1);
    BenchBlocks blocks(outputs);
    for (int p = 0; p < inputs; ++p)
        blocks.route(p, input);
    timeBlocks(state, blocks, [&] { blocks.process(*op, &desc); });
}

const bool kRegistered = [] {
    for (const BenchClass& c : kClasses)
        benchmark::RegisterBenchmark((std::string("BM_QLOperator_processIO/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { BM_QLOperator_processIO(state, c); });
    return true;
}();

}   // namespace

}   // namespace operator_classes_bench
