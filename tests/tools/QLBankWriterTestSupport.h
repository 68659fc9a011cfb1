#pragma once
// What the bank-writer tests read back from a written slot.

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLRiffPacker.h"
#include "tools/QLBankWriter.h"

namespace quorlane::test {

/** The patch description a slot's data hands to the engine, packed, as the bank list finds it;
    empty when the slot holds none. */
inline std::vector<std::uint8_t> patchDescription(const juce::MemoryBlock& slotData)
{
    QLRiffPacker tree(static_cast<const std::uint8_t*>(slotData.getData()), static_cast<std::int32_t>(slotData.getSize()), 0);
    if (!tree.getValid())
        return {};
    QLSmartPtr<QLRiffPacker> data = tree.getChildDepthFirst(QLBankWriter::kSlotPatchDescription);
    if (!data || data->getDataByteCount() == 0)
        return {};
    return std::vector<std::uint8_t>(data->getData(), data->getData() + data->getDataByteCount());
}

}   // namespace quorlane::test
