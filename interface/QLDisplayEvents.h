#pragma once
// Keeps the framework handling the display's events while this process's windows are quiet.

#include <memory>

namespace quorlane {

/** While any holder keeps the returned watch, the message thread looks every
    kDisplayEventsLookMs for display events that wait unhandled. The framework reads its
    connection to the X display only when the connection has data to read. A question asked of
    the display outside its reader (which window has the keyboard, a window's attributes, a
    property: the framework's own focus handling asks them, and so does this program's) makes
    the display library take in every event that came before the answer, and the connection is
    empty again: those events (a window manager's focus changes among them) wait until the
    display next sends something, in a quiet window the next movement of the pointer over it.
    Until then a window that lost the keyboard stays active (one that hides on deactivation
    stays shown) and one that got it stays inactive. When events wait so, an empty message is
    sent to one of this process's windows: its arrival runs the framework's reader, which
    handles the waiting events in order and passes over the message. Does nothing without an X
    display.

    One watch is shared by all holders; it stops when the last holder lets it go. Message
    thread. Allocates. */
std::shared_ptr<void> ql_watchDisplayEvents();

/** How often the display events watch looks, in ms. */
constexpr int kDisplayEventsLookMs = 50;

}   // namespace quorlane
