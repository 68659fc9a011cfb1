// The demo bank as a user meets it: every patch read back from the written file, loaded
// through the engine and played for two seconds, with its knobs moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/QLMetaData.h"
#include "core/QLRiffPacker.h"
#include "core/QLString.h"
#include "engine/QLPolyPatch.h"
#include "operators/QLOperator.h"
#include "storage/QLBankFile.h"
#include "storage/QLImageChunk.h"
#include "tests/engine/QLRenderEngineTestSupport.h"
#include "tests/storage/QLStorageTestSupport.h"
#include "tools/QLBankWriter.h"
#include "tests/tools/QLBankWriterTestSupport.h"
#include "tools/QLDemoPatches.h"

namespace quorlane {
namespace demo_bank_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kTwoSeconds = 96000;
constexpr int kHeldKey = 57;   // A3
constexpr double kHeldKeyHz = 220.0;
constexpr float kMinimumRms = 0.01f;   // -40 dBFS

std::string text(const QLSmartPtr<QLString>& s)
{
    return s && s->getStorage() != nullptr ? s->getStorage() : "";
}

std::string fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

QLSmartPtr<QLRiffPacker> unpack(const std::vector<std::uint8_t>& packed)
{
    return QLSmartPtr<QLRiffPacker>(new QLRiffPacker(packed.data(), static_cast<std::int32_t>(packed.size()), 1));
}

/** The class ids of a patch tree's operators. */
std::set<std::int32_t> classesOf(const QLSmartPtr<QLRiffPacker>& patch)
{
    std::set<std::int32_t> classes;
    for (std::int32_t i = 0; i < patch->getChildCount(); ++i)
    {
        QLSmartPtr<QLRiffPacker> child = patch->getChildAt(static_cast<std::uint32_t>(i));
        if (child->getId() != QLOperator::kChunkOp)
            continue;
        QLSmartPtr<QLRiffPacker> clas = child->getChildDepthFirst(QLOperator::kChunkClass);
        std::int32_t id = 0;
        if (clas && clas->getDataByteCount() >= 4)
            std::memcpy(&id, clas->getData(), 4);
        classes.insert(id);
    }
    return classes;
}

/** The variables of a patch tree that carry a name: its knobs. */
std::vector<int> knobsOf(const QLSmartPtr<QLRiffPacker>& patch)
{
    std::vector<int> knobs;
    QLSmartPtr<QLRiffPacker> names = patch->getChildDepthFirst(QLPolyPatch::kChunkVarNames);
    if (!names)
        return knobs;
    for (std::int32_t i = 0; i < names->getChildCount(); ++i)
        if (!text(QLSmartPtr<QLString>(new QLString(names->getChildAt(static_cast<std::uint32_t>(i))))).empty())
            knobs.push_back(i);
    return knobs;
}

/** The effect patches' host input: a 220 Hz tone with a 1330 Hz overtone, swelling twice a
    second between 0.1 and 0.5 and falling to a whisper for the last fifth of each second, so
    followers, gates and trackers have something to follow. */
float testSignal(int n)
{
    const double t = n / kRate;
    const double swell = std::fmod(t, 1.0) < 0.8 ? 0.3 + 0.2 * std::sin(2 * M_PI * 2.0 * t) : 0.005;
    return static_cast<float>(swell * std::sin(2 * M_PI * 220.0 * t) + 0.05 * std::sin(2 * M_PI * 1330.0 * t));
}

struct Sound
{
    bool loaded = false;
    std::vector<float> samples;
    /** For a key patch: the largest sample of the last half second of three seconds after
        the key was let go. */
    float peakAfterRelease = 0.0f;

