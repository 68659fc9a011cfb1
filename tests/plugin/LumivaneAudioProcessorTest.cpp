// The processor against a recording controller: identity of both editions, bus layouts, the
// parameter objects, the host callbacks, the audio callback's MIDI, channel and bypass
// handling, the state calls and the editor; against the real controller, the latency it
// reports.

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/LumivaneMainComponent.h"
#include "plugin/LumivaneController.h"
#include "plugin/LumivaneController.h"
#include "plugin/LumivaneParameter.h"
#include "plugin/PluginEditor.h"
#include "tests/engine/QLRenderEngineTestSupport.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/support/QLAllocationCounter.h"

namespace quorlane {
namespace lumivane_audio_processor_test {

using Edition = LumivaneAudioProcessor::Edition;

// Records what the processor hands on. The engine's stand-in writes 0.25 + channel into each
// output channel, and keeps what each input channel held when the engine read it.
class RecordingBridge : public LumivaneHostBridge
{
public:
    static constexpr int kKeptFrames = 8192;
    static constexpr int kKeptMidiCalls = 256;
    static constexpr int kKeptMidiBytes = 4096;

    /** One MIDI call: its byte count, the input frames the engine had read before it, and
        where its bytes start in allMidi. */
    struct MidiCall
    {
        int count;
        int position;
        int firstByte;
    };

    RecordingBridge()
    {
        window.setSize(750, 200);
        seenInput.assign(8, std::vector<float>(kKeptFrames, 0.0f));
    }

    juce::Component& getComponent() override { return window; }
    void init(const QLRenderEngineMediaFormat& format) override { formats.push_back(format); }
    void terminate() override { ++terminations; }
    int getNumParameters() override { return 16; }
    float getParameter(int i) override { return 0.01f * (float) i; }
    void setParameter(int i, float value) override { lastSet = {i, value}; }
    juce::String getParameterName(int i) override { return i < 3 ? "var" + juce::String(i) : ""; }
    juce::String getParameterText(int i) override { return "text" + juce::String(i); }
    bool getBypassMode() override { return bypass; }

    void mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept override
    {
        if (midiCalls < kKeptMidiCalls)
            midiLog[(size_t) midiCalls] = {count, inputPosition, allMidiCount};
        ++midiCalls;
        midiCount = count;
        std::copy(bytes, bytes + count, midi.begin());
        for (int i = 0; i < count && allMidiCount < kKeptMidiBytes; ++i)
            allMidi[(size_t) allMidiCount++] = bytes[i];
    }

    void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept override
    {
        inputChannels = channelCount;
        inputFrames += frames;
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < frames && inputPosition + i < kKeptFrames; ++i)
                seenInput[(size_t) c][(size_t) (inputPosition + i)] = channels[c][i];
        inputPosition += frames;
    }

    void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept override
    {
        outputChannels = channelCount;
        for (int c = 0; c < channelCount; ++c)
            std::fill(channels[c], channels[c] + frames, 0.25f + (float) c);
        if (flipBypassDuringBlock)
            bypass = !bypass;
    }

    juce::MemoryBlock getStateInfo() override { return state; }
    void setStateInfo(const juce::MemoryBlock& block) override
    {
        state = block;
        ++stateSets;
    }

    void registerStartChangeFunc(GestureFunc fn, void* user) override { startFn = fn, startUser = user; }
    void registerEndChangeFunc(GestureFunc fn, void* user) override { endFn = fn, endUser = user; }
    void registerParamChangeNotifyFunc(ValueFunc fn, void* user) override { valueFn = fn, valueUser = user; }
    void registerPatchChangedFunc(PatchChangedFunc fn, void* user) override { patchFn = fn, patchUser = user; }

    juce::Component window;
    std::vector<QLRenderEngineMediaFormat> formats;
    int terminations = 0;
    std::pair<int, float> lastSet{-1, 0.0f};
    bool bypass = false;
    bool flipBypassDuringBlock = false;
    int midiCalls = 0;
    int midiCount = -1;
    std::array<std::uint8_t, 256> midi{};
    std::array<MidiCall, kKeptMidiCalls> midiLog{};
    std::array<std::uint8_t, kKeptMidiBytes> allMidi{};
    int allMidiCount = 0;
    int inputChannels = -1;
    int inputFrames = 0;
    int inputPosition = 0;
    int outputChannels = -1;
    std::vector<std::vector<float>> seenInput;
    juce::MemoryBlock state;
    int stateSets = 0;
    GestureFunc startFn = nullptr, endFn = nullptr;
    ValueFunc valueFn = nullptr;
    PatchChangedFunc patchFn = nullptr;
    void *startUser = nullptr, *endUser = nullptr, *valueUser = nullptr, *patchUser = nullptr;
};

struct ProcessorUnderTest
{
    explicit ProcessorUnderTest(Edition edition)
    {
        processor = std::make_unique<LumivaneAudioProcessor>(edition, [this](Edition) {
            auto made = std::make_unique<RecordingBridge>();
            bridge = made.get();
            return made;
        });
    }

