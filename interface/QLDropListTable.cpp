/*
 * Forwards drops over a table to another target. Positions are turned from table coordinates into
 * the parent's by adding the table's remembered position, which resized and moved keep current.
 */
#include "interface/QLDropListTable.h"

namespace quorlane {

QLDropListTable::QLDropListTable(juce::DragAndDropTarget* target_) : juce::TableListBox(juce::String()), target(target_)
{
}

QLDropListTable::~QLDropListTable() = default;

bool QLDropListTable::isInterestedInDragSource(const SourceDetails& details)
{
    const juce::Point<int> mouse = mouseScreenPosition();
    if (target == nullptr || !getScreenBounds().contains(mouse))
        return false;
    // With the table at (10, 20) in its parent and the mouse 5, 5 past the table's screen origin,
    // the target is asked about (15, 25).
    const juce::Point<int> position = mouse - getScreenPosition() + tablePosition;
    return target->isInterestedInDragSource(SourceDetails(details.description, details.sourceComponent.get(), position));
}

void QLDropListTable::itemDropped(const SourceDetails& details)
{
    if (target != nullptr)
        target->itemDropped(SourceDetails(details.description, details.sourceComponent.get(),
                                          details.localPosition + tablePosition));
}

void QLDropListTable::resized()
{
    juce::TableListBox::resized();
    // Layout can change the position without a move, so both hooks refresh it.
    tablePosition = getPosition();
}

void QLDropListTable::moved()
{
    juce::TableListBox::moved();
    tablePosition = getPosition();
}

juce::Point<int> QLDropListTable::mouseScreenPosition() const
{
    return juce::Desktop::getMousePosition();
}

}   // namespace quorlane
