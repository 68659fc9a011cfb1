#pragma once
// The system's own byte string.

#include <cstddef>
#include <cstdint>

#include "core/QLSmartPtr.h"
#include "core/QLUtf8.h"

namespace quorlane {

class QLRiffPacker;

/** Byte string: a NUL-terminated buffer (null while nothing was ever stored), its capacity
    and the length of the text. Bytes are not interpreted, except where a method names
    letters A to Z or printable ASCII. Positions are checked: out-of-range and negative
    positions give the empty string, -1 or 0 as each method states, never a read outside the
    buffer.

    The virtual operations keep this order. Threads: not locked; one string is used by one
    thread at a time. Methods that store text may allocate; reads never allocate. */
class QLString
{
public:
    /** The empty string without storage. Never allocates. */
    QLString();
    /** Capacity n: when n > 0 a buffer of n bytes holding the empty text, else no storage. */
    explicit QLString(int n);
    /** A copy of the text; null gives the empty string. Allocates. */
    QLString(const char* text);
    /** A copy of the other's text up to its first NUL. Allocates. */
    QLString(const QLString& other);
    /** The text of a string chunk, as setRiff. Allocates. */
    explicit QLString(QLSmartPtr<QLRiffPacker> chunk);

    //==== virtual operations, in slot order ====
    virtual ~QLString();
    /** "QLString". */
    virtual const char* getClassName() const;
    /** ptrCopy() in a new shared pointer. Allocates. */
    virtual QLSmartPtr<QLString> boostCopy() const;
    /** A new heap copy. Allocates. */
    virtual QLString* ptrCopy() const;
    /** A new chunk with the given id; a non-empty text is its one child 'str ' holding the
        text's bytes without the NUL. Allocates. */
    virtual QLSmartPtr<QLRiffPacker> getRiff(std::uint32_t id) const;
    /** The text becomes the data of the chunk's first 'str ' child (empty without one). */
    virtual void setRiff(QLSmartPtr<QLRiffPacker> chunk);
    /** Copies the text with its NUL into dst when both exist; answers 1. The caller sizes dst
        (getLength() + 1 bytes). */
    virtual int getAsci(char* dst) const;
    /** The buffer; null when nothing was ever stored. Never allocates. */
    virtual char* getStorage() const;
    /** The int32 conversion of getValueInt32 widened to 64 bits. */
    virtual std::int64_t getValueInt64() const;
    /** The text as a decimal integer: the atoi conversion, i.e. the C library's long
        conversion narrowed to int32, so values outside int32 wrap as atoi's do (defined here,
        where atoi leaves them undefined); 0 without storage. Never allocates. */
    virtual std::int32_t getValueInt32() const;
    /** The text as a double (atof conversion); 0 without storage. */
    virtual double getValueFloat64() const;
    /** Byte i; 0 when i is not in [0, length). Never allocates. */
    virtual char getCharAt(int i) const;
    /** A new string holding the n characters from start when start >= 0, n >= 0 and
        length >= start + n; otherwise the empty string. Allocates. */
    virtual QLSmartPtr<QLString> getSubstring(int start, int n) const;
    /** A new string that keeps only the newline (byte 10) and the bytes 32 to 126. Allocates. */
    virtual QLSmartPtr<QLString> getAsciiSafeVersion() const;
    /** AssignFrom(other). */
    virtual QLString& operator=(const QLString& other);
    /** Lexicographic over the shorter length with bytes compared as signed 8-bit values
        (bytes 128 to 255 sort first); a prefix sorts before the longer text; equal is not less.
        Never allocates. */
    virtual bool operator<(const QLString& other) const;
    /** Not operator<, so also true for equal texts. Never allocates. */
    virtual bool operator>(const QLString& other) const;
    virtual int getLength() const;
    /** 1 when both texts are byte for byte equal, else 0; a string without storage or an
        empty pointer equals nothing. Never allocates. */
    virtual int compareTo(const QLSmartPtr<QLString>& other) const;
    /** 1 when the text equals text byte for byte, else 0 (also for null or without storage).
        Never allocates. */
    virtual int compareTo(const char* text) const;
    /** 1 when the string holds text starting at index pos, else 0 (also for a null text, a
        negative pos or a string without storage). Never allocates. */
    virtual int compareSubstring(const char* text, int pos) const;
    /** Index of the first ch at or after from; -1 when there is none or from is not in
        [0, length). Never allocates. */
    virtual int findNextCharIndex(char ch, int from) const;
    /** Appends a NUL-terminated text; null changes nothing. Allocates when it grows. */
    virtual void append(const char* text);
    /** Appends the other's text; an empty pointer appends nothing. */
    virtual void append(const QLSmartPtr<QLString>& other);
    /** Appends n bytes (the text may lie in this string); nothing for a null text, n <= 0 or
        a string without storage. Allocates when it grows. */
    virtual void append(const char* text, int n);
    /** Cuts the text to n characters when 0 <= n < length. Never allocates. */
    virtual void truncate(int n);
    /** Copies a NUL-terminated text; null gives the empty text (the buffer keeps its capacity).
        The text may lie in this string. Allocates when it grows. */
    virtual void AssignFrom(const char* text);
    /** Copies n bytes and puts a NUL after them (the text may lie in this string); a null
        text or n <= 0 gives the empty text. Allocates when it grows. */
    virtual void AssignFrom(const char* text, int n);
    /** Copies the other's text up to its first NUL. Allocates when it grows. */
    virtual void AssignFrom(const QLString& other);
    /** Nothing when c < capacity; otherwise a buffer of c + 1 bytes replaces the old one,
        capacity = c, and the text is kept. A negative c changes nothing. Allocates. */
    virtual void increaseStorage(int c);

    //==== non-virtual ====
    /** A new string in which A to Z become a to z; all other bytes unchanged. Allocates. */
    QLSmartPtr<QLString> toLower() const;
    /** The smallest index at which pattern occurs ignoring the case of the letters A to Z
        (only letters fold: a blank never matches '@'); 0 for an empty pattern; -1 when it does
        not occur or the pattern is null. Allocates (the lowered pattern). */
    int containsSubstringNoCase(const QLString* pattern) const;
    /** Current capacity in bytes (0 without storage). */
    int getCapacity() const { return capacity; }

    /** Length of a NUL-terminated text; -1 for null. */
    static int strlen(const char* text);
    /** Copies src with its NUL into dst and answers dst; null and no copy when either is null. */
    static char* strcpy(char* dst, const char* src);

private:
    /** Appends n >= 0 bytes (which may lie in this string). Growth rule of every append: when
        length + n >= capacity the storage grows to length + 256 when n <= 255, else to
        length + n + 1. */
    void appendBytes(const char* text, int n);
    /** Copies n >= 0 bytes (which may lie in this string) and a NUL. */
    void assignBytes(const char* text, int n);
    /** Length 0 and a NUL at the start of the buffer, if there is one. */
    void clearText();
    /** True when p points into the current buffer. */
    bool isInStorage(const char* p) const;

    char* storage = nullptr;
    std::int32_t capacity = 0;
    std::int32_t length = 0;
};

}   // namespace quorlane
