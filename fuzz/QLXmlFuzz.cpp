// Fuzz target "xml": any text read as the settings store's XML documents (the preset list,
// the colour map) are read. Whatever the text, reading stays bounded; what the writers write
// of the elements read reads back as the same elements (names, attributes, children), and a
// second save and load cycle writes the very same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/QLXml.h"
#include "fuzz/QLFuzzRoundTrip.h"

using namespace quorlane;

namespace {

using Element = QLSmartPtr<QLXmlElement>;

/** Names, attributes and children, recursively. */
void describe(QLXmlElement& e, int level, std::string& out)
{
    out.append(static_cast<std::size_t>(level), '-');
    out += e.getTag().getName();
    for (int i = 0; i < e.getTag().getAttributeCount(); ++i)
    {
        out += ' ';
        out += e.getTag().getAttributeName(i);
        out += "=[";
        out += e.getTag().getAttributeValue(i);
        out += ']';
    }
    out += '\n';
    for (int i = 0; i < e.getNumChildElements(); ++i)
        describe(*e.getChildElement(i), level + 1, out);
}

std::string describeChildren(QLXmlElement& root)
{
    std::string out;
    for (int i = 0; i < root.getNumChildElements(); ++i)
        describe(*root.getChildElement(i), 0, out);
    return out;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Element read(new QLXmlElement(reinterpret_cast<const char*>(data), size));
    read->getNumChildElementsByTag("preset_file");
    read->getChildElement("customized_color_map", 0);
    (void) read->getUnescapedText();

    // The tree writer: written once, the text is what every later cycle writes.
    Element reread = read;
    const std::string first = fuzz::checkRoundTrip(
        [&] { return fuzz::textOf(reread->getFullStringDesc(0)); },
        [&](const std::string& text) {
            reread = Element(new QLXmlElement(text.data(), text.size()));
            return true;   // any text reads
        },
        "a written tree reads back", "a written tree reads back and writes the same text");
    Element third(new QLXmlElement(first.data(), first.size()));
    fuzz::check(describeChildren(*third) == describeChildren(*reread), "the elements read back unchanged");

    // The document writer, which copies each element's own text: the elements written read
    // back with their names, and their text as written.
    QLXmlElement document;
    for (int i = 0; i < reread->getNumChildElements(); ++i)
        document.addChildElement(reread->getChildElement(i), i % 3);
    Element fromDocument(new QLXmlElement(document.getText(), static_cast<std::size_t>(document.getTextLength())));
    fuzz::check(describeChildren(*fromDocument) == describeChildren(*reread), "the document's elements read back");
    return 0;
}
