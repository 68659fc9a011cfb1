// The demo bank's key patches, played from MIDI keys, and its test tones.

#include "tools/QLDemoPatches.h"

#include <cmath>
#include <vector>

#include "operators/QLOpNoise.h"
#include "operators/QLOpPulseWidthModulator.h"
#include "operators/QLOpQuethra.h"
#include "operators/QLOpSampleHold.h"
#include "operators/QLOpSampler.h"
#include "operators/QLOpTimeSequencer.h"
#include "operators/QLOpValueSequencer.h"
#include "tools/QLDemoPatchBuilder.h"

namespace quorlane {

using namespace demo_patches;

QLSmartPtr<QLRiffPacker> QLDemoPatches::oscillator(const QLRenderEngineAttributes* engine)
{
    return build(engine, -1, [](DemoPatch& p) {
        const int osc = p.add(QLOpOscillator::kClassId);
        p.wire(p.constant(kOscillatorHz), osc, QLOpOscillator::kInFrequency);
        p.wire(Out{osc}, p.out, QLOpOutput::kInMono);
    });
}

QLSmartPtr<QLRiffPacker> QLDemoPatches::demoOscillator(const QLRenderEngineAttributes* engine)
{
    return build(engine, 0, [](DemoPatch& p) {
        const Out freq = p.constant(kOscillatorHz);
        const Out sine = p.oscillator(freq, kSine);
        const Out triangle = p.oscillator(freq, kTriangle);
        const Out octave = p.oscillator(p.constant(2 * kOscillatorHz), kSine);
        const Out blend = p.blend(triangle, sine, p.knobbed(0.0, 0.999, 0));
        p.output(p.mix({Term{blend}, Term{octave, 0.35, 1}}), 0.178, 0.05);
    });
}

QLSmartPtr<QLRiffPacker> QLDemoPatches::midiKeyVoice(const QLRenderEngineAttributes* engine)
{
    return build(engine, 1, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out sine = p.oscillator(k.pitch, kSine);
        const Out saw = p.oscillator(k.pitch, kSawtooth);
        // The brightness knob crossfades towards a sawtooth softened by a low-pass; the sine
        // alone plays with it at 0.
        const Out soft = p.filter(p.scaled(saw, 0.35), kBiquadLowPass, 2500.0, 0.7);
        const Out bright = p.blend(p.scaled(soft, 3.2), sine, p.knobbed(0.0, 0.8, 0));
        const Out tone = p.mix({Term{bright}, Term{saw, 0.2, 1}});
        const Out shaped = p.envelope(tone, k, 0.01, 0.4, 0.6, 0.5);
        p.output(p.product({shaped, p.level(k)}), 0.278, 0.6);
    });
}

namespace demo_patches {

QLSmartPtr<QLRiffPacker> sawBass(const QLRenderEngineAttributes* engine)
{
    return build(engine, 2, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out saw = p.oscillator(k.pitch, kSawtooth);
        const Out sub = p.oscillator(p.product({k.pitch, p.constant(0.5)}), kSine);
        const Out source = p.mix({Term{saw, 0.25}, Term{sub, 0.3, 3}});
        const Out q = p.knobbed(0.8, 5.0, 2);
        const Out dark = p.filter(source, kBiquadLowPass, p.constant(220.0), q);
        const Out bright = p.filter(source, kBiquadLowPass, p.constant(2600.0), q);
        // The sweep: each note starts bright and closes over 0.6 s; Env Amount and the key's
        // velocity set how bright it starts, Cutoff how far it stays open.
        const Out sweep = p.envelope(p.constant(1.0), k, 0.003, 0.6, 0.01, 0.2);
        const Out depth = p.product({Out{sweep.node, QLOpAdsrEnvelope::kOutEnvelope}, p.knobbed(0.5, 1.0, 1),
                                     p.mix({Term{p.constant(0.45)}, Term{k.velocity, 0.55}})});
        const Out balance = p.mix({Term{p.knobbed(0.0, 0.6, 0)}, Term{depth, 0.39}});
        const Out filtered = p.blend(bright, dark, p.followKey(balance, k));
        const Out shaped = p.envelope(filtered, k, 0.004, 0.25, 0.75, 0.2);
        p.output(p.product({shaped, p.level(k)}), 2.26, 0.3);
    });
}

