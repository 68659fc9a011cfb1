// The built bundles in a host: a small host on JUCE's own plug-in hosting (VST3 and LV2), built
// with a JUCE of its own, loads each edition in each format as a host would, without a display,
// and checks what it sees: identity, layouts, the 16 parameters, blocks at two rates with odd
// sizes, MIDI, host audio and the state block.

#include <cstring>
#include <limits>

#include "LumivaneHostPatchSupport.h"

using namespace quorlane_host_test;

namespace lumivane_host_test {

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new HostEnvironment());

TEST_P(HostTest, DescribesTheEdition)
{
    const auto& bundle = GetParam();
    EXPECT_EQ(description.name, bundle.pluginName);
    EXPECT_EQ(description.manufacturerName, "quorlane");
    EXPECT_EQ(description.isInstrument, bundle.instrument);
    EXPECT_EQ(description.numOutputChannels, 2);
    EXPECT_EQ(description.numInputChannels, bundle.instrument ? 0 : 2);
    if (juce::String(bundle.format) == "VST3")
        EXPECT_EQ(description.version, "1.0.0");

    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(instance->getTotalNumInputChannels(), bundle.instrument ? 0 : 2);
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_TRUE(instance->hasEditor());
    // The VST3 wrapper lists programs only when there are several.
    if (juce::String(bundle.format) == "LV2")
    {
        EXPECT_EQ(instance->getNumPrograms(), 1);
        EXPECT_EQ(instance->getProgramName(0), "lumivane");
    }
}

TEST_P(HostTest, ShowsSixteenParametersNamedByTheLoadedPatch)
{
    const auto own = ownParameters();
    ASSERT_EQ(own.size(), 16u);
    // No patch is loaded yet: every host parameter is unmapped, with an empty name, value 0.
    for (auto* parameter : own)
    {
        EXPECT_EQ(parameter->getName(64), "");
        EXPECT_EQ(parameter->getValue(), 0.0f);
    }
}

class HostAudioTest : public PatchHostTest
{
};

// The demo bank's key patch at two rates with odd block sizes, the input channels carrying a
// 1 kHz tone: the note is heard at its pitch and level, not the host's audio, which the
// engine reads and the patch does not use.
TEST_P(HostAudioTest, RendersAtTwoRatesWithOddBlockSizesAndProcessesHostAudio)
{
    struct Setting
    {
        double rate;
        int frames;
    };
    for (const Setting setting : {Setting{44100.0, 333}, Setting{48000.0, 517}})
    {
        SCOPED_TRACE(setting.rate);
        // The second preparation brings the restored patch back by itself.
        const bool first = setting.frames == 333;
        prepare(setting.rate, setting.frames);
        toneInput = true;
        ASSERT_TRUE(first ? loadAndHear("Soft Sine Keys", 69) : hear(69));
        const long on = position + 50;
        const auto out = play((long) (1.5 * rate), {{on, juce::MidiMessage::noteOn(1, 69, (juce::uint8) 100)},
                                                    {on + (long) rate, juce::MidiMessage::noteOff(1, 69)}});
        const std::size_t base = (std::size_t)(on - (position - (long) out.size()));
        const std::size_t from = base + (std::size_t)(0.3 * rate);
        const std::size_t to = base + (std::size_t)(0.9 * rate);
        EXPECT_NEAR(frequencyOf(out, from, to, rate), 440.0, 0.5);
        EXPECT_GT(dbfs(peakOf(out, from, to)), -20.0);
        EXPECT_LE(peakOf(out, 0, out.size()), 1.0f);
    }
}

TEST_P(HostTest, GivesBackTheStateItWasGiven)
{
    instance->prepareToPlay(48000.0, 517);
    // The host keeps the plug-in's block inside its own record of the plug-in.
    juce::MemoryBlock fresh;
    instance->getStateInformation(fresh);
    ASSERT_GE(fresh.getSize(), 320u);

    instance->setStateInformation(fresh.getData(), (int) fresh.getSize());
    render(48000.0, 517, 4);
    juce::MemoryBlock back;
    instance->getStateInformation(back);
    EXPECT_EQ(back, fresh);
}

