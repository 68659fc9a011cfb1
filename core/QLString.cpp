/*
 * Implements the byte string. Every path that stores text ends in assignBytes or appendBytes. Each
 * of these first copies out a source lying inside the buffer, then grows the buffer through
 * increaseStorage, then writes the bytes and a trailing NUL. Reads check positions against length
 * and treat a null buffer as the empty text. getSubstring, toLower and getAsciiSafeVersion build
 * new shared strings through AssignFrom.
 */
#include "core/QLString.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace quorlane {

namespace {
// This is the longest text that is stored; longer assigns and appends leave the string unchanged.
// Subtracting 257 keeps the largest growth step (length + 256, plus the NUL in increaseStorage)
// within int32.
constexpr std::int64_t kMaxLength = std::numeric_limits<std::int32_t>::max() - 257;
}   // namespace

QLString::QLString() = default;

QLString::QLString(int n)
{
    if (n > 0)
    {
        // Exactly n bytes here, and capacity counts the NUL. assignBytes asks for n + 1, so a text
        // fits only when n + 1 < capacity and otherwise grows.
        storage = new char[static_cast<std::size_t>(n)];
        storage[0] = '\0';
        capacity = n;
    }
}

QLString::QLString(const char* text)
{
    AssignFrom(text);
}

QLString::QLString(const QLString& other)
{
    // Only the bytes up to the other's first NUL are copied. A source without storage gives the
    // empty string and allocates nothing.
    AssignFrom(other.storage);
}

QLString::~QLString()
{
    delete[] storage;
}

const char* QLString::getClassName() const
{
    return "QLString";
}

QLSmartPtr<QLString> QLString::boostCopy() const
{
    return QLSmartPtr<QLString>(ptrCopy());
}

QLString* QLString::ptrCopy() const
{
    return new QLString(*this);
}

int QLString::getAsci(char* dst) const
{
    // Copies length + 1 bytes: the text and its terminating NUL.
    if (dst != nullptr && storage != nullptr)
        std::memcpy(dst, storage, static_cast<std::size_t>(length) + 1);
    return 1;
}

char* QLString::getStorage() const
{
    return storage;
}

std::int64_t QLString::getValueInt64() const
{
    return getValueInt32();
}

std::int32_t QLString::getValueInt32() const
{
    if (storage == nullptr)
        return 0;
    // atoi is strtol narrowed to int; strtol saturates on overflow and the narrowing wraps,
    // both defined, where atoi itself leaves overflow undefined.
    return static_cast<std::int32_t>(std::strtol(storage, nullptr, 10));
}

double QLString::getValueFloat64() const
{
    if (storage == nullptr)
        return 0.0;
    return std::strtod(storage, nullptr);
}

char QLString::getCharAt(int i) const
{
    if (storage == nullptr || i < 0 || i >= length)
        return '\0';
    return storage[i];
}

QLSmartPtr<QLString> QLString::getSubstring(int start, int n) const
{
    QLSmartPtr<QLString> result(new QLString(""));
    // The sum is taken in 64 bits so start + n cannot overflow int. For example, with length 5 and
    // start 3, n 2 copies bytes 3 and 4, while n 3 gives the empty string.
    if (storage != nullptr && start >= 0 && n > 0 && static_cast<std::int64_t>(start) + n <= length)
        result->AssignFrom(storage + start, n);
    return result;
}

QLSmartPtr<QLString> QLString::getAsciiSafeVersion() const
{
    QLSmartPtr<QLString> result(new QLString(""));
    if (storage == nullptr || length == 0)
        return result;
    // Kept bytes are gathered first so the result is assigned once. When none are kept, AssignFrom
    // with 0 bytes leaves the empty text.
    std::vector<char> kept;
    kept.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const auto c = static_cast<unsigned char>(storage[i]);
        if (c == 10 || (c >= 32 && c <= 126))
            kept.push_back(static_cast<char>(c));
    }
    result->AssignFrom(kept.data(), static_cast<int>(kept.size()));
    return result;
}

