#include "plugin/LumivaneControllerBridge.h"

#include "plugin/LumivaneController.h"
#include "plugin/LumivaneDesktopPrompter.h"
#include "plugin/LumivaneMainComponent.h"

namespace quorlane {

std::unique_ptr<LumivaneHostBridge> LumivaneControllerBridge::make(LumivaneAudioProcessor::Edition edition)
{
    return std::make_unique<LumivaneControllerBridge>(
        std::make_shared<LumivaneController>(std::make_shared<LumivaneDesktopPrompter>()),
        edition == LumivaneAudioProcessor::Edition::instrument);
}

LumivaneControllerBridge::LumivaneControllerBridge(std::shared_ptr<LumivaneController> controllerIn,
                                                   bool instrumentEditionIn)
    : controller(std::move(controllerIn)), instrumentEdition(instrumentEditionIn)
{
}

LumivaneControllerBridge::~LumivaneControllerBridge()
{
    if (window == nullptr)
        return;
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread())
    {
        window.reset();
        return;
    }
    // Not the audio thread (the processor goes on a host thread): the window is handed to the
    // message thread without waiting for it.
    std::shared_ptr<LumivaneMainComponent> leaving(window.release());
    juce::MessageManager::callAsync([leaving]() mutable { leaving.reset(); });
}

juce::Component& LumivaneControllerBridge::getComponent()
{
    if (window == nullptr)
        window = std::make_unique<LumivaneMainComponent>(controller, instrumentEdition);
    return *window;
}

void LumivaneControllerBridge::init(const QLRenderEngineMediaFormat& format)
{
    controller->init(format);
}

void LumivaneControllerBridge::terminate()
{
    controller->terminate();
}

int LumivaneControllerBridge::getNumParameters()
{
    return controller->getNumParameters();
}

float LumivaneControllerBridge::getParameter(int i)
{
    return controller->getParameter(i);
}

void LumivaneControllerBridge::setParameter(int i, float value)
{
    controller->setParameter(i, value);
}

juce::String LumivaneControllerBridge::getParameterName(int i)
{
    return controller->getParameterName(i);
}

juce::String LumivaneControllerBridge::getParameterText(int i)
{
    return controller->getParameterText(i);
}

int LumivaneControllerBridge::getPatchLatency() const noexcept
{
    return controller->getPatchLatency();
}

bool LumivaneControllerBridge::getBypassMode()
{
    return controller->getBypassMode();
}

void LumivaneControllerBridge::mediaProcessMidi(const std::uint8_t* bytes, int count) noexcept
{
    controller->mediaProcessMidi(bytes, 1, count);
}

void LumivaneControllerBridge::mediaProcessInput(float* const* channels, int channelCount, int frames) noexcept
{
    controller->mediaProcessInput(channels, channelCount, frames);
}

void LumivaneControllerBridge::mediaProcessOutput(float* const* channels, int channelCount, int frames) noexcept
{
    controller->mediaProcessOutput(channels, channelCount, frames);
}

juce::MemoryBlock LumivaneControllerBridge::getStateInfo()
{
    return controller->getStateInfo();
}

void LumivaneControllerBridge::setStateInfo(juce::MemoryBlock& block)
{
    controller->setStateInfo(block);
}

void LumivaneControllerBridge::setNonRealtime(bool offline) noexcept
{
    controller->setNonRealtime(offline);
}

void LumivaneControllerBridge::registerStartChangeFunc(GestureFunc fn, void* user)
{
    controller->registerStartChangeFunc(fn, user);
}

void LumivaneControllerBridge::registerEndChangeFunc(GestureFunc fn, void* user)
{
    controller->registerEndChangeFunc(fn, user);
}

void LumivaneControllerBridge::registerParamChangeNotifyFunc(ValueFunc fn, void* user)
{
    controller->registerParamChangeNotifyFunc(fn, user);
}

void LumivaneControllerBridge::registerPatchChangedFunc(PatchChangedFunc fn, void* user)
{
    controller->registerPatchChangedFunc(fn, user);
}

}   // namespace quorlane