    float peak() const { return peakLevel(samples, 0, samples.size()); }
    float rms() const
    {
        double sum = 0.0;
        for (float s : samples)
            sum += static_cast<double>(s) * s;
        return samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
    }
    bool finite() const
    {
        return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
    }
};

/** How the key patches are played: one key held, or a second key played over it halfway
    (legato: a glide or a new strike shows) and let go in its place. */
struct Playing
{
    int key = kHeldKey;
    bool legato = false;
};

/** Plays a patch as its kind is played for two seconds, every knob at `knobValue` except
    knob `moved`, which is at `movedValue`. */
Sound play(const std::vector<std::uint8_t>& patch, QLDemoPatches::Kind kind, const std::vector<int>& knobs,
           double knobValue, int moved = -1, double movedValue = 0.0, Playing playing = {})
{
    Sound sound;
    QLEngineHarness h(kRate, kBlock, false);
    if (!h.ok || h.pumpLoad(patch) != QLRESULT_OK)
        return sound;
    sound.loaded = true;
    const std::uint16_t pitch = h.findControl("Pitch");
    if (pitch != 0)
        h.e().setControllerValue(pitch, 0.5);   // the pitch wheel at rest
    for (int var : knobs)
    {
        std::uint16_t id = 0;
        std::uint8_t active = 0;
        h.e().getRendererVariableInfo(h.renderer, var, &id, &active);
        h.e().setControllerValue(id, var == moved ? movedValue : knobValue);
    }
    // The renderer's start, queued at bring-up, plays its part at the first render call; the
    // key is played after that, as in a host that renders all along.
    std::vector<float> started;
    h.render(4 * kBlock, kBlock, started);
    if (kind == QLDemoPatches::Kind::keys)
        h.e().sendAllChanMidiNoteOn(playing.key, 1.0);
    const int last = playing.legato ? playing.key + 7 : playing.key;
    std::vector<float> in(kBlock);
    sound.samples.reserve(static_cast<std::size_t>(kTwoSeconds + kBlock));
    for (int done = 0; done < kTwoSeconds; done += kBlock)
    {
        if (kind == QLDemoPatches::Kind::keys && playing.legato && done == kTwoSeconds / 2 / kBlock * kBlock)
            h.e().sendAllChanMidiNoteOn(last, 1.0);
        for (int i = 0; i < kBlock; ++i)
            in[static_cast<std::size_t>(i)] = kind == QLDemoPatches::Kind::effect ? testSignal(done + i) : 0.0f;
        h.pushPull(in, kBlock);
        sound.samples.insert(sound.samples.end(), h.output[0].begin(), h.output[0].begin() + kBlock);
    }
    if (kind == QLDemoPatches::Kind::keys)
    {
        h.e().sendAllChanMidiNoteOff(last);
        if (last != playing.key)
            h.e().sendAllChanMidiNoteOff(playing.key);
        std::vector<float> released;
        h.render(3 * static_cast<int>(kRate), kBlock, released);
        sound.peakAfterRelease = peakLevel(released, released.size() - static_cast<std::size_t>(kRate / 2), released.size());
    }
    return sound;
}

/** The pitch in [hz / 1.5, hz x 1.5] with the strongest normalised autocorrelation over the
    second half of s, and that correlation. */
std::pair<double, double> pitchNear(const std::vector<float>& s, double hz)
{
    const std::size_t begin = s.size() / 2;
    const std::size_t length = 8192;
    const int shortest = static_cast<int>(kRate / (hz * 1.5));
    const int longest = static_cast<int>(kRate / (hz / 1.5));
    double bestR = -1.0;
    int bestLag = 0;
    for (int lag = shortest; lag <= longest; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = begin; i < begin + length; ++i)
        {
            const double x = s[i], y = s[i + static_cast<std::size_t>(lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double r = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (r > bestR)
        {
            bestR = r;
            bestLag = lag;
        }
    }
    return {bestLag > 0 ? kRate / bestLag : 0.0, bestR};
}

/** How different two renders are: the RMS of their difference over the louder one's RMS. */
double difference(const Sound& a, const Sound& b)
{
    double diff = 0.0;
    for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
        diff += (static_cast<double>(a.samples[i]) - b.samples[i]) * (static_cast<double>(a.samples[i]) - b.samples[i]);
    const double louder = std::max(a.rms(), b.rms());
    return louder > 0.0 ? std::sqrt(diff / static_cast<double>(a.samples.size())) / louder : 0.0;
}

/** What a listener hears of a whole render, without the sample-by-sample detail that noise
    makes different on every play: the level of the sound, of its slope and its curvature (the
    highs), and of two running means (the lows). */
std::vector<double> profile(const Sound& s)
{
    double level = 0.0, slope = 0.0, curvature = 0.0, low = 0.0, lower = 0.0;
    double fast = 0.0, slow = 0.0, previous = 0.0, previousSlope = 0.0;
    for (const float sample : s.samples)
    {
        const double x = sample;
        const double d = x - previous;
        fast += (x - fast) * 0.1;
        slow += (x - slow) * 0.02;
        level += x * x;
        slope += d * d;
        curvature += (d - previousSlope) * (d - previousSlope);
        low += fast * fast;
        lower += slow * slow;
        previous = x;
        previousSlope = d;
    }
    return {level, slope, curvature, low, lower};
}

/** How different two renders sound: the largest relative change of any part of the profile. */
double audibleDifference(const Sound& a, const Sound& b)
{
    const std::vector<double> pa = profile(a), pb = profile(b);
    double largest = 0.0;
    for (std::size_t i = 0; i < pa.size(); ++i)
    {
        const double larger = std::max(pa[i], pb[i]);
        if (larger > 0.0)
            largest = std::max(largest, std::fabs(std::sqrt(pa[i]) - std::sqrt(pb[i])) / std::sqrt(larger));
    }
    return largest;
}

class QLDemoBankTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(QLBankWriter::demoBank(settings.get()).write(path, error)) << error;
        ASSERT_EQ(bank.loadFile(path, 1), QLRESULT_OK);
    }

    /** Slot i's patch as the engine gets it. */
    std::vector<std::uint8_t> patchAt(int slot) { return test::patchDescription(bank.getPatchData(slot)); }

    QLScratchFolder scratch;
    juce::File path = scratch.file("demo.ql_bnbank");
    QLScriptedPrompter prompter;   // a bank that asked to be repaired would fail the test
    QLPatchBuilderSettings settings;
    QLBankFile bank;
};

TEST_F(QLDemoBankTest, HoldsKeyPatchesEffectsAndEveryOperatorClass)
{
    const std::vector<QLDemoPatches::Recipe>& recipes = QLDemoPatches::recipes();
    std::set<std::int32_t> classes;
    int keys = 0;
    int effects = 0;
    int filled = 0;
    for (int slot = 0; slot < bank.getPatchCount(); ++slot)
    {
        const std::vector<std::uint8_t> patch = patchAt(slot);
        if (patch.empty())
            continue;
        SCOPED_TRACE(text(bank.getPatchMetadata(slot)->getName()));
        ++filled;
        QLEngineHarness h(kRate, kBlock, false);
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.pumpLoad(patch), QLRESULT_OK);
        const std::set<std::int32_t> used = classesOf(unpack(patch));
        classes.insert(used.begin(), used.end());
        keys += used.count(QLOpMidiKeyIn::kClassId) > 0 ? 1 : 0;
        effects += used.count(QLOpInput::kClassId) > 0 ? 1 : 0;
    }
    EXPECT_EQ(filled, static_cast<int>(recipes.size()));
    EXPECT_GE(filled, 16);
    EXPECT_GE(keys, 10);
    EXPECT_GE(effects, 5);
    std::set<std::int32_t> all;
    for (std::int32_t number = 0x01; number <= 0x1B; ++number)
        if (number != 0x0A)
            all.insert(QLRenderEngineAttributes::kOperatorClassIdBase + number);
    EXPECT_EQ(classes, all);
}

