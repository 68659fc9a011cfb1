#pragma once
// Table waveshaper: a 4096-entry transfer table from a power law or a breakpoint curve.

#include <cmath>
#include <cstdint>
#include <memory>

#include "core/QLNumeric.h"
#include "dsp/QLBreakPointEnv.h"
#include "dsp/QLDspBase.h"

namespace quorlane {

/** How a QLSignalDistorter builds its table. Stored in operator records. */
enum QLDistortionType : std::int32_t
{
    kDistortionPower = 1,        // entry i = (i / 4096) ^ parameter
    kDistortionBreakPoint = 2,   // the curve sampled over keys [0, 1]
};

/** Waveshaper through a transfer table of 4096 entries: input [-1, 1] spans the table, table
    values [0, 1] give outputs [-1, 1]. The table exists between init(1) and init(0) or clear();
    a breakpoint edit takes effect at the next init(1). Without a table the output is silence.
    Threads: calcDistortion and getValueMappedTo on the audio thread (read-only); every other
    call by the owner while no block runs. */
class QLSignalDistorter : public QLDspBase
{
public:
    static constexpr int kTableSize = 4096;

    /** type 1 (power, parameter = exponent) or 2 (breakpoint curve; the parameter is kept);
        no table yet. Event thread. Allocates (the curve). */
    QLSignalDistorter(QLDistortionType type, double parameter);
    QLSignalDistorter(const QLSignalDistorter&) = delete;
    QLSignalDistorter& operator=(const QLSignalDistorter&) = delete;
    ~QLSignalDistorter() override = default;

    /** A new distorter with the same type and parameter and a new curve; its table comes with
        its own init(1). Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLSignalDistorter". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** Records the state. on != 0 builds the table (type 1 from the power law, type 2 from the
        curve; other types have none); 0 frees it. Event thread. Allocates. */
    void init(std::uint8_t on) override;
    /** Nothing: the distorter has no running state. Never allocates. */
    void reset() override;

    /** Shapes n samples of in into out (out may equal in); the input is scaled by a scalar that
        ramps from scalarStart across the block toward scalarEnd. Indexes are clamped to the table
        in floating point, NaN giving entry 0. n below 1 does nothing. Audio thread.
        Never allocates. */
    virtual void calcDistortion(double* out, const double* in, int n, double scalarStart,
                                double scalarEnd) noexcept;
    /** Whether calcDistortion of n samples that all hold x is sure to give one value in every
        sample, which it then writes to value: the scalar's ramp is flat and its first two
        samples (which speak for the rest) shape alike. Audio thread. Never allocates. */
    bool distortsUniformly(double x, int n, double scalarStart, double scalarEnd, double* value) const noexcept;
    /** Adds a vertex to the curve (type 2 only; ignored otherwise). The table follows at the
        next init(1). Event thread. Allocates. */
    virtual void setBreakPoint(double key, double value);

    /** Frees the table and clears the curve. Event thread. */
    void clear();
    /** The curve's vertex count for type 2, else 0. Never allocates. */
    int getBreakPointCount() const;
    /** 1 and vertex i for type 2, else 0 (key and value untouched). Never allocates. */
    std::uint8_t getBreakPoint(int i, double& key, double& value) const;
    /** table[trunc(|x * 4096|)], the index clamped to 4095 in floating point (NaN gives entry 0);
        0 without a table. Inline: mixers call it twice per sample. Any thread once built.
        Never allocates. */
    double getValueMappedTo(double x) const noexcept
    {
        const double* const t = table.get();
        if (t == nullptr)
            return 0.0;
        return t[ql_clampToInt32(std::fabs(x * kTableSize), 0, kTableSize - 1, 0)];
    }

    QLDistortionType getType() const noexcept { return type; }
    double getParameter() const noexcept { return parameter; }
    /** The transfer table (kTableSize entries), or null. */
    const double* getTable() const noexcept { return table.get(); }

private:
    /** One sample of calcDistortion: the scaled input x through the table t. */
    static double shape(const double* t, double x) noexcept
    {
        const double position = (x + 1.0) * 0.5 * kTableSize;
        return 2.0 * t[ql_clampToInt32(position, 0, kTableSize - 1, 0)] - 1.0;
    }

    QLDistortionType type;
    double parameter;
    std::unique_ptr<double[]> table;   // kTableSize entries; null until built
    QLBreakPointEnv curve;
};

}   // namespace quorlane
