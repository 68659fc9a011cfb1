#include "engine/QLRendererManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/QLDataBlock.h"
#include "core/QLLogger.h"
#include "core/QLNumeric.h"
#include "core/QLVersionInfo.h"
#include "network/QLChunkFields.h"
#include "network/QLControlManager.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

namespace {

void complete(QLEvent* event, QLRESULT result)
{
    if (event->completionFunc != nullptr)
        event->completionFunc(event->completionArgs[0], event->completionArgs[1], event->completionArgs[2],
                              event->completionArgs[3], result);
}

QLRESULT asResult(std::int32_t answer)
{
    return static_cast<QLRESULT>(answer);
}

/** Copies the first size bytes of a leaf's data; false when it holds fewer. */
bool readLeaf(const QLRiffPacker& leaf, void* out, std::size_t size)
{
    if (leaf.getData() == nullptr || static_cast<std::size_t>(leaf.getDataByteCount()) < size)
        return false;
    std::memcpy(out, leaf.getData(), size);
    return true;
}

}   // namespace

//==== construction and identity ====

QLRendererManager::QLRendererManager(QLEventHandler* parent, QLRenderEngineAttributes* engineSettings,
                                     QLControlManager* controlManager)
    : QLEventHandler(parent), controls(controlManager), engine(engineSettings)
{
    // Entries up to the engine's limit never move, so adding a renderer under the engine lock
    // does not reallocate the list that lock-free readers walk.
    renderers.getItems().reserve(kMaxRendererCount);
    lastGains.getItems().reserve(kMaxRendererCount);
    registerParentMessageInterest();
}

QLRendererManager::~QLRendererManager()
{
    init(0);
    // Renderers still held would otherwise be lost with their voices and controls.
    for (int k = renderers.getCount() - 1; k >= 0; --k)
        if (QLPatchRenderer* renderer = renderers.getItems()[static_cast<std::size_t>(k)])
        {
            removeChildHandler(renderer);
            renderers.getItems()[static_cast<std::size_t>(k)] = nullptr;
            delete renderer;
        }
}

QLObject* QLRendererManager::ptrCopy() const
{
    return nullptr;
}

const char* QLRendererManager::getClassName() const
{
    return "QLRendererManager";
}

void QLRendererManager::reset()
{
    for (int k = renderers.getCount() - 1; k >= 0; --k)
        if (QLPatchRenderer* renderer = renderers.getItems()[static_cast<std::size_t>(k)])
            renderer->reset();
    clearLastGains();
    std::fill(mixBuffer.begin(), mixBuffer.end(), 0.0);
}

void QLRendererManager::init(std::uint8_t on)
{
    setOnline(false);
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            renderer->init(on);
    clearLastGains();
    QLObject::init(on);
}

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
    const QLRESULT result = data ? loadPatchData(handle, slot, data) : unloadPatch(handle, slot);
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

//==== manager operations ====

void QLRendererManager::setOnline(bool on)
{
    mixBuffer.clear();
    mixBuffer.shrink_to_fit();
    mixChannels = 0;
    mixBlocks.fill(nullptr);
    silentInputs.fill(nullptr);
    scratchOutputs.fill(nullptr);
    if (on)
    {
        mixChannels = std::clamp(engine->outputChannels, 0, kMaxOutputChannels);
        mixBuffer.resize(static_cast<std::size_t>(mixChannels) * kBlockFrames);
        // Channels beyond the mix buffer point at the scratch block, so a renderer that writes
        // more channels than the mix holds never writes outside it.
        for (int c = 0; c < kMaxOutputChannels; ++c)
        {
            scratchOutputs[static_cast<std::size_t>(c)] = engine->scratchBuffer;
            mixBlocks[static_cast<std::size_t>(c)] =
                c < mixChannels ? mixBuffer.data() + static_cast<std::size_t>(c) * kBlockFrames : engine->scratchBuffer;
        }
        silentInputs.fill(engine->silenceBuffer);
    }
    // Going on- or offline, the engine drops every queued event, a load waiting for its fade
    // among them: its renderer finishes that edit at the next load instead.
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
        {
            renderer->abandonEdit();
            renderer->setOnline(on);
        }
    clearLastGains();
}

void QLRendererManager::finishAbandonedEdits()
{
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            renderer->finishAbandonedEdit();
}

