#pragma once
// Whether the user holds Shift while the plug-in starts (the request for an application reset).

namespace quorlane {

/** Asks the X server for the pointer's modifier state on a connection of its own (opened and
    closed per query; libX11 is loaded at run time, so nothing links it). No display, no
    libX11 or a refused connection answer "not held". Stateless.
    Threads: any thread (the connection is its own). Allocates; may wait for the X server. */
class QLStartupKeyChecker
{
public:
    /** True while Shift is held. */
    static bool isBootModifierKeyDown();
};

}   // namespace quorlane
