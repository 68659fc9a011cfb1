#include "operators/QLOpMidiKeyIn.h"

#include <vector>

#include <benchmark/benchmark.h>

#include "network/QLControlValue.h"

namespace op_midi_key_in_bench {

namespace {

constexpr int kFrames = 256;

// One block of the key input with a held note and a pitch control: both outputs ramped and
// smoothed. range(0) = 1 runs it in percussive mode (the decay's power per block).
void BM_QLOpMidiKeyIn_processIO(benchmark::State& state)
{
    quorlane::QLRenderEngineAttributes engine;
    engine.sampleRate = 48000.0;
    quorlane::QLOpMidiKeyIn op(&engine);
    op.setAttributeBooleanValue(quorlane::QLOpMidiKeyIn::kAttrPercussive, static_cast<std::uint8_t>(state.range(0)));
    op.setAttributeContinuousValue(quorlane::QLOpMidiKeyIn::kAttrDecayRate, 1.0);
    quorlane::QLControlValue pitchControl;
    pitchControl.setValue(0.6);
    pitchControl.handleChange();
    op.setPitchControlValue(&pitchControl);
    op.init(1);
    op.setActivePartIdentifier(60, 0.8);

    std::vector<double> pitch(kFrames), velocity(kFrames);
    double* out[2] = {pitch.data(), velocity.data()};
    for (auto _ : state)
    {
        op.processIO(0, nullptr, 2, out, kFrames, nullptr);
        benchmark::DoNotOptimize(pitch.data());
        benchmark::DoNotOptimize(velocity.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}
BENCHMARK(BM_QLOpMidiKeyIn_processIO)->Arg(0)->Arg(1);

}   // namespace

}   // namespace op_midi_key_in_bench
