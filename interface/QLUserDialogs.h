#pragma once
// The dialogs the interface shows without waiting for them: a folder chooser and a warning box.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** The interface's non-blocking dialogs behind one seam: QLAsyncUserDialogs shows the
    framework's, tests script them. Both calls return at once; nothing of the caller's waits.

    Threads: message thread. */
class QLUserDialogs
{
public:
    virtual ~QLUserDialogs();

    /** Lets the user choose a folder; later calls done on the message thread with the folder,
        or with juce::File() when the user cancelled. Message thread. Allocates. */
    virtual void chooseFolder(const juce::String& title, std::function<void(const juce::File&)> done) = 0;
    /** Shows a warning box (warning icon, one default button) and returns at once. Message
        thread. Allocates. */
    virtual void showWarning(const juce::String& title, const juce::String& message) = 0;
};

/** The framework's dialogs: a native folder chooser, started asynchronously, and an
    asynchronous alert window. Message thread. */
class QLAsyncUserDialogs : public QLUserDialogs
{
public:
    QLAsyncUserDialogs();
    ~QLAsyncUserDialogs() override;

    void chooseFolder(const juce::String& title, std::function<void(const juce::File&)> done) override;
    void showWarning(const juce::String& title, const juce::String& message) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;   // lives until its callback has run

    JUCE_DECLARE_NON_COPYABLE(QLAsyncUserDialogs)
};

}   // namespace quorlane
