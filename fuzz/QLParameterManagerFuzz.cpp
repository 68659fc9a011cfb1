// Fuzz target "pmgr": the host-parameter map chunk; an accepted chunk is written again and reads
// back into the same chunk.

#include <cstddef>
#include <cstdint>

#include "fuzz/QLFuzzRoundTrip.h"
#include "fuzz/QLFuzzSupport.h"
#include "network/QLParameterManager.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Root root;
    static QLRenderEngineAttributes attributes;
    static QLControlManager controls(&root, &attributes);
    static QLParameterManager parameters(nullptr, &controls);
    static const bool ready = (controls.init(1, fuzz::kControlCount), true);
    (void) ready;
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size);
    const QLRESULT result = parameters.setAllFromRiff(tree);
    fuzz::check(result == QLRESULT_OK || result == QLRESULT_WRONG_FORM || result == QLRESULT_TOO_NEW,
                "a parameter map chunk is read or refused with its code");
    if (result == QLRESULT_OK)
        fuzz::checkChunkRoundTrip(parameters);
    return 0;
}
