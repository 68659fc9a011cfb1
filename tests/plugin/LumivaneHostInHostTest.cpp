// What a host relies on beyond loading and playing: the latency its delay compensation works
// with, which is the lag it would measure itself, and MIDI controllers that reach the plug-in's
// knobs in both formats (VST3 carries them as parameters the host maps controllers to, which
// must not be offered for automation).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LumivaneHostPatchSupport.h"
#include "plugin/LumivaneStateBlock.h"

using namespace quorlane_host_test;

namespace lumivane_host_in_host_test {

// One 256-frame engine block of start-up padding and the Output operator's 32-sample look-ahead
// limiter; HostLagTest measures it with a patch that passes the input through.
constexpr int kLatencyFrames = 288;

bool isVst3(const Bundle& bundle)
{
    return juce::String(bundle.format) == "VST3";
}

// The shared fixture under a name of its own, so the cases of the other sources are not
// instantiated a second time here.
class HostInHostTest : public HostTest
{
};

TEST_P(HostInHostTest, ReportsTheSameLatencyAtEveryRateAndBlockSize)
{
    struct Setting
    {
        double rate;
        int frames;
    };
    for (const Setting setting : {Setting{44100.0, 333}, Setting{48000.0, 64}, Setting{96000.0, 1024},
                                  Setting{22050.0, 17}})
    {
        SCOPED_TRACE(std::to_string(setting.rate) + " Hz, " + std::to_string(setting.frames) + " frames");
        instance->releaseResources();
        instance->prepareToPlay(setting.rate, setting.frames);
        // An LV2 host reads the latency port after a run.
        render(setting.rate, setting.frames, 2);
        EXPECT_EQ(instance->getLatencySamples(), kLatencyFrames);
    }
}

// The shared patch fixture under a name of its own (see HostInHostTest).
class HostLagTest : public PatchHostTest
{
};

// The latency the host is told is the lag the host would measure: the effect edition plays a
// patch that passes host input channel 0 to the output, a click goes in at a known frame and
// the host finds where it comes out, at several rates and host block sizes.
TEST_P(HostLagTest, ReportsTheLagOfAPatchThatPassesTheInputThrough)
{
    ASSERT_TRUE(useThroughBank());
    struct Setting
    {
        double rate;
        int frames;
    };
    for (const Setting setting : {Setting{44100.0, 333}, Setting{48000.0, 64}, Setting{96000.0, 1024},
                                  Setting{22050.0, 17}})
    {
        SCOPED_TRACE(std::to_string(setting.rate) + " Hz, " + std::to_string(setting.frames) + " frames");
        prepare(setting.rate, setting.frames);
        // Restored before the first block, so the patch plays from it.
        ASSERT_TRUE(restorePatch(kThroughPatch)) << "the state block was not restored";

        // A tenth of a second of silence (the Output's rise), then one click on every input.
        const long clickAt = (long) (setting.rate / 10.0) + 7;
        const long total = clickAt + 4 * kLatencyFrames + setting.frames;
        const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, setting.frames);
        juce::MidiBuffer midi;
        long loudestAt = -1;
        float loudest = 0.0f;
        for (long at = 0; at < total; at += setting.frames)
        {
            buffer.clear();
            if (clickAt >= at && clickAt < at + setting.frames)
                for (int c = 0; c < instance->getTotalNumInputChannels(); ++c)
                    buffer.setSample(c, (int) (clickAt - at), 0.5f);
            instance->processBlock(buffer, midi);
            for (int i = 0; i < setting.frames; ++i)
                if (std::abs(buffer.getSample(0, i)) > loudest)
                {
                    loudest = std::abs(buffer.getSample(0, i));
                    loudestAt = at + i;
                }
        }
        ASSERT_GT(loudest, 0.25f) << "the click did not come through";
        std::printf("[ lag      ] %s %s, %.0f Hz, %d frames: the click comes out %ld frames late\n", GetParam().label,
                    GetParam().format, setting.rate, setting.frames, loudestAt - clickAt);
        // An LV2 host reads the latency port after each run.
        EXPECT_EQ(instance->getLatencySamples(), loudestAt - clickAt);
    }
}

// The effect editions: the instrument takes no input.
std::vector<Bundle> effectBundles()
{
    std::vector<Bundle> effects;
    for (const Bundle& bundle : kBundles)
        if (!bundle.instrument)
            effects.push_back(bundle);
    return effects;
}

