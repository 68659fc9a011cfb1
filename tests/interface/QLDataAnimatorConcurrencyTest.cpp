// The audio thread feeds visualisers while the message thread ticks, paints, switches,
// re-initialises and deletes them. AddressSanitizer sees any write into a freed visualiser or
// freed ring, ThreadSanitizer any unordered access; the allocation counter proves the audio
// side allocates nothing (and, outside ThreadSanitizer, locks nothing).

#include <atomic>
#include <cmath>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLDataAnimatorFeed.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLRecordingAnimator.h"
#include "tests/interface/QLVisualiserTestSupport.h"
#include "tests/support/QLAllocationCounter.h"

namespace data_animator_concurrency_test {

using quorlane::QLAllocationCounter;
using quorlane::QLDataAnimator;
using quorlane::QLDataAnimatorFeed;

constexpr int kBlockFrames = 256;

// A render-like thread: one 256-frame block after another through the feed's signal
// extractor callback, as the engine calls it, counting what it allocates and locks.
class QLRenderLikeThread
{
public:
    // next(block): fills the block before each push (on the render thread); allowance: the
    // blocks it may push before allow() is called (all by default).
    QLRenderLikeThread(QLDataAnimatorFeed& target, std::function<void(double*)> next,
                       long allowance = std::numeric_limits<long>::max())
        : feed(target), fill(std::move(next)), allowed(allowance)
    {
        thread = std::jthread([this] { run(); });
        started.wait();
    }

    ~QLRenderLikeThread() { stop(); }

