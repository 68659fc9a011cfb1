// The output operator's voice hooks and compressor settings are called from other threads while
// the audio thread runs blocks; ThreadSanitizer checks the hand-overs, the tests check that
// nothing written is lost.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "operators/QLOpOutput.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_output_concurrency_test {

using namespace optest;

constexpr double kInput = 0.1;          // below the limiter's threshold: the output is the mix, one chunk late
constexpr int kMaxAudioBlocks = 1000;   // a 9.9 s rise gets no further than about 0.54 in this many blocks

class QLOpOutputConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(op.setAttributeContinuousValue(QLOpOutput::kAttrRiseTime, 9.9), 1);
        op.init(1);
        runner.setInput(QLOpOutput::kInMono, constantBlock(kInput));
    }

    /** Plays the audio thread until the other thread is done (or the block cap is reached). */
    void runAudioUntil(const std::atomic<bool>& done, std::latch& go)
    {
        go.arrive_and_wait();
        for (int block = 0; block < kMaxAudioBlocks && !done.load(std::memory_order_acquire); ++block)
        {
            runner.runBlock();
            (void) op.getSustainCompleted();
        }
    }

    QLTestEngine engine;
    QLOpOutput op{engine.get()};
    QLTestBlockRunner runner{op, 2};
};

TEST_F(QLOpOutputConcurrency, NoteOnDuringBlocksIsNeverLost)
{
    std::latch go(2);
    std::atomic<bool> done{false};
    std::jthread player([&] {
        go.arrive_and_wait();
        for (int i = 0; i < 2000; ++i)
        {
            op.setCompressorThreshold(0.5 + (i % 10) * 0.01);
            op.setCompressorRolloff((i % 7) * 0.5);
            op.setCompressorPreVolume(0.5 + (i % 5) * 0.1);
        }
        op.setCompressorPreVolume(1.0);
        op.setActivePartIdentifier(60, 1.0);
        done.store(true, std::memory_order_release);
    });
    runAudioUntil(done, go);
    player.join();

    // The last pre-volume may not have reached a block yet: one block glides to it, the next
    // runs at it, and the output is one chunk late.
    runner.runBlocks(3);
    for (double sample : runner.output(0))
        ASSERT_EQ(sample, kInput);   // full gain: the jump arrived
    EXPECT_EQ(op.getCompressorPreVolume(), 1.0);
}

TEST_F(QLOpOutputConcurrency, PartOffDuringBlocksStartsTheRelease)
{
    op.setPartIntensity(1.0);
    std::latch go(2);
    std::atomic<bool> done{false};
    std::jthread player([&] {
        go.arrive_and_wait();
        op.setActivePartIdentifier(64, 0.5);
        op.setPartOff();
        done.store(true, std::memory_order_release);
    });
    runAudioUntil(done, go);
    player.join();

    runner.runBlocks(11);   // the default release: 10 blocks from full gain to 0
    EXPECT_EQ(op.getSustainCompleted(), 1);
    runner.runBlock();
    for (double sample : runner.output(0))
        ASSERT_EQ(sample, 0.0);
}

}   // namespace op_output_concurrency_test
}   // namespace quorlane
