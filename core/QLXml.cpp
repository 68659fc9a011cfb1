/*
 * Reads and writes the small XML documents as plain text. A QLXmlData holds raw markup, and every
 * append marks it dirty. The next child query runs parse, which finds each '<', reads the tag with
 * the readTag state machine and tracks nesting by summing tag kinds. Each top-level element
 * becomes a QLXmlElement whose text is all of its inner bytes, and that element parses its own
 * text only when it is queried, one nesting level deeper. Writing goes the other way:
 * appendOpeningTag and appendClosingTag escape values and strip name bytes, so the output reads
 * back as the same elements.
 */
#include "core/QLXml.h"

#include <algorithm>
#include <cstring>

namespace quorlane {

namespace {

// Returned by readTag when the text ends before a tag's '>'; no real index can equal it.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

/** The longest raw value kept while a tag is read: every kept byte may stand as an entity of
    up to six bytes ("&quot;"), plus room for one entity cut at the end. */
constexpr std::size_t kMaxRawValueLength = 6 * (static_cast<std::size_t>(QLXmlTag::kMaxValueLength) + 1);

// Answers the bytes before the first NUL, capped at limit. A null text gives 0. For example, "abc"
// with limit 63 gives 3, and a 100-byte name with no NUL in its first 63 bytes gives 63.
std::size_t boundedLength(const char* text, std::size_t limit)
{
    if (text == nullptr)
        return 0;
    const void* nul = std::memchr(text, '\0', limit);
    // The gap between the NUL and the start is the length; with no NUL in range, the whole limit
    // counts.
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : limit;
}

/** Appends text with the four structural bytes written as entities. */
void appendEscaped(std::string& out, const char* text, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        // Only these four need escaping because they are the bytes the reader treats as tag,
        // attribute or entity structure; '\'' is read back but never written.
        switch (text[i])
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += text[i]; break;
        }
    }
}

