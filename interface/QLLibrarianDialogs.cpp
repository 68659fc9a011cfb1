#include "interface/QLLibrarianDialogs.h"

namespace quorlane {

QLLibrarianDialogs::~QLLibrarianDialogs() = default;

QLAsyncLibrarianDialogs::QLAsyncLibrarianDialogs() = default;

QLAsyncLibrarianDialogs::~QLAsyncLibrarianDialogs() = default;

void QLAsyncLibrarianDialogs::choosePopupItem(const juce::StringArray& items, std::function<void(int)> done)
{
    juce::PopupMenu menu;
    for (int i = 0; i < items.size(); ++i)
        menu.addItem(i + 1, items[i]);
    menu.showMenuAsync(juce::PopupMenu::Options(), [done = std::move(done)](int chosen) {
        if (done)
            done(chosen);
    });
}

void QLAsyncLibrarianDialogs::chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done)
{
    // One chooser at a time: a second request while one is open is answered as cancelled.
    if (chooser != nullptr)
    {
        if (done)
            done(juce::File());
        return;
    }
    chooser = std::make_unique<juce::FileChooser>(request.title, request.startFolder, request.patterns, true);
    int flags = juce::FileBrowserComponent::canSelectFiles;
    flags |= request.create ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting)
                            : juce::FileBrowserComponent::openMode;
    chooser->launchAsync(flags, [this, done = std::move(done)](const juce::FileChooser& finished) {
        const juce::File result = finished.getResult();
        // The chooser may not be deleted inside its own callback: hand it to the message loop.
        juce::MessageManager::callAsync([doomed = std::shared_ptr<juce::FileChooser>(chooser.release())] {});
        if (done)
            done(result);
    });
}

}   // namespace quorlane
