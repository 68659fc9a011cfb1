// The demo bank's timing, through a built bundle in the project's host: a key that takes over
// what still sounds (the last note's release, or a held key's note) plays on from it without a
// cut, a click or a gap; every effect keeps its two channels, and its dry and processed paths,
// together at the delay the plug-in reports; and no effect leaves an image of its input about
// half the rate. The patches come from the bank's own recipes (ql_bank_slots --demo-recipes).

#include <cstdio>

#include "LumivaneHostDemoRecipes.h"
#include "tests/support/QLAudioMeasures.h"

namespace am = quorlane::audio_measures;

namespace lumivane_host_demo_bank_timing_test {

using namespace lumivane_host_demo_bank_test;

// What a take-over may add to the notes' own sound.
constexpr double kBurstAllowance = 2.0;     // energy above 5 kHz: 6 dB over the notes' own,
constexpr double kInaudible = 1e-3;         // or 60 dB under the note's peak (a sine has none)
constexpr double kStepAllowance = 1.5;      // a step between two samples (a cut makes 2 to 7)
constexpr double kDrumStep = 2.5;           // a tuned drum's step over another's ring, against its own
constexpr double kLowestAllowance = 0.25;   // the level may dip 12 dB below what sounded before
constexpr double kStruck = 0.25;            // a new note's peak at least 12 dB within a struck one's
constexpr double kImageDb = -60.0;          // an effect's output above 20 kHz, against the whole
constexpr double kFilterFrames = 32.0;      // a filter's own delay (its phase), far under a block

/** The energy above 5 kHz (a click's, a cut's): the largest RMS over 5 ms windows, 1 ms apart, of
    x high-passed at 5 kHz (fourth-order Butterworth) in [begin, end); the filter runs from the
    start of x. */
double highBandLevel(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    const double k = std::tan(am::kPi * 5000.0 / kRate);
    const auto highPass = [k](double q) {
        const double norm = 1.0 / (1.0 + k / q + k * k);
        am::Biquad f;
        f.b0 = norm;
        f.b1 = -2.0 * norm;
        f.b2 = norm;
        f.a1 = 2.0 * (k * k - 1.0) * norm;
        f.a2 = (1.0 - k / q + k * k) * norm;
        return f;
    };
    am::Biquad a = highPass(0.5412), b = highPass(1.3066);
    std::vector<float> y(std::min(end, x.size()), 0.0f);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = (float) b.run(a.run(x[i]));
    const auto window = (std::size_t)(0.005 * kRate), hop = (std::size_t)(0.001 * kRate);
    double largest = 0.0;
    for (std::size_t s = begin; s + window <= y.size(); s += hop)
        largest = std::max(largest, am::rms(y, s, s + window));
    return largest;
}

/** The lowest RMS over 2 ms windows, 1 ms apart, in [begin, end): a gap shows there. */
double lowestLevel(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    const auto window = (std::size_t)(0.002 * kRate);
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t s = begin; s + window <= end && s + window <= x.size(); s += window / 2)
        lowest = std::min(lowest, am::rms(x, s, s + window));
    return lowest;
}

/** The lag (0 to 3000 frames) at which y follows x most closely: the largest cross-correlation
    over [begin, end) of x. */
long lagOf(const std::vector<float>& x, const std::vector<float>& y, std::size_t begin, std::size_t end)
{
    long best = 0;
    double bestCorrelation = 0.0;
    for (long lag = 0; lag < 3000; ++lag)
    {
        double c = 0.0;
        for (std::size_t i = begin; i < end && i + (std::size_t) lag < y.size(); ++i)
            c += (double) x[i] * y[i + (std::size_t) lag];
        if (std::fabs(c) > bestCorrelation)
        {
            bestCorrelation = std::fabs(c);
            best = lag;
        }
    }
    return best;
}

