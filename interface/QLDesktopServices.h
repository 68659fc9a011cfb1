#pragma once
// What the plug-in asks of the desktop: open a web page, open a document, show a file.

#include <juce_core/juce_core.h>

namespace quorlane {

/** The desktop's services behind one seam: the interface opens web pages, documents and file
    locations only through the installed object (QLXdgDesktopServices in the plug-in, a recorder
    in tests). A target is always handed over as data: it is never run as a program and never
    passes through a shell.

    Threads: message thread. */
class QLDesktopServices
{
public:
    virtual ~QLDesktopServices();

    /** Opens a web address in the default browser; false when it is not one (see
        isWebAddress) or nothing could be started. Message thread. Allocates. */
    virtual bool openUrl(const juce::String& address) = 0;
    /** Opens an existing file or folder, given by an absolute path, with the application the
        desktop associates with it; false otherwise. Message thread. Allocates. */
    virtual bool openFile(const juce::File& file) = 0;
    /** Shows the folder that holds the file in the file manager; false when it does not exist or
        nothing could be started. Message thread. Allocates. */
    virtual bool revealFile(const juce::File& file) = 0;

    /** True for an address a browser may be given: an "http://", "https://" or "file://"
        scheme (any case) followed by at least one byte, and no blank or control character.
        Any thread. Never allocates. */
    static bool isWebAddress(const juce::String& address) noexcept;
};

}   // namespace quorlane