std::int64_t QLRendererManager::addRenderer(int, int maxPartCount, bool persistent, std::int64_t handle, bool notify)
{
    if (maxPartCount < 1)
        return 0;
    auto* renderer = new QLPatchRenderer(this, engine, controls, maxPartCount);
    if (handle != 0)
        renderer->setHandle(handle);
    renderer->setPersistent(persistent);
    auto& items = renderers.getItems();
    const auto freeEntry = std::find(items.begin(), items.end(), nullptr);
    const int index = static_cast<int>(freeEntry - items.begin());
    renderers.setItemAt(index, renderer);
    lastGains.setItemAt(index, 0.0);
    renderer->init(1);
    if (notify)
        invokeRenderersChangedCallbacks();
    return renderer->getHandle();
}

void QLRendererManager::removeRenderer(std::int64_t handle, bool notify)
{
    const int index = getRendererIndexFromHandle(handle);
    if (index < 0)
        return;
    QLPatchRenderer* renderer = renderers.getItems()[static_cast<std::size_t>(index)];
    renderer->init(0);
    removeChildHandler(renderer);
    renderers.setItemAt(index, nullptr);
    lastGains.setItemAt(index, 0.0);
    delete renderer;
    if (notify)
        invokeRenderersChangedCallbacks();
}

void QLRendererManager::removeAllRenderers()
{
    for (int n = getRendererCount() - 1; n >= 0; --n)
        removeRenderer(getRendererHandleAtIndex(n), true);
}

int QLRendererManager::getRendererCount() const
{
    const auto& items = renderers.getItems();
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const QLPatchRenderer* r) { return r != nullptr; }));
}

int QLRendererManager::getMaxRendererCount() const
{
    return kMaxRendererCount;
}

std::int64_t QLRendererManager::getRendererHandleAtIndex(int index) const
{
    int seen = 0;
    for (const QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr && seen++ == index)
            return renderer->getHandle();
    return 0;
}

bool QLRendererManager::isRendererHandleValid(std::int64_t handle) const
{
    return getRenderer(handle) != nullptr;
}

void QLRendererManager::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* user) noexcept
{
    if (out == nullptr || nOut <= 0 || frames <= 0)
        return;
    frames = std::min(frames, kBlockFrames);
    for (int c = 0; c < nOut; ++c)
        if (out[c] != nullptr)
            std::fill(out[c], out[c] + frames, 0.0);
    if (mixBuffer.empty())
        return;
    const int n = std::min(nOut, mixChannels);
    nIn = std::clamp(nIn, 0, kMaxInputChannels);

    auto& items = renderers.getItems();
    for (std::size_t k = items.size(); k-- > 0;)
    {
        QLPatchRenderer* renderer = items[k];
        if (renderer == nullptr || renderer->getInitState() == 0 || !renderer->getRealtimeMode())
            continue;
        const double** inputs = renderer->getInputMuted() ? silentInputs.data() : in;
        const bool outputMuted = renderer->getOutputMuted();
        // The volume only moves when controls are picked up, at the block start.
        const double g0 = lastGains.getItems()[k];
        const double g1 = readVolume(*renderer);
        const QLOutputSend send{out, outputMuted ? 0 : n, g0, g1};
        renderer->processIOAndSend(nIn, inputs, n, outputMuted ? scratchOutputs.data() : mixBlocks.data(), frames,
                                   user, send);
        lastGains.getItems()[k] = g1;
    }
}

double QLRendererManager::readVolume(const QLPatchRenderer& renderer) noexcept
{
    // Read, not taken and given back: a take and release pair on the audio thread would reset
    // (and free the label of) a control that nobody else held, and costs two atomic updates.
    const std::uint16_t id = renderer.getVolumeControlId();
    if (controls == nullptr || !controls->getIsControlUsed(id))
        return 1.0;
    return controls->getControlValue(id);
}

QLRESULT QLRendererManager::offline_processIO(std::int64_t handle, int nIn, const double** in, int nOut, double** out,
                                              int frames, void* user)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    if (renderer->getRealtimeMode())
        return QLRESULT_NOT_READY;
    renderer->processIO(nIn, in, nOut, out, frames, user);
    return QLRESULT_OK;
}

std::uint16_t QLRendererManager::getRndrActivationControl(std::int64_t handle) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getActivationControl() : 0;
}

std::uint16_t QLRendererManager::getGainControl(std::int64_t handle) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getVolumeControlId() : 0;
}

