#pragma once
// The controller's link to its view (the window): the view attached, the engine lent to its
// widgets, and the updates recorded for it handed over on the message thread.

#include <functional>
#include <mutex>

#include "plugin/LumivaneMessagePoster.h"
#include "plugin/LumivaneViewUpdates.h"

namespace quorlane {

class LumivaneEngineSlot;
class QLRenderEngine;

/** The view link of LumivaneController, which owns it. What the window must show (alerts, new
    knob names, the picture, restored values) is recorded in the controller's view updates on
    any thread; the link hands it to the view on the message thread, through the poster's
    pre-allocated asynchronous update, or before the call returns for a caller on the message
    thread (deliver). Without a view or a message loop nothing waits for it.

    A delivery runs the controller's own message-thread work first: its handling of a patch
    change (patchChanged) and, when values, the patch or the engine changed, its look at the
    host's values (syncHost), which also runs on the poster's timer. The view is called without
    the controller's lock: it calls back in, and may show dialogs.

    Threads: setView, lendEngine, takeEngineBack and deliver on the message thread; wake on any
    thread (never allocates, never waits); close on any thread but the audio thread. The link
    takes the controller's lock (mutex) for the view pointer and the lending, which the engine
    slot keeps under it. */
class LumivaneViewLink
{
public:
    /** How often the message thread looks for knobs moved in the engine (syncHost). */
    static constexpr int kHostSyncHz = 20;

    /** mutex, updates and engines are the controller's (borrowed). */
    LumivaneViewLink(std::recursive_mutex& mutex, LumivaneViewUpdates& updates, LumivaneEngineSlot& engines,
                     std::function<void()> patchChanged, std::function<void()> syncHost);

    /** Attaches the one view (null detaches it). A view detaches before it goes. */
    void setView(LumivaneViewUpdates::View* view);
    /** Lends the current engine (null for none) to the view's widgets inside the controller's
        lock, so that no engine a widget still holds is deleted; engines retired while lent are
        deleted once the view has taken the new one. */
    void lendEngine(const std::function<void(QLRenderEngine*)>& take);
    /** The view's widgets let go of every engine (the view goes): release runs in the lock. */
    void takeEngineBack(const std::function<void()>& release);

    /** The view updates' wake: a delivery on the message thread soon. */
    void wake() { poster.post(); }
    /** On the message thread: hands every recorded update to the view now. Elsewhere nothing
        (the posted delivery does it). Called only without the controller's lock, after a
        public operation's work, so no delivery runs inside another's work. */
    void deliver();
    /** At the controller's end: no delivery starts any more, none is running, and no view is
        attached. */
    void close();

private:
    void deliverNow();

    std::recursive_mutex& mutex;
    LumivaneViewUpdates& updates;
    LumivaneEngineSlot& engines;
    const std::function<void()> patchChanged;
    const std::function<void()> syncHost;
    LumivaneViewUpdates::View* view = nullptr;   // under mutex
    LumivaneMessagePoster poster;
};

}   // namespace quorlane
