// JUCE looks a few window-manager atoms up without creating them and then sets window
// properties with whatever it got; on a bare X server (Xvfb without a window manager) they do
// not exist yet, the property call fails with BadAtom and the program dies. The window tests
// intern them first, on a connection kept open for the whole run (a server that loses its last
// client forgets its atoms), which gives JUCE what any desktop has. X11's headers stay in this
// file: their macros clash with JUCE's and GoogleTest's names. The same connection hands the
// keyboard to a window as a window manager does.

#include <cstdlib>

#include <X11/Xlib.h>

namespace quorlane::test {

namespace {

Display* keptOpen = nullptr;

}   // namespace

void internWindowManagerAtoms()
{
    const char* name = std::getenv("DISPLAY");
    if (keptOpen != nullptr || name == nullptr || *name == '\0')
        return;
    keptOpen = XOpenDisplay(nullptr);
    if (keptOpen == nullptr)
        return;
    static const char* const atoms[] = {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                                        "WM_STATE", "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                        "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
                                        "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                        "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_MOTIF_WM_HINTS",
                                        "_NET_WM_ICON", "_NET_WM_NAME", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS"};
    for (const char* atom : atoms)
        XInternAtom(keptOpen, atom, False);
    XSync(keptOpen, False);
}

void handKeyboardTo(unsigned long window)
{
    if (keptOpen == nullptr)
        return;
    XSetInputFocus(keptOpen, static_cast<Window>(window), RevertToParent, CurrentTime);
    XSync(keptOpen, False);
}

}   // namespace quorlane::test
