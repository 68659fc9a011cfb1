#pragma once
// The patches of the demo bank, built in code and written by the system's own writers.

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

/** Recipes of the demo bank's patches. Each answers a new 'ptch' tree written by the voice's
    patch writer (QLPatchBuilder), or an empty pointer when an operator class is missing from
    engine, whose factories make the operators (it must have them all registered).
    More recipes join as more operator classes exist (envelopes, filters, ...).
    Event thread. Allocates. */
struct QLDemoPatches
{
    /** The frequency of the oscillator patch, in Hz. */
    static constexpr double kOscillatorHz = 220.0;

    /** A sine oscillator at kOscillatorHz into the Output: sounds as soon as it is loaded. */
    static QLSmartPtr<QLRiffPacker> oscillator(const QLRenderEngineAttributes* engine);

    /** The corner of the MIDI-key voice's low-pass filter, in Hz. */
    static constexpr double kVoiceFilterHz = 2000.0;

    /** A voice played from MIDI keys: the key's pitch drives a sine, a low-pass filter at
        kVoiceFilterHz softens it, and an envelope started by the key's velocity and released
        when the key is let go shapes it (the envelope's default times: 0.02 s attack, 0.1 s
        decay to half, 0.5 s release). */
    static QLSmartPtr<QLRiffPacker> midiKeyVoice(const QLRenderEngineAttributes* engine);
};

} // namespace quorlane
