// Fuzz target "colourmap": the colour map's XML text from the settings, read as the look-and-feel
// applies it. The map written again by the XML writer reads back as the same colours.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QLString.h"
#include "fuzz/QLFuzzCheck.h"
#include "interface/QLColourMap.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<QLColourMapEntry> entries = ql_readColourMapText(reinterpret_cast<const char*>(data), size);

    QLSmartPtr<QLXmlElement> map(new QLXmlElement());
    map->setTag("customized_color_map");
    for (const QLColourMapEntry& entry : entries)
    {
        QLSmartPtr<QLXmlElement> colour(new QLXmlElement());
        colour->setTag("custom_color");
        colour->addAttribute("color_id", std::to_string(entry.colourId).c_str());
        colour->addAttribute("red", std::to_string(entry.red).c_str());
        colour->addAttribute("green", std::to_string(entry.green).c_str());
        colour->addAttribute("blue", std::to_string(entry.blue).c_str());
        colour->addAttribute("alpha", std::to_string(entry.alpha).c_str());
        map->addChildElement(colour, 1);
    }
    QLXmlElement document;
    document.addChildElement(map, 0);
    QLSmartPtr<QLString> text = document.getFullStringDesc(0);
    fuzz::check(static_cast<bool>(text), "the map is written");
    const std::vector<QLColourMapEntry> again =
        ql_readColourMapText(text->getStorage(), static_cast<std::size_t>(text->getLength()));
    fuzz::check(again == entries, "a written map reads back as the same colours in the same order");
    return 0;
}
