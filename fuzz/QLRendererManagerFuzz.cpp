// Fuzz target "rndm": the full preset chunk, which makes renderers and loads their patches; an
// accepted preset is written again and reads back into a preset of the same shape. (Not the same
// bytes: an Output operator's fixed-point fields may move by one unit on each read and write.)

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/QLFuzzRoundTrip.h"
#include "fuzz/QLFuzzSupport.h"

using namespace quorlane;

namespace {

fuzz::ManagerRig& rig()
{
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;   // patch error texts
    static fuzz::ManagerRig instance;
    (void) quiet;
    return instance;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ManagerRig& r = rig();
    r.clear();
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size);
    const QLRESULT result = r.manager.loadFullPresetRiff(tree);
    fuzz::check(result == QLRESULT_OK || r.manager.getRendererCount() == 0, "a refused preset leaves no renderer");
    if (result == QLRESULT_OK)
    {
        const int renderers = r.manager.getRendererCount();
        fuzz::checkRoundTrip([&] { return fuzz::packed(r.manager.getAllRiff()); },
                             [&](const std::vector<std::uint8_t>& bytes) {
                                 r.clear();
                                 if (r.manager.loadFullPresetRiff(fuzz::reparse(bytes)) != QLRESULT_OK)
                                     return false;
                                 fuzz::check(r.manager.getRendererCount() == renderers,
                                             "a preset keeps its renderers through a round trip");
                                 return true;
                             },
                             "a written preset reads back", "a preset keeps its size through a round trip",
                             [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
                                 return a.size() == b.size();
                             });
    }
    r.clear();
    return 0;
}
