#pragma once
// The demo bank test's shared part: the effects' inputs, and the fixture that loads a demo patch
// in a built bundle and renders takes of it (on the recipes LumivaneHostDemoRecipes.h reads).
// Each source of the demo bank test adds its own checks on it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LumivaneHostDemoRecipes.h"
#include "tests/support/QLAudioMeasures.h"

namespace lumivane_host_demo_bank_test {

namespace am = quorlane::audio_measures;

// What the bank promises.
constexpr double kPitchToleranceCents = 5.0;
constexpr double kReleaseTolerance = 0.3;   // of the designed release
constexpr double kFallDb = 40.0;            // a note has died away 40 dB under its level
constexpr double kEffectFallDb = 30.0;      // an effect's tail 30 dB (its filters leave -60 dB)
constexpr double kLoudnessLufs = -16.0;
constexpr double kLoudnessToleranceLu = 2.0;
constexpr double kPeakLimitDbfs = -3.0;
constexpr double kEffectToleranceLu = 2.0;
constexpr double kStepAllowance = 1.25;   // a step may exceed the sound's own by this much
// While a knob turns, the notes a pattern draws differ from those at any one setting: a step
// may stand out this much more than the sharpest at the three settings (a click stands out
// ten times more).
constexpr double kSweepAllowance = 1.5;
constexpr double kStereoSeparationDb = 30.0;
constexpr double kStrayToneDb = 10.0;   // an alias this close to the note's harmonics is heard

/** One two-second cycle of music() for a channel. */
inline std::vector<float> musicCycle(int channel)
{
    std::vector<float> out;
    for (long frame = 0; frame < (long) (2.0 * kRate); ++frame)
    {
        const double t = (double) frame / kRate;
        std::uint32_t seed = (std::uint32_t) frame * 2654435761u + 12345u + (std::uint32_t) channel * 40503u;
        seed ^= seed >> 13;
        seed *= 1274126177u;
        const double noise = (double) (seed >> 8) / 8388608.0 - 1.0;
        if (t >= 1.5)
        {
            out.push_back((float) (0.0055 * noise));
            continue;
        }
        static const double bass[] = {55.0, 55.0, 65.41, 73.42, 55.0, 82.41};
        static const double melody[] = {440.0, 523.25, 659.26};
        const int step = (int) (t / 0.25);
        const double inStep = t - step * 0.25;
        const double fb = bass[step];
        const double saw = 2.0 * (t * fb - std::floor(t * fb)) - 1.0;
        const double fm = melody[step / 2];
        const double tri = 4.0 * std::fabs(t * fm - std::floor(t * fm) - 0.5) - 1.0;
        const double b = 0.35 * saw * std::exp(-inStep * 4.0);
        const double m = 0.3 * tri * std::exp(-(t - (step / 2) * 0.5) * 6.0);
        const double h = step % 2 == 1 ? 0.2 * noise * std::exp(-inStep * 30.0) : 0.0;
        out.push_back((float) (channel == 0 ? 0.8 * b + 0.3 * m + h : 0.3 * b + 0.8 * m + h));
    }
    return out;
}

/** The effects' input: two-second cycles of a bass line (mostly left), a melody (mostly right)
    and a noise hit on every other beat in both, about -19 LUFS, then half a second of faint
    hiss (-50 dB full scale, as a quiet part between phrases); silent after `length` seconds. */
inline float music(int channel, long frame, double length)
{
    static const std::vector<float> cycle[2] = {musicCycle(0), musicCycle(1)};
    if (frame < 0 || (double) frame >= length * kRate)
        return 0.0f;
    return cycle[channel & 1][(std::size_t)(frame % (long) cycle[0].size())];
}

/** A steady input, white noise at -20 dB full scale RMS in each channel, for `length` seconds:
    against it, what changes is what the effect does. */
inline float hiss(int channel, long frame, double length)
{
    if (frame < 0 || (double) frame >= length * kRate)
        return 0.0f;
    std::uint32_t seed = (std::uint32_t) frame * 2246822519u + 3266489917u * (std::uint32_t)(channel + 1);
    seed ^= seed >> 15;
    seed *= 2654435761u;
    seed ^= seed >> 13;
    return (float) (0.173 * ((double) (seed >> 8) / 8388608.0 - 1.0));
}

class HostDemoBankTest : public DemoRecipesHostTest
{
protected:
    void SetUp() override
    {
        DemoRecipesHostTest::SetUp();
        if (HasFatalFailure())
            return;
        latency = instance->getLatencySamples();
        knobs = ownParameters();
    }

    bool isEffect() const { return GetParam().instrument == false; }

    /** Each recipe this edition plays (key patches on the instrument, effects on the effect
        edition; the bank holds at least 15), loaded and heard, then checked by check. A patch
        never heard ends the test. */
    template <class Check>
    void forEachPlayedPatch(const Check& check)
    {
        ASSERT_GE(recipes.size(), 15u);
        for (const Recipe& r : recipes)
        {
            if (r.kind == "tone" || (r.kind == "keys") == isEffect())
                continue;
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(load(r)) << "the patch was never heard";
            check(r);
        }
    }