// The host's own bypass (VST3's bypass parameter, LV2's "enabled" port off) gives the input back
// as the plug-in's BYPASS does: every sample exactly, except NaN and infinity, which a host must
// never get from a plug-in and which come back as 0. Output channels without input are silent.
TEST_P(HostTest, HostBypassGivesBackTheInputWithNonFiniteSamplesAsZero)
{
    constexpr int kFrames = 256;
    instance->prepareToPlay(48000.0, kFrames);
    // The host switches its bypass on (an LV2 host through the plug-in's "enabled" port, which
    // JUCE's host shows as its bypass parameter) and asks for bypassed blocks.
    ASSERT_NE(instance->getBypassParameter(), nullptr) << "the host sees no bypass";
    instance->getBypassParameter()->setValue(1.0f);
    const int inputs = instance->getTotalNumInputChannels();
    const int outputs = instance->getTotalNumOutputChannels();
    const float bursts[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    juce::AudioBuffer<float> buffer(std::max(inputs, outputs), kFrames);
    int wrong = 0;
    int nonFinite = 0;
    for (int block = 0; block < 4; ++block)
    {
        // A ramp with a burst of eight NaN or infinite samples every 64, and one tiny value.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < kFrames; ++i)
            {
                const bool burst = i % 64 < 8;
                buffer.setSample(c, i, burst ? bursts[(i / 64 + c + block) % 3] : i == 100 ? 1.0e-40f
                                                                                           : 0.001f * (float) (i - 128) + 0.1f * (float) c);
                nonFinite += burst && c < inputs ? 1 : 0;
            }
        const juce::AudioBuffer<float> input(buffer);
        juce::MidiBuffer midi;
        instance->processBlockBypassed(buffer, midi);
        for (int c = 0; c < outputs; ++c)
            for (int i = 0; i < kFrames; ++i)
            {
                const float in = c < inputs ? input.getSample(c, i) : 0.0f;
                const float expected = std::isfinite(in) ? in : 0.0f;
                const float out = buffer.getSample(c, i);
                if (std::memcmp(&out, &expected, sizeof out) != 0 && ++wrong <= 3)
                    ADD_FAILURE() << "block " << block << " channel " << c << " frame " << i << ": in " << in << ", out " << out;
            }
    }
    EXPECT_EQ(wrong, 0) << "of " << 4 * outputs * kFrames << " samples (" << nonFinite << " of the input not finite)";
}

class HostBypassSwitchTest : public PatchHostTest
{
};

// A host switches its bypass after prepare (an LV2 host through the plug-in's "enabled" port, a
// VST3 host through its bypass parameter), while it plays its blocks as usual and the input
// carries NaN and infinity: while bypassed the output is the input, every finite sample exactly
// and the others as 0 (silence where there is no input); enabled again, it is the patch's own
// output, a held note at its pitch, finite throughout.
TEST_P(HostBypassSwitchTest, GivesTheInputWhileBypassedAndThePatchWhileEnabled)
{
    prepare(48000.0, 256);
    ASSERT_TRUE(loadAndHear("Soft Sine Keys", 69));
    juce::AudioProcessorParameter* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr) << "the host sees no bypass";
    const float bursts[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    // A tone with a burst of four NaN or infinite samples every 64, and one tiny value.
    const auto in = [&](int channel, long frame) {
        if (frame % 64 < 4)
            return bursts[(frame / 64 + channel) % 3];
        return frame % 64 == 10 ? 1.0e-40f
                                : 0.25f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) frame / rate)
                                      + 0.01f * (float) channel;
    };
    inputSignal = in;
    const bool hasInput = instance->getTotalNumInputChannels() > 0;
    const auto expectPatch = [&](const std::vector<float>& out) {
        // play() has checked that every sample is finite.
        EXPECT_NEAR(frequencyOf(out, out.size() / 4, out.size(), rate), 440.0, 1.0);
        EXPECT_GT(dbfs(peakOf(out, out.size() / 4, out.size())), -20.0);
    };
    const auto expectInput = [&](const std::vector<float>& out, const std::vector<float>& outRight, long first) {
        int wrong = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float given = hasInput ? in(c, first + (long) i) : 0.0f;
                const float expected = std::isfinite(given) ? given : 0.0f;
                const float got = c == 0 ? out[i] : outRight[i];
                if (std::memcmp(&got, &expected, sizeof got) != 0 && ++wrong <= 3)
                    ADD_FAILURE() << "frame " << first + (long) i << " channel " << c << ": in " << given << ", out " << got;
            }
        EXPECT_EQ(wrong, 0);
    };

    // Enabled, with a held note: the patch plays it, whatever the input holds.
    const long held = position;
    expectPatch(play((long) rate / 2, {{held, juce::MidiMessage::noteOn(1, 69, (juce::uint8) 100)}}));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        bypass->setValue(1.0f);
        const long first = position;
        const std::vector<float> out = play((long) rate / 4);
        expectInput(out, right, first);
        bypass->setValue(0.0f);
        // The patch plays on from where it was (the note is still held).
        expectPatch(play((long) rate / 2));
    }
    play(frames, {{position, juce::MidiMessage::noteOff(1, 69)}});
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostBypassSwitchTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(Bundles, HostTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(Bundles, HostAudioTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_test
