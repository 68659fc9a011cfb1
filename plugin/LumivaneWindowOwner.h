#pragma once
// The plug-in window's owner: makes it when a host first shows the editor, and deletes it
// before the plug-in's end returns.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quorlane {

class LumivaneMainComponent;

/** Holds the window of LumivaneController (made on the message thread the first time the
    editor asks for it) and deletes it at the controller's end, so that the window never
    outlives the controller it shows.

    The window belongs to the framework's message manager, which a plug-in's wrapper may tear
    down as soon as the processor has gone (an LV2 instance deletes it right after): nothing of
    the window may be left in that manager's queue, nor outlive it. So deleteWindow returns with
    the window gone: deleted there on the message thread (or a thread holding the framework's
    message-manager lock, or without a message manager), else handed to the message thread and
    waited for. A message thread that has not taken it within kWindowHandOverMs is not running
    its loop (a host thread that waits for this one drives it): the window is then deleted on
    the calling thread, where nothing else touches it. */
class LumivaneWindowOwner
{
public:
    /** Longest wait for the message thread to take the window at the end. */
    static constexpr int kWindowHandOverMs = 5000;

    LumivaneWindowOwner();
    /** deleteWindow, if it has not run. */
    ~LumivaneWindowOwner();

    /** The window, made by make on first use. Message thread. */
    LumivaneMainComponent& getOrMake(const std::function<std::unique_ptr<LumivaneMainComponent>()>& make);
    /** Deletes the window (see the class comment); nothing without one. Any thread but the
        audio thread. */
    void deleteWindow();

private:
    /** The window on its way to the message thread: deleted once, there or by the owner's
        thread after the wait, never both. */
    class Leaving;

    std::unique_ptr<LumivaneMainComponent> window;
};

}   // namespace quorlane
