#include "interface/QLMidiKeyboard.h"

#include <algorithm>

namespace quorlane {

QLMidiKeyboard::QLMidiKeyboard(juce::MidiKeyboardState& state)
    : keyboard(std::make_unique<juce::MidiKeyboardComponent>(state, juce::MidiKeyboardComponent::horizontalKeyboard))
{
    keyboard->setMidiChannel(1);
    keyboard->setKeyWidth(kInitialKeyWidth);
    // Typed letters are the main window's (they play no notes), and a keyboard that took the
    // focus on a click would lose it again at once when the click also activates the main window
    // (the window gives the focus back to whatever had it), letting go of the clicked note.
    keyboard->setWantsKeyboardFocus(false);
    keyboard->clearKeyMappings();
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

}   // namespace quorlane
