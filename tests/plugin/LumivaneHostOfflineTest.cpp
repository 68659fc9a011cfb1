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
            std::size_t differ = 0;
            std::size_t firstDiffer = again.size();
            for (std::size_t i = 0; i < again.size(); ++i)
                if (again[i] != first[i])
                {
                    if (differ++ == 0)
                        firstDiffer = i;
                }
            EXPECT_EQ(differ, 0u) << "bounce " << b << " differs from the first in " << differ
                                  << " samples, from frame " << firstDiffer;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostOfflineTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_offline_test
