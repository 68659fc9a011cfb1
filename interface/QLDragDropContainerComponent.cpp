#include "interface/QLDragDropContainerComponent.h"

#include <vector>

namespace quorlane {

QLDragDropContainerComponent::QLDragDropContainerComponent() = default;

QLDragDropContainerComponent::~QLDragDropContainerComponent()
{
    deleteAllChildren();
}

void QLDragDropContainerComponent::userTriedToCloseWindow()
{
    // A child may delete itself or a sibling when asked: walk a guarded copy of the list.
    std::vector<juce::Component::SafePointer<juce::Component>> children;
    for (juce::Component* child : getChildren())
        children.emplace_back(child);
    for (auto& child : children)
        if (child != nullptr)
            child->userTriedToCloseWindow();
}

}   // namespace quorlane
