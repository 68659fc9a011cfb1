// Fuzz target "pmgr": the host-parameter map chunk; an accepted chunk is written again and reads
// back into the same chunk.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/QLFuzzSupport.h"
#include "network/QLParameterManager.h"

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
    static QLParameterManager parameters(nullptr, &controls);
    static const bool ready = (controls.init(1, fuzz::kControlCount), true);
    (void)ready;
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size);
    const QLRESULT result = parameters.setAllFromRiff(tree);
    fuzz::check(result == QLRESULT_OK || result == QLRESULT_WRONG_FORM || result == QLRESULT_TOO_NEW,
                "a parameter map chunk is read or refused with its code");
    if (result == QLRESULT_OK)
    {
        const std::vector<std::uint8_t> once = packed(parameters.getAllRiff());
        fuzz::check(parameters.setAllFromRiff(fuzz::parseTree(once.data(), once.size(), 1)) == QLRESULT_OK,
                    "written maps read back");
        fuzz::check(packed(parameters.getAllRiff()) == once, "maps survive a round trip");
    }
    return 0;
}