QLSmartPtr<QLRiffPacker> vowelVoice(const QLRenderEngineAttributes* engine)
{
    return build(engine, 3, [](DemoPatch& p) {
        const Keys k = p.keys();
        // The vibrato comes in as a singer's does: none for the first half second, full after
        // one and a half.
        const Out lfo = p.oscillator(p.constant(5.2), kSine);
        const Out onsetOfVibrato = p.envelope(p.constant(1.0), k, 1.5, 0.01, 0.999, 0.3);
        const Out delayed = p.shape(Out{onsetOfVibrato.node, QLOpAdsrEnvelope::kOutEnvelope}, {0.0, 0.5, 0.7, 0.5, 1.0, 1.0});
        const Out wobble = p.product({lfo, delayed, p.knobbed(0.005, 0.025, 3)});
        // A legato note slides into its pitch over some 20 ms, as a singer's does (a note after
        // silence starts at its pitch: the envelope, and with it the slide, starts from 0).
        const Out legato = p.envelope(p.constant(1.0), k, 0.005, 0.01, 0.999, 0.05);
        const Out slide = p.product({Out{legato.node, QLOpAdsrEnvelope::kOutEnvelope}, p.constant(0.75 / 0.999)});
        const Out pitch = p.product({p.smooth(k.pitch, slide), p.mix({Term{p.constant(1.0)}, Term{wobble}})});
        const int glottis = p.add(QLOpPulseWidthModulator::kClassId);
        p.op(glottis).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrPulseType, kGlottalPulse);
        p.op(glottis).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrModulationType, kPeriodLocked);
        p.wire(pitch, glottis, QLOpPulseWidthModulator::kInFrequency);
        p.wire(p.constant(0.7), glottis, QLOpPulseWidthModulator::kInWidth);
        p.wire(p.constant(1.0), glottis, QLOpPulseWidthModulator::kInModulator);
        const int vowel = p.add(QLOpQuethra::kClassId);
        p.wire(Out{glottis}, vowel, QLOpQuethra::kInSource);
        p.wire(p.knobbed(0.9, 0.1, 0), vowel, QLOpQuethra::kInMapX);
        p.wire(p.knobbed(0.45, 0.95, 1), vowel, QLOpQuethra::kInMapY);
        // The formants glide from vowel to vowel over about 30 ms.
        p.wire(p.constant(0.35), vowel, QLOpQuethra::kInArticulation);
        // A harder key opens the formants a little.
        p.wire(p.mix({Term{p.knobbed(0.18, 0.38, 2)}, Term{k.velocity, 0.04}}), vowel, QLOpQuethra::kInShift);
        const Out shaped = p.envelope(Out{vowel}, k, 0.06, 0.2, 0.85, 0.35);
        p.output(p.product({shaped, p.level(k)}), 0.41, 0.45);
    });
}

QLSmartPtr<QLRiffPacker> pulseLead(const QLRenderEngineAttributes* engine)
{
    return build(engine, 4, [](DemoPatch& p) {
        const Keys k = p.keys();
        // Glide: the pitch follows the key through a smoother, from the second key of a legato
        // line on; a note after silence starts at its pitch (the envelope starts from 0, and
        // with it the smoothing).
        const Out legato = p.envelope(p.constant(1.0), k, 0.005, 0.01, 0.999, 0.05);
        const Out factor = p.product({Out{legato.node, QLOpAdsrEnvelope::kOutEnvelope}, p.knobbed(0.72, 0.85, 2)});
        const Out glide = p.smooth(k.pitch, factor);
        const Out lfo = p.oscillator(p.constant(0.35), kTriangle);
        const Out width = p.product({p.knobbed(0.5, 0.12, 0),
                                     p.mix({Term{p.constant(1.0)}, Term{p.product({lfo, p.knobbed(0.08, 0.8, 1)})}})});
        const int pulse = p.add(QLOpPulseWidthModulator::kClassId);
        p.op(pulse).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrPulseType, kSquarePeriod);
        p.op(pulse).setAttributeEnumValue(QLOpPulseWidthModulator::kAttrModulationType, kPeriodLocked);
        p.wire(glide, pulse, QLOpPulseWidthModulator::kInFrequency);
        p.wire(width, pulse, QLOpPulseWidthModulator::kInWidth);
        p.wire(p.constant(1.0), pulse, QLOpPulseWidthModulator::kInModulator);
        const Out source = p.scaled(Out{pulse}, 0.25);
        const Out dark = p.filter(source, kBiquadLowPass, 900.0, 1.0);
        const Out bright = p.filter(source, kBiquadLowPass, 5000.0, 1.0);
        const Out tone =
            p.blend(bright, dark, p.mix({Term{p.knobbed(0.25, 0.85, 3)}, Term{k.velocity, 0.14}}));
        const Out shaped = p.envelope(tone, k, 0.008, 0.3, 0.7, 0.25);
        p.output(p.product({shaped, p.level(k)}), 2.04, 0.35);
    });
}

