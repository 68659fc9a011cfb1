#include "interface/QLDesktopServices.h"

#include <cstring>

namespace quorlane {

QLDesktopServices::~QLDesktopServices() = default;

bool QLDesktopServices::isWebAddress(const juce::String& address) noexcept
{
    // Only the schemes of web pages and local help files: any other scheme would reach whatever
    // handler the desktop has for it, which is not what a help or web link asks for.
    static constexpr const char* kSchemes[] = {"http://", "https://", "file://"};
    bool schemeFound = false;
    for (const char* scheme : kSchemes)
    {
        const int length = static_cast<int>(std::strlen(scheme));
        if (address.length() > length && address.startsWithIgnoreCase(scheme))
            schemeFound = true;
    }
    if (!schemeFound)
        return false;
    for (auto p = address.getCharPointer(); !p.isEmpty(); ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return false;
    return true;
}

}   // namespace quorlane
