// The MIDI manager's published maps between the audio thread (host MIDI bytes applied to
// controls, without a lock) and the threads that change the maps, reset note counts and read
// them. Run under ThreadSanitizer.

#include "network/QLMidiManager.h"

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "network/QLControlManager.h"
#include "network/QLRenderEngineAttributes.h"
#include "tests/network/QLControlTestSupport.h"

namespace quorlane {
namespace midi_manager_concurrency_test {

TEST(QLMidiManagerConcurrency, MapEditsWhileHostBytesAreAppliedReachOnlyMappedControls)
{
    testing::MailCountingRoot root;
    QLRenderEngineAttributes attributes;
    QLControlManager controls(&root, &attributes);
    controls.init(1, 16);
    std::vector<QLControlValue*> held;
    for (std::uint16_t id = 1; id <= 4; ++id)
        held.push_back(controls.getControl(id));
    QLMidiManager midi(nullptr, &controls);

    constexpr int kRounds = 500;   // small: TSan runs 5-15 times slower, and each unmap walks 4096 lists
    std::latch go(3);
    std::atomic<int> editing{2};

    // The editor maps controller 7 of channel 0 to controls 1 and 2 (never 3 or 4), unmaps,
    // disables and enables them, and maps keys.
    std::jthread editor([&] {
        go.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
        {
            midi.setMidiControlToValueId(0, 7, 1);
            midi.addMidiControlToValueId(0, 7, 2);
            midi.enableMappedControlValueId(2, static_cast<std::uint8_t>(i % 2));
            midi.addMidiKeyToRenderer(0, i % 128, 5);
            if (i % 7 == 0)
                midi.unmapControlValueId(1);
            if (i % 11 == 0)
                midi.unmapRendererKeys(5);
        }
        editing.fetch_sub(1);
    });
    // The reader plays the message thread: lookups and resets of the note counts.
    std::jthread reader([&] {
        go.arrive_and_wait();
        std::int32_t channel = 0;
        std::int32_t controller = 0;
        for (int i = 0; i < kRounds; ++i)
        {
            if (midi.getCCMappedTo(1, channel, controller))
            {
                EXPECT_TRUE(channel == 0 && controller == 7);
            }
            midi.getIsKeyMappedTo(5, 0, i % 128);
            const QLIRange range = midi.getActiveNoteRange(0);
            EXPECT_GE(range.start, -1);
            EXPECT_LE(range.start + range.length, 127);
            if (i % 5 == 0)
                midi.reset();
        }
        editing.fetch_sub(1);
    });

    go.arrive_and_wait();
    // This thread plays the audio thread: host bytes, then the pick-up of the render call.
    const std::uint8_t bytes[] = {0x90, 0x3C, 0x40, 0xB0, 0x07, 0x40, 0xF8, 0xB0, 0x07, 0x7F, 0x80, 0x3C, 0x00};
    int rounds = 0;
    while (editing.load() > 0 || rounds < 100)
    {
        midi.processMidiDataBuffer(bytes, sizeof bytes, 1);
        ASSERT_EQ(held[2]->handleChange(), 0) << "control 3 was never mapped";
        ASSERT_EQ(held[3]->handleChange(), 0) << "control 4 was never mapped";
        for (int k = 0; k < 2; ++k)
            if (held[static_cast<std::size_t>(k)]->handleChange() > 0)
            {
                ASSERT_EQ(held[static_cast<std::size_t>(k)]->getCurrValue(), testing::pickedUp(1.0));
            }
        ++rounds;
    }
    editor.join();
    reader.join();
    EXPECT_EQ(midi.getQueuedTokenCount(), 0);
    EXPECT_TRUE(midi.getIsCCMappedTo(1, 0, 7));
}

}   // namespace midi_manager_concurrency_test
}   // namespace quorlane
