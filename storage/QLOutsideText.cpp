/*
 * Turns bytes from outside into juce::String and juce::File values only after their UTF-8 has been
 * checked or repaired. Every path into JUCE text goes through juceText, which refuses empty input
 * and input longer than an int can count. Paths are normalised by name in resolvedPath before JUCE
 * parses them. ql_childrenOf lists a folder with POSIX calls and drops names that are not
 * well-formed before they can become JUCE text.
 */
#include "storage/QLOutsideText.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/QLUtf8.h"

namespace quorlane {

namespace {

// juce::String::fromUTF8 takes an int byte count, so more bytes than this cannot be passed to it.
constexpr std::size_t kMaxJuceBytes = static_cast<std::size_t>(std::numeric_limits<int>::max());

/** JUCE text of well-formed UTF-8 bytes without a NUL. */
juce::String juceText(const char* bytes, std::size_t n)
{
    if (n == 0 || n > kMaxJuceBytes)
        return {};
    return juce::String::fromUTF8(bytes, static_cast<int>(n));
}

/** The absolute path with every empty, "." and ".." segment resolved by name; ".." at the root
    stays at the root. Each byte is appended once and dropped at most once: linear. */
std::string resolvedPath(const char* bytes, std::size_t n)
{
    std::string path;
    path.reserve(n);
    for (std::size_t i = 0; i < n;)
    {
        while (i < n && bytes[i] == '/')
            ++i;
        const std::size_t start = i;
        while (i < n && bytes[i] != '/')
            ++i;
        const std::size_t length = i - start;
        // Empty segments (from "//") and "." add nothing. For example, "/a//./b/../c" gives "/a",
        // then "/a/b", then "/a" again, and finally "/a/c".
        if (length == 0 || (length == 1 && bytes[start] == '.'))
            continue;
        if (length == 2 && bytes[start] == '.' && bytes[start + 1] == '.')
        {
            // A non-empty path always starts with '/', so rfind finds the slash before the last
            // segment and the resize drops that segment. For "/.." the path is still empty and
            // stays empty, and the root is returned.
            path.resize(path.empty() ? 0 : path.rfind('/'));
            continue;
        }
        path += '/';
        path.append(bytes + start, length);
    }
    return path.empty() ? std::string("/") : path;
}

}   // namespace

juce::String ql_textFromBytes(const char* bytes, std::size_t n)
{
    const std::string text = ql_wellFormedUtf8(bytes, n);
    return juceText(text.data(), text.size());
}

juce::String ql_textFromBytes(const char* text)
{
    return text != nullptr ? ql_textFromBytes(text, std::strlen(text)) : juce::String();
}

juce::String ql_textFromBytes(const QLSmartPtr<QLString>& text)
{
    // A length of zero or below is refused before the cast, because a negative int would become a
    // huge size_t.
    if (!text || text->getStorage() == nullptr || text->getLength() <= 0)
        return {};
    return ql_textFromBytes(text->getStorage(), static_cast<std::size_t>(text->getLength()));
}

bool ql_wellFormedTextFromBytes(const char* bytes, std::size_t n, juce::String& text)
{
    // The text is cleared first, so every false result leaves it empty.
    text = {};
    if (n == 0)
        return true;
    // An embedded NUL is refused because the JUCE text would end there and not come back byte for
    // byte.
    if (bytes == nullptr || n > kMaxJuceBytes || std::memchr(bytes, 0, n) != nullptr || !ql_isWellFormedUtf8(bytes, n))
        return false;
    text = juceText(bytes, n);
    return true;
}

bool ql_fileFromPathBytes(const char* bytes, std::size_t n, juce::File& file)
{
    file = juce::File();
    // Requiring '/' first also refuses a path that starts with "~" and any relative path.
    if (bytes == nullptr || n == 0 || n > kQLMaxPathBytes || bytes[0] != '/' || std::memchr(bytes, 0, n) != nullptr
        || !ql_isWellFormedUtf8(bytes, n))
        return false;
    // The result starts with '/' and is no longer than n, so juceText never answers the empty text
    // here.
    const std::string path = resolvedPath(bytes, n);
    file = juce::File(juceText(path.data(), path.size()));
    return true;
}

bool ql_fileFromPathText(const juce::String& path, juce::File& file)
{
    const char* bytes = path.toRawUTF8();
    // strlen stops at the first NUL of the JUCE text, so only the bytes up to that point are
    // checked.
    return ql_fileFromPathBytes(bytes, std::strlen(bytes), file);
}

std::vector<juce::File> ql_childrenOf(const juce::File& folder, QLChildKind kind, const char* wildcard)
{
    std::vector<juce::File> children;
    DIR* listing = folder != juce::File() ? ::opendir(folder.getFullPathName().toRawUTF8()) : nullptr;
    if (listing == nullptr)
        return children;
    while (const dirent* entry = ::readdir(listing))
    {
        const char* name = entry->d_name;
        const std::size_t length = std::strlen(name);
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || !ql_isWellFormedUtf8(name, length)
            || ::fnmatch(wildcard, name, FNM_CASEFOLD) != 0)
            continue;
        struct stat info
        {};
        // Folders are checked without following links, so a link to a folder is not listed. Files
        // are checked through links, so a link to a regular file is listed.
        const int flags = kind == QLChildKind::folders ? AT_SYMLINK_NOFOLLOW : 0;
        // An entry that cannot be examined, for example one removed after readdir returned it, is
        // skipped.
        if (::fstatat(::dirfd(listing), name, &info, flags) != 0)
            continue;
        if (kind == QLChildKind::files ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode))
            children.push_back(folder.getChildFile(juceText(name, length)));
    }
    ::closedir(listing);
    // The list is sorted by juce::File's own comparison of full paths; readdir gives no order of
    // its own.
    std::sort(children.begin(), children.end());
    return children;
}

}   // namespace quorlane