INSTANTIATE_TEST_SUITE_P(EffectBundles, HostLagTest, ::testing::ValuesIn(effectBundles()),
                         [](const auto& info) { return std::string(info.param.label); });

// VST3 has no controller events: the wrapper offers one parameter per channel and controller
// and maps controllers to them (also channel pressure and pitch bend). Hosts must see them as what they are, not as automation
// targets beside the plug-in's 16.
TEST_P(HostInHostTest, OffersForAutomationOnlyItsOwnParameters)
{
    instance->prepareToPlay(48000.0, 256);
    int automatable = 0;
    int controllers = 0;
    for (auto* parameter : instance->getParameters())
    {
        if (parameter == instance->getBypassParameter())
            continue;
        if (parameter->isAutomatable())
            ++automatable;
        else if (parameter->getName(64).startsWith("MIDI CC "))
            ++controllers;
        else
            ADD_FAILURE() << "unexpected parameter " << parameter->getName(64);
    }
    EXPECT_EQ(automatable, 16);
    // Per channel the 128 controllers, channel pressure and pitch bend.
    EXPECT_EQ(controllers, isVst3(GetParam()) ? 16 * 130 : 0);
}

// The host's own record of the plug-in with the plug-in's state block changed by edit. The block
// lies in it as the wrappers hand it over, in JUCE's base64: VST3, at the start of the component
// state inside the host's XML; LV2, as the wrapper's state string inside the host's Turtle text.
juce::MemoryBlock withEditedBlock(const juce::MemoryBlock& hostState, bool vst3,
                                  const std::function<void(quorlane::LumivaneStateBlock&)>& edit)
{
    constexpr auto kSize = sizeof(quorlane::LumivaneStateBlock);
    const auto editEncoded = [&](const juce::String& encoded) -> juce::String {
        juce::MemoryBlock data;
        if (!data.fromBase64Encoding(encoded) || data.getSize() < kSize)
            return {};
        quorlane::LumivaneStateBlock record;
        std::memcpy(&record, data.getData(), kSize);
        edit(record);
        data.copyFrom(&record, 0, kSize);
        return data.toBase64Encoding();
    };
    juce::MemoryBlock edited;
    if (vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
        if (component == nullptr)
            return {};
        const juce::String encoded = editEncoded(component->getAllSubText());
        component->deleteAllTextElements();
        component->addTextElement(encoded);
        juce::AudioProcessor::copyXmlToBinary(*xml, edited);
        return edited;
    }
    const juce::String text = hostState.toString();
    const juce::String prefix = juce::String((int) kSize) + ".";
    const int key = text.indexOf("StateString");
    const int at = key < 0 ? -1 : text.indexOf(key, prefix);
    const int length = prefix.length() + (int) ((kSize * 8 + 5) / 6);
    if (at < 0)
        return {};
    const juce::String encoded = editEncoded(text.substring(at, at + length));
    if (encoded.length() != length)
        return {};
    const juce::String result = text.replaceSection(at, length, encoded);
    edited.append(result.toRawUTF8(), result.getNumBytesAsUTF8());
    return edited;
}

