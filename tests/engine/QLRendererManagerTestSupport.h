#pragma once
// The renderer manager as the engine holds it, without the engine: engine settings with every
// factory, the event manager with the audio and event categories, the control manager, the
// renderer manager and an unstarted event thread whose pass the tests run on their own thread.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/QLEvent.h"
#include "core/QLEventManager.h"
#include "core/QLTypes.h"
#include "engine/QLEventThread.h"
#include "engine/QLRendererManager.h"
#include "network/QLControlManager.h"
#include "tests/engine/QLRendererTestSupport.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {

/** What an event's completion function was called with. */
struct QLCompletionRecord
{
    std::atomic<int> calls{0};
    std::atomic<int> last{0};

    static void record(std::int64_t user, std::int64_t, std::int64_t, std::int64_t, QLRESULT result)
    {
        auto* self = reinterpret_cast<QLCompletionRecord*>(user);
        self->last.store(result);
        self->calls.fetch_add(1);
    }
};

/** Owns a renderer manager with its event manager, control manager and event thread. */
class QLRendererManagerHarness
{
public:
    static constexpr int kFrames = QLRenderEngineAttributes::kBlockFrames;

    QLRendererManagerHarness()
        : controls(&events, settings.get()), manager(&events, settings.get(), &controls), thread(&events),
          outputs(2, std::vector<double>(kFrames, 0.0))
    {
        events.addConsumerThread(QLTHREAD_EVENT);
        events.addConsumerThread(QLTHREAD_AUDIO);
        events.addEventHandler(&controls);
        events.addEventHandler(&manager);
        events.init(1);
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        controls.init(1, QLRendererHarness::kControls);
        manager.init(1);
        manager.setOnline(true);
        controls.setOnline(1);
    }
    ~QLRendererManagerHarness()
    {
        thread.stop(QLEventThread::kStopWaitMs);
        events.init(0);
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        manager.clearAll(false);
        manager.init(0);
    }

    QLRenderEngineAttributes* engine() { return settings.get(); }

    /** A renderer with voices voices, added as the engine adds one (under the engine lock). */
    std::int64_t addRenderer(int voices = 1)
    {
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        return manager.addRenderer(0, voices, false, 0, false);
    }
    /** Loads tree into slot (no part sounds: swapped in at once) and starts the renderer's one
        part, so the patch sounds from the next block on. */
    void loadAndStart(std::int64_t handle, int slot, const QLSmartPtr<QLRiffPacker>& tree)
    {
        ASSERT_EQ(manager.loadPatchData(handle, slot, QLSmartPtr<QLObject>(tree)), QLRESULT_OK);
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        manager.startRenderer(handle);
    }
    /** Writes the renderer's "Volume" control and has it picked up, as the render call's first
        step does. */
    void setVolume(std::int64_t handle, double value)
    {
        controls.setControlValue(manager.getGainControl(handle), value);
        std::lock_guard<QLLocker> hold(settings.get()->engineLock);
        events.processEvents(QLTHREAD_AUDIO, 0);
    }
    /** n render calls of one block each on this thread, as the engine's pull call makes them. */
    void render(int n = 1)
    {
        for (int k = 0; k < n; ++k)
        {
            std::lock_guard<QLLocker> hold(settings.get()->engineLock);
            events.processEvents(QLTHREAD_AUDIO, 0);
            const double* in[2] = {settings.get()->silenceBuffer, settings.get()->silenceBuffer};
            double* out[2] = {outputs[0].data(), outputs[1].data()};
            manager.processIO(2, in, 2, out, kFrames, nullptr);
            controls.completeTransitions();
        }
    }
    /** A category-5 event from the pool: type, renderer, slot, fade blocks, object, and a
        completion that writes into record. */
    QLEvent* makeEvent(QLEventType type, std::int64_t renderer, int slot, int fadeBlocks,
                       const QLSmartPtr<QLObject>& object, QLCompletionRecord* record)
    {
        QLEvent* event = events.getFreeEvent();
        if (event == nullptr)
            return nullptr;
        event->setEventType(type);
        event->setEventThread(QLTHREAD_EVENT);
        event->setEventPriority(3);
        event->setEventHandle(0, renderer);
        event->setEventInt(0, std::int32_t{slot});
        event->setEventInt(1, std::int32_t{fadeBlocks});
        event->setObject(object);
        if (record != nullptr)
        {
            event->completionFunc = &QLCompletionRecord::record;
            event->completionArgs[0] = reinterpret_cast<std::int64_t>(record);
        }
        return event;
    }
    /** Queues the event for the event thread. */
    void post(QLEvent* event) { events.enqueueEvents(QLTHREAD_EVENT, 1, &event); }

    QLPatchBuilderSettings settings;
    QLEventManager events;
    QLControlManager controls;
    QLRendererManager manager;
    QLEventThread thread;
    std::vector<std::vector<double>> outputs;
};

/** Keeps a copy of the last block handed to a renderer's mix observer. */
struct QLMixCapture
{
    std::array<double, QLRenderEngineAttributes::kBlockFrames> block{};

    static void capture(void* user, std::int64_t, const void*, const void*, const void* samples, std::int32_t)
    {
        auto* self = static_cast<QLMixCapture*>(user);
        const auto* source = static_cast<const double*>(samples);
        std::copy(source, source + QLRenderEngineAttributes::kBlockFrames, self->block.begin());
    }
};

}   // namespace quorlane
