// The renderer's controls: the 23 control values bound to the engine's control table and
// rebound, the ids a stored preset names, and the variables' used flags and mappings.

#include <algorithm>
#include <array>
#include <mutex>

#include "engine/QLPatchRenderer.h"
#include "engine/QLPolyPatch.h"
#include "network/QLControlManager.h"
#include "network/QLControlValue.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

namespace {

// The controls' labels by role (QLPatchRenderer::ControlRole).
constexpr std::array<const char*, 23> kControlLabels{
    "Patch Activator",
    "Volume",
    "Pitch",
    "Parameter 0",
    "Parameter 1",
    "Parameter 2",
    "Parameter 3",
    "Parameter 4",
    "Parameter 5",
    "Parameter 6",
    "Parameter 7",
    "Parameter 8",
    "Parameter 9",
    "Parameter 10",
    "Parameter 11",
    "Parameter 12",
    "Parameter 13",
    "Parameter 14",
    "Parameter 15",
    "Layer Fade 0",
    "Layer Fade 1",
    "Layer Fade 2",
    "Layer Fade 3",
};

}   // namespace

// Takes the engine lock so that no block runs while the fade control changes. The old control is
// released only when a value was resolved for it. The new id is then bound in place, and every
// voice is handed the fade values again. A layer outside the fade id list leaves everything as it
// was.
void QLPatchRenderer::setCrossfadeControlValue(int layer, std::uint16_t id)
{
    if (layer < 0 || layer >= layerFadeIds.getCount())
        return;
    std::lock_guard<QLLocker> guard(engine->engineLock);
    // controlSlot returns references to the renderer's own id and value fields, so bindControl
    // below rebinds the layer's fade in place.
    const ControlSlot held = controlSlot(kRoleFirstLayerFade + layer);
    if (held.value != nullptr)
        releaseControl(held.id, held.value);
    bindControl(id, held.id, held.value);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setFadeControllerValues(&layerFadeValues);
}

// Pairs with the release stores in updateVariablesUsed, which set the flag from voice 0's use of
// the variable. An index out of range reads as unused.
bool QLPatchRenderer::getVariableActive(int variable) const
{
    if (variable < 0 || variable >= kVariableCount)
        return false;
    return variableUsed[static_cast<std::size_t>(variable)].load(std::memory_order_acquire) != 0;
}

// Reports the largest latency over all slots. For example, slots at 0, 64 and 128 give 128. It is
// 0 when every slot is empty, because emptyLayer stores 0.
int QLPatchRenderer::getPatchLatency() const noexcept
{
    int most = 0;
    for (const std::atomic<int>& latency : slotLatency)
        most = std::max(most, latency.load(std::memory_order_acquire));
    return most;
}

// Only voice 0's staging layer is changed, under the render lock. The used flags are then
// recomputed from voice 0 after the lock is dropped.
void QLPatchRenderer::stackMappedVars()
{
    if (QLPolyPatch* voice = getVoice(0))
    {
        std::lock_guard<QLLocker> guard(renderLock);
        voice->stackMappedVars(stagingLayer);
    }
    updateVariablesUsed();
}

void QLPatchRenderer::unmapParameter(int variable)
{
    if (QLPolyPatch* voice = getVoice(0))
    {
        std::lock_guard<QLLocker> guard(renderLock);
        voice->unmapParameter(stagingLayer, variable);
    }
    updateVariablesUsed();
}

// Asking for the id already held returns early, so a control is not released and then bound again
// to the same id.
void QLPatchRenderer::setVariableNodeControlValue(int variable, std::uint16_t id)
{
    if (variable < 0 || variable >= kVariableCount)
        return;
    std::lock_guard<QLLocker> guard(engine->engineLock);
    const ControlSlot held = controlSlot(kRoleFirstVariable + variable);
    if (id == held.id)
        return;
    releaseControl(held.id, held.value);
    bindControl(id, held.id, held.value);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setVariableControllerValues(&variableValues);
}

std::uint16_t QLPatchRenderer::getActivationControl() const
{
    return activationId;
}

std::uint16_t QLPatchRenderer::getPatchCrossfadeControl(int layer) const
{
    if (layer < 0 || layer >= layerFadeIds.getCount())
        return 0;
    return layerFadeIds.getItems()[static_cast<std::size_t>(layer)];
}

int QLPatchRenderer::getVariableControlCount() const
{
    return kVariableCount;
}

std::uint16_t QLPatchRenderer::getVolumeControlId() const
{
    return volumeId;
}