/** The share of the energy of [begin, end) above 20 kHz, in dB (-300 for none). */
double shareAbove20k(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    const std::vector<double> s = am::spectrum(x, begin, end);
    double total = 0.0, high = 0.0;
    for (std::size_t k = 0; k < s.size(); ++k)
    {
        total += s[k] * s[k];
        if ((double) k * kRate / 4096.0 > 20000.0)
            high += s[k] * s[k];
    }
    return high > 0.0 && total > 0.0 ? 10.0 * std::log10(high / total) : -300.0;
}

/** White noise at -10 dB full scale, the same in every channel. */
float noise(long frame)
{
    std::uint32_t seed = (std::uint32_t) frame * 2654435761u + 12345u;
    seed ^= seed >> 13;
    seed *= 1274126177u;
    seed ^= seed >> 16;
    return (float) (0.55 * ((double) (seed >> 8) / 8388608.0 - 1.0));
}

class HostDemoBankTimingTest : public DemoRecipesHostTest
{
protected:
    bool vst3() const { return juce::String(GetParam().format) == "VST3"; }

    /** The probe that tells the patches of one kind: a key for key patches, a tone on the
        inputs for effects. True when nothing answers it. */
    bool quietTo(bool keys)
    {
        const long start = position;
        if (!keys)
            inputSignal = [start](int, long f) { return f - start < (long) (0.25 * kRate) ? noise(f) : 0.0f; };
        const auto heard = play((long) (0.25 * kRate), keys ? std::vector<TimedMidi>{{start, juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100)}, {start + (long) (0.2 * kRate), juce::MidiMessage::noteOff(1, 60)}} : std::vector<TimedMidi>{});
        inputSignal = {};
        const auto tail = play((long) (0.5 * kRate));
        return peakOf(heard, 0, heard.size()) < 1e-4f && peakOf(tail, 0, tail.size()) < 1e-4f;
    }

    /** Every knob at 0, then the patch restored and heard: a patch of the other kind (silent to
        this patch's probe) is loaded first and heard to be in, so the first sound heard is the
        patch's own; it has then died away. */
    bool load(const Recipe& p)
    {
        for (auto* parameter : ownParameters())
            parameter->setValue(0.0f);
        const bool keys = p.kind == "keys";
        if (!restorePatch(keys ? "Noise Gate" : "Soft Sine Keys"))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!quietTo(keys))
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        if (!restorePatch(p.name))
            return false;
        if (!keys)
            inputSignal = noise0;
        const bool heard = hear(keys ? p.homeKey : -1);
        inputSignal = {};
        // A VST3 host is told of the patch's knobs by name: by then the patch has been taken in
        // (with its delay).
        if (vst3())
            awaitKnobNames(p.knobNames, deadline);
        play((long) (2.5 * kRate));
        // What the host reads now (this LV2 host reads none: there the engine's block and the
        // limiter's look-ahead, which a key patch keeps).
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        loadedLatency = vst3() ? instance->getLatencySamples() : kEngineLatency;
        return heard;
    }

    /** seconds of rendering, the events at times in seconds from its start; sample i is what the
        patch made of frame i (the plug-in's delay taken out). Silence follows, long enough for
        every patch's release. */
    Take take(double seconds, const std::vector<std::pair<double, juce::MidiMessage>>& events)
    {
        const long start = position;
        std::vector<TimedMidi> timed;
        for (const auto& [when, message] : events)
            timed.push_back({start + (long) (when * kRate), message});
        const long latency = loadedLatency;
        Take t;
        t.left = play((long) (seconds * kRate) + latency + kBlock, timed);
        t.right = right;
        t.left.erase(t.left.begin(), t.left.begin() + latency);
        t.right.erase(t.right.begin(), t.right.begin() + latency);
        play((long) (2.5 * kRate));
        return t;
    }

    /** The input as the host sees it, and both outputs, of `seconds` of `signal`. */
    Take through(double seconds, const std::function<float(long)>& signal, std::vector<float>& input)
    {
        const long start = position;
        inputSignal = [start, signal](int, long f) { return signal(f - start); };
        Take t;
        t.left = play((long) (seconds * kRate));
        t.right = right;
        inputSignal = {};
        input.clear();
        for (long f = 0; f < (long) t.left.size(); ++f)
            input.push_back(signal(f));
        play((long) (2.0 * kRate));
        return t;
    }

    /** The patch's knob of that name (the effects' Mix or Dry) to value; false when it has none
        (or the host cannot move it: this LV2 host moves no knob). The host's parameters are the
        patch's knobs in order. */
    bool setKnobNamed(const Recipe& p, const char* name, float value)
    {
        const int k = vst3() ? p.knobNames.indexOf(name) : -1;
        const auto knobs = ownParameters();
        if (k < 0 || k >= (int) knobs.size())
            return false;
        knobs[(size_t) k]->setValue(value);
        return true;
    }

    // The plug-in's delay for a patch that adds none: one engine block and the limiter's
    // look-ahead.
    static constexpr long kEngineLatency = 288;
    const std::function<float(int, long)> noise0 = [](int, long f) { return noise(f); };
    long loadedLatency = kEngineLatency;   // the delay the host read after the last load
};

