#pragma once
// The host tests' shared part: the built bundles, the environment a host gives them (HOME and
// XDG_CONFIG_HOME in a fresh folder, LV2_PATH at the build's bundles, JUCE's GUI up) and a
// fixture that loads one edition in one format. Each test source adds its own TEST_P cases on
// HostTest and instantiates them over kBundles.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace quorlane_host_test {

// The bundles, from the build (see tests/plugin/CMakeLists.txt).
struct Bundle
{
    const char* label;
    const char* format;     // "VST3" or "LV2"
    const char* location;   // VST3: the library's folder inside the bundle; LV2: the bundle
    const char* lv2Uri;     // LV2 only
    bool instrument;
    const char* pluginName;
};

inline const Bundle kBundles[] = {
    {"LumivaneVst3", "VST3", QL_LUMIVANE_VST3, "", false, "Lumivane64"},
    {"iLumivaneVst3", "VST3", QL_ILUMIVANE_VST3, "", true, "iLumivane64"},
    {"LumivaneLv2", "LV2", QL_LUMIVANE_LV2, QL_LUMIVANE_LV2_URI, false, "Lumivane64"},
    {"iLumivaneLv2", "LV2", QL_ILUMIVANE_LV2, QL_ILUMIVANE_LV2_URI, true, "iLumivane64"},
};

inline void PrintTo(const Bundle& bundle, std::ostream* out)
{
    *out << bundle.label;
}

inline juce::File homeFolder;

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
        ::setenv("XDG_DATA_HOME", homeFolder.getChildFile(".local/share").getFullPathName().toRawUTF8(), 1);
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

inline std::unique_ptr<juce::AudioPluginFormat> makeFormat(const Bundle& bundle)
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

    // The plug-in's own parameters (the VST3 wrapper adds a host bypass parameter of its own,
    // and one parameter per MIDI channel and controller, not automatable, that carries the
    // controllers).
    std::vector<juce::AudioProcessorParameter*> ownParameters() const
    {
        std::vector<juce::AudioProcessorParameter*> own;
        for (auto* parameter : instance->getParameters())
            if (parameter != instance->getBypassParameter()
                && (parameter->isAutomatable() || !parameter->getName(64).startsWith("MIDI CC ")))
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
                    buffer.setSample(c, i, c < instance->getTotalNumInputChannels() ? 0.5f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (position + i) / rate) : 0.0f);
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

}   // namespace quorlane_host_test
