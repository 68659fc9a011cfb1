// The demo bank's recipe table: each slot's patch with what the bank stores beside it. The
// patches are built in QLDemoPatchesKeys.cpp and QLDemoPatchesEffects.cpp.

#include "tools/QLDemoPatches.h"

#include <vector>

#include "tools/QLDemoPatchBuilder.h"

namespace quorlane {

using namespace demo_patches;

// Answers the demo bank's table, one entry per slot from 0 to 16 in slot order, each built from
// its fields by aggregate initialisation in the order Recipe declares them. Slots 0 and 1 point at
// QLDemoPatches' own builders, and the rest point at the demo_patches functions declared in
// QLDemoPatchBuilder.h. build() in that header scans this table for the entry whose slot field
// equals its slot and names knob variables from it. An entry's position in the vector is therefore
// not what links it to a patch; its slot field is, so each slot should appear only once.
const std::vector<QLDemoPatches::Recipe>& QLDemoPatches::recipes()
{
    using K = Kind;
    using P = Pitch;
    using F = Phrase;
    using E = KnobEffect;
    // A function-local static, so the table is built once, on the first call, and the language
    // makes that first initialisation thread-safe; later calls reuse it. Within each entry, the
    // knob list's order is the variable numbering: build() names variable var from knobs[var], so
    // Triangle is variable 0 and Octave variable 1 in slot 0. Reordering a knob list renames the
    // knobs a recipe maps by number. Each list here holds at most four knobs, within the sixteen
    // variables the builder names. The short aliases K, P, F and E only shorten the enum names in
    // the entries.
    static const std::vector<Recipe> all = {
        {0, "Sine Test Tone", "A steady 220 Hz sine that sounds as soon as it is loaded: a quick check that sound comes out. "
                              "Triangle blends in a triangle wave; Octave adds the octave above.",
         "tone, test, sine, simple",
         K::tone,
         P::none,
         0.0,
         57,
         {},
         F::held,
         {{"Triangle", "Blends the sine into a triangle: brighter, still 220 Hz", E::brighter}, {"Octave", "Adds the octave above", E::brighter}},
         0x4f9dde,
         &QLDemoPatches::demoOscillator},
        {1, "Soft Sine Keys", "Play it from a keyboard, one note at a time, from C3 to C6 (keys 48 to 84): a soft sine that swells with the key and fades over half a second when you let go; "
                              "play harder for louder. A new key takes over from the one held, and letting go of the last key played ends the note. "
                              "Brightness blends in a mellow sawtooth; Edge adds a bright, reedy pulse.",
         "keys, lead, simple, sine, soft",
         K::keys,
         P::held,
         0.5,
         69,
         {48, 84},
         F::melody,
         {{"Brightness", "Blends in a mellow, filtered sawtooth", E::brighter}, {"Edge", "Adds a bright, reedy pulse", E::brighter}},
         0x6fc36b,
         &QLDemoPatches::midiKeyVoice},
        {2, "Saw Bass", "Play bass notes from E1 to G3 (keys 28 to 55), one at a time: a sawtooth bass whose filter snaps open and closes on every new note (harder notes snap brighter). "
                        "Legato notes slide on without a new snap; letting go of the last key played ends the note. "
                        "Cutoff keeps the filter open; Env Amount deepens the snap; Resonance sharpens the filter; Sub adds a sine an octave below.",
         "bass, synth, keys, filter",
         K::keys,
         P::held,
         0.2,
         40,
         {28, 55},
         F::melody,
         {{"Cutoff", "Keeps the filter open", E::brighter}, {"Env Amount", "How bright each note's snap starts", E::changes}, {"Resonance", "Sharpens the filter's peak", E::changes}, {"Sub", "Adds a sine an octave below", E::darker}},
         0xd9603b,
         &sawBass},
        {3, "Vowel Voice", "Play slow melodies in the middle of the keyboard, from C3 to C5 (keys 48 to 72), one note at a time: a singing voice, a glottal pulse through three vowel formants, with a gentle vibrato. "
                           "A new key takes over from the one held; letting go of the last key played ends the note. "
                           "Vowel X and Vowel Y glide through the vowels; Formant makes the throat smaller and brighter; Vibrato deepens the singer's wobble.",
         "vocal, voice, formant, keys, lead",
         K::keys,
         P::held,
         0.35,
         57,
         {48, 72},
         F::melody,
         {{"Vowel X", "Glides from the open 'ah' to the closed 'ee'", E::changes}, {"Vowel Y", "Glides towards the rounded 'oh' and 'oo'", E::changes}, {"Formant", "Scales the formants up: from a deep throat to a small one", E::brighter}, {"Vibrato", "Depth of the singer's vibrato", E::deeper}},
         0xc46fc9,
         &vowelVoice},
        {4, "Pulse Lead", "Play a melody from C3 to C6 (keys 48 to 84), one note at a time: a pulse-wave lead that glides from note to note while you play legato; "
                          "a note after silence starts at its own pitch. Letting go of the last key played ends the note. "
                          "Width narrows the pulse; Width LFO sweeps it slowly; Glide slows the slide between notes; Brightness opens the filter.",
         "lead, pulse, pwm, keys, synth, glide",
         K::keys,
         P::held,
         0.25,
         67,
         {48, 84},
         F::melody,
         {{"Width", "Narrows the pulse: from hollow square to thin and nasal", E::changes}, {"Width LFO", "How far a slow wave sweeps the width", E::changes}, {"Glide", "How slowly legato notes slide into each other", E::slides}, {"Brightness", "Opens the low-pass filter", E::brighter}},
         0xe0b040,
         &pulseLead},
        {5, "Arpeggio", "Hold a key from C2 to C4 (keys 36 to 60): a sequencer plucks a rising arpeggio over it, up to an octave and a fifth above, starting on the key; a new key moves the arpeggio to it, and letting go of the last key played ends it. "
                        "Rate sets the speed; Length how many steps play, from four to sixteen; Brightness opens the filter; Sustain fills the gaps between the plucks.",
         "arpeggio, sequence, pluck, keys",
         K::keys,
         P::firstNote,
         0.25,
         57,
         {36, 79},
         F::held,
         {{"Rate", "Speed of the arpeggio", E::faster}, {"Length", "How many of the sixteen steps play, from four to all", E::changes}, {"Brightness", "Opens the low-pass filter", E::brighter}, {"Sustain", "Holds the notes between the plucks", E::louder}},
         0x40c0c0,
         &arpeggio},
        {6, "Random Melody", "Hold a key from C3 to C5 (keys 48 to 72): random notes around it, from an octave below to a fifth above, drawn by a sample-and-hold and kept to a pentatonic scale, starting on the key itself, with an echo; a new key moves the melody to it. "
                             "Rate sets how often a note is drawn; Range how far they wander; Echo raises the repeats.",
         "random, sequence, melody, keys, generative",
         K::keys,
         P::firstNote,
         0.8,
         60,
         {36, 79},
         F::held,
         {{"Rate", "How often a new note is drawn", E::faster}, {"Range", "How far the notes wander from the key, up to an octave below", E::changes}, {"Echo", "Level of the echo", E::louder}},
         0x8080e0,
         &randomMelody},
        {7, "Drum Kit", "Tap keys, laid out as General MIDI drums: 35 and 36 kick, 37 to 40 snares, 42 and 44 closed hi-hats, 46 an open one, 49 and 51 up cymbals, the keys between toms tuned to the key; "
                        "every hit decays by itself, harder taps hit harder and brighter, and a new key cuts the hit before it. "
                        "Tone brightens the snares; Decay lets every hit ring longer; Snap raises the noise of snares, hats and cymbals and makes the snares sizzle.",
         "drum, drums, percussion, kit, keys, gm",
         K::keys,
         P::none,
         0.0,
         38,
         {},
         F::beat,
         {{"Tone", "Brightens the snares' noise", E::brighter}, {"Decay", "Lets every hit ring longer", E::longer}, {"Snap", "Raises the noise of snares, hats and cymbals; the snares sizzle", E::brighter}},
         0xb0b0b0,
         &drumKit},
        {8, "FM Bell", "Play melodies from C4 to C6 (keys 60 to 84) and let the notes ring, one at a time: one sine modulating another's frequency makes a struck bell, bright at the strike and mellowing as it rings; "
                       "every key strikes anew, harder keys brighter, and letting go of the last key played damps it. "
                       "Index brightens the strike; Ratio moves from a bell's clang to a mellow, even tone; Tremolo adds a shimmer.",
         "bell, fm, keys, mallet",
         K::keys,
         P::held,
         1.2,
         72,
         {60, 84},
         F::melody,
         {{"Index", "How bright the strike is", E::brighter}, {"Ratio", "From a bell's clang to a mellow, even tone", E::darker}, {"Tremolo", "Depth of a 4 Hz tremolo", E::deeper}},
         0xf08080,
         &fmBell},
        {9, "Warm Pad", "Hold notes from C2 to C5 (keys 36 to 72), one at a time: three soft sawtooths, detuned evenly around the key, swell in slowly through a soft filter and fade over one and a half seconds. "
                        "A new key takes over from the one held; letting go of the last key played ends the note. "
                        "Detune widens the chorus; Brightness opens the filter; Motion lets the tone drift slowly.",
         "pad, ambient, strings, keys, warm",
         K::keys,
         P::held,
         1.5,
         57,
         {36, 72},
         F::held,
         {{"Detune", "Widens the chorus of the three sawtooths", E::changes}, {"Brightness", "Opens the filter", E::brighter}, {"Motion", "How far the tone drifts with a slow wave", E::changes}},
         0x5060a0,
         &warmPad},
        {10, "Mandolin Tremolo", "Hold a key from G3 to C6 (keys 55 to 84): a plucked string at the key's pitch, recorded by a sampler as you strike it and played again and again, as a mandolin player's tremolo; "
                                 "a new key records its own stroke. Letting go of the last key played ends the note. "
                                 "Speed shortens the loop for a faster tremolo; Brightness opens the string's tone.",
         "sampler, mandolin, pluck, tremolo, keys",
         K::keys,
         P::held,
         0.3,
         67,
         {55, 84},
         F::melody,
         {{"Speed", "Shortens the recorded stroke's loop: a faster tremolo", E::faster}, {"Brightness", "Opens the string's tone", E::brighter}},
         0xa0d060,
         &mandolinTremolo},
        {11, "Envelope Filter", "Play a guitar, bass or drum loop through it, in stereo: the louder the playing, the further a band moves from low to high, a wah that follows your touch. "
                                "Sensitivity sets how far it sweeps; Resonance narrows the band; Dry mixes in more of the input; Base raises the band.",
         "effect, filter, wah, envelope",
         K::effect,
         P::none,
         0.0,
         0,
         {},
         F::audio,
         {{"Sensitivity", "How far the playing's loudness moves the band", E::changes}, {"Resonance", "Narrows the band", E::changes}, {"Dry", "Mixes more of the untouched input back in", E::changes}, {"Base", "Raises the band's low and high ends", E::changes}},
         0xe07030,
         &envelopeFilter},
        {12, "Echo", "Play anything through it, in stereo: three repeats, each darker than the last. "
                     "Time sets the time between repeats, 0.3 s to 1 s; Echoes raises the repeats; Tone brightens them.",
         "effect, delay, echo",
         K::effect,
         P::none,
         0.9,
         0,
         {},
         F::audio,
         {{"Time", "Time between the repeats, 0.3 s to 1 s", E::longer}, {"Echoes", "Level of the three repeats", E::louder}, {"Tone", "Brightness of the repeats, from muffled to clear", E::brighter}},
         0x3090e0,
         &echo},
        {13, "Noise Gate", "Play something with pauses through it, in stereo: quiet parts (hiss, hum, bleed) are shut off, the playing passes. "
                           "Threshold sets how loud the input must be to pass; Release how smoothly the gate moves.",
         "effect, gate, dynamics",
         K::effect,
         P::none,
         0.0,
         0,
         {},
         F::audio,
         {{"Threshold", "How loud the input must be to pass", E::quieter}, {"Release", "How slowly the gate closes, letting quiet tails through", E::passes}},
         0x909090,
         &noiseGate},
        {14, "Formant Follower", "Play a melody or chords through it, in stereo: vowel formants follow the brightest part of what you play (a pitch tracker finds it in coarse steps and glides between them), so the sound seems to talk. "
                                 "Vowel moves from an open 'ah' towards a closed, muffled vowel; Glide slows the formants' moves; Mix goes from half formants to formants alone.",
         "effect, formant, vowel, tracker, talk",
         K::effect,
         P::none,
         0.0,
         0,
         {},
         F::audio,
         {{"Vowel", "Pulls the formants together: from an open 'ah' to a closed, muffled vowel", E::changes}, {"Glide", "How slowly the formants follow", E::changes}, {"Mix", "From half formants to formants alone", E::changes}},
         0x60b0a0,
         &formantFollower},
        {15, "Step Filter", "Play a loop through it, in stereo: the sound steps between a dry, a dark, a thin (as on a telephone) and an echoing path, there and back again. "
                            "Rate sets how fast it steps; Glide how smoothly it fades from one to the next; Spread how many paths it visits, from two (dry and dark) to all four.",
         "effect, router, rhythmic, filter, steps",
         K::effect,
         P::none,
         0.0,
         0,
         {},
         F::audio,
         {{"Rate", "How fast the sound moves between the paths", E::faster}, {"Glide", "How slowly it fades from one path to the next", E::smoother}, {"Spread", "How many paths it visits: two (dry and dark) up to all four", E::varies}},
         0xd0a060,
         &stepFilter},
        {16, "Spectral Blur", "Play anything through it, in stereo: each moment lingers in the spectrum, blurred into the next, a wash over the playing that follows its level and stops with it. "
                              "Smear lets each moment linger longer; Mix goes from half to all blur.",
         "effect, spectral, blur, ambient",
         K::effect,
         P::none,
         0.0,
         0,
         {},
         F::audio,
         {{"Smear", "How long each moment lingers in the spectrum", E::changes}, {"Mix", "From half blur to blur alone", E::changes}},
         0x8060c0,
         &spectralBlur},
    };
    // Every caller gets a reference to the same static vector, which lives until the program ends,
    // so looping over it costs no copy. build() does this once for each patch it names.
    return all;
}

}   // namespace quorlane
