/*
 * Forwards mouse presses and moves from a slider to its parent. While the mouse is inside, it
 * draws a hover text band, tracked by a flag set in mouseEnter and cleared in mouseExit.
 */
#include "interface/QLSlider.h"

#include "interface/QLLookAndFeel.h"

namespace quorlane {

QLSlider::QLSlider(const juce::String& name, bool passThroughClicks)
    : juce::Slider(name), passThrough(passThroughClicks)
{
}

QLSlider::~QLSlider() = default;

void QLSlider::mouseDown(const juce::MouseEvent& event)
{
    if (passThrough)
    {
        if (juce::Component* parent = getParentComponent())
        {
            // The parent's handler may delete this slider; the safe pointer then turns null and
            // the slider's own handling is skipped.
            const juce::Component::SafePointer<QLSlider> self(this);
            parent->mouseDown(event.getEventRelativeTo(parent));
            if (self == nullptr)
                return;
        }
        // Presses with other buttons reach only the parent.
        if (!event.mods.isLeftButtonDown())
            return;
    }
    juce::Slider::mouseDown(event);
}

void QLSlider::mouseMove(const juce::MouseEvent& event)
{
    juce::Slider::mouseMove(event);
    if (juce::Component* parent = getParentComponent())
        parent->mouseMove(event.getEventRelativeTo(parent));
}

void QLSlider::mouseEnter(const juce::MouseEvent& event)
{
    juce::Slider::mouseEnter(event);
    hovering = true;
    repaint();
}

void QLSlider::mouseExit(const juce::MouseEvent& event)
{
    juce::Slider::mouseExit(event);
    hovering = false;
    repaint();
}

void QLSlider::paintOverChildren(juce::Graphics& g)
{
    if (!hovering)
        return;
    g.setColour(findColour(QLLookAndFeel::kTraceColourId));
    // For a height of 100 the text band runs from y 75 to 95.
    g.drawText(hoverText, juce::Rectangle<int>(0, getHeight() - 25, getWidth(), 20), juce::Justification::centred,
               false);
}

}   // namespace quorlane
