// The MIDI key input's note hook against its block processing: notes played on another thread
// while blocks run reach the blocks whole, and the last one played stands.

#include "operators/QLOpMidiKeyIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <thread>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_midi_key_in_concurrency_test {

using namespace optest;

TEST(QLOpMidiKeyInConcurrency, NotesFromAnotherThreadArriveWholeAndTheLastStands)
{
    QLTestEngine engine;
    QLOpMidiKeyIn op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);

    constexpr int kNotes = 20000;   // small: TSan runs 5-15 times slower
    std::latch go(2);
    std::atomic<bool> playing{true};
    std::jthread player([&] {
        go.arrive_and_wait();
        for (int i = 0; i < kNotes; ++i)
        {
            // Keys 57 and 69 alternate, some followed by a note off.
            const bool high = (i & 1) != 0;
            op.setActivePartIdentifier(high ? 69 : 57, high ? 1.0 : 0.5);
            if (i % 3 == 0)
                op.setActivePartIdentifier(high ? 69 : 57, 0.0);
        }
        op.setActivePartIdentifier(69, 1.0);
        playing.store(false, std::memory_order_release);
    });

    go.arrive_and_wait();
    while (playing.load(std::memory_order_acquire))   // this thread plays the audio thread
    {
        runner.runBlock();
        for (double pitch : runner.output(0))
            ASSERT_TRUE(pitch >= 0.0 && pitch <= 440.0 + 1e-9) << pitch;
        for (double velocity : runner.output(1))
            ASSERT_TRUE(velocity >= 0.0 && velocity <= 1.0 + 1e-12) << velocity;
    }
    player.join();

    runner.runBlocks(4);
    EXPECT_NEAR(runner.output(0).back(), 440.0, 1e-6);
    EXPECT_NEAR(runner.output(1).back(), 1.0, 1e-9);
}

}   // namespace op_midi_key_in_concurrency_test
}   // namespace quorlane