/** Reads the five predefined entities back; any other '&' stands for itself. */
std::string unescaped(const char* text, std::size_t n)
{
    // Each entry holds an entity and its length, so matching is a bounded memcmp with no scanning
    // for ';'.
    static constexpr struct
    {
        const char* entity;
        std::size_t length;
        char byte;
    } kEntities[] = {{"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;)
    {
        bool replaced = false;
        // Only a full match is replaced, and the bound check keeps an entity cut off at the end
        // from reading past n. For example, "a&amp;&b" becomes "a&&b", and "x&am" stays "x&am".
        if (text[i] == '&')
            for (const auto& e : kEntities)
                if (n - i >= e.length && std::memcmp(text + i, e.entity, e.length) == 0)
                {
                    out += e.byte;
                    i += e.length;
                    replaced = true;
                    break;
                }
        // An unmatched '&' is copied on its own and the scan resumes at the next byte.
        if (!replaced)
            out += text[i++];
    }
    return out;
}

/** Appends a name, leaving out the bytes that would end it or split the tag. */
void appendName(std::string& out, const char* name)
{
    // A name is never escaped, so stripping these bytes is what keeps it one token. For example,
    // "my name" is written "myname" and "a/b" is written "ab".
    for (const char* p = name; *p != '\0'; ++p)
    {
        switch (*p)
        {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '"':
        case '<':
        case '>':
        case '=':
        case '/':
        case '&': break;
        default: out += *p; break;
        }
    }
}

/** Appends a tag's name as appendName does, made readable as the same tag: a name that would
    be written empty ("<>", which reads as a self-closing tag, and "</>", which closes the
    element around it) is written "_", and one that would read as the declaration ("?xml",
    skipped by the reader) gets a "_" in front. */
void appendTagName(std::string& out, const char* name)
{
    const std::size_t start = out.size();
    appendName(out, name);
    const std::size_t written = out.size() - start;
    // The check runs on the stripped bytes, so a name such as " ?xml" also becomes "_?xml", and
    // "/" becomes "_".
    if (written == 0 || (written == 4 && out.compare(start, 4, "?xml") == 0))
        out.insert(start, 1, '_');
}

/** Reads one tag starting at text[pos] (a '<') with the tag state machine. Answers the index
    of the '>' that ends it, or kNotFound when the text ends first (the tag is unterminated).
    Every read is bounded by length. */
std::size_t readTag(const char* text, std::size_t length, std::size_t pos, QLXmlTag& tag)
{
    // Clearing resets the kind to 0, and state 1 always sets it again before a name byte is read.
    tag.clear();
    std::string attributeName;
    std::string value;
    // The states run 0→1→3→4→5, then 6→7→8→9→10→11 and back to 5 for each attribute. States 4 and
    // 7 consume no byte. A '>' in any state ends the tag, and an attribute still being read at
    // that point is dropped.
    int state = 0;
    for (std::size_t i = pos; i < length;)
    {
        const char c = text[i];
        if (c == '>')
            return i;
        switch (state)
        {
        case 0:   // before the name
            // Blanks and '<' before the name are skipped, so "< a>" reads the name "a".
            if (c == ' ' || c == '<')
                ++i;
            else
                state = 1;
            break;
        case 1:   // closing or opening
            if (c == '/')
            {
                tag.setKind(QLXmlTag::kClosing);
                ++i;
            }
            else
                tag.setKind(QLXmlTag::kOpening);
            state = 3;
            break;
        case 3:   // the name
            // Only a blank ends the name, so in "<b/>" the name is "b/" and the kind stays
            // opening; only "<b />" reaches state 5 and becomes self-closing.
            if (c == ' ')
                state = 4;
            else
                tag.appendToName(c);
            ++i;
            break;
        case 4: state = 5; break;
        case 5:   // between attributes
            if (c == '\t' || c == ' ')
                ++i;
            else
            {
                // The '/' is not consumed here, so state 6 takes it as the first byte of an
                // attribute name. It does not reach the tag, because '>' follows.
                if (c == '/')
                    tag.setKind(QLXmlTag::kSelfClosing);
                state = 6;
            }
            break;
        case 6:   // an attribute's name
            if (c == ' ' || c == '=')
                state = 7;
            else
            {
                // Name bytes beyond 63 are consumed but not kept.
                if (attributeName.size() < static_cast<std::size_t>(QLXmlTag::kMaxNameLength) && c != '\0')
                    attributeName += c;
                ++i;
            }
            break;
        case 7: state = 8; break;
        case 8:   // up to the equals sign
            if (c == '=')
                state = 9;
            ++i;
            break;
        case 9:   // up to the opening quote
            // Bytes between '=' and the quote are skipped, and a '/' is accepted in place of the
            // opening quote.
            if (c == '"' || c == '/')
                state = 10;
            ++i;
            break;
        case 10:   // the value
            if (c == '"')
                state = 11;
            else
            {
                // Raw bytes beyond 24576 are consumed but not kept; addAttribute then cuts the
                // unescaped value to 4095 bytes.
                if (value.size() < kMaxRawValueLength)
                    value += c;
                ++i;
            }
            break;
        default:   // 11: the closing quote ends the attribute
        {
            // Entities are read back before storing, so the tag always holds plain values;
            // "&quot;" arrives as '"'.
            const std::string plain = unescaped(value.data(), value.size());
            tag.addAttribute(attributeName.c_str(), plain.data(), plain.size());
            attributeName.clear();
            value.clear();
            ++i;
            state = 5;
            break;
        }
        }
    }
    return kNotFound;
}

bool isDeclaration(const QLXmlTag& tag)
{
    return std::strcmp(tag.getName(), "?xml") == 0;
}

}   // namespace

//==== QLXmlTag ====

QLXmlTag::QLXmlTag(const char* text)
{
    // setName cuts the text to 63 bytes and turns null into an empty name.
    setName(text);
}

QLXmlTag::~QLXmlTag() = default;

void QLXmlTag::setName(const char* text)
{
    // With n at most 63, writing name[n] stays inside the 64-byte array.
    const std::size_t n = boundedLength(text, kMaxNameLength);
    if (n > 0)
        std::memcpy(name, text, n);
    name[n] = '\0';
}

void QLXmlTag::appendToName(char c)
{
    // Each call measures the name again, which keeps the NUL right after the last byte; at 63
    // bytes further bytes are dropped.
    const std::size_t n = std::strlen(name);
    if (c == '\0' || n >= static_cast<std::size_t>(kMaxNameLength))
        return;
    name[n] = c;
    name[n + 1] = '\0';
}

const char* QLXmlTag::getAttributeName(int i) const
{
    if (i < 0 || i >= count)
        return nullptr;
    // nameOffsets[i] points at attribute i's name; the NUL that ends it is followed directly by
    // the value.
    return attributes.data() + nameOffsets[static_cast<std::size_t>(i)];
}

const char* QLXmlTag::getAttributeValue(int i) const
{
    const char* attributeName = getAttributeName(i);
    // The value starts one byte past the name's NUL, as addAttribute lays them out.
    return attributeName != nullptr ? attributeName + std::strlen(attributeName) + 1 : nullptr;
}

const char* QLXmlTag::findValue(const char* attributeName) const
{
    if (attributeName == nullptr)
        return nullptr;
    // The first match wins, so with a repeated name the later values are reachable only by index.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(getAttributeName(i), attributeName) == 0)
            return getAttributeValue(i);
    return nullptr;
}

void QLXmlTag::addAttribute(const char* attributeName, const char* value)
{
    addAttribute(attributeName, value, boundedLength(value, kMaxValueLength));
}

void QLXmlTag::addAttribute(const char* attributeName, const char* value, std::size_t n)
{
    // The offset is taken before any bytes are appended, so it marks where this name begins.
    nameOffsets.push_back(static_cast<std::int32_t>(attributes.size()));
    const std::size_t nameLength = boundedLength(attributeName, kMaxNameLength);
    attributes.insert(attributes.end(), attributeName, attributeName + nameLength);
    attributes.push_back('\0');
    std::size_t kept = 0;
    // NUL bytes are skipped without counting toward the cap, so up to 4095 non-NUL bytes are kept
    // even when NULs are mixed in; the loop still reads no more than n bytes.
    for (std::size_t i = 0; i < n && kept < static_cast<std::size_t>(kMaxValueLength); ++i)
        if (value[i] != '\0')
        {
            attributes.push_back(value[i]);
            ++kept;
        }
    attributes.push_back('\0');
    // size mirrors the byte count of the packed attributes after every append.
    size = static_cast<std::int32_t>(attributes.size());
    ++count;
}

void QLXmlTag::clear()
{
    name[0] = '\0';
    attributes.clear();
    nameOffsets.clear();
    size = 0;
    count = 0;
    kind = 0;
}

//==== QLXmlData ====

QLXmlData::QLXmlData() = default;

QLXmlData::QLXmlData(const QLXmlData& other)
    : QLObject(other), text(other.text), nestingLevel(other.nestingLevel), dirty(other.dirty)
{
    // Each child is copied through the QLXmlElement copy constructor, so the copy shares no
    // element with the original; the depth of this recursion is bounded by the nesting cap.
    // parsing is not copied and starts false.
    for (const QLSmartPtr<QLXmlElement>& child : other.children.getItems())
        children.getItems().emplace_back(new QLXmlElement(*child));
}

QLXmlData::~QLXmlData() = default;

QLXmlData* QLXmlData::ptrCopy() const
{
    return new QLXmlData(*this);
}

const char* QLXmlData::getClassName() const
{
    return "QLXmlData";
}

void QLXmlData::addChar(char c)
{
    appendBytes(&c, 1);
}

void QLXmlData::addString(const char* textToAdd)
{
    if (textToAdd != nullptr)
        appendBytes(textToAdd, std::strlen(textToAdd));
}

void QLXmlData::addText(const char* textToAdd)
{
    if (textToAdd == nullptr)
        return;
    std::string escaped;
    appendEscaped(escaped, textToAdd, std::strlen(textToAdd));
    appendBytes(escaped.data(), escaped.size());
}

void QLXmlData::appendBytes(const char* bytes, std::size_t n)
{
    text.append(bytes, n);
    // Every way of adding text passes through here, so every append forces the next query to parse
    // again.
    dirty = true;
}

QLSmartPtr<QLString> QLXmlData::getUnescapedText() const
{
    const std::string plain = unescaped(text.data(), text.size());
    QLSmartPtr<QLString> out(new QLString());
    // The whole buffer is passed with its length, so NUL bytes inside the text survive the copy.
    out->AssignFrom(plain.data(), static_cast<int>(plain.size()));
    return out;
}

int QLXmlData::getNumChildElements()
{
    parseIfDirty();
    return children.getCount();
}

QLSmartPtr<QLXmlElement> QLXmlData::getChildElement(int i)
{
    parseIfDirty();
    return children.itemAt(i);
}

int QLXmlData::getNumChildElementsByTag(const char* name)
{
    parseIfDirty();
    if (name == nullptr)
        return 0;
    int n = 0;
    for (const QLSmartPtr<QLXmlElement>& child : children.getItems())
        if (std::strcmp(child->getTag().getName(), name) == 0)
            ++n;
    return n;
}

QLSmartPtr<QLXmlElement> QLXmlData::getChildElement(const char* name, int n)
{
    parseIfDirty();
    if (name == nullptr || n < 0)
        return {};
    for (const QLSmartPtr<QLXmlElement>& child : children.getItems())
        if (std::strcmp(child->getTag().getName(), name) == 0 && n-- == 0)
            return child;
    return {};
}

void QLXmlData::appendOpeningTag(std::string& out, const QLXmlTag& tag)
{
    out += '<';
    appendTagName(out, tag.getName());
    // Attribute values are escaped while names are stripped, so a value may hold any byte but a
    // name may not.
    for (int i = 0; i < tag.getAttributeCount(); ++i)
    {
        out += ' ';
        appendName(out, tag.getAttributeName(i));
        out += "=\"";
        const char* value = tag.getAttributeValue(i);
        appendEscaped(out, value, std::strlen(value));
        out += '"';
    }
    out += ">\n";
}

void QLXmlData::appendClosingTag(std::string& out, const QLXmlTag& tag)
{
    out += "</";
    appendTagName(out, tag.getName());
    out += ">\n";
}

void QLXmlData::addChildElement(QLSmartPtr<QLXmlElement> e, int indent)
{
    if (!e)
        return;
    // Built whole first: e may be this very object, whose text must not change while it is read.
    const std::string tabs(static_cast<std::size_t>(std::max(indent, 0)), '\t');
    std::string out = tabs;
    appendOpeningTag(out, e->getTag());
    out += e->text;
    out += tabs;
    appendClosingTag(out, e->getTag());
    appendBytes(out.data(), out.size());
}

void QLXmlData::parseIfDirty()
{
    // The parsing flag keeps a call made while parse is running from starting a second parse over
    // the same children.
    if (dirty && !parsing)
        parse();
}

void QLXmlData::parse()
{
    parsing = true;
    // Old children are only dropped from this list; anyone holding one keeps it alive through its
    // smart pointer.
    children.getItems().clear();
    const char* const t = text.data();
    const std::size_t n = text.size();
    std::size_t pos = 0;
    std::int64_t depth = 0;   // adds each tag's kind; a tag takes at least two bytes, so it stays far from overflow
    QLXmlTag tag;
    QLXmlTag inner;
    // At the cap the loop never runs: the text stays as it is, there are no children, and dirty is
    // still cleared, so this element is not parsed again.
    while (nestingLevel < kMaxNestingDepth && pos < n)
    {
        // Outside an element only tags count.
        const void* open = std::memchr(t + pos, '<', n - pos);
        if (open == nullptr)
            break;
        const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(open) - t);
        const std::size_t end = readTag(t, n, start, tag);
        if (end == kNotFound)
            break;
        pos = end + 1;
        // The declaration is skipped before the depth is updated, so it never counts as an opening
        // tag.
        if (isDeclaration(tag))
            continue;
        const bool atTop = depth == 0;
        depth += tag.getKind();
        // Only a tag met at depth 0 starts a child. A stray closing tag at the top takes the depth
        // to -1. For example, in "</x><a></a>" the "<a>" arrives with the depth at -1, so it is
        // not taken as a child.
        if (!atTop || tag.getKind() == QLXmlTag::kClosing)
            continue;

        QLSmartPtr<QLXmlElement> child(new QLXmlElement(&tag));
        // The child parses its own text later and stops once its level reaches 32.
        child->nestingLevel = nestingLevel + 1;
        children.getItems().push_back(child);
        if (tag.getKind() == QLXmlTag::kSelfClosing)
            continue;

        // Inside the element: every byte is its text, nested tags included, up to the tag at
        // which the depth returns to 0 with the element's own name.
        bool unterminated = false;
        // Nested tags change the depth as they pass. For example, in "<a><b /></a>" the tag "<b
        // />" has kind 0, so the depth stays at 1 and it goes into a's text. Then "</a>" brings
        // the depth back to 0 with a matching name, which ends a.
        while (pos < n)
        {
            const void* next = std::memchr(t + pos, '<', n - pos);
            const std::size_t tagStart = next != nullptr ? static_cast<std::size_t>(static_cast<const char*>(next) - t) : n;
            // Character data before the next tag is copied as it stands, entities included.
            child->appendBytes(t + pos, tagStart - pos);
            pos = tagStart;
            if (pos == n)
                break;
            const std::size_t tagEnd = readTag(t, n, tagStart, inner);
            if (tagEnd == kNotFound)
            {
                unterminated = true;
                break;
            }
            pos = tagEnd + 1;
            depth += inner.getKind();
            // Both conditions are needed: an inner "</a>" at a depth other than 0, or a tag of
            // another name that brings the depth to 0, stays part of the text.
            if (depth == 0 && std::strcmp(inner.getName(), tag.getName()) == 0)
                break;
            // Each nested tag is copied with its original bytes, not rebuilt, so the child's text
            // matches the source.
            child->appendBytes(t + tagStart, pos - tagStart);
        }
        // An element with no closing tag keeps the rest of the text, and pos has reached n, so the
        // outer loop stops anyway.
        if (unterminated)
            break;
    }
    dirty = false;
    parsing = false;
}