// ---- a key over what sounds ----

/** A new key while the last note's release sounds, and a new key over a held one, each as the
    patch's notes sound by themselves: no energy above 5 kHz more than 6 dB over the notes' own
    (at their start from silence and held), no step between samples half as large again as
    theirs (a drum kit's new hit chokes the last one, as its description says), no dip more
    than 12 dB below what sounded just before (nor deeper than a key over a held key dips by
    design), and the new note struck about as loud as from silence. The release take-overs
    are a staccato line of two keys, each again and each after the other. */
TEST_P(HostDemoBankTimingTest, AKeyTakesOverWhatSoundsWithoutACut)
{
    if (!GetParam().instrument)
        GTEST_SKIP() << "key patches play on the instrument";
    for (const Recipe& p : recipes)
    {
        if (p.kind != "keys")
            continue;
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(load(p)) << "the patch was never heard";
        const int first = p.homeKey, second = p.homeKey + 4;
        // The notes by themselves: the second key from silence, held.
        const Take solo = take(1.2, {{0.2, on(second)}, {1.0, off(second)}});
        const std::size_t soloStart = at(0.2) - kBlock;
        const double ownHigh = std::max(highBandLevel(solo.left, soloStart, at(0.25)), highBandLevel(solo.left, at(0.6), at(0.95)));
        const double soloPeak = am::peak(solo.left, at(0.2), at(0.35));
        double ownStep = am::largestStep(solo.left, soloStart, at(0.95));
        // A key over a held one.
        const Take legato = take(1.6, {{0.2, on(first)}, {0.7, on(second)}, {1.1, off(first)}, {1.3, off(second)}});
        const std::size_t over = at(0.7);
        const double legatoHigh = highBandLevel(legato.left, over - kBlock, over + at(0.05));
        const double legatoStep = am::largestStep(legato.left, over - kBlock, over + at(0.05));
        ownStep = std::max(ownStep, am::largestStep(legato.left, at(0.4), over - kBlock));
        const double heldBefore = am::rms(legato.left, over - at(0.026), over - at(0.006));
        const double legatoDip = lowestLevel(legato.left, over - at(0.006), over + at(0.03)) / std::max(heldBefore, 1e-9);
        const double highLimit = std::max(kBurstAllowance * ownHigh, kInaudible * soloPeak);
        const bool chokes = p.release <= 0.0;
        EXPECT_LE(legatoHigh, highLimit) << "a click as a key takes over a held one";
        if (!chokes)
            EXPECT_LE(legatoStep, kStepAllowance * ownStep + 1e-5) << "a step as a key takes over a held one";
        // Keys in the release: each note 0.1 s (a drum's 0.05 s), the next key well inside the
        // release (a drum's hit rings on by itself).
        const double length = p.release > 0.0 ? 0.1 : 0.05;
        const double into = p.release > 0.0 ? std::clamp(p.release / 2.0, 0.05, 0.2) : 0.2;
        const int line[] = {first, second, first, first, second, second, first, second};
        std::vector<std::pair<double, juce::MidiMessage>> events;
        for (int i = 0; i < 8; ++i)
        {
            const double t = 0.2 + i * (length + into);
            events.push_back({t, on(line[i])});
            events.push_back({t + length, off(line[i])});
        }
        const Take staccato = take(0.4 + 8 * (length + into), events);
        double worstHigh = 0.0, worstStep = 0.0, worstDip = 1e9, weakest = 1e9;
        for (int i = 1; i < 8; ++i)
        {
            const std::size_t t = at(0.2 + i * (length + into));
            worstHigh = std::max(worstHigh, highBandLevel(staccato.left, t - kBlock, t + at(0.05)));
            worstStep = std::max(worstStep, am::largestStep(staccato.left, t - kBlock, t + at(0.05)));
            weakest = std::min(weakest, am::peak(staccato.left, t, t + at(0.15)) / std::max(soloPeak, 1e-9));
            // A release that has all but died away leaves nothing to dip from.
            const double before = am::rms(staccato.left, t - at(0.026), t - at(0.006));
            if (before > 0.01 * soloPeak)
                worstDip = std::min(worstDip, lowestLevel(staccato.left, t - at(0.006), t + at(0.03)) / before);
        }
        std::printf("[ takeover ] %-16s in the release: above 5 kHz %+.1f dB, step %.2f, dip %+.1f dB, struck %+.1f dB; "
                    "over a held key: above 5 kHz %+.1f dB, step %.2f, dip %+.1f dB (against the notes' own)\n",
                    p.name.c_str(), am::db(worstHigh / std::max(ownHigh, 1e-12)), worstStep / std::max(ownStep, 1e-9),
                    worstDip < 1e9 ? am::db(worstDip) : 0.0, am::db(weakest), am::db(legatoHigh / std::max(ownHigh, 1e-12)),
                    legatoStep / std::max(ownStep, 1e-9), am::db(legatoDip));
        EXPECT_LE(worstHigh, highLimit) << "a click as a key takes over a release";
        if (!chokes)
            EXPECT_LE(worstStep, kStepAllowance * ownStep + 1e-5) << "a cut as a key takes over a release";
        if (worstDip < 1e9)
            EXPECT_GE(worstDip, std::min(kLowestAllowance, legatoDip / 2.0)) << "a gap as a key takes over a release";
        EXPECT_GE(weakest, kStruck) << "a key in the release is not struck as from silence";
        if (!chokes)
            continue;
        // A kit's tuned drums, kick and toms, one over the other: the held pitch glides from key
        // to key over a few samples, through the snares and hats between, and no drum of those
        // may flicker in (a flicker stood 10 to 20 times over the drum's own steps).
        double worstDrum = 0.0;
        for (const auto& [before, after] : {std::pair{36, 43}, std::pair{45, 43}, std::pair{43, 41}, std::pair{47, 45}})
        {
            SCOPED_TRACE("key " + std::to_string(after) + " over " + std::to_string(before));
            const Take alone = take(0.6, {{0.2, on(after)}, {0.3, off(after)}});
            const Take over = take(0.8, {{0.2, on(before)}, {0.3, off(before)}, {0.45, on(after)}, {0.55, off(after)}});
            const double own = am::largestStep(alone.left, at(0.2) - kBlock, at(0.5));
            const double step = am::largestStep(over.left, at(0.45) - kBlock, at(0.5));
            EXPECT_LE(step, kDrumStep * own) << "a click as a drum takes over another";
            worstDrum = std::max(worstDrum, step / std::max(own, 1e-9));
        }
        std::printf("[ takeover ] %-16s a kick or tom over another: step %.2f of the drum's own\n", p.name.c_str(), worstDrum);
    }
}