    RecordingBridge* bridge = nullptr;
    std::unique_ptr<LumivaneAudioProcessor> processor;
};

// Input channel c holds 10 * (c + 1) + i / 1000 at frame i, so every sample is told apart.
juce::AudioBuffer<float> numberedBuffer(int channels, int frames)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, 10.0f * (float) (c + 1) + (float) i / 1000.0f);
    return buffer;
}

void setLayout(LumivaneAudioProcessor& processor, int inputs)
{
    LumivaneAudioProcessor::BusesLayout layout;
    if (inputs > 0)
        layout.inputBuses.add(juce::AudioChannelSet::discreteChannels(inputs));
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(processor.setBusesLayout(layout));
}

class EditionTest : public ::testing::TestWithParam<Edition>
{
};

TEST_P(EditionTest, AnswersTheEditionsIdentity)
{
    ProcessorUnderTest t(GetParam());
    auto& p = *t.processor;
    EXPECT_EQ(p.getName(), "Lumivane 1.2");
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "lumivane");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(p.getLatencySamples(), 288);   // before any prepare; measured below
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(p.getTotalNumInputChannels(), GetParam() == Edition::effect ? 2 : 0);
    EXPECT_EQ(p.getOutputChannelName(1), "2");
    EXPECT_EQ(p.getHostParameterCount(), 16);
}

TEST_P(EditionTest, OffersTheLayoutsOfItsEdition)
{
    ProcessorUnderTest t(GetParam());
    const bool effect = GetParam() == Edition::effect;
    struct Row
    {
        int inputs;   // -1: no input bus
        int outputs;
        bool effectTakes, instrumentTakes;
    };
    const Row rows[] = {
        {-1, 2, false, true},
        {0, 2, false, false},
        {1, 2, true, false},
        {2, 2, true, false},
        {3, 2, true, false},
        {4, 2, true, false},
        {5, 2, false, false},
        {2, 1, false, false},
        {-1, 1, false, false},
        {-1, 6, false, false},
    };
    for (const auto& row : rows)
    {
        LumivaneAudioProcessor::BusesLayout layout;
        if (row.inputs >= 0)
            layout.inputBuses.add(juce::AudioChannelSet::discreteChannels(row.inputs));
        layout.outputBuses.add(juce::AudioChannelSet::discreteChannels(row.outputs));
        EXPECT_EQ(t.processor->checkBusesLayoutSupported(layout), effect ? row.effectTakes : row.instrumentTakes)
            << row.inputs << " in, " << row.outputs << " out";
    }
}

TEST_P(EditionTest, ParametersForwardByIndexAndKeepNoValue)
{
    ProcessorUnderTest t(GetParam());
    const auto& list = t.processor->getParameters();
    ASSERT_EQ(list.size(), 16);
    for (int i = 0; i < 16; ++i)
    {
        auto* parameter = dynamic_cast<LumivaneParameter*>(list[i]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getHostIndex(), i);
        EXPECT_EQ(parameter->paramID, "param_" + juce::String(i + 1));
        EXPECT_FLOAT_EQ(parameter->getValue(), 0.01f * (float) i);
        EXPECT_EQ(parameter->getDefaultValue(), 0.0f);
        EXPECT_EQ(parameter->getLabel(), "");
        EXPECT_EQ(parameter->getValueForText("0.7"), 0.0f);
        // The host sees the variable's text whatever value it asks about.
        EXPECT_EQ(parameter->getText(0.9f, 4), "text" + juce::String(i));
        EXPECT_EQ(parameter->getCurrentValueAsText(), "text" + juce::String(i));
    }
    EXPECT_EQ(list[1]->getName(2), "var1");   // not shortened
    EXPECT_EQ(list[7]->getName(100), "");
    list[5]->setValue(0.5f);
    EXPECT_EQ(t.bridge->lastSet, std::make_pair(5, 0.5f));
}

TEST_P(EditionTest, PreparesTheEngineWithTheHostRateAndLargestBlock)
{
    ProcessorUnderTest t(GetParam());
    t.processor->prepareToPlay(48000.0, 333);
    t.processor->prepareToPlay(44100.0, 517);
    ASSERT_EQ(t.bridge->formats.size(), 2u);
    const auto& format = t.bridge->formats[1];
    EXPECT_EQ(format.inputRate, 44100.0);
    EXPECT_EQ(format.engineRate, 44100.0);
    EXPECT_EQ(format.framesPerBuffer, 517);
    EXPECT_EQ(format.inputChannels, 2);
    EXPECT_EQ(format.outputChannels, 2);
    EXPECT_EQ(format.inputLayout, 2);
    EXPECT_EQ(format.outputLayout, 2);
    EXPECT_EQ(format.inputSampleType, 6);
    EXPECT_EQ(format.outputSampleType, 6);
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionTest, ::testing::Values(Edition::effect, Edition::instrument),
                         [](const auto& info) { return info.param == Edition::effect ? "Effect" : "Instrument"; });

