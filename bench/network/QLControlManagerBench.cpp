#include "network/QLControlManager.h"

#include <cstdint>

#include <benchmark/benchmark.h>

#include "core/QLEventHandler.h"
#include "network/QLRenderEngineAttributes.h"

namespace {

using namespace quorlane;

constexpr int kEngineControls = 353;   // the engine's table
constexpr int kVariables = 16;

/** Stands for the event manager: category-4 mail waits for the render side. */
class AudioMailRoot : public QLEventHandler
{
public:
    AudioMailRoot() : QLEventHandler(nullptr) {}
    void reset() override {}
    void handleQLMailMessage(int) override {}
    void activateMailService(QLThreadCategory) override {}
};

// A knob or MIDI write inside a batch: the mail is already out, so this is the lock-free path
// (two atomic operations and a flag test) that the message and MIDI threads take.
void BM_QLControlManager_setControlValue(benchmark::State& state)
{
    AudioMailRoot root;
    QLRenderEngineAttributes attributes;
    QLControlManager manager(&root, &attributes);
    manager.init(1, kEngineControls);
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
    AudioMailRoot root;
    QLRenderEngineAttributes attributes;
    QLControlManager manager(&root, &attributes);
    manager.init(1, kEngineControls);
    double value = 0.0;
    for (auto _ : state)
    {
        value = value < 1.0 ? value + 0.01 : 0.0;
        for (int v = 0; v < kVariables; ++v)
            manager.setControlValue(static_cast<std::uint16_t>(4 + v), value);
        root.handleAllMessages(QLTHREAD_AUDIO);
        manager.completeTransitions();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QLControlManager_pickUpAndCloseRamps);

} // namespace