QLString& QLString::operator=(const QLString& other)
{
    AssignFrom(other);
    return *this;
}

bool QLString::operator<(const QLString& other) const
{
    const int shorter = length < other.length ? length : other.length;
    for (int i = 0; i < shorter; ++i)
    {
        // Signed on purpose: bytes 128 to 255 sort before ASCII, the order lists were kept in.
        const auto a = static_cast<std::int8_t>(storage[i]);
        const auto b = static_cast<std::int8_t>(other.storage[i]);
        if (a != b)
            return a < b;
    }
    return length < other.length;
}

bool QLString::operator>(const QLString& other) const
{
    return !(*this < other);
}

int QLString::getLength() const
{
    return length;
}

int QLString::compareTo(const QLSmartPtr<QLString>& other) const
{
    // The lengths are compared first so memcmp reads only inside both texts. Two empty strings
    // that have buffers compare equal, since memcmp of 0 bytes answers 0.
    if (!other || storage == nullptr || other->storage == nullptr || length != other->length)
        return 0;
    return std::memcmp(storage, other->storage, static_cast<std::size_t>(length)) == 0 ? 1 : 0;
}

int QLString::compareTo(const char* text) const
{
    if (text == nullptr || storage == nullptr || QLString::strlen(text) != length)
        return 0;
    return std::memcmp(storage, text, static_cast<std::size_t>(length)) == 0 ? 1 : 0;
}

int QLString::compareSubstring(const char* text, int pos) const
{
    if (text == nullptr || storage == nullptr || pos < 0)
        return 0;
    const int n = QLString::strlen(text);
    // Checked in 64 bits. For example, pos 3 with a 4-byte text needs a length of at least 7.
    if (static_cast<std::int64_t>(pos) + n > length)
        return 0;
    return std::memcmp(storage + pos, text, static_cast<std::size_t>(n)) == 0 ? 1 : 0;
}

int QLString::findNextCharIndex(char ch, int from) const
{
    if (storage == nullptr || from < 0 || from >= length)
        return -1;
    // Only the text part is searched, never the NUL or the spare capacity beyond it.
    const void* found = std::memchr(storage + from, ch, static_cast<std::size_t>(length - from));
    return found == nullptr ? -1 : static_cast<int>(static_cast<const char*>(found) - storage);
}

void QLString::append(const char* text)
{
    if (text == nullptr)
        return;
    appendBytes(text, QLString::strlen(text));
}

void QLString::append(const QLSmartPtr<QLString>& other)
{
    if (other)
        append(other->storage);
}

void QLString::append(const char* text, int n)
{
    if (storage == nullptr || text == nullptr || n <= 0)
        return;
    appendBytes(text, n);
}

void QLString::truncate(int n)
{
    // The text only shortens: the buffer and capacity stay, so later appends reuse them.
    if (n >= 0 && n < length)
    {
        length = n;
        storage[n] = '\0';
    }
}

void QLString::AssignFrom(const char* text)
{
    if (text == nullptr)
    {
        clearText();
        return;
    }
    assignBytes(text, QLString::strlen(text));
}

void QLString::AssignFrom(const char* text, int n)
{
    if (text == nullptr || n <= 0)
    {
        clearText();
        return;
    }
    assignBytes(text, n);
}

void QLString::AssignFrom(const QLString& other)
{
    AssignFrom(other.storage);
}

void QLString::increaseStorage(int c)
{
    if (c < capacity || c < 0)
        return;
    // The new buffer holds c + 1 bytes while capacity records c. Only the old text (length bytes)
    // is carried over and terminated again.
    char* grown = new char[static_cast<std::size_t>(c) + 1];
    if (storage != nullptr && length > 0)
    {
        std::memcpy(grown, storage, static_cast<std::size_t>(length));
        grown[length] = '\0';
    }
    else
    {
        grown[0] = '\0';
    }
    delete[] storage;
    storage = grown;
    capacity = c;
}