// A controller map restored with the host's record: the mapped controller on its channel moves
// the knob, which the next record shows; controllers on another channel or number do not.
// (VST3 hosts deliver no controller events; the wrapper's controller parameters carry them.)
TEST_P(HostInHostTest, AControllerMovesTheKnobMappedToIt)
{
    constexpr int kKnob = 3;
    constexpr int kController = 20;   // a fresh engine maps controllers 0 to 15 to the knobs
    constexpr int kChannel = 16;      // 1-based, as in juce::MidiMessage
    const bool vst3 = isVst3(GetParam());
    instance->prepareToPlay(48000.0, 256);
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    const juce::MemoryBlock mapped = withEditedBlock(saved, vst3, [&](quorlane::LumivaneStateBlock& record) {
        record.knobValues[kKnob] = 0.0;
        record.midiControllers[kKnob] = kController;
        record.midiChannels[kKnob] = kChannel - 1;
    });
    ASSERT_GT(mapped.getSize(), 0u) << "no state block found in the host's record";
    instance->setStateInformation(mapped.getData(), (int) mapped.getSize());

    const auto knobAfter = [&](const juce::MidiMessage& message) {
        const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, 256);
        for (int b = 0; b < 4; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent(message, 10);
            instance->processBlock(buffer, midi);
        }
        juce::MemoryBlock state;
        instance->getStateInformation(state);
        quorlane::LumivaneStateBlock now{};
        now.knobValues[kKnob] = -1.0;
        withEditedBlock(state, vst3, [&](quorlane::LumivaneStateBlock& record) { now = record; });
        EXPECT_EQ(now.midiControllers[kKnob], kController);
        EXPECT_EQ(now.midiChannels[kKnob], kChannel - 1);
        return now.knobValues[kKnob];
    };

    EXPECT_EQ(knobAfter(juce::MidiMessage::controllerEvent(kChannel - 1, kController, 127)), 0.0)
        << "another channel";
    EXPECT_EQ(knobAfter(juce::MidiMessage::controllerEvent(kChannel, kController + 1, 127)), 0.0)
        << "another controller";
    EXPECT_EQ(knobAfter(juce::MidiMessage::controllerEvent(kChannel, kController, 127)), 1.0);
    EXPECT_NEAR(knobAfter(juce::MidiMessage::controllerEvent(kChannel, kController, 64)), 64.0 / 127.0, 1e-6);
}

// What a host reads for its parameters is the knobs' values, after a state restore and after a
// MIDI controller moved a knob. A VST3 host reads what the plug-in's controller last told it (an
// edit, from the plug-in's message thread); an LV2 host what the plug-in last wrote on its
// output port (a patch:Set, in a block), and its own writes reach the plug-in in its next block.
class HostParameterTest : public PatchHostTest
{
protected:
    /** The parameters the demo key patch gives its two knobs, variables 0 and 1: the plug-in's
        first two, "param_1" and "param_2" (a VST3 host lists them in the plug-in's order; an
        LV2 host knows them by URI and lists them in the order of their URIs' text). */
    std::vector<juce::AudioProcessorParameter*> knobParameters() const
    {
        auto own = ownParameters();
        if (!lv2())
        {
            own.resize(std::min<std::size_t>(own.size(), 2));
            return own;
        }
        std::vector<juce::AudioProcessorParameter*> knobs;
        for (const char* id : {":param_1", ":param_2"})
            for (auto* parameter : own)
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
                    if (hosted->getParameterID().endsWith(id))
                        knobs.push_back(parameter);
        return knobs;
    }

    bool lv2() const { return !isVst3(GetParam()); }

    /** A host hands parameter values to the plug-in from its message loop (VST3), or with its
        next block (LV2). */
    void settle()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        if (lv2())
            play(frames);
    }

    std::vector<float> values(const std::vector<juce::AudioProcessorParameter*>& parameters) const
    {
        std::vector<float> out;
        for (auto* parameter : parameters)
            out.push_back(parameter->getValue());
        return out;
    }

    /** Plays blocks and runs the host's message loop, as a host does, until the parameters
        read `expected` or a bound that only a host that is never told reaches (the plug-in
        tells from its message thread, 20 times a second at least, which a loaded machine may
        hold back for a while). Answers what they read last. */
    std::vector<float> readWhenTold(const std::vector<juce::AudioProcessorParameter*>& parameters,
                                    const std::vector<float>& expected)
    {
        const auto matches = [&](const std::vector<float>& read) {
            for (std::size_t i = 0; i < read.size(); ++i)
                if (std::abs(read[i] - expected[i]) > 1e-6f)
                    return false;
            return true;
        };
        std::vector<float> read = values(parameters);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!matches(read) && std::chrono::steady_clock::now() < deadline)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
            play(frames);
            read = values(parameters);
        }
        return read;
    }
};