QLSmartPtr<QLRiffPacker> arpeggio(const QLRenderEngineAttributes* engine)
{
    return build(engine, 5, [](DemoPatch& p) {
        const Keys k = p.keys();
        // The clock: steps of 0.125 s at rate 1 (an interval lasts its value squared, in
        // seconds, over the rate).
        const int clock = p.add(QLOpTimeSequencer::kClassId);
        double intervals[QLOpTimeSequencer::kStageCount];
        for (double& v : intervals)
            v = std::sqrt(0.125);
        p.op(clock).setAttributeFloatArrayValues(QLOpTimeSequencer::kAttrStageIntervals, QLOpTimeSequencer::kStageCount,
                                                 intervals);
        p.wire(p.knobbed(1.0, 3.0, 0), clock, QLOpTimeSequencer::kInRate);
        // The notes, in semitones over the key, stored as (ratio - 1) / 2. A note starting from
        // silence plays stage 1 first, then on to the end stage and back to stage 0: with
        // Length at 0 the key, its third, fifth and octave; up to all sixteen.
        const double notes[QLOpValueSequencer::kStageCount] = {12, 0, 4, 7, 12, 16, 19, 16, 12, 7, 4, 0, 7, 12, 16, 12};
        double steps[QLOpValueSequencer::kStageCount];
        for (int i = 0; i < QLOpValueSequencer::kStageCount; ++i)
            steps[i] = (semitones(notes[i]) - 1.0) / 2.0;
        const int sequence = p.add(QLOpValueSequencer::kClassId);
        p.op(sequence).setAttributeFloatArrayValues(QLOpValueSequencer::kAttrStageValues, QLOpValueSequencer::kStageCount,
                                                    steps);
        const Out pulse{clock, QLOpTimeSequencer::kOutPulse};
        p.wire(pulse, sequence, QLOpValueSequencer::kInTrigger);
        p.wire(p.knobbed(0.2, 1.0, 1), sequence, QLOpValueSequencer::kInEndOffset);
        const Out ratio = p.mix({Term{p.constant(1.0)}, Term{Out{sequence}, 2.0}});
        const Out saw = p.scaled(p.oscillator(p.product({k.pitch, ratio}), kSawtooth), 0.2);
        const Out dark = p.filter(saw, kBiquadLowPass, 700.0, 1.0);
        const Out bright = p.filter(saw, kBiquadLowPass, 4000.0, 1.0);
        const Out tone = p.blend(bright, dark, p.mix({Term{p.knobbed(0.2, 0.8, 2)}, Term{k.velocity, 0.19}}));
        const Out plucked = p.strike(tone, pulse, 0.01, 0.2, 2.0, 0.5);
        const Out notesMix = p.mix({Term{plucked}, Term{tone, 0.6, 3}});
        const Out shaped = p.envelope(notesMix, k, 0.003, 0.05, 0.999, 0.25);
        p.output(p.product({shaped, p.level(k)}), 3.79, 0.35);
    });
}