TEST(LumivaneAudioProcessor, DestructionTerminatesTheController)
{
    auto terminations = std::make_shared<int>(0);
    struct CountingBridge : RecordingBridge
    {
        std::shared_ptr<int> count;
        void terminate() override { ++*count; }
    };
    {
        LumivaneAudioProcessor processor(Edition::effect, [&](Edition) {
            auto bridge = std::make_unique<CountingBridge>();
            bridge->count = terminations;
            return bridge;
        });
    }
    EXPECT_EQ(*terminations, 1);
}

TEST(LumivaneAudioProcessor, NoControllerIsAnErrorForTheFramework)
{
    EXPECT_THROW(LumivaneAudioProcessor(Edition::effect, [](Edition) { return nullptr; }), std::runtime_error);
}

//==== host callbacks ====

struct ParameterEvents : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int index, float value) override { values.emplace_back(index, value); }
    void parameterGestureChanged(int index, bool starting) override { gestures.emplace_back(index, starting); }
    std::vector<std::pair<int, float>> values;
    std::vector<std::pair<int, bool>> gestures;
};

TEST(LumivaneAudioProcessor, KnobCallbacksReachTheFrameworksParameterAndIgnoreIndicesOutsideIt)
{
    ProcessorUnderTest t(Edition::instrument);
    ParameterEvents events;
    for (auto* parameter : t.processor->getParameters())
        parameter->addListener(&events);
    auto* b = t.bridge;

    b->startFn(b->startUser, 3);
    b->valueFn(b->valueUser, 3, 0.75f);
    b->endFn(b->endUser, 3);
    for (int bad : {-1, 16, 1 << 30})
    {
        b->startFn(b->startUser, bad);
        b->valueFn(b->valueUser, bad, 0.5f);
        b->endFn(b->endUser, bad);
    }
    EXPECT_EQ(events.gestures, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}}));
    // setValueNotifyingHost writes through to the controller as well.
    EXPECT_EQ(events.values, (std::vector<std::pair<int, float>>{{3, 0.75f}}));
    EXPECT_EQ(b->lastSet, std::make_pair(3, 0.75f));

    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            parameterInfoChanged += details.parameterInfoChanged ? 1 : 0;
        }
        int parameterInfoChanged = 0;
    } host;
    t.processor->addListener(&host);
    b->patchFn(b->patchUser);
    EXPECT_EQ(host.parameterInfoChanged, 1);
    t.processor->removeListener(&host);
    for (auto* parameter : t.processor->getParameters())
        parameter->removeListener(&events);
}

//==== the audio callback ====

// Events of the given sizes: 3-byte note-ons, 2-byte program changes, longer system-exclusive
// messages, at frame `position` each (one frame apart from 0 when position is -1); all their
// bytes, in order, go to `all`.
juce::MidiBuffer midiOfSizes(const std::vector<int>& sizes, std::vector<std::uint8_t>* all = nullptr,
                             int samePosition = -1)
{
    juce::MidiBuffer midi;
    int position = 0;
    for (int size : sizes)
    {
        std::vector<std::uint8_t> bytes;
        const auto k = (std::uint8_t)(position % 100);
        if (size == 3)
            bytes = {(std::uint8_t)(0x90 | (position % 16)), k, (std::uint8_t)(k + 1)};
        else if (size == 2)
            bytes = {0xC0, k};
        else
        {
            bytes.push_back(0xF0);
            for (int i = 1; i < size - 1; ++i)
                bytes.push_back((std::uint8_t)((position + i) % 128));
            bytes.push_back(0xF7);
        }
        midi.addEvent(bytes.data(), (int) bytes.size(), samePosition >= 0 ? samePosition : position);
        ++position;
        if (all != nullptr)
            all->insert(all->end(), bytes.begin(), bytes.end());
    }
    return midi;
}

