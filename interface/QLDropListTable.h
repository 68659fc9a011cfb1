#pragma once
// A table that passes the drags moving over it on to another drop target.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** A table list box that is also a drop target and forwards to another target (the bank
    librarian, its parent), with positions in the parent's coordinates. It remembers its own
    position in its parent whenever it is laid out or moved.

    isInterestedInDragSource: false while the mouse (screen position) lies outside the table's
    screen bounds; otherwise the target's answer for the same description and source at the
    mouse position relative to the table, moved by the table's position. itemDropped: the
    target's, with the position moved by the table's position.

    Threads: message thread only. */
class QLDropListTable : public juce::TableListBox, public juce::DragAndDropTarget
{
public:
    /** An empty-named table forwarding to target (borrowed, may be null; must outlive the
        table). Message thread. Allocates. */
    explicit QLDropListTable(juce::DragAndDropTarget* target);
    ~QLDropListTable() override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    void resized() override;
    void moved() override;

    /** The position last remembered. Message thread. */
    juce::Point<int> getTablePosition() const { return tablePosition; }

protected:
    /** The mouse's screen position (the framework's main mouse). Message thread. */
    virtual juce::Point<int> mouseScreenPosition() const;

private:
    juce::DragAndDropTarget* target;
    juce::Point<int> tablePosition;

    JUCE_DECLARE_NON_COPYABLE(QLDropListTable)
};

}   // namespace quorlane
