// Fuzz target "cmgr": the control table chunk read into the engine's 353 controls.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/QLFuzzSupport.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Root root;
    static QLRenderEngineAttributes attributes;
    static QLControlManager controls(&root, &attributes);
    // The table never moves after init: its values are read through these pointers.
    static std::vector<QLControlValue*> values = [] {
        controls.init(1, fuzz::kControlCount);
        std::vector<QLControlValue*> all;
        for (int id = 1; id <= fuzz::kControlCount; ++id)
            all.push_back(controls.getControl(static_cast<std::uint16_t>(id)));
        return all;
    }();
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size);
    const QLRESULT result = controls.setAllFromRiff(tree);
    fuzz::check(result == QLRESULT_OK || result == QLRESULT_WRONG_FORM || result == QLRESULT_TOO_NEW,
                "a control table is read or refused with its code");
    controls.processControlChanges();
    for (const QLControlValue* value : values)
    {
        const double v = value->getCurrValue();
        fuzz::check(v >= -1.0 && v <= 1.0, "control values stay in [-1, 1]");
    }
    return 0;
}