std::uint16_t QLRendererManager::getPatchCrossfadeControl(std::int64_t handle, int layer) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getPatchCrossfadeControl(layer) : 0;
}

int QLRendererManager::getVariableCount(std::int64_t handle) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getVariableControlCount() : 0;
}

std::uint16_t QLRendererManager::getVariableControl(std::int64_t handle, int variable) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getVariableControl(variable) : 0;
}

int QLRendererManager::getRendererIndexFromHandle(std::int64_t handle) const
{
    const auto& items = renderers.getItems();
    for (std::size_t k = 0; k < items.size(); ++k)
        if (items[k] != nullptr && items[k]->getHandle() == handle)
            return static_cast<int>(k);
    return -1;
}

bool QLRendererManager::getVariableActive(std::int64_t handle, int variable) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr && renderer->getVariableActive(variable);
}

void QLRendererManager::stackRendererMappedVars(std::int64_t handle)
{
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->stackMappedVars();
}

void QLRendererManager::unmapParameter(std::int64_t handle, int variable)
{
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->unmapParameter(variable);
}

void QLRendererManager::allOff()
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    auto& items = renderers.getItems();
    for (std::size_t k = items.size(); k-- > 0;)
        if (items[k] != nullptr)
            items[k]->allOffLocked();
}

bool QLRendererManager::getIsPatchReady(std::int64_t handle, int slot) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr && renderer->getIsPatchReady(slot);
}

void QLRendererManager::startPart(std::int64_t handle, int key, double velocity, double)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->startPartLocked(key, velocity);
}

void QLRendererManager::stopPart(std::int64_t handle, int key, double value)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->stopPartLocked(key, value);
}

void QLRendererManager::playMidiKeyLocked(std::int64_t handle, int key, double velocity) noexcept
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return;
    if (velocity > 0.0)
        renderer->startPartLocked(key, velocity);
    else
        renderer->stopPartLocked(key, 0.0);
}

void QLRendererManager::endAllNotesLocked(bool soundOff) noexcept
{
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            renderer->endNotesLocked(soundOff);
}

void QLRendererManager::startRenderer(std::int64_t handle)
{
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->setOn();
}

void QLRendererManager::stopRenderer(std::int64_t handle, double)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->allOffLocked();
}

// The walk holds the engine lock, under which renderers are added and removed: a renderer
// added meanwhile would otherwise grow the list under the walk, and one removed would be
// played after it was deleted. The renderers' own part changes need that lock anyway, so the
// walk costs the note one lock instead of one per renderer.
void QLRendererManager::sendAllMidiKeyOn(int key, double velocity)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            renderer->startPartLocked(key, velocity);
}

void QLRendererManager::sendAllMidiKeyOff(int key)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            renderer->stopPartLocked(key, 0.0);
}

void QLRendererManager::enableRendererCallbacks(std::int64_t handle, bool enabled)
{
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->setCallbacksEnabled(enabled);
}

void QLRendererManager::resetRenderer(std::int64_t handle)
{
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->reset();
}

void QLRendererManager::resetAll()
{
    auto& items = renderers.getItems();
    for (std::size_t k = items.size(); k-- > 0;)
        if (items[k] != nullptr)
            items[k]->reset();
    clearLastGains();
}

int QLRendererManager::getRendererMaxPartCount(std::int64_t handle) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getMaxPartCount() : 0;
}

void QLRendererManager::setRendererMode(std::int64_t handle, QLRenderMode mode)
{
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->setMode(mode);
}

QLRenderMode QLRendererManager::getRendererMode(std::int64_t handle) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getMode() : static_cast<QLRenderMode>(0);
}

int QLRendererManager::getActivePatchCount(std::int64_t handle) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getActivePartCount() : 0;
}

int QLRendererManager::getPatchBasicInfo(std::int64_t handle, int slot, QLString* name, int* operatorCount) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr || !renderer->getIsPatchReady(slot))
        return 0;
    const QLSmartPtr<QLString> patchName = renderer->getPatchName(slot);
    if (!patchName)
        return 0;
    if (name != nullptr)
        *name = *patchName;
    if (operatorCount != nullptr)
        *operatorCount = renderer->getPatchOperatorCount(slot);
    return 1;
}

QLSmartPtr<QLRiffPacker> QLRendererManager::getPatchRiff(std::int64_t handle, int slot) const
{
    if (handle == 0 || slot < 0 || slot >= QLPatchRenderer::kPatchSlots)
        return {};
    QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getPatchRiff(slot) : QLSmartPtr<QLRiffPacker>();
}

