// The demo bank's levels and tone as a musician meets them, through the built bundles in both
// formats: every key patch under -3 dB full scale at the hardest touch; every effect at its
// input's loudness, and without peaks far above the input's, on a drum loop and on a bass line;
// every knob moving the sound by degrees over its whole range, neither dead over part of it nor
// jumping; every note over the range a patch's description names nothing but its harmonics,
// without aliases; the drum kit's snare as loud as its kick and brighter when hit harder.

#include <complex>

#include "LumivaneHostDemoBankSupport.h"

namespace lumivane_host_demo_bank_test {

constexpr int kHardest = 127;
constexpr double kAliasDb = 40.0;   // nothing off a note's harmonics within this
constexpr double kLineDb = 3.16;    // a line stands 10 dB over the spectrum around it
// A knob swept over its range changes the sound between two neighbouring moments by no more
// than the sound itself changes at a fixed setting (times this, plus this many dB: a vowel or
// filter that jumps moves several dB at once).
constexpr double kSweepStepAllowance = 1.5;
constexpr double kSweepStepSlackDb = 0.5;
// Each quarter of a knob's range moves the sound at least this share of the quarter that moves
// it most.
constexpr double kQuarterShare = 0.1;
constexpr double kHeardDb = 30.0;              // a band this far under the loudest barely counts
constexpr double kBackbeatToleranceLu = 3.0;   // the kit's snare against its kick
constexpr double kHarderBrighter = 1.15;       // a hard snare's centroid against a soft one's

/** A repeatable white noise sample in [-1, 1) for a frame of a stream. */
double noiseAt(long frame, std::uint32_t stream)
{
    std::uint32_t seed = (std::uint32_t) frame * 2654435761u + stream * 40503u + 12345u;
    seed ^= seed >> 13;
    seed *= 1274126177u;
    seed ^= seed >> 16;
    return (double) (seed >> 8) / 8388608.0 - 1.0;
}

/** Two bars of a rock beat at 120 bpm, 4 s, mono: a kick that drops from 160 Hz to 50 Hz on
    1, 3 and the "and" of 3, a snare (noise and a 185 Hz body) on 2 and 4, closed hats on
    every eighth; about -18 LUFS, peaks near -5 dB full scale. */
std::vector<float> drumLoop()
{
    const long n = (long) (4.0 * kRate);
    std::vector<double> out((std::size_t) n, 0.0);
    const double eighth = 0.25;
    const auto add = [&](double at, double seconds, const auto& voice) {
        const long from = (long) (at * kRate);
        for (long i = 0; i < (long) (seconds * kRate) && from + i < n; ++i)
            out[(std::size_t)(from + i)] += voice((double) i / kRate, from + i);
    };
    for (int k : {0, 4, 5, 8, 12, 13})
        add(k * eighth, 0.45, [](double t, long) {
            const double phase = 2.0 * am::kPi * (50.0 * t + 110.0 * 0.03 * (1.0 - std::exp(-t / 0.03)));
            return 0.48 * std::sin(phase) * std::exp(-t / 0.12);
        });
    for (int s : {2, 6, 10, 14})
    {
        double soft = 0.0;
        add(s * eighth, 0.3, [&soft](double t, long f) {
            soft += 0.45 * (noiseAt(f, 7) - soft);
            return 0.3 * soft * std::exp(-t / 0.07) + 0.22 * std::sin(2.0 * am::kPi * 185.0 * t) * std::exp(-t / 0.05);
        });
    }
    for (int h = 0; h < 16; ++h)
    {
        double previous = 0.0;
        add(h * eighth, 0.08, [&previous, h](double t, long f) {
            const double x = noiseAt(f, 11);
            const double high = x - previous;
            previous = x;
            return (h % 2 == 0 ? 0.07 : 0.045) * high * std::exp(-t / 0.02);
        });
    }
    return std::vector<float>(out.begin(), out.end());
}

/** Two bars of an eighth-note bass line at 120 bpm, 4 s, mono, from E1: a sawtooth summed from
    its harmonics up to 6 kHz (the higher ones fading faster), each note plucked and fading;
    about -18 LUFS, peaks near -9 dB full scale. */
std::vector<float> bassLine()
{
    const long n = (long) (4.0 * kRate);
    std::vector<float> out((std::size_t) n, 0.0f);
    const int keys[] = {28, 28, 40, 28, 31, 31, 33, 35, 28, 28, 40, 28, 36, 35, 33, 31};
    for (int step = 0; step < 16; ++step)
    {
        const double hz = keyHz(keys[step]);
        const long from = (long) (step * 0.25 * kRate), length = (long) (0.23 * kRate);
        const int harmonics = (int) (6000.0 / hz);
        for (long i = 0; i < length && from + i < n; ++i)
        {
            const double t = (double) i / kRate;
            double saw = 0.0;
            for (int h = 1; h <= harmonics; ++h)
                saw += std::sin(2.0 * am::kPi * h * hz * t) / h * std::exp(-t * h * 1.5);
            const double envelope =
                std::min(1.0, t / 0.004) * std::exp(-t / 0.35) * std::min(1.0, (double) (length - i) / (0.01 * kRate));
            out[(std::size_t)(from + i)] += (float) (0.27 * saw * envelope);
        }
    }
    return out;
}

double peakDb(const Take& t)
{
    return am::db(std::max(am::peak(t.left, 0, t.left.size()), am::peak(t.right, 0, t.right.size())));
}

class HostDemoBankLevelTest : public HostDemoBankTest
{
protected:
    void SetUp() override
    {
        HostDemoBankTest::SetUp();
        // An LV2 host lists the plug-in's parameters in the order of their identifiers as text
        // (param_1, param_10, param_11, ..., param_2): put them back in the order of their numbers.
        std::stable_sort(knobs.begin(), knobs.end(), [](auto* a, auto* b) { return number(a) < number(b); });
    }

