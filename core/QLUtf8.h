#pragma once
// UTF-8 as it comes from outside (files, chunks, state blocks, settings, MIDI): checked and made
// well-formed before any code that decodes it sees it.

#include <cstddef>
#include <string>

namespace quorlane {

/** True when the n bytes are well-formed UTF-8 as Unicode defines it: every sequence is the
    shortest for its code point (no overlong forms such as C0 A9 for ')'), no surrogate
    halves (U+D800 to U+DFFF), nothing above U+10FFFF, no sequence cut short. Text that passes
    decodes and encodes back to the very same bytes; stores that keep text read and written
    by different code (a decoder and an encoder) check it, so that both agree byte for byte.
    Null with n 0 passes. One pass over the bytes. Any thread. Never allocates. */
bool ql_isWellFormedUtf8(const char* bytes, std::size_t n) noexcept;

/** The text of the n bytes up to the first NUL (all n when there is none) as well-formed UTF-8:
    each ill-formed part becomes one U+FFFD (EF BF BD). A part is Unicode's maximal subpart: the
    longest start of a well-formed sequence, or one byte that starts none, so "\xE2\x82(" gives
    U+FFFD '(' and "\xC0\xA9" gives two U+FFFD. Well-formed text comes back unchanged. The result
    holds at most 3 × n bytes; one pass over the bytes. Null gives the empty text. Any thread.
    Allocates. */
std::string ql_wellFormedUtf8(const char* bytes, std::size_t n);

}   // namespace quorlane