QLRESULT QLRendererManager::loadPatchData(std::int64_t handle, int slot, QLSmartPtr<QLObject> data)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    if (slot >= QLPatchRenderer::kPatchSlots)
        return QLRESULT_OK;
    return renderer->loadPatch(slot, data);
}

QLRESULT QLRendererManager::unloadPatch(std::int64_t handle, int slot)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    if (slot >= QLPatchRenderer::kPatchSlots)
        return QLRESULT_OK;
    return renderer->unloadPatch(slot, true);
}

QLSmartPtr<QLRiffPacker> QLRendererManager::getAllRiff()
{
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(ql_fourcc("rndm")));
    const QLVersion version = QLVER_getVersion();
    root->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("ver "), &version, sizeof(version))));
    for (QLPatchRenderer* renderer : renderers.getItems())
    {
        if (renderer == nullptr || !renderer->getPersistent())
            continue;
        QLSmartPtr<QLRiffPacker> list(new QLRiffPacker(ql_fourcc("rndr")));
        const std::int64_t handle = renderer->getHandle();
        const std::int32_t slots = renderer->getNetLayerCount();
        const std::int32_t maxParts = renderer->getMaxPartCount();
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("id  "), &handle, sizeof(handle))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("subc"), &slots, sizeof(slots))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("maxp"), &maxParts, sizeof(maxParts))));
        std::vector<std::uint16_t> fadeIds;
        for (int slot = 0; slot < slots; ++slot)
        {
            QLSmartPtr<QLRiffPacker> patch = renderer->getPatchRiff(slot);
            list->addChild(patch ? patch : QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("ptch"))));
            fadeIds.push_back(renderer->getPatchCrossfadeControl(slot));
        }
        std::vector<std::uint16_t> variableIds;
        for (int v = 0; v < QLPatchRenderer::kVariableCount; ++v)
            variableIds.push_back(renderer->getVariableControl(v));
        const std::uint16_t volumeId = getGainControl(handle);
        const std::int32_t mode = renderer->getMode();
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(
            ql_fourcc("xfid"), fadeIds.data(), static_cast<std::uint32_t>(fadeIds.size() * sizeof(std::uint16_t)))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(
            ql_fourcc("vrid"), variableIds.data(),
            static_cast<std::uint32_t>(variableIds.size() * sizeof(std::uint16_t)))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("vmid"), &volumeId, sizeof(volumeId))));
        list->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(ql_fourcc("mode"), &mode, sizeof(mode))));
        root->addChild(list);
    }
    return root;
}

void QLRendererManager::bindStoredControls(QLPatchRenderer& renderer, const QLRiffPacker& list, std::int32_t patches)
{
    std::array<std::uint16_t, QLPatchRenderer::kVariableCount> variables{};
    int variableCount = 0;
    if (const QLSmartPtr<QLRiffPacker> vrid = list.getTaggedChild(ql_fourcc("vrid"), 0))
    {
        variableCount = std::min(vrid->getDataByteCount() / 2, QLPatchRenderer::kVariableCount);
        if (variableCount > 0)
            std::memcpy(variables.data(), vrid->getData(), 2 * static_cast<std::size_t>(variableCount));
    }
    std::uint16_t volumeId = 0;
    const QLSmartPtr<QLRiffPacker> vmid = list.getTaggedChild(ql_fourcc("vmid"), 0);
    const bool hasVolume = vmid && readLeaf(*vmid, &volumeId, sizeof(volumeId));
    // A slot's fade id counts only for a slot the list holds, as when each is bound after its
    // slot was read.
    std::array<std::uint16_t, QLPatchRenderer::kLayerFadeCount> fades{};
    int fadeCount = 0;
    if (const QLSmartPtr<QLRiffPacker> xfid = list.getTaggedChild(ql_fourcc("xfid"), 0))
    {
        fadeCount = std::min({xfid->getDataByteCount() / 2, QLPatchRenderer::kLayerFadeCount, patches});
        if (fadeCount > 0)
            std::memcpy(fades.data(), xfid->getData(), 2 * static_cast<std::size_t>(fadeCount));
    }
    const int refused = renderer.bindStoredControls(variables.data(), variableCount, hasVolume ? &volumeId : nullptr,
                                                    fades.data(), fadeCount);
    if (refused > 0)
        QL_LOG("LOAD", "loadFullPresetRiff",
               "%d stored control ids refused (outside the control table or held elsewhere); the renderer keeps its own",
               refused);
}

