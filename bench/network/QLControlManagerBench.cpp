#include "network/QLControlManager.h"

#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/network/QLControlBenchSupport.h"

namespace control_manager_bench {

namespace {

using namespace quorlane;

using bench::EngineControls;
using bench::kVariables;

// A knob or MIDI write inside a batch: the mail is already out, so this is the lock-free path
// (two atomic operations and a flag test) that the message and MIDI threads take.
void BM_QLControlManager_setControlValue(benchmark::State& state)
{
    EngineControls engine;
    QLControlManager& manager = engine.manager;
    double value = 0.0;
    for (auto _ : state)
    {
        value = value < 1.0 ? value + 0.001 : 0.0;
        manager.setControlValue(5, value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QLControlManager_setControlValue);

// The control work of one render call: pick up a batch that moved the 16 variables of the
// engine's table (callbacks offline), then close every ramp. Items are render calls.
void BM_QLControlManager_pickUpAndCloseRamps(benchmark::State& state)
{
    EngineControls engine;
    QLControlManager& manager = engine.manager;
    double value = 0.0;
    for (auto _ : state)
    {
        value = value < 1.0 ? value + 0.01 : 0.0;
        for (int v = 0; v < kVariables; ++v)
            manager.setControlValue(static_cast<std::uint16_t>(4 + v), value);
        engine.root.handleAllMessages(QLTHREAD_AUDIO);
        manager.completeTransitions();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QLControlManager_pickUpAndCloseRamps);

}   // namespace

}   // namespace control_manager_bench
