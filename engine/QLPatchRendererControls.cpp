// The renderer's controls: the 23 control values bound to the engine's control table and
// rebound, the ids a stored preset names, and the variables' used flags and mappings.

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

#include "engine/QLPatchRenderer.h"
#include "engine/QLPatchRendererControlLabels.h"
#include "engine/QLPolyPatch.h"
#include "network/QLControlManager.h"
#include "network/QLControlValue.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

void QLPatchRenderer::setCrossfadeControlValue(int layer, std::uint16_t id)
{
    if (layer < 0 || layer >= layerFadeIds.getCount())
        return;
    std::lock_guard<QLLocker> guard(engine->engineLock);
    std::uint16_t& heldId = layerFadeIds.getItems()[static_cast<std::size_t>(layer)];
    QLControlValue*& heldValue = layerFadeValues.getItems()[static_cast<std::size_t>(layer)];
    if (heldValue != nullptr)
        releaseControl(heldId, heldValue);
    bindControl(id, heldId, heldValue);
    for (QLPolyPatch* voice : voices.getItems())
        voice->setFadeControllerValues(&layerFadeValues);
}

bool QLPatchRenderer::getVariableActive(int variable) const
{
    if (variable < 0 || variable >= kVariableCount)
        return false;
    return variableUsed[static_cast<std::size_t>(variable)].load(std::memory_order_acquire) != 0;
}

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

