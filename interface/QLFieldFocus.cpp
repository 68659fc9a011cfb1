#include "interface/QLFieldFocus.h"

namespace quorlane {

namespace {

/** How often the watch looks at the display's focus, in ms. */
constexpr int kFieldFocusLookMs = 20;

/** Watches the focus until it can hand it to the field; deletes itself when done. */
class FieldFocusWatch : private juce::FocusChangeListener, private juce::Timer
{
public:
    explicit FieldFocusWatch(juce::Component& fieldToFocus) : field(&fieldToFocus)
    {
        juce::Desktop::getInstance().addFocusChangeListener(this);
        startTimer(kFieldFocusLookMs);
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

    void timerCallback() override
    {
        if (field == nullptr || juce::Time::getMillisecondCounter() - started >= kFieldFocusGiveUpMs)
        {
            finish();
            return;
        }
        // The framework follows the display's focus through its focus events, and judges each
        // by where the focus is when it handles it. A manager that moves the focus to the new
        // window, away and back while it frames it can leave the window with the keyboard on
        // the display and none of its components focused: every key is then lost. The display
        // is asked directly; a window it has activated with nothing focused gives the field
        // the keyboard.
        juce::Component* window = field->getTopLevelComponent();
        juce::ComponentPeer* peer = window->getPeer();
        if (peer == nullptr || !peer->isFocused() || window->hasKeyboardFocus(true))
            return;
        field->grabKeyboardFocus();
        if (field->hasKeyboardFocus(false))
            finish();
    }

    /** Stops watching; deleted once the framework has finished calling this listener. */
    void finish()
    {
        stopTimer();
        juce::Desktop::getInstance().removeFocusChangeListener(this);
        juce::MessageManager::callAsync([this] { delete this; });
    }

    juce::Component::SafePointer<juce::Component> field;
    const juce::uint32 started = juce::Time::getMillisecondCounter();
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
