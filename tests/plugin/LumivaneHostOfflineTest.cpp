// An offline bounce in a host: each edition in each format, told it renders offline before it
// is prepared, restores a state block that names a demo patch and renders one second, ten
// times over with a fresh instance each time, as a host bounces the same project again. Every
// bounce is the first one sample for sample, and it is not silence: the patch is in place
// when the first block is rendered, however fast the host asks for blocks. A state restored
// before the first block is in place for it in real time too, which is what an LV2 host's
// offline bounce relies on: it says it renders offline only from the first block on.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "LumivaneHostPatchSupport.h"

using namespace quorlane_host_test;

namespace lumivane_host_offline_test {

constexpr int kBounces = 10;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// A bounce of a sounding patch is well above this; a silent one is far below it.
constexpr double kAudibleRmsDb = -40.0;

// When the host restores the state block: on the fresh instance before it is prepared, right
// after it is prepared, or after it has rendered its first block.
enum class Restore
{
    beforePrepare,
    afterPrepare,
    afterFirstBlock,
};

struct OfflineCase
{
    const char* patch;
    int key;   // the note held through the bounce; -1: none
    Restore restore;
    bool offline = true;   // false: the host never says it renders offline
};

void PrintTo(const OfflineCase& c, std::ostream* out)
{
    *out << c.patch << (c.key >= 0 ? " key " + std::to_string(c.key) : std::string()) << ", restored "
         << (c.restore == Restore::beforePrepare  ? "before prepare"
             : c.restore == Restore::afterPrepare ? "after prepare"
                                                  : "after the first block")
         << (c.offline ? "" : ", in real time");
}

const OfflineCase kCases[] = {
    {"Sine Test Tone", -1, Restore::beforePrepare},
    {"Sine Test Tone", -1, Restore::afterPrepare},
    {"Sine Test Tone", -1, Restore::afterFirstBlock},
    {"Soft Sine Keys", 69, Restore::beforePrepare},
    {"Soft Sine Keys", 69, Restore::afterPrepare},
    {"Soft Sine Keys", 69, Restore::afterFirstBlock},
    // Before the first block the host's mode makes no difference.
    {"Sine Test Tone", -1, Restore::beforePrepare, false},
    {"Sine Test Tone", -1, Restore::afterPrepare, false},
    {"Soft Sine Keys", 69, Restore::beforePrepare, false},
    {"Soft Sine Keys", 69, Restore::afterPrepare, false},
};

double rmsOf(const std::vector<float>& s)
{
    double sum = 0.0;
    for (const float x : s)
        sum += (double) x * (double) x;
    return s.empty() ? 0.0 : std::sqrt(sum / (double) s.size());
}

/** How many of the first `frames` samples of b differ from a's, and the first that does. */
struct Difference
{
    std::size_t count = 0;
    std::size_t first = 0;
};

Difference differenceOf(const std::vector<float>& a, const std::vector<float>& b, std::size_t frames)
{
    Difference d;
    for (std::size_t i = 0; i < frames; ++i)
        if (a[i] != b[i] && d.count++ == 0)
            d.first = i;
    return d;
}

// The shared fixture under a name of its own, so the cases of the other sources are not
// instantiated a second time here.
class HostOfflineTest : public PatchHostTest
{
protected:
    /** One bounce on a fresh instance: offline before prepare (unless the case is in real
        time), the patch restored when the case says, one second rendered with the case's note
        held from its first frame. */
    std::vector<float> bounce(const OfflineCase& c)
    {
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        juce::String error;
        instance = format->createInstanceFromDescription(description, kRate, kBlock, error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance == nullptr)
            return {};
        instance->setNonRealtime(c.offline);
        rate = kRate;
        frames = kBlock;
        if (c.restore == Restore::beforePrepare)
            EXPECT_TRUE(restorePatch(c.patch)) << "the state block was not restored";
        instance->prepareToPlay(rate, frames);
        position = 0;
        if (c.restore == Restore::afterFirstBlock)
            play(frames);
        if (c.restore != Restore::beforePrepare)
            EXPECT_TRUE(restorePatch(c.patch)) << "the state block was not restored";
        std::vector<TimedMidi> events;
        if (c.key >= 0)
            events.push_back({position, juce::MidiMessage::noteOn(1, c.key, (juce::uint8) 100)});
        return play((long) rate, events);
    }
};

TEST_P(HostOfflineTest, EveryBounceOfARestoredPatchIsTheFirstSampleForSample)
{
    for (const OfflineCase& c : kCases)
    {
        SCOPED_TRACE(::testing::PrintToString(c));
        ASSERT_GE(slotOf(c.patch), 0) << "the demo bank has no " << c.patch;
        const std::vector<float> first = bounce(c);
        // One second in whole host blocks.
        ASSERT_GE(first.size(), (std::size_t) kRate);
        const double level = dbfs(rmsOf(first));
        EXPECT_GT(level, kAudibleRmsDb) << "the bounce is silent";
        std::printf("[ offline  ] %s %s: %s: RMS %.1f dBFS\n", GetParam().label, GetParam().format,
                    ::testing::PrintToString(c).c_str(), level);
        for (int b = 1; b < kBounces; ++b)
        {
            const std::vector<float> again = bounce(c);
            ASSERT_EQ(again.size(), first.size()) << "bounce " << b;
            const Difference d = differenceOf(first, again, again.size());
            EXPECT_EQ(d.count, 0u) << "bounce " << b << " differs from the first in " << d.count
                                   << " samples, from frame " << d.first;
        }
    }
}

// How a host moves between real time and offline around a bounce: it plays first in one mode
// (a stretch with a note that ends just before the switch, its length different in every run
// and ending in a short block, as a split cycle does), then switches and bounces in the other mode. What the
// bounce renders must not depend on anything the host did before its first block: how long and
// in what blocks it played, whether it prepared again to switch (VST3 hosts may, LV2 hosts
// cannot), when it restored the state, or the size of its blocks.
enum class StateAt
{
    beforePrepare,   // restored on the instance before its preparation
    afterPrepare,    // right after the preparation, before the first block
    atSwitch,        // after the switch, before the bounce's first block
};

struct HostRun
{
    StateAt state;
    bool preparesAtSwitch;   // releases and prepares again to change mode
    int block;               // the host's block size
    int extraFrames;         // the stretch before the switch, beyond its first 0.15 s
};

const HostRun kHostRuns[kBounces] = {
    {StateAt::beforePrepare, false, 300, 11},
    {StateAt::afterPrepare, false, 512, 311},
    {StateAt::atSwitch, false, 256, 99},
    {StateAt::atSwitch, true, 300, 500},
    {StateAt::beforePrepare, true, 512, 7},
    {StateAt::afterPrepare, false, 300, 1024},
    {StateAt::atSwitch, false, 300, 2000},
    {StateAt::beforePrepare, false, 256, 777},
    {StateAt::afterPrepare, true, 256, 1},
    {StateAt::atSwitch, false, 512, 4096},
};

constexpr const char* kKeyPatch = "Soft Sine Keys";
// The bounce's two notes: one from its first frame, one later at a frame of no block boundary.
constexpr int kFirstKey = 69;
constexpr int kLaterKey = 76;
constexpr double kBounceSeconds = 0.6;

// The same fixture again, under its own name, for the switching bounces.
class HostOfflineSwitchTest : public PatchHostTest
{
protected:
    /** The fixture's instance prepared afresh, offline, in blocks of kBlock, and the named patch
        restored on it (in place, as offline); true when the state block was restored. */
    bool restoreOnAFreshOfflineStream(const char* patch)
    {
        instance->releaseResources();
        instance->setNonRealtime(true);
        rate = kRate;
        frames = kBlock;
        instance->prepareToPlay(rate, frames);
        position = 0;
        return restorePatch(patch);
    }

