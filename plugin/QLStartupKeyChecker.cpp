/*
 * Reports whether Shift is held by asking the X server for the pointer's modifier mask, with
 * libX11 loaded through dlopen so the library is needed only at run time. Each failure returns
 * false: no DISPLAY, no library, a missing symbol, a refused connection or a failed query. The
 * library handle is closed on every path after it was opened, and the display connection is opened
 * and closed within the one call.
 */
#include "plugin/QLStartupKeyChecker.h"

#include <cstdlib>

#include <dlfcn.h>

namespace quorlane {

namespace {

// The few Xlib entry points the query needs, with Xlib's own types reduced to what is passed.
using XDisplay = void;
using XWindow = unsigned long;
using OpenDisplayFn = XDisplay* (*) (const char*);
using CloseDisplayFn = int (*)(XDisplay*);
using DefaultRootWindowFn = XWindow (*)(XDisplay*);
using QueryPointerFn = int (*)(XDisplay*, XWindow, XWindow*, XWindow*, int*, int*, int*, int*, unsigned int*);
// ShiftMask of the X protocol is bit 0 of the modifier mask that the query's last out-parameter
// returns.
constexpr unsigned int kShiftMask = 1u << 0;

}   // namespace

bool QLStartupKeyChecker::isBootModifierKeyDown()
{
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, so no connection is attempted and the answer is "not
    // held".
    if (display == nullptr || *display == '\0')
        return false;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    auto openDisplay = reinterpret_cast<OpenDisplayFn>(dlsym(x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplayFn>(dlsym(x11, "XCloseDisplay"));
    auto rootWindow = reinterpret_cast<DefaultRootWindowFn>(dlsym(x11, "XDefaultRootWindow"));
    auto queryPointer = reinterpret_cast<QueryPointerFn>(dlsym(x11, "XQueryPointer"));
    bool held = false;
    if (openDisplay != nullptr && closeDisplay != nullptr && rootWindow != nullptr && queryPointer != nullptr)
    {
        // A null name makes XOpenDisplay use DISPLAY, which was checked above.
        if (XDisplay* connection = openDisplay(nullptr))
        {
            XWindow root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            // The mask is read only when the query returns nonzero; otherwise held keeps its
            // false.
            if (queryPointer(connection, rootWindow(connection), &root, &child, &rootX, &rootY, &x, &y, &mask) != 0)
                held = (mask & kShiftMask) != 0;
            closeDisplay(connection);
        }
    }
    dlclose(x11);
    return held;
}

}   // namespace quorlane
