#pragma once
// Questions and notices to the user, behind one seam: the interface library installs the real
// message boxes, tests install scripted answers, and storage asks without knowing which. The
// plug-in's controller and window ask through the same seam.

#include <functional>

#include <juce_core/juce_core.h>

namespace quorlane {

/** The one way the program asks the user anything: a yes/no question or a notice that waits
    for the answer, the same without waiting, a line of text, and whether the user asked for the
    program's settings to be cleared as it started. Subclasses supply the boxes: the interface
    library the real modal message boxes (warning icon, buttons "Yes" and "No", or one button
    for a notice), the plug-in's window its own boxes and dialogs over it, tests scripted
    answers.

    Callers go through the static question, ask and tell, which use the installed prompter.
    With none installed (headless, or before the interface is up), or when the installed one
    cannot show a box right now (canAsk: not the message thread, no display), nobody can be
    asked: question answers kNotAsked, so a caller can keep things as they are and ask again
    later, ask takes its safe answer, the one that keeps the user's files and changes nothing,
    and both questions and notices are logged ("ERROR" category) so that the skipped box is on
    record. A prompter that could not ask is told so (questionPending), so that it can arrange
    for the asker to try again where a box can be shown.

    Threads: questions may come on any thread (they are then not asked); the message thread
    installs; the installed pointer itself may be read from any thread. */
class QLPrompter
{
public:
    /** The outcome of a question: the user's "Yes" or "No", or nobody could be asked. */
    enum class Answer
    {
        kYes,
        kNo,
        kNotAsked,
    };

    virtual ~QLPrompter();

    /** True when a question could be shown and answered on the calling thread now. The
        default is true (scripted answers); the real boxes need the message thread and a
        display. Any thread. Never waits. */
    virtual bool canAsk() const;
    /** Told that a question could not be asked (canAsk was false). Called on the asking
        thread, which it must not make wait: a prompter that can ask elsewhere posts a retry
        there. The default does nothing. Any thread. */
    virtual void questionPending();

    /** Asks the question and waits: true for "Yes", false for "No". Message thread.
        Allocates. */
    virtual bool askYesNo(const juce::String& title, const juce::String& message) = 0;
    /** Shows the notice and waits until the user has closed it. Message thread. Allocates. */
    virtual void notify(const juce::String& title, const juce::String& message) = 0;

    /** Shows the notice without waiting for it to be closed. The default shows it through
        notify when it can ask, and else only logs it. Message thread. Allocates. */
    virtual void tellLater(const juce::String& title, const juce::String& message);
    /** Asks a yes-or-no question without waiting (yes: the text of the button that answers
        yes; the other says "Cancel"): answered is called later on the message thread with the
        answer, false for closing the box, or at once with false when nobody can answer. The
        default asks through askYesNo when it can ask, at once. Message thread. Allocates. */
    virtual void askLater(const juce::String& title, const juce::String& message, const juce::String& yes,
                          std::function<void(bool)> answered);
    /** Asks for a line of text (label: what it names; at most maxLength characters) and waits:
        true with text when given, false when cancelled or when nobody can answer. The default
        answers false. Message thread. Allocates. */
    virtual bool askText(const juce::String& title, const juce::String& label, int maxLength, juce::String& text);
    /** Whether the user asked, as the program started, for its settings to be cleared (a
        modifier key held). The default is false. Any thread. */
    virtual bool isResetRequested();

    /** The installed prompter's answer to the question; kNotAsked, logged, with none
        installed or when it cannot ask now. Any thread (only the message thread can be
        answered). Allocates. */
    static Answer question(const juce::String& title, const juce::String& message);
    /** question, with safeAnswer standing in for kNotAsked. Any thread. Allocates. */
    static bool ask(const juce::String& title, const juce::String& message, bool safeAnswer);
    /** Shows the notice through the installed prompter; with none installed, or one that
        cannot show it now, only logs it. True when a prompter was given it to show, so that a
        caller can keep a notice nobody saw for later. Any thread. Allocates. */
    static bool tell(const juce::String& title, const juce::String& message);

    /** Makes prompter (borrowed; null for none) the one asked from now on and answers the one
        installed before, so a scoped user can put it back. A prompter must stay installed
        no longer than it lives. Message thread. Never allocates. */
    static QLPrompter* install(QLPrompter* prompter);
    /** The installed prompter, or null. Any thread, lock-free. Never allocates. */
    static QLPrompter* getInstalled();

private:
    /** question, logging outcome when nobody could be asked. */
    static Answer questionLogged(const juce::String& title, const juce::String& message, const char* outcome);
};

}   // namespace quorlane
