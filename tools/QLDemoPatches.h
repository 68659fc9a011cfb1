#pragma once
// The patches of the demo bank, built in code and written by the system's own writers.

#include <cstdint>
#include <vector>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

/** Recipes of the demo bank's patches. Each answers a new 'ptch' tree written by the voice's
    patch writer (QLPatchBuilder), or an empty pointer when an operator class is missing from
    engine, whose factories make the operators (it must have them all registered).
    The trees are the same bytes on every call: operator handles are numbered from the
    recipe's own base instead of drawn, so the bank the writer makes is reproducible.
    Event thread. Allocates. */
struct QLDemoPatches
{
    /** The frequency of the oscillator patch, in Hz. */
    static constexpr double kOscillatorHz = 220.0;

    /** A sine oscillator at kOscillatorHz into the Output, without knobs or key input: sounds
        as soon as it is loaded. The tests' fixture banks use it as their plain patch. */
    static QLSmartPtr<QLRiffPacker> oscillator(const QLRenderEngineAttributes* engine);

    /** The demo bank's "Oscillator": the same sine at kOscillatorHz, with two knobs (variables 0
        and 1) that blend in a triangle and the octave above; both at 0 leave the plain sine. */
    static QLSmartPtr<QLRiffPacker> demoOscillator(const QLRenderEngineAttributes* engine);

    /** The corner of the MIDI-key voice's low-pass filter with its knob at 0, in Hz. */
    static constexpr double kVoiceFilterHz = 2000.0;

    /** A voice played from MIDI keys: the key's pitch drives a sine, a low-pass filter at
        kVoiceFilterHz (higher with its "Brightness" knob) softens it, and an envelope started by
        the key's velocity and released when the key is let go shapes it (0.02 s attack, 0.1 s
        decay to half, 0.5 s release). Its "Edge" knob mixes in a sawtooth. */
    static QLSmartPtr<QLRiffPacker> midiKeyVoice(const QLRenderEngineAttributes* engine);

    /** How a patch is played. */
    enum class Kind
    {
        tone,    ///< sounds by itself
        keys,    ///< plays from MIDI keys (a key input operator)
        effect   ///< processes the host's audio input
    };

    /** One patch of the demo bank with what the bank stores beside it. */
    struct Recipe
    {
        int slot;
        const char* name;
        /** What to play and what each knob does, for the librarian's metadata. */
        const char* description;
        /** Search words, appended to the description (the librarian searches names, authors
            and descriptions) and kept as the genre. */
        const char* keywords;
        Kind kind;
        /** A key patch whose output, with every knob at 0, sounds at the held key's pitch. */
        bool followsKeyPitch;
        /** The colour the picture is drawn in, 0xRRGGBB. */
        std::uint32_t colour;
        QLSmartPtr<QLRiffPacker> (*build)(const QLRenderEngineAttributes* engine);
    };

    /** Every patch of the demo bank, in slot order. Never allocates after the first call. */
    static const std::vector<Recipe>& recipes();
};

}   // namespace quorlane