QLSmartPtr<QLRiffPacker> randomMelody(const QLRenderEngineAttributes* engine)
{
    return build(engine, 6, [](DemoPatch& p) {
        const Keys k = p.keys();
        // The clock starts low, so a note after silence plays the key itself for half a tick.
        const Out clock = p.oscillator(p.knobbed(3.0, 10.0, 0), kSquare, 0.5);
        // The notes are drawn from a fast sine that no clock rate divides: the samples it gives
        // never repeat in a pattern the ear follows, yet the melody is the same on every play.
        // Range scales the values drawn, so a held note keeps its pitch when it turns.
        const Out chaos = p.oscillator(p.constant(1234.567), kSine);
        const int held = p.add(QLOpSampleHold::kClassId);
        p.wire(p.product({chaos, p.knobbed(0.45, 1.0, 1)}), held, QLOpSampleHold::kInCapture);
        p.wire(clock, held, QLOpSampleHold::kInTrigger);
        const Out spread{held};
        // Eight notes of a major scale's pentatonic, from an octave below the key to a fifth
        // above, in steps of an eighth of the input; an output y gives the ratio 1.25 + 0.75 y.
        // The middle of the input, where the held value starts, is the key itself.
        const double degrees[] = {-12, -7, -5, -3, 0, 2, 4, 7};
        std::vector<double> steps;
        for (int i = 0; i < 8; ++i)
        {
            const double y = ((semitones(degrees[i]) - 1.25) / 0.75 + 1.0) / 2.0;
            steps.insert(steps.end(), {i / 8.0, y, (i + 1) / 8.0 - 0.002, y});
        }
        const Out scale = p.shape(spread, steps);
        const Out ratio = p.mix({Term{p.constant(1.25)}, Term{scale, 0.75}});
        const Out pitch = p.product({k.pitch, ratio});
        const Out tone = p.mix({Term{p.oscillator(pitch, kTriangle), 0.5},
                                Term{p.filter(p.scaled(p.oscillator(pitch, kSawtooth), 0.1), kBiquadLowPass, 1500.0, 0.7)}});
        // Each note is accented while the clock is high and falls back while it is low.
        const Out accent = p.strike(tone, clock, 0.01, 0.25, 1.5);
        const Out notes = p.mix({Term{accent}, Term{tone, 0.35}});
        const Out shaped = p.product({p.envelope(notes, k, 0.01, 0.2, 0.9, 0.4), p.level(k)});
        // The whole of a 0.375 s delay line: a ratio below 1 would be handed over once, and a
        // note after silence (which resets the delay to its whole line) would echo later.
        const Out echo = p.delay(shaped, p.constant(1.0), 0.375, 0.7);
        p.output(p.mix({Term{shaped}, Term{echo, 0.3}, Term{echo, 0.9, 2}}), 0.58, 1.0);
    });
}

