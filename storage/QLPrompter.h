#pragma once
// Questions and notices to the user, behind one seam: the interface library installs the real
// message boxes, tests install scripted answers, and storage asks without knowing which.

#include <juce_core/juce_core.h>

namespace quorlane {

/** Shows the user a yes/no question or a notice and waits for the answer. Subclasses supply
    the boxes: the interface library the real modal message boxes (warning icon, buttons "Yes"
    and "No", or one button for a notice), tests scripted answers.

    Callers go through the static ask and tell, which use the installed prompter. With none
    installed (headless, or before the interface is up) nobody can be asked: a question takes
    its safe answer, the one that keeps the user's files and changes nothing, and both
    questions and notices are logged ("ERROR" category) so that the skipped box is on record.

    Threads: the message thread asks and installs; the installed pointer itself may be read
    from any thread. */
class QLPrompter
{
public:
    virtual ~QLPrompter();

    /** Asks the question and waits: true for "Yes", false for "No". Message thread.
        Allocates. */
    virtual bool askYesNo(const juce::String& title, const juce::String& message) = 0;
    /** Shows the notice and waits until the user has closed it. Message thread. Allocates. */
    virtual void notify(const juce::String& title, const juce::String& message) = 0;

    /** The installed prompter's answer to the question; with none installed, safeAnswer,
        logged. Message thread. Allocates. */
    static bool ask(const juce::String& title, const juce::String& message, bool safeAnswer);
    /** Shows the notice through the installed prompter; with none installed, only logs it.
        Message thread. Allocates. */
    static void tell(const juce::String& title, const juce::String& message);

    /** Makes prompter (borrowed; null for none) the one asked from now on and answers the one
        installed before, so a scoped user can put it back. A prompter must stay installed
        no longer than it lives. Message thread. Never allocates. */
    static QLPrompter* install(QLPrompter* prompter);
    /** The installed prompter, or null. Any thread, lock-free. Never allocates. */
    static QLPrompter* getInstalled();
};

} // namespace quorlane
