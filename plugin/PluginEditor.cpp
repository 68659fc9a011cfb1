/*
 * Shows the controller's window (content, not owned) and, when the processor's AudioDevice has
 * both functions set, a NoDeviceNotice strip above it. A timer asks isOpen every 500 ms and shows
 * or hides the notice, then resized moves the content below the strip and makes the editor the
 * content's height plus the strip's. The destructor takes the content out before deleting the
 * remaining children, so that window survives the editor.
 */
#include "plugin/PluginEditor.h"

#include "interface/QLCommandIds.h"
#include "plugin/LumivaneWindowLayout.h"
#include "plugin/PluginProcessor.h"

namespace {

/** How often the notice looks at the device, in ms: a device chosen in the settings (or lost)
    shows within that. */
constexpr int kDevicePollMs = 500;

}   // namespace

/** The notice of a missing audio device: a line of text and the button to the settings. */
class LumivaneAudioProcessorEditor::NoDeviceNotice : public juce::Component
{
public:
    explicit NoDeviceNotice(std::function<void()> showSettings) : settingsButton(kSettingsButtonText)
    {
        settingsButton.onClick = std::move(showSettings);
        addAndMakeVisible(settingsButton);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xfff2c94c));
        g.setColour(juce::Colours::black);
        g.setFont(juce::Font(15.0f, juce::Font::bold));
        // The text stops the button's width plus 10 px short of the right edge, so it never runs
        // under the button.
        g.drawText(kNoDeviceText, getLocalBounds().reduced(10, 0).withTrimmedRight(settingsButton.getWidth() + 10),
                   juce::Justification::centredLeft, true);
    }

    // The button is 130 px wide, 10 px from the right edge, with 4 px above and below.
    void resized() override { settingsButton.setBounds(getWidth() - 140, 4, 130, getHeight() - 8); }

private:
    juce::TextButton settingsButton;
};

LumivaneAudioProcessorEditor::LumivaneAudioProcessorEditor(quorlane::LumivaneAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor)
{
    setSize(650, 200);
    const quorlane::LumivaneAudioProcessor::AudioDevice& device = processor.getAudioDevice();
    if (device.isOpen && device.showSettings)
    {
        notice = std::make_unique<NoDeviceNotice>(device.showSettings);
        addChildComponent(*notice);
        // Called once at once, so the notice is already right before the first poll.
        timerCallback();
        startTimer(kDevicePollMs);
    }
}

LumivaneAudioProcessorEditor::~LumivaneAudioProcessorEditor()
{
    stopTimer();
    if (onClosing)
        onClosing();
    // Taken out first: otherwise deleteAllChildren would delete the window, which is not the
    // editor's.
    if (content != nullptr)
        removeChildComponent(content);
    notice.reset();
    deleteAllChildren();
}

void LumivaneAudioProcessorEditor::setContentComponent(juce::Component* component)
{
    content = component;
    if (content == nullptr)
        return;
    addAndMakeVisible(content);
    content->setBounds(0, isNoDeviceNoticeShown() ? kNoticeHeight : 0, quorlane::LumivaneWindowLayout::kWidth,
                       quorlane::LumivaneWindowLayout::kHeight);
}

bool LumivaneAudioProcessorEditor::isNoDeviceNoticeShown() const
{
    return notice != nullptr && notice->isVisible();
}

void LumivaneAudioProcessorEditor::timerCallback()
{
    const auto& isOpen = static_cast<quorlane::LumivaneAudioProcessor&>(processor).getAudioDevice().isOpen;
    // An empty isOpen never shows the notice; only a set one that returns false does.
    const bool shown = isOpen && !isOpen();
    // Unchanged visibility means no relayout, so a steady device costs nothing per poll.
    if (notice == nullptr || shown == notice->isVisible())
        return;
    notice->setVisible(shown);
    resized();
}

void LumivaneAudioProcessorEditor::resized()
{
    if (content == nullptr)
    {
        juce::AudioProcessorEditor::resized();
        return;
    }
    const int top = isNoDeviceNoticeShown() ? kNoticeHeight : 0;
    const int width = content->getWidth();
    const int height = content->getHeight();
    if (notice != nullptr)
        notice->setBounds(0, 0, width, top);
    content->setTopLeftPosition(0, top);
    // The editor's position is the host's (the Standalone program puts its own notice above it).
    if (width != 0 && height != 0 && (width != getWidth() || height + top != getHeight()))
        setSize(width, height + top);
}

void LumivaneAudioProcessorEditor::paint(juce::Graphics&)
{
}

void LumivaneAudioProcessorEditor::handleCommandMessage(int commandId)
{
    if (commandId == quorlane::QL_CMD_RELAYOUT)
        resized();
}
