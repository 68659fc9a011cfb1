#pragma once
// Host tests that hear a patch: the demo bank the bundle carries, listed in a fresh settings
// folder of each test through the plug-in's own bank list (ql_bank_slots, so the slots are
// found by their names wherever the bank writer puts them; or left unlisted, as on a home
// where the plug-in never ran with its window) or, in its place, a bank of one
// patch that passes the input through (which the same program writes); a state block that
// names one of the listed patches, host blocks with MIDI at chosen frames, and the measures the
// tests judge by: level, frequency, onset.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LumivaneHostTestSupport.h"
#include "plugin/LumivaneStateBlock.h"

namespace quorlane_host_test {

/** The demo bank as the plug-in lists it: the id its list entry holds (the id a state block
    names) and the slots of its patches by name. */
struct DemoBank
{
    std::array<std::uint8_t, 16> id{};
    std::map<std::string, int> slots;
    std::string error;   // empty when the bank was read
};

/** The bank file inside the bundle (VST3: under Contents; LV2: in the bundle folder). */
inline juce::File bankInBundle(const Bundle& bundle)
{
    const bool vst3 = juce::String(bundle.format) == "VST3";
    const juce::File root = vst3 ? juce::File(bundle.location).getParentDirectory().getParentDirectory()
                                 : juce::File(bundle.location);
    const auto found = root.findChildFiles(juce::File::findFiles, true, "*.ql_bnbank");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

/** Runs ql_bank_slots with args; answers its output, or an empty string with error set when
    it failed. */
inline juce::String runBankSlots(const juce::StringArray& args, std::string& error)
{
    juce::ChildProcess tool;
    juce::StringArray command{QL_BANK_SLOTS_TOOL};
    command.addArray(args);
    if (!tool.start(command))
    {
        error = "ql_bank_slots did not start";
        return {};
    }
    const juce::String output = tool.readAllProcessOutput();
    if (!tool.waitForProcessToFinish(20000) || tool.getExitCode() != 0)
    {
        error = "ql_bank_slots failed: " + output.toStdString();
        return {};
    }
    return output;
}

/** Lists a bank file in the bank list file of a settings folder (through the plug-in's own
    list, with ql_bank_slots) and reads back its id and slots. A plug-in that starts on that
    folder finds the bank listed, as after its first run's import of the bundle's bank; the
    import itself waits for the plug-in's message thread, which a VST3 plug-in on Linux runs
    only with its window open. */
inline DemoBank listBank(const juce::File& file, const juce::File& listFile)
{
    DemoBank bank;
    if (!file.existsAsFile())
    {
        bank.error = "no bank at " + file.getFullPathName().toStdString();
        return bank;
    }
    const juce::String output = runBankSlots({listFile.getFullPathName(), file.getFullPathName()}, bank.error);
    if (!bank.error.empty())
        return bank;
    juce::StringArray lines;
    lines.addLines(output);
    lines.removeEmptyStrings();
    bool ours = false;
    bool found = false;
    for (const juce::String& line : lines)
    {
        if (line.startsWith("bank "))
        {
            const juce::String hex = line.substring(5, 37);
            ours = line.substring(38) == file.getFullPathName() && hex.containsOnly("0123456789abcdef");
            if (ours)
            {
                found = true;
                for (int i = 0; i < 16; ++i)
                    bank.id[(size_t) i] = (std::uint8_t) hex.substring(2 * i, 2 * i + 2).getHexValue32();
            }
            continue;
        }
        const int space = line.indexOfChar(' ');
        if (ours && space > 0)
            bank.slots[line.substring(space + 1).toStdString()] = line.substring(0, space).getIntValue();
    }
    if (!found)
        bank.error = "the bank is not listed: " + output.toStdString();
    return bank;
}

/** The bundle's bank, listed as listBank lists a bank. */
inline DemoBank listDemoBank(const Bundle& bundle, const juce::File& listFile)
{
    const juce::File file = bankInBundle(bundle);
    if (!file.existsAsFile())
    {
        DemoBank bank;
        bank.error = "the bundle carries no bank";
        return bank;
    }
    return listBank(file, listFile);
}

/** The name of the through bank's one patch, which passes host input channel 0 straight to
    the Output (ql_bank_slots --write-through). */
constexpr const char* kThroughPatch = "Input Through";

/** A MIDI message at a frame of the whole rendering (counted from the first frame played). */
struct TimedMidi
{
    long frame;
    juce::MidiMessage message;
};

/** Levels in decibels relative to full scale. */
inline double dbfs(double level)
{
    return 20.0 * std::log10(std::max(level, 1e-12));
}

inline float peakOf(const std::vector<float>& s, std::size_t begin, std::size_t end)
{
    float p = 0.0f;
    for (std::size_t i = begin; i < end && i < s.size(); ++i)
        p = std::max(p, std::abs(s[i]));
    return p;
}

/** The frequency of a steady tone in [begin, end): whole periods between the first and the
    last upward zero crossing, each crossing placed between its two samples by linear
    interpolation; 0 with fewer than two crossings. */
inline double frequencyOf(const std::vector<float>& s, std::size_t begin, std::size_t end, double rate)
{
    double first = -1.0;
    double last = -1.0;
    int periods = -1;
    for (std::size_t i = begin + 1; i < end && i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + (double) s[i - 1] / ((double) s[i - 1] - (double) s[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++periods;
        }
    return periods > 0 ? rate * periods / (last - first) : 0.0;
}

/** The frequency of a MIDI key (A4 = key 69 = 440 Hz). */
inline double keyHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

/** HostTest with a settings folder of its own, in which the plug-in's first run imports the
    bundle's demo bank, and the helpers that load a demo patch and play host blocks. */
class PatchHostTest : public HostTest
{
protected:
    void SetUp() override
    {
        // A fresh settings folder for this instance: the first run imports the bundle's bank.
        static int made = 0;
        const juce::File home = homeFolder.getChildFile("patch-host-" + juce::String(++made));
        ASSERT_TRUE(home.getChildFile(".config").createDirectory());
        savedHome = ::getenv("HOME");
        savedConfig = ::getenv("XDG_CONFIG_HOME");
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
        savedData = ::getenv("XDG_DATA_HOME") != nullptr ? ::getenv("XDG_DATA_HOME") : "";
        ::setenv("XDG_DATA_HOME", home.getChildFile(".local/share").getFullPathName().toRawUTF8(), 1);
        // The plug-in's settings folder and bank list file (LumivaneMainComponent's names).
        settings = home.getChildFile(".config").getChildFile("Quorlane_Lumivane_1");
        if (listsDemoBank())
        {
            ASSERT_TRUE(settings.createDirectory());
            bank = listDemoBank(GetParam(), settings.getChildFile("Lumivane_Banks.ql_bankmgr"));
        }
        else
        {
            // The bank's own id and slots, read through a list of the test's own: the plug-in
            // starts on a home it has never seen.
            const juce::File reading = home.getParentDirectory().getChildFile("bank-read-" + juce::String(made));
            ASSERT_TRUE(reading.createDirectory());
            bank = listDemoBank(GetParam(), reading.getChildFile("Lumivane_Banks.ql_bankmgr"));
        }
        ASSERT_TRUE(bank.error.empty()) << bank.error;
        HostTest::SetUp();
    }

    void TearDown() override
    {
        HostTest::TearDown();
        ::setenv("HOME", savedHome.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }

    /** Whether the demo bank is listed in the plug-in's settings before it starts, as after
        its first run's import (the default); false: the plug-in starts on a home it has never
        seen, the bank unlisted. */
    virtual bool listsDemoBank() const { return true; }

    /** Writes the through bank into the settings folder and lists it; it becomes the bank the
        test's patches are named from (restorePatch). A fresh instance follows, since an
        instance reads the bank list only when it starts. False, with the reason, on failure. */
    ::testing::AssertionResult useThroughBank()
    {
        const juce::File file = settings.getChildFile("through.ql_bnbank");
        std::string error;
        runBankSlots({"--write-through", file.getFullPathName()}, error);
        if (!error.empty())
            return ::testing::AssertionFailure() << error;
        DemoBank through = listBank(file, settings.getChildFile("Lumivane_Banks.ql_bankmgr"));
        if (!through.error.empty())
            return ::testing::AssertionFailure() << through.error;
        bank = through;
        return freshInstance(rate, frames);
    }

    /** A new instance of the bundle in place of this one, made for rateIn and framesIn (and not
        yet prepared): it reads the settings folder and the bank list as it starts. False, with
        the reason, when the bundle makes none. */
    ::testing::AssertionResult freshInstance(double rateIn, int framesIn)
    {
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        juce::String failure;
        instance = format->createInstanceFromDescription(description, rateIn, framesIn, failure);
        if (instance == nullptr)
            return ::testing::AssertionFailure() << failure;
        return ::testing::AssertionSuccess();
    }

    /** The slot of the demo patch with that name; -1 when the bank has none. */
    int slotOf(const std::string& name) const
    {
        const auto it = bank.slots.find(name);
        return it != bank.slots.end() ? it->second : -1;
    }

    void prepare(double rateIn, int framesIn)
    {
        rate = rateIn;
        frames = framesIn;
        instance->releaseResources();
        instance->prepareToPlay(rate, frames);
        position = 0;
    }

    /** Restores the plug-in's own state with the bank and slot of the named demo patch. */
    bool restorePatch(const std::string& name)
    {
        const int slot = slotOf(name);
        return slot >= 0 && withRecord([&](quorlane::LumivaneStateBlock& record) {
                   std::memcpy(record.bankId, bank.id.data(), sizeof record.bankId);
                   record.patchIndex = slot;
                   return true;
               });
    }

    /** The plug-in's record as the host holds it now; false when it cannot be found. */
    bool readRecord(quorlane::LumivaneStateBlock& out)
    {
        bool found = false;
        withRecord([&](quorlane::LumivaneStateBlock& record) {
            out = record;
            found = true;
            return false;
        });
        return found;
    }

    /** Finds the plug-in's 320-byte record in the state the host keeps of it, in the host's
        own format (VST3: XML holding each part's stream as text; LV2: a Turtle document
        holding the plug-in's property as text), and hands it to edit; when edit answers
        true, the edited state is restored. Answers whether it was restored. */
    bool withRecord(const std::function<bool(quorlane::LumivaneStateBlock&)>& edit)
    {
        juce::MemoryBlock state;
        instance->getStateInformation(state);
        bool changed = false;
        const auto rewrite = [&](juce::MemoryBlock& raw) {
            if (raw.getSize() < sizeof(quorlane::LumivaneStateBlock))
                return false;
            quorlane::LumivaneStateBlock record;
            std::memcpy(&record, raw.getData(), sizeof record);
            changed = edit(record);
            std::memcpy(raw.getData(), &record, sizeof record);
            return true;
        };
        if (juce::String(GetParam().format) == "VST3")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
            juce::XmlElement* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
            if (component == nullptr)
                return false;
            juce::MemoryBlock raw;
            if (!raw.fromBase64Encoding(component->getAllSubText()) || !rewrite(raw) || !changed)
                return false;
            component->deleteAllTextElements();
            component->addTextElement(raw.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary(*xml, state);
        }
        else
        {
            // The record is the one quoted literal that decodes to at least a record's bytes.
            juce::String text = state.toString();
            bool found = false;
            for (int open = text.indexOfChar('"'); open >= 0 && !found;)
            {
                const int close = text.indexOfChar(open + 1, '"');
                if (close < 0)
                    break;
                const juce::String literal = text.substring(open + 1, close);
                juce::MemoryBlock raw;
                if (literal.containsChar('.') && literal.upToFirstOccurrenceOf(".", false, false).containsOnly("0123456789")
                    && raw.fromBase64Encoding(literal) && rewrite(raw))
                {
                    text = text.substring(0, open + 1) + raw.toBase64Encoding() + text.substring(close);
                    found = true;
                }
                open = text.indexOfChar(close + 1, '"');
            }
            if (!found || !changed)
                return false;
            state.reset();
            state.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        instance->setStateInformation(state.getData(), (int) state.getSize());
        return true;
    }

    /** Renders `total` frames in host blocks, the given MIDI at its frames (counted from the
        first frame played since prepare); answers output channel 0 and keeps channel 1 in
        `right`. The input channels carry silence, the tone of toneInput, or what inputSignal
        gives for each channel and frame; before each block, beforeBlock (when set) is called
        with the block's first frame (to move parameters as a host automates them). */
    std::vector<float> play(long total, const std::vector<TimedMidi>& events = {})
    {
        const int channels = std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, frames);
        std::vector<float> out;
        out.reserve((size_t) total);
        right.clear();
        const int inputs = instance->getTotalNumInputChannels();
        for (long done = 0; done < total; done += frames)
        {
            if (beforeBlock)
                beforeBlock(position);
            buffer.clear();
            for (int c = 0; c < inputs; ++c)
                for (int i = 0; i < frames; ++i)
                {
                    if (inputSignal)
                        buffer.setSample(c, i, inputSignal(c, position + i));
                    else if (toneInput)
                        buffer.setSample(c, i, 0.5f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (position + i) / rate));
                }
            juce::MidiBuffer midi;
            for (const TimedMidi& e : events)
                if (e.frame >= position && e.frame < position + frames)
                    midi.addEvent(e.message, (int) (e.frame - position));
            instance->processBlock(buffer, midi);
            for (int i = 0; i < frames; ++i)
            {
                const float sample = buffer.getSample(0, i);
                EXPECT_TRUE(std::isfinite(sample));
                out.push_back(sample);
                right.push_back(instance->getTotalNumOutputChannels() > 1 ? buffer.getSample(1, i) : sample);
            }
            position += frames;
        }
        return out;
    }

    /** Restores the named patch and plays until it is heard: the plug-in loads the patch on a
        thread of its own while the host plays (far faster than real time here), so this plays
        short stretches, each with a note on key (none with key -1), with pauses between them,
        until one is heard, within a bound. A note that comes before the load is ended by the
        patch swap, as every held note is. True when the patch was heard. */
    bool loadAndHear(const std::string& name, int key)
    {
        return restorePatch(name) && hear(key);
    }

    /** Plays short stretches as loadAndHear does until one is heard. */
    bool hear(int key)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::vector<TimedMidi> events;
            if (key >= 0)
                events.push_back({position, juce::MidiMessage::noteOn(1, key, (juce::uint8) 100)});
            const auto heard = play((long) (0.1 * rate), events);
            if (key >= 0)
                play(frames, {{position, juce::MidiMessage::noteOff(1, key)}});
            if (peakOf(heard, 0, heard.size()) > 1e-3f)
            {
                if (key >= 0)
                    play((long) rate);   // the release dies away
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    DemoBank bank;
    juce::File settings;                                         // the plug-in's settings folder in this test's home
    bool toneInput = false;                                      // the input channels carry a 1 kHz tone at 0.5
    std::function<float(int channel, long frame)> inputSignal;   // when set, what the inputs carry
    std::function<void(long frame)> beforeBlock;                 // when set, called before each block
    std::vector<float> right;                                    // output channel 1 of the last play
    double rate = 44100.0;
    int frames = 256;
    long position = 0;
    std::string savedHome;
    std::string savedConfig;
    std::string savedData;
};

}   // namespace quorlane_host_test