void QLPatchRenderer::setVariableNodeControlValue(int variable, std::uint16_t id)
{
    if (variable < 0 || variable >= kVariableCount)
        return;
    std::lock_guard<QLLocker> guard(engine->engineLock);
    std::uint16_t& heldId = variableIds.getItems()[static_cast<std::size_t>(variable)];
    QLControlValue*& heldValue = variableValues.getItems()[static_cast<std::size_t>(variable)];
    if (id == heldId)
        return;
    releaseControl(heldId, heldValue);
    bindControl(id, heldId, heldValue);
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

int QLPatchRenderer::bindStoredControls(const std::uint16_t* variables, int variableCount,
                                        const std::uint16_t* volume, const std::uint16_t* fades, int fadeCount)
{
    // The controls a preset stores, in one table: variables, then the volume, then the fades.
    constexpr int kVolumeRole = kVariableCount;
    constexpr int kFirstFadeRole = kVariableCount + 1;
    constexpr int kRoles = kFirstFadeRole + kLayerFadeCount;
    std::array<std::uint16_t*, kRoles> ids{};
    std::array<QLControlValue**, kRoles> values{};
    std::array<int, kRoles> stored{};
    stored.fill(-1);   // nothing stored
    for (int v = 0; v < kVariableCount; ++v)
    {
        ids[v] = &variableIds.getItems()[static_cast<std::size_t>(v)];
        values[v] = &variableValues.getItems()[static_cast<std::size_t>(v)];
        if (variables != nullptr && v < variableCount)
            stored[v] = variables[v];
    }
    ids[kVolumeRole] = &volumeId;
    values[kVolumeRole] = &volumeValue;
    if (volume != nullptr)
        stored[kVolumeRole] = *volume;
    for (int f = 0; f < kLayerFadeCount; ++f)
    {
        ids[kFirstFadeRole + f] = &layerFadeIds.getItems()[static_cast<std::size_t>(f)];
        values[kFirstFadeRole + f] = &layerFadeValues.getItems()[static_cast<std::size_t>(f)];
        if (fades != nullptr && f < fadeCount)
            stored[kFirstFadeRole + f] = fades[f];
    }
    if (controls == nullptr)
        return static_cast<int>(std::count_if(stored.begin(), stored.end(), [](int id) { return id >= 0; }));

    std::lock_guard<QLLocker> guard(engine->engineLock);
    const int tableSize = controls->getControlCount();
    auto ownId = [&](int id) {
        return std::any_of(ids.begin(), ids.end(), [id](const std::uint16_t* held) { return *held == id; });
    };
    std::array<std::uint16_t, kRoles> target{};
    std::array<bool, kRoles> taken{};
    int refused = 0;
    for (int r = 0; r < kRoles; ++r)
    {
        target[r] = *ids[r];
        const int id = stored[r];
        if (id < 0)
            continue;
        bool claimed = false;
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
    std::array<bool, kRoles> changed{};
    std::array<bool, kRoles> fresh{};
    for (int r = 0; r < kRoles; ++r)
    {
        changed[r] = taken[r] && target[r] != *ids[r];
        if (!taken[r] && *ids[r] != 0)
            for (int other = 0; other < kRoles; ++other)
                fresh[r] = fresh[r] || (taken[other] && target[other] == *ids[r]);
    }

    // The new ids are taken before the old ones are released, so an id that moves between two
    // of these controls is never released to nobody (which would reset it) on the way.
    std::array<QLControlValue*, kRoles> taking{};
    for (int r = 0; r < kRoles; ++r)
        if (changed[r])
            taking[r] = controls->getControl(target[r]);
    for (int r = 0; r < kRoles; ++r)
        if (changed[r] || fresh[r])
            releaseControl(*ids[r], *values[r]);
    for (int r = 0; r < kRoles; ++r)
        if (changed[r])
        {
            *ids[r] = target[r];
            *values[r] = taking[r];
        }
    char label[32];
    for (int r = 0; r < kRoles; ++r)
    {
        if (!fresh[r])
            continue;
        if (r < kVariableCount)
            std::snprintf(label, sizeof label, "Parameter %d", r);
        else if (r == kVolumeRole)
            std::snprintf(label, sizeof label, "%s", kVolumeLabel);
        else
            std::snprintf(label, sizeof label, "Layer Fade %d", r - kFirstFadeRole);
        allocateControl(label, *ids[r], *values[r]);
    }
    for (QLPolyPatch* voice : voices.getItems())
    {
        voice->setVariableControllerValues(&variableValues);
        voice->setFadeControllerValues(&layerFadeValues);
    }
    return refused;
}

void QLPatchRenderer::releaseAllControls()
{
    releaseControl(activationId, activationValue);
    releaseControl(volumeId, volumeValue);
    releaseControl(pitchId, pitchValue);
    for (int i = 0; i < kVariableCount; ++i)
    {
        releaseControl(variableIds.getItems()[static_cast<std::size_t>(i)],
                       variableValues.getItems()[static_cast<std::size_t>(i)]);
        variableUsed[static_cast<std::size_t>(i)].store(0, std::memory_order_relaxed);
    }
    for (int i = 0; i < kLayerFadeCount; ++i)
        releaseControl(layerFadeIds.getItems()[static_cast<std::size_t>(i)],
                       layerFadeValues.getItems()[static_cast<std::size_t>(i)]);
}

void QLPatchRenderer::bindControl(std::uint16_t id, std::uint16_t& heldId, QLControlValue*& heldValue)
{
    heldId = id;
    heldValue = (id != 0 && controls != nullptr) ? controls->getControl(id) : nullptr;
}

void QLPatchRenderer::releaseControl(std::uint16_t& heldId, QLControlValue*& heldValue)
{
    if (heldId != 0 && controls != nullptr)
        controls->releaseControl(heldId);
    heldId = 0;
    heldValue = nullptr;
}

void QLPatchRenderer::allocateControl(const char* label, std::uint16_t& heldId, QLControlValue*& heldValue)
{
    heldId = 0;
    heldValue = nullptr;
    if (controls == nullptr)
        return;
    const std::uint16_t id = controls->getNextFreeControl();
    if (id == 0)
        return;   // a control whose allocation yields no id is skipped
    bindControl(id, heldId, heldValue);
    if (heldValue != nullptr)
        heldValue->setLabel(QLString(label));
}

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