    /** Every knob back at 0, as a host starts them, then the recipe's patch restored and heard. */
    bool load(const Recipe& r)
    {
        // The host hands the values over with the next block; the state restored below holds them.
        for (auto* parameter : knobs)
            parameter->setValue(0.0f);
        play(kBlock);
        beforeBlock = {};
        inputSignal = {};
        // The plug-in loads the patch while the host plays, and until it is in the patch before
        // it still sounds. A VST3 host sees it in: the parameters take the new patch's knob
        // names. An LV2 host sees no names: a patch of the other kind, silent to this probe, is
        // loaded first and heard to be in (silent), so the first sound heard is the new patch's.
        bool loaded = true;
        if (juce::String(GetParam().format) == "LV2")
        {
            const auto other = std::find_if(recipes.begin(), recipes.end(), [&](const Recipe& o) {
                return (o.kind == "keys") != (r.kind == "keys") && o.kind != "tone";
            });
            loaded = other != recipes.end() && restorePatch(other->name) && quiet(r);
        }
        loaded = loaded && restorePatch(r.name);
        if (loaded && juce::String(GetParam().format) == "VST3")
            awaitKnobNames(r.knobNames, std::chrono::steady_clock::now() + std::chrono::seconds(20));
        if (r.kind == "effect")
            inputSignal = [](int c, long f) { return music(c, f % (long) (2 * kRate), 2.0); };
        const bool heard = loaded && hear(r.kind == "keys" ? r.homeKey : -1);
        inputSignal = {};
        play((long) (2.0 * kRate));   // the heard note or input dies away
        return heard;
    }

    /** Plays the probe hear() plays for r (its key, or the input) until nothing answers it for
        a quarter second, within a bound; true when so. */
    bool quiet(const Recipe& r)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            const long start = position;
            if (r.kind == "effect")
                inputSignal = [start](int c, long f) { return music(c, f - start, 0.25); };
            const auto out = play((long) (0.25 * kRate), r.kind == "keys" ? std::vector<TimedMidi>{{start, juce::MidiMessage::noteOn(1, r.homeKey, (juce::uint8) 100)}, {start + (long) (0.2 * kRate), juce::MidiMessage::noteOff(1, r.homeKey)}} : std::vector<TimedMidi>{});
            inputSignal = {};
            const auto tail = play((long) (0.5 * kRate));
            if (peakOf(out, 0, out.size()) < 1e-4f && peakOf(tail, 0, tail.size()) < 1e-4f)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void setKnob(int k, double value)
    {
        if (k >= 0 && k < (int) knobs.size())
            knobs[(size_t) k]->setValue((float) value);
    }

    /** seconds of rendering, the events at times in seconds from the take's start; the input
        carries the effects' music for `input` seconds (none when 0). Sample i of the take is what
        the patch made of frame i (the plug-in's latency taken out). */
    Take take(double seconds, const std::vector<std::pair<double, juce::MidiMessage>>& events = {}, double input = 0.0,
              bool steady = false)
    {
        const long start = position;
        std::vector<TimedMidi> timed;
        for (const auto& [at, message] : events)
            timed.push_back({start + (long) (at * kRate), message});
        if (input > 0.0 && steady)
            inputSignal = [start, input](int c, long f) { return hiss(c, f - start, input); };
        else if (input > 0.0)
            inputSignal = [start, input](int c, long f) { return music(c, f - start, input); };
        Take t;
        t.left = play((long) (seconds * kRate) + latency + kBlock, timed);
        t.right = right;
        inputSignal = {};
        t.left.erase(t.left.begin(), t.left.begin() + latency);
        t.right.erase(t.right.begin(), t.right.begin() + latency);
        return t;
    }

    /** A key held for `hold` seconds, then its release: long enough for the designed release. */
    Take note(const Recipe& r, int key, double hold, int velocity = kVelocity)
    {
        return take(hold + tail(r), {{0.0, on(key, velocity)}, {hold, off(key)}});
    }

    static double tail(const Recipe& r) { return std::max(0.6, 1.6 * r.release + 0.3); }

    /** The phrase the recipe's level is set for, from silence, its keys struck at velocity. */
    Take phrase(const Recipe& r, int velocity = kVelocity)
    {
        play((long) (tail(r) * kRate));   // what played before dies away
        std::vector<std::pair<double, juce::MidiMessage>> events;
        double t = 0.0;
        if (r.phrase == "melody")
            for (int d : {0, 4, 7, 12, 7, 4, 0, -5})
            {
                events.push_back({t, on(r.homeKey + d, velocity)});
                events.push_back({t + 0.3, off(r.homeKey + d)});
                t += 0.4;
            }
        else if (r.phrase == "held")
        {
            events = {{0.0, on(r.homeKey, velocity)}, {3.0, off(r.homeKey)}};
            t = 3.0;
        }
        else
            for (int key : {36, 42, 38, 42, 36, 36, 38, 46})
            {
                events.push_back({t, on(key, velocity)});
                events.push_back({t + 0.05, off(key)});
                t += 0.25;
            }
        return take(t + tail(r), events);
    }

    void checkPitch(const Recipe& r);
    void checkHighKey(const Recipe& r);
    void checkRelease(const Recipe& r);
    void checkTakeOver(const Recipe& r);
    void checkVelocity(const Recipe& r);
    void checkPhrase(const Recipe& r);
    void checkKnobs(const Recipe& r);
    void checkEffect(const Recipe& r, bool stereo = true);
    double measure(const Recipe& r, const std::string& effect, const Take& s, std::size_t from, std::size_t until);

    std::vector<juce::AudioProcessorParameter*> knobs;   // the plug-in's own parameters
    long latency = 0;
};

}   // namespace lumivane_host_demo_bank_test