    void stop()
    {
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    // Blocks pushed so far. Any thread.
    long getBlocks() const { return blocks.load(); }

    // From now on the thread pushes only the blocks allowed (count more than pushed so far
    // in total) and idles after them. Any thread.
    void allow(long count) { allowed.store(getBlocks() + count); }

    // Waits, running the message loop (so the visualisers' own timers tick too), until the
    // thread has pushed `count` more blocks. Message thread.
    bool waitForBlocks(long count) const
    {
        const long target = getBlocks() + count;
        return quorlane::test::pumpMessagesUntil([&] { return getBlocks() >= target; }, 30000);
    }

    long allocations = -1;   // read after stop()
    long locks = -1;

private:
    void run()
    {
        std::vector<double> block(kBlockFrames);   // before counting starts
        QLAllocationCounter counter;
        started.count_down();
        while (running.load())
        {
            if (blocks.load() >= allowed.load())
            {
                std::this_thread::yield();
                continue;
            }
            fill(block.data());
            QLDataAnimatorFeed::signalExtractor(&feed, 1, nullptr, nullptr, block.data(), kBlockFrames);
            blocks.fetch_add(1);
            std::this_thread::yield();   // the rest of a render call
        }
        allocations = counter.getAllocations();
        locks = counter.getLocks();
    }

    QLDataAnimatorFeed& feed;
    std::function<void(double*)> fill;
    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::atomic<long> allowed;
    std::latch started{1};
    std::jthread thread;
};

// A sine that runs on from block to block, with a non-finite sample now and then.
std::function<void(double*)> sineWithGlitches()
{
    return [phase = 0.0, count = 0L](double* block) mutable {
        for (int i = 0; i < kBlockFrames; ++i)
        {
            block[i] = std::sin(phase);
            phase = std::fmod(phase + 0.0625, 6.283185307179586);
        }
        if (++count % 7 == 0)
            block[count % kBlockFrames] = std::nan("");
    };
}

void expectAudioSideWasClean(const QLRenderLikeThread& render)
{
    EXPECT_EQ(render.allocations, 0);
    if (QLAllocationCounter::canCountLocks())
    {
        EXPECT_EQ(render.locks, 0);
    }
}

// Every kind in turn, the way the main window switches them: created, init(1), shown, played
// and fed; then replaced in one of three ways while blocks keep coming: switched away in the
// feed and deleted; deleted while still registered; or init(0) while registered (its storage
// freed under the feed), then deleted.
TEST(QLDataAnimatorConcurrency, VisualisersAreSwitchedAndDeletedWhileFed)
{
    QLDataAnimatorFeed feed;
    QLRenderLikeThread render(feed, sineWithGlitches());
    std::unique_ptr<QLDataAnimator> shown;
    std::unique_ptr<quorlane::test::QLScopedVisualiserColours> colours;
    for (int round = 0; round < 18; ++round)
    {
        SCOPED_TRACE(round);
        auto next = quorlane::test::makeVisualiser(round);
        auto nextColours = std::make_unique<quorlane::test::QLScopedVisualiserColours>(*next);
        next->setSize(194, 122);
        next->init(1);
        next->setPlayMode(1);
        switch (round % 3)
        {
        case 0:
            feed.setAnimator(next.get());
            if (shown != nullptr)
                shown->init(0);
            break;
        case 1:
            break;   // the old one is deleted while still registered (below)
        default:
            if (shown != nullptr)
                shown->init(0);   // its ring is freed while it stays registered
            ASSERT_TRUE(render.waitForBlocks(2));
            break;
        }
        colours.reset();
        shown.reset();
        colours = std::move(nextColours);
        shown = std::move(next);
        feed.setAnimator(shown.get());
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(render.waitForBlocks(2));
            shown->timerCallback();
            quorlane::test::paintComponent(*shown);
        }
    }
    render.stop();
    colours.reset();
    shown.reset();
    EXPECT_EQ(feed.getAnimator(), nullptr);
    EXPECT_GT(render.getBlocks(), 18 * 6);
    expectAudioSideWasClean(render);
}

// The attractor's ring size (8467 bytes, not whole samples) under a concurrent feed of counted
// samples: whatever each side sees of the other's half-published spans, every sample that
// arrives is one that was written, whole, and they arrive in order (a full ring drops blocks,
// so gaps are allowed). init(0) and init(1) in between start the ring afresh.
TEST(QLDataAnimatorConcurrency, CountedSamplesArriveWholeAndInOrder)
{
    QLDataAnimatorFeed feed;
    QLRenderLikeThread render(
        feed, [next = 0.0](double* block) mutable {
            for (int i = 0; i < kBlockFrames; ++i)
                block[i] = next++;
        },
        0);
    quorlane::test::QLRecordingAnimator recorder(12, 8 * 44100);
    recorder.init(1);
    recorder.setPlayMode(1);
    feed.setAnimator(&recorder);
    // Counted samples must stay exact and below the visualisers' clamp: the thread pushes
    // only the blocks allowed, and the ticks run while it pushes them.
    for (int round = 0; round < 60; ++round)
    {
        // The thread idles here (it has pushed every block allowed), so the count read before
        // the allowance is the one the allowance counts from: read after it, a block pushed in
        // between would put the target one past what is allowed, and the loop would never end.
        const long target = render.getBlocks() + 1 + round % 3;
        render.allow(1 + round % 3);
        while (render.getBlocks() < target)
            recorder.timerCallback();
        if (round % 20 == 19)
        {
            recorder.init(0);
            recorder.init(1);
            recorder.setPlayMode(1);
        }
    }
    feed.setAnimator(nullptr);
    recorder.timerCallback();
    render.stop();

    ASSERT_FALSE(recorder.samples.empty());
    EXPECT_EQ(recorder.partialCalls, 0);
    for (std::size_t i = 0; i < recorder.samples.size(); ++i)
    {
        const double sample = recorder.samples[i];
        ASSERT_EQ(sample, std::floor(sample)) << "torn sample at " << i;
        if (i > 0)
        {
            ASSERT_GT(sample, recorder.samples[i - 1]) << "out of order at " << i;
        }
    }
    expectAudioSideWasClean(render);
}

}   // namespace data_animator_concurrency_test
