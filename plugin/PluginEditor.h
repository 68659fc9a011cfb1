#pragma once
// The host's window around the plug-in's own window.

#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorlane {
class LumivaneAudioProcessor;
}

/** Shows the controller's window (the main component) inside the host's window and takes its
    size. It does not own that window: the destructor takes it out before the editor goes, so
    the window and its state outlive every opening and closing of the editor.

    In the Standalone program, while no audio device is open, a notice above the window says so
    and offers the program's audio settings (nothing can sound without a device); the editor
    grows by the notice's height while it shows.

    Threads: message thread. */
class LumivaneAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    /** Height of the notice of a missing audio device, in pixels. */
    static constexpr int kNoticeHeight = 30;
    static constexpr const char* kNoDeviceText = "No audio device: nothing sounds until one is chosen.";
    static constexpr const char* kSettingsButtonText = "Audio Settings...";

    explicit LumivaneAudioProcessorEditor(quorlane::LumivaneAudioProcessor& processor);
    ~LumivaneAudioProcessorEditor() override;

    /** Shows component (not owned) at the main window's size (LumivaneWindowLayout), below the
        notice when it shows. */
    void setContentComponent(juce::Component* component);
    juce::Component* getContentComponent() const { return content; }
    /** Whether the notice of a missing audio device shows. */
    bool isNoDeviceNoticeShown() const;

    /** Takes the content's size (and the notice's height) when that differs from the editor's. */
    void resized() override;
    void paint(juce::Graphics& g) override;
    /** QL_CMD_RELAYOUT lays the editor out again; other ids are ignored. */
    void handleCommandMessage(int commandId) override;

    /** Called first thing in the destructor, while the processor still answers (may be empty). */
    std::function<void()> onClosing;

private:
    class NoDeviceNotice;

    /** Shows or hides the notice as the device is. */
    void timerCallback() override;

    juce::Component* content = nullptr;
    std::unique_ptr<NoDeviceNotice> notice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivaneAudioProcessorEditor)
};
