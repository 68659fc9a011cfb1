#pragma once
// The GUI test harness: every interface test program compiles QLGuiTestHarness.cpp, which
// points HOME and XDG_CONFIG_HOME at a fresh temporary folder and starts JUCE's GUI (message
// manager, fonts) before the first test and shuts it down after the last. Components stay off
// the desktop in the headless programs and are painted into images with the software renderer;
// the window programs run under xvfb-run and skip without a display.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane::test {

/** Runs the message loop until done() answers true or timeoutMs have passed; answers done().
    Message thread (the test's thread). */
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 10000);

/** Delivers every message posted before the call (command messages, async callbacks): posts a
    marker and runs the loop until it arrives. Message thread. */
void pumpMessages();

/** True when component's window has the keyboard on the display: the window manager (or, with
    none, the display) has activated it, as a user sees it. The framework may not have handled
    the activation yet: its event can still be waiting in the queue. Message thread. */
bool windowHasTheKeyboard(const juce::Component& component);

/** Gives the native window (a ComponentPeer's handle) the display's keyboard from a connection
    of the test's own, as a window manager does, and returns once the display has done it: the
    focus events are then on their way to the program. Does nothing without a display. */
void handKeyboardTo(unsigned long window);

/** True when a display can be opened (the window programs run under xvfb-run -a). */
bool hasDisplay();

/** The component painted with the software renderer into a new ARGB image of its size; it is
    never put on the desktop. Message thread. */
juce::Image paintComponent(juce::Component& component);

/** The temporary folder that HOME and XDG_CONFIG_HOME point at for this program's run. */
juce::File testHomeFolder();

}   // namespace quorlane::test