QLRESULT QLRendererManager::loadFullPresetRiff(QLSmartPtr<QLRiffPacker> tree)
{
    if (!tree || !tree->getValid())
        return QLRESULT_BAD_DATA;
    bool idsValid = false;
    if (const QLSmartPtr<QLRiffPacker> ver = tree->getTaggedChild(ql_fourcc("ver "), 0))
    {
        std::int32_t numbers[3] = {};
        if (readLeaf(*ver, numbers, sizeof(numbers)))
            idsValid = ql_versionNumber(numbers[0], numbers[1], numbers[2])
                       <= ql_versionNumber(kQLVersionMajor, kQLVersionMinor, kQLVersionPatch);
    }

    QLRESULT result = QLRESULT_OK;
    // Lists and patches are each found in one walk over their parent's children.
    ql_forEachTaggedChild(tree, ql_fourcc("rndr"), [&](const QLSmartPtr<QLRiffPacker>& list) {
        const QLSmartPtr<QLRiffPacker> subc = list->getTaggedChild(ql_fourcc("subc"), 0);
        const QLSmartPtr<QLRiffPacker> maxp = list->getTaggedChild(ql_fourcc("maxp"), 0);
        std::int32_t slotCount = 0;
        std::int32_t maxParts = 0;
        // The voice count sizes allocations: a damaged or hostile value is refused, not obeyed.
        if (!subc || !maxp || !readLeaf(*subc, &slotCount, sizeof(slotCount))
            || !readLeaf(*maxp, &maxParts, sizeof(maxParts)) || maxParts < 1 || maxParts > kMaxPresetPartCount)
        {
            result = QLRESULT_BAD_DATA;
            return false;
        }
        std::int64_t handle = 0;
        if (const QLSmartPtr<QLRiffPacker> id = list->getTaggedChild(ql_fourcc("id  "), 0))
            readLeaf(*id, &handle, sizeof(handle));
        if (isRendererHandleValid(handle))
            handle = 0;   // two lists with one id would make every lookup ambiguous
        {
            std::lock_guard<QLLocker> hold(engine->engineLock);
            handle = addRenderer(0, maxParts, true, handle, false);
        }
        QLPatchRenderer* renderer = getRenderer(handle);
        if (renderer == nullptr)
        {
            result = QLRESULT_FAILED;
            return false;
        }
        renderer->setPersistent(true);

        const std::int32_t patches = list->getTaggedChildCount(ql_fourcc("ptch"));
        if (idsValid)
            bindStoredControls(*renderer, *list, patches);

        std::int32_t mode = QLRENDERMODE_SINGLE_PART;
        if (const QLSmartPtr<QLRiffPacker> modeLeaf = list->getTaggedChild(ql_fourcc("mode"), 0))
            readLeaf(*modeLeaf, &mode, sizeof(mode));
        if (mode < QLRENDERMODE_SINGLE_PART || mode > QLRENDERMODE_ONE_SHOT)
            mode = QLRENDERMODE_SINGLE_PART;
        setRendererMode(handle, static_cast<QLRenderMode>(mode));

        std::int32_t j = 0;
        ql_forEachTaggedChild(list, ql_fourcc("ptch"), [&](const QLSmartPtr<QLRiffPacker>& patch) {
            if (patch->getChildCount() >= 2)
            {
                const QLRESULT answer = loadPatchData(handle, j, patch);
                if (answer != QLRESULT_OK)
                {
                    QL_LOG("LOAD", "loadFullPresetRiff", "Error:  Bad patch data in preset.");
                    result = answer;
                    return false;
                }
            }
            ++j;
            return true;
        });
        return result == QLRESULT_OK;
    });

    if (result != QLRESULT_OK)
    {
        std::lock_guard<QLLocker> hold(engine->engineLock);
        clearAll(false);
    }
    postQLMailMessage(kMailRenderersChanged, QLTHREAD_EVENT, 3);
    return result;
}

void QLRendererManager::clearAll(bool notify)
{
    for (int n = getRendererCount() - 1; n >= 0; --n)
        removeRenderer(getRendererHandleAtIndex(n), notify);
}

//==== renderer settings and observers ====