TEST_F(QLDemoBankTest, EveryPatchAndTheBankCarryTheirMetadataAndPicture)
{
    const auto hasPicture = [](const QLSmartPtr<QLMetaData>& m) {
        const juce::Image picture = ql_imageFromRiff(m->getImageRiff());
        return picture.isValid() && picture.getWidth() > 16 && picture.getHeight() > 16;
    };
    const QLSmartPtr<QLMetaData> bankInfo = bank.getBankMetadata();
    EXPECT_FALSE(text(bankInfo->getDescription()).empty());
    EXPECT_TRUE(hasPicture(bankInfo));
    std::set<std::string> names;
    for (const QLDemoPatches::Recipe& recipe : QLDemoPatches::recipes())
    {
        SCOPED_TRACE(recipe.name);
        const QLSmartPtr<QLMetaData> m = bank.getPatchMetadata(recipe.slot);
        EXPECT_EQ(text(m->getName()), recipe.name);
        names.insert(recipe.name);
        EXPECT_EQ(text(m->getAuthor()), "quorlane");
        EXPECT_EQ(text(m->getGenre()), recipe.keywords);
        EXPECT_TRUE(hasPicture(m));
        // The librarian searches the description: the keywords are there, and every knob is
        // explained by name.
        EXPECT_TRUE(m->containsString(QLString(recipe.keywords)));
        const std::string description = text(m->getDescription());
        for (int var : knobsOf(unpack(patchAt(recipe.slot))))
        {
            QLSmartPtr<QLRiffPacker> vana = unpack(patchAt(recipe.slot))->getChildDepthFirst(QLPolyPatch::kChunkVarNames);
            const std::string knob = text(QLSmartPtr<QLString>(new QLString(vana->getChildAt(static_cast<std::uint32_t>(var)))));
            EXPECT_NE(description.find(knob), std::string::npos) << knob;
        }
    }
    EXPECT_EQ(names.size(), QLDemoPatches::recipes().size()) << "two patches share a name";
    // The plug-in plays one note at a time: no key patch promises chords, and each says what a
    // second key does.
    for (const QLDemoPatches::Recipe& recipe : QLDemoPatches::recipes())
        if (recipe.kind == QLDemoPatches::Kind::keys)
        {
            SCOPED_TRACE(recipe.name);
            const std::string description = juce::String(recipe.description).toLowerCase().toStdString();
            EXPECT_EQ(description.find("chord"), std::string::npos);
            EXPECT_TRUE(description.find("at a time") != std::string::npos
                        || description.find("a new key") != std::string::npos || description.find("hold a key") != std::string::npos)
                << "says nothing of a second key";
        }
    // Other tests and the plug-in's helpers play these two by name.
    EXPECT_EQ(text(bank.getPatchMetadata(0)->getName()), "Sine Test Tone");
    EXPECT_EQ(text(bank.getPatchMetadata(1)->getName()), "Soft Sine Keys");
    // A search for a sound finds patches of that kind.
    for (const char* word : {"bass", "pad", "effect", "lead", "drum"})
    {
        int found = 0;
        for (const QLDemoPatches::Recipe& recipe : QLDemoPatches::recipes())
            found += bank.getPatchMetadata(recipe.slot)->containsString(QLString(word)) ? 1 : 0;
        EXPECT_GE(found, 1) << word;
    }
}

