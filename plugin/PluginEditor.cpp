#include "plugin/PluginEditor.h"

#include "interface/QLCommandIds.h"
#include "plugin/PluginProcessor.h"

LumivaneAudioProcessorEditor::LumivaneAudioProcessorEditor(quorlane::LumivaneAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor)
{
    setSize(650, 200);
}

LumivaneAudioProcessorEditor::~LumivaneAudioProcessorEditor()
{
    if (onClosing)
        onClosing();
    if (content != nullptr)
        removeChildComponent(content);
    deleteAllChildren();
}

void LumivaneAudioProcessorEditor::setContentComponent(juce::Component* component)
{
    content = component;
    if (content == nullptr)
        return;
    addAndMakeVisible(content);
    content->setBounds(0, 0, 750, 200);
}

void LumivaneAudioProcessorEditor::resized()
{
    if (content == nullptr)
    {
        juce::AudioProcessorEditor::resized();
        return;
    }
    const int width = content->getWidth();
    const int height = content->getHeight();
    if (width != 0 && height != 0 && (width != getWidth() || height != getHeight()))
        setBounds(0, 0, width, height);
}

void LumivaneAudioProcessorEditor::paint(juce::Graphics&)
{
}

void LumivaneAudioProcessorEditor::handleCommandMessage(int commandId)
{
    if (commandId == quorlane::QL_CMD_RELAYOUT)
        resized();
}
