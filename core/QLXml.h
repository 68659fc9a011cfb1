#pragma once
// The small XML documents of the settings store (the preset list, appearance descriptions):
// a tag record, a text buffer with its lazily parsed elements, and the element.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QLObject.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLVector.h"

namespace quorlane {

class QLXmlElement;

/** One tag: its name, its attributes in order (names may repeat) and its kind. Names are cut
    to kMaxNameLength bytes and values to kMaxValueLength bytes wherever they are set or
    read, so a long name or value is shortened, never overflows. NUL bytes are not kept.

    Threads: a value; one thread at a time. Setting allocates; reading never does. */
class QLXmlTag
{
public:
    /** Longest tag or attribute name kept. */
    static constexpr int kMaxNameLength = 63;
    /** Longest attribute value kept. */
    static constexpr int kMaxValueLength = 4095;
    /** The kinds of a tag. */
    static constexpr std::int32_t kClosing = -1;
    static constexpr std::int32_t kSelfClosing = 0;
    static constexpr std::int32_t kOpening = 1;

    /** Empty name, no attributes, kind 0. Never allocates. */
    QLXmlTag() = default;
    /** The name (cut), no attributes, kind 0. Never allocates. */
    explicit QLXmlTag(const char* name);
    QLXmlTag(const QLXmlTag& other) = default;
    QLXmlTag& operator=(const QLXmlTag& other) = default;
    virtual ~QLXmlTag();

    /** The name, NUL-terminated. Never allocates. */
    const char* getName() const { return name; }
    /** Replaces the name by the first kMaxNameLength bytes of text (null: empty). Never allocates. */
    void setName(const char* text);
    /** Appends one byte to the name while it is shorter than kMaxNameLength (a NUL is
        dropped). Never allocates. */
    void appendToName(char c);

    /** 1 opening, -1 closing, 0 self-closing. */
    std::int32_t getKind() const { return kind; }
    void setKind(std::int32_t k) { kind = k; }

    /** Number of attributes. */
    std::int32_t getAttributeCount() const { return count; }
    /** Name of attribute i, or null when i is not in [0, count). Never allocates. */
    const char* getAttributeName(int i) const;
    /** Value of attribute i, or null when i is not in [0, count). Never allocates. */
    const char* getAttributeValue(int i) const;
    /** Value of the first attribute with that name, or null when there is none. Never allocates. */
    const char* findValue(const char* attributeName) const;
    /** Appends an attribute; both texts are cut to their longest length (null: empty).
        Allocates. */
    void addAttribute(const char* attributeName, const char* value);
    /** Appends an attribute from n value bytes (cut to kMaxValueLength; NUL bytes dropped).
        Allocates. */
    void addAttribute(const char* attributeName, const char* value, std::size_t n);

    /** Empty name, no attributes, kind 0. Never allocates. */
    void clear();

private:
    char name[kMaxNameLength + 1] = {};
    std::vector<char> attributes;            // name NUL value NUL, for each attribute in order
    std::vector<std::int32_t> nameOffsets;   // where each attribute's name starts
    std::int32_t size = 0;
    std::int32_t count = 0;
    std::int32_t kind = 0;
};

/** A text buffer and the top-level elements parsed from it. The text is markup: appending
    marks it dirty, and the next query parses it again (the old children stay valid for whoever
    holds them, but no longer belong to this text).

    Syntax: tags "<name attr="value" ...>", "</name>", "<name attr="value"/>" and "<name />"
    (a '/' right after the name belongs to the name); a tag named "?xml" outside an element is
    skipped. The writers never write self-closing tags. Attribute values and character data are written
    with the entities &amp; &lt; &gt; &quot; and read with those and &apos;, so no value can
    change the structure; any other '&' is read as itself. There are no comments and no
    character sets: names, values and texts are bytes. Malformed text is never reported: it
    gives fewer or odd children and the attribute defaults. An unterminated tag ends the
    parse. Elements nested more than kMaxNestingDepth levels below the text that was given
    are not parsed: the element at that depth keeps them as text and has no children, which
    bounds every walk over the tree.

    Threads: not locked; one document is used by one thread at a time (the message thread).
    Everything that appends, parses or builds text allocates. */
class QLXmlData : public QLObject
{
public:
    /** Levels of elements parsed below the text given to the outermost element. Real
        documents have three or four; the cap keeps hostile nesting from recursing without
        bound. */
    static constexpr int kMaxNestingDepth = 32;

    /** Empty text, no children, dirty. */
    QLXmlData();
    /** The same text and dirty state, and deep copies of the parsed children. Allocates. */
    QLXmlData(const QLXmlData& other);
    QLXmlData& operator=(const QLXmlData&) = delete;
    ~QLXmlData() override;

    /** A copy as the copy constructor makes it. Allocates. */
    QLXmlData* ptrCopy() const override;
    /** "QLXmlData". */
    const char* getClassName() const override;

    //==== the text ====
    /** Appends one byte of markup and marks the text dirty. Allocates when it grows. */
    void addChar(char c);
    /** Appends a NUL-terminated text of markup (null: nothing). Allocates when it grows. */
    void addString(const char* text);
    /** Appends character data: '&', '<', '>' and '"' are written as entities, so the text
        never changes the structure. Null appends nothing. Allocates when it grows. */
    void addText(const char* text);
    /** The text, NUL-terminated (it may hold NUL bytes of its own up to getTextLength()).
        Valid until the next append. Never allocates. */
    const char* getText() const { return text.c_str(); }
    /** Length of the text in bytes. */
    int getTextLength() const { return static_cast<int>(text.size()); }
    /** A new string with the text in which the entities are read back (markup is left as it
        stands): the inverse of addText. Allocates. */
    QLSmartPtr<QLString> getUnescapedText() const;

