/*
 * Tests the QLXml reader and writers. QLXmlElement parses a document on demand into child elements
 * with tags, attributes and raw text, and writes trees back in three ways: addChildElement with
 * tabs, buildToString with four blanks per level, and getFullStringDesc. Helpers build elements
 * and describe a tree in one line per element, so whole trees compare in one check. The tests
 * cover attribute conversions, escaping round trips, names the writer must alter, length caps,
 * malformed and deeply nested input, and seeded random loops that write, reparse, copy and query
 * every element.
 */
#include "core/QLXml.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace quorlane {
namespace xml_test {

using Element = QLSmartPtr<QLXmlElement>;

std::string text(const QLSmartPtr<QLString>& s)
{
    // An empty pointer and null storage both give an empty string, so values can be compared as
    // text.
    return s && s->getStorage() != nullptr ? std::string(s->getStorage(), static_cast<std::size_t>(s->getLength()))
                                           : std::string();
}

std::string textOf(const QLXmlData& data)
{
    // The raw text between an element's tags, taken by length so embedded bytes are kept.
    return std::string(data.getText(), static_cast<std::size_t>(data.getTextLength()));
}

Element parseDocument(const std::string& document)
{
    return Element(new QLXmlElement(document.data(), document.size()));
}

Element element(const char* name, std::initializer_list<std::pair<const char*, const char*>> attributes = {})
{
    // Builds an element the way writers do: tag name first, then attributes in the given order.
    Element e(new QLXmlElement());
    e->setTag(name);
    for (const auto& [attribute, value] : attributes)
        e->addAttribute(attribute, value);
    return e;
}

/** Names, attributes and children, recursively, in one line per element. */
std::string describe(QLXmlElement& e, int level = 0)
{
    // Each level adds one dash. A parsed document root has no name, so its line is a bare newline,
    // as the malformed cases expect.
    std::string out(static_cast<std::size_t>(level), '-');
    out += e.getTag().getName();
    for (int i = 0; i < e.getTag().getAttributeCount(); ++i)
        out += std::string(" ") + e.getTag().getAttributeName(i) + "=[" + e.getTag().getAttributeValue(i) + "]";
    out += "\n";
    for (int i = 0; i < e.getNumChildElements(); ++i)
        out += describe(*e.getChildElement(i), level + 1);
    return out;
}

//==== reading ====

TEST(QLXml, SelfClosingAndNestedElementsGiveTheirChildrenAndTexts)
{
    const Element doc = parseDocument("<a x=\"1\"/><b y=\"2\">inner<c /></b>");
    ASSERT_EQ(doc->getNumChildElements(), 2);
    const Element a = doc->getChildElement(0);
    const Element b = doc->getChildElement(1);
    EXPECT_STREQ(a->getTag().getName(), "a");
    EXPECT_EQ(a->getTag().getKind(), QLXmlTag::kSelfClosing);
    EXPECT_EQ(a->getAttribInt32("x"), 1);
    EXPECT_EQ(textOf(*a), "");
    EXPECT_STREQ(b->getTag().getName(), "b");
    EXPECT_EQ(b->getAttribInt32("y"), 2);
    // The raw text of b keeps the child tag, while c is also listed as b's child.
    EXPECT_EQ(textOf(*b), "inner<c />");
    ASSERT_EQ(b->getNumChildElements(), 1);
    EXPECT_STREQ(b->getChildElement(0)->getTag().getName(), "c");
    EXPECT_EQ(b->getChildElement(0)->getNumChildElements(), 0);
}

TEST(QLXml, DeclarationIsSkipped)
{
    const std::string body = "<a x=\"1\"/><b y=\"2\">inner<c /></b>";
    const Element plain = parseDocument(body);
    const Element declared = parseDocument("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body);
    // Equal descriptions show that the declaration adds no element and changes nothing else.
    EXPECT_EQ(describe(*declared), describe(*plain));
    EXPECT_EQ(declared->getNumChildElements(), 2);
}

TEST(QLXml, NestedElementsOfTheSameNameCloseAtTheirOwnDepth)
{
    const Element doc = parseDocument("<a><a><a /></a>tail</a><b />");
    ASSERT_EQ(doc->getNumChildElements(), 2);
    // The outer a closes at the last </a>, not at the first one met, so its text holds both inner
    // elements and the tail.
    EXPECT_EQ(textOf(*doc->getChildElement(0)), "<a><a /></a>tail");
    EXPECT_EQ(doc->getChildElement(0)->getChildElement(0)->getNumChildElements(), 1);
    EXPECT_STREQ(doc->getChildElement(1)->getTag().getName(), "b");
}

TEST(QLXml, ChildrenByTagCountFromZero)
{
    // Tags here end in "/ >" with a blank. Counting by tag skips the q, so index 2 of p is the
    // fourth child overall.
    const Element doc = parseDocument("<p n=\"0\"/ ><q /><p n=\"1\"/ ><p n=\"2\"/ >");
    EXPECT_EQ(doc->getNumChildElementsByTag("p"), 3);
    EXPECT_EQ(doc->getNumChildElementsByTag("r"), 0);
    EXPECT_EQ(doc->getNumChildElementsByTag(nullptr), 0);
    EXPECT_EQ(doc->getChildElement("p", 2)->getAttribInt32("n"), 2);
    // Indexes past either end and a null tag give empty pointers or zero rather than faults.
    EXPECT_FALSE(doc->getChildElement("p", 3));
    EXPECT_FALSE(doc->getChildElement("p", -1));
    EXPECT_FALSE(doc->getChildElement(4));
    EXPECT_FALSE(doc->getChildElement(-1));
}

struct AttributeCase
{
    // One attribute value and what each getter should answer for it; an absent attribute answers
    // -1, 255, 0xFFFFFFFF and false.
    const char* name;
    const char* value;   // null: the attribute is absent
    std::int32_t int32;
    std::uint8_t uint8;
    std::uint32_t uint32;
    bool boolean;
};

class QLXmlAttributeRead : public ::testing::TestWithParam<AttributeCase>
{
};

TEST_P(QLXmlAttributeRead, ConvertsOrAnswersTheDefault)
{
    const AttributeCase& c = GetParam();
    // The unrelated first attribute makes sure lookups match by name rather than taking the first
    // attribute.
    Element e = element("e", {{"other", "7"}});
    if (c.value != nullptr)
        e->addAttribute("v", c.value);
    EXPECT_EQ(e->getAttribInt32("v"), c.int32);
    EXPECT_EQ(e->getAttribUInt8("v"), c.uint8);
    EXPECT_EQ(e->getAttribUInt32("v"), c.uint32);
    EXPECT_EQ(e->getAttribBool("v"), c.boolean);
    // An absent attribute must not match, even against empty text.
    EXPECT_EQ(e->isValue("v", c.value != nullptr ? c.value : ""), c.value != nullptr);
    const bool hasText = c.value != nullptr && c.value[0] != '\0';
    // getAttribValue gives an empty pointer for an empty value as well as for an absent one.
    EXPECT_EQ(bool(e->getAttribValue("v")), hasText);
    if (hasText)
    {
        EXPECT_EQ(text(e->getAttribValue("v")), c.value);
    }
}

// The 8-bit getter keeps the low byte of the number: 300 gives 300 - 256 = 44 and -2 gives 254.
// 99999999999 wraps modulo 2^32 to 1215752191 for the 32-bit getters. getAttribBool is true only
// for exactly QL_TRUE, with no trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLXmlAttributeRead,
    ::testing::Values(AttributeCase{"Absent", nullptr, -1, 255, 0xFFFFFFFFu, false},
                      AttributeCase{"ThreeHundredCutToEightBits", "300", 300, 44, 300, false},
                      AttributeCase{"NegativeTakenAsUnsigned", "-2", -2, 254, 0xFFFFFFFEu, false},
                      AttributeCase{"EmptyValueIsZero", "", 0, 0, 0, false},
                      AttributeCase{"DigitsThenText", "12px", 12, 12, 12, false},
                      AttributeCase{"WrapsLikeAtoi", "99999999999", 1215752191, 255, 1215752191u, false},
                      AttributeCase{"QlTrue", "QL_TRUE", 0, 0, 0, true},
                      AttributeCase{"TrueIsNotQlTrue", "true", 0, 0, 0, false},
                      AttributeCase{"OneIsNotQlTrue", "1", 1, 1, 1, false},
                      AttributeCase{"QlTrueWithBlankIsNot", "QL_TRUE ", 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

TEST(QLXml, RepeatedAttributeAnswersTheFirstValueAndIndexesReachBoth)
{
    // k appears twice and z is empty. By name, k answers the first value and z an empty pointer.
    // By index, 1 reaches the second k, and the empty value is a pointer to empty text.
    const Element doc = parseDocument("<e k=\"first\" k=\"second\" z=\"\">");
    const Element e = doc->getChildElement(0);
    ASSERT_EQ(e->getTag().getAttributeCount(), 3);
    EXPECT_EQ(text(e->getAttribValue("k")), "first");
    EXPECT_EQ(text(e->getAttributeName(1)), "k");
    EXPECT_EQ(text(e->getValue(1)), "second");
    EXPECT_TRUE(e->getValue(2));
    EXPECT_EQ(text(e->getValue(2)), "");
    EXPECT_FALSE(e->getAttribValue("z"));
    EXPECT_FALSE(e->getAttributeName(3));
    EXPECT_FALSE(e->getValue(-1));
    EXPECT_FALSE(QLXmlElement().getAttributeName(0));
}

TEST(QLXml, AppendingAfterReadingParsesAgainAndOldChildrenStayValid)
{
    QLXmlElement doc("<a />");
    const Element old = doc.getChildElement(0);
    ASSERT_TRUE(old);
    // Appending after a query makes the next query parse again and build new child objects. The
    // old child, still held here, keeps its tag.
    doc.addString("<b />");
    ASSERT_EQ(doc.getNumChildElements(), 2);
    EXPECT_NE(doc.getChildElement(0), old);
    EXPECT_STREQ(old->getTag().getName(), "a");
    EXPECT_STREQ(doc.getChildElement(1)->getTag().getName(), "b");
}

TEST(QLXml, CopiesHoldDeepCopiesOfTheParsedChildren)
{
    QLXmlElement doc("<a k=\"v\"><b /></a>");
    // The root is renamed before copying; both the copy constructor and ptrCopy must keep the
    // name, the raw text and an equal tree built from distinct child objects.
    doc.setTag("root");
    ASSERT_EQ(doc.getNumChildElements(), 1);
    const std::unique_ptr<QLXmlElement> copies[] = {std::make_unique<QLXmlElement>(doc),
                                                    std::unique_ptr<QLXmlElement>(doc.ptrCopy())};
    for (const auto& copy : copies)
    {
        EXPECT_EQ(textOf(*copy), textOf(doc));
        EXPECT_STREQ(copy->getTag().getName(), "root");
        ASSERT_EQ(copy->getNumChildElements(), 1);
        EXPECT_NE(copy->getChildElement(0), doc.getChildElement(0));
        EXPECT_EQ(describe(*copy), describe(doc));
        EXPECT_EQ(copy->getClassId(), QLXmlElement::kClassId);
        EXPECT_STREQ(copy->getClassName(), "QLXmlElement");
    }
    // A copy of a document not yet parsed parses on its first query.
    QLXmlData data;
    data.addString("<x />");
    QLXmlData dataCopy(data);
    EXPECT_EQ(dataCopy.getNumChildElements(), 1);
    EXPECT_STREQ(data.getClassName(), "QLXmlData");
}

//==== writing ====

TEST(QLXml, AddChildElementWritesTabsTagsAndNewlines)
{
    QLXmlElement root;
    // Depth 1 puts one tab before each tag. With no text, the closing tag follows on the next
    // line.
    root.addChildElement(element("item", {{"k", "v"}}), 1);
    EXPECT_EQ(textOf(root), "\t<item k=\"v\">\n\t</item>\n");
    ASSERT_EQ(root.getNumChildElements(), 1);
    EXPECT_STREQ(root.getChildElement(0)->getTag().getName(), "item");
    EXPECT_EQ(text(root.getChildElement(0)->getAttribValue("k")), "v");

    QLXmlElement empty;
    empty.addChildElement(element("e", {{"k", ""}}), 0);
    // An empty element pointer adds nothing to the text.
    empty.addChildElement(Element(), 3);
    EXPECT_EQ(textOf(empty), "<e k=\"\">\n</e>\n");
}

TEST(QLXml, AddChildElementCopiesTheInnerTextUnchanged)
{
    Element inner = element("list");
    // The entry is written at depth 2 inside list; adding list to the root copies that text
    // unchanged beneath the list's own one-tab lines.
    inner->addChildElement(element("entry", {{"n", "1"}}), 2);
    QLXmlElement root;
    root.addChildElement(inner, 1);
    EXPECT_EQ(textOf(root), "\t<list>\n\t\t<entry n=\"1\">\n\t\t</entry>\n\t</list>\n");
    EXPECT_EQ(root.getChildElement(0)->getChildElement(0)->getAttribInt32("n"), 1);
}

TEST(QLXml, BuildToStringIndentsFourBlanksPerLevel)
{
    Element outer = element("outer", {{"a", "1"}, {"b", ""}});
    outer->addChildElement(element("inner"), 0);
    // Depth 1 gives four blanks before outer and eight before inner. The empty attribute is still
    // written as b="".
    EXPECT_EQ(text(outer->buildToString(1)), "    <outer a=\"1\" b=\"\">\n        <inner>\n        </inner>\n    </outer>\n");
    // A negative depth indents like depth 0.
    EXPECT_EQ(text(outer->buildToString(-3)), text(outer->buildToString(0)));
}

TEST(QLXml, FullStringDescWrapsTheChildren)
{
    QLXmlElement none;
    // With no children, argument 1 wraps an empty body in xml tags while 0 writes nothing at all.
    EXPECT_EQ(text(none.getFullStringDesc(1)), "<xml>\n\n</xml>");
    EXPECT_EQ(text(none.getFullStringDesc(0)), "");

    // The preset list: xml_wrapper / saved_presets / preset_file.
    Element presets = element("saved_presets");
    presets->addChildElement(element("preset_file", {{"path", "/p/one.lumi_preset"}}), 2);
    Element wrapper = element("xml_wrapper");
    wrapper->addChildElement(presets, 1);
    QLXmlElement doc;
    doc.addChildElement(wrapper, 0);
    const std::string written = text(doc.getFullStringDesc(0));
    EXPECT_EQ(written, "<xml_wrapper>\n    <saved_presets>\n        <preset_file path=\"/p/one.lumi_preset\">\n"
                       "        </preset_file>\n    </saved_presets>\n</xml_wrapper>\n");
    const Element read = parseDocument(written);
    // The written text reads back with the same names, attributes and nesting.
    EXPECT_EQ(describe(*read), describe(doc));
    // Text outside the children is not written.
    QLXmlElement withText("loose <a /> text");
    EXPECT_EQ(text(withText.getFullStringDesc(0)), "<a>\n</a>\n");
}

//==== escaping ====

class QLXmlEscaping : public ::testing::TestWithParam<const char*>
{
};

TEST_P(QLXmlEscaping, ValueRoundTripsWithoutChangingTheStructure)
{
    // The value sits in the first of two attributes of a nested element that is followed by a
    // sibling. Bad escaping would show as changed counts, a lost after attribute or a moved next
    // element.
    const std::string value = GetParam();
    QLXmlElement doc;
    Element list = element("list");
    list->addChildElement(element("entry", {{"path", value.c_str()}, {"after", "x"}}), 1);
    doc.addChildElement(list, 0);
    doc.addChildElement(element("next"), 0);

    const auto check = [&value](QLXmlElement& read) {
        ASSERT_EQ(read.getNumChildElements(), 2);
        const Element list = read.getChildElement(0);
        ASSERT_EQ(list->getNumChildElements(), 1);
        const Element entry = list->getChildElement(0);
        ASSERT_EQ(entry->getTag().getAttributeCount(), 2);
        EXPECT_EQ(entry->getTag().getAttributeValue(0), value);
        EXPECT_TRUE(entry->isValue("path", value.c_str()));
        EXPECT_TRUE(entry->isValue("after", "x"));
        EXPECT_STREQ(read.getChildElement(1)->getTag().getName(), "next");
    };
    {
        SCOPED_TRACE("addChildElement text");
        check(*parseDocument(textOf(doc)));
    }
    {
        SCOPED_TRACE("getFullStringDesc");
        check(*parseDocument(text(doc.getFullStringDesc(0))));
    }
}

// Text that looks like entities, such as &amp; or &#34;, must come back literally, so the writer
// must escape its ampersand too.
INSTANTIATE_TEST_SUITE_P(Values, QLXmlEscaping,
                         ::testing::Values("plain", "", "say \"hi\"", "a & b", "<tag>", "x > y < z", "&amp; stays literal",
                                           "\"/><evil k=\"", "it's", "&#34;", "&", "&quot", "trailing &lt"));

TEST(QLXml, UnescapedAmpersandOfAnOlderWriterReadsAsItself)
{
    // A bare & that starts no known entity reads as itself; the five known entities are decoded,
    // and an unknown one is kept as written.
    const Element doc = parseDocument("<p path=\"/Rock & Roll/a.lumi_preset\"/ >");
    EXPECT_EQ(text(doc->getChildElement(0)->getAttribValue("path")), "/Rock & Roll/a.lumi_preset");
    const Element entities = parseDocument("<p v=\"&lt;&gt;&amp;&quot;&apos;&unknown;\"/ >");
    EXPECT_EQ(text(entities->getChildElement(0)->getAttribValue("v")), "<>&\"'&unknown;");
}

TEST(QLXml, CharacterDataRoundTripsThroughAddText)
{
    const char* plain = "x < y && \"z\" > w";
    Element note = element("note");
    // The quotes, ampersands and brackets of the note must neither form a child element nor close
    // the note early.
    note->addText(plain);
    EXPECT_EQ(note->getNumChildElements(), 0);
    QLXmlElement doc;
    doc.addChildElement(note, 0);
    doc.addChildElement(element("after"), 0);
    ASSERT_EQ(doc.getNumChildElements(), 2);
    const Element read = doc.getChildElement(0);
    EXPECT_EQ(read->getNumChildElements(), 0);
    EXPECT_EQ(text(read->getUnescapedText()), std::string("\n") + plain);   // the writer's newline after the tag
    EXPECT_STREQ(doc.getChildElement(1)->getTag().getName(), "after");
}

TEST(QLXml, WrittenNamesLeaveOutBytesThatWouldSplitTheTag)
{
    Element e = element("a b>c", {{"k=\"x", "v"}});
    QLXmlElement doc;
    doc.addChildElement(e, 0);
    // Blank, '>', '=' and '"' are dropped from written names: "a b>c" becomes abc and k="x becomes
    // kx.
    EXPECT_EQ(textOf(doc), "<abc kx=\"v\">\n</abc>\n");
    ASSERT_EQ(doc.getNumChildElements(), 1);
    EXPECT_EQ(text(doc.getChildElement(0)->getAttribValue("kx")), "v");
}

/** A document of three siblings whose middle one has the given name, written by each writer
    and read back: the written names must come back, and nothing may vanish or move. */
TEST(QLXml, EveryNameTheWriterWritesReadsBackAsTheSameElements)
{
    const struct
    {
        const char* name;
        const char* writtenAs;
    } cases[] = {
        {"", "_"},           // would be "<>", which reads as self-closing, and "</>", which closes the parent
        {" /=\"<>&", "_"},   // every byte left out
        {"?xml", "_?xml"},   // would read as the skipped declaration
        {"?x ml", "_?xml"},
        {"?xml2", "?xml2"},
        {"_", "_"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Element root = element("root");
        Element middle = element(c.name, {{"k", "v"}});
        middle->addChildElement(element("inner"), 1);
        root->addChildElement(element("first"), 1);
        root->addChildElement(middle, 1);
        root->addChildElement(element("last"), 1);
        // Root holds first, then the middle element under its written name with k=v and one inner
        // child, then last.
        const std::string expected = std::string("root\n-first\n-") + c.writtenAs + " k=[v]\n--inner\n-last\n";

        // Through the element writer, twice over: a save and load cycle changes nothing more.
        std::string written = text(root->buildToString(0));
        // Each cycle rereads the text and writes the reread element again, so a name altered once
        // must not change on a later save.
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            Element reread = parseDocument(written);
            ASSERT_EQ(reread->getNumChildElements(), 1) << written;
            EXPECT_EQ(describe(*reread->getChildElement(0)), expected) << written;
            written = text(reread->getChildElement(0)->buildToString(0));
        }

        // Through the document writer, with the raw text of each element.
        QLXmlElement doc;
        doc.addChildElement(root, 0);
        // The document writer copies each element's raw text, a separate path from buildToString.
        Element reread = parseDocument(textOf(doc));
        ASSERT_EQ(reread->getNumChildElements(), 1) << textOf(doc);
        EXPECT_EQ(describe(*reread->getChildElement(0)), expected) << textOf(doc);
    }
}

//==== bounded fields ====

TEST(QLXml, LongNamesAndValuesAreCutWhenSetAndWhenRead)
{
    const std::string longName(100, 'n');
    const std::string longValue(5000, 'v');
    // Names are cut to 63 characters and values to 4095, both by the setters and by the reader, so
    // both paths give the same lengths.
    Element e = element(longName.c_str(), {{longName.c_str(), longValue.c_str()}});
    EXPECT_EQ(std::string(e->getTag().getName()), longName.substr(0, 63));
    EXPECT_EQ(std::string(e->getTag().getAttributeName(0)), longName.substr(0, 63));
    EXPECT_EQ(std::string(e->getTag().getAttributeValue(0)), longValue.substr(0, 4095));

    const Element read = parseDocument("<" + longName + " " + longName + "=\"" + longValue + "\">x</" + longName + ">");
    ASSERT_EQ(read->getNumChildElements(), 1);
    const Element child = read->getChildElement(0);
    EXPECT_EQ(std::string(child->getTag().getName()), longName.substr(0, 63));
    EXPECT_EQ(std::string(child->getTag().getAttributeName(0)), longName.substr(0, 63));
    EXPECT_EQ(std::string(child->getTag().getAttributeValue(0)), longValue.substr(0, 4095));
    EXPECT_EQ(textOf(*child), "x");
}

TEST(QLXml, LongestValueOfEscapedBytesReadsBackWhole)
{
    const std::string value(QLXmlTag::kMaxValueLength, '"');   // written as 4095 entities of six bytes
    QLXmlElement doc;
    doc.addChildElement(element("e", {{"v", value.c_str()}}), 0);
    const Element read = parseDocument(textOf(doc));
    // The written value is 4095 × 6 = 24570 bytes, yet it reads back whole, so the 4095 cap
    // applies to the decoded value and not to the written bytes.
    EXPECT_EQ(std::string(read->getChildElement(0)->getTag().getAttributeValue(0)), value);
}

TEST(QLXml, NulBytesNeverEnterNamesOrValues)
{
    // NUL bytes sit inside the tag name, the attribute name and the value; each is dropped, so
    // a\0b reads as ab.
    const char raw[] = "<a\0b k\0j=\"v\0w\"/ >";
    const std::string document(raw, sizeof raw - 1);
    const Element doc = parseDocument(document);
    ASSERT_EQ(doc->getNumChildElements(), 1);
    EXPECT_STREQ(doc->getChildElement(0)->getTag().getName(), "ab");
    EXPECT_EQ(text(doc->getChildElement(0)->getAttribValue("kj")), "vw");
}

//==== malformed input ====

struct MalformedCase
{
    const char* name;
    const char* document;
    const char* children;   // describe() of the result
};

class QLXmlMalformed : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(QLXmlMalformed, GivesFewerChildrenNeverAFault)
{
    const MalformedCase& c = GetParam();
    const Element doc = parseDocument(c.document);
    EXPECT_EQ(describe(*doc), std::string("\n") + c.children);
    // The written text is unused; the call checks only that writing a malformed tree does not
    // fault.
    doc->getFullStringDesc(1);
}

// An unclosed a keeps the rest as its text and still lists b. A stray closing tag shifts the
// depth, so no later element is top-level. A quote without '=' makes x"1" the attribute name. "<>"
// gives one element with an empty name.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLXmlMalformed,
    ::testing::Values(MalformedCase{"Empty", "", ""}, MalformedCase{"LoneBracket", "<", ""},
                      MalformedCase{"UnterminatedName", "<a", ""},
                      MalformedCase{"UnterminatedValue", "<a x=\"1", ""},
                      MalformedCase{"UnterminatedAfterElement", "<a /><b x=\"", "-a\n"},
                      MalformedCase{"UnclosedElementHoldsTheRest", "<a>text<b />", "-a\n--b\n"},
                      MalformedCase{"UnterminatedTagInsideEndsTheScan", "<a>text<b", "-a\n"},
                      MalformedCase{"TextOnly", "just text >> here", ""},
                      MalformedCase{"StrayClosingTagShiftsTheDepth", "</x><a /><b></b><c />", ""},
                      MalformedCase{"ValueCutByBracket", "<a x=\"1>2\"/ >", "-a\n"},
                      MalformedCase{"QuoteWithoutEquals", "<a x\"1\" y=\"2\"/ >", "-a x\"1\"=[2]\n"},
                      MalformedCase{"EmptyTag", "<>", "-\n"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(QLXml, DeepNestingIsReadOnlyToTheCap)
{
    constexpr int kLevels = 20000;
    std::string document;
    for (int i = 0; i < kLevels; ++i)
        document += "<d>";
    for (int i = 0; i < kLevels; ++i)
        document += "</d>";
    const Element doc = parseDocument(document);
    int depth = 0;
    Element e = doc;
    while (e->getNumChildElements() > 0)
    {
        e = e->getChildElement(0);
        ++depth;
    }
    // Of the 20000 levels, only kMaxNestingDepth are read as elements.
    EXPECT_EQ(depth, QLXmlData::kMaxNestingDepth);
    EXPECT_GT(e->getTextLength(), 0);   // the rest is kept as text
    const std::string written = text(doc->getFullStringDesc(0));
    // Level L (0 to cap - 1) writes 4L blanks twice, "<d>\n" and "</d>\n".
    constexpr std::size_t kCap = QLXmlData::kMaxNestingDepth;
    // Summing 8L + 4 + 5 over L = 0 to cap - 1, for the blanks, "<d>\n" and "</d>\n", gives
    // 4·cap·(cap - 1) + 9·cap.
    EXPECT_EQ(written.size(), 4 * kCap * (kCap - 1) + 9 * kCap);
    // The copy must hold the same capped tree.
    QLXmlElement copy(*doc);
    EXPECT_EQ(describe(copy), describe(*doc));
}

TEST(QLXml, UnclosedDeepNestingStaysBounded)
{
    std::string document;
    for (int i = 0; i < 20000; ++i)
        document += "<a x=\"1\">";
    const Element doc = parseDocument(document);
    // Twenty thousand unclosed tags give one top-level child; writing it must not fault either.
    EXPECT_EQ(doc->getNumChildElements(), 1);
    doc->getFullStringDesc(1);
}

//==== fuzz-style loops (the long runs belong to the fuzz targets) ====

/** Walks every element: queries, conversions, writing and copying. */
void exercise(QLXmlElement& e, int level = 0)
{
    // Fails if an element lies deeper than the cap.
    ASSERT_LE(level, QLXmlData::kMaxNestingDepth);
    // Indexes -1 and the count are one past each end of the attributes.
    for (int i = -1; i <= e.getTag().getAttributeCount(); ++i)
    {
        e.getAttributeName(i);
        e.getValue(i);
    }
    const char* first = e.getTag().getAttributeName(0);
    // Uses the first attribute's name when there is one, so a present attribute is converted too.
    e.getAttribUInt8(first != nullptr ? first : "x");
    e.getAttribUInt32("x");
    e.getAttribValue("x");
    e.getUnescapedText();
    const int count = e.getNumChildElements();
    for (int i = 0; i < count; ++i)
        exercise(*e.getChildElement(i), level + 1);
}

// Parses, walks, writes with the wrapper, reparses the written text and walks it, then copies and
// writes the copy. Nothing is compared; every step must only run without faults.
void exerciseDocument(const std::string& document)
{
    const Element doc = parseDocument(document);
    exercise(*doc);
    const std::string written = text(doc->getFullStringDesc(1));
    const Element again = parseDocument(written);
    exercise(*again);
    QLXmlElement copy(*doc);
    copy.getFullStringDesc(0);
}

TEST(QLXmlFuzz, RandomDocumentsNeverFault)
{
    static const std::string kPieces[] = {"<", ">", "/", "\"", "=", " ", "\t", "\n", "a", "b", "?xml", "&amp;", "&",
                                          std::string(1, '\0'), "<a>", "</a>", "<b x=\"1\">", "</b>", "<c />", "x"};
    std::mt19937 rng(1108);
    for (int round = 0; round < 3000; ++round)
    {
        std::string document;
        const int pieces = static_cast<int>(rng() % 60);
        for (int p = 0; p < pieces; ++p)
        {
            document += kPieces[rng() % std::size(kPieces)];
        }
        exerciseDocument(document);
        // A fatal assertion inside a helper ends only that helper, so the loop checks
        // HasFatalFailure itself and names the failing round.
        if (::testing::Test::HasFatalFailure())
            FAIL() << "round " << round;
    }
}

/** A random tree built by the writers, with values of any bytes but NUL. */
Element randomTree(std::mt19937& rng, int depth)
{
    static const char* const kNames[] = {"a", "b", "entry", "list", "x_1", "?q"};
    Element e = element(kNames[rng() % std::size(kNames)]);
    const int attributes = static_cast<int>(rng() % 3);
    for (int i = 0; i < attributes; ++i)
    {
        // Values have 0 to 11 bytes, each from 1 to 255, so quotes, ampersands and brackets appear
        // but NUL never does.
        std::string value(rng() % 12, ' ');
        for (char& c : value)
            c = static_cast<char>(1 + rng() % 255);
        e->addAttribute(kNames[rng() % std::size(kNames)], value.c_str());
    }
    // Recursion stops at depth 4, so trees have at most five levels, and each child is written at
    // its own depth.
    const int children = depth < 4 ? static_cast<int>(rng() % 3) : 0;
    for (int i = 0; i < children; ++i)
        e->addChildElement(randomTree(rng, depth + 1), depth + 1);
    return e;
}

TEST(QLXmlFuzz, WrittenTreesReadBackExactly)
{
    std::mt19937 rng(4711);
    for (int round = 0; round < 1500; ++round)
    {
        QLXmlElement doc;
        const int top = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < top; ++i)
            doc.addChildElement(randomTree(rng, 0), 0);
        const std::string expected = describe(doc);
        // The tree written by getFullStringDesc must read back with an equal description.
        EXPECT_EQ(describe(*parseDocument(text(doc.getFullStringDesc(0)))), expected);
        if (::testing::Test::HasFailure())
            FAIL() << "round " << round;
    }
}

TEST(QLXmlFuzz, MutatedDocumentsNeverFault)
{
    std::mt19937 rng(99);
    QLXmlElement source;
    for (int i = 0; i < 3; ++i)
        source.addChildElement(randomTree(rng, 0), 0);
    // The source is written once; each round edits a copy with one to six random overwrites,
    // inserts, erases of one to eight bytes or truncations.
    const std::string original = text(source.getFullStringDesc(1));
    static constexpr char kBytes[] = {'<', '>', '/', '"', '=', ' ', '&', ';', 'a', '\0'};
    for (int round = 0; round < 3000; ++round)
    {
        std::string document = original;
        const int edits = 1 + static_cast<int>(rng() % 6);
        // Editing stops once a truncation has emptied the text, since rng() % document.size()
        // would then divide by zero.
        for (int e = 0; e < edits && !document.empty(); ++e)
        {
            const std::size_t at = rng() % document.size();
            switch (rng() % 4)
            {
            case 0: document[at] = kBytes[rng() % std::size(kBytes)]; break;
            case 1: document.insert(at, 1, kBytes[rng() % std::size(kBytes)]); break;
            case 2: document.erase(at, 1 + rng() % 8); break;
            default: document.resize(at); break;
            }
        }
        exerciseDocument(document);
        if (::testing::Test::HasFatalFailure())
            FAIL() << "round " << round;
    }
}

}   // namespace xml_test
}   // namespace quorlane
