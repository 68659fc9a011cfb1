/*
 * Unit tests for QLString, a char buffer with an explicit length and capacity, and for
 * ql_isWellFormedUtf8. Parameterised tables pin down the append growth rule, the ordering
 * operators, every position-taking call at and beyond its bounds, the case-insensitive search and
 * the atoi/atof-style conversions. Single tests cover null and zero inputs, and appends and
 * assignments that read from the string's own buffer. Others cover embedded NULs, copies and the
 * static helpers.
 */
#include "core/QLString.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace quorlane {
namespace string_test {

// Copies exactly getLength() bytes, so embedded NULs survive, and maps a string without storage to
// an empty std::string instead of reading through null.
std::string textOf(const QLString& s)
{
    return s.getStorage() == nullptr ? std::string() : std::string(s.getStorage(), static_cast<std::size_t>(s.getLength()));
}

TEST(QLString, ConstructionFromACapacity)
{
    // A capacity constructor allocates that many bytes holding empty, NUL-terminated text.
    // Capacity 0 allocates nothing, and a null C string gives length 0.
    const QLString sized(8);
    EXPECT_EQ(sized.getCapacity(), 8);
    EXPECT_EQ(sized.getLength(), 0);
    ASSERT_NE(sized.getStorage(), nullptr);
    EXPECT_STREQ(sized.getStorage(), "");
    EXPECT_EQ(QLString(0).getStorage(), nullptr);
    EXPECT_EQ(QLString(static_cast<const char*>(nullptr)).getLength(), 0);
}

struct GrowthCase
{
    const char* name;
    int initialCapacity;
    const char* initialText;
    int appended;
    int capacityAfter;
};

class QLStringGrowth : public ::testing::TestWithParam<GrowthCase>
{
};

TEST_P(QLStringGrowth, AppendGrowsByTheRule)
{
    const GrowthCase& c = GetParam();
    // The initial text is appended into the sized buffer first, so the second append is the one
    // whose growth is measured.
    QLString s(c.initialCapacity);
    s.append(c.initialText);
    const int before = s.getLength();
    const std::string added(static_cast<std::size_t>(c.appended), 'x');
    s.append(added.c_str());
    EXPECT_EQ(s.getCapacity(), c.capacityAfter);
    EXPECT_EQ(s.getLength(), before + c.appended);
    EXPECT_EQ(textOf(s), std::string(c.initialText) + added);
}

// The expected capacities all fit one rule: grow only when the text plus its terminating NUL no
// longer fits, and then to the old length plus the larger of 256 and the appended length plus one.
// For example, "abc" + 13 needs 17 > 16, so the capacity becomes 3 + 256 = 259, while "abc" + 12
// needs exactly 16 and stays.
INSTANTIATE_TEST_SUITE_P(Cases, QLStringGrowth,
                         ::testing::Values(GrowthCase{"TenCharsToCapacityZero", 0, "", 10, 256},
                                           GrowthCase{"ThreeHundredCharsToEmpty", 0, "", 300, 301},
                                           GrowthCase{"FitsWithoutGrowing", 16, "abc", 12, 16},
                                           GrowthCase{"FillingToCapacityGrows", 16, "abc", 13, 3 + 256},
                                           GrowthCase{"LongAppendToText", 16, "abc", 256, 3 + 256 + 1}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

TEST(QLString, AppendingNullChangesNothing)
{
    QLString s("abc");
    s.append(static_cast<const char*>(nullptr));
    s.append(QLSmartPtr<QLString>());
    // A null pointer, an empty smart pointer, and counts of zero or below are all ignored rather
    // than treated as errors.
    s.append(nullptr, 3);
    s.append("def", 0);
    s.append("def", -4);
    EXPECT_EQ(textOf(s), "abc");
}

TEST(QLString, AppendWithLengthNeedsStorage)
{
    QLString none;
    none.append("abc", 3);   // kept: a string without storage takes no counted append
    EXPECT_EQ(none.getStorage(), nullptr);
    // QLString("") has storage, so the counted append copies only the first 3 of the 6 bytes.
    QLString some("");
    some.append("abcdef", 3);
    EXPECT_EQ(textOf(some), "abc");
}

TEST(QLString, AppendingItsOwnTextAcrossAGrowth)
{
    QLString s(4);
    s.append("abc");
    const std::string long300(300, 'y');
    // The string now holds 300 bytes, so the next append must read them from the old buffer before
    // that buffer is released.
    s.AssignFrom(long300.c_str());
    s.append(s.getStorage());   // 300 more bytes from the buffer that the growth frees
    EXPECT_EQ(textOf(s), long300 + long300);

    QLString t("hello");
    // The adopted copy appends "hello", then bytes 1 to 3 of t's own buffer append "ell", giving
    // "hellohelloell".
    t.append(QLSmartPtr<QLString>(t.ptrCopy()));
    t.append(t.getStorage() + 1, 3);
    EXPECT_EQ(textOf(t), "hellohelloell");
}

TEST(QLString, AssignFromOverlappingText)
{
    QLString s("abcdef");
    // The source overlaps the destination: "abcdef" from offset 2 gives "cdef", then 2 bytes from
    // offset 1 give "de".
    s.AssignFrom(s.getStorage() + 2);
    EXPECT_EQ(textOf(s), "cdef");
    s.AssignFrom(s.getStorage() + 1, 2);
    EXPECT_EQ(textOf(s), "de");
    const QLString& same = s;   // through a reference: compilers warn of a plain s = s
    s = same;
    EXPECT_EQ(textOf(s), "de");
}

// AssignFrom with null or with a count of 0 empties the text but keeps the allocated buffer, still
// NUL-terminated.
TEST(QLString, AssignFromNullKeepsTheBuffer)
{
    QLString s("abc");
    const int capacity = s.getCapacity();
    s.AssignFrom(static_cast<const char*>(nullptr));
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(s.getCapacity(), capacity);
    EXPECT_STREQ(s.getStorage(), "");
    s.AssignFrom("xyz", 0);
    EXPECT_EQ(s.getLength(), 0);
}

// The counted AssignFrom keeps the embedded NUL and a length of 5. The copy constructor and
// operator= stop at the first NUL, so both copies hold "ab", length 2.
TEST(QLString, CountedAssignKeepsNulBytesButCopiesStopAtTheFirst)
{
    QLString s;
    s.AssignFrom("ab\0cd", 5);
    EXPECT_EQ(s.getLength(), 5);
    EXPECT_EQ(s.getCharAt(3), 'c');
    const QLString copy(s);
    EXPECT_EQ(copy.getLength(), 2);
    QLString assigned;
    assigned = s;
    EXPECT_EQ(assigned.getLength(), 2);
}

// increaseStorage only grows: 100 raises the capacity and keeps "abc", and a later 50 changes
// nothing.
TEST(QLString, IncreaseStorageKeepsTheText)
{
    QLString s("abc");
    s.increaseStorage(100);
    EXPECT_EQ(s.getCapacity(), 100);
    EXPECT_EQ(textOf(s), "abc");
    s.increaseStorage(50);
    EXPECT_EQ(s.getCapacity(), 100);
}

struct OrderCase
{
    const char* name;
    std::string a;
    std::string b;
    bool less;
};

class QLStringOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(QLStringOrder, LessComparesSignedBytes)
{
    const OrderCase& c = GetParam();
    QLString a, b;
    a.AssignFrom(c.a.c_str());
    b.AssignFrom(c.b.c_str());
    EXPECT_EQ(a < b, c.less);
    // operator> is expected to be the exact negation of operator<, so two equal strings compare as
    // greater.
    EXPECT_EQ(a > b, !c.less);
}

// Bytes are compared as signed char, so a byte of 0x80 or above is negative and sorts before any
// ASCII letter. A proper prefix sorts first.
INSTANTIATE_TEST_SUITE_P(Cases, QLStringOrder,
                         ::testing::Values(OrderCase{"LastByteDecides", "abc", "abd", true},
                                           OrderCase{"PrefixSortsFirst", "ab", "abc", true},
                                           OrderCase{"LongerSortsAfter", "abc", "ab", false},
                                           OrderCase{"HighByteSortsBeforeAscii", "\xC8", "a", true},
                                           OrderCase{"EqualIsNotLessButGreater", "same", "same", false},
                                           OrderCase{"EmptySortsFirst", "", "a", true}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(QLString, CompareToNeedsStorageOnBothSides)
{
    const QLString abc("abc");
    // compareTo is an equality test that returns 1 or 0, not an ordering. A null C string or an
    // empty smart pointer gives 0.
    EXPECT_EQ(abc.compareTo("abc"), 1);
    EXPECT_EQ(abc.compareTo("ab"), 0);
    EXPECT_EQ(abc.compareTo(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(abc.compareTo(QLSmartPtr<QLString>(new QLString("abc"))), 1);
    EXPECT_EQ(abc.compareTo(QLSmartPtr<QLString>(new QLString("abd"))), 0);
    EXPECT_EQ(abc.compareTo(QLSmartPtr<QLString>()), 0);
    EXPECT_EQ(QLString().compareTo(""), 0);   // without storage it equals nothing
    EXPECT_EQ(QLString("").compareTo(""), 1);
}

struct PositionCase
{
    const char* name;
    int start;
    int count;
    const char* substring;
    int charAt;    // getCharAt(start)
    int nextB;     // findNextCharIndex('b', start)
    int holdsBc;   // compareSubstring("bc", start)
};

class QLStringPositions : public ::testing::TestWithParam<PositionCase>
{
};

// "abcabc": every position-taking call, with starts inside, at the edges and outside.
TEST_P(QLStringPositions, OutOfRangeAndNegativeArePlainRefusals)
{
    // Each row asks "abcabc" (length 6) for a substring, a character, the next 'b' at or after
    // start, and whether "bc" begins at start.
    const PositionCase& c = GetParam();
    const QLString s("abcabc");
    EXPECT_EQ(textOf(*s.getSubstring(c.start, c.count)), c.substring);
    EXPECT_EQ(s.getCharAt(c.start), static_cast<char>(c.charAt));
    EXPECT_EQ(s.findNextCharIndex('b', c.start), c.nextB);
    EXPECT_EQ(s.compareSubstring("bc", c.start), c.holdsBc);
}

// Starts outside 0 to 5 give "", character 0, -1 and 0. A range running past the end is refused
// whole (3 + 5 > 6 gives ""), not clipped. A negative count only empties the substring. INT_MAX +
// 2 must not wrap back into range.
INSTANTIATE_TEST_SUITE_P(Cases, QLStringPositions,
                         ::testing::Values(PositionCase{"Start", 0, 2, "ab", 'a', 1, 0},
                                           PositionCase{"Inside", 1, 3, "bca", 'b', 1, 1},
                                           PositionCase{"ToTheEnd", 3, 3, "abc", 'a', 4, 0},
                                           PositionCase{"PastTheEnd", 3, 5, "", 'a', 4, 0},
                                           PositionCase{"LastChar", 5, 1, "c", 'c', -1, 0},
                                           PositionCase{"AtLength", 6, 0, "", 0, -1, 0},
                                           PositionCase{"Negative", -1, 2, "", 0, -1, 0},
                                           PositionCase{"FarNegative", -100000, 3, "", 0, -1, 0},
                                           PositionCase{"NegativeCount", 1, -1, "", 'b', 1, 1},
                                           PositionCase{"SumOverflows", 2147483647, 2, "", 0, -1, 0}),
                         [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

// The same whole refusal on another text: 3 + 5 = 8 > 6.
TEST(QLString, SubstringOfSixCharactersFromThreeForFiveIsEmpty)
{
    const QLString s("abcdef");
    EXPECT_EQ(s.getSubstring(3, 5)->getLength(), 0);
}

// Lengths at or beyond the text, and negative lengths, leave it whole; only 2 cuts it.
TEST(QLString, TruncateCutsOnlyInsideTheText)
{
    QLString s("abcdef");
    s.truncate(10);
    s.truncate(-1);
    EXPECT_EQ(textOf(s), "abcdef");
    s.truncate(2);
    EXPECT_EQ(textOf(s), "ab");
}

struct NoCaseCase
{
    const char* name;
    const char* text;
    const char* pattern;
    int index;
};

class QLStringNoCase : public ::testing::TestWithParam<NoCaseCase>
{
};

TEST_P(QLStringNoCase, FindsThePatternIgnoringTheCaseOfLetters)
{
    const NoCaseCase& c = GetParam();
    const QLString text(c.text);
    const QLString pattern(c.pattern);
    // The search takes a pointer to the pattern and returns the first matching index or -1.
    EXPECT_EQ(text.containsSubstringNoCase(&pattern), c.index);
}

// Only letters fold. Each pair in the blank, bracket, caret and high-byte cases differs only in
// the bit that separates capitals from small letters in ASCII, and must still not match. An empty
// pattern matches at 0, and the last start (4 - 2 = 2) is checked.
INSTANTIATE_TEST_SUITE_P(Cases, QLStringNoCase,
                         ::testing::Values(NoCaseCase{"CapitalisedWord", "hello World", "WORLD", 6},
                                           NoCaseCase{"LowerText", "hello world", "World", 6},
                                           NoCaseCase{"EmptyPattern", "hello", "", 0},
                                           NoCaseCase{"PatternLongerThanText", "abc", "abcd", -1},
                                           NoCaseCase{"AtTheVeryEnd", "xxab", "AB", 2},
                                           NoCaseCase{"Absent", "hello world", "word", -1},
                                           NoCaseCase{"BlankDoesNotMatchAt", "a b", "a@b", -1},
                                           NoCaseCase{"BracketDoesNotMatchBrace", "[x]", "{x}", -1},
                                           NoCaseCase{"CaretDoesNotMatchTilde", "^", "~", -1},
                                           NoCaseCase{"HighBytesDoNotFold", "\xC1", "\xE1", -1},
                                           NoCaseCase{"PunctuationMatchesItself", "a@b", "A@B", 0}),
                         [](const ::testing::TestParamInfo<NoCaseCase>& info) { return std::string(info.param.name); });

// A string without storage finds nothing, and a null pattern gives -1.
TEST(QLString, NoCaseSearchInAStringWithoutStorageOrWithANullPattern)
{
    const QLString none;
    const QLString pattern("a");
    EXPECT_EQ(none.containsSubstringNoCase(&pattern), -1);
    EXPECT_EQ(QLString("abc").containsSubstringNoCase(nullptr), -1);
}

// '@' and '[' sit just below and above the capitals and must stay, as must the high byte.
TEST(QLString, ToLowerChangesOnlyCapitalLetters)
{
    const QLString s("AbZ@[1\xC1");
    EXPECT_EQ(textOf(*s.toLower()), "abz@[1\xC1");
}

TEST(QLString, AsciiSafeVersionKeepsNewlineAndPrintables)
{
    // The literal is split because a hex escape takes every following hex digit, so "d" and "e"
    // would otherwise join the escapes. Tab, 0x7F and the high byte are dropped; newline, space
    // and '~' are kept.
    const QLString s("a\tb\nc\x7F"
                     "d\xE9"
                     "e ~");
    EXPECT_EQ(textOf(*s.getAsciiSafeVersion()), "ab\ncde ~");
}

struct NumberCase
{
    const char* name;
    const char* text;
    std::int32_t int32;
    double float64;
};

class QLStringNumbers : public ::testing::TestWithParam<NumberCase>
{
};

// The int conversions must agree, and the float conversion reads the same text separately.
TEST_P(QLStringNumbers, ConvertsLikeTheCLibrary)
{
    const NumberCase& c = GetParam();
    const QLString s(c.text);
    EXPECT_EQ(s.getValueInt32(), c.int32);
    EXPECT_EQ(s.getValueInt64(), static_cast<std::int64_t>(c.int32));
    EXPECT_EQ(s.getValueFloat64(), c.float64);
}

// The expected values follow atoi and atof: leading blanks and a sign are read, parsing stops at
// the first unusable character, "2.5" gives 2 and 2.5, and text with no digits gives 0. For the
// large value: 99999999999 - 23 × 4294967296 = 1215752191.
INSTANTIATE_TEST_SUITE_P(Cases, QLStringNumbers,
                         ::testing::Values(NumberCase{"Plain", "42", 42, 42.0},
                                           NumberCase{"LeadingBlanksAndSign", "  -7x", -7, -7.0},
                                           NumberCase{"Fraction", "2.5", 2, 2.5},
                                           NumberCase{"NotANumber", "abc", 0, 0.0},
                                           NumberCase{"Empty", "", 0, 0.0},
                                           // Too large for int32: the low 32 bits, as the C library's atoi gives them.
                                           NumberCase{"WrapsLikeAtoi", "99999999999", 1215752191, 99999999999.0}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// A string without storage converts to 0 rather than reading through null.
TEST(QLString, WithoutStorageConvertsToZero)
{
    const QLString none;
    EXPECT_EQ(none.getValueInt32(), 0);
    EXPECT_EQ(none.getValueFloat64(), 0.0);
}

TEST(QLString, CopiesAndStaticHelpers)
{
    const QLString s("text");
    // ptrCopy returns a heap copy with its own buffer, owned here by unique_ptr.
    std::unique_ptr<QLString> heap(s.ptrCopy());
    EXPECT_EQ(heap->compareTo("text"), 1);
    EXPECT_NE(heap->getStorage(), s.getStorage());
    const QLSmartPtr<QLString> boosted = s.boostCopy();
    EXPECT_EQ(boosted->compareTo("text"), 1);
    EXPECT_STREQ(s.getClassName(), "QLString");

    // getAsci writes "text" plus its NUL (5 bytes) into the 8-byte buffer and returns 1.
    char buffer[8] = "zzzzzzz";
    EXPECT_EQ(s.getAsci(buffer), 1);
    EXPECT_STREQ(buffer, "text");

    // The static helpers signal a null argument with -1 or nullptr instead of crashing; strcpy
    // otherwise returns its destination.
    EXPECT_EQ(QLString::strlen(nullptr), -1);
    EXPECT_EQ(QLString::strlen("abc"), 3);
    EXPECT_EQ(QLString::strcpy(nullptr, "a"), nullptr);
    EXPECT_EQ(QLString::strcpy(buffer, nullptr), nullptr);
    EXPECT_EQ(QLString::strcpy(buffer, "ab"), buffer);
    EXPECT_STREQ(buffer, "ab");
}

// The cases cover the edges of each sequence length, overlong forms, surrogate halves, values
// above the Unicode maximum, stray continuation bytes, sequences cut short and missing
// continuation bytes. An embedded NUL is well-formed because the length is passed explicitly.
TEST(QLString, WellFormedUtf8IsExactlyTheShortestFormOfEachCodePoint)
{
    const struct
    {
        std::string bytes;
        bool wellFormed;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {std::string("nul\0inside", 10), true},
        {"\xC2\x80", true},   // U+0080, the first two-byte one
        {"\xDF\xBF", true},
        {"\xE0\xA0\x80", true},   // U+0800
        {"\xED\x9F\xBF", true},   // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", true},   // U+E000, just above
        {"\xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80", true},   // U+10000
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\xA9", false},          // ')' overlong
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false},   // '/' overlong in three bytes
        {"\xE0\x9F\xBF", false},
        {"\xF0\x80\x80\xAF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false},   // a surrogate half
        {"\xED\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},   // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},    // a continuation byte alone
        {"a\xC3", false},   // cut short
        {"\xE2\x82", false},
        {"\xF0\x9F\x8E", false},
        {"\xC3\x28", false},   // a continuation byte missing
        {"\xE2\x28\xA1", false},
        {"\xF0\x9F\x28\xB5", false},
    };
    for (const auto& c : cases)
    {
        // SCOPED_TRACE prints the offending bytes when an expectation fails inside the loop.
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(ql_isWellFormedUtf8(c.bytes.data(), c.bytes.size()), c.wellFormed);
    }
    // A null pointer with length 0 counts as empty input, which is well-formed.
    EXPECT_TRUE(ql_isWellFormedUtf8(nullptr, 0));
}

}   // namespace string_test
}   // namespace quorlane
