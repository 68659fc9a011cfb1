/*
 * Converts between a sequencer's stored int16 entries and its stage values, and gives the stage
 * stepping. setEntries only writes entries, so values() shows the new entries only after apply
 * runs again.
 */
#include "operators/QLSequencerStages.h"

#include <algorithm>

#include "core/QLNumeric.h"

namespace quorlane {

void QLSequencerStages::apply(Entries& entries) noexcept
{
    for (int i = 0; i < kStageCount; ++i)
    {
        // The remainder keeps the sign of the entry: 32767 gives 0, -32768 gives -1.
        entries[i] = static_cast<std::int16_t>(entries[i] % 32767);
        // Example: entry 16383 gives a value of about 0.49998.
        stageValues[static_cast<std::size_t>(i)] = entries[i] / kEntryScale;
    }
}

void QLSequencerStages::setEntries(Entries& entries, int count, const double* values) noexcept
{
    if (values == nullptr)
        return;
    const int n = std::min(count, kStageCount);
    for (int i = 0; i < n; ++i)
    {
        const auto bits = static_cast<std::uint32_t>(ql_truncToInt32(values[i] * kEntryScale));
        // The cast keeps only the low 16 bits. Example: 1.5 gives 49150, stored as -16386, which a
        // later apply then folds.
        entries[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits & 0xFFFFU));
    }
}

int QLSequencerStages::getFloatArray(int a, int stageAttribute, const double** out) const noexcept
{
    if (a != stageAttribute)
        return 0;
    if (out != nullptr)
        *out = values();
    return kStageCount;
}

bool QLSequencerStages::setFloatArray(Entries& entries, int a, int stageAttribute, int count,
                                      const double* values) noexcept
{
    // A null values with a count of 0 is accepted; setEntries then returns without changing
    // anything.
    if (a != stageAttribute || (values == nullptr && count > 0))
        return false;
    setEntries(entries, count, values);
    return true;
}

std::int32_t QLSequencerStages::stageIndex(double scaledOffset) noexcept
{
    // Example: -1.5 truncates to -1, and -1 & 15 gives stage 15.
    return ql_truncToInt32(scaledOffset) & (kStageCount - 1);
}

std::int32_t QLSequencerStages::nextStage(std::int32_t stage, std::int32_t start, std::int32_t end) noexcept
{
    // Example: with start 3 and end 6, stage 6 goes back to 3.
    if (start < end)
        return stage + 1 > end ? start : stage + 1;
    if (start > end)
        return stage - 1 < end ? start : stage - 1;
    return stage;
}

}   // namespace quorlane