//==== QLXmlElement ====

QLXmlElement::QLXmlElement() = default;

QLXmlElement::QLXmlElement(const char* document)
{
    addString(document);
}

QLXmlElement::QLXmlElement(const char* document, std::size_t length)
{
    if (document != nullptr)
        appendBytes(document, length);
}

QLXmlElement::QLXmlElement(const QLXmlTag* source)
{
    // Only the tag is copied; the text starts empty and the element has no children until text is
    // appended.
    if (source != nullptr)
        tag = *source;
}

QLXmlElement::QLXmlElement(const QLXmlElement& other) : QLXmlData(other), tag(other.tag) {}

QLXmlElement::~QLXmlElement() = default;

QLXmlElement* QLXmlElement::ptrCopy() const
{
    return new QLXmlElement(*this);
}

const char* QLXmlElement::getClassName() const
{
    return "QLXmlElement";
}

std::int32_t QLXmlElement::getClassId() const
{
    return kClassId;
}

void QLXmlElement::setTag(const char* name)
{
    tag = QLXmlTag(name);
}

void QLXmlElement::addAttribute(const char* name, const char* value)
{
    tag.addAttribute(name, value);
}

QLSmartPtr<QLString> QLXmlElement::getAttributeName(int i) const
{
    const char* name = tag.getAttributeName(i);
    return name != nullptr ? QLSmartPtr<QLString>(new QLString(name)) : QLSmartPtr<QLString>();
}

