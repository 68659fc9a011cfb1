// The built bundles' windows in the host: each edition in each format shows its window in a
// window of the host's, which closes it again, and the host deletes the plug-in, as a user does
// who opens and closes a plug-in's window and then removes it. The plug-in's own framework (the
// wrappers keep one per plug-in library) ends with its last instance, with whatever is still
// queued in it. Runs on a display only (ctest label window; skipped without one).

#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>

#include "LumivaneHostTestSupport.h"

using namespace quorlane_host_test;

namespace lumivane_host_window_test {

/** What a host's toolkit does before any plug-in comes: its display connection interns the
    window manager's atoms (the framework looks them up without making them, and a display
    without a window manager has none until someone makes them), and X errors are said and passed
    over (Xlib's own handler would end the host). */
void startAsAHostsToolkitDoes()
{
    static Display* const hostsDisplay = [] {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return display;
        for (const char* atom : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                 "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                                 "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                                 "_MOTIF_WM_HINTS", "_NET_WM_ICON", "_NET_WM_NAME", "_NET_FRAME_EXTENTS",
                                 "_NET_WM_ALLOWED_ACTIONS"})
            XInternAtom(display, atom, False);
        XSync(display, False);
        XSetErrorHandler([](Display* d, XErrorEvent* event) {
            char text[256] = {};
            XGetErrorText(d, event->error_code, text, sizeof text);
            std::fprintf(stderr, "X error passed over: %s (request %d)\n", text, static_cast<int>(event->request_code));
            return 0;
        });
        return display;
    }();
    (void) hostsDisplay;
}

class HostWindowTest : public HostTest
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
        startAsAHostsToolkitDoes();
        HostTest::SetUp();
    }

    /** Runs the host's message loop for a while, as a host idles with the window open. */
    static void idle(int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }
};

TEST_P(HostWindowTest, ThePlugInIsDeletedWithoutACrashAfterItsWindowWasShown)
{
    instance->prepareToPlay(48000.0, 256);
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        juce::DocumentWindow window("host", juce::Colours::black, 0);
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        window.setContentNonOwned(editor.get(), true);
        window.setVisible(true);
        idle(400);
        EXPECT_GT(editor->getWidth(), 0);
        window.clearContentComponent();
        window.setVisible(false);
        editor.reset();
        idle(100);
    }
    instance.reset();
    // Whatever the plug-in left to the host's loop runs now.
    idle(200);
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostWindowTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_window_test
