// Proves that handing a host block's MIDI bytes to the MIDI manager allocates nothing, also
// when the block holds more tokens than the token queue has links, and that a host parameter
// change allocates nothing; and that neither takes a lock, since both run on the audio thread.
// Also that unmapping a control that has no maps allocates nothing (a state restore does it for
// every knob).
// The shared counter counts the allocations and locks of the thread of a live guard.

#include "network/QLMidiManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "network/QLControlManager.h"
#include "network/QLParameterManager.h"
#include "network/QLRenderEngineAttributes.h"
#include "tests/network/QLControlTestSupport.h"
#include "tests/support/QLAllocationCounter.h"

namespace quorlane {
namespace midi_manager_allocation_test {

class QLMidiManagerAllocation : public ::testing::Test
{
protected:
    QLMidiManagerAllocation()
    {
        controls.init(1, 64);
        for (std::uint16_t id = 1; id <= 16; ++id)
            controls.getControl(id);
        for (std::int32_t channel = 0; channel < 16; ++channel)
            for (std::int32_t cc = 0; cc < 16; ++cc)
                midi.addMidiControlToValueId(channel, cc, static_cast<std::uint16_t>(cc + 1));
        midi.addMidiKeyRangeToRenderer(0, QLIRange{0, 127}, 1);
    }

    /** Counts the notes the manager hands on; allocates nothing itself. */
    struct CountingNoteReceiver : QLMidiNoteReceiver
    {
        void receiveMidiKey(std::int64_t, std::int32_t, double) noexcept override { ++notes; }
        void receiveMidiAllNotesOff(std::int32_t, bool) noexcept override { ++notes; }
        int notes = 0;
    };

    testing::MailCountingRoot root;
    CountingNoteReceiver receiver;
    QLRenderEngineAttributes attributes;
    QLControlManager controls{&root, &attributes};
    QLMidiManager midi{nullptr, &controls};
};

TEST_F(QLMidiManagerAllocation, HostBlockOfMidiBytesAllocatesNothing)
{
    // 256 bytes, as a host block hands over at most: 85 messages (notes on distinct keys and
    // mapped control changes on several channels), more tokens than the queue has links,
    // with real-time bytes in between.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; bytes.size() + 3 <= 255; ++i)
    {
        if (i % 3 == 2)
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0xB0 | (i % 16)), static_cast<std::uint8_t>(i % 16),
                                       static_cast<std::uint8_t>(i % 128)});
        else
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0x90 | (i % 2)), static_cast<std::uint8_t>(i % 128), 0x40});
    }
    bytes.push_back(0xF8);
    ASSERT_EQ(bytes.size(), 256u);

    midi.setNoteReceiver(&receiver);
    long allocations = 0;
    long locks = 0;
    for (std::uint8_t coalesce : {std::uint8_t{1}, std::uint8_t{0}})
    {
        QLAllocationCounter guard;
        EXPECT_TRUE(midi.processMidiDataBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), coalesce));
        allocations += guard.getAllocations();
        locks += guard.getLocks();
        root.pumpAudioMail();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0) << "the audio thread takes no lock of the managers (this receiver takes none either)";
    EXPECT_EQ(midi.getQueuedTokenCount(), 0);
    EXPECT_GT(midi.getChannel(0)->activeNoteCount.load(), 0);
    EXPECT_GT(receiver.notes, 0) << "the notes of channel 0 are handed on";
}

TEST_F(QLMidiManagerAllocation, HostParameterChangeAllocatesNothing)
{
    QLParameterManager params(nullptr, &controls);
    for (std::int32_t i = 0; i < QLParameterManager::kParameterCount; ++i)
        params.addExternalParameterToValue(i, static_cast<std::uint16_t>(i % 16 + 1));
    QLAllocationCounter guard;
    for (int round = 1; round <= 4; ++round)
        for (std::int32_t i = 0; i < QLParameterManager::kParameterCount; ++i)
            params.setParameterValue(i, round / 8.0);
    EXPECT_EQ(guard.getAllocations(), 0);
    EXPECT_EQ(guard.getLocks(), 0) << "a host may set parameters on its audio thread";
}

TEST_F(QLMidiManagerAllocation, UnmappingAControlWithoutMapsAllocatesNothing)
{
    // A restored state unmaps every knob before it maps it, most of them knobs without maps.
    QLAllocationCounter guard;
    midi.unmapControlValueId(40);
    EXPECT_EQ(guard.getAllocations(), 0);
}

TEST_F(QLMidiManagerAllocation, GivingAControlTheMapsItHasAllocatesNothing)
{
    // A restored state gives every knob the maps its record names, mostly the ones it has.
    const QLMidiManager::ControllerMap maps[] = {{0, 40}, {15, 40}};
    midi.replaceControlMaps(40, maps, 2);
    QLAllocationCounter guard;
    EXPECT_FALSE(midi.replaceControlMaps(40, maps, 2));
    EXPECT_EQ(guard.getAllocations(), 0);
}

}   // namespace midi_manager_allocation_test
}   // namespace quorlane
