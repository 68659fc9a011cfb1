#pragma once
// The processor's calls, forwarded to the controller; the window is made when a host first
// shows the editor.

#include <memory>

#include "plugin/LumivaneHostBridge.h"
#include "plugin/PluginProcessor.h"

namespace quorlane {

class LumivaneController;
class LumivaneMainComponent;

/** The LumivaneHostBridge of the plug-in: owns the controller (shared with the window) and
    forwards every host call to it; makes the window on the message thread the first time the
    editor asks for it. Threads and costs are the controller's: no call waits for the message
    thread. */
class LumivaneControllerBridge : public LumivaneHostBridge
{
public:
    /** A new controller behind a bridge, for the processor's constructor (any thread). */
    static std::unique_ptr<LumivaneHostBridge> make(LumivaneAudioProcessor::Edition edition);

    /** The instrument edition's window disables the controls of audio input. */
    explicit LumivaneControllerBridge(std::shared_ptr<LumivaneController> controller, bool instrumentEdition = false);
    /** The window goes on the message thread: at once when this is it (or there is none),
        else handed to it; it keeps the controller alive until then. */
    ~LumivaneControllerBridge() override;

    LumivaneController& getController() { return *controller; }

    /** The window, made on first use. Message thread. */
    juce::Component& getComponent() override;
    void init(const QLRenderEngineMediaFormat& format) override;
    void terminate() override;
    int getNumParameters() override;
    float getParameter(int i) override;
    void setParameter(int i, float value) override;
    juce::String getParameterName(int i) override;
    juce::String getParameterText(int i) override;
    bool getBypassMode() override;
    int getPatchLatency() const noexcept override;
    void mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept override;
    void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept override;
    void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept override;
    juce::MemoryBlock getStateInfo() override;
    void setStateInfo(juce::MemoryBlock& block) override;
    void setNonRealtime(bool offline) noexcept override;
    void registerStartChangeFunc(GestureFunc fn, void* user) override;
    void registerEndChangeFunc(GestureFunc fn, void* user) override;
    void registerParamChangeNotifyFunc(ValueFunc fn, void* user) override;
    void registerPatchChangedFunc(PatchChangedFunc fn, void* user) override;

private:
    std::shared_ptr<LumivaneController> controller;
    std::unique_ptr<LumivaneMainComponent> window;
    const bool instrumentEdition;
};

}   // namespace quorlane
