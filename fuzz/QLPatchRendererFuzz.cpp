// Fuzz target "patch": a patch chunk loaded into a playing renderer, as a bank file's patch
// reaches it; an accepted patch renders finite blocks and is written back as a patch that loads
// again; a refused one leaves the playing patch.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/QLDataBlock.h"
#include "fuzz/QLFuzzSupport.h"

using namespace quorlane;

namespace {

fuzz::RendererRig& rig()
{
    // The readers print the two error texts of a refused patch to standard output; a run of
    // millions of inputs would drown in them.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    // Not realtime: loads swap at once instead of fading over a block, which the fuzzer
    // cannot change, so more inputs run per second.
    static fuzz::RendererRig instance;
    static const bool swapAtOnce = instance.renderer->setRealtimeMode(false) == QLRESULT_OK;
    (void) quiet;
    (void) swapAtOnce;
    return instance;
}

QLRESULT loadToEnd(QLPatchRenderer& r, const QLSmartPtr<QLObject>& data)
{
    QLRESULT result = r.loadPatch(0, data);
    for (int tries = 0; result == QLRESULT_PENDING && tries < 4; ++tries)
    {
        rig().render(1);
        result = r.editComplete(1, true);
    }
    return result;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    QLPatchRenderer& r = *rig().renderer;
    const QLSmartPtr<QLObject> block(new QLDataBlock(data, static_cast<std::int32_t>(size), 1));
    const QLRESULT result = loadToEnd(r, block);
    fuzz::check(result == QLRESULT_OK || result == QLRESULT_BAD_DATA, "a load is taken or refused");
    fuzz::check(r.getEditSlot() == -1, "the edit is closed");
    rig().render(1);
    if (result == QLRESULT_OK && r.getPatchOperatorCount(0) > 0)
    {
        const QLSmartPtr<QLRiffPacker> written = r.getPatchRiff(0);
        fuzz::check(written && written->getValid(), "a loaded patch is written back");
        fuzz::check(loadToEnd(r, QLSmartPtr<QLObject>(written)) == QLRESULT_OK, "a written patch loads again");
    }
    return 0;
}