QLSmartPtr<QLString> QLXmlElement::getValue(int i) const
{
    const char* value = tag.getAttributeValue(i);
    return value != nullptr ? QLSmartPtr<QLString>(new QLString(value)) : QLSmartPtr<QLString>();
}

QLSmartPtr<QLString> QLXmlElement::getAttribValue(const char* name) const
{
    const char* value = tag.findValue(name);
    // An empty value answers the same empty pointer as an absent one, so callers cannot tell the
    // two apart.
    return value != nullptr && value[0] != '\0' ? QLSmartPtr<QLString>(new QLString(value)) : QLSmartPtr<QLString>();
}

std::uint8_t QLXmlElement::getAttribUInt8(const char* name) const
{
    const char* value = tag.findValue(name);
    // The integer is cut to its low 8 bits. For example, "300" gives 300 − 256 = 44, and an absent
    // attribute gives 255.
    return value != nullptr ? static_cast<std::uint8_t>(QLString(value).getValueInt32()) : std::uint8_t{255};
}

std::int32_t QLXmlElement::getAttribInt32(const char* name) const
{
    const char* value = tag.findValue(name);
    return value != nullptr ? QLString(value).getValueInt32() : -1;
}

std::uint32_t QLXmlElement::getAttribUInt32(const char* name) const
{
    const char* value = tag.findValue(name);
    // A stored "-1" also gives 0xFFFFFFFF, the same as an absent attribute.
    return value != nullptr ? static_cast<std::uint32_t>(QLString(value).getValueInt32()) : 0xFFFFFFFFu;
}