// ---- effects ----

/** Noise on both inputs: each output follows it at the delay the plug-in reports (the
    correlation's peak within 32 frames: a filter's own delay), the left and the right alike;
    with the effect's Mix knob at its end (the processed path alone) or its Dry knob (the input
    mixed back in), the same delay as at 0. The LV2 host here reads no latency and moves no
    knob: there only the channels are compared. */
TEST_P(HostDemoBankTimingTest, AnEffectKeepsItsChannelsAndPathsTogetherAtTheReportedDelay)
{
    if (GetParam().instrument)
        GTEST_SKIP() << "effects play on the effect edition";
    for (const Recipe& p : recipes)
    {
        if (p.kind != "effect")
            continue;
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(load(p)) << "the patch was never heard";
        const long reported = loadedLatency;
        std::vector<float> input;
        const Take dry = through(1.0, noise, input);
        const long left = lagOf(input, dry.left, at(0.3), at(0.9)), rightLag = lagOf(input, dry.right, at(0.3), at(0.9));
        long processed = left;
        if (setKnobNamed(p, "Mix", 1.0f) || setKnobNamed(p, "Dry", 1.0f))
        {
            play(kBlock);
            const Take other = through(1.0, noise, input);
            processed = lagOf(input, other.left, at(0.3), at(0.9));
            setKnobNamed(p, "Mix", 0.0f);
            setKnobNamed(p, "Dry", 0.0f);
        }
        std::printf("[ delay    ] %-16s reported %ld; left %ld, right %ld, with Mix or Dry up %ld\n", p.name.c_str(), reported, left,
                    rightLag, processed);
        EXPECT_NEAR((double) rightLag, (double) left, kFilterFrames) << "the channels are apart";
        if (vst3())
            EXPECT_NEAR((double) left, (double) reported, kFilterFrames) << "the delay is not the one reported";
        EXPECT_NEAR((double) processed, (double) left, kFilterFrames) << "the dry and processed paths are apart";
    }
}