// Every event of a block is handed on whole, in order, in pieces of at most 256 bytes that
// end only between events, however many bytes the block holds. Only an event longer than a
// piece (a system-exclusive message, which the engine does not read) stays behind.
TEST(LumivaneAudioProcessorBlock, HandsOnEveryEventWholeInPiecesOfAtMost256Bytes)
{
    struct Row
    {
        std::vector<int> sizes;
        int pieces;
    };
    const Row rows[] = {
        {{}, 1},   // no MIDI: one call with 0 bytes, for the MIDI activity counter
        {{3, 3, 2}, 1},
        {std::vector<int>(85, 3), 1},
        {std::vector<int>(86, 3), 2},   // 258 bytes: the 86th note waits for the next piece
        {std::vector<int>(200, 3), 3},
        {{250, 10, 3}, 2},
        {{256, 3}, 2},
        {{300, 3}, 1},   // the long message is left out
        {{3, 300, 3}, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(::testing::PrintToString(row.sizes));
        ProcessorUnderTest t(Edition::instrument);
        t.processor->prepareToPlay(44100.0, 64);
        auto buffer = numberedBuffer(2, 64);
        std::vector<std::uint8_t> all;
        auto midi = midiOfSizes(row.sizes, nullptr, 10);
        for (const auto event : midi)
            if (event.numBytes <= LumivaneAudioProcessor::kMaxMidiBytes)
                all.insert(all.end(), event.data, event.data + event.numBytes);
        t.processor->processBlock(buffer, midi);
        RecordingBridge& b = *t.bridge;
        ASSERT_EQ(b.midiCalls, row.pieces);
        ASSERT_EQ(b.allMidiCount, (int) all.size());
        for (int i = 0; i < b.allMidiCount; ++i)
            ASSERT_EQ(b.allMidi[(size_t) i], all[(size_t) i]) << "byte " << i;
        // Each piece starts where an event starts, and ends where one ends.
        std::vector<int> eventStarts{0};
        for (const auto event : midi)
            if (event.numBytes <= LumivaneAudioProcessor::kMaxMidiBytes)
                eventStarts.push_back(eventStarts.back() + event.numBytes);
        for (int c = 0; c < b.midiCalls; ++c)
        {
            const auto& call = b.midiLog[(size_t) c];
            EXPECT_LE(call.count, LumivaneAudioProcessor::kMaxMidiBytes);
            EXPECT_NE(std::find(eventStarts.begin(), eventStarts.end(), call.firstByte), eventStarts.end());
            EXPECT_NE(std::find(eventStarts.begin(), eventStarts.end(), call.firstByte + call.count), eventStarts.end());
        }
        EXPECT_EQ(b.inputFrames, 64);
    }
}

// The events reach the engine before the audio from their position on: the block is rendered
// up to each position where events wait, so a note starts in the engine block it falls in.
TEST(LumivaneAudioProcessorBlock, HandsOnEachEventBeforeTheAudioFromItsPosition)
{
    struct Row
    {
        int frames;     // the host block
        int prepared;   // the block size announced
        std::vector<int> positions;
    };
    const Row rows[] = {
        {64, 64, {0, 0, 10, 63}},
        {1024, 1024, {5, 300, 300, 1000}},
        {700, 256, {0, 255, 256, 600}},   // larger than announced: rendered in pieces as well
        {64, 64, {40, 80}},               // a position past the block goes on after its audio
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.frames);
        ProcessorUnderTest t(Edition::effect);
        t.processor->prepareToPlay(48000.0, row.prepared);
        auto buffer = numberedBuffer(2, row.frames);
        juce::MidiBuffer midi;
        for (std::size_t e = 0; e < row.positions.size(); ++e)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60 + (int) e, (juce::uint8) 100), row.positions[e]);
        t.processor->processBlock(buffer, midi);
        RecordingBridge& b = *t.bridge;
        ASSERT_EQ(b.allMidiCount, 3 * (int) row.positions.size());
        for (int c = 0; c < b.midiCalls; ++c)
        {
            const auto& call = b.midiLog[(size_t) c];
            for (int byte = call.firstByte; byte < call.firstByte + call.count; byte += 3)
            {
                const int e = byte / 3;
                EXPECT_EQ(b.allMidi[(size_t) byte + 1], 60 + e);
                EXPECT_EQ(call.position, std::min(row.positions[(size_t) e], row.frames)) << "event " << e;
            }
        }
        EXPECT_EQ(b.inputFrames, row.frames);
        for (int i = 0; i < row.frames && i < RecordingBridge::kKeptFrames; ++i)
            ASSERT_EQ(b.seenInput[0][(size_t) i], 10.0f + (float) i / 1000.0f) << "frame " << i;
    }
}

