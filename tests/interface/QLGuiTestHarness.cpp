#include "tests/interface/QLGuiTestHarness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace quorlane::test {

void internWindowManagerAtoms();   // QLGuiTestDisplay.cpp

namespace {

juce::File homeFolder;

/** A host's way with X errors: a request about a window the window manager has just destroyed
    (it reparents and frames every new window, and may be quick about it) is said and passed
    over. Xlib's default handler would end the program; JUCE installs a handler like this one
    only in a stand-alone application, and a host has its own. */
int passOverXError(Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error passed over: %s (request %d)\n", text, static_cast<int>(event->request_code));
    return 0;
}

// Settings, caches and fonts' state go to a fresh folder, never the user's; JUCE's GUI is up for
// the whole program, as the plug-in host would have it.
class QLGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/ql_gui_test_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        homeFolder = juce::File(made);
        const juce::File config = homeFolder.getChildFile(".config");
        ASSERT_TRUE(config.createDirectory());
        ::setenv("HOME", made, 1);
        ::setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_DATA_HOME", homeFolder.getChildFile(".local/share").getFullPathName().toRawUTF8(), 1);
        internWindowManagerAtoms();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        XSetErrorHandler(&passOverXError);
    }

    void TearDown() override
    {
        gui.reset();
        homeFolder.deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QLGuiEnvironment());

}   // namespace

bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() - start > static_cast<juce::uint32>(timeoutMs))
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return true;
}

void pumpMessages()
{
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([arrived] { arrived->store(true); });
    pumpMessagesUntil([&] { return arrived->load(); });
}

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool windowHasTheKeyboard(const juce::Component& component)
{
    juce::ComponentPeer* peer = component.getPeer();
    return peer != nullptr && peer->isFocused();
}

juce::Image paintComponent(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, std::max(1, component.getWidth()), std::max(1, component.getHeight()), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

juce::File testHomeFolder()
{
    return homeFolder;
}

}   // namespace quorlane::test
