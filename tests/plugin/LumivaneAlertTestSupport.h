#pragma once
// The user at the plug-in window's alerts, for the window tests (run under xvfb-run -a).

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane::test {

/** Presses a button of the alert with the given title each time one shows, as the user would
    while the box's own message loop runs; counts the boxes and keeps what each said (the
    box's description: its title, ". ", its message). */
class AnswerEveryBox : private juce::Timer
{
public:
    AnswerEveryBox(juce::String windowTitle, juce::String buttonText)
        : title(std::move(windowTitle)), button(std::move(buttonText))
    {
        startTimer(5);
    }
    ~AnswerEveryBox() override { stopTimer(); }

    int boxes = 0;
    juce::StringArray said;

private:
    void timerCallback() override
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)))
                if (alert->getName() == title && alert->isShowing() && alert != answered.getComponent())
                {
                    // A box stays up until its loop has seen the click: it is counted once.
                    ++boxes;
                    said.add(alert->getDescription());
                    answered = alert;
                    alert->triggerButtonClick(button);
                    return;
                }
    }

    juce::String title;
    juce::String button;
    juce::Component::SafePointer<juce::AlertWindow> answered;
};

}   // namespace quorlane::test
