#include "core/QLUtf8.h"

#include <cstring>

namespace quorlane {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";   // U+FFFD
constexpr std::size_t kReplacementBytes = sizeof kReplacement - 1;

/** Of the remaining (> 0) bytes at p, whose first is 0x80 or above: the length of the
    well-formed sequence that starts there, or 0 with subpart set to the length of the ill-formed
    part to replace (1 to 3 bytes, never more than remaining). Never reads past remaining. */
std::size_t sequenceAt(const unsigned char* p, std::size_t remaining, std::size_t& subpart) noexcept
{
    // The range of the second byte narrows for the leads whose shortest forms and surrogates
    // would otherwise slip through (Unicode's table of well-formed sequences).
    const unsigned char lead = p[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    }
    else
    {
        subpart = 1;   // a continuation byte, C0, C1 or F5 and above
        return 0;
    }
    std::size_t k = 1;
    for (; k < length && k < remaining; ++k)
    {
        if (p[k] < low || p[k] > high)
            break;
        low = 0x80;
        high = 0xBF;
    }
    if (k == length)
        return length;
    subpart = k;
    return 0;
}

}   // namespace

bool ql_isWellFormedUtf8(const char* bytes, std::size_t n) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n;)
    {
        if (p[i] < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t subpart = 0;
        const std::size_t length = sequenceAt(p + i, n - i, subpart);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string ql_wellFormedUtf8(const char* bytes, std::size_t n)
{
    std::string text;
    if (bytes == nullptr || n == 0)
        return text;
    if (const void* nul = std::memchr(bytes, 0, n))
        n = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
    text.reserve(n);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t kept = 0;   // start of the well-formed run not yet copied
    for (std::size_t i = 0; i < n;)
    {
        if (p[i] < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t subpart = 0;
        const std::size_t length = sequenceAt(p + i, n - i, subpart);
        if (length != 0)
        {
            i += length;
            continue;
        }
        text.append(bytes + kept, i - kept);
        text.append(kReplacement, kReplacementBytes);
        i += subpart;
        kept = i;
    }
    text.append(bytes + kept, n - kept);
    return text;
}

}   // namespace quorlane
