// The plug-in deleted as the framework's LV2 and VST3 wrappers delete it, with its window shown
// before (run under xvfb-run -a; every test skips without a display). A wrapper owns the
// framework's message manager: its instance holds the manager, then the message thread of its
// own, then the processor, and the instance's end deletes them in the reverse order, so the
// manager goes right after the processor, with whatever is still queued in it. While a host's
// window of the plug-in is open, the host's own thread runs the messages instead (its idle
// calls). Each case runs in a process of its own, which starts and ends the framework as a
// host's plug-in does; a crash, or a report of the address sanitizer, fails the case.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// The message thread a wrapper runs needs the framework's X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include "plugin/LumivaneControllerBridge.h"
#include "plugin/PluginProcessor.h"

namespace quorlane::test {
namespace lumivane_wrapper_teardown_test {

using Edition = LumivaneAudioProcessor::Edition;

/** A wrapper's plug-in instance, with its members in the framework's order: the manager first,
    the plug-in's own message thread, then the processor (the LV2 wrapper's instance and the
    VST3 wrapper's component alike). */
struct WrapperInstance
{
    explicit WrapperInstance(Edition edition)
        : processor(std::make_unique<LumivaneAudioProcessor>(edition, &LumivaneControllerBridge::make))
    {
        processor->prepareToPlay(48000.0, 256);
    }

    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    std::unique_ptr<juce::AudioProcessor> processor;
};

/** The plug-in's window as a host shows it: the host's loop runs the messages while it is open
    (the LV2 wrapper's host-driven loop; the VST3 wrapper attaches the host's run loop the same
    way), the editor on the desktop inside a holder. Closing it gives the messages back to the
    plug-in's own thread. */
struct HostWindow
{
    explicit HostWindow(juce::AudioProcessor& processor) : processor(processor)
    {
        editor.reset(processor.createEditorIfNeeded());
        holder.setSize(editor->getWidth(), editor->getHeight());
        holder.addAndMakeVisible(*editor);
        holder.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        holder.setVisible(true);
        runHostLoop(std::chrono::milliseconds(300));
    }

    ~HostWindow()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    /** The host's idle calls for a while. */
    void runHostLoop(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
        {
            loop->processPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
    juce::AudioProcessor& processor;
    juce::Component holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** What a host's toolkit does before any plug-in comes: its display connection interns the
    window manager's atoms (the framework looks them up without making them, and a display
    without a window manager has none until someone makes them), and X errors are said and passed
    over (Xlib's own handler would end the host). */
void startAsAHostsToolkitDoes()
{
    static Display* hostsDisplay = XOpenDisplay(nullptr);
    if (hostsDisplay == nullptr)
        return;
    for (const char* atom : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                             "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                             "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                             "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_MOTIF_WM_HINTS", "_NET_WM_ICON",
                             "_NET_WM_NAME", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS"})
        XInternAtom(hostsDisplay, atom, False);
    XSync(hostsDisplay, False);
    XSetErrorHandler([](Display* display, XErrorEvent* event) {
        char text[256] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        std::fprintf(stderr, "X error passed over: %s (request %d)\n", text, static_cast<int>(event->request_code));
        return 0;
    });
}

/** Runs body in a process of its own; answers how that process ended ("" when it exited 0). */
std::string inChildProcess(const std::function<void()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0)
    {
        startAsAHostsToolkitDoes();
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return "waitpid failed";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return {};
}

/** How the host ends the plug-in after its window was shown and closed. */
enum class Ending
{
    onTheHostsThread,             // the thread that showed the window (an LV2 host's cleanup)
    onAnotherHostThread,          // a worker of the host, the host's own thread idle
    underTheMessageManagerLock,   // the VST3 wrapper lets the processor go holding the lock
    whileTheMessageThreadWaits,   // a worker of the host, while the host's thread (the message
                                  // thread, another window of the plug-in open) waits for it
};

struct TeardownCase
{
    const char* name;
    Edition edition;
    Ending ending;
};

void PrintTo(const TeardownCase& c, std::ostream* out)
{
    *out << c.name;
}

const TeardownCase kCases[] = {
    {"InstrumentOnTheHostsThread", Edition::instrument, Ending::onTheHostsThread},
    {"EffectOnTheHostsThread", Edition::effect, Ending::onTheHostsThread},
    {"InstrumentOnAnotherHostThread", Edition::instrument, Ending::onAnotherHostThread},
    {"EffectUnderTheMessageManagerLock", Edition::effect, Ending::underTheMessageManagerLock},
    {"InstrumentWhileTheMessageThreadWaits", Edition::instrument, Ending::whileTheMessageThreadWaits},
};

/** One host's life of the plug-in: instantiated, prepared, its window shown and closed, ended
    as the case says. The last instance's end takes the framework down. */
void hostTheTeardown(const TeardownCase& c)
{
    auto instance = std::make_unique<WrapperInstance>(c.edition);
    {
        HostWindow window(*instance->processor);
    }
    // The plug-in's own message thread runs its messages again, the window not yet deleted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    switch (c.ending)
    {
    case Ending::onTheHostsThread:
        instance.reset();
        break;
    case Ending::onAnotherHostThread:
        std::thread([&] { instance.reset(); }).join();
        break;
    case Ending::underTheMessageManagerLock:
        std::thread([&] {
            // The wrapper's deleter: the processor goes with the lock held, the manager after it.
            // The message thread is held by the lock: nothing may wait for it.
            {
                const juce::MessageManagerLock lock;
                const auto started = std::chrono::steady_clock::now();
                instance->processor.reset();
                EXPECT_LT(std::chrono::steady_clock::now() - started,
                          std::chrono::milliseconds(LumivaneControllerBridge::kWindowHandOverMs))
                    << "the processor's end waited for the message thread it held";
            }
            instance.reset();
        }).join();
        break;
    case Ending::whileTheMessageThreadWaits:
    {
        // A second instance's window keeps this thread the message thread, and this thread
        // waits for the worker, running no message: the first instance's end must not wait
        // for it for ever.
        auto other = std::make_unique<WrapperInstance>(c.edition);
        auto otherWindow = std::make_unique<HostWindow>(*other->processor);
        const auto started = std::chrono::steady_clock::now();
        std::thread([&] { instance.reset(); }).join();
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(LumivaneControllerBridge::kWindowHandOverMs + 5000))
            << "the instance's end waited for the message thread";
        otherWindow.reset();
        other.reset();
        break;
    }
    }
}

class LumivaneWrapperTeardownTest : public ::testing::TestWithParam<TeardownCase>
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display: run under xvfb-run -a";
        char pattern[] = "/tmp/ql_teardown_test_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        home = made;
        ::setenv("HOME", made, 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    }

    void TearDown() override
    {
        if (!home.empty())
            std::system(("rm -rf '" + home + "'").c_str());
    }

    std::string home;
};

TEST_P(LumivaneWrapperTeardownTest, ThePlugInEndsWithoutACrashAfterItsWindowWasShown)
{
    // The framework is started and ended in the child only, as in a host that loads the plug-in.
    const std::string ended = inChildProcess([] { hostTheTeardown(GetParam()); });
    EXPECT_EQ(ended, "") << "the host process did not end cleanly";
}

INSTANTIATE_TEST_SUITE_P(Cases, LumivaneWrapperTeardownTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}   // namespace lumivane_wrapper_teardown_test
}   // namespace quorlane::test
