/*
 * Turns colour-map XML into a list of entries, one per "custom_color" child of the first
 * "customized_color_map" child, in document order; the text form parses first, then reads the same
 * way.
 */
#include "interface/QLColourMap.h"

#include <cstring>

namespace quorlane {

std::vector<QLColourMapEntry> ql_readColourMap(const QLSmartPtr<QLXmlElement>& desc)
{
    std::vector<QLColourMapEntry> entries;
    if (!desc)
        return entries;
    const QLSmartPtr<QLXmlElement> map = desc->getChildElement("customized_color_map", 0);
    if (!map)
        return entries;
    const int n = map->getNumChildElements();
    for (int i = 0; i < n; ++i)
    {
        const QLSmartPtr<QLXmlElement> entry = map->getChildElement(i);
        // Children with any other tag are skipped, so stray elements add no entry.
        if (!entry || std::strcmp(entry->getTag().getName(), "custom_color") != 0)
            continue;
        entries.push_back({entry->getAttribUInt32("color_id"), entry->getAttribUInt8("red"),
                           entry->getAttribUInt8("green"), entry->getAttribUInt8("blue"),
                           entry->getAttribUInt8("alpha")});
    }
    return entries;
}

std::vector<QLColourMapEntry> ql_readColourMapText(const char* bytes, std::size_t size)
{
    // Text that has no map, or that fails to parse into one, yields an empty list.
    return ql_readColourMap(QLSmartPtr<QLXmlElement>(new QLXmlElement(bytes, size)));
}

}   // namespace quorlane
