#include "engine/QLRendererManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/engine/QLRendererManagerTestSupport.h"

namespace quorlane {
namespace renderer_manager_concurrency_test {

using namespace std::chrono_literals;

// Generous bound for waiting on another thread: reached only when something is broken.
constexpr auto kGenerous = 10s;

class QLRendererManagerConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handle = h.addRenderer();
        h.loadAndStart(handle, 0, QLRendererTestPatches::constant(h.engine()));
        h.render(2);   // a part sounds: a new load must wait for the old patch's fade
    }
    QLPatchRenderer& renderer() { return *h.manager.getRenderer(handle); }
    /** Spins (yielding) until pred holds or the generous bound has passed. */
    template <class Pred>
    static bool eventually(Pred pred)
    {
        const auto deadline = std::chrono::steady_clock::now() + kGenerous;
        while (!pred())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    QLRendererManagerHarness h;
    std::int64_t handle = 0;
};

// The host stops rendering (suspended, bypassed) while a load waits for its fade: the event
// thread keeps retrying, yet stopping it returns within the stop wait, and the load is kept:
// once a block is rendered, one pass completes it.
TEST_F(QLRendererManagerConcurrency, StopWhileALoadWaitsForAFadeThatNoBlockRenders)
{
    QLCompletionRecord record;
    h.post(h.makeEvent(QLEVENT_LOAD_PATCH, handle, 0, 44, QLRendererTestPatches::tone(h.engine()), &record));
    ASSERT_EQ(h.thread.start(), 0);
    ASSERT_TRUE(eventually([&] { return renderer().getEditPhase() == QLPatchRenderer::kEditFading; }));

    h.thread.stop(QLEventThread::kStopWaitMs);
    EXPECT_FALSE(h.thread.isRunning());   // ended and joined within the stop wait
    EXPECT_EQ(record.calls.load(), 0);
    EXPECT_EQ(h.events.getQueuedEventCount(QLTHREAD_EVENT), 1);

    h.render();
    EXPECT_EQ(h.thread.processPass(0), QLRESULT_ACCEPTED);
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(record.last.load(), QLRESULT_OK);
    EXPECT_EQ(renderer().getPatchOperatorCount(0), 3);
}

// The load runs on the event thread while this thread renders blocks as the host's audio
// thread does; it completes once, with 1, and the new patch is in the slot.
TEST_F(QLRendererManagerConcurrency, LoadCompletesOnTheEventThreadWhileBlocksRender)
{
    QLCompletionRecord record;
    ASSERT_EQ(h.thread.start(), 0);
    h.post(h.makeEvent(QLEVENT_LOAD_PATCH, handle, 0, 44, QLRendererTestPatches::tone(h.engine()), &record));
    EXPECT_TRUE(eventually([&] {
        h.render();
        return record.calls.load() > 0;
    }));
    h.thread.stop(QLEventThread::kStopWaitMs);
    EXPECT_FALSE(h.thread.isRunning());
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(record.last.load(), QLRESULT_OK);
    EXPECT_EQ(renderer().getPatchOperatorCount(0), 3);
    EXPECT_EQ(renderer().getEditPhase(), QLPatchRenderer::kEditIdle);
}

}   // namespace renderer_manager_concurrency_test
}   // namespace quorlane