TEST_F(QLDemoBankTest, TheBankWrittenTwiceIsTheSameBytes)
{
    const juce::File again = scratch.file("again.ql_bnbank");
    QLPatchBuilderSettings otherSettings;   // other engine settings, other handles drawn meanwhile
    std::string error;
    ASSERT_TRUE(QLBankWriter::demoBank(otherSettings.get()).write(again, error)) << error;
    const std::string first = fileBytes(path);
    EXPECT_GT(first.size(), 100000u);
    EXPECT_TRUE(first == fileBytes(again));
}

/** Every patch, as its kind is played, with its knobs in the middle, at their lowest and at
    their highest: finite, below full scale, clearly audible, and every knob audible. */
TEST_F(QLDemoBankTest, EveryPatchSoundsAndEveryKnobChangesIt)
{
    for (const QLDemoPatches::Recipe& recipe : QLDemoPatches::recipes())
    {
        SCOPED_TRACE(recipe.name);
        const std::vector<std::uint8_t> patch = patchAt(recipe.slot);
        ASSERT_FALSE(patch.empty());
        const std::vector<int> knobs = knobsOf(unpack(patch));
        EXPECT_GE(knobs.size(), 2u);
        EXPECT_LE(knobs.size(), 8u);

        // Played in the patch's own range, with a second key over the first (so a glide shows).
        const Playing playing{recipe.kind == QLDemoPatches::Kind::keys ? recipe.homeKey : kHeldKey, true};
        const Sound middle = play(patch, recipe.kind, knobs, 0.5, -1, 0.0, playing);
        ASSERT_TRUE(middle.loaded);
        EXPECT_TRUE(middle.finite());
        EXPECT_LT(middle.peak(), 1.0f);
        EXPECT_GT(middle.rms(), kMinimumRms);
        EXPECT_LT(middle.peakAfterRelease, 0.001f) << "still sounding long after the key was let go";
        // Patches with noise never play the same samples twice: they are compared by what is
        // heard, and a knob must move that by far more than two plays of the same setting differ.
        const Sound again = play(patch, recipe.kind, knobs, 0.5, -1, 0.0, playing);
        const bool repeatable = difference(middle, again) < 1e-6;
        const double unsteadiness = audibleDifference(middle, again);
        for (int var : knobs)
        {
            SCOPED_TRACE(var);
            const Sound lowest = play(patch, recipe.kind, knobs, 0.5, var, 0.0, playing);
            const Sound highest = play(patch, recipe.kind, knobs, 0.5, var, 1.0, playing);
            for (const Sound* s : {&lowest, &highest})
            {
                EXPECT_TRUE(s->finite());
                EXPECT_LT(s->peak(), 1.0f);
                EXPECT_GT(s->rms(), kMinimumRms);
            }
            if (repeatable)
                EXPECT_GT(difference(lowest, highest), 0.1) << "the knob changes nothing audible";
            else
                EXPECT_GT(audibleDifference(lowest, highest), std::max(0.1, 2 * unsteadiness))
                    << "the knob changes nothing audible";
        }
    }
}

TEST_F(QLDemoBankTest, KeyPatchesPlayAtTheHeldKeysPitch)
{
    for (const QLDemoPatches::Recipe& recipe : QLDemoPatches::recipes())
    {
        if (recipe.pitch != QLDemoPatches::Pitch::held)
            continue;
        SCOPED_TRACE(recipe.name);
        const std::vector<std::uint8_t> patch = patchAt(recipe.slot);
        const Sound sound = play(patch, recipe.kind, knobsOf(unpack(patch)), 0.0);
        ASSERT_TRUE(sound.loaded);
        const auto [hz, correlation] = pitchNear(sound.samples, kHeldKeyHz);
        EXPECT_NEAR(hz, kHeldKeyHz, kHeldKeyHz * 0.02);
        EXPECT_GT(correlation, 0.8);
    }
}

}   // namespace demo_bank_test
}   // namespace quorlane
