#pragma once
// The processor's calls, forwarded to the main component.

#include <memory>

#include "plugin/LumivaneHostBridge.h"
#include "plugin/PluginProcessor.h"

namespace quorlane {

class LumivaneMainComponent;

/** The LumivaneHostBridge of the plug-in: owns the one LumivaneMainComponent and forwards
    every call to it unchanged. Threads and costs are the main component's. */
class LumivaneMainComponentBridge : public LumivaneHostBridge
{
public:
    /** A new main component behind a bridge, for the processor's constructor (which holds the
        message thread). Allocates. */
    static std::unique_ptr<LumivaneHostBridge> make(LumivaneAudioProcessor::Edition edition);

    explicit LumivaneMainComponentBridge(std::unique_ptr<LumivaneMainComponent> component);
    ~LumivaneMainComponentBridge() override;

    LumivaneMainComponent& getMainComponent() { return *component; }

    juce::Component& getComponent() override;
    void init(const QLRenderEngineMediaFormat& format) override;
    void terminate() override;
    int getNumParameters() override;
    float getParameter(int i) override;
    void setParameter(int i, float value) override;
    juce::String getParameterName(int i) override;
    juce::String getParameterText(int i) override;
    bool getBypassMode() override;
    void mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept override;
    void mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept override;
    void mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept override;
    juce::MemoryBlock getStateInfo() override;
    void setStateInfo(juce::MemoryBlock& block) override;
    void registerStartChangeFunc(GestureFunc fn, void* user) override;
    void registerEndChangeFunc(GestureFunc fn, void* user) override;
    void registerParamChangeNotifyFunc(ValueFunc fn, void* user) override;
    void registerPatchChangedFunc(PatchChangedFunc fn, void* user) override;

private:
    std::unique_ptr<LumivaneMainComponent> component;
};

} // namespace quorlane
