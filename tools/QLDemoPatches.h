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

    /** The demo bank's test tone: the same sine at kOscillatorHz, with two knobs (variables 0
        and 1) that blend in a triangle and the octave above; both at 0 leave the plain sine. */
    static QLSmartPtr<QLRiffPacker> demoOscillator(const QLRenderEngineAttributes* engine);

    /** A voice played from MIDI keys: a sine at the key's pitch, held through the release,
        shaped by an envelope that the key starts and ends (0.5 s release) and scaled by the
        key's velocity; its "Brightness" knob blends in a brighter, filtered sawtooth, its
        "Edge" knob a reedy pulse. */
    static QLSmartPtr<QLRiffPacker> midiKeyVoice(const QLRenderEngineAttributes* engine);

    /** How a patch is played. */
    enum class Kind
    {
        tone,    ///< sounds by itself
        keys,    ///< plays from MIDI keys (a key input operator)
        effect   ///< processes the host's audio input
    };

    /** How a key patch's pitch follows the held key. */
    enum class Pitch
    {
        none,       ///< unpitched (drums): the key chooses the sound, not a pitch
        held,       ///< the note sounds at the key's pitch for as long as it is held
        firstNote   ///< a pattern over the key whose first note is the key's pitch
    };

    /** How a patch is best heard: the phrase its level is set for. */
    enum class Phrase
    {
        melody,   ///< single notes, one after another
        held,     ///< one key held: a pad's note, or a pattern the patch plays over it
        beat,     ///< short hits on a few keys
        audio     ///< the host's audio through the effect
    };

    /** What turning a knob up does to the sound, as its description says. */
    enum class KnobEffect
    {
        changes,    ///< changes the sound further from where it was at 0 (its description says how)
        brighter,   ///< raises the sound's brightness (spectral centroid)
        darker,     ///< lowers it
        louder,     ///< raises the level
        quieter,    ///< lowers the level (more is held back)
        faster,     ///< more notes or repeats per second
        deeper,     ///< a deeper movement: wobble of pitch or level
        longer,     ///< the sound lasts longer after the key is let go or the input stops
        slides,     ///< a legato note slides longer into its pitch
        smoother,   ///< the sound's brightness jumps less from moment to moment
        varies,     ///< the sound moves between more distinct timbres
        passes      ///< more of the input's quiet parts passes
    };

    /** A knob (variable) of a recipe and what it does. */
    struct Knob
    {
        const char* name;
        const char* description;
        KnobEffect effect;
    };

    static constexpr int kMaxKnobs = 4;

    /** The notes a key patch sounds when played over the keys its description names, as MIDI
        keys: a pattern's notes reach beyond the key held. */
    struct Notes
    {
        int lowest = 0;
        int highest = 0;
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
        Pitch pitch;
        /** Seconds the note takes to die away after its key is let go (a key patch), or
            after the input stops (an effect whose knobs at 0 add a tail); 0 for none. */
        double releaseSeconds;
        /** A key in the range the patch is meant for (its phrase is played around it). */
        int homeKey;
        /** The notes it sounds over the keys its description names (none for a patch without
            a pitch): the patch is meant to be clean there, nothing but its notes' harmonics. */
        Notes notes;
        Phrase phrase;
        /** The knobs, variable i for entry i; entries without a name are not used. */
        Knob knobs[kMaxKnobs];
        /** The colour the picture is drawn in, 0xRRGGBB. */
        std::uint32_t colour;
        QLSmartPtr<QLRiffPacker> (*build)(const QLRenderEngineAttributes* engine);

        int knobCount() const
        {
            int n = 0;
            while (n < kMaxKnobs && knobs[n].name != nullptr)
                ++n;
            return n;
        }
    };

    /** Every patch of the demo bank, in slot order. Never allocates after the first call. */
    static const std::vector<Recipe>& recipes();
};

}   // namespace quorlane
