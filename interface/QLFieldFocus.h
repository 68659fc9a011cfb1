#pragma once
// Gives the text field of a window that has just opened the keyboard, also under a window
// manager.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

/** Gives field (a component of a window that is opening) the keyboard focus: at once when its
    window has the keyboard, else as soon as the window gets it. The window itself is made not
    to want the keys (the framework gives them to a window that wants them whenever the display
    activates it). Under a window manager a new window is activated a moment after it shows,
    and the framework then focuses the window's first component that wants keys, which need not
    be the field; that first focus inside the window is handed to the field. A window the
    display has activated with none of its components focused (the framework can miss an
    activation the manager makes in steps) also gives the field the keyboard. Nothing more is
    done once the field has had the focus, after kFieldFocusGiveUpMs, or when the field goes.
    Message thread. Allocates. */
void ql_focusFieldWhenWindowActive(juce::Component& field);

/** How long ql_focusFieldWhenWindowActive waits for the window to get the keyboard, in ms. */
constexpr int kFieldFocusGiveUpMs = 5000;

}   // namespace quorlane
