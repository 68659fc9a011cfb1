#pragma once
// The loaded patch as the engine describes it: the snapshot its knobs' names and texts are
// read from, which knobs it enables, and whether it is played from keys.

#include <atomic>
#include <cstdint>

#include <juce_core/juce_core.h>

#include "core/QLLocker.h"

namespace quorlane {

class LumivaneHostParameters;
class QLPatchAccessorProxy;
class QLRenderEngine;

/** The patch snapshot of LumivaneController, which owns it. The snapshot belongs to the engine
    (QLRenderEngine::getPatchAccessorProxy): it is replaced at every patch swap and given back
    before the engine goes, so no text is ever read from a deleted snapshot. It is read and
    replaced only under patchLock, which this part holds for that alone.

    Threads: replace on the engine's thread (the controller's patch-altered observer, with the
    engine in use); release and mapKnobs under the controller's lock; the texts on any thread
    (the host's parameter names and texts included); wantsKeyboard on any thread, lock-free. */
class LumivanePatchSnapshot
{
public:
    /** The text of a variable that has no name of its own. */
    static constexpr const char* kEmptyVariableName = "-----";

    LumivanePatchSnapshot() = default;
    LumivanePatchSnapshot(const LumivanePatchSnapshot&) = delete;
    LumivanePatchSnapshot& operator=(const LumivanePatchSnapshot&) = delete;

    /** The engine swapped a patch in: the old snapshot is given back to engine, and the one
        whose handle is snapshot taken (none when the engine does not give it). */
    void replace(QLRenderEngine& engine, std::int64_t snapshot);
    /** The snapshot is given back to engine, which goes. */
    void release(QLRenderEngine& engine);

    /** The short name (description false) or description of the variable behind host parameter
        index as params maps it: "" for a parameter beyond the patch's knobs or without a
        snapshot, kEmptyVariableName for a variable without one. */
    juce::String parameterText(const LumivaneHostParameters& params, int index, bool description) const;
    /** The short name or description of knob (variable) knob; "" for none. */
    juce::String knobText(int knob, bool description) const;

    /** After a patch change: maps params for the knobs the patch enables in renderer of engine
        (null: none), and finds whether it is played from keys (it holds a MIDI key input). */
    void mapKnobs(QLRenderEngine* engine, std::int64_t renderer, LumivaneHostParameters& params);
    /** Whether the loaded patch is played from keys, as of the last mapKnobs. */
    bool wantsKeyboard() const noexcept { return keyboardWanted.load(); }

private:
    /** The snapshot's text of variable; under patchLock, with a snapshot. */
    juce::String textOf(int variable, bool description) const;

    mutable QLLocker patchLock;
    QLPatchAccessorProxy* snapshot = nullptr;   // the engine's; under patchLock
    std::atomic<bool> keyboardWanted{false};
};

}   // namespace quorlane
