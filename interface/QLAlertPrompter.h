#pragma once
// The real questions and notices of the storage library: the framework's blocking alert boxes.

#include <juce_gui_basics/juce_gui_basics.h>

#include "storage/QLPrompter.h"

namespace quorlane {

/** The message boxes storage asks through: a question is a blocking box with the warning icon
    and the buttons "Yes" and "No", a notice a blocking box with the warning icon and the
    framework's default button. The plug-in installs one (QLPrompter::install) once its window
    can be shown and takes it out before deleting it.

    Both wait in a nested message loop, since the caller needs the answer before it goes on.
    Where no display can be opened (a headless host, a build-time helper), or off the message
    thread, nobody can answer and a box would wait for ever: canAsk is then false, so storage
    takes such a question as not asked (and changes no file), and a notice is only logged.

    Threads: message thread; canAsk any thread. Allocates. */
class QLAlertPrompter : public QLPrompter
{
public:
    QLAlertPrompter();
    ~QLAlertPrompter() override;

    /** True on the message thread with a display. */
    bool canAsk() const override;
    /** True for "Yes", false for "No", for closing the box and without a display. */
    bool askYesNo(const juce::String& title, const juce::String& message) override;
    /** Returns once the user has closed the box; at once without a display. */
    void notify(const juce::String& title, const juce::String& message) override;

private:
    JUCE_DECLARE_NON_COPYABLE(QLAlertPrompter)
};

}   // namespace quorlane