QLSmartPtr<QLString> QLString::toLower() const
{
    QLSmartPtr<QLString> result(new QLString(""));
    if (storage == nullptr || length == 0)
        return result;
    result->AssignFrom(storage, length);
    // Folding happens in place on the copy. Only the bytes A to Z change, so the length stays the
    // same.
    char* s = result->storage;
    for (int i = 0; i < length; ++i)
        if (s[i] >= 'A' && s[i] <= 'Z')
            s[i] = static_cast<char>(s[i] + ('a' - 'A'));
    return result;
}

int QLString::containsSubstringNoCase(const QLString* pattern) const
{
    if (pattern == nullptr)
        return -1;
    const QLSmartPtr<QLString> lowered = pattern->toLower();
    // The pattern is lowered once. Each byte of this text is folded during comparison, so the text
    // itself is never copied.
    const int n = lowered->length;
    if (n == 0)
        return 0;
    if (storage == nullptr)
        return -1;
    const char* p = lowered->storage;
    // The loop runs while at least n bytes remain from i. For example, length 5 with a 2-byte
    // pattern tries i = 0 to 3.
    for (int i = 0; length - i >= n; ++i)
    {
        int k = 0;
        for (; k < n; ++k)
        {
            const char c = storage[i + k];
            // Only the letters A to Z fold onto a to z: adding 32 to any byte would let a blank
            // match '@' and '[' match '{'.
            const bool folded = c >= 'A' && c <= 'Z' && c + ('a' - 'A') == p[k];
            if (c != p[k] && !folded)
                break;
        }
        if (k == n)
            return i;
    }
    return -1;
}

int QLString::strlen(const char* text)
{
    if (text == nullptr)
        return -1;
    return static_cast<int>(std::strlen(text));
}

char* QLString::strcpy(char* dst, const char* src)
{
    if (dst == nullptr || src == nullptr)
        return nullptr;
    return std::strcpy(dst, src);
}

bool QLString::isInStorage(const char* p) const
{
    if (storage == nullptr || p == nullptr)
        return false;
    // std::less and std::less_equal give a total order even for pointers into other arrays. The
    // range covers the whole capacity, not just the text.
    std::less_equal<const char*> le;
    std::less<const char*> lt;
    return le(storage, p) && lt(p, storage + capacity);
}

void QLString::clearText()
{
    length = 0;
    if (storage != nullptr)
        storage[0] = '\0';
}

void QLString::assignBytes(const char* text, int n)
{
    if (n > kMaxLength)
        return;
    // The text may lie in this string's buffer, which growing frees: copy it out first.
    std::vector<char> own;
    if (isInStorage(text))
    {
        own.assign(text, text + n);
        text = own.data();
    }
    // Grown before the new length is set, so that only the old text is carried over.
    increaseStorage(n + 1);
    std::memcpy(storage, text, static_cast<std::size_t>(n));
    storage[n] = '\0';
    length = n;
}

void QLString::appendBytes(const char* text, int n)
{
    if (static_cast<std::int64_t>(length) + n > kMaxLength)
        return;
    std::vector<char> own;
    // This is the same aliasing guard as in assignBytes. Appending part of this string's own text
    // would otherwise read from the buffer that growing frees.
    if (isInStorage(text))
    {
        own.assign(text, text + n);
        text = own.data();
    }
    // Small appends grow by 256 to leave room for later ones. For example, length 10, capacity 20
    // and 15 bytes to append: 25 >= 20, so capacity becomes 266.
    if (static_cast<std::int64_t>(length) + n >= capacity)
        increaseStorage(n <= 255 ? length + 256 : length + n + 1);
    std::memcpy(storage + length, text, static_cast<std::size_t>(n));
    // The length is raised only after the bytes are in place, and the NUL then goes right after
    // the new text.
    length += n;
    storage[length] = '\0';
}

}   // namespace quorlane
