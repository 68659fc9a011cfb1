#include "dsp/QLSurroundMixer.h"

#include <bit>
#include <cstdint>

#include "core/QLNumeric.h"
#include "dsp/QLLinearRamp.h"

namespace quorlane {

QLSingletonHolder<QLSurroundMixer> QLSurroundMixer::mgpSingletonInstance;

QLSurroundMixer::QLSurroundMixer()
{
    distorter.init(1);
}

QLSurroundMixer* QLSurroundMixer::getInstance()
{
    return mgpSingletonInstance.getOrCreate([] { return new QLSurroundMixer(); });
}

QLObject* QLSurroundMixer::ptrCopy() const
{
    return new QLSurroundMixer();
}

const char* QLSurroundMixer::getClassName() const
{
    return "QLSurroundMixer";
}

void QLSurroundMixer::init(std::uint8_t on)
{
    QLDspBase::init(on);
}

namespace {

/** Whether all n samples hold the bits of the first (n at least 1). */
bool holdsOneValue(const double* x, int n) noexcept
{
    const std::uint64_t first = std::bit_cast<std::uint64_t>(x[0]);
    std::uint64_t differ = 0;
    for (int i = 1; i < n; ++i)
        differ |= std::bit_cast<std::uint64_t>(x[i]) ^ first;
    return differ == 0;
}

}   // namespace

void QLSurroundMixer::mixPair(double* left, double* right, const double* in, int n, const double* pan,
                              double panScaleStart, double panScaleEnd, double pairGain,
                              double volumeStart, double volumeEnd) const noexcept
{
    QLSteppedRamp volume = QLSteppedRamp::across(volumeStart, volumeEnd, n);
    QLSteppedRamp panScale = QLSteppedRamp::across(panScaleStart, panScaleEnd, n);
    // A pan that holds one value (a constant places most signals) under a scale that does not
    // move (its start plus the step of 0 is its start, bit for bit) puts every sample at the
    // same place: the two gains are looked up once.
    if (panScale.step == 0.0 && std::bit_cast<std::uint64_t>(panScaleStart + 0.0) == std::bit_cast<std::uint64_t>(panScaleStart)
        && (pan == nullptr || holdsOneValue(pan, n)))
    {
        const double p = (pan != nullptr ? pan[0] : 0.5) * panScaleStart;
        const double leftGain = map(1.0 - p);
        const double rightGain = map(p);
        for (int i = 0; i < n; ++i)
        {
            const double v = in[i] * volume.next() * pairGain;
            left[i] += leftGain * v;
            right[i] += rightGain * v;
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const double p = (pan != nullptr ? pan[i] : 0.5) * panScale.next();
        const double v = in[i] * volume.next() * pairGain;
        left[i] += map(1.0 - p) * v;
        right[i] += map(p) * v;
    }
}

void QLSurroundMixer::mixSurroundSound(double** outputs, int outputCount, const double* in, int n,
                                       const double* pan, double panScaleStart, double panScaleEnd,
                                       const double* frontBack, double, double, double volumeStart,
                                       double volumeEnd) noexcept
{
    if (outputs == nullptr || in == nullptr || n < 1 || outputCount < 1)
        return;
    for (int k = 0; k < outputCount; ++k)
        if (outputs[k] == nullptr)
            return;

    if (outputCount == 1)
    {
        QLSteppedRamp volume = QLSteppedRamp::across(volumeStart, volumeEnd, n);
        double* const out = outputs[0];
        for (int i = 0; i < n; ++i)
            out[i] += volume.next() * in[i];
        return;
    }
    if (outputCount == 2)
    {
        mixPair(outputs[0], outputs[1], in, n, pan, panScaleStart, panScaleEnd, 1.0, volumeStart,
                volumeEnd);
        return;
    }

    const int count = outputCount & ~1;
    const int pairs = count / 2;
    const double position = frontBack != nullptr ? frontBack[0] : 0.0;
    if (position == 1.0)
    {
        // The last pair alone, without the pan scale.
        mixPair(outputs[count - 2], outputs[count - 1], in, n, pan, 1.0, 1.0, 1.0, volumeStart,
                volumeEnd);
        return;
    }
    // Front to back: the pairs either side of the position share the signal with the same
    // equal-power law that splits left from right. The position is clamped before it becomes
    // a pair index; NaN means the front.
    double depth = position;
    if (!(depth > 0.0))
        depth = 0.0;
    if (depth > 1.0)
        depth = 1.0;
    depth *= static_cast<double>(pairs - 1);
    const int front = ql_clampToInt32(depth, 0, pairs - 1, 0);
    const double fraction = depth - static_cast<double>(front);
    mixPair(outputs[2 * front], outputs[2 * front + 1], in, n, pan, panScaleStart, panScaleEnd,
            fraction > 0.0 ? map(1.0 - fraction) : 1.0, volumeStart, volumeEnd);
    if (front + 1 < pairs && fraction > 0.0)
        mixPair(outputs[2 * front + 2], outputs[2 * front + 3], in, n, pan, panScaleStart,
                panScaleEnd, map(fraction), volumeStart, volumeEnd);
}

}   // namespace quorlane
