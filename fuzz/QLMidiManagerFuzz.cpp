// Fuzz target "midm": the MIDI map chunk; an accepted chunk is written again and reads back into
// the same chunk.

#include <cstddef>
#include <cstdint>

#include "fuzz/QLFuzzRoundTrip.h"
#include "fuzz/QLFuzzSupport.h"
#include "network/QLMidiManager.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Root root;
    static QLRenderEngineAttributes attributes;
    static QLControlManager controls(&root, &attributes);
    static QLMidiManager midi(nullptr, &controls);
    static const bool ready = [] {
        controls.init(1, fuzz::kControlCount);
        for (int id = 1; id <= fuzz::kControlCount; ++id)
            controls.getControl(static_cast<std::uint16_t>(id));   // every id in use: all maps are written
        return true;
    }();
    (void) ready;
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size);
    const QLRESULT result = midi.setAllFromRiff(tree);
    fuzz::check(result == QLRESULT_OK || result == QLRESULT_WRONG_FORM || result == QLRESULT_TOO_NEW,
                "a MIDI map chunk is read or refused with its code");
    if (result == QLRESULT_OK)
        fuzz::checkChunkRoundTrip(midi);
    return 0;
}
