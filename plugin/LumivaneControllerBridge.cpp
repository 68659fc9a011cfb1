#include "plugin/LumivaneControllerBridge.h"

#include <chrono>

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
    // The window belongs to the framework's message manager, which a plug-in's wrapper may tear
    // down as soon as the processor has gone (an LV2 instance deletes it right after): nothing of
    // the window may be left in that manager's queue, nor outlive it. So the window goes before
    // this returns: here when this thread may touch the framework's windows, else on the
    // message thread, which this waits for.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->currentThreadHasLockedMessageManager())
    {
        window.reset();
        return;
    }
    auto leaving = std::make_shared<LeavingWindow>(std::move(window));
    // A post the manager refuses (it is shutting down) is deleted at once, the lambda with it:
    // the window is then still the handover's, and goes below.
    const bool posted = juce::MessageManager::callAsync([leaving] { leaving->deleteOnMessageThread(); });
    if (!posted || !leaving->waitUntilDeleted(kWindowHandOverMs))
        leaving->deleteHere();
}

LumivaneControllerBridge::LeavingWindow::LeavingWindow(std::unique_ptr<LumivaneMainComponent> w)
    : window(std::move(w))
{
}

LumivaneControllerBridge::LeavingWindow::~LeavingWindow() = default;

void LumivaneControllerBridge::LeavingWindow::deleteOnMessageThread()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (state != State::waiting)
            return;
        state = State::deleting;
    }
    window.reset();
    {
        std::lock_guard<std::mutex> guard(mutex);
        state = State::deleted;
    }
    done.notify_all();
}

bool LumivaneControllerBridge::LeavingWindow::waitUntilDeleted(int milliseconds)
{
    std::unique_lock<std::mutex> guard(mutex);
    // A deletion the message thread has begun is waited for to its end, however long it takes:
    // it waits for nothing this thread holds.
    if (!done.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return state != State::waiting; }))
    {
        state = State::takenBack;
        return false;
    }
    done.wait(guard, [this] { return state == State::deleted; });
    return true;
}

void LumivaneControllerBridge::LeavingWindow::deleteHere()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (state == State::deleting || state == State::deleted)
            return;
        state = State::takenBack;
    }
    window.reset();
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

void LumivaneControllerBridge::setHostLearnsOnlyToldValues(bool onlyTold)
{
    controller->setHostLearnsOnlyToldValues(onlyTold);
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
