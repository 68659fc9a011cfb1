/*
 * Adapts the processor's host-facing interface to the main component. make builds the component
 * for the edition and wraps it in a bridge. Every other method passes its arguments straight to
 * the one owned component and returns its answer. The bridge keeps no state beyond that pointer,
 * so threads, call order and costs are those of the component's own methods.
 */
#include "plugin/LumivaneMainComponentBridge.h"

#include "plugin/LumivaneMainComponent.h"

namespace quorlane {

std::unique_ptr<LumivaneHostBridge> LumivaneMainComponentBridge::make(LumivaneAudioProcessor::Edition edition)
{
    // Only the instrument edition builds the component with true; every other edition passes
    // false.
    const bool instrument = edition == LumivaneAudioProcessor::Edition::instrument;
    // The component exists before the bridge does, so getComponent and every forwarding call can
    // dereference it without a check.
    return std::make_unique<LumivaneMainComponentBridge>(std::make_unique<LumivaneMainComponent>(instrument));
}

LumivaneMainComponentBridge::LumivaneMainComponentBridge(std::unique_ptr<LumivaneMainComponent> componentIn)
    : component(std::move(componentIn))
{
}

// Defaulted here, where LumivaneMainComponent is a complete type, so the unique_ptr can delete it;
// the header only forward-declares the class.
LumivaneMainComponentBridge::~LumivaneMainComponentBridge() = default;

juce::Component& LumivaneMainComponentBridge::getComponent()
{
    return *component;
}

void LumivaneMainComponentBridge::init(const QLRenderEngineMediaFormat& format)
{
    component->init(format);
}

void LumivaneMainComponentBridge::terminate()
{
    component->terminate();
}

int LumivaneMainComponentBridge::getNumParameters()
{
    return component->getNumParameters();
}

float LumivaneMainComponentBridge::getParameter(int i)
{
    return component->getParameter(i);
}

void LumivaneMainComponentBridge::setParameter(int i, float value)
{
    component->setParameter(i, value);
}

juce::String LumivaneMainComponentBridge::getParameterName(int i)
{
    return component->getParameterName(i);
}

juce::String LumivaneMainComponentBridge::getParameterText(int i)
{
    return component->getParameterText(i);
}

bool LumivaneMainComponentBridge::getBypassMode()
{
    return component->getBypassMode();
}

void LumivaneMainComponentBridge::mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept
{
    // The bridge's MIDI call has no middle argument of its own; the component always receives 1
    // there, with the byte count passed through unchanged.
    component->mediaProcessMidi(bytes, 1, count);
}

void LumivaneMainComponentBridge::mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept
{
    component->mediaProcessInput(channels, channelCount, frames);
}

void LumivaneMainComponentBridge::mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept
{
    component->mediaProcessOutput(channels, channelCount, frames);
}

juce::MemoryBlock LumivaneMainComponentBridge::getStateInfo()
{
    return component->getStateInfo();
}

void LumivaneMainComponentBridge::setStateInfo(juce::MemoryBlock& block)
{
    component->setStateInfo(block);
}

void LumivaneMainComponentBridge::registerStartChangeFunc(GestureFunc fn, void* user)
{
    component->registerStartChangeFunc(fn, user);
}

void LumivaneMainComponentBridge::registerEndChangeFunc(GestureFunc fn, void* user)
{
    component->registerEndChangeFunc(fn, user);
}

void LumivaneMainComponentBridge::registerParamChangeNotifyFunc(ValueFunc fn, void* user)
{
    component->registerParamChangeNotifyFunc(fn, user);
}

void LumivaneMainComponentBridge::registerPatchChangedFunc(PatchChangedFunc fn, void* user)
{
    component->registerPatchChangedFunc(fn, user);
}

} // namespace quorlane
