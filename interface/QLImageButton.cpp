/*
 * With pass-through on, a press goes first to the parent, in the parent's coordinates, and the
 * button's own press follows only for the left button.
 */
#include "interface/QLImageButton.h"

namespace quorlane {

QLImageButton::QLImageButton(const juce::String& name, bool passThroughClicks)
    : juce::ImageButton(name), passThrough(passThroughClicks)
{
}

QLImageButton::~QLImageButton() = default;

void QLImageButton::mouseDown(const juce::MouseEvent& event)
{
    if (passThrough)
    {
        if (juce::Component* parent = getParentComponent())
        {
            const juce::Component::SafePointer<QLImageButton> self(this);
            parent->mouseDown(event.getEventRelativeTo(parent));
            // The parent's handler may delete this button, which leaves the safe pointer null.
            if (self == nullptr)
                return;
        }
        if (!event.mods.isLeftButtonDown())
            return;
    }
    juce::ImageButton::mouseDown(event);
}

}   // namespace quorlane