QLRESULT QLRendererManager::setCompressorThreshold(std::int64_t handle, double value)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? asResult(renderer->setOutputCompressorThreshold(value)) : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRendererManager::setCompressorRolloff(std::int64_t handle, double value)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? asResult(renderer->setOutputCompressorRolloff(value)) : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRendererManager::setCompressorPreVolume(std::int64_t handle, double value)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? asResult(renderer->setOutputCompressorPreVolume(value)) : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRendererManager::getCompressorThreshold(std::int64_t handle, double* value) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? asResult(renderer->getOutputCompressorThreshold(value)) : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRendererManager::getCompressorRolloff(std::int64_t handle, double* value) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? asResult(renderer->getOutputCompressorRolloff(value)) : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRendererManager::getCompressorPreVolume(std::int64_t handle, double* value) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? asResult(renderer->getOutputCompressorPreVolume(value)) : QLRESULT_INVALID_HANDLE;
}

std::int32_t QLRendererManager::setNodeAttribute(std::int64_t rendererHandle, std::int64_t nodeHandle, int layer,
                                                 int attribute, QLParameterType type, const void* value,
                                                 QLSmartPtr<QLObject> data)
{
    QLPatchRenderer* renderer = getRenderer(rendererHandle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    return renderer->setNodeAttribute(nodeHandle, layer, attribute, type, value, data);
}

QLRESULT QLRendererManager::registerPatchAlteredCallback(std::int64_t handle, int slot, bool wantsProxy,
                                                         QLPatchAlteredFunc fn, void* user)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    return asResult(renderer->registerPatchAlteredCallback(slot, wantsProxy, fn, user));
}

std::int32_t QLRendererManager::registerInternalSignalExtractor(std::int64_t handle, int layer, std::int64_t nodeHandle,
                                                                QLIODIR dir, int port, QLSignalExtractorFunc fn,
                                                                void* user)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    return renderer->registerSignalExtractor(layer, nodeHandle, dir, port, fn, user);
}

std::int32_t QLRendererManager::removeInternalSignalExtractor(std::int64_t handle, int layer, std::int64_t nodeHandle,
                                                              QLIODIR dir, int port, QLSignalExtractorFunc fn,
                                                              void* user)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    return renderer->removeSignalExtractor(layer, nodeHandle, dir, port, fn, user);
}

bool QLRendererManager::setActivateRendererLevelTracking(std::int64_t handle, bool on)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr && renderer->setActiveOutputTracking(on) == QLRESULT_OK;
}

QLRESULT QLRendererManager::getLastRendererMaxOutputLevel(std::int64_t handle, int channel, double* level)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    return asResult(renderer->getLastMaxOutputLevel(channel, level));
}

QLPolyPatch_proxy* QLRendererManager::getPatchProxy(std::int64_t proxyHandle)
{
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            if (QLPolyPatch_proxy* proxy = renderer->getPatchProxy(proxyHandle))
                return proxy;
    return nullptr;
}

int QLRendererManager::releasePatchProxy(std::int64_t proxyHandle)
{
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr && renderer->releasePatchProxy(proxyHandle) == 1)
            return 1;
    return 0;
}

void QLRendererManager::invokeRenderersChangedCallbacks()
{
    const auto& callbacks = changedCallbacks.getItems();
    for (std::size_t k = 0; k < callbacks.size(); ++k)
        if (callbacks[k] != nullptr)
            callbacks[k](changedUsers.itemAt(static_cast<int>(k)), 0, 0, 0);
}

//==== for the engine and tests ====

QLPatchRenderer* QLRendererManager::getRenderer(std::int64_t handle) const
{
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr && renderer->getHandle() == handle)
            return renderer;
    return nullptr;
}

double QLRendererManager::getLastGain(std::int64_t handle) const
{
    const int index = getRendererIndexFromHandle(handle);
    return index >= 0 ? lastGains.getItems()[static_cast<std::size_t>(index)] : 0.0;
}

//==== helpers ====

int QLRendererManager::fadeBlocksFor(double seconds) const
{
    // Rounded up, as the engine interface counts a load's fade; NaN and negatives give 0.
    const double blocks = std::ceil(seconds * engine->sampleRate / kBlockFrames);
    return ql_clampToInt32(blocks, 0, std::numeric_limits<std::int32_t>::max(), 0);
}

void QLRendererManager::clearLastGains()
{
    std::fill(lastGains.getItems().begin(), lastGains.getItems().end(), 0.0);
}

}   // namespace quorlane
