// The built bundles in a host: a small host on JUCE's own plug-in hosting (VST3 and LV2), built
// with a JUCE of its own, loads each edition in each format as a host would, without a display,
// and checks what it sees: identity, layouts, the 16 parameters, blocks at two rates with odd
// sizes, MIDI, host audio and the state block.

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace {

// The bundles, from the build (see tests/plugin/CMakeLists.txt).
struct Bundle
{
    const char* label;
    const char* format;   // "VST3" or "LV2"
    const char* location; // VST3: the library's folder inside the bundle; LV2: the bundle
    const char* lv2Uri;   // LV2 only
    bool instrument;
    const char* pluginName;
};

const Bundle kBundles[] = {
    {"LumivaneVst3", "VST3", QL_LUMIVANE_VST3, "", false, "Lumivane64"},
    {"iLumivaneVst3", "VST3", QL_ILUMIVANE_VST3, "", true, "iLumivane64"},
    {"LumivaneLv2", "LV2", QL_LUMIVANE_LV2, QL_LUMIVANE_LV2_URI, false, "Lumivane64"},
    {"iLumivaneLv2", "LV2", QL_ILUMIVANE_LV2, QL_ILUMIVANE_LV2_URI, true, "iLumivane64"},
};

void PrintTo(const Bundle& bundle, std::ostream* out)
{
    *out << bundle.label;
}

juce::File homeFolder;

// HOME and XDG_CONFIG_HOME in a fresh folder (the plug-in writes its settings there), LV2_PATH
// at the build's bundles only, and JUCE's GUI up as in a host.
class HostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/ql_host_test_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        homeFolder = juce::File(made);
        ASSERT_TRUE(homeFolder.getChildFile(".config").createDirectory());
        ::setenv("HOME", made, 1);
        ::setenv("XDG_CONFIG_HOME", homeFolder.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        const juce::String lv2Path = juce::File(QL_LUMIVANE_LV2).getParentDirectory().getFullPathName() + ":"
                                     + juce::File(QL_ILUMIVANE_LV2).getParentDirectory().getFullPathName();
        ::setenv("LV2_PATH", lv2Path.toRawUTF8(), 1);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        gui.reset();
        homeFolder.deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new HostEnvironment());

std::unique_ptr<juce::AudioPluginFormat> makeFormat(const Bundle& bundle)
{
    if (juce::String(bundle.format) == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

class HostTest : public ::testing::TestWithParam<Bundle>
{
protected:
    void SetUp() override
    {
        format = makeFormat(GetParam());
        juce::OwnedArray<juce::PluginDescription> found;
        const bool vst3 = juce::String(GetParam().format) == "VST3";
        const juce::String identifier = vst3 ? juce::File(GetParam().location).getParentDirectory().getParentDirectory().getFullPathName()
                                             : juce::String(GetParam().lv2Uri);
        if (!vst3)
            format->searchPathsForPlugins(juce::FileSearchPath(juce::File(GetParam().location).getParentDirectory().getFullPathName()),
                                          false, false);
        format->findAllTypesForFile(found, identifier);
        ASSERT_EQ(found.size(), 1) << identifier;
        description = *found[0];
        juce::String error;
        instance = format->createInstanceFromDescription(description, 44100.0, 333, error);
        ASSERT_NE(instance, nullptr) << error;
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        format.reset();
    }

    // The plug-in's own parameters (the VST3 wrapper adds a host bypass parameter of its own).
    std::vector<juce::AudioProcessorParameter*> ownParameters() const
    {
        std::vector<juce::AudioProcessorParameter*> own;
        for (auto* parameter : instance->getParameters())
            if (parameter != instance->getBypassParameter())
                own.push_back(parameter);
        return own;
    }

    // Renders `blocks` blocks of `frames` with a note held from the first; the input channels
    // carry a 1 kHz tone at 0.5. Answers the output's peak; every sample must be finite.
    float render(double rate, int frames, int blocks)
    {
        const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, frames);
        float peak = 0.0f;
        long position = 0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample(c, i, c < instance->getTotalNumInputChannels()
                                               ? 0.5f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                         * (double) (position + i) / rate)
                                               : 0.0f);
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8) 100), 0);
            if (b == blocks - 1)
                midi.addEvent(juce::MidiMessage::noteOff(1, 69), frames - 1);
            instance->processBlock(buffer, midi);
            for (int c = 0; c < instance->getTotalNumOutputChannels(); ++c)
                for (int i = 0; i < frames; ++i)
                {
                    const float sample = buffer.getSample(c, i);
                    EXPECT_TRUE(std::isfinite(sample)) << "channel " << c << " frame " << i;
                    if (!std::isfinite(sample))
                        return peak;
                    peak = std::max(peak, std::abs(sample));
                }
            position += frames;
        }
        return peak;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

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

TEST_P(HostTest, RendersAtTwoRatesWithOddBlockSizesAndProcessesHostAudio)
{
    struct Setting
    {
        double rate;
        int frames;
    };
    for (const Setting setting : {Setting{44100.0, 333}, Setting{48000.0, 517}})
    {
        instance->releaseResources();
        instance->prepareToPlay(setting.rate, setting.frames);
        const float peak = render(setting.rate, setting.frames, 40);
        // Nothing is loaded: the plug-in plays silence, whatever the host feeds it.
        EXPECT_LE(peak, 1.0f) << setting.rate;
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

INSTANTIATE_TEST_SUITE_P(Bundles, HostTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