/** Two tones on both inputs (220 Hz and 1 kHz, nothing above 20 kHz): the output holds no more
    than -60 dB of its energy above 20 kHz (an image about half the rate would lie at 23.78 and
    23 kHz), on either side, with the knobs at 0 and with Mix at its end. */
TEST_P(HostDemoBankTimingTest, NoEffectLeavesAnImageAboutHalfTheRate)
{
    if (GetParam().instrument)
        GTEST_SKIP() << "effects play on the effect edition";
    const auto tones = [](long f) {
        const double t = (double) f / kRate;
        return f < (long) (2.0 * kRate) ? (float) (0.2 * std::sin(2.0 * am::kPi * 220.0 * t) + 0.1 * std::sin(2.0 * am::kPi * 1000.0 * t)) : 0.0f;
    };
    for (const Recipe& p : recipes)
    {
        if (p.kind != "effect")
            continue;
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(load(p)) << "the patch was never heard";
        double worst = -300.0;
        for (int setting = 0; setting < 2; ++setting)
        {
            if (setting == 1 && !setKnobNamed(p, "Mix", 1.0f))
                break;
            play(kBlock);
            std::vector<float> input;
            const Take t = through(2.5, tones, input);
            worst = std::max({worst, shareAbove20k(t.left, at(0.5), at(1.9)), shareAbove20k(t.right, at(0.5), at(1.9))});
        }
        setKnobNamed(p, "Mix", 0.0f);
        std::printf("[ image    ] %-16s above 20 kHz %.1f dB of the output\n", p.name.c_str(), worst);
        EXPECT_LE(worst, kImageDb) << "an image of the input about half the rate";
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostDemoBankTimingTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_demo_bank_timing_test
