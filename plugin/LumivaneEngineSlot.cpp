/*
 * Builds the render engine, publishes it to lock-free readers and defers its deletion while
 * widgets hold it. withdraw clears the published pointer and waits out readers; retire then
 * deletes the engine or parks it in retired when it is the lent one. lend, takeBack and
 * dropRetired reset lent and delete what was parked.
 */
#include "plugin/LumivaneEngineSlot.h"

#include "core/QLLogger.h"
#include "engine/QLPatchRenderer.h"
#include "engine/QLRendererManager.h"

namespace quorlane {

namespace {

/** The renderer's "Pitch" control at rest: a bend of 2^(2 x 0.5 - 1) = 1. */
constexpr double kPitchAtRest = 0.5;

}   // namespace

QLRenderEngine* LumivaneEngineSlot::bringUp(const QLRenderEngineMediaFormat& format)
{
    auto fresh = std::make_unique<QLRenderEngine>(1);
    // On refusal fresh is destroyed and the slot keeps no engine.
    if (fresh->setIoFormat(format) != QLRESULT_OK)
    {
        QL_LOG("ERROR", "LumivaneEngineSlot::bringUp", "the host's format was refused; no engine.");
        return nullptr;
    }
    QLRenderEngine& e = *fresh;
    e.init(1);

    std::int64_t renderer = 0;
    e.newRenderer(2, 1, 1, &renderer);
    std::uint16_t gain = 0;
    e.getRendererGainControlHandle(renderer, &gain);
    e.setControllerValue(gain, 1.0);
    // A fresh control holds 0, which the renderer's pitch reads as an octave down: a note plays
    // at its key's pitch only with the control at rest.
    if (QLPatchRenderer* patchRenderer = e.getRendererManager()->getRenderer(renderer))
        e.setControllerValue(patchRenderer->getPitchControlId(), kPitchAtRest);

    std::uint16_t mainGain = 0;
    e.getMainGainControlHandle(&mainGain);
    e.setControllerValue(mainGain, 1.0);
    e.startRendererAll(renderer);
    e.midiPromiscuousMapToRenderer(renderer);
    e.setActivatedMainMixLevelTracking(1);
    e.setActivatedRendererLevelTracking(renderer, 1);

    engine = std::move(fresh);
    rendererHandle = renderer;
    gainControlId = gain;
    return &e;
}

void LumivaneEngineSlot::withdraw() noexcept
{
    published.store(nullptr);
    // A Use made after the store loads null, so the wait covers the Uses that may hold the engine.
    gate.waitForReaders();
}

bool LumivaneEngineSlot::retire()
{
    if (engine == nullptr)
        return false;
    rendererHandle = 0;
    gainControlId = 0;
    std::unique_ptr<QLRenderEngine> gone = std::move(engine);
    // Otherwise gone is deleted on return; true means the widgets still hold it.
    if (gone.get() != lent)
        return false;
    retired.push_back(std::move(gone));
    return true;
}

void LumivaneEngineSlot::lend(const std::function<void(QLRenderEngine*)>& take)
{
    // take runs before retired is cleared, so widgets drop the old engine first.
    take(engine.get());
    lent = engine.get();
    retired.clear();
}

void LumivaneEngineSlot::takeBack(const std::function<void()>& release)
{
    release();
    lent = nullptr;
    retired.clear();
}

void LumivaneEngineSlot::dropRetired()
{
    lent = nullptr;
    retired.clear();
}

}   // namespace quorlane
