#pragma once
// The host's window around the plug-in's own window.

#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorlane {
class LumivaneAudioProcessor;
}

/** Shows the controller's window (the main component) inside the host's window and takes its
    size. It does not own that window: the destructor takes it out before the editor goes, so
    the window and its state outlive every opening and closing of the editor.

    Threads: message thread. */
class LumivaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit LumivaneAudioProcessorEditor(quorlane::LumivaneAudioProcessor& processor);
    ~LumivaneAudioProcessorEditor() override;

    /** Shows component (not owned) at (0, 0, 750, 200). */
    void setContentComponent(juce::Component* component);
    juce::Component* getContentComponent() const { return content; }

    /** Takes the content's size when it has one that differs from the editor's. */
    void resized() override;
    void paint(juce::Graphics& g) override;
    /** QL_CMD_RELAYOUT lays the editor out again; other ids are ignored. */
    void handleCommandMessage(int commandId) override;

    /** Called first thing in the destructor, while the processor still answers (may be empty). */
    std::function<void()> onClosing;

private:
    juce::Component* content = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivaneAudioProcessorEditor)
};
