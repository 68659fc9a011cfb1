#pragma once
// The controller's render engine: brought up for the host's format with its one renderer,
// published to the threads that do not hold the controller's lock, lent to the view's widgets,
// and deleted only once nothing uses it any more.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/QLReaderGate.h"
#include "engine/QLRenderEngine.h"

namespace quorlane {

/** The engine of LumivaneController, which owns this slot and calls it under its lock, but for
    Use and isPublished.

    An engine is brought up (bringUp), then published (publish): from then on threads without
    the controller's lock reach it through a Use, a pass of the slot's reader gate. At the
    tear-down the slot withdraws it (withdraw: no Use sees it any more, and the ones that held
    it have left) and retires it (retire): it is deleted then, unless the view's widgets still
    hold it (lend); such an engine is kept until they have taken the next one or given it back.

    Threads: under the controller's lock; a Use and isPublished on any thread, the audio thread
    included (lock-free, never allocate, never wait). */
class LumivaneEngineSlot
{
public:
    /** A use of the published engine by a thread that does not hold the controller's lock
        (audio, the host's parameter calls, the engine's own thread, the window's keyboard and
        meters). The engine, when there is one, stays until the use ends. */
    class Use
    {
    public:
        explicit Use(const LumivaneEngineSlot& slot) noexcept : pass(slot.gate), engine(slot.published.load()) {}

        /** The engine; null for none. */
        QLRenderEngine* get() const noexcept { return engine; }

    private:
        const QLReaderGate::Pass pass;   // inside before the load above
        QLRenderEngine* const engine;
    };

    /** Builds and starts an engine for format: its renderer at full gain with the pitch at rest,
        the main gain full, the host's MIDI to the renderer, the levels tracked. Not published
        yet. Null when the engine refuses the host's format (there is no engine then). Call it
        with no engine (after retire). Allocates. */
    QLRenderEngine* bringUp(const QLRenderEngineMediaFormat& format);
    /** Uses see the engine from here on. */
    void publish() noexcept { published.store(engine.get()); }
    /** Uses see no engine from here on; returns once the uses that may still hold it have left.
        Never on the audio thread. */
    void withdraw() noexcept;
    /** The withdrawn engine goes: deleted, or kept while the view's widgets hold it (true: they
        are to let it go). Nothing without an engine. */
    bool retire();

    /** Hands the engine (null for none) to take, which gives it to the view's widgets; engines
        kept for them before are deleted. */
    void lend(const std::function<void(QLRenderEngine*)>& take);
    /** The widgets let go of every engine in release: nothing is lent any more. */
    void takeBack(const std::function<void()>& release);
    /** At the controller's end (after the last retire): nothing is lent any more, and the
        engines kept for the widgets go. */
    void dropRetired();

    /** The engine; null for none. Under the controller's lock. */
    QLRenderEngine* get() const noexcept { return engine.get(); }
    /** The engine's renderer (0 without an engine). Any thread. */
    std::int64_t renderer() const noexcept { return rendererHandle.load(); }
    /** The renderer's gain control, which the output volume sets (0 without an engine). */
    std::uint16_t gainControl() const noexcept { return gainControlId; }
    /** Whether an engine is published. Any thread. Lock-free. */
    bool isPublished() const noexcept { return published.load() != nullptr; }

private:
    std::unique_ptr<QLRenderEngine> engine;
    std::atomic<QLRenderEngine*> published{nullptr};
    mutable QLReaderGate gate;                     // the uses of published
    std::atomic<std::int64_t> rendererHandle{0};   // read by the window and tests without the lock
    std::uint16_t gainControlId = 0;
    /** The engine the view's widgets hold, and engines retired while they held it. */
    QLRenderEngine* lent = nullptr;
    std::vector<std::unique_ptr<QLRenderEngine>> retired;

    static_assert(std::atomic<QLRenderEngine*>::is_always_lock_free);
};

}   // namespace quorlane
