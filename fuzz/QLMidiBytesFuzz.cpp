// Fuzz target "midi": host MIDI bytes through the tokeniser and the maps, on the audio thread's
// path, which must never allocate. The first byte chooses coalescing; the rest is the stream,
// handed over in host blocks of at most 256 bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/QLFuzzSupport.h"
#include "network/QLMidiManager.h"
#include "tests/support/QLAllocationCounter.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Root root;
    static QLRenderEngineAttributes attributes;
    static QLControlManager controls(&root, &attributes);
    static QLMidiManager midi(nullptr, &controls);
    static const bool ready = [] {
        controls.init(1, 64);
        for (std::uint16_t id = 1; id <= 16; ++id)
            controls.getControl(id);
        for (std::int32_t channel = 0; channel < 16; ++channel)
        {
            for (std::int32_t cc = 0; cc < 128; cc += 9)
                midi.addMidiControlToValueId(channel, cc, static_cast<std::uint16_t>(1 + cc % 16));
            midi.addMidiKeyRangeToRenderer(channel, QLIRange{0, 127}, 1 + channel);
        }
        return true;
    }();
    (void) ready;
    if (size < 1)
        return 0;
    const std::uint8_t coalesce = data[0] & 1;
    for (std::size_t at = 1; at < size; at += 256)
    {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(256, size - at));
        long allocations = 0;
        {
            QLAllocationCounter guard;
            midi.processMidiDataBuffer(data + at, n, coalesce);
            allocations = guard.getAllocations();
        }
        fuzz::check(allocations == 0, "MIDI bytes are applied without allocating");
        fuzz::check(midi.getQueuedTokenCount() == 0, "the token queue is empty after a block");
        root.handleAllMessages(QLTHREAD_AUDIO);
        controls.processLockFreeWrites();   // where the render call picks up the MIDI writes
    }
    return 0;
}
