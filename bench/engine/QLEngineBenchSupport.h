#pragma once
// Pieces the engine benchmarks share (and the plug-in's, which render the same patches): a
// root handler without an event thread, the tone patch and the oscillator chain.

#include <cstdint>
#include <vector>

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

/** A patch of `operators` operators written by the voice's own writer, packed as the engine's
    loadPatchDesc takes it: the Output alone, or a 220 Hz constant into a chain of oscillators
    (each modulating the next one's frequency) into the Output. */
inline std::vector<std::uint8_t> chainPatch(QLRenderEngineAttributes* engine, int operators)
{
    QLPolyPatch author(engine);
    author.addNode(0, new QLOpOutput(engine));
    if (operators >= 2)
    {
        auto* freq = new QLOpConstantPcm(engine);
        freq->setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 220.0);
        author.addNode(0, freq);
        for (int node = 2; node < operators; ++node)
        {
            author.addNode(0, new QLOpOscillator(engine));
            author.makeConnection(0, node - 1, 0, node, QLOpOscillator::kInFrequency, 0);
        }
        author.makeConnection(0, operators - 1, 0, 0, QLOpOutput::kInMono, 0);
    }
    const QLSmartPtr<QLRiffPacker> tree = author.getSubnetPatchRiff(0);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(tree->getPackedByteCount()));
    tree->packToAddress(packed.data(), 1);
    return packed;
}

}   // namespace quorlane::bench
