#pragma once
// A floating document window that can hide instead of closing, and tells its owner about
// closing and activation through command messages.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** A juce::DocumentWindow with minimise, maximise and close buttons, placed on the desktop at
    construction, its title left-aligned and the plug-in's 190 x 40 picture as title-bar icon.
    Its background is kPanelColourId (looked up through the parents, made opaque) from the
    first look-and-feel change on.

    Closing: an indestructible window only hides. Otherwise each child component is sent
    QL_CMD_WINDOW_CLOSING, then the owner QL_CMD_WINDOW_CLOSED (the owner decides what to do
    with the window); a window without an owner deletes itself, so such a window must be made
    with new and held by nobody. Activation changes send QL_CMD_WINDOW_ACTIVATION to the owner;
    with hide-on-focus-lost set, the window hides when it stops being the active window. While
    the window exists the display's events are watched (ql_watchDisplayEvents), so activation
    follows a window manager's focus changes also while the windows are quiet.

    The owner is borrowed and may go away first: it is then told nothing, and the window is not
    deleted by its close button either (whoever held it for the owner still does).

    Threads: message thread only. */
class QLDocumentWindow : public juce::DocumentWindow
{
public:
    /** A window titled title on the desktop (not yet visible), owner borrowed (null for none).
        Message thread. Allocates. */
    QLDocumentWindow(const juce::String& title, juce::Component* owner);
    ~QLDocumentWindow() override;

    /** Whether the close button only hides the window (false at construction). Message thread. */
    void setIndestructible(bool indestructible);
    /** Whether the window hides when it stops being the active window (false at construction).
        Message thread. */
    void setHideOnFocusLost(bool hide);

    /** Background = kPanelColourId made opaque, then the framework's handling. Message thread. */
    void lookAndFeelChanged() override;
    /** QL_CMD_WINDOW_ACTIVATION to the owner, the framework's handling, then hides when
        hide-on-focus-lost is set and the window was active and no longer is. The framework
        calls this on other occasions too (every look-and-feel change, also while the window
        is being shown and a window manager has not yet made it active): a window that has
        not been active since it was shown stays. Message thread. */
    void activeWindowStatusChanged() override;
    /** A hidden window starts again as not yet active. Message thread. */
    void visibilityChanged() override;
    /** Hides (indestructible), or tells the children and the owner, or deletes the window
        (no owner). Message thread. */
    void closeButtonPressed() override;

private:
    juce::Component::SafePointer<juce::Component> owner;
    const bool hasOwner;
    bool indestructible = false;
    bool hideOnFocusLost = false;
    /** Whether the window has been active since it was last shown. */
    bool activeSinceShown = false;
    /** Keeps the display's events handled while the window exists. */
    std::shared_ptr<void> displayEventsWatch;

    JUCE_DECLARE_NON_COPYABLE(QLDocumentWindow)
};

}   // namespace quorlane
