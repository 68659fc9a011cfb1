#pragma once
// The on-screen MIDI keyboard: the framework's keyboard, sized by how many keys fit across.

#include <cstdint>
#include <memory>

#include <juce_audio_utils/juce_audio_utils.h>

namespace quorlane {

class QLRenderEngine;

/** A wrapper round the framework's horizontal MIDI keyboard, which fills it: notes played on
    it go to the shared keyboard state (channel 1), which the main component listens to. Its
    keys are the component's width divided by the keys across (integer division), and it
    offers MIDI notes 20 to 120. While disabled it takes no mouse clicks.

    Threads: message thread only; the keyboard state may be read from other threads as the
    framework allows. */
class QLMidiKeyboard : public juce::Component
{
public:
    /** Keys across the width until setKeyWidth. */
    static constexpr int kDefaultKeysAcross = 30;
    /** Key width of the framework keyboard until the first layout, in pixels. */
    static constexpr float kInitialKeyWidth = 30.0f;
    /** The notes offered. */
    static constexpr int kLowestNote = 20;
    static constexpr int kHighestNote = 120;

    /** A visible framework keyboard on state (borrowed; must outlive this component), MIDI
        channel 1, keys 30 pixels wide until the first layout. Message thread. Allocates. */
    explicit QLMidiKeyboard(juce::MidiKeyboardState& state);
    ~QLMidiKeyboard() override;

    /** Keeps the engine pointer (borrowed, only kept); the first argument is unused. Message
        thread. Never allocates. */
    void init(unsigned char state, QLRenderEngine* engine);
    /** The engine pointer given to init, null before. Message thread. Never allocates. */
    QLRenderEngine* getEngine() const { return renderEngine; }

    /** Sets how many keys fit across the width (values below 1 count as 1) and lays out
        again. Message thread. */
    void setKeyWidth(int keysAcross);
    /** Enables or disables the keyboard; clicks reach this component and its children only
        while enabled; repaints. Hides Component::setEnabled. Message thread. */
    void setEnabled(bool enabled);

    /** Draws nothing (the keyboard covers the component). Message thread. */
    void paint(juce::Graphics& g) override;
    /** Key width = width / keys across (at least 1 pixel), notes 20 to 120, keyboard over the
        whole component. Message thread. */
    void resized() override;

private:
    std::unique_ptr<juce::MidiKeyboardComponent> keyboard;
    QLRenderEngine* renderEngine = nullptr;
    int keysAcross = kDefaultKeysAcross;

    JUCE_DECLARE_NON_COPYABLE(QLMidiKeyboard)
};

}   // namespace quorlane