QLSmartPtr<QLRiffPacker> drumKit(const QLRenderEngineAttributes* engine)
{
    return build(engine, 7, [](DemoPatch& p) {
        const Keys k = p.keys();
        // The hit waits one block for the held pitch, and with it the choice of drum, to settle
        // on the new key.
        const Out hit = p.delay(p.onset(k), p.constant(1.0), 0.0065, 0.99);
        // Which drum a key plays, as General MIDI lays them out, from its pitch: the curves' x is
        // the pitch / 300 Hz (keys above 62 all give 1) and their output (y - 0.5) x 2 a drum's
        // weight. 35 and 36 kick; 37 to 40 snares; 42 and 44 closed hats; 46 an open hat; 49, 51
        // and up cymbals; the keys between (41, 43, 45, 47, 48, 50) toms.
        const Out where = p.mix({Term{k.pitch, 1.0 / 150.0}, Term{p.constant(1.0), -1.0}});
        const Out kick = p.shape(where, {0.0, 1.0, 0.222, 1.0, 0.227, 0.5, 1.0, 0.5});
        const Out snare = p.shape(where, {0.0, 0.5, 0.224, 0.5, 0.228, 1.0, 0.281, 1.0, 0.285, 0.5, 1.0, 0.5});
        const Out closedHat = p.shape(where, {0.0, 0.5, 0.300, 0.5, 0.303, 1.0, 0.313, 1.0, 0.317, 0.5, 0.336, 0.5,
                                              0.339, 1.0, 0.353, 1.0, 0.357, 0.5, 1.0, 0.5});
        const Out openHat = p.shape(where, {0.0, 0.5, 0.379, 0.5, 0.382, 1.0, 0.396, 1.0, 0.400, 0.5, 1.0, 0.5});
        const Out cymbal = p.shape(where, {0.0, 0.5, 0.449, 0.5, 0.452, 1.0, 0.473, 1.0, 0.476, 0.5, 0.501, 0.5, 0.504, 1.0,
                                           1.0, 1.0});
        const Out tom = p.mix({Term{p.constant(1.0)}, Term{kick, -1.0}, Term{snare, -1.0}, Term{closedHat, -1.0},
                               Term{openHat, -1.0}, Term{cymbal, -1.0}});
        const Out decay = p.knobbed(0.0, 0.999, 1);
        // The body: a sine that drops into its pitch at the hit: the key's pitch for kicks and
        // toms, two and a half times it for a snare's shell.
        const Out drop = p.strike(p.constant(1.0), hit, 0.01, 0.05, 2.0, 1.0);
        const Out tuning = p.mix({Term{p.constant(1.0)}, Term{snare, 1.5}, Term{drop, 1.5}});
        const Out body = p.oscillator(p.product({k.pitch, tuning}), kSine);
        const Out bodyHit = p.blend(p.strike(body, hit, 0.01, 0.9, 2.5, 1.0), p.strike(body, hit, 0.01, 0.45, 2.5, 1.0), decay);
        const Out shell = p.strike(body, hit, 0.01, 0.15, 2.5, 1.0);
        // The noise: a band for snares (brighter with Tone and harder hits), high bands for hats
        // and cymbals.
        const int noise = p.add(QLOpNoise::kClassId);
        const Out hiss = p.scaled(Out{noise}, 0.25);
        const Out band = p.blend(p.filter(hiss, kBiquadBandPass, 4500.0, 1.2), p.filter(hiss, kBiquadBandPass, 1800.0, 1.2),
                                 p.mix({Term{p.knobbed(0.15, 0.85, 0)}, Term{k.velocity, 0.14}}));
        const Out high = p.filter(hiss, kBiquadHighPass, 7000.0, 0.7);
        const Out shimmer = p.filter(hiss, kBiquadBandPass, 8000.0, 2.0);
        const Out snareHit = p.blend(p.strike(band, hit, 0.01, 0.4, 3.0, 1.0), p.strike(band, hit, 0.01, 0.2, 3.0, 1.0), decay);
        const Out closedHit = p.blend(p.strike(high, hit, 0.01, 0.15, 2.5, 1.0), p.strike(high, hit, 0.01, 0.07, 2.5, 1.0), decay);
        const Out openHit = p.blend(p.strike(high, hit, 0.01, 0.9, 2.0, 1.0), p.strike(high, hit, 0.01, 0.45, 2.0, 1.0), decay);
        const Out cymbalHit = p.blend(p.strike(shimmer, hit, 0.01, 2.5, 2.0, 1.0), p.strike(shimmer, hit, 0.01, 1.3, 2.0, 1.0),
                                      decay);
        const Out snap = p.knobbed(1.0, 2.5, 2);
        const Out noises = p.mix({Term{p.product({snareHit, snare})}, Term{p.product({closedHit, closedHat})},
                                  Term{p.product({openHit, openHat})}, Term{p.product({cymbalHit, cymbal}), 1.5}});
        // The key's gate adds nothing, but makes this a patch played from the keys: every key
        // after a note-off starts its drum afresh (a new hit on the same key).
        const Out kit = p.mix({Term{p.product({bodyHit, p.mix({Term{kick}, Term{tom}})}), 0.85}, Term{p.product({shell, snare}), 0.5},
                               Term{p.product({noises, snap})}, Term{k.gate, 0.0}});
        // A hit rings on under the next, which takes its strikes over where they stand.
        p.output(p.product({kit, p.level(k)}), 0.84, 2.0);
    });
}

QLSmartPtr<QLRiffPacker> fmBell(const QLRenderEngineAttributes* engine)
{
    return build(engine, 8, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out hit = p.onset(k);
        // The modulator's depth in Hz: the key's pitch times the index, bright at the strike and
        // fading as the bell rings; a harder strike is brighter.
        const Out brightness = p.strike(p.constant(1.0), hit, 0.01, 1.2, 2.0, 0.5);
        const Out modulator = p.oscillator(p.product({k.pitch, p.knobbed(3.5, 1.0, 1)}), kSine);
        const Out depth = p.product({modulator, k.pitch, brightness, p.knobbed(1.2, 5.0, 0),
                                     p.mix({Term{p.constant(0.6)}, Term{k.velocity, 0.4}})});
        const Out carrier = p.oscillator(p.mix({Term{k.pitch}, Term{depth}}), kSine);
        const Out rung = p.strike(carrier, hit, 0.01, 3.5, 2.0, 0.5);
        const Out lfo = p.oscillator(p.constant(4.0), kSine);
        const Out tremolo = p.product({rung, p.mix({Term{p.constant(1.0)}, Term{lfo, 0.5, 2}})});
        // Letting go damps the bell over 1.2 s.
        const Out damped = p.envelope(tremolo, k, 0.001, 0.01, 0.999, 1.2);
        p.output(p.product({damped, p.level(k)}), 0.29, 1.4);
    });
}