bool QLXmlElement::getAttribBool(const char* name) const
{
    return isValue(name, "QL_TRUE");
}

bool QLXmlElement::isValue(const char* name, const char* text) const
{
    const char* value = tag.findValue(name);
    return value != nullptr && text != nullptr && std::strcmp(value, text) == 0;
}

QLSmartPtr<QLString> QLXmlElement::buildToString(int level)
{
    std::string out;
    // A negative level is raised to 0 here, so appendTree always receives a level of 0 or more.
    appendTree(out, std::max(level, 0));
    QLSmartPtr<QLString> result(new QLString());
    result->AssignFrom(out.data(), static_cast<int>(out.size()));
    return result;
}

void QLXmlElement::appendTree(std::string& out, int level)
{
    // Four blanks per level. For example, level 2 indents both tags by 8 blanks.
    const std::string blanks(4 * static_cast<std::size_t>(level), ' ');
    out += blanks;
    appendOpeningTag(out, tag);
    // Querying the count parses this element's text if needed. Only tags reach the output, so
    // character data is dropped, and the nesting cap bounds the recursion.
    const int count = getNumChildElements();
    for (int i = 0; i < count; ++i)
        getChildElement(i)->appendTree(out, level + 1);
    out += blanks;
    appendClosingTag(out, tag);
}

QLSmartPtr<QLString> QLXmlElement::getFullStringDesc(std::uint8_t wrap)
{
    std::string out;
    // With wrap 0 the children are simply concatenated, each ending in its closing tag and a
    // newline.
    if (wrap != 0)
        out += "<xml>\n";
    const int count = getNumChildElements();
    for (int i = 0; i < count; ++i)
        getChildElement(i)->appendTree(out, 0);
    if (wrap != 0)
        out += "\n</xml>";
    QLSmartPtr<QLString> result(new QLString());
    result->AssignFrom(out.data(), static_cast<int>(out.size()));
    return result;
}

}   // namespace quorlane
