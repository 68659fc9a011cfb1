#pragma once
// The sixteen stages the two sequencer operators share: stored entries, their values and the
// rule by which a sequencer moves from stage to stage.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorlane {

/** The stage table of a sequencer: 16 stored int16 entries, entry s standing for s / 32767,
    and the stepping rule between a start and an end stage. Both sequencer operators keep the
    entries in their 'attr' record and one of these beside it for the derived values.
    Plain value type; any thread, never allocates. */
class QLSequencerStages
{
public:
    static constexpr int kStageCount = 16;
    /** An entry's scale: entry s stands for s / kEntryScale. */
    static constexpr double kEntryScale = 32767.0;

    using Entries = std::int16_t[kStageCount];

    /** Folds every entry to its remainder by 32767 with the entry's sign (32767 gives 0,
        -32768 gives -1), so values lie strictly between -1 and 1, then derives the values. */
    void apply(Entries& entries) noexcept;
    /** The 16 values, entry / 32767, from the last apply. */
    const double* values() const noexcept { return stageValues.data(); }
    double value(int stage) const noexcept { return stageValues[static_cast<std::size_t>(stage & (kStageCount - 1))]; }

    /** Entry i, for i below min(count, 16), := the low 16 bits of trunc(values[i] × 32767),
        the truncation through the defined conversion (NaN and products beyond int32 give 0);
        the other entries stay. A negative count changes nothing. */
    static void setEntries(Entries& entries, int count, const double* values) noexcept;

    //==== the stage attribute as a float array (each sequencer's one attribute) ====
    /** The float-array getter of a sequencer: for a == stageAttribute, *out := the 16 values
        from the last apply (a null out is left) and answers 16; for another attribute answers
        0 and leaves *out. */
    int getFloatArray(int a, int stageAttribute, const double** out) const noexcept;
    /** The entries' part of a sequencer's float-array setter: for a == stageAttribute, and
        values that are not null or a count of 0 or less, setEntries(entries, count, values)
        and answers true; the caller then applies the record. Otherwise changes nothing and
        answers false (the setter refuses). */
    static bool setFloatArray(Entries& entries, int a, int stageAttribute, int count, const double* values) noexcept;

    /** A stage index from an offset already scaled by the stage count: the truncation (NaN and
        values beyond int32 give the smallest int32) mod 16, taken as the low four bits so that
        a negative product wraps into 0 to 15 instead of indexing before the stages. */
    static std::int32_t stageIndex(double scaledOffset) noexcept;

    /** The stage after stage running from start to end: upwards when start < end (back to
        start past end), downwards when start > end (back to start below end), unchanged when
        they are equal. Stays within 0 to 15 when all three are. */
    static std::int32_t nextStage(std::int32_t stage, std::int32_t start, std::int32_t end) noexcept;

private:
    std::array<double, kStageCount> stageValues{};
};

}   // namespace quorlane
