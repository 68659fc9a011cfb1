#pragma once
// The desktop services of a Linux desktop, through xdg-open.

#include <vector>

#include <sys/types.h>

#include "interface/QLDesktopServices.h"

namespace quorlane {

/** Opens pages, documents and folders with the desktop's "xdg-open", found on PATH and started
    directly (posix_spawn, no shell) with the target as its one argument, standard streams on
    /dev/null. JUCE's own launchers are not used: on Linux they build a shell command from the
    target and run an executable target itself.

    A request answers true once xdg-open has been started; whether the desktop then finds an
    application is its business. xdg-open may stay until the application it started exits (on
    a desktop without a session helper), so it is never waited for: finished ones are collected
    without blocking at the next request and when this object is destroyed.

    Threads: message thread. Every call allocates. */
class QLXdgDesktopServices : public QLDesktopServices
{
public:
    QLXdgDesktopServices();
    ~QLXdgDesktopServices() override;

    bool openUrl(const juce::String& address) override;
    bool openFile(const juce::File& file) override;
    bool revealFile(const juce::File& file) override;

private:
    bool launch(const juce::String& target);
    void collectFinished();

    std::vector<pid_t> started;   // xdg-open processes not yet collected

    JUCE_DECLARE_NON_COPYABLE(QLXdgDesktopServices)
};

}   // namespace quorlane
