#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "dsp/QLCompressor.h"
#include "plugin/LumivaneParameter.h"
#include "plugin/PluginEditor.h"

namespace quorlane {

namespace {

const char* const kProcessorName = "Lumivane 1.2";
const char* const kProgramName = "lumivane";

// The output lags the input by one engine block (the input rings' start-up padding, whatever
// the host block size, with input and engine at the host rate) and by the Output operator's
// look-ahead limiter chunk, which every patch's sound passes.
constexpr int kLatencyFrames = QLRenderEngine::kBlockFrames + QLCompressor::kChunk;

/** The input as a bypass gives it back: every sample as it came, except what the host must
    never get from a plug-in: a NaN or an infinity becomes silence, as on the engine's path.
    in and out may be the same. Never allocates. */
void passFinite(const float* in, float* out, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
        out[i] = std::isfinite(in[i]) ? in[i] : 0.0f;
}

}   // namespace

LumivaneAudioProcessor::BusesProperties LumivaneAudioProcessor::busesFor(Edition edition)
{
    BusesProperties buses;
    if (edition == Edition::effect)
        buses = buses.withInput("Input", juce::AudioChannelSet::stereo(), true);
    return buses.withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

LumivaneAudioProcessor::LumivaneAudioProcessor(Edition editionIn, const BridgeFactory& makeBridge)
    : juce::AudioProcessor(busesFor(editionIn)), edition(editionIn)
{
    // Known before any prepare: a host may ask before it activates the plug-in.
    setLatencySamples(kLatencyFrames);
    for (int i = 0; i < kParameterCount; ++i)
    {
        auto parameter = std::make_unique<LumivaneParameter>(*this, i);
        parameters[(size_t) i] = parameter.get();
        addParameter(parameter.release());
    }

    bridge = makeBridge(edition);
    if (bridge == nullptr)
        throw std::runtime_error("Lumivane: no controller");
    bridge->registerStartChangeFunc(&changeStartCallback, this);
    bridge->registerEndChangeFunc(&changeEndCallback, this);
    bridge->registerParamChangeNotifyFunc(&paramChangeCallback, this);
    bridge->registerPatchChangedFunc(&patchChangeCallback, this);
    // An LV2 host learns parameter values only from the plug-in's output (it has no way to
    // ask), so it is told all of them at the start and after every change from inside.
    bridge->setHostLearnsOnlyToldValues(wrapperType == wrapperType_LV2);
}

LumivaneAudioProcessor::~LumivaneAudioProcessor()
{
    if (bridge != nullptr)
    {
        bridge->terminate();
        bridge.reset();
    }
}

//==== host parameters ====

int LumivaneAudioProcessor::getHostParameterCount() const
{
    return bridge != nullptr ? kParameterCount : 0;
}

float LumivaneAudioProcessor::getHostParameterValue(int i) const
{
    return bridge != nullptr ? bridge->getParameter(i) : 0.0f;
}

void LumivaneAudioProcessor::setHostParameterValue(int i, float value)
{
    if (bridge != nullptr)
        bridge->setParameter(i, value);
}

juce::String LumivaneAudioProcessor::getHostParameterName(int i) const
{
    return bridge != nullptr ? bridge->getParameterName(i) : juce::String();
}

juce::String LumivaneAudioProcessor::getHostParameterText(int i) const
{
    return bridge != nullptr ? bridge->getParameterText(i) : juce::String();
}

juce::AudioProcessorParameter* LumivaneAudioProcessor::parameterAt(int hostIndex) const
{
    const auto& list = getParameters();
    // Unsigned, so the controller's -1 for a knob without host parameter is refused too.
    if ((unsigned) hostIndex >= (unsigned) list.size())
        return nullptr;
    return list[hostIndex];
}

void LumivaneAudioProcessor::changeStartCallback(void* user, int hostIndex)
{
    if (auto* parameter = static_cast<LumivaneAudioProcessor*>(user)->parameterAt(hostIndex))
        parameter->beginChangeGesture();
}

void LumivaneAudioProcessor::changeEndCallback(void* user, int hostIndex)
{
    if (auto* parameter = static_cast<LumivaneAudioProcessor*>(user)->parameterAt(hostIndex))
        parameter->endChangeGesture();
}

void LumivaneAudioProcessor::paramChangeCallback(void* user, int hostIndex, float value)
{
    if (auto* parameter = static_cast<LumivaneAudioProcessor*>(user)->parameterAt(hostIndex))
        parameter->setValueNotifyingHost(value);
}

void LumivaneAudioProcessor::patchChangeCallback(void* user)
{
    auto* self = static_cast<LumivaneAudioProcessor*>(user);
    // A patch whose way from the input holds a spectral step delays it by more: the host is
    // told (a VST3 host is asked to restart with the new latency; an LV2 host reads it with
    // the next block).
    self->setLatencySamples(self->latencyFrames());
    self->updateHostDisplay(ChangeDetails().withParameterInfoChanged(true));
}

int LumivaneAudioProcessor::latencyFrames() const noexcept
{
    return kLatencyFrames + (bridge != nullptr ? std::max(bridge->getPatchLatency(), 0) : 0);
}

//==== identity ====

const juce::String LumivaneAudioProcessor::getName() const
{
    return kProcessorName;
}

bool LumivaneAudioProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    if (layout.outputBuses.size() != 1 || layout.getMainOutputChannels() != 2)
        return false;
    if (edition == Edition::instrument)
        return layout.inputBuses.isEmpty();
    if (layout.inputBuses.size() != 1)
        return false;
    const int inputs = layout.getMainInputChannels();
    return inputs >= 1 && inputs <= kMaxEffectInputs;
}

const juce::String LumivaneAudioProcessor::getInputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

const juce::String LumivaneAudioProcessor::getOutputChannelName(int channelIndex) const
{
    return juce::String(channelIndex + 1);
}

bool LumivaneAudioProcessor::isInputChannelStereoPair(int) const { return true; }
bool LumivaneAudioProcessor::isOutputChannelStereoPair(int) const { return true; }
bool LumivaneAudioProcessor::acceptsMidi() const { return true; }
bool LumivaneAudioProcessor::producesMidi() const { return false; }
bool LumivaneAudioProcessor::silenceInProducesSilenceOut() const { return false; }
double LumivaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int LumivaneAudioProcessor::getNumPrograms() { return 1; }
int LumivaneAudioProcessor::getCurrentProgram() { return 0; }
void LumivaneAudioProcessor::setCurrentProgram(int) {}
const juce::String LumivaneAudioProcessor::getProgramName(int) { return kProgramName; }
void LumivaneAudioProcessor::changeProgramName(int, const juce::String&) {}

//==== life cycle ====

void LumivaneAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int frames = std::max(1, maximumExpectedSamplesPerBlock);
    bypassCopy.setSize(kMaxEffectInputs, frames, false, true, false);

