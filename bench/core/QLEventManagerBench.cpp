/*
 * Measures one audio-thread pass of processEvents. Each iteration takes four free events, sets
 * priority 3 on each, enqueues them for QLTHREAD_AUDIO, posts one mail message through the
 * handler, then processes that thread's queue.
 */
#include "core/QLEventManager.h"

#include <benchmark/benchmark.h>

namespace event_manager_bench {

namespace {

using namespace quorlane;

// Registers with the manager on construction and ignores every reset, mail message and event, so
// the time measured is the manager's own.
class NullHandler : public QLEventHandler
{
public:
    explicit NullHandler(QLEventManager* manager) : QLEventHandler(manager)
    {
        registerParentMessageInterest();
        manager->addEventHandler(this);
    }
    void reset() override {}
    void handleQLMailMessage(int) override {}
    QLRESULT handleEvent(QLEvent*) override { return QLRESULT_OK; }
};

// The render call's category-4 pass: a few engine events and the control manager's mail per
// block. Items are events.
void BM_QLEventManager_processEvents(benchmark::State& state)
{
    constexpr int kEventsPerBlock = 4;
    QLEventManager manager;
    manager.addConsumerThread(QLTHREAD_EVENT);
    manager.addConsumerThread(QLTHREAD_AUDIO);
    manager.init(1);
    NullHandler handler(&manager);
    for (auto _ : state)
    {
        for (int k = 0; k < kEventsPerBlock; ++k)
        {
            QLEvent* event = manager.getFreeEvent();
            event->setEventPriority(3);
            manager.enqueueEvents(QLTHREAD_AUDIO, 1, &event);
        }
        handler.postQLMailMessage(1, QLTHREAD_AUDIO, 2);
        benchmark::DoNotOptimize(manager.processEvents(QLTHREAD_AUDIO, 0));
    }
    // The posted mail message is not counted as an item.
    state.SetItemsProcessed(state.iterations() * kEventsPerBlock);
}
BENCHMARK(BM_QLEventManager_processEvents);

}   // namespace

}   // namespace event_manager_bench
