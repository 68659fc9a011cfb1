#pragma once
// The one way bytes from outside (bank files, chunks, state blocks, presets, XML, settings, MIDI,
// the environment, the command line) become JUCE text and files.
//
// JUCE trusts its strings to be well-formed UTF-8: String(CharPointer_UTF8) sizes its buffer by
// the decoded length and then copies the raw bytes, so an overlong form writes past the buffer,
// and later copies of a string that holds one do the same. Nothing reaches a juce::String or a
// juce::File without passing through here.

#include <cstddef>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLSmartPtr.h"
#include "core/QLString.h"

namespace quorlane {

/** The longest path taken from outside, in bytes: Linux's PATH_MAX less its NUL. No longer path
    names a file that can be opened. */
constexpr std::size_t kQLMaxPathBytes = 4095;

/** The text of the n bytes up to the first NUL, with every ill-formed part replaced by U+FFFD
    (ql_wellFormedUtf8). For names, descriptions and messages: what is shown. Null, n 0, or more
    than a JUCE string can hold give the empty text. Linear in n. Any thread. Allocates. */
juce::String ql_textFromBytes(const char* bytes, std::size_t n);

/** As ql_textFromBytes, for a NUL-terminated text (null gives the empty text). */
juce::String ql_textFromBytes(const char* text);

/** As ql_textFromBytes, for a string's text (the empty text for none). */
juce::String ql_textFromBytes(const QLSmartPtr<QLString>& text);

/** The n bytes as JUCE text only when they are well-formed UTF-8 without a NUL: else false and
    the empty text. For what must come back byte for byte (keys, stored values). Linear in n.
    Any thread. Allocates. */
bool ql_wellFormedTextFromBytes(const char* bytes, std::size_t n, juce::String& text);

/** The file an absolute path from outside names: false (and the non-existent file) unless the n
    bytes are well-formed UTF-8 without a NUL, at most kQLMaxPathBytes long and start with '/'.
    Repeated separators, "." and ".." are resolved here by name in one pass ("//x" and "/.."
    as Linux takes them: "/x" and "/"), so that JUCE's own parsing, quadratic in the number of
    ".." and blind to the length, only ever meets a plain path.
    A path starting with "~" is refused: it would look up a user. Linear in n. Any thread.
    Allocates. */
bool ql_fileFromPathBytes(const char* bytes, std::size_t n, juce::File& file);

/** As ql_fileFromPathBytes, for a path already held as JUCE text (read from the settings). */
bool ql_fileFromPathText(const juce::String& path, juce::File& file);

/** What ql_childrenOf lists. */
enum class QLChildKind
{
    files,     ///< regular files, also through a link (as the folder's listing shows them)
    folders,   ///< folders that are not links (a link may lead back up)
};

/** The children of folder of that kind whose names match the wildcard (as JUCE's own listing
    matches, case folded), sorted by name. A name that is not well-formed UTF-8 is left out:
    JUCE's listing would copy it into a juce::String and write past the buffer. Linear in the
    number of entries and the length of their names, plus the sort. Any thread. Allocates. */
std::vector<juce::File> ql_childrenOf(const juce::File& folder, QLChildKind kind, const char* wildcard);

}   // namespace quorlane
