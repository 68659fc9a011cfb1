#pragma once
// Shared by the controller's and the main component's tests: a bank fixture written by the bank
// writer, a host that drives the controller's bridges in fixed blocks, the measures of what it
// renders, and the state block and settings folder a test reads.

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/QLRenderEngineTestSupport.h"   // peakLevel, upwardZeroCrossings
#include "tests/interface/QLGuiTestHarness.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "plugin/LumivaneMainComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFileManager.h"
#include "storage/QLPrompter.h"
#include "tools/QLBankWriter.h"
#include "tools/QLDemoPatches.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane::test {

/** The window's boxes for a headless test (LumivaneMainComponent::askThrough): notices are
    recorded ("title: message", and by title); a question that does not wait is kept until the
    test answers it, as a box on the screen is; a name is answered with nextName. */
class ScriptedWindowAsker : public QLPrompter
{
public:
    struct Question
    {
        juce::String title;
        juce::String message;
        juce::String yes;
    };

    bool askYesNo(const juce::String&, const juce::String&) override { return false; }
    void notify(const juce::String& title, const juce::String& message) override { tellLater(title, message); }
    void tellLater(const juce::String& title, const juce::String& message) override
    {
        alerts.add(title + ": " + message);
        titles.add(title);
    }
    void askLater(const juce::String& title, const juce::String& message, const juce::String& yes,
                  std::function<void(bool)> answered) override
    {
        questions.push_back({title, message, yes});
        pending.push_back(std::move(answered));
    }
    bool askText(const juce::String&, const juce::String&, int, juce::String& text) override
    {
        text = nextName;
        return true;
    }

    /** Answers the oldest question still open. */
    void answer(bool yes)
    {
        ASSERT_FALSE(pending.empty()) << "no question is open";
        std::function<void(bool)> answered = std::move(pending.front());
        pending.erase(pending.begin());
        answered(yes);
    }

    juce::StringArray alerts;
    juce::StringArray titles;
    std::vector<Question> questions;
    std::vector<std::function<void(bool)>> pending;
    juce::String nextName;
};

/** The fixture bank: slot 0 a key tone (key pitch into a sine) that enables variables 2, 5 and
    9 (variable 5 has no short name), slot 1 a drone without a MIDI key input and no
    variables. */
struct FixtureBank
{
    static constexpr int kKeyToneSlot = 0;
    static constexpr int kDroneSlot = 1;
    static constexpr int kVariables[3] = {2, 5, 9};

    static QLSmartPtr<QLRiffPacker> keyTone(const QLRenderEngineAttributes* engine)
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int osc = b.add(QLOpOscillator::kClassId);
        const int key = b.add(QLOpMidiKeyIn::kClassId);
        b.connect(key, QLOpMidiKeyIn::kOutPitch, osc, QLOpOscillator::kInFrequency)
            .connect(osc, QLOpOscillator::kOutSignal, out, QLOpOutput::kInMono);
        // Oscillators heard by nobody give the patch its three variables without touching the
        // tone.
        for (const int variable : kVariables)
        {
            const int spare = b.add(QLOpOscillator::kClassId);
            b.mapInput(spare, QLOpOscillator::kInFrequency, variable);
        }
        b.variable(2, "Cut", "Filter cut-off").variable(5, "", "Unnamed control").variable(9, "Res", "Resonance");
        return b.tree();
    }

    /** Writes the bank into the test home folder and answers its file. */
    static juce::File write(const juce::String& name)
    {
        QLPatchBuilderSettings settings;
        QLBankWriter writer("Fixture", "Tests");
        EXPECT_TRUE(writer.addSlot(kKeyToneSlot, "Key Tone", "a sine at the key's pitch", keyTone(settings.get())));
        EXPECT_TRUE(writer.addSlot(kDroneSlot, "Drone", "a fixed sine", QLDemoPatches::oscillator(settings.get())));
        const juce::File file = testHomeFolder().getChildFile(name);
        std::string error;
        EXPECT_TRUE(writer.write(file, error)) << error;
        return file;
    }
};

/** The host side of a prepared controller: stereo blocks through the bridges, in place as the
    processor passes them. */
class BridgeHost
{
public:
    static QLRenderEngineMediaFormat format(double rate, int block)
    {
        QLRenderEngineMediaFormat f;
        f.inputRate = rate;
        f.engineRate = rate;
        f.framesPerBuffer = block;
        return f;
    }

    explicit BridgeHost(LumivaneController& controller, int block = 256) : controller(controller), block(block) {}

    /** Renders frames frames of silence in; answers channel 0 of the output. */
    std::vector<float> render(int frames, const std::vector<std::uint8_t>& midi = {})
    {
        std::vector<float> out;
        std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
        bool first = true;
        for (int done = 0; done < frames; done += block)
        {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* channels[2] = {left.data(), right.data()};
            const int n = first ? static_cast<int>(midi.size()) : 0;
            controller.mediaProcessMidi(midi.data(), n);
            first = false;
            controller.mediaProcessInput(channels, 2, block);
            controller.mediaProcessOutput(channels, 2, block);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    }

    /** Renders while the message loop runs until done() answers true. */
    bool renderUntil(const std::function<bool()>& done)
    {
        return pumpMessagesUntil([&] {
            render(block);
            return done();
        });
    }

private:
    LumivaneController& controller;
    int block;
};

/** The state block in a host's block (expects the record's size). */
inline LumivaneStateBlock recordOf(const juce::MemoryBlock& block)
{
    LumivaneStateBlock record{};
    EXPECT_EQ(block.getSize(), sizeof record);
    std::memcpy(&record, block.getData(), std::min(block.getSize(), sizeof record));
    return record;
}

/** The plug-in's settings folder in the test home folder. */
inline juce::File settingsFolder()
{
    return QLAppPersistentProps::getApplicationSupportFolder().getChildFile(LumivaneController::kSettingsName);
}

inline std::vector<std::uint8_t> noteOn(int key) { return {0x90, static_cast<std::uint8_t>(key), 100}; }
inline std::vector<std::uint8_t> controlChange(int controller, int value)
{
    return {0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)};
}

}   // namespace quorlane::test
