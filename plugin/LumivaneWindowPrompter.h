#pragma once
// The plug-in window's way of asking the user: boxes and dialogs over the window, for the
// window's own questions and for storage's (installed as the storage library's prompter).

#include <juce_events/juce_events.h>

#include "storage/QLPrompter.h"

namespace quorlane {

class LumivaneMainComponent;

/** Asks over the window owner. A question that waits is asked only on the message thread with
    a display (a modal box there). Anywhere else it is not asked: storage keeps what it concerns
    as it is, and a question that came on a host thread is posted to the message thread, where
    the banks it concerns are opened again and asked about (the window's askPendingQuestions);
    the host thread never waits for it. Notices and questions that do not wait are the
    framework's asynchronous boxes associated with the window; the name of a preset is asked in
    a modal dialog beside it. Without a display each is only logged and answered no.

    Threads: message thread; canAsk and questionPending any thread. */
class LumivaneWindowPrompter : public QLPrompter, private juce::AsyncUpdater
{
public:
    explicit LumivaneWindowPrompter(LumivaneMainComponent& owner);
    ~LumivaneWindowPrompter() override;

    bool canAsk() const override;
    bool askYesNo(const juce::String& title, const juce::String& message) override;
    /** The window's notice (it goes where the window's own notices go). */
    void notify(const juce::String& title, const juce::String& message) override;
    void questionPending() override;
    void tellLater(const juce::String& title, const juce::String& message) override;
    void askLater(const juce::String& title, const juce::String& message, const juce::String& yes,
                  std::function<void(bool)> answered) override;
    /** The dialog titled title with one text row labelled label, "Cancel" and "Apply", at the
        window's top right, centred around its parent. */
    bool askText(const juce::String& title, const juce::String& label, int maxLength, juce::String& text) override;

    /** The questions not asked so far are put on the message thread, once its loop runs
        (at once would be inside the caller's work). Any thread. */
    void askAgainLater() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override;

    LumivaneMainComponent& owner;
    int asking = 0;   // message thread only
    bool retryOwed = false;
};

}   // namespace quorlane
