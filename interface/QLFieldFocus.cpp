#include "interface/QLFieldFocus.h"

namespace quorlane {

namespace {

/** Watches the focus until it can hand it to the field; deletes itself when done. */
class FieldFocusWatch : private juce::FocusChangeListener, private juce::Timer
{
public:
    explicit FieldFocusWatch(juce::Component& fieldToFocus) : field(&fieldToFocus)
    {
        juce::Desktop::getInstance().addFocusChangeListener(this);
        startTimer(kFieldFocusGiveUpMs);
    }

    ~FieldFocusWatch() override
    {
        stopTimer();
        juce::Desktop::getInstance().removeFocusChangeListener(this);
    }

private:
    void globalFocusChanged(juce::Component* focused) override
    {
        if (field == nullptr || focused == field.getComponent())
        {
            finish();
            return;
        }
        // The window has got the keyboard, and the framework gave it to another of its
        // components: the field takes it.
        juce::Component* window = field->getTopLevelComponent();
        if (focused != nullptr && (focused == window || window->isParentOf(focused)))
        {
            field->grabKeyboardFocus();
            finish();
        }
    }

    void timerCallback() override { finish(); }

    /** Stops watching; deleted once the framework has finished calling this listener. */
    void finish()
    {
        stopTimer();
        juce::Desktop::getInstance().removeFocusChangeListener(this);
        juce::MessageManager::callAsync([this] { delete this; });
    }

    juce::Component::SafePointer<juce::Component> field;
};

}   // namespace

void ql_focusFieldWhenWindowActive(juce::Component& field)
{
    // A window that wants the keys itself takes them back from the field when the display
    // activates it (the framework focuses the window then): this window only hands them on.
    if (juce::Component* window = field.getTopLevelComponent(); window != &field)
        window->setWantsKeyboardFocus(false);
    field.grabKeyboardFocus();
    if (!field.hasKeyboardFocus(false))
        new FieldFocusWatch(field);   // deletes itself
}

}   // namespace quorlane
