// The MIDI-learn overlay between the host's audio thread, which hands it MIDI blocks, and the
// message thread, which changes modes, arms receivers, paints and learns.

#include "interface/QLMidiMappingComponent.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "interface/QLLookAndFeel.h"
#include "network/QLMidiManager.h"
#include "tests/engine/QLRenderEngineTestSupport.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLWidgetTestSupport.h"
#include "tests/support/QLAllocationCounter.h"

namespace quorlane {
namespace midi_mapping_component_concurrency_test {

// Makes the protected lockout timer and engine setter callable from the test.
class EngineOverlay : public QLMidiMappingComponent
{
public:
    using QLMidiMappingComponent::getLockoutTimer;
    using QLMidiMappingComponent::setRenderEngine;
};

TEST(QLMidiMappingComponentConcurrency, TheAudioThreadsCallsAllocateAndLockNothing)
{
    EngineOverlay overlay;
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
    // The block is longer than kMaxLearnBytes, so the call must cut it to the limit without
    // allocating. Only the first three bytes are set: a controller-7 message on channel 0. The
    // rest is zero.
    std::uint8_t block[QLMidiMappingComponent::kMaxLearnBytes + 10] = {0xB0, 0x07, 0x40};
    long allocations = 0;
    long locks = 0;
    bool locked = false;
    {
        // Counts allocations and locks while it lives, so every result is read inside this scope.
        QLAllocationCounter counter;
        // Callers check the mode before handing over a block, as the audio thread does. The first
        // block is accepted and starts the lockout, so the next two are dropped.
        for (int k = 0; k < 3; ++k)   // accepted, then ignored twice
        {
            if (overlay.getMidiMappingMode() != QLMIDIMAPPINGMODE_OFF)
                overlay.performMappingFromMidiData(block, static_cast<int>(sizeof(block)));
        }
        locked = overlay.isMidiMapLockedOut();
        allocations = counter.getAllocations();
        locks = counter.getLocks();
    }
    // The lockout is set directly by the accepting call, with no help from the message thread.
    EXPECT_TRUE(locked);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    // Leaves the mode off again so the overlay ends in the same state it began in.
    overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_OFF);
}

TEST(QLMidiMappingComponentConcurrency, ReceiversLearnFromTheAudioThreadWhileTheMessageThreadWorks)
{
    QLEngineHarness h(48000.0, 256, false);
    ASSERT_TRUE(h.ok);
    QLLookAndFeel laf(lumivaneColours.data(), static_cast<int>(lumivaneColours.size()));
    EngineOverlay overlay;
    overlay.setLookAndFeel(&laf);
    overlay.setBounds(0, 0, 200, 100);
    overlay.setRenderEngine(&h.e());
    std::uint16_t id = 0;
    std::uint8_t active = 0;
    ASSERT_EQ(h.e().getRendererVariableInfo(h.renderer, 0, &id, &active), QLRESULT_OK);
    // A single receiver over the renderer's first variable control, at 10,10 with a 40 by 40 area.
    overlay.registerChildCCReceiver(id, nullptr, {10, 10, 40, 40});

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    // Sends controller-change messages on channel 0 without pause. The controller number follows
    // the call count modulo 100, so successive rounds tend to learn different controllers.
    std::thread audio([&] {
        std::uint8_t block[3] = {0xB0, 0x00, 0x40};
        while (!stop.load())
        {
            block[1] = static_cast<std::uint8_t>(calls.load() % 100);
            if (overlay.getMidiMappingMode() != QLMIDIMAPPINGMODE_OFF)
                overlay.performMappingFromMidiData(block, 3);
            calls.fetch_add(1);
            std::this_thread::yield();
        }
    });

    constexpr int kRounds = 20;
    int learnt = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        // A mode change disarms every receiver and restarts the groups. Each round passes through
        // KEYS or CC and then CC while blocks keep arriving from the other thread.
        overlay.setMidiMappingMode(round % 2 == 0 ? QLMIDIMAPPINGMODE_CC : QLMIDIMAPPINGMODE_KEYS);
        overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_CC);
        // Running the lockout timer's callback directly ends any lockout, so the next block can be
        // accepted at once.
        QLMidiMappingComponent::midiMapCallback(&overlay);   // end any lockout left from the round before
        // The click lands inside the receiver's rectangle and arms it in a new group.
        overlay.mouseDown(test::mouseEventAt(overlay, {20.0f, 20.0f}));
        test::paintComponent(overlay);
        // Learning disarms the receiver, so this waits up to 10000 ms for the message thread to
        // finish taking a block.
        if (test::pumpMessagesUntil([&] { return !overlay.getReceiver(0).armed; }, 10000))
            ++learnt;
        // Painting again after learning draws the learnt state while the audio thread keeps
        // sending blocks.
        test::paintComponent(overlay);
        overlay.setMidiMappingMode(QLMIDIMAPPINGMODE_OFF);
    }
    stop.store(true);
    audio.join();

    EXPECT_EQ(learnt, kRounds);
    const auto r = overlay.getReceiver(0);
    // The channel is 0 because every block's status byte is 0xB0. The controller is whichever one
    // the last round took, and the engine must hold that map.
    EXPECT_EQ(r.channel, 0);
    EXPECT_TRUE(h.e().getMidiManager()->getIsCCMappedTo(id, 0, r.controller));
    // Detaches the engine and the look and feel while they still exist.
    overlay.setRenderEngine(nullptr);
    overlay.setLookAndFeel(nullptr);
}

}   // namespace midi_mapping_component_concurrency_test
}   // namespace quorlane