    QLRenderEngineMediaFormat format;
    format.inputRate = sampleRate;
    format.engineRate = sampleRate;
    format.framesPerBuffer = frames;
    format.inputChannels = 2;
    format.inputLayout = 2;
    format.inputSampleType = 6;
    format.outputChannels = 2;
    format.outputLayout = 2;
    format.outputSampleType = 6;

    // Again on every prepare, which is where a host looks for it; should it ever change, the
    // host is told.
    setLatencySamples(latencyFrames());

    if (bridge != nullptr)
        bridge->init(format);
}

void LumivaneAudioProcessor::releaseResources() {}

void LumivaneAudioProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    if (bridge != nullptr)
        bridge->setNonRealtime(isNonRealtime);
}
void LumivaneAudioProcessor::numChannelsChanged() {}

void LumivaneAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int available = buffer.getNumChannels();
    const int inputs = std::min({getTotalNumInputChannels(), available, kMaxChannels});
    const int outputs = std::min({getTotalNumOutputChannels(), available, kMaxChannels});
    const int frames = buffer.getNumSamples();
    if (outputs <= 0 || bridge == nullptr)
        return;

    float* channels[kMaxChannels] = {};
    for (int c = 0; c < std::max(inputs, outputs); ++c)
        channels[c] = buffer.getWritePointer(c);

    // BYPASS is read once, so the saved input and its use always agree within a block.
    const bool bypass = bridge->getBypassMode();

    // Every event goes on whole, in pieces of at most kMaxMidiBytes, and reaches the engine
    // before the audio from its position on: the block is rendered up to each position where
    // events wait, so a note starts in the engine block it falls in, however large the host's
    // block. Events come in time order.
    std::uint8_t bytes[kMaxMidiBytes];
    int count = 0;
    bool handedOn = false;
    int rendered = 0;
    auto handOn = [&] {
        bridge->mediaProcessMidi(bytes, count);
        count = 0;
        handedOn = true;
    };
    for (const auto event : midi)
    {
        if (event.numBytes <= 0 || event.numBytes > kMaxMidiBytes)
            continue;
        const int position = std::clamp(event.samplePosition, 0, frames);
        if (position > rendered)
        {
            if (count > 0)
                handOn();
            processRange(channels, inputs, outputs, rendered, position, bypass);
            rendered = position;
        }
        if (count + event.numBytes > kMaxMidiBytes)
            handOn();
        std::memcpy(bytes + count, event.data, (size_t) event.numBytes);
        count += event.numBytes;
    }
    // A block without MIDI still reports its 0 bytes to the MIDI activity counter.
    if (count > 0 || !handedOn)
        handOn();
    processRange(channels, inputs, outputs, rendered, frames, bypass);
}

