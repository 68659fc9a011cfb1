#pragma once
// What the visualiser tests share: the plug-in's colours on the component under test.

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/QLLookAndFeel.h"

namespace quorlane::test {

/** Puts the plug-in's look-and-feel on a component for as long as it lives. Message thread. */
class QLScopedVisualiserColours
{
public:
    explicit QLScopedVisualiserColours(juce::Component& shown) : component(shown)
    {
        component.setLookAndFeel(&laf);
    }
    ~QLScopedVisualiserColours() { component.setLookAndFeel(nullptr); }
    QLScopedVisualiserColours(const QLScopedVisualiserColours&) = delete;
    QLScopedVisualiserColours& operator=(const QLScopedVisualiserColours&) = delete;

    /** The colour of one of the plug-in's ids. */
    juce::Colour colour(int id) const { return laf.findColour(id); }

private:
    QLLookAndFeel laf{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
    juce::Component& component;
};

} // namespace quorlane::test
