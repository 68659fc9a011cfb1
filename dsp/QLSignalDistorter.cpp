/*
 * Builds and reads a waveshaping table. init(1) allocates it once and fills it from the power law
 * or from the breakpoint curve, while init(0) and clear free it. calcDistortion and
 * distortsUniformly only read the table, giving silence or false while it is null. Breakpoint
 * edits reach the table only through the next init(1).
 */
#include "dsp/QLSignalDistorter.h"

#include <cmath>
#include <cstring>

#include "core/QLNumeric.h"
#include "dsp/QLLinearRamp.h"

namespace quorlane {

QLSignalDistorter::QLSignalDistorter(QLDistortionType distortionType, double distortionParameter)
    : type(distortionType), parameter(distortionParameter)
{
}

QLObject* QLSignalDistorter::ptrCopy() const
{
    // Only type and parameter are copied, so the copy starts with an empty curve and no table.
    return new QLSignalDistorter(type, parameter);
}

const char* QLSignalDistorter::getClassName() const
{
    return "QLSignalDistorter";
}

void QLSignalDistorter::init(std::uint8_t on)
{
    QLDspBase::init(on);
    // Off, or any type without a table, frees it, so calcDistortion then writes zeros.
    if (on == 0 || (type != kDistortionPower && type != kDistortionBreakPoint))
    {
        table.reset();
        return;
    }
    // A repeated init(1) refills the existing allocation instead of allocating again.
    if (!table)
        table = std::make_unique<double[]>(kTableSize);
    if (type == kDistortionBreakPoint)
    {
        curve.getAllValues(table.get(), kTableSize, 0);
        return;
    }
    // Parameter 0.5 gives entry 1024 = 0.25^0.5 = 0.5; i / 4096 never reaches 1, so the last entry
    // is (4095 / 4096)^parameter.
    for (int i = 0; i < kTableSize; ++i)
        table[static_cast<std::size_t>(i)] = std::pow(static_cast<double>(i) / kTableSize, parameter);
}

void QLSignalDistorter::reset()
{
}

void QLSignalDistorter::clear()
{
    table.reset();
    curve.clear();
}

void QLSignalDistorter::setBreakPoint(double key, double value)
{
    if (type == kDistortionBreakPoint)
        curve.addVertex(key, value);
}

int QLSignalDistorter::getBreakPointCount() const
{
    return type == kDistortionBreakPoint ? curve.getVertexCount() : 0;
}

std::uint8_t QLSignalDistorter::getBreakPoint(int i, double& key, double& value) const
{
    if (type != kDistortionBreakPoint)
        return 0;
    curve.getVertexByIndex(i, key, value);
    return 1;
}

void QLSignalDistorter::calcDistortion(double* out, const double* in, int n, double scalarStart,
                                       double scalarEnd) noexcept
{
    if (n < 1 || out == nullptr || in == nullptr)
        return;
    const double* const t = table.get();
    if (t == nullptr)
    {
        for (int i = 0; i < n; ++i)
            out[i] = 0.0;
        return;
    }
    QLSteppedRamp scalar = QLSteppedRamp::across(scalarStart, scalarEnd, n);
    // A scaled input of 0 reads entry 2048, and -1 reads entry 0; results leave as 2 * entry - 1.
    for (int i = 0; i < n; ++i)
        out[i] = shape(t, in[i] * scalar.next());
}

bool QLSignalDistorter::distortsUniformly(double x, int n, double scalarStart, double scalarEnd, double* value) const noexcept
{
    const double* const t = table.get();
    if (n < 1 || t == nullptr || value == nullptr)
        return false;
    // A flat ramp carries its start into the first sample and start + 0 into every later one,
    // so the first two samples speak for the block.
    QLSteppedRamp scalar = QLSteppedRamp::across(scalarStart, scalarEnd, n);
    // A moving ramp changes the scaled input sample by sample, so two samples cannot stand for the
    // block.
    if (!(scalar.step == 0.0))
        return false;
    const double first = shape(t, x * scalar.next());
    const double later = shape(t, x * scalar.next());
    // The results are compared as bits, so 0.0 and -0.0 count as different.
    if (std::memcmp(&first, &later, sizeof first) != 0)
        return false;
    *value = first;
    return true;
}

}   // namespace quorlane
