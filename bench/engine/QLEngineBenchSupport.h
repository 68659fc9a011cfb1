#pragma once
// Pieces the engine benchmarks share: a root handler without an event thread and the tone
// patch they render.

#include "core/QLEventHandler.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "engine/QLPolyPatch.h"
#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"

namespace quorlane::bench {

/** A root handler that keeps mail queued (no event thread in a benchmark). */
class BenchRoot : public QLEventHandler
{
public:
    BenchRoot() : QLEventHandler(nullptr) {}
    void reset() override {}
    void activateMailService(QLThreadCategory) override {}
    void handleQLMailMessage(int) override {}
};

/** A 440 Hz sine into the Output, written by the voice's own writer. */
inline QLSmartPtr<QLRiffPacker> tonePatch(QLRenderEngineAttributes* engine)
{
    QLPolyPatch author(engine);
    author.addNode(0, new QLOpOutput(engine));
    author.addNode(0, new QLOpOscillator(engine));
    auto* freq = new QLOpConstantPcm(engine);
    freq->setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 440.0);
    author.addNode(0, freq);
    author.makeConnection(0, 2, 0, 1, QLOpOscillator::kInFrequency, 0);
    author.makeConnection(0, 1, 0, 0, QLOpOutput::kInMono, 0);
    return author.getSubnetPatchRiff(0);
}

} // namespace quorlane::bench
