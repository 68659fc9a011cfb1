#pragma once
// A renderer on its own, as the renderer manager would hold it, for the renderer's tests: engine
// settings with every factory, a control manager, a root handler that keeps the renderer's mail,
// output blocks, and helpers that render blocks and run a patch edit to its end.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/QLEventHandler.h"
#include "core/QLTypes.h"
#include "engine/QLPatchRenderer.h"
#include "network/QLControlManager.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {

/** The root of the renderer's handler tree: mail posted below stays queued until
    deliverMail() walks it, as the event thread would. */
class QLTestMailRoot : public QLEventHandler
{
public:
    QLTestMailRoot() : QLEventHandler(nullptr) {}
    void reset() override {}
    void activateMailService(QLThreadCategory) override {}
    void handleQLMailMessage(int) override {}
    /** Handles the event thread's mail of every handler below. */
    void deliverMail() { handleAllMessages(QLTHREAD_EVENT); }
};

/** Patches the renderer tests load; each has its own node count, so the node count of a slot
    tells which one is loaded. */
struct QLRendererTestPatches
{
    /** A 440 Hz sine into the Output: 3 nodes, variable 0 named "Tone". */
    static QLSmartPtr<QLRiffPacker> tone(const QLRenderEngineAttributes* engine, double hz = 440.0)
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int osc = b.add(QLOpOscillator::kClassId);
        const int freq = b.add(QLOpConstantPcm::kClassId);
        b.op(freq).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, hz);
        b.connect(freq, 0, osc, QLOpOscillator::kInFrequency).connect(osc, 0, out, QLOpOutput::kInMono);
        b.variable(0, "Tone", "pitch of the tone");
        return b.tree();
    }
    /** A constant 1.0 into the Output: 2 nodes, variable 2 mapped to the Output's group gain. */
    static QLSmartPtr<QLRiffPacker> constant(const QLRenderEngineAttributes* engine)
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int dc = b.add(QLOpConstantPcm::kClassId);
        b.op(dc).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 1.0);
        b.connect(dc, 0, out, QLOpOutput::kInMono).mapInput(out, QLOpOutput::kInGroupSignal, 2);
        return b.tree();
    }
    /** Four constants summed nowhere, with an Output: 5 nodes. */
    static QLSmartPtr<QLRiffPacker> wide(const QLRenderEngineAttributes* engine)
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        for (int i = 0; i < 4; ++i)
            b.add(QLOpConstantPcm::kClassId);
        b.connect(1, 0, out, QLOpOutput::kInMono);
        return b.tree();
    }
    /** A well-formed chunk tree that is not a patch: every voice rejects it. */
    static QLSmartPtr<QLRiffPacker> notAPatch()
    {
        QLSmartPtr<QLRiffPacker> tree(new QLRiffPacker(ql_fourcc("xxxx")));
        tree->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("op  "))));
        return tree;
    }
};

/** Counts the calls of a patch-altered observer. */
struct QLPatchAlteredRecord
{
    int calls = 0;
    std::int64_t lastRenderer = 0;
    std::int64_t lastProxy = 0;

    static void record(std::int64_t user, std::int64_t renderer, std::int64_t proxy, std::int64_t)
    {
        auto* self = reinterpret_cast<QLPatchAlteredRecord*>(user);
        ++self->calls;
        self->lastRenderer = renderer;
        self->lastProxy = proxy;
    }
};

/** Owns one renderer with its engine settings, control manager and output blocks. */
class QLRendererHarness
{
public:
    static constexpr int kFrames = QLRenderEngineAttributes::kBlockFrames;
    /** Controls the engine hands out (the plug-in's count). */
    static constexpr int kControls = 353;

    explicit QLRendererHarness(int voices = 1, int controlCount = kControls)
        : controls(nullptr, settings.get()), outputs(2, std::vector<double>(kFrames, 0.0))
    {
        controls.init(0, controlCount);
        renderer = std::make_unique<QLPatchRenderer>(&root, settings.get(), &controls, voices);
        renderer->init(1);
        renderer->setOnline(true);
    }
    ~QLRendererHarness()
    {
        std::lock_guard<QLLocker> guard(settings.get()->engineLock);
        renderer.reset();
    }

    QLRenderEngineAttributes* engine() { return settings.get(); }
    QLPatchRenderer& r() { return *renderer; }

    /** n blocks on this thread, as the render call runs them. */
    void render(int n = 1)
    {
        for (int k = 0; k < n; ++k)
        {
            const double* in[2] = {settings.get()->silenceBuffer, settings.get()->silenceBuffer};
            double* out[2] = {outputs[0].data(), outputs[1].data()};
            renderer->processIO(2, in, 2, out, kFrames, nullptr);
        }
    }
    /** Peak of the last block of channel c. */
    double peak(int c = 0) const
    {
        double m = 0.0;
        for (double v : outputs[static_cast<std::size_t>(c)])
            m = std::max(m, std::abs(v));
        return m;
    }
    /** Loads and, while the old patch fades, renders one block and retries editComplete, as the
        load event and its follow-up do; answers the final result. Bounded: a fade takes one block. */
    QLRESULT loadToEnd(int slot, QLSmartPtr<QLObject> data)
    {
        QLRESULT result = renderer->loadPatch(slot, std::move(data));
        for (int tries = 0; result == QLRESULT_PENDING && tries < 8; ++tries)
        {
            render();
            result = renderer->editComplete(1, true);
        }
        return result;
    }
    static QLSmartPtr<QLObject> asData(const QLSmartPtr<QLRiffPacker>& tree)
    {
        return QLSmartPtr<QLObject>(tree);
    }

    QLPatchBuilderSettings settings;
    QLTestMailRoot root;
    QLControlManager controls;
    std::unique_ptr<QLPatchRenderer> renderer;
    std::vector<std::vector<double>> outputs;
};

}   // namespace quorlane