TEST(LumivaneAudioProcessorBlock, FourInputsAreReadByTheEngineThenTheInputOnlyChannelsCleared)
{
    ProcessorUnderTest t(Edition::effect);
    setLayout(*t.processor, 4);
    t.processor->prepareToPlay(48000.0, 100);
    auto buffer = numberedBuffer(4, 100);
    juce::MidiBuffer midi;
    t.processor->processBlock(buffer, midi);
    EXPECT_EQ(t.bridge->inputChannels, 4);
    EXPECT_EQ(t.bridge->outputChannels, 2);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(t.bridge->seenInput[(size_t) c][99], 10.0f * (float) (c + 1) + 0.099f);
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_EQ(buffer.getSample(0, i), 0.25f);
        ASSERT_EQ(buffer.getSample(1, i), 1.25f);
        ASSERT_EQ(buffer.getSample(2, i), 0.0f);
        ASSERT_EQ(buffer.getSample(3, i), 0.0f);
    }
}

TEST(LumivaneAudioProcessorBlock, TheInstrumentHandsTheEngineNoInputAndBypassesNothing)
{
    ProcessorUnderTest t(Edition::instrument);
    t.processor->prepareToPlay(44100.0, 64);
    t.bridge->bypass = true;
    auto buffer = numberedBuffer(2, 64);
    juce::MidiBuffer midi;
    t.processor->processBlock(buffer, midi);
    EXPECT_EQ(t.bridge->inputChannels, 0);
    EXPECT_EQ(buffer.getSample(0, 10), 0.25f);
    EXPECT_EQ(buffer.getSample(1, 10), 1.25f);
}

// Block sizes: within the prepared size, and larger than the host announced (handled in
// pieces the bypass copy can hold).
class BypassTest : public ::testing::TestWithParam<int>
{
};

TEST_P(BypassTest, PassesTheBlocksInputAndStillRunsTheEngine)
{
    const int frames = GetParam();
    ProcessorUnderTest t(Edition::effect);
    setLayout(*t.processor, 2);
    t.processor->prepareToPlay(44100.0, 128);
    t.bridge->bypass = true;
    auto buffer = numberedBuffer(2, frames);
    const auto input = numberedBuffer(2, frames);
    juce::MidiBuffer midi;
    t.processor->processBlock(buffer, midi);
    EXPECT_EQ(t.bridge->inputFrames, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(buffer.getSample(c, i), input.getSample(c, i)) << c << ", " << i;

    // Off again: the next block is the engine's.
    t.bridge->bypass = false;
    t.processor->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, frames - 1), 0.25f);
}

// A host may hand over NaN or infinities; what goes back is never one of them, bypassed or not.
TEST_P(BypassTest, ReturnsNonFiniteInputAsZeroAndTheRestAsItCame)
{
    const int frames = GetParam();
    ProcessorUnderTest t(Edition::effect);
    setLayout(*t.processor, 2);
    t.processor->prepareToPlay(44100.0, 128);
    t.bridge->bypass = true;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::signaling_NaN()};
    auto buffer = numberedBuffer(2, frames);
    auto input = numberedBuffer(2, frames);
    // The first and last frames, and every fifth between, on alternating channels.
    const auto isBad = [&](int c, int i) { return i == frames - 1 || (i % 5 == 0 && i % 2 == c); };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            if (isBad(c, i))
                buffer.setSample(c, i, bad[(size_t) ((i + c) % 4)]);
    juce::MidiBuffer midi;
    t.processor->processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(buffer.getSample(c, i), isBad(c, i) ? 0.0f : input.getSample(c, i)) << c << ", " << i;
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, BypassTest, ::testing::Values(1, 127, 128, 129, 300));

TEST(LumivaneAudioProcessorBlock, BypassSwitchedWhileTheEngineRendersActsFromTheNextBlock)
{
    ProcessorUnderTest t(Edition::effect);
    t.processor->prepareToPlay(44100.0, 64);
    t.bridge->flipBypassDuringBlock = true;   // off at the block's start, on by its end
    auto buffer = numberedBuffer(2, 64);
    juce::MidiBuffer midi;
    t.processor->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 5), 0.25f);   // the engine's output, not an unsaved copy

    // On at the start, switched off during: the whole block is the saved input.
    buffer = numberedBuffer(2, 64);
    const auto input = numberedBuffer(2, 64);
    t.processor->processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 5), input.getSample(0, 5));
    EXPECT_EQ(buffer.getSample(1, 63), input.getSample(1, 63));
}

TEST(LumivaneAudioProcessorBlock, AllocatesNothing)
{
    ProcessorUnderTest t(Edition::effect);
    setLayout(*t.processor, 4);
    t.processor->prepareToPlay(48000.0, 256);
    t.bridge->bypass = true;
    auto buffer = numberedBuffer(4, 700);   // larger than announced: in pieces
    auto midi = midiOfSizes(std::vector<int>(100, 3));
    QLAllocationCounter counter;
    t.processor->processBlock(buffer, midi);
    EXPECT_EQ(counter.getAllocations(), 0);
    EXPECT_EQ(counter.getFrees(), 0);
    EXPECT_EQ(counter.getLocks(), 0);
}