void LumivaneAudioProcessor::processRange(float* const* channels, int inputs, int outputs, int start, int end,
                                          bool bypass) noexcept
{
    // A host block larger than it announced goes through in pieces the bypass copy can hold.
    const int capacity = std::max(1, bypassCopy.getNumSamples());
    while (start < end)
    {
        const int piece = std::min(capacity, end - start);
        processFrames(channels, inputs, outputs, start, piece, bypass);
        start += piece;
    }
}

void LumivaneAudioProcessor::processFrames(float* const* channels, int inputs, int outputs, int start,
                                           int frames, bool bypass) noexcept
{
    float* input[kMaxChannels] = {};
    float* output[kMaxChannels] = {};
    for (int c = 0; c < inputs; ++c)
        input[c] = channels[c] + start;
    for (int c = 0; c < outputs; ++c)
        output[c] = channels[c] + start;

    const int through = bypass ? std::min({inputs, outputs, bypassCopy.getNumChannels()}) : 0;
    const int kept = std::min(frames, bypassCopy.getNumSamples());
    for (int c = 0; c < through; ++c)
        std::memcpy(bypassCopy.getWritePointer(c), input[c], sizeof(float) * (size_t) kept);

    bridge->mediaProcessInput(input, inputs, frames);
    bridge->mediaProcessOutput(output, outputs, frames);

    for (int c = outputs; c < inputs; ++c)
        std::memset(input[c], 0, sizeof(float) * (size_t) frames);

    for (int c = 0; c < through; ++c)
        passFinite(bypassCopy.getReadPointer(c), output[c], kept);
}

void LumivaneAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host's own bypass gives the input back as BYPASS does; the channels without input
    // are cleared, as the framework's bypass clears them. The engine does not run.
    const int available = buffer.getNumChannels();
    const int inputs = std::min(getTotalNumInputChannels(), available);
    const int outputs = std::min(getTotalNumOutputChannels(), available);
    const int frames = buffer.getNumSamples();
    for (int c = 0; c < std::min(inputs, outputs); ++c)
        passFinite(buffer.getReadPointer(c), buffer.getWritePointer(c), frames);
    for (int c = inputs; c < outputs; ++c)
        buffer.clear(c, 0, frames);
}

//==== editor ====

bool LumivaneAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* LumivaneAudioProcessor::createEditor()
{
    auto* editor = new LumivaneAudioProcessorEditor(*this);
    editor->onClosing = onEditorClosing;
    if (bridge != nullptr)
        editor->setContentComponent(&bridge->getComponent());
    editor->resized();
    return editor;
}

//==== state ====

void LumivaneAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
    if (bridge != nullptr)
        destData = bridge->getStateInfo();
}

void LumivaneAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (bridge == nullptr)
        return;
    juce::MemoryBlock block;
    if (data != nullptr && sizeInBytes > 0)
        block.append(data, (size_t) sizeInBytes);
    bridge->setStateInfo(block);
}

void LumivaneAudioProcessor::getCurrentProgramStateInformation(juce::MemoryBlock& destData)
{
    getStateInformation(destData);
}

void LumivaneAudioProcessor::setCurrentProgramStateInformation(const void* data, int sizeInBytes)
{
    setStateInformation(data, sizeInBytes);
}

}   // namespace quorlane