std::uint16_t QLPatchRenderer::getPitchControlId() const
{
    return pitchId;
}

// Unlike the fade and variable setters, no voice is updated afterwards. The volume value is not
// handed to voices in this file.
void QLPatchRenderer::setVolumeControlId(std::uint16_t id)
{
    std::lock_guard<QLLocker> guard(engine->engineLock);
    releaseControl(volumeId, volumeValue);
    bindControl(id, volumeId, volumeValue);
}

std::uint16_t QLPatchRenderer::getVariableControl(int variable) const
{
    if (variable < 0 || variable >= variableIds.getCount())
        return 0;
    return variableIds.getItems()[static_cast<std::size_t>(variable)];
}

// Binds a preset's stored ids and returns how many it refused. A stored id is refused when it is
// outside 1..tableSize, when an earlier entry already took it, or when another owner uses it. With
// no control table every stored entry counts as refused. For example, variables {5, 5} with 5 free
// give variable 0 id 5 and refuse variable 1, which keeps its own id.
int QLPatchRenderer::bindStoredControls(const std::uint16_t* variables, int variableCount,
                                        const std::uint16_t* volume, const std::uint16_t* fades, int fadeCount)
{
    // The controls a preset stores, in the order in which they are bound: the variables, the
    // volume, the layer fades.
    constexpr int kVolumeEntry = kVariableCount;
    constexpr int kFirstFadeEntry = kVariableCount + 1;
    constexpr int kEntries = kFirstFadeEntry + kLayerFadeCount;
    std::array<int, kEntries> roles{};
    std::array<int, kEntries> stored{};
    // An entry of -1 is skipped, so its control keeps whatever id it holds.
    stored.fill(-1);   // nothing stored
    for (int v = 0; v < kVariableCount; ++v)
    {
        roles[v] = kRoleFirstVariable + v;
        if (variables != nullptr && v < variableCount)
            stored[v] = variables[v];
    }
    roles[kVolumeEntry] = kRoleVolume;
    if (volume != nullptr)
        stored[kVolumeEntry] = *volume;
    for (int f = 0; f < kLayerFadeCount; ++f)
    {
        roles[kFirstFadeEntry + f] = kRoleFirstLayerFade + f;
        if (fades != nullptr && f < fadeCount)
            stored[kFirstFadeEntry + f] = fades[f];
    }
    // These point at the renderer's fields through controlSlot's references, so later writes
    // through them rebind the controls.
    std::array<std::uint16_t*, kEntries> ids{};
    std::array<QLControlValue**, kEntries> values{};
    for (int r = 0; r < kEntries; ++r)
    {
        const ControlSlot held = controlSlot(roles[r]);
        ids[r] = &held.id;
        values[r] = &held.value;
    }
    if (controls == nullptr)
        return static_cast<int>(std::count_if(stored.begin(), stored.end(), [](int id) { return id >= 0; }));

    std::lock_guard<QLLocker> guard(engine->engineLock);
    const int tableSize = controls->getControlCount();
    // An id that one of these controls already holds counts as available. This lets a preset move
    // ids among the renderer's own controls even though the table marks them used.
    auto ownId = [&](int id) {
        return std::any_of(ids.begin(), ids.end(), [id](const std::uint16_t* held) { return *held == id; });
    };
    std::array<std::uint16_t, kEntries> target{};
    std::array<bool, kEntries> taken{};
    int refused = 0;
    for (int r = 0; r < kEntries; ++r)
    {
        target[r] = *ids[r];
        const int id = stored[r];
        if (id < 0)
            continue;
        bool claimed = false;
        // Checks only earlier entries, so the first entry naming an id wins it.
        for (int earlier = 0; earlier < r; ++earlier)
            claimed = claimed || (taken[earlier] && target[earlier] == id);
        if (id >= 1 && id <= tableSize && !claimed && (ownId(id) || !controls->getIsControlUsed(static_cast<std::uint16_t>(id))))
        {
            target[r] = static_cast<std::uint16_t>(id);
            taken[r] = true;
        }
        else
            ++refused;
    }
    // A control that keeps its own id loses it when another control took that id.
    std::array<bool, kEntries> changed{};
    std::array<bool, kEntries> fresh{};
    for (int r = 0; r < kEntries; ++r)
    {
        // A control changes only when it takes a different id. One that took nothing is marked
        // fresh when another entry took the id it holds. For example, volume holding 7 while
        // variable 0 takes 7 makes volume fresh.
        changed[r] = taken[r] && target[r] != *ids[r];
        if (!taken[r] && *ids[r] != 0)
            for (int other = 0; other < kEntries; ++other)
                fresh[r] = fresh[r] || (taken[other] && target[other] == *ids[r]);
    }

    // The new ids are taken before the old ones are released, so an id that moves between two
    // of these controls is never released to nobody (which would reset it) on the way.
    std::array<QLControlValue*, kEntries> taking{};
    for (int r = 0; r < kEntries; ++r)
        if (changed[r])
            taking[r] = controls->getControl(target[r]);
    for (int r = 0; r < kEntries; ++r)
        if (changed[r] || fresh[r])
            releaseControl(*ids[r], *values[r]);
    for (int r = 0; r < kEntries; ++r)
        if (changed[r])
        {
            *ids[r] = target[r];
            *values[r] = taking[r];
        }
    // Fresh controls get a new free id and their label only after every release, so they cannot be
    // handed an id one of these controls is taking.
    for (int r = 0; r < kEntries; ++r)
        if (fresh[r])
            allocateControl(roles[r]);
    // Voices are re-pointed after the ids move, as each single-control setter does.
    for (QLPolyPatch* voice : voices.getItems())
    {
        voice->setVariableControllerValues(&variableValues);
        voice->setFadeControllerValues(&layerFadeValues);
    }
    return refused;
}

