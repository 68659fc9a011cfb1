#pragma once
// The processor the host's plug-in wrappers talk to.

#include <array>
#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/LumivaneHostBridge.h"

namespace quorlane {

class LumivaneParameter;

/** The plug-in as the host sees it. It owns the controller (the main component, behind a
    LumivaneHostBridge) and forwards nearly every host request to it, owns the 16 parameter
    objects through the framework, and makes the editor that shows the controller's window.

    Two editions share the code: the effect (Lumivane) takes 1 to 4 input channels, the
    instrument (iLumivane) takes none; both produce 2 channels and accept MIDI.

    Threads: processBlock on the host's audio thread (no lock, no allocation, no wait); the
    constructor, destructor, prepareToPlay, releaseResources, the state and the parameter calls
    on whatever thread the host uses. None of them takes the framework's message-manager lock or
    waits for the message thread: the controller is no window, and what its window must show
    is posted to it. */
class LumivaneAudioProcessor : public juce::AudioProcessor
{
public:
    enum class Edition
    {
        effect,      ///< Lumivane: processes the host's audio input
        instrument   ///< iLumivane: no audio input
    };

    /** Makes the controller for an edition. Called once, by the constructor (any thread). */
    using BridgeFactory = std::function<std::unique_ptr<LumivaneHostBridge>(Edition)>;

    static constexpr int kParameterCount = 16;
    /** Most MIDI bytes handed on in one call: a block's events go on in pieces of whole
        events up to this size (an event longer than this, only ever a system-exclusive
        message, which the engine does not read, is not handed on). */
    static constexpr int kMaxMidiBytes = 256;
    /** Most channels of each direction handed to the bridges. */
    static constexpr int kMaxChannels = 8;
    /** Most input channels the effect accepts. */
    static constexpr int kMaxEffectInputs = 4;

    /** Registers the 16 parameters, makes the controller and registers the host callbacks on
        it. A controller that cannot be made leaves the exception to the caller (the framework).
        Allocates. */
    LumivaneAudioProcessor(Edition edition, const BridgeFactory& makeBridge);
    /** Terminates and deletes the controller. */
    ~LumivaneAudioProcessor() override;

    Edition getEdition() const { return edition; }
    /** The controller; null only during construction and destruction. */
    LumivaneHostBridge* getBridge() const { return bridge.get(); }
    /** What every editor calls as it closes (message thread). The Standalone program saves the
        state through it, since the framework's program saves only when its close button or the
        desktop ends it, not at Ctrl-C. */
    void setOnEditorClosing(std::function<void()> f) { onEditorClosing = std::move(f); }

    /** What a window may know of the audio device the plug-in plays through. Only the
        Standalone program has one of its own; in a host both are empty. Message thread. */
    struct AudioDevice
    {
        /** Whether a device is open and playing. */
        std::function<bool()> isOpen;
        /** Opens the program's audio settings. */
        std::function<void()> showSettings;
    };
    /** Set by the Standalone program before any editor is made. */
    void setAudioDevice(AudioDevice device) { audioDevice = std::move(device); }
    const AudioDevice& getAudioDevice() const { return audioDevice; }

    //==== host parameters, by index (what LumivaneParameter forwards to; any thread) ====
    /** 16 with a controller, else 0. */
    int getHostParameterCount() const;
    /** The controller's value of host index i; 0 without controller. */
    float getHostParameterValue(int i) const;
    /** Hands value for host index i to the controller. */
    void setHostParameterValue(int i, float value);
    /** The controller's name of host index i; "" without controller. Allocates. */
    juce::String getHostParameterName(int i) const;
    /** The controller's text of host index i; "" without controller. Allocates. */
    juce::String getHostParameterText(int i) const;

    //==== juce::AudioProcessor ====
    const juce::String getName() const override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    const juce::String getInputChannelName(int channelIndex) const override;
    const juce::String getOutputChannelName(int channelIndex) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;

    /** Builds a new engine for the rate and the largest block, and sizes the bypass copy.
        Allocates. */
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /** Tells the controller whether the host renders offline. Any thread. */
    void setNonRealtime(bool isNonRealtime) noexcept override;
    void numChannelsChanged() override;
    /** One host block through the controller (see the .cpp). Audio thread. Never allocates. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** The host's bypass (a VST3 host's bypass parameter, an LV2 host's "enabled" port off):
        each output channel with an input gives the input back as BYPASS does (a NaN or an
        infinity as 0, every other sample exactly), the others are silent. Audio thread. Never
        allocates. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock& destData) override;
    void setCurrentProgramStateInformation(const void* data, int sizeInBytes) override;

private:
    static BusesProperties busesFor(Edition edition);
    static void changeStartCallback(void* user, int hostIndex);
    static void changeEndCallback(void* user, int hostIndex);
    static void paramChangeCallback(void* user, int hostIndex, float value);
    static void patchChangeCallback(void* user);
    /** The delay reported to the host: one engine block and the limiter's look-ahead, and what
        the loaded patch adds (LumivaneHostBridge::getPatchLatency). */
    int latencyFrames() const noexcept;
    /** The framework's parameter at hostIndex, or null outside the list. */
    juce::AudioProcessorParameter* parameterAt(int hostIndex) const;
    /** Steps 6 to 10 of a block, for at most the bypass copy's capacity of frames. */
    void processFrames(float* const* channels, int inputs, int outputs, int start, int frames, bool bypass) noexcept;
    /** processFrames over frames [start, end), in pieces the bypass copy can hold. */
    void processRange(float* const* channels, int inputs, int outputs, int start, int end, bool bypass) noexcept;

    const Edition edition;
    std::array<LumivaneParameter*, kParameterCount> parameters{};   // owned by the framework
    std::unique_ptr<LumivaneHostBridge> bridge;
    juce::AudioBuffer<float> bypassCopy;   // input samples kept for BYPASS; sized by prepareToPlay
    std::function<void()> onEditorClosing;
    AudioDevice audioDevice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivaneAudioProcessor)
};

}   // namespace quorlane
