#pragma once
// The processor's calls, forwarded to the controller; the window is made when a host first
// shows the editor.

#include <condition_variable>
#include <memory>
#include <mutex>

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
    /** The window is gone when this returns, and nothing of it is left in the framework's
        message queue: deleted here on the message thread (or a thread holding the framework's
        message-manager lock, or without a message manager), else handed to the message thread
        and waited for. A message thread that has not taken it within kWindowHandOverMs is not
        running its loop (a host thread that waits for this one drives it): the window is then
        deleted here, where nothing else touches it. It keeps the controller alive until it
        goes. Any thread but the audio thread. */
    ~LumivaneControllerBridge() override;

    /** Longest wait for the message thread to take the window at the bridge's end. */
    static constexpr int kWindowHandOverMs = 5000;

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
    void setHostLearnsOnlyToldValues(bool onlyTold) override;
    void registerStartChangeFunc(GestureFunc fn, void* user) override;
    void registerEndChangeFunc(GestureFunc fn, void* user) override;
    void registerParamChangeNotifyFunc(ValueFunc fn, void* user) override;
    void registerPatchChangedFunc(PatchChangedFunc fn, void* user) override;

private:
    /** The window on its way to the message thread: deleted once, there or by the bridge's
        thread after the wait, never both. */
    class LeavingWindow
    {
    public:
        explicit LeavingWindow(std::unique_ptr<LumivaneMainComponent> window);
        ~LeavingWindow();
        /** Deletes the window unless the bridge's thread has taken it back. Message thread. */
        void deleteOnMessageThread();
        /** Waits for the message thread to delete the window: false (the window taken back)
            when it has not begun within milliseconds; true once it has deleted it. */
        bool waitUntilDeleted(int milliseconds);
        /** Deletes the window here, unless the message thread has it. */
        void deleteHere();

    private:
        enum class State
        {
            waiting,
            deleting,
            deleted,
            takenBack
        };
        std::mutex mutex;
        std::condition_variable done;
        State state = State::waiting;
        std::unique_ptr<LumivaneMainComponent> window;
    };

    std::shared_ptr<LumivaneController> controller;
    std::unique_ptr<LumivaneMainComponent> window;
    const bool instrumentEdition;
};

}   // namespace quorlane