    //==== the children (each query parses first when the text is dirty) ====
    /** Number of top-level elements. */
    int getNumChildElements();
    /** Child i (shared), or an empty pointer with the vector's out-of-range log line. */
    QLSmartPtr<QLXmlElement> getChildElement(int i);
    /** Number of children whose tag name equals name (null: 0). */
    int getNumChildElementsByTag(const char* name);
    /** The n-th (from 0) child whose tag name equals name, or an empty pointer. */
    QLSmartPtr<QLXmlElement> getChildElement(const char* name, int n);

    /** Appends the element's text form: indent TABs, the opening tag with its attributes
        (values escaped), a newline, the element's text unchanged, indent TABs, the closing tag
        and a newline. Bytes that would end or split a name (blank, TAB, CR, LF, '"', '<', '>',
        '=', '/', '&') are left out of the written names; a tag name left empty is written "_"
        and one left "?xml" is written "_?xml", so the reader never takes it for something
        else (a self-closing tag, a closing tag that ends the parent, the skipped declaration).
        What is written reads back as elements of the written names. An empty pointer appends
        nothing. */
    void addChildElement(QLSmartPtr<QLXmlElement> e, int indent);

protected:
    /** Appends n bytes of markup and marks the text dirty. */
    void appendBytes(const char* bytes, std::size_t n);
    /** Writes the opening tag of tag into out, as addChildElement and buildToString do. */
    static void appendOpeningTag(std::string& out, const QLXmlTag& tag);
    /** Writes "</name>". */
    static void appendClosingTag(std::string& out, const QLXmlTag& tag);
    /** Parses when dirty (not while a parse runs). */
    void parseIfDirty();

private:
    /** Rebuilds the children from the text (see the class comment). */
    void parse();

    std::string text;
    QLVector<QLSmartPtr<QLXmlElement>> children;
    int nestingLevel = 0;   // levels above this text, counted from the text that was given
    bool dirty = true;
    bool parsing = false;
};

/** One element: its tag and its inner content as text (whose top-level elements are its
    children). A document given as text is read by QLXmlElement(text): its top-level elements
    are the children of an element with an empty tag. */
class QLXmlElement : public QLXmlData
{
public:
    /** The class id answered by getClassId. */
    static constexpr std::int32_t kClassId = 0xC00014;

    /** Empty text, an empty tag. */
    QLXmlElement();
    /** The text holds the given NUL-terminated document (null: empty); the tag is empty.
        Allocates. */
    explicit QLXmlElement(const char* document);
    /** The text holds length bytes of document, NUL bytes included; the entry point for
        bytes from outside. Allocates. */
    QLXmlElement(const char* document, std::size_t length);
    /** A copy of the tag (null: an empty tag), empty text. */
    explicit QLXmlElement(const QLXmlTag* tag);
    /** Text and children as QLXmlData copies them, and a copy of the tag. Allocates. */
    QLXmlElement(const QLXmlElement& other);
    ~QLXmlElement() override;

    /** A copy as the copy constructor makes it. Allocates. */
    QLXmlElement* ptrCopy() const override;
    /** "QLXmlElement". */
    const char* getClassName() const override;
    /** 0xC00014. */
    std::int32_t getClassId() const override;

    //==== the tag ====
    /** The tag. */
    const QLXmlTag& getTag() const { return tag; }
    /** Replaces the tag by one with that name (cut) and no attributes. */
    void setTag(const char* name);
    /** Appends an attribute (names may repeat); both are cut to their longest length. */
    void addAttribute(const char* name, const char* value);
    /** A new string with the name of attribute i, or an empty pointer when there is none. */
    QLSmartPtr<QLString> getAttributeName(int i) const;
    /** A new string with the value of attribute i, or an empty pointer when there is none. */
    QLSmartPtr<QLString> getValue(int i) const;
    /** A copy of the first value with that name; an empty pointer when there is none or the
        value is empty. */
    QLSmartPtr<QLString> getAttribValue(const char* name) const;
    /** The value as a decimal integer (the atoi conversion of QLString::getValueInt32), cut
        to 8 bits; 255 when absent. */
    std::uint8_t getAttribUInt8(const char* name) const;
    /** The value as a decimal integer; -1 when absent. */
    std::int32_t getAttribInt32(const char* name) const;
    /** The value as a decimal integer taken as unsigned; 0xFFFFFFFF when absent. */
    std::uint32_t getAttribUInt32(const char* name) const;
    /** True only when the attribute exists and its value is exactly "QL_TRUE". Never allocates. */
    bool getAttribBool(const char* name) const;
    /** True when the attribute exists and its value equals text byte for byte. Never allocates. */
    bool isValue(const char* name, const char* text) const;

    //==== writing ====
    /** A new string: 4 x level blanks, the opening tag with its attributes (values escaped)
        and a newline; buildToString(level + 1) of every child; 4 x level blanks, the closing
        tag and a newline. Text outside the children is not written. A negative level counts
        as 0. Allocates. */
    QLSmartPtr<QLString> buildToString(int level);
    /** buildToString(0) of every child, between "<xml>\n" and "\n</xml>" when wrap is
        non-zero. Allocates. */
    QLSmartPtr<QLString> getFullStringDesc(std::uint8_t wrap);

private:
    void appendTree(std::string& out, int level);

    QLXmlTag tag;
};

}   // namespace quorlane
