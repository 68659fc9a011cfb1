#include "interface/QLMidiKeyboard.h"

#include <algorithm>
#include <utility>

namespace quorlane {

namespace {

// The framework keyboard lets go of every note it plays when it loses the keyboard focus. A
// click on a key while another window of the plug-in is active loses it at once: the click
// gives the focus to the keyboard, then the window, activated by the same click, hands it
// back to the component that had it before, and the key held down fell silent. A note held
// with the mouse now lasts until the button is let go; the notes of typed letters end then,
// if the focus has not come back.
class HeldKeyboard : public juce::MidiKeyboardComponent
{
public:
    using juce::MidiKeyboardComponent::MidiKeyboardComponent;

    void focusLost(FocusChangeType cause) override
    {
        if (isMouseButtonDown())
        {
            focusLostWhileHeld = true;
            return;
        }
        juce::MidiKeyboardComponent::focusLost(cause);
    }

    void mouseUp(const juce::MouseEvent& event) override
    {
        juce::MidiKeyboardComponent::mouseUp(event);
        if (std::exchange(focusLostWhileHeld, false) && !hasKeyboardFocus(true))
            juce::MidiKeyboardComponent::focusLost(focusChangedDirectly);
    }

private:
    bool focusLostWhileHeld = false;
};

} // namespace

QLMidiKeyboard::QLMidiKeyboard(juce::MidiKeyboardState& state)
    : keyboard(std::make_unique<HeldKeyboard>(state, juce::MidiKeyboardComponent::horizontalKeyboard))
{
    keyboard->setMidiChannel(1);
    keyboard->setKeyWidth(kInitialKeyWidth);
    addAndMakeVisible(*keyboard);
}

QLMidiKeyboard::~QLMidiKeyboard() = default;

void QLMidiKeyboard::init(unsigned char, QLRenderEngine* engine)
{
    renderEngine = engine;
}

void QLMidiKeyboard::setKeyWidth(int keys)
{
    keysAcross = std::max(1, keys);
    resized();
}

void QLMidiKeyboard::setEnabled(bool enabled)
{
    keyboard->setEnabled(enabled);
    setInterceptsMouseClicks(enabled, enabled);
    repaint();
}

void QLMidiKeyboard::paint(juce::Graphics&)
{
}

void QLMidiKeyboard::resized()
{
    // The framework keyboard refuses a key width of 0, which a component narrower than the
    // keys across would give.
    keyboard->setKeyWidth(static_cast<float>(std::max(1, getWidth() / keysAcross)));
    keyboard->setAvailableRange(kLowestNote, kHighestNote);
    keyboard->setBounds(getLocalBounds());
}

} // namespace quorlane