// The host's audio thread with the real controller and engine: notes, controllers and all
// notes off in the block's MIDI, knob automation (VST3 and LV2 hosts set parameters there) and
// the render. None of it may take a lock but the engine lock, which the notes and the render
// take.
TEST(LumivaneAudioProcessorBlock, TakesNoLockButTheEngineLock)
{
    if (!QLAllocationCounter::canCountLocks())
        GTEST_SKIP() << "locks are not counted under ThreadSanitizer";
    LumivaneAudioProcessor processor(Edition::instrument, &LumivaneController::make);
    processor.prepareToPlay(48000.0, 256);
    auto* bridge = dynamic_cast<LumivaneController*>(processor.getBridge());
    ASSERT_NE(bridge, nullptr);
    LumivaneController& controller = *bridge;
    QLRenderEngine* engine = controller.engine().get();
    ASSERT_NE(engine, nullptr);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer none;
    const auto bytes = QLEngineTestPatches::midiKeyTone(&engine->getAttributes());
    QLLoadCompletion completion;
    ASSERT_EQ(engine->loadPatchDesc(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                    controller.engine().renderer(), 0, 0.0, QLLoadCompletion::complete, &completion, 0,
                                    nullptr, nullptr),
              QLRESULT_ACCEPTED);
    ASSERT_TRUE(test::pumpMessagesUntil([&] {
        buffer.clear();
        processor.processBlock(buffer, none);
        return completion.finished();
    }));
    QLLocker& engineLock = engine->getAttributes().engineLock;
    const void* engineMutex = QLAllocationCounter::mutexLockedBy([&] {
        engineLock.lock();
        engineLock.unlock();
    });
    ASSERT_NE(engineMutex, nullptr);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, 64), 10);
    midi.addEvent(juce::MidiMessage::noteOff(1, 60), 100);
    midi.addEvent(juce::MidiMessage::noteOn(2, 64, static_cast<juce::uint8>(90)), 120);
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 123, 0), 200);
    const auto& parameters = processor.getParameters();
    ASSERT_GE(parameters.size(), 4);
    QLAllocationCounter count;
    for (int block = 0; block < 32; ++block)
    {
        parameters[block % 4]->setValue(0.1f * static_cast<float>(block % 10));
        processor.processBlock(buffer, midi);
    }
    EXPECT_EQ(count.getLocksExcept(engineMutex), 0);
    EXPECT_GT(count.getLocks(), 0) << "the render takes the engine lock";
}

// MIDI of the learn mode keeps the audio thread's rules: the block kept for the learner (and
// one dropped while it waits) takes no lock, not even the engine's, and allocates nothing; the
// message thread takes it over between blocks.
TEST(LumivaneAudioProcessorBlock, LearnModeMidiTakesNoLockAndAllocatesNothing)
{
    if (!QLAllocationCounter::canCountLocks())
        GTEST_SKIP() << "locks are not counted under ThreadSanitizer";
    LumivaneAudioProcessor processor(Edition::instrument, &LumivaneController::make);
    processor.prepareToPlay(48000.0, 256);
    auto* bridge = dynamic_cast<LumivaneController*>(processor.getBridge());
    ASSERT_NE(bridge, nullptr);
    LumivaneController& controller = *bridge;
    controller.signalPath().midiLearn().setLearning(true);
    test::pumpMessages();   // nothing waits for the message thread
    const std::uint8_t controlChange[3] = {0xB0, 20, 127};
    for (int block = 0; block < 8; ++block)
    {
        {
            QLAllocationCounter count;
            bridge->mediaProcessMidi(controlChange, 3);
            bridge->mediaProcessMidi(controlChange, 3);
            EXPECT_EQ(count.getLocks(), 0) << "block " << block;
            EXPECT_EQ(count.getAllocations(), 0) << "block " << block;
        }
        controller.signalPath().midiLearn().handOver();
        test::pumpMessages();
    }
    controller.signalPath().midiLearn().setLearning(false);
}

