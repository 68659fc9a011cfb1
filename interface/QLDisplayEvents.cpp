// Asks the X display through the framework's own connection: its X headers are included here
// (and this file is compiled on its own, out of the library's unity build, as their macros
// clash with other files' names).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "interface/QLDisplayEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

namespace {

class DisplayEventsWatch : private juce::Timer
{
public:
    DisplayEventsWatch() { startTimer(kDisplayEventsLookMs); }
    ~DisplayEventsWatch() override { stopTimer(); }

private:
    void timerCallback() override
    {
        juce::XWindowSystem* system = juce::XWindowSystem::getInstanceWithoutCreating();
        ::Display* display = system != nullptr ? system->getDisplay() : nullptr;
        if (display == nullptr || juce::ComponentPeer::getNumPeers() == 0)
            return;
        juce::X11Symbols* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // The reader empties the library's queue each time it runs, and it runs on this
        // thread: events queued now were taken in by a question asked since.
        if (x->xEventsQueued(display, QueuedAlready) == 0)
            return;
        if (wakeType == 0)
            wakeType = x->xInternAtom(display, "_QUORLANE_WAKE_READER", False);
        const auto window = reinterpret_cast<::Window>(juce::ComponentPeer::getPeer(0)->getNativeHandle());
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = window;
        event.xclient.message_type = wakeType;
        event.xclient.format = 32;
        // With no event mask the display sends it to the window's creator only: this process.
        x->xSendEvent(display, window, False, NoEventMask, &event);
        x->xFlush(display);
    }

    ::Atom wakeType = 0;
};

}   // namespace

std::shared_ptr<void> ql_watchDisplayEvents()
{
    static std::weak_ptr<DisplayEventsWatch> shared;
    std::shared_ptr<DisplayEventsWatch> watch = shared.lock();
    if (watch == nullptr)
    {
        watch = std::make_shared<DisplayEventsWatch>();
        shared = watch;
    }
    return watch;
}

}   // namespace quorlane