// Roles are ordered with layer fades last and variables just before them. Pitch and volume are
// matched by value, and any other lower role falls to the activation control.
QLPatchRenderer::ControlSlot QLPatchRenderer::controlSlot(int role) noexcept
{
    if (role >= kRoleFirstLayerFade)
    {
        const auto fade = static_cast<std::size_t>(role - kRoleFirstLayerFade);
        return {layerFadeIds.getItems()[fade], layerFadeValues.getItems()[fade]};
    }
    if (role >= kRoleFirstVariable)
    {
        const auto variable = static_cast<std::size_t>(role - kRoleFirstVariable);
        return {variableIds.getItems()[variable], variableValues.getItems()[variable]};
    }
    if (role == kRolePitch)
        return {pitchId, pitchValue};
    if (role == kRoleVolume)
        return {volumeId, volumeValue};
    return {activationId, activationValue};
}

// Releases every role's id, leaving each id at 0 with no value. Then every variable is marked
// unused.
void QLPatchRenderer::releaseAllControls()
{
    for (int role = 0; role < kControlCount; ++role)
    {
        const ControlSlot held = controlSlot(role);
        releaseControl(held.id, held.value);
    }
    for (auto& used : variableUsed)
        used.store(0, std::memory_order_relaxed);
}

// The id is stored even when it is 0 or there is no table; the value is then null.
void QLPatchRenderer::bindControl(std::uint16_t id, std::uint16_t& heldId, QLControlValue*& heldValue)
{
    heldId = id;
    heldValue = (id != 0 && controls != nullptr) ? controls->getControl(id) : nullptr;
}

// The slot is cleared even when no table exists to release the id to.
void QLPatchRenderer::releaseControl(std::uint16_t& heldId, QLControlValue*& heldValue)
{
    if (heldId != 0 && controls != nullptr)
        controls->releaseControl(heldId);
    heldId = 0;
    heldValue = nullptr;
}

// Clears the slot first, so a failed allocation leaves the role at id 0 with no value. The
// static_assert keeps the 23 labels in step with the roles.
void QLPatchRenderer::allocateControl(int role)
{
    static_assert(kControlLabels.size() == kControlCount, "one label per control");
    const ControlSlot held = controlSlot(role);
    held.id = 0;
    held.value = nullptr;
    if (controls == nullptr)
        return;
    const std::uint16_t id = controls->getNextFreeControl();
    if (id == 0)
        return;   // a control whose allocation yields no id is skipped
    bindControl(id, held.id, held.value);
    if (held.value != nullptr)
        held.value->setLabel(QLString(kControlLabels[static_cast<std::size_t>(role)]));
}

// The fade and variable values go to voices as the containers' addresses, but the setters above
// still call these again after each rebind.
void QLPatchRenderer::giveVoicesControls()
{
    for (QLPolyPatch* voice : voices.getItems())
    {
        voice->setPitchControlValue(pitchValue);
        voice->setFadeControllerValues(&layerFadeValues);
        voice->setVariableControllerValues(&variableValues);
    }
}

}   // namespace quorlane