// Knobs that host controllers move on the audio thread reach the window's drain in the order
// moved; more moves than the queue holds make the drain read every knob instead.
TEST(LumivaneAudioProcessorBlock, ControllerMovedKnobsReachTheDrainAndAnOverflowReadsEveryKnob)
{
    LumivaneAudioProcessor processor(Edition::instrument, &LumivaneController::make);
    processor.prepareToPlay(48000.0, 256);
    auto* bridge = dynamic_cast<LumivaneController*>(processor.getBridge());
    ASSERT_NE(bridge, nullptr);
    LumivaneController& controller = *bridge;
    juce::AudioBuffer<float> buffer(2, 256);
    const auto moveKnob = [&](int knob, int value) {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, knob, value), 0);
        processor.processBlock(buffer, midi);   // applied now, picked up by the next render
        juce::MidiBuffer empty;
        processor.processBlock(buffer, empty);
    };
    std::vector<std::pair<int, double>> drained;
    const auto drain = [&] {
        drained.clear();
        controller.drainChangedControls([&](int knob, double value) { drained.emplace_back(knob, value); });
    };
    juce::MidiBuffer none;
    processor.processBlock(buffer, none);   // the first pick-up of every knob
    processor.processBlock(buffer, none);
    drain();
    moveKnob(5, 100);
    moveKnob(3, 20);
    EXPECT_TRUE(controller.hasChangedControls());
    drain();
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].first, 5);
    EXPECT_NEAR(drained[0].second, 100.0 / 127.0, 1e-6);
    EXPECT_EQ(drained[1].first, 3);
    EXPECT_FALSE(controller.hasChangedControls());

    for (int k = 0; k <= LumivaneController::kChangedQueueCapacity; ++k)
        moveKnob(7, (k % 2 == 0) ? 127 : 0);   // every move a change the callbacks hear
    drain();
    EXPECT_EQ(static_cast<int>(drained.size()), LumivaneController::kKnobCount) << "every knob is read";
    EXPECT_FALSE(controller.hasChangedControls());
}

//==== latency ====

// The latency the host is told is the lag it would measure itself: the real controller with a
// patch that passes host input channel 0 to the output, a click in, and where it comes out, at
// several rates and host block sizes (the lag must not depend on either).
TEST(LumivaneAudioProcessorLatency, ReportsTheLagOfAPatchThatPassesTheInputThrough)
{
    struct Setting
    {
        double rate;
        int frames;
    };
    for (const Setting setting : {Setting{44100.0, 256}, Setting{48000.0, 333}, Setting{96000.0, 64},
                                  Setting{22050.0, 1000}, Setting{192000.0, 17}})
    {
        SCOPED_TRACE(std::to_string(setting.rate) + " Hz, " + std::to_string(setting.frames) + " frames");
        LumivaneAudioProcessor processor(Edition::effect, &LumivaneController::make);
        processor.prepareToPlay(setting.rate, setting.frames);
        auto* bridge = dynamic_cast<LumivaneController*>(processor.getBridge());
        ASSERT_NE(bridge, nullptr);
        LumivaneController& controller = *bridge;
        QLRenderEngine* engine = controller.engine().get();
        ASSERT_NE(engine, nullptr);

        juce::AudioBuffer<float> buffer(2, setting.frames);
        juce::MidiBuffer midi;
        const auto bytes = QLEngineTestPatches::passInput(&engine->getAttributes());
        QLLoadCompletion completion;
        ASSERT_EQ(engine->loadPatchDesc(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                        controller.engine().renderer(), 0, 0.0, QLLoadCompletion::complete,
                                        &completion, 0, nullptr, nullptr),
                  QLRESULT_ACCEPTED);
        ASSERT_TRUE(test::pumpMessagesUntil([&] {
            buffer.clear();
            processor.processBlock(buffer, midi);
            return completion.finished();
        }));
        ASSERT_EQ(completion.result, QLRESULT_OK);

        // A tenth of a second of silence (the Output's rise), then one click at a known frame.
        const int clickAt = static_cast<int>(setting.rate / 10.0) + 7;
        const int total = clickAt + 4 * QLRenderEngine::kBlockFrames + setting.frames;
        int position = 0;
        int loudestAt = -1;
        float loudest = 0.0f;
        for (; position < total; position += setting.frames)
        {
            buffer.clear();
            if (clickAt >= position && clickAt < position + setting.frames)
            {
                buffer.setSample(0, clickAt - position, 0.5f);
                buffer.setSample(1, clickAt - position, 0.5f);
            }
            processor.processBlock(buffer, midi);
            for (int i = 0; i < setting.frames; ++i)
                if (std::abs(buffer.getSample(0, i)) > loudest)
                {
                    loudest = std::abs(buffer.getSample(0, i));
                    loudestAt = position + i;
                }
        }
        ASSERT_GT(loudest, 0.25f) << "the click did not come through";
        EXPECT_EQ(processor.getLatencySamples(), loudestAt - clickAt);
    }
}

//==== state ====

TEST(LumivaneAudioProcessorState, EveryStateCallPassesTheBlockThroughUnchanged)
{
    ProcessorUnderTest t(Edition::effect);
    std::vector<std::uint8_t> bytes(320);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (std::uint8_t)(i * 7);

    t.processor->setStateInformation(bytes.data(), (int) bytes.size());
    juce::MemoryBlock out;
    t.processor->getStateInformation(out);
    EXPECT_EQ(out, juce::MemoryBlock(bytes.data(), bytes.size()));

    t.processor->setCurrentProgramStateInformation(bytes.data(), 100);
    out.setSize(999);
    t.processor->getCurrentProgramStateInformation(out);
    EXPECT_EQ(out, juce::MemoryBlock(bytes.data(), 100));
}

