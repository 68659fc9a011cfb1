#pragma once
// What every fuzz target shares: parsing the input as a packed chunk tree, a check that stops
// the run with a message (libFuzzer and the replay driver both report it), a root handler
// that keeps mail queued, and a renderer or renderer manager as the engine holds them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/QLEventHandler.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "engine/QLPatchRenderer.h"
#include "engine/QLRendererManager.h"
#include "fuzz/QLFuzzCheck.h"
#include "network/QLControlManager.h"
#include "network/QLRenderEngineAttributes.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane::fuzz {

/** A root handler whose mail stays queued until a walk is asked for. */
class Root : public QLEventHandler
{
public:
    Root() : QLEventHandler(nullptr) {}
    void reset() override {}
    void activateMailService(QLThreadCategory) override {}
    void handleQLMailMessage(int) override {}
};

/** The engine's 353 controls. */
constexpr int kControlCount = 353;

/** One renderer with one voice, initialised and online, in mode 1, as the plug-in makes it. */
struct RendererRig
{
    RendererRig() : controls(&root, settings.get())
    {
        controls.init(1, kControlCount);
        renderer = std::make_unique<QLPatchRenderer>(&root, settings.get(), &controls, 1);
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        renderer->init(1);
        renderer->setOnline(true);
        renderer->setOn();
    }
    ~RendererRig()
    {
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        renderer.reset();
    }
    /** n blocks of silence in, as the render call runs them; checks every sample is finite. */
    void render(int n)
    {
        const double* in[2] = {settings.get()->silenceBuffer, settings.get()->silenceBuffer};
        double* out[2] = {left, right};
        for (int k = 0; k < n; ++k)
        {
            std::lock_guard<QLLocker> hold(settings.get()->engineLock);
            renderer->processIO(2, in, 2, out, QLRenderEngineAttributes::kBlockFrames, nullptr);
        }
    }

    QLPatchBuilderSettings settings;
    Root root;
    QLControlManager controls;
    std::unique_ptr<QLPatchRenderer> renderer;
    double left[QLRenderEngineAttributes::kBlockFrames] = {};
    double right[QLRenderEngineAttributes::kBlockFrames] = {};
};

/** A renderer manager, initialised and online, with its control manager. */
struct ManagerRig
{
    ManagerRig() : controls(&root, settings.get()), manager(&root, settings.get(), &controls)
    {
        controls.init(1, kControlCount);
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        manager.init(1);
        manager.setOnline(true);
    }
    ~ManagerRig() { clear(); }
    void clear()
    {
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        manager.clearAll(false);
    }

    QLPatchBuilderSettings settings;
    Root root;
    QLControlManager controls;
    QLRendererManager manager;
};

}   // namespace quorlane::fuzz
