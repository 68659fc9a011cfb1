#pragma once
// The calls the processor forwards to the plug-in's controller.

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/QLRenderEngine.h"

namespace quorlane {

/** What LumivaneAudioProcessor needs of the controller behind it: the window it shows, the
    engine bring-up and tear-down, the 16 host parameters, the audio and MIDI bridges, the
    state block and the four host callbacks. The plug-in's implementation forwards each call to
    LumivaneController; the processor's tests put a recording double in its place.

    Threads: each call says where hosts make it. The processor takes no lock of its own around
    any of them; an implementation does its own locking. */
class LumivaneHostBridge
{
public:
    /** Gesture start or end on a host parameter index. */
    using GestureFunc = void (*)(void* user, int hostIndex);
    /** A knob moved host parameter index to value (0..1). */
    using ValueFunc = void (*)(void* user, int hostIndex, float value);
    /** The patch changed: parameter names and texts may have changed. */
    using PatchChangedFunc = void (*)(void* user);

    virtual ~LumivaneHostBridge() = default;

    /** The window the editor shows (made on first use); it lives as long as the bridge.
        Message thread. */
    virtual juce::Component& getComponent() = 0;

    /** Builds a new render engine for format (after tearing down any previous one).
        Any thread (prepare-to-play); never waits for the message thread. Allocates. */
    virtual void init(const QLRenderEngineMediaFormat& format) = 0;
    /** Deletes the render engine; nothing without one. Any thread. */
    virtual void terminate() = 0;

    /** Always 16. Any thread. */
    virtual int getNumParameters() = 0;
    /** The value (0..1) behind host index i; 0 without engine or mapped variable. Any thread. */
    virtual float getParameter(int i) = 0;
    /** Sets the value behind host index i; nothing without engine. Any thread. */
    virtual void setParameter(int i, float value) = 0;
    /** The short name of the variable behind host index i: "" for none, "-----" when the
        variable has no name. Any thread. Allocates. */
    virtual juce::String getParameterName(int i) = 0;
    /** The description of the variable behind host index i; "" for none. Any thread. Allocates. */
    virtual juce::String getParameterText(int i) = 0;

    /** The BYPASS toggle. Audio thread. Never allocates. */
    virtual bool getBypassMode() = 0;
    /** The raw MIDI bytes of one block (count 0..256). Audio thread. Never allocates. */
    virtual void mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept = 0;
    /** Pushes frames of channels input channels into the engine. Audio thread. Never allocates. */
    virtual void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept = 0;
    /** Writes frames of engine output into channels. Audio thread. Never allocates. */
    virtual void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept = 0;

    /** The host state block. Any thread; never waits for the message thread. Allocates. */
    virtual juce::MemoryBlock getStateInfo() = 0;
    /** Applies a host state block. Any thread; never waits for the message thread. */
    virtual void setStateInfo(juce::MemoryBlock& block) = 0;

    /** The host renders offline (true) or in real time. Any thread. Never allocates. */
    virtual void setNonRealtime(bool offline) noexcept { (void) offline; }
    /** Frames the loaded patch adds to the plug-in's delay, as of the last patch change the
        patch-changed function was called for. Any thread. Never allocates. */
    virtual int getPatchLatency() const noexcept { return 0; }
    /** The host knows parameter values only from what it is told (an LV2 host: it cannot ask),
        so it is told every value, not only those that differ from what it was told last, at
        the start and whenever they are set from inside. Set once, at construction. */
    virtual void setHostLearnsOnlyToldValues(bool onlyTold) { (void) onlyTold; }

    /** The four host callbacks, each with its user pointer; a later call replaces the pair.
        Message thread. */
    virtual void registerStartChangeFunc(GestureFunc fn, void* user) = 0;
    virtual void registerEndChangeFunc(GestureFunc fn, void* user) = 0;
    virtual void registerParamChangeNotifyFunc(ValueFunc fn, void* user) = 0;
    virtual void registerPatchChangedFunc(PatchChangedFunc fn, void* user) = 0;
};

}   // namespace quorlane