    /** One run on the fixture's instance: prepared afresh in the mode before the switch, the
        stretch, the switch to offline (toOffline) or to real time, then the bounce with the two
        notes; answers the bounce's output channel 0. */
    std::vector<float> run(bool toOffline, const HostRun& h)
    {
        instance->releaseResources();
        instance->setNonRealtime(!toOffline);
        if (h.state == StateAt::beforePrepare)
            EXPECT_TRUE(restorePatch(kKeyPatch));
        rate = kRate;
        frames = h.block;
        instance->prepareToPlay(rate, frames);
        position = 0;
        if (h.state == StateAt::afterPrepare)
            EXPECT_TRUE(restorePatch(kKeyPatch));

        const long before = (long) (0.15 * kRate) + h.extraFrames;
        const long whole = before - before % h.block;
        play(whole, {{0, juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100)},
                     {whole - 1, juce::MidiMessage::noteOff(1, 60)}});
        frames = (int) (before - whole);
        play(frames);
        frames = h.block;

        instance->setNonRealtime(toOffline);
        if (h.preparesAtSwitch)
        {
            instance->releaseResources();
            instance->prepareToPlay(rate, frames);
        }
        if (h.state == StateAt::atSwitch)
            EXPECT_TRUE(restorePatch(kKeyPatch));

