#pragma once
// The user's colour map as the settings keep it: XML naming colour ids and their channels. Read
// apart from the look-and-feel, with nothing above core, so that the reading can be exercised
// on its own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/QLSmartPtr.h"
#include "core/QLXml.h"

namespace quorlane {

/** One colour of the map. */
struct QLColourMapEntry
{
    std::uint32_t colourId;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;

    bool operator==(const QLColourMapEntry&) const = default;
};

/** The colours of the first child "customized_color_map" of desc: one entry per "custom_color"
    child, in document order (a later entry for an id wins when applied), from the attributes
    "color_id", "red", "green", "blue" and "alpha". Absent attributes read 255 for a channel and
    0xFFFFFFFF for the id. An empty pointer or an element without the map gives no entry.
    Any thread. Allocates. */
std::vector<QLColourMapEntry> ql_readColourMap(const QLSmartPtr<QLXmlElement>& desc);

/** The same for the map's XML text (bytes, not necessarily terminated). Any thread. Allocates. */
std::vector<QLColourMapEntry> ql_readColourMapText(const char* bytes, std::size_t size);

}   // namespace quorlane
