#include "interface/QLLibrarianDialogs.h"

#include "interface/QLFieldFocus.h"

namespace quorlane {

namespace {

void focusChooserFileNameField()
{
    // Where the desktop has no chooser program the framework shows its own, modal, with no
    // field focused: its file name field takes the keyboard, so a name can be typed at once.
    auto* box = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
    if (box == nullptr)
        return;
    juce::Array<juce::Component*> pending{box};
    while (!pending.isEmpty())
    {
        juce::Component* c = pending.removeAndReturn(0);
        if (dynamic_cast<juce::FileBrowserComponent*>(c) != nullptr)
        {
            for (juce::Component* child : c->getChildren())
                if (dynamic_cast<juce::TextEditor*>(child) != nullptr && child->isVisible())
                {
                    ql_focusFieldWhenWindowActive(*child);
                    return;
                }
            return;
        }
        for (juce::Component* child : c->getChildren())
            pending.add(child);
    }
}

}   // namespace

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
    // After the caller's own handling has finished: the menu the request came from gives the
    // keyboard back to where it was as it closes.
    juce::MessageManager::callAsync([] { focusChooserFileNameField(); });
}

}   // namespace quorlane
