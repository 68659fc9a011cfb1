// Fuzz target "midm": the MIDI map chunk; an accepted chunk is written again and reads back into
// the same chunk.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/QLFuzzSupport.h"
#include "network/QLMidiManager.h"

using namespace quorlane;

namespace {

std::vector<std::uint8_t> packed(const QLSmartPtr<QLRiffPacker>& tree)
{
    std::vector<std::uint8_t> bytes(tree->getPackedByteCount());
    tree->packToAddress(bytes.data(), 1);
    return bytes;
}

} // namespace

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
    (void)ready;
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size);
    const QLRESULT result = midi.setAllFromRiff(tree);
    fuzz::check(result == QLRESULT_OK || result == QLRESULT_WRONG_FORM || result == QLRESULT_TOO_NEW,
                "a MIDI map chunk is read or refused with its code");
    if (result == QLRESULT_OK)
    {
        const std::vector<std::uint8_t> once = packed(midi.getAllRiff());
        fuzz::check(midi.setAllFromRiff(fuzz::parseTree(once.data(), once.size(), 1)) == QLRESULT_OK,
                    "written maps read back");
        fuzz::check(packed(midi.getAllRiff()) == once, "maps survive a round trip");
    }
    return 0;
}