TEST(LumivaneAudioProcessorState, NoDataOrANegativeSizeHandsOnAnEmptyBlock)
{
    ProcessorUnderTest t(Edition::effect);
    const std::uint8_t byte = 1;
    t.processor->setStateInformation(nullptr, 320);
    EXPECT_EQ(t.bridge->state.getSize(), 0u);
    t.processor->setStateInformation(&byte, -5);
    EXPECT_EQ(t.bridge->state.getSize(), 0u);
    EXPECT_EQ(t.bridge->stateSets, 2);
}

//==== editor ====

TEST(LumivaneAudioProcessorEditor, ShowsTheControllersWindowAndLeavesItAliveWhenClosed)
{
    ProcessorUnderTest t(Edition::instrument);
    auto& window = t.bridge->window;
    for (int opening = 0; opening < 2; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(t.processor->createEditor());
        auto* lumivane = dynamic_cast<LumivaneAudioProcessorEditor*>(editor.get());
        ASSERT_NE(lumivane, nullptr);
        EXPECT_EQ(lumivane->getContentComponent(), &window);
        EXPECT_EQ(window.getParentComponent(), editor.get());
        EXPECT_EQ(editor->getWidth(), 750);
        EXPECT_EQ(editor->getHeight(), 200);

        // The window grows: a relayout request makes the editor follow it.
        window.setSize(800, 240);
        editor->handleCommandMessage(16407);
        EXPECT_EQ(editor->getWidth(), 800);
        window.setSize(750, 200);

        t.processor->editorBeingDeleted(editor.get());
        editor.reset();
        EXPECT_EQ(window.getParentComponent(), nullptr);
    }
}

// The Standalone program without an audio device: a notice above the window says so and its
// button opens the program's audio settings; once a device is open the notice goes and the
// editor is the window's size again. In a host (no device of its own) there is no notice.
TEST(LumivaneAudioProcessorEditor, SaysWhenTheStandaloneHasNoAudioDevice)
{
    ProcessorUnderTest t(Edition::instrument);
    auto open = std::make_shared<bool>(false);
    int settingsShown = 0;
    t.processor->setAudioDevice({[open] { return *open; }, [&settingsShown] { ++settingsShown; }});
    auto& window = t.bridge->window;
    std::unique_ptr<juce::AudioProcessorEditor> editor(t.processor->createEditor());
    auto* lumivane = dynamic_cast<LumivaneAudioProcessorEditor*>(editor.get());
    ASSERT_NE(lumivane, nullptr);
    EXPECT_TRUE(lumivane->isNoDeviceNoticeShown());
    EXPECT_EQ(editor->getHeight(), 200 + LumivaneAudioProcessorEditor::kNoticeHeight);
    EXPECT_EQ(editor->getWidth(), 750);
    EXPECT_EQ(window.getY(), LumivaneAudioProcessorEditor::kNoticeHeight) << "the notice covers the window";

    juce::TextButton* settings = nullptr;
    juce::Array<juce::Component*> pending{editor.get()};
    while (!pending.isEmpty() && settings == nullptr)
    {
        juce::Component* c = pending.removeAndReturn(0);
        if (auto* button = dynamic_cast<juce::TextButton*>(c); button != nullptr && button->getButtonText() == "Audio Settings...")
            settings = button;
        for (juce::Component* child : c->getChildren())
            pending.add(child);
    }
    ASSERT_NE(settings, nullptr) << "no way to the audio settings";
    EXPECT_TRUE(settings->isVisible());
    settings->triggerClick();
    EXPECT_TRUE(test::pumpMessagesUntil([&] { return settingsShown == 1; }, 2000));

    *open = true;
    EXPECT_TRUE(test::pumpMessagesUntil([&] { return !lumivane->isNoDeviceNoticeShown(); }, 3000));
    EXPECT_EQ(editor->getHeight(), 200);
    EXPECT_EQ(window.getY(), 0);

    t.processor->editorBeingDeleted(editor.get());
    editor.reset();

    // In a host nothing is known of a device: no notice.
    ProcessorUnderTest hosted(Edition::effect);
    std::unique_ptr<juce::AudioProcessorEditor> hostEditor(hosted.processor->createEditor());
    EXPECT_FALSE(dynamic_cast<LumivaneAudioProcessorEditor&>(*hostEditor).isNoDeviceNoticeShown());
    EXPECT_EQ(hostEditor->getHeight(), 200);
    hosted.processor->editorBeingDeleted(hostEditor.get());
}

}   // namespace lumivane_audio_processor_test
}   // namespace quorlane
