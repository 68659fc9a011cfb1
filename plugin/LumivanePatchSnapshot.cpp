/*
 * Holds the engine's patch accessor proxy under patchLock and reads knob names and descriptions
 * from it. replace and release give the old proxy back to the engine under the same lock that
 * readers take, so a reader sees either the old proxy or the new one, never one in between.
 * mapKnobs scans the snapshot for a MIDI key input and asks the engine which renderer variables
 * are active.
 */
#include "plugin/LumivanePatchSnapshot.h"

#include <array>
#include <mutex>

#include "engine/QLPatchAccessorProxy.h"
#include "engine/QLRenderEngine.h"
#include "plugin/LumivaneHostParameters.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

/** The MIDI key input operator's node type. */
constexpr std::int32_t kMidiKeyInputNodeType = 5;

}   // namespace

void LumivanePatchSnapshot::replace(QLRenderEngine& engine, std::int64_t next)
{
    std::lock_guard<QLLocker> guard(patchLock);
    if (snapshot != nullptr)
        engine.releasePatchAccessorProxy(snapshot->getHandle());
    // Cleared before the new proxy is asked for: if the engine gives none, readers find no
    // snapshot instead of the released one.
    snapshot = nullptr;
    QLPatchAccessorProxy* fresh = nullptr;
    if (engine.getPatchAccessorProxy(next, &fresh) == QLRESULT_OK)
        snapshot = fresh;
}

void LumivanePatchSnapshot::release(QLRenderEngine& engine)
{
    std::lock_guard<QLLocker> guard(patchLock);
    if (snapshot != nullptr)
        engine.releasePatchAccessorProxy(snapshot->getHandle());
    snapshot = nullptr;
}

juce::String LumivanePatchSnapshot::parameterText(const LumivaneHostParameters& params, int index,
                                                  bool description) const
{
    if (index < 0 || index >= LumivaneHostParameters::kCount)
        return {};
    std::lock_guard<QLLocker> guard(patchLock);
    // A negative knob means the index maps to no variable; an index at or past enabledCount also
    // gives empty text, even when it maps to one.
    const int variable = params.knobOf(index);
    // A parameter beyond the patch's knobs has no name (its knob is not the patch's).
    if (variable < 0 || index >= params.enabledCount() || snapshot == nullptr)
        return {};
    const juce::String result = textOf(variable, description);
    // A variable that exists but has no name shows "-----" instead of a blank.
    return result.isEmpty() ? juce::String(kEmptyVariableName) : result;
}

juce::String LumivanePatchSnapshot::knobText(int knob, bool description) const
{
    if (knob < 0 || knob >= LumivaneHostParameters::kCount)
        return {};
    std::lock_guard<QLLocker> guard(patchLock);
    return snapshot == nullptr ? juce::String() : textOf(knob, description);
}

juce::String LumivanePatchSnapshot::textOf(int variable, bool description) const
{
    const char* text = nullptr;
    int length = 0;
    if (description)
        snapshot->getVariableDescription(variable, &text, &length);
    else
        snapshot->getVariableNameShort(variable, &text, &length);
    // A length of zero or less yields empty text, whatever text points to.
    return length > 0 ? ql_textFromBytes(text, static_cast<std::size_t>(length)) : juce::String();
}

void LumivanePatchSnapshot::mapKnobs(QLRenderEngine* engine, std::int64_t renderer, LumivaneHostParameters& params)
{
    bool wantsKeys = false;
    std::lock_guard<QLLocker> guard(patchLock);
    std::array<bool, LumivaneHostParameters::kCount> enabled{};
    if (snapshot != nullptr && engine != nullptr)
    {
        const int nodes = snapshot->getPatchNodeCount();
        // The scan stops at the first MIDI key input node; a node whose handle or type the proxy
        // refuses is passed over.
        for (int i = 0; i < nodes && !wantsKeys; ++i)
        {
            std::int64_t node = 0;
            std::int32_t type = 0;
            if (snapshot->getPatchNodeHandle(i, &node) == QLRESULT_OK
                && snapshot->getNodeTypeId(node, &type) == QLRESULT_OK)
                wantsKeys = type == kMidiKeyInputNodeType;
        }
        for (int j = 0; j < LumivaneHostParameters::kCount; ++j)
        {
            std::uint16_t id = 0;
            std::uint8_t active = 0;
            // A variable the engine gives no info on stays disabled, as does every variable when
            // there is no snapshot or no engine.
            if (engine->getRendererVariableInfo(renderer, j, &id, &active) == QLRESULT_OK)
                enabled[static_cast<std::size_t>(j)] = active != 0;
        }
    }
    // Runs even without a snapshot, so params is then mapped with no knob enabled.
    params.mapForPatch(enabled);
    keyboardWanted.store(wantsKeys);
}

}   // namespace quorlane
