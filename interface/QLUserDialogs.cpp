#include "interface/QLUserDialogs.h"

namespace quorlane {

QLUserDialogs::~QLUserDialogs() = default;

QLAsyncUserDialogs::QLAsyncUserDialogs() = default;

QLAsyncUserDialogs::~QLAsyncUserDialogs() = default;

void QLAsyncUserDialogs::chooseFolder(const juce::String& title, std::function<void(const juce::File&)> done)
{
    // One chooser at a time: a second request while one is open is answered as cancelled.
    if (chooser != nullptr)
    {
        if (done)
            done(juce::File());
        return;
    }
    chooser = std::make_unique<juce::FileChooser>(title, juce::File(), juce::String(), true);
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
    chooser->launchAsync(flags, [this, done = std::move(done)](const juce::FileChooser& finished) {
        const juce::File result = finished.getResult();
        // The chooser may not be deleted inside its own callback: hand it to the message loop.
        juce::MessageManager::callAsync([doomed = std::shared_ptr<juce::FileChooser>(chooser.release())] {});
        if (done)
            done(result);
    });
}

void QLAsyncUserDialogs::showWarning(const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message);
}

}   // namespace quorlane