        const long start = position;
        const long later = start + (long) (0.3 * kRate) + 77;
        return play((long) (kBounceSeconds * kRate),
                    {{start, juce::MidiMessage::noteOn(1, kFirstKey, (juce::uint8) 100)},
                     {start + (long) (0.22 * kRate), juce::MidiMessage::noteOff(1, kFirstKey)},
                     {later, juce::MidiMessage::noteOn(1, kLaterKey, (juce::uint8) 100)},
                     {later + (long) (0.22 * kRate), juce::MidiMessage::noteOff(1, kLaterKey)}});
    }
};

TEST_P(HostOfflineSwitchTest, ABounceAfterASwitchOfModeIsTheSameWhateverTheHostDidBeforeIt)
{
    ASSERT_GE(slotOf(kKeyPatch), 0) << "the demo bank has no " << kKeyPatch;
    for (const bool toOffline : {true, false})
    {
        SCOPED_TRACE(toOffline ? "real time, then offline" : "offline, then real time");
        const std::vector<float> first = run(toOffline, kHostRuns[0]);
        ASSERT_GE(first.size(), (std::size_t)(kBounceSeconds * kRate));
        // Both notes are heard at their pitch, the first from the bounce's first block on.
        const auto at = [](double seconds) { return (std::size_t)(seconds * kRate); };
        EXPECT_GT(dbfs(peakOf(first, 0, at(0.05))), kAudibleRmsDb) << "the first note is late or missing";
        EXPECT_NEAR(frequencyOf(first, at(0.05), at(0.2), kRate), keyHz(kFirstKey), 1.0);
        EXPECT_NEAR(frequencyOf(first, at(0.36), at(0.5), kRate), keyHz(kLaterKey), 1.0);
        for (int r = 1; r < kBounces; ++r)
        {
            // The runs' blocks differ in size: the bounce is compared over the frames all have.
            std::vector<float> again = run(toOffline, kHostRuns[r]);
            ASSERT_GE(again.size(), (std::size_t)(kBounceSeconds * kRate)) << "run " << r;
            const Difference d = differenceOf(first, again, at(kBounceSeconds));
            EXPECT_EQ(d.count, 0u) << "run " << r << " differs from the first in " << d.count << " samples, from frame "
                                   << d.first;
        }
    }
}