// A validator's state restoration, in random order, on every parameter: random values set,
// the state saved, other random values, the state restored, every parameter read back at once
// (VST3: no block between; an LV2 host hears of values only with a block) and again after
// blocks; whatever is loaded: no patch (a fresh home has none), a patch with two knobs (its
// other parameters too), or a record naming a bank this machine does not list.
TEST_P(HostParameterTest, EveryParameterReadsTheRestoredValueWhateverIsLoaded)
{
    enum class Loaded
    {
        nothing,
        aPatch,
        aMissingBank,
    };
    for (const Loaded loaded : {Loaded::nothing, Loaded::aPatch, Loaded::aMissingBank})
    {
        SCOPED_TRACE(loaded == Loaded::nothing ? "no patch" : loaded == Loaded::aPatch ? "a patch"
                                                                                       : "a missing bank");
        ASSERT_TRUE(freshInstance(48000.0, 256));
        prepare(48000.0, 256);
        if (loaded == Loaded::aPatch)
            ASSERT_TRUE(loadAndHear("Soft Sine Keys", 69));
        if (loaded == Loaded::aMissingBank)
            ASSERT_TRUE(withRecord([](quorlane::LumivaneStateBlock& record) {
                std::memset(record.bankId, 0x5a, sizeof record.bankId);
                record.patchIndex = 3;
                return true;
            }));
        const auto parameters = ownParameters();
        ASSERT_EQ(parameters.size(), 16u);

        juce::Random random(0x48e192b);
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            std::vector<float> given;
            for (auto* parameter : parameters)
            {
                parameter->setValue(random.nextFloat());
                given.push_back(parameter->getValue());
            }
            settle();
            juce::MemoryBlock state;
            instance->getStateInformation(state);
            for (auto* parameter : parameters)
                parameter->setValue(random.nextFloat());
            settle();
            instance->setStateInformation(state.getData(), (int) state.getSize());
            if (!lv2())
                EXPECT_EQ(values(parameters), given) << "right after the restore";
            play(4 * frames);
            settle();
            // An LV2 host hears of them with a block after the plug-in's message thread looked.
            EXPECT_EQ(lv2() ? readWhenTold(parameters, given) : values(parameters), given) << "after blocks";
        }
    }
}

// A controller moves both knobs (every new engine maps controller n, on every channel, to
// variable n); the host reads where they went, without the plug-in's window.
TEST_P(HostParameterTest, ParametersReadTheKnobsAControllerMoved)
{
    prepare(48000.0, 256);
    ASSERT_TRUE(loadAndHear("Soft Sine Keys", 69));
    const auto parameters = knobParameters();
    ASSERT_EQ(parameters.size(), 2u);
    const std::vector<float> before = values(parameters);
    const int sent[] = {37, 101};
    std::vector<float> expected;
    std::vector<TimedMidi> moves;
    for (int knob = 0; knob < 2; ++knob)
    {
        expected.push_back((float) sent[knob] / 127.0f);
        ASSERT_NE(before[(std::size_t) knob], expected.back()) << "the knob would not move";
        moves.push_back({position + 10, juce::MidiMessage::controllerEvent(knob + 1, knob, sent[knob])});
    }
    play(frames, moves);
    const auto read = readWhenTold(parameters, expected);
    for (std::size_t p = 0; p < read.size(); ++p)
        EXPECT_NEAR(read[p], expected[p], 1e-6f) << "parameter " << p;
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostParameterTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

// Another machine: a home of its own, whose first run lists the bundle's demo bank. The bank has
// the same id there, so a session saved here names a patch that plays there.
class HostOtherHomeTest : public PatchHostTest
{
};

TEST_P(HostOtherHomeTest, TheDemoBankHasOneIdUnderEveryHomeAndASessionPlaysUnderAnother)
{
    prepare(48000.0, 256);
    ASSERT_TRUE(restorePatch("Soft Sine Keys"));
    juce::MemoryBlock session;
    instance->getStateInformation(session);

    const juce::File other = homeFolder.getChildFile("other-home-" + juce::String(GetParam().label));
    const juce::File otherSettings = other.getChildFile(".config").getChildFile("Quorlane_Lumivane_1");
    ASSERT_TRUE(otherSettings.createDirectory());
    const DemoBank there = listDemoBank(GetParam(), otherSettings.getChildFile("Lumivane_Banks.ql_bankmgr"));
    ASSERT_TRUE(there.error.empty()) << there.error;
    EXPECT_EQ(there.id, bank.id) << "the demo bank's id differs from home to home";

    instance->releaseResources();
    instance.reset();
    ::setenv("HOME", other.getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", other.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    juce::String failure;
    instance = format->createInstanceFromDescription(description, 48000.0, 256, failure);
    ASSERT_NE(instance, nullptr) << failure;
    prepare(48000.0, 256);
    instance->setStateInformation(session.getData(), (int) session.getSize());
    EXPECT_TRUE(hear(69)) << "the session's patch is silent under the other home";
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostOtherHomeTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(Bundles, HostInHostTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_in_host_test
