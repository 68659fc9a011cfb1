/*
 * Owns the engine's renderers in a fixed table of at most kMaxRendererCount entries, where a
 * removed renderer leaves a null entry. It also keeps a parallel table of the gains each
 * renderer's last block ended with. setOnline builds the mix buffer and the per-channel block
 * pointers, and processIO walks the table every block, handing each live realtime renderer those
 * pointers together with its previous and current volume. Handle-based calls find a renderer by a
 * linear scan and forward to it, answering a neutral value for an unknown handle. Note calls,
 * allOff and stopRenderer take the engine lock so the table cannot change under their walk.
 */
#include "engine/QLRendererManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/QLNumeric.h"
#include "network/QLControlManager.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

namespace {

// Passes a renderer's integer answer through unchanged as a QLRESULT, so the manager reports
// exactly what the renderer returned.
QLRESULT asResult(std::int32_t answer)
{
    return static_cast<QLRESULT>(answer);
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
    // lastGains is reserved to the same size because its entries pair index for index with
    // renderers.
    lastGains.getItems().reserve(kMaxRendererCount);
    registerParentMessageInterest();
}

QLRendererManager::~QLRendererManager()
{
    // init(0) runs first, so the mix buffer is freed and every renderer is taken offline and
    // deinitialised before any renderer is deleted.
    init(0);
    // Renderers still held would otherwise be lost with their voices and controls.
    for (int k = renderers.getCount() - 1; k >= 0; --k)
        if (QLPatchRenderer* renderer = renderers.getItems()[static_cast<std::size_t>(k)])
        {
            // The renderer is detached from this handler and its entry nulled before the delete,
            // so nothing reachable from the manager points at freed memory.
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

// Walks last first, as resetAll does; the order only decides which renderer is reset first.
void QLRendererManager::reset()
{
    for (int k = renderers.getCount() - 1; k >= 0; --k)
        if (QLPatchRenderer* renderer = renderers.getItems()[static_cast<std::size_t>(k)])
            renderer->reset();
    // Zero last gains make each renderer's next block ramp up from silence instead of jumping to
    // its old volume.
    clearLastGains();
    // Zeroing keeps the buffer's size, so no reallocation happens; it only drops samples left from
    // before the reset.
    std::fill(mixBuffer.begin(), mixBuffer.end(), 0.0);
}

void QLRendererManager::init(std::uint8_t on)
{
    // setOnline(false) frees the mix buffer, so after init the manager mixes nothing until
    // setOnline(true) builds it again.
    setOnline(false);
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            renderer->init(on);
    clearLastGains();
    // The base init runs last, after every renderer has been switched.
    QLObject::init(on);
}

//==== manager operations ====

void QLRendererManager::setOnline(bool on)
{
    // shrink_to_fit releases the memory, so an offline manager holds no mix storage; every pointer
    // into it is nulled below.
    mixBuffer.clear();
    mixBuffer.shrink_to_fit();
    mixChannels = 0;
    mixBlocks.fill(nullptr);
    silentInputs.fill(nullptr);
    scratchOutputs.fill(nullptr);
    if (on)
    {
        // Example: outputChannels 10 clamps to 8, giving 8 x 256 = 2048 doubles; a value of 0 or
        // below leaves the buffer empty, and processIO then only clears its outputs.
        mixChannels = std::clamp(engine->outputChannels, 0, kMaxOutputChannels);
        mixBuffer.resize(static_cast<std::size_t>(mixChannels) * kBlockFrames);
        // Channels beyond the mix buffer point at the scratch block, so a renderer that writes
        // more channels than the mix holds never writes outside it.
        for (int c = 0; c < kMaxOutputChannels; ++c)
        {
            // Every scratch output points at the same engine block, so a muted renderer's output
            // is written there and never reaches the mix.
            scratchOutputs[static_cast<std::size_t>(c)] = engine->scratchBuffer;
            mixBlocks[static_cast<std::size_t>(c)] =
                c < mixChannels ? mixBuffer.data() + static_cast<std::size_t>(c) * kBlockFrames : engine->scratchBuffer;
        }
        // Each of the kMaxInputChannels input pointers reads the engine's silence block, and that
        // array replaces the host inputs for an input-muted renderer.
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
    // Gains restart at 0 after any online change, so the first block fades in.
    clearLastGains();
}

// Runs without a lock, so it relies on the event thread being stopped, as the header states.
void QLRendererManager::finishAbandonedEdits()
{
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            renderer->finishAbandonedEdit();
}

// The first argument is ignored. A maxPartCount below 1 returns 0 before any allocation happens.
std::int64_t QLRendererManager::addRenderer(int, int maxPartCount, bool persistent, std::int64_t handle, bool notify)
{
    if (maxPartCount < 1)
        return 0;
    auto* renderer = new QLPatchRenderer(this, engine, controls, maxPartCount);
    // With handle 0 the renderer keeps the handle it was built with, and the return value tells
    // the caller which handle that is.
    if (handle != 0)
        renderer->setHandle(handle);
    renderer->setPersistent(persistent);
    auto& items = renderers.getItems();
    // Reuses the lowest entry that a removal left null. Example: with entries [A, null, B], the
    // new renderer goes to index 1 and its gain entry is reset there too.
    const auto freeEntry = std::find(items.begin(), items.end(), nullptr);
    const int index = static_cast<int>(freeEntry - items.begin());
    renderers.setItemAt(index, renderer);
    lastGains.setItemAt(index, 0.0);
    // init(1) runs after the entry is stored, so the renderer is already reachable by its handle
    // when it initialises.
    renderer->init(1);
    if (notify)
        invokeRenderersChangedCallbacks();
    return renderer->getHandle();
}

void QLRendererManager::removeRenderer(std::int64_t handle, bool notify)
{
    // This is the raw table index, nulls included, which is the form setItemAt and lastGains need.
    const int index = getRendererIndexFromHandle(handle);
    if (index < 0)
        return;
    QLPatchRenderer* renderer = renderers.getItems()[static_cast<std::size_t>(index)];
    // The renderer is deinitialised while it is still in the table, and only afterwards detached,
    // nulled and deleted.
    renderer->init(0);
    removeChildHandler(renderer);
    // The entry is nulled rather than erased, so every other renderer keeps its index and its
    // pairing with lastGains.
    renderers.setItemAt(index, nullptr);
    lastGains.setItemAt(index, 0.0);
    delete renderer;
    if (notify)
        invokeRenderersChangedCallbacks();
}

void QLRendererManager::removeAllRenderers()
{
    // n counts held renderers, not entries. Removing the last held one first leaves the indices of
    // the earlier ones unchanged; for three renderers n takes 2, 1, 0, each naming the current
    // last. Each removal notifies on its own.
    for (int n = getRendererCount() - 1; n >= 0; --n)
        removeRenderer(getRendererHandleAtIndex(n), true);
}

int QLRendererManager::getRendererCount() const
{
    const auto& items = renderers.getItems();
    // Null entries left by removals are not counted, so the result can be smaller than the table's
    // size.
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const QLPatchRenderer* r) { return r != nullptr; }));
}

int QLRendererManager::getMaxRendererCount() const
{
    return kMaxRendererCount;
}

std::int64_t QLRendererManager::getRendererHandleAtIndex(int index) const
{
    // Only non-null entries advance seen, and the comparison uses seen before the increment.
    // Example: with entries [A, null, B], index 0 gives A and index 1 gives B; an index of 2 or
    // more gives 0.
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
    // A null out array, no channels or no frames means there is nothing to write, and the return
    // comes before any output is touched.
    if (out == nullptr || nOut <= 0 || frames <= 0)
        return;
    // Each mix block holds kBlockFrames frames, so a larger host block is cut to 256 frames.
    frames = std::min(frames, kBlockFrames);
    // All nOut channels are zeroed, including channels above mixChannels, which no renderer
    // reaches afterwards.
    for (int c = 0; c < nOut; ++c)
        if (out[c] != nullptr)
            std::fill(out[c], out[c] + frames, 0.0);
    if (mixBuffer.empty())
        return;
    // Example: 2 host outputs and 8 mix channels give n = 2, so only the first two mix blocks are
    // offered to the renderers.
    const int n = std::min(nOut, mixChannels);
    // Clamped to 4 because silentInputs, which may replace in, has only kMaxInputChannels
    // pointers.
    nIn = std::clamp(nIn, 0, kMaxInputChannels);

    auto& items = renderers.getItems();
    bool cleared = true;   // nothing mixed into the outputs yet
    // The k-- > 0 form walks last to first and does nothing on an empty table.
    for (std::size_t k = items.size(); k-- > 0;)
    {
        QLPatchRenderer* renderer = items[k];
        // Uninitialised renderers and renderers that are not realtime are skipped; the latter are
        // driven through offline_processIO.
        if (renderer == nullptr || renderer->getInitState() == 0 || !renderer->getRealtimeMode())
            continue;
        const double** inputs = renderer->getInputMuted() ? silentInputs.data() : in;
        const bool outputMuted = renderer->getOutputMuted();
        // The volume only moves when controls are picked up, at the block start.
        const double g0 = lastGains.getItems()[k];
        const double g1 = readVolume(*renderer);
        // A muted output passes 0 channels in the send and the scratch blocks as targets, so the
        // renderer renders but adds nothing. cleared tells it whether the outputs still hold only
        // the zeros written above.
        const QLOutputSend send{out, outputMuted ? 0 : n, g0, g1, cleared};
        renderer->processIOAndSend(nIn, inputs, n, outputMuted ? scratchOutputs.data() : mixBlocks.data(), frames,
                                   user, send);
        // cleared stays true only while every renderer processed so far was output-muted.
        cleared = cleared && outputMuted;
        // The gain reached at the end of this block becomes the start of the next. Example: a new
        // renderer with volume 0.8 ramps from 0.0 to 0.8 across its first block and stays flat at
        // 0.8 afterwards.
        lastGains.getItems()[k] = g1;
    }
}

double QLRendererManager::readVolume(const QLPatchRenderer& renderer) noexcept
{
    // Read, not taken and given back: a take and release pair on the audio thread would reset
    // (and free the label of) a control that nobody else held, and costs two atomic updates.
    const std::uint16_t id = renderer.getVolumeControlId();
    // Without a control manager or a used volume control, the renderer plays at unity gain.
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
    // A realtime renderer is rendered by processIO, so this call refuses it and answers NOT_READY.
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

// Unlike getRendererHandleAtIndex, this counts null entries, so the two index forms differ once a
// renderer has been removed.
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

int QLRendererManager::getPatchLatency(std::int64_t handle) const
{
    const QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getPatchLatency() : 0;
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
    // The lock keeps renderers from being added or removed during the walk, and allOffLocked
    // expects it to be held.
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

// The fourth argument is not used.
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
    // Any velocity of 0 or below counts as a note-off, sent with value 0.0.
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

void QLRendererManager::restartStreamLocked() noexcept
{
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr)
            renderer->restartStreamLocked();
    // Like reset, this zeroes the gains and the mix buffer, so the restarted stream fades in from
    // silence.
    clearLastGains();
    std::fill(mixBuffer.begin(), mixBuffer.end(), 0.0);
}

void QLRendererManager::startRenderer(std::int64_t handle)
{
    // Unlike stopRenderer, no lock is taken here; the header limits the callers to the audio
    // thread inside the render call or a holder of the engine lock.
    if (QLPatchRenderer* renderer = getRenderer(handle))
        renderer->setOn();
}

void QLRendererManager::stopRenderer(std::int64_t handle, double)
{
    // The fade argument is ignored; the renderer stops through allOffLocked under the engine lock.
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
    // A slot that is not ready answers 0 before the name is read.
    if (renderer == nullptr || !renderer->getIsPatchReady(slot))
        return 0;
    const QLSmartPtr<QLString> patchName = renderer->getPatchName(slot);
    if (!patchName)
        return 0;
    // Each output is written only when its pointer is not null, so a caller may ask for the name
    // or the count alone.
    if (name != nullptr)
        *name = *patchName;
    if (operatorCount != nullptr)
        *operatorCount = renderer->getPatchOperatorCount(slot);
    return 1;
}

QLSmartPtr<QLRiffPacker> QLRendererManager::getPatchRiff(std::int64_t handle, int slot) const
{
    // The slot range is checked before the table is searched, so out-of-range requests cost no
    // lookup.
    if (handle == 0 || slot < 0 || slot >= QLPatchRenderer::kPatchSlots)
        return {};
    QLPatchRenderer* renderer = getRenderer(handle);
    return renderer != nullptr ? renderer->getPatchRiff(slot) : QLSmartPtr<QLRiffPacker>();
}

QLRESULT QLRendererManager::loadPatchData(std::int64_t handle, int slot, QLSmartPtr<QLObject> data, bool fade)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    // A slot at or above kPatchSlots answers OK without doing anything.
    if (slot >= QLPatchRenderer::kPatchSlots)
        return QLRESULT_OK;
    return renderer->loadPatch(slot, data, fade);
}

QLRESULT QLRendererManager::unloadPatch(std::int64_t handle, int slot)
{
    QLPatchRenderer* renderer = getRenderer(handle);
    if (renderer == nullptr)
        return QLRESULT_INVALID_HANDLE;
    if (slot >= QLPatchRenderer::kPatchSlots)
        return QLRESULT_OK;
    // The second argument asks the renderer to notify, as the header's unloadPatch(slot, notify)
    // describes.
    return renderer->unloadPatch(slot, true);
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
    // Only a QLRESULT_OK answer from the renderer counts as true.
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
    // changedUsers is read at the same index as each callback; a null callback is skipped.
    for (std::size_t k = 0; k < callbacks.size(); ++k)
        if (callbacks[k] != nullptr)
            callbacks[k](changedUsers.itemAt(static_cast<int>(k)), 0, 0, 0);
}

//==== for the engine and tests ====

QLPatchRenderer* QLRendererManager::getRenderer(std::int64_t handle) const
{
    // Scans at most 16 entries and returns the first match, skipping null entries.
    for (QLPatchRenderer* renderer : renderers.getItems())
        if (renderer != nullptr && renderer->getHandle() == handle)
            return renderer;
    return nullptr;
}

double QLRendererManager::getLastGain(std::int64_t handle) const
{
    const int index = getRendererIndexFromHandle(handle);
    // The index is the raw table index, which is also the index lastGains uses.
    return index >= 0 ? lastGains.getItems()[static_cast<std::size_t>(index)] : 0.0;
}

//==== helpers ====

int QLRendererManager::fadeBlocksFor(double seconds) const
{
    // Rounded up, as the engine interface counts a load's fade; NaN and negatives give 0.
    const double blocks = std::ceil(seconds * engine->sampleRate / kBlockFrames);
    // Example: 0.5 seconds at 48000 Hz is 24000 / 256 = 93.75 blocks, rounded up to 94.
    return ql_clampToInt32(blocks, 0, std::numeric_limits<std::int32_t>::max(), 0);
}

void QLRendererManager::clearLastGains()
{
    // fill leaves the vector's size unchanged, so clearing the gains never allocates, even on the
    // audio thread.
    std::fill(lastGains.getItems().begin(), lastGains.getItems().end(), 0.0);
}

}   // namespace quorlane