QLSmartPtr<QLRiffPacker> warmPad(const QLRenderEngineAttributes* engine)
{
    return build(engine, 9, [](DemoPatch& p) {
        const Keys k = p.keys();
        // Three sawtooths, one at the key's pitch and two detuned evenly around it, so the chorus
        // stays in tune.
        const Out detune = p.knobbed(0.003, 0.015, 0);
        const Out centre = p.oscillator(k.pitch, kSawtooth);
        const Out upper = p.oscillator(p.product({k.pitch, p.mix({Term{p.constant(1.0)}, Term{detune}})}), kSawtooth);
        const Out lower = p.oscillator(p.product({k.pitch, p.mix({Term{p.constant(1.0)}, Term{detune, -1.0}})}), kSawtooth);
        const Out source = p.mix({Term{centre, 0.08}, Term{upper, 0.06}, Term{lower, 0.06}});
        const Out dark = p.filter(source, kBiquadLowPass, 700.0, 0.7);
        const Out bright = p.filter(source, kBiquadLowPass, 3500.0, 0.7);
        // Motion: a slow wave moves the tone between the two filters.
        const Out wave = p.oscillator(p.constant(0.15), kSine);
        const Out balance = p.mix({Term{p.knobbed(0.25, 0.7, 1)}, Term{k.velocity, 0.1},
                                   Term{p.product({wave, p.knobbed(0.05, 0.18, 2)})}});
        const Out tone = p.blend(bright, dark, p.followKey(balance, k));
        const Out shaped = p.envelope(tone, k, 0.5, 1.0, 0.85, 1.5);
        // The level of a melody whose keys take over each other's releases, as a pad is played.
        p.output(p.product({shaped, p.level(k)}), 4.9, 2.0);
    });
}

QLSmartPtr<QLRiffPacker> mandolinTremolo(const QLRenderEngineAttributes* engine)
{
    return build(engine, 10, [](DemoPatch& p) {
        const Keys k = p.keys();
        const Out hit = p.onset(k);
        // The note is struck a moment after its onset, while the sound it takes over from is
        // ducked, so a new key's recording starts without a click.
        const Out late = p.delay(hit, p.constant(1.0), 0.0065, 0.99);
        const Out ducking = p.strike(p.constant(1.0), hit, 0.01, 0.012, 1.0, 0.2);
        const Out duck = p.mix({Term{p.constant(1.0)}, Term{ducking, -1.0}});
        // The plucked string: a sawtooth and a triangle at the key's pitch, softened, struck
        // hard and dying away within the stroke.
        const Out saw = p.oscillator(k.pitch, kSawtooth);
        const Out triangle = p.oscillator(k.pitch, kTriangle);
        const Out string = p.mix({Term{saw, 0.15}, Term{triangle, 0.1}});
        const Out dark = p.filter(string, kBiquadLowPass, 700.0, 0.7);
        const Out bright = p.filter(string, kBiquadLowPass, 6000.0, 0.7);
        const Out tone = p.blend(bright, dark, p.followKey(p.mix({Term{p.knobbed(0.2, 0.95, 1)}, Term{k.velocity, 0.04}}), k));
        const Out pluck = p.strike(tone, late, 0.01, 0.11, 1.2, 1.0);
        // The sampler records one stroke (while this envelope stays above a half, from the very
        // block the stroke starts in) and plays it again and again: the tremolo. Speed shortens
        // the loop over the stroke's silent end.
        const Out recording = p.strike(p.constant(1.0), late, 0.01, 0.3, 1.0, 0.05);
        const int sampler = p.add(QLOpSampler::kClassId);
        p.op(sampler).setAttributeContinuousValue(QLOpSampler::kAttrCapacity, 0.5);
        p.wire(pluck, sampler, QLOpSampler::kInSignal);
        p.wire(Out{recording.node, QLOpExponential::kOutEnvelope}, sampler, QLOpSampler::kInTrigger);
        p.wire(p.knobbed(1.0, 0.76, 0), sampler, QLOpSampler::kInLoopDuration);
        p.wire(p.constant(1.0), sampler, QLOpSampler::kInRate);
        const Out shaped = p.envelope(p.product({Out{sampler}, duck}), k, 0.001, 0.01, 0.999, 0.3);
        p.output(p.product({shaped, p.level(k)}), 5.0, 0.4);
    });
}

}   // namespace demo_patches

}   // namespace quorlane