// An export that starts with silence: the host restores the project's state, plays a pre-roll
// of a few blocks (as many as it likes, a different number each time), then renders the export,
// whose first note comes after a stretch of silence. The note must not depend on how long
// that lasted: not on the release of the gain the patch started with, nor on a pulse's phase or
// a sequencer's held value, nor on where the patch's oscillators had turned to while it waited
// (a filter or an oscillator that reads its source a block late hears that source's last block
// before the note). Nor on what the host played before: the same export after a note in real
// time and a switch to offline, with the project restored after it or not.
TEST_P(HostOfflineSwitchTest, ANoteAfterSilenceIsTheSameWhateverTheHostPlayedBeforeTheExport)
{
    // What the host did before the export's pre-roll: only the restore on a fresh offline
    // stream; or played a note in real time (it has long rested since), switched to offline and
    // then restored the project (the note of another patch, or of this one), or not restored it
    // (the patch that played goes on into the export).
    enum class History
    {
        nothing,
        anotherPatchThenRestore,
        thisPatchThenRestore,
        thisPatchWithoutRestore,
    };
    struct Before
    {
        int preRoll;   // blocks between the restore (or the switch) and the export
        History history;
    };
    const Before befores[] = {{1, History::nothing},
                              {2, History::nothing},
                              {5, History::nothing},
                              {7, History::nothing},
                              {2, History::anotherPatchThenRestore},
                              {2, History::thisPatchThenRestore},
                              {2, History::thisPatchWithoutRestore}};
    constexpr double kExportSeconds = 0.5;
    const long noteAt = (long) (0.2 * kRate) + 77;
    for (const char* patch : {"Soft Sine Keys", "Saw Bass", "Vowel Voice", "Arpeggio", "Random Melody", "Warm Pad"})
    {
        SCOPED_TRACE(patch);
        ASSERT_GE(slotOf(patch), 0) << "the demo bank has no " << patch;
        std::vector<float> first;
        for (const Before& before : befores)
        {
            SCOPED_TRACE("history " + std::to_string((int) before.history) + ", pre-roll "
                         + std::to_string(before.preRoll));
            ASSERT_TRUE(restoreOnAFreshOfflineStream(before.history == History::anotherPatchThenRestore ? "Saw Bass"
                                                                                                        : patch));
            if (before.history != History::nothing)
            {
                instance->setNonRealtime(false);
                play(40L * kBlock, {{10, juce::MidiMessage::noteOn(1, 50, (juce::uint8) 100)},
                                    {3000, juce::MidiMessage::noteOff(1, 50)}});
                instance->setNonRealtime(true);
                play(kBlock);
                if (before.history != History::thisPatchWithoutRestore)
                    ASSERT_TRUE(restorePatch(patch));
            }
            play((long) before.preRoll * kBlock);
            const long start = position;
            std::vector<float> exported = play((long) (kExportSeconds * kRate),
                                               {{start + noteAt, juce::MidiMessage::noteOn(1, 57, (juce::uint8) 100)},
                                                {start + noteAt + (long) (0.2 * kRate), juce::MidiMessage::noteOff(1, 57)}});
            ASSERT_GE(exported.size(), (std::size_t)(kExportSeconds * kRate)) << "pre-roll " << before.preRoll;
            exported.resize((std::size_t)(kExportSeconds * kRate));
            EXPECT_GT(dbfs(peakOf(exported, (std::size_t) noteAt, exported.size())), kAudibleRmsDb)
                << "pre-roll " << before.preRoll << ": the note is missing";
            if (first.empty())
            {
                first = exported;
                continue;
            }
            const Difference d = differenceOf(first, exported, first.size());
            EXPECT_EQ(d.count, 0u) << "pre-roll " << before.preRoll << ": " << d.count << " samples differ, from frame "
                                   << d.first;
        }
    }
}

// The same for an effect: the host restores the project, plays in real time, switches to offline
// (the stream starts afresh) and plays a pre-roll of silence before the export, whose input is a
// short tone. The echoes' filters take their corner from a knob: the export must not depend on
// how long before it the stream started afresh.
TEST_P(HostOfflineSwitchTest, AnEffectsExportIsTheSameWhateverThePreRollAfterASwitchToOffline)
{
    if (GetParam().instrument)
        GTEST_SKIP() << "the instrument edition has no input";
    const int preRolls[] = {1, 2, 5, 7};   // blocks
    constexpr double kExportSeconds = 1.5;
    ASSERT_GE(slotOf("Echo"), 0) << "the demo bank has no Echo";
    std::vector<float> first;
    for (const int preRoll : preRolls)
    {
        ASSERT_TRUE(restoreOnAFreshOfflineStream("Echo"));
        instance->setNonRealtime(false);
        play(3L * kBlock);
        instance->setNonRealtime(true);
        play((long) preRoll * kBlock);
        const long start = position;
        inputSignal = [start](int, long frame) {
            const long t = frame - start - (long) (0.1 * kRate);
            return t >= 0 && t < (long) (0.05 * kRate) ? 0.5f * (float) std::sin(0.0576 * (double) t) : 0.0f;
        };
        std::vector<float> exported = play((long) (kExportSeconds * kRate));
        inputSignal = nullptr;
        exported.resize((std::size_t)(kExportSeconds * kRate));
        EXPECT_GT(dbfs(peakOf(exported, (std::size_t)(0.4 * kRate), exported.size())), kAudibleRmsDb)
            << "pre-roll " << preRoll << ": no echo";
        if (first.empty())
        {
            first = exported;
            continue;
        }
        const Difference d = differenceOf(first, exported, first.size());
        EXPECT_EQ(d.count, 0u) << "pre-roll " << preRoll << ": " << d.count << " samples differ, from frame " << d.first;
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostOfflineSwitchTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(Bundles, HostOfflineTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_offline_test
