#include "interface/QLDocumentWindow.h"

#include "interface/QLCommandIds.h"
#include "interface/QLDisplayEvents.h"
#include "interface/QLLookAndFeel.h"
#include "resources/QLPictureData.h"

namespace quorlane {

namespace {

juce::Image embeddedTitleBarIcon()
{
    const QLPictureResource* resource = ql_findPictureResource("window_icon_png");
    if (resource == nullptr)
        return {};
    return juce::ImageFileFormat::loadFrom(resource->data, static_cast<std::size_t>(resource->size));
}

}   // namespace

QLDocumentWindow::QLDocumentWindow(const juce::String& title, juce::Component* ownerComponent)
    : juce::DocumentWindow(title, juce::Colours::green, juce::DocumentWindow::allButtons, true),
      owner(ownerComponent),
      hasOwner(ownerComponent != nullptr),
      displayEventsWatch(ql_watchDisplayEvents())
{
    setTitleBarTextCentred(false);
    const juce::Image icon = embeddedTitleBarIcon();
    if (icon.isValid())
        setIcon(icon);
}

QLDocumentWindow::~QLDocumentWindow() = default;

void QLDocumentWindow::setIndestructible(bool shouldBeIndestructible)
{
    indestructible = shouldBeIndestructible;
}

void QLDocumentWindow::setHideOnFocusLost(bool hide)
{
    hideOnFocusLost = hide;
}

void QLDocumentWindow::lookAndFeelChanged()
{
    setBackgroundColour(findColour(QLLookAndFeel::kPanelColourId, true).withAlpha(1.0f));
    juce::DocumentWindow::lookAndFeelChanged();
}

void QLDocumentWindow::activeWindowStatusChanged()
{
    if (owner != nullptr)
        owner->postCommandMessage(QL_CMD_WINDOW_ACTIVATION);
    juce::DocumentWindow::activeWindowStatusChanged();
    // Only a real loss of focus hides the window. Hiding a window the window manager has not
    // activated yet would also withdraw it in the middle of being mapped: the manager maps it
    // all the same, and it shows on the screen while the framework treats it as hidden and
    // drops every click on it.
    if (isActiveWindow())
        activeSinceShown = true;
    else if (hideOnFocusLost && activeSinceShown && isVisible())
        setVisible(false);
}

void QLDocumentWindow::visibilityChanged()
{
    if (!isVisible())
        activeSinceShown = false;
    juce::DocumentWindow::visibilityChanged();
}

void QLDocumentWindow::closeButtonPressed()
{
    if (indestructible)
    {
        setVisible(false);
        return;
    }
    for (juce::Component* child : getChildren())
        child->postCommandMessage(QL_CMD_WINDOW_CLOSING);
    if (!hasOwner)
    {
        delete this;
        return;
    }
    if (owner != nullptr)
        owner->postCommandMessage(QL_CMD_WINDOW_CLOSED);
}

}   // namespace quorlane
