#pragma once
// A plain component that is also the drag-and-drop container for drags started inside it,
// and owns (deletes) its child components.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** A component that is the framework's drag-and-drop container for the drags its children
    start. It deletes every child component when it is destroyed: children are made with new,
    added with addAndMakeVisible and held elsewhere only as plain pointers, never by value or
    by a unique pointer (that would delete them twice). The bank librarian derives from it.

    Threads: message thread only. */
class QLDragDropContainerComponent : public juce::Component, public juce::DragAndDropContainer
{
public:
    /** An empty component. Message thread. Allocates. */
    QLDragDropContainerComponent();
    /** Deletes every child component. Message thread. */
    ~QLDragDropContainerComponent() override;

    /** Passes the request on to each child component, in child order; a child that a call
        deletes is skipped. Message thread. */
    void userTriedToCloseWindow() override;

private:
    JUCE_DECLARE_NON_COPYABLE(QLDragDropContainerComponent)
};

}   // namespace quorlane
