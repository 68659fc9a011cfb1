// The renderer manager's event dispatch: each engine event executed on the renderer it names,
// with loads, unloads and edits retried until their fades have run.

#include <mutex>

#include "core/QLLogger.h"
#include "engine/QLRendererManager.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

namespace {

void complete(QLEvent* event, QLRESULT result)
{
    if (event->completionFunc != nullptr)
        event->completionFunc(event->completionArgs[0], event->completionArgs[1], event->completionArgs[2],
                              event->completionArgs[3], result);
}

}   // namespace

//==== handler operations ====

QLRESULT QLRendererManager::handleEvent(QLEvent* event)
{
    if (event == nullptr)
        return QLRESULT_OK;
    const std::int64_t handle = event->getEventHandle(0);
    switch (event->getEventType())
    {
    case QLEVENT_LOAD_PATCH:
        return handleLoadPatch(event);
    case QLEVENT_UNLOAD_PATCH:
        return handleUnloadPatch(event);
    case QLEVENT_LOAD_PRESET:
        return handleLoadPreset(event);
    case QLEVENT_START_RENDERER:
        startRenderer(handle);
        return QLRESULT_OK;
    case QLEVENT_STOP_RENDERER:
        stopRenderer(handle, 1.0);
        return QLRESULT_OK;
    case QLEVENT_START_PART:
        startPart(handle, static_cast<int>(event->getEventInt(0)), event->getEventFloat(0), event->getEventFloat(1));
        return QLRESULT_OK;
    case QLEVENT_STOP_PART:
        stopPart(handle, static_cast<int>(event->getEventInt(0)), event->getEventFloat(0));
        return QLRESULT_OK;
    case QLEVENT_STOP_RENDERER_FADE:
        stopRenderer(handle, event->getEventFloat(0));
        return QLRESULT_OK;
    case QLEVENT_REMOVE_RENDERER:
        handleRemoveRenderer(handle);
        return QLRESULT_OK;
    case QLEVENT_ALL_OFF:
        allOff();
        return QLRESULT_OK;
    case QLEVENT_RESET_RENDERER:
        resetRenderer(handle);
        return QLRESULT_OK;
    case QLEVENT_RESET_ALL:
        resetAll();
        return QLRESULT_OK;
    case QLEVENT_SET_RENDER_MODE:
        setRendererMode(handle, static_cast<QLRenderMode>(event->getEventInt(0)));
        return QLRESULT_OK;
    case QLEVENT_EDIT_COMPLETE:
        return handleEditComplete(event);
    case QLEVENT_SET_NODE_ATTRIBUTE:
        return handleSetNodeAttribute(event);
    default:
        QLEventHandler::handleEvent(event);
        return QLRESULT_OK;
    }
}

QLRESULT QLRendererManager::handleLoadPatch(QLEvent* event)
{
    const std::int64_t handle = event->getEventHandle(0);
    const int slot = static_cast<int>(event->getEventInt(0));
    QLSmartPtr<QLObject> data = event->getObject();
    if (!data)
        data = event->getDataBlock();   // a poster that used the data-block field means a load, not an unload
    // A load asked for without a fade (a host's state, put in place before its next block) cuts
    // the old patch: waiting for a faded block would wait for the host that waits for the load.
    const bool fade = event->getEventInt(1) != 0;
    const QLRESULT result = data ? loadPatchData(handle, slot, data, fade) : unloadPatch(handle, slot);
    switch (result)
    {
    case QLRESULT_PENDING:
        // The new patch is in; the old one fades during the next block. Ask again until then.
        event->setEventType(QLEVENT_EDIT_COMPLETE);
        event->setEventPriority(3);
        event->setEventInt(1, std::int32_t{1});
        return QLRESULT_RETRY;
    case QLRESULT_RETRY:
        return QLRESULT_RETRY;
    case QLRESULT_FADE_FIRST:
        if (QLPatchRenderer* renderer = getRenderer(handle))
            renderer->setLayerOnline_ext(slot, static_cast<int>(event->getEventInt(1)), false);
        return QLRESULT_RETRY;
    default:
        complete(event, result);
        return result;
    }
}

QLRESULT QLRendererManager::handleUnloadPatch(QLEvent* event)
{
    const std::int64_t handle = event->getEventHandle(0);
    const int slot = static_cast<int>(event->getEventInt(0));
    const QLRESULT result = unloadPatch(handle, slot);
    if (result == QLRESULT_FADE_FIRST)
    {
        if (QLPatchRenderer* renderer = getRenderer(handle))
            renderer->setLayerOnline_ext(slot, static_cast<int>(event->getEventInt(1)), false);
        return QLRESULT_RETRY;
    }
    // An edit holding the renderer (3) is waited for, as a load waits: completing here would
    // report an unload that never happened.
    if (result == QLRESULT_RETRY)
        return QLRESULT_RETRY;
    complete(event, result);
    return result;
}