    /** The number an LV2 parameter's identifier (a URI ending in ":param_" and the number)
        ends in; 0 for one of another host. */
    static int number(juce::AudioProcessorParameter* p)
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p);
        const juce::String id = hosted != nullptr ? hosted->getParameterID() : juce::String();
        return id.contains(":param_") ? id.fromLastOccurrenceOf(":param_", false, false).getIntValue() : 0;
    }

    /** The phrase and single held notes over the patch's range, every key at velocity 127: no
        peak above -3 dB full scale. A drum kit's phrase, and each of its other drums alone. */
    void checkPeaks(const Recipe& r)
    {
        double loudest = peakDb(phrase(r, kHardest));
        std::vector<int> keys = {r.homeKey};
        if (r.pitch == "held")
            keys = {r.lowestNote, r.homeKey, r.highestNote};
        else if (r.pitch == "none")
            keys = {35, 37, 39, 41, 45, 49, 51};
        for (int key : keys)
        {
            const double held = r.pitch == "none" ? 0.05 : 2.5;
            loudest = std::max(loudest, peakDb(note(r, key, held, kHardest)));
        }
        EXPECT_LE(loudest, kPeakLimitDbfs) << "a note at velocity 127 peaks too high";
        std::printf("[ peak 127 ] %-18s %.1f dBFS\n", r.name.c_str(), loudest);
    }

    /** The drum loop and the bass line, each on both inputs for 8 s: the output as loud as the
        input within 2 LU, and (both peak 5 dB or more under full scale) its peak no higher than
        the key patches' at their hardest, -3 dB full scale. */
    void checkEffectLevels(const Recipe& r)
    {
        static const std::vector<float> materials[] = {drumLoop(), bassLine()};
        const char* const names[] = {"drum loop", "bass line"};
        const double seconds = 8.0;
        for (int m = 0; m < 2; ++m)
        {
            SCOPED_TRACE(names[m]);
            const std::vector<float>& material = materials[m];
            const auto input = [&material](long frame) {
                return frame < 0 || frame >= (long) (8.0 * kRate) ? 0.0f : material[(std::size_t) frame % material.size()];
            };
            const long start = position;
            inputSignal = [start, input](int, long f) { return input(f - start); };
            Take out;
            out.left = play((long) (seconds * kRate) + latency + kBlock);
            out.right = right;
            inputSignal = {};
            out.left.erase(out.left.begin(), out.left.begin() + latency);
            out.right.erase(out.right.begin(), out.right.begin() + latency);
            out.left.resize(at(seconds));
            out.right.resize(at(seconds));
            std::vector<float> in;
            for (long f = 0; f < (long) at(seconds); ++f)
                in.push_back(input(f));
            const double inLufs = am::loudness(in, in, kRate), outLufs = am::loudness(out.left, out.right, kRate);
            const double inPeak = am::db(am::peak(in, 0, in.size())), outPeak = peakDb(out);
            EXPECT_NEAR(outLufs, inLufs, kEffectToleranceLu) << "the effect changes the loudness of its input";
            EXPECT_LE(outPeak, kPeakLimitDbfs) << "the effect's peaks stand far above its input's";
            std::printf("[ material ] %-18s %s: %.1f LUFS from %.1f LUFS, peak %.1f dBFS from %.1f dBFS\n", r.name.c_str(),
                        names[m], outLufs, inLufs, outPeak, inPeak);
            play((long) (2.0 * kRate));
        }
    }

    /** The patch playing for `seconds`: a key patch's home key held, or struck again every half
        second when its note dies away while held (a kit's snare every quarter second); an
        effect's input the steady hiss, or with `music` the drum loop. */
    Take playing(const Recipe& r, double seconds, bool music = false)
    {
        if (r.kind == "effect" && music)
        {
            static const std::vector<float> loop = drumLoop();
            const long start = position;
            inputSignal = [start, seconds](int, long f) {
                return f - start < 0 || f - start >= (long) (seconds * kRate) ? 0.0f : loop[(std::size_t)(f - start) % loop.size()];
            };
            Take t = take(seconds);
            inputSignal = {};
            return t;
        }
        if (r.kind == "effect")
            return take(seconds, {}, seconds, true);
        std::vector<std::pair<double, juce::MidiMessage>> events = {{0.0, on(r.homeKey)}, {seconds, off(r.homeKey)}};
        if (r.pitch == "none" || diesAway)
        {
            events.clear();
            const int key = r.pitch == "none" ? 38 : r.homeKey;
            const double every = r.pitch == "none" ? 0.25 : 0.5;
            for (double t = 0.0; t < seconds; t += every)
                events.insert(events.end(), {{t, on(key)}, {t + every - 0.05, off(key)}});
        }
        return take(seconds, events);
    }

    /** Lets a note's release or an effect's tail die away. */
    void settleAfter(const Recipe& r) { play((long) (tail(r) * kRate)); }

    /** Band levels (dB) of neighbouring moments of [from, until): frames of 4096 samples, half
        overlapping; none for a frame more than 30 dB under the loudest, where a level barely
        heard moves many decibels. */
    static std::vector<std::vector<double>> moments(const std::vector<float>& x, std::size_t from, std::size_t until)
    {
        std::vector<std::vector<double>> out;
        double loudest = 0.0;
        for (std::size_t s = from; s + 4096 <= until; s += 2048)
            loudest = std::max(loudest, am::rms(x, s, s + 4096));
        for (std::size_t s = from; s + 4096 <= until; s += 2048)
            out.push_back(am::rms(x, s, s + 4096) > 0.03 * loudest ? am::bandLevels(x, s, s + 4096, kRate) : std::vector<double>());
        return out;
    }

    /** How far apart two band-level sets sound: the mean difference in dB over the bands, each
        band held at least 30 dB under the louder set's loudest (a band that comes in from
        nothing is heard to move from there, as a partial fading in is). */
    static double distance(const std::vector<double>& a, const std::vector<double>& b)
    {
        double top = -1e300;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            top = std::max({top, a[i], b[i]});
        double sum = 0.0;
        int count = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (std::max(a[i], b[i]) > top - kHeardDb)
            {
                sum += std::fabs(std::max(a[i], top - kHeardDb) - std::max(b[i], top - kHeardDb));
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    }

    /** The largest change between neighbouring moments that are both heard. */
    static double largestChange(const std::vector<std::vector<double>>& m)
    {
        double largest = 0.0;
        for (std::size_t i = 1; i < m.size(); ++i)
            if (!m[i - 1].empty() && !m[i].empty())
                largest = std::max(largest, distance(m[i - 1], m[i]));
        return largest;
    }

    /** Each knob swept from 0 to 1 over 6 s while the patch plays moves the sound by degrees:
        between neighbouring moments no change larger than the sound's own at the settings 0,
        a half and 1. A knob that changes the tone moves it over each quarter of its range (an
        effect's on the drum loop). */
    void checkKnobSweeps(const Recipe& r)
    {
        const bool effect = r.kind == "effect";
        diesAway = false;
        if (!effect && r.pitch != "none")
        {
            const Take held = playing(r, 3.0);
            settleAfter(r);
            diesAway = am::rms(held.left, at(2.0), at(3.0)) < 0.5 * am::rms(held.left, 0, at(1.0));
        }
        const double settle = effect ? 0.8 : 0.3, seconds = 3.0, sweep = 6.0;
        for (std::size_t k = 0; k < r.knobs.size(); ++k)
        {
            const std::string& what = r.knobs[k];
            SCOPED_TRACE("knob " + std::to_string(k) + " (" + what + ")");
            const bool tone = what == "changes" || what == "brighter" || what == "darker";
            double own = 0.0;
            std::vector<double> bands[5];
            for (int i = 0; i < 5; ++i)
            {
                setKnob((int) k, 0.25 * i);
                if (i % 2 == 0)
                {
                    const Take t = playing(r, seconds);
                    settleAfter(r);
                    own = std::max(own, largestChange(moments(t.left, at(settle), at(seconds))));
                    if (!effect)
                        bands[i] = am::bandLevels(t.left, at(settle), at(seconds), kRate);
                }
                if (tone && (effect || i % 2 == 1))
                {
                    const Take t = playing(r, seconds, true);
                    settleAfter(r);
                    bands[i] = am::bandLevels(t.left, at(settle), at(seconds), kRate);
                }
            }
            setKnob((int) k, 0.0);
            const long sweepStart = position + (long) (settle * kRate);
            beforeBlock = [this, k, sweepStart, sweep](long frame) {
                setKnob((int) k, std::clamp((double) (frame - sweepStart) / (sweep * kRate), 0.0, 1.0));
            };
            const double length = settle + sweep + 0.5;
            const Take s = playing(r, length);
            beforeBlock = {};
            setKnob((int) k, 0.0);
            settleAfter(r);
            const double swept = largestChange(moments(s.left, at(settle), at(length)));
            EXPECT_LE(swept, kSweepStepAllowance * own + kSweepStepSlackDb) << "the sound jumps while the knob turns";
            double quarters[4] = {}, most = 0.0;
            for (int q = 0; tone && q < 4; ++q)
                most = std::max(most, quarters[q] = distance(bands[q], bands[q + 1]));
            for (int q = 0; tone && q < 4; ++q)
                EXPECT_GE(quarters[q], kQuarterShare * most) << "the knob does nothing from " << 0.25 * q << " to " << 0.25 * (q + 1);
            std::printf("[ sweep    ] %-18s knob %zu %-8s largest change %.2f dB turning, %.2f dB held; quarters %.2f %.2f %.2f "
                        "%.2f dB\n",
                        r.name.c_str(), k, what.c_str(), swept, own, quarters[0], quarters[1], quarters[2], quarters[3]);
        }
    }

    /** How loud, in dB from the strongest line of [begin, end) on the harmonics of baseHz, the
        strongest line off them is (-200 when none): the spectrum averaged over Hann-windowed
        frames of `frame` samples (a power of two) overlapping by half. A line is a peak that
        stands 10 dB over the spectrum around it (the median of the 24 bins nearest it, its
        own five left out): an alias or a stray tone does, the broadband onset of a note struck
        again and again does not. It is on the harmonics within 3 bins of a multiple. */
    static double offHarmonics(const std::vector<float>& x, std::size_t begin, std::size_t end, double baseHz,
                               std::size_t frame)
    {
        std::vector<double> s(frame / 2, 0.0);
        std::vector<std::complex<double>> f(frame);
        for (std::size_t start = begin; start + frame <= end; start += frame / 2)
        {
            for (std::size_t i = 0; i < frame; ++i)
                f[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * am::kPi * (double) i / (double) frame));
            am::fft(f);
            for (std::size_t k = 0; k < frame / 2; ++k)
                s[k] += std::abs(f[k]);
        }
        const double bin = kRate / (double) frame;
        double on = 0.0, off = 0.0;
        for (std::size_t k = std::max<std::size_t>(3, (std::size_t)(35.0 / bin)); k + 14 < s.size(); ++k)
        {
            if (s[k] < s[k - 1] || s[k] < s[k - 2] || s[k] < s[k + 1] || s[k] < s[k + 2])
                continue;
            const double hz = (double) k * bin, multiple = std::round(hz / baseHz);
            if (multiple >= 1.0 && std::fabs(hz - multiple * baseHz) <= 3.0 * bin)
            {
                on = std::max(on, s[k]);
                continue;
            }
            std::vector<double> around;
            for (std::size_t j = k > 14 ? k - 14 : 0; j <= k + 14; ++j)
                if (j + 2 < k || j > k + 2)
                    around.push_back(s[j]);
            std::nth_element(around.begin(), around.begin() + (long) around.size() / 2, around.end());
            if (s[k] > kLineDb * around[around.size() / 2])
                off = std::max(off, s[k]);
        }
        return off <= 0.0 ? -200.0 : on > 0.0 ? am::db(off / on)
                                              : 200.0;
    }

    bool diesAway = false;   // the patch's note dies away while its key is held (a bell)

    /** Notes every three semitones over the patch's range (and its ends), with every knob at 0
        and again with the knobs that brighten it at 1, at velocity 127: no line off the note's
        harmonics (or its octave below's, which a patch may add) within 40 dB of the strongest on
        them. A held note is looked at before any vibrato sets in, in frames long enough to tell
        its harmonics apart (a low note's are close together); a pattern's first note (the key
        itself) over its first step, and the pattern's notes are played as first notes. */
    void checkHarmonics(const Recipe& r)
    {
        std::vector<int> keys;
        for (int key = r.lowestNote; key < r.highestNote; key += 3)
            keys.push_back(key);
        keys.push_back(r.highestNote);
        const bool first = r.pitch == "firstNote";
        for (int bright = 0; bright < 2; ++bright)
        {
            for (std::size_t k = 0; k < r.knobs.size(); ++k)
                setKnob((int) k, bright == 1 && r.knobs[k] == "brighter" ? 1.0 : 0.0);
            double worst = -200.0;
            int worstKey = 0;
            for (int key : keys)
            {
                const Take n = note(r, key, 0.6, kHardest);
                const std::size_t frame = first || keyHz(key) >= 140.0 ? 4096 : 16384;
                const std::size_t begin = first ? at(0.01) : at(0.15), end = first ? begin + frame : at(0.55);
                const double off = offHarmonics(n.left, begin, end, keyHz(key) / 2.0, frame);
                EXPECT_LE(off, -kAliasDb) << "key " << key << (bright == 1 ? ", brightest" : "") << ": an alias or stray tone";
                if (off > worst)
                {
                    worst = off;
                    worstKey = key;
                }
            }
            std::printf("[ harmonic ] %-18s keys %d to %d%s: strongest line off the harmonics %.1f dB (key %d)\n", r.name.c_str(),
                        r.lowestNote, r.highestNote, bright == 1 ? ", brightest" : "", worst, worstKey);
        }
        for (std::size_t k = 0; k < r.knobs.size(); ++k)
            setKnob((int) k, 0.0);
    }

    /** A kit (a key patch without a pitch, General MIDI's layout): four snares (key 38) as loud
        as four kicks (key 36) within 3 LU, and a snare hit at velocity 127 brighter than one at
        40. */
    void checkKit(const Recipe& r)
    {
        // Its knobs at 0, as the brightness and balance are judged at (the snares' Tone and Snap
        // move both).
        for (std::size_t k = 0; k < r.knobs.size(); ++k)
            setKnob((int) k, 0.0);
        play(kBlock);
        const auto beat = [this](int key, int velocity) {
            std::vector<std::pair<double, juce::MidiMessage>> events;
            for (int i = 0; i < 4; ++i)
            {
                events.push_back({0.5 * i, on(key, velocity)});
                events.push_back({0.5 * i + 0.05, off(key)});
            }
            return take(2.5, events);
        };
        const Take kick = beat(36, kVelocity), snare = beat(38, kVelocity);
        const double kickLufs = am::loudness(kick.left, kick.right, kRate), snareLufs = am::loudness(snare.left, snare.right, kRate);
        EXPECT_NEAR(snareLufs, kickLufs, kBackbeatToleranceLu) << "the snare and the kick are out of balance";
        const Take soft = beat(38, 40), hard = beat(38, kHardest);
        const double softHz = am::centroid(soft.left, 0, at(0.2), kRate), hardHz = am::centroid(hard.left, 0, at(0.2), kRate);
        EXPECT_GE(hardHz, kHarderBrighter * softHz) << "a harder snare is not brighter";
        std::printf("[ kit      ] %-18s kick %.1f LUFS, snare %.1f LUFS; snare at 40 %.0f Hz, at 127 %.0f Hz\n", r.name.c_str(),
                    kickLufs, snareLufs, softHz, hardHz);
    }
};

TEST_P(HostDemoBankLevelTest, LevelsToneAndKnobsHoldOverEveryPatchsRange)
{
    forEachPlayedPatch([this](const Recipe& r) {
        if (r.kind == "keys")
        {
            checkPeaks(r);
            if (r.highestNote > 0)
                checkHarmonics(r);
            if (r.pitch == "none")
                checkKit(r);
        }
        else
            checkEffectLevels(r);
        checkKnobSweeps(r);
    });
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostDemoBankLevelTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_demo_bank_test