QLRESULT QLRendererManager::handleLoadPreset(QLEvent* event)
{
    const QLSmartPtr<QLObject> object = event->getObject();
    if (!object)
    {
        complete(event, QLRESULT_OK);
        return QLRESULT_OK;
    }
    const QLSmartPtr<QLRiffPacker> tree = ql_dynamic_smartptr_cast<QLRiffPacker>(object);
    if (!tree)
    {
        QL_LOG("LOAD", "handleEvent", "loadFullPreset riff check reports garbage in.");
        complete(event, QLRESULT_BAD_DATA);
        return QLRESULT_BAD_DATA;
    }
    const int blocks = fadeBlocksFor(event->getEventFloat(0));
    bool waiting = false;
    for (QLPatchRenderer* renderer : renderers.getItems())
    {
        if (renderer == nullptr)
            continue;
        const QLRESULT answer = renderer->unloadPatch(-1, true);
        if (answer == QLRESULT_FADE_FIRST)
            renderer->setLayerOnline_ext(-1, blocks, false);
        // A renderer in the middle of an edit (3) must not be deleted under it: wait as for a fade.
        if (answer == QLRESULT_FADE_FIRST || answer == QLRESULT_RETRY)
            waiting = true;
    }
    if (waiting)
    {
        complete(event, QLRESULT_RETRY);
        return QLRESULT_RETRY;
    }
    {
        std::lock_guard<QLLocker> hold(engine->engineLock);
        clearAll(false);
    }
    // Loaded outside the engine lock: each patch swap takes it, and it is not recursive.
    const QLRESULT result = loadFullPresetRiff(tree);
    QL_LOG("LOAD", "handleEvent", result == QLRESULT_OK ? "loadFullPresetRiff succeeded." : "loadFullPresetRiff failed.");
    complete(event, result);
    return result;
}

QLRESULT QLRendererManager::handleEditComplete(QLEvent* event)
{
    QLPatchRenderer* renderer = getRenderer(event->getEventHandle(0));
    // The block count passed along is the slot, as always: it is read only before the swap,
    // and this event exists only once the swap is done.
    const QLRESULT answer = renderer != nullptr
                                ? renderer->editComplete(static_cast<int>(event->getEventInt(0)), event->getEventInt(1) != 0)
                                : QLRESULT_INVALID_HANDLE;
    if (answer == QLRESULT_PENDING)
        return QLRESULT_RETRY;
    // The edit's own answer: 1 when the load has finished; a code such as 19 (no edit open) or
    // 12 (renderer gone) is a failure and must not reach the caller as success.
    complete(event, answer);
    return answer;
}

QLRESULT QLRendererManager::handleSetNodeAttribute(QLEvent* event)
{
    const auto type = static_cast<QLParameterType>(event->getEventInt(2));
    const std::int64_t raw = event->getEventInt(3);
    double continuous = 0.0;
    std::int32_t integer = 0;
    std::uint8_t boolean = 0;
    const void* value = &integer;
    QLSmartPtr<QLObject> data;
    switch (type)
    {
    case QLPARAM_CONTINUOUS:
        continuous = event->getEventFloat(0);
        value = &continuous;
        break;
    case QLPARAM_BOOLEAN:
        boolean = static_cast<std::uint8_t>(raw & 0xFF);
        value = &boolean;
        break;
    case QLPARAM_FLOAT_ARRAY:
    case QLPARAM_BREAKPOINTS:
        integer = static_cast<std::int32_t>(raw);
        data = event->getObject();
        break;
    default:   // integer and enumeration; any other type is refused by the voice
        integer = static_cast<std::int32_t>(raw);
        break;
    }
    setNodeAttribute(event->getEventHandle(0), event->getEventHandle(1), static_cast<int>(event->getEventInt(0)),
                     static_cast<int>(event->getEventInt(1)), type, value, data);
    return QLRESULT_OK;
}

void QLRendererManager::handleRemoveRenderer(std::int64_t handle)
{
    if (!isRendererHandleValid(handle))
        return;
    enableRendererCallbacks(handle, false);
    stopRenderer(handle, 1.0);   // takes the engine lock itself
    {
        // No block may run the renderer while it is reset and deleted.
        std::lock_guard<QLLocker> hold(engine->engineLock);
        resetRenderer(handle);
        removeRenderer(handle, false);
    }
    invokeRenderersChangedCallbacks();   // outside the lock: observers are foreign code
}

void QLRendererManager::handleQLMailMessage(int message)
{
    if (message == kMailRenderersChanged)
        invokeRenderersChangedCallbacks();
}

}   // namespace quorlane
