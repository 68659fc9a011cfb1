#include "dsp/QLPcmResampler.h"

#include <algorithm>
#include <cmath>

#include "dsp/QLLinearRamp.h"

namespace quorlane {

namespace {

double interpolate(const double* src, double q) noexcept
{
    const int i = static_cast<int>(q);   // callers keep q in [0, available - 1)
    const double f = q - i;
    return (1.0 - f) * src[i] + f * src[i + 1];
}

// True when every frame read by n steps from `position` lies inside [0, available).
bool blockFits(double position, int n, int available, double step) noexcept
{
    const double last = position + (n - 1) * step;
    const double lo = std::min(position, last);
    const double hi = std::max(position, last);
    return std::isfinite(lo) && std::isfinite(hi) && lo >= 0.0 && hi + 1.0 < available;
}

}   // namespace

QLObject* QLPcmResampler::ptrCopy() const
{
    return new QLPcmResampler(*this);
}

const char* QLPcmResampler::getClassName() const
{
    return "QLPcmResampler";
}

void QLPcmResampler::reset()
{
    sourceFramePos = 0.0;
    carried = 0.0;
    streamPos = -1.0;
}

void QLPcmResampler::init(std::uint8_t state)
{
    QLObject::init(state);
    sourceFramePos = 0.0;
}

void QLPcmResampler::setSourceFramePos(double position) noexcept
{
    sourceFramePos = position;
}

void QLPcmResampler::resampleStreamFixed(double* out, const double* src, int n, int available, double step,
                                         int& consumed, int& written) noexcept
{
    consumed = 0;
    written = 0;
    if (out == nullptr || src == nullptr || n < 1 || available < 1 || !(step > 0.0) || !std::isfinite(step))
        return;
    double p = streamPos;
    int k = 0;
    // Between the carried frame (at -1) and the first new one.
    while (k < n && p < 0.0)
    {
        out[k++] = (p + 1.0) * src[0] - p * carried;
        p += step;
    }
    // At a step of exactly 1 from a whole position (the stream at equal rates) every fraction
    // is 0: each output is interpolate's (1 - 0) x src[i] + 0 x src[i + 1], which this loop
    // computes in the same form (the 0 x term is kept: it makes NaN of an infinite neighbour),
    // without the serial position and its conversions, so it vectorises.
    if (step == 1.0 && k < n && p >= 0.0 && p == std::trunc(p) && p < available - 1)
    {
        constexpr double kFraction = 0.0;
        const int first = static_cast<int>(p);
        const int count = std::min(n - k, available - 1 - first);
        for (int j = 0; j < count; ++j)
            out[k + j] = (1.0 - kFraction) * src[first + j] + kFraction * src[first + j + 1];
        k += count;
        p += count;
    }
    // Four at a time while the fourth frame still has its right neighbour.
    while (n - k >= 5 && p + 3.0 * step < available - 1)
    {
        out[k] = interpolate(src, p);
        p += step;
        out[k + 1] = interpolate(src, p);
        p += step;
        out[k + 2] = interpolate(src, p);
        p += step;
        out[k + 3] = interpolate(src, p);
        p += step;
        k += 4;
    }
    while (k < n && p >= 0.0 && p < available - 1)
    {
        out[k++] = interpolate(src, p);
        p += step;
    }
    // A step above 1 can carry the position past the piece: the consumed count stops at what
    // was available and the rest of the distance is kept for the next piece.
    const double whole = std::min(std::floor(p + 1.0), static_cast<double>(available));
    consumed = static_cast<int>(std::max(whole, 0.0));
    if (consumed > 0)
        carried = src[consumed - 1];   // the frame just before the next piece
    p -= consumed;
    streamPos = p;
    written = k;
}

void QLPcmResampler::resample(double* out, const double* src, int n, int available, double step, double& advanced,
                              int& count) noexcept
{
    resampleRamped(out, src, n, available, step, 1.0, 1.0, advanced, count);
}

void QLPcmResampler::resampleRamped(double* out, const double* src, int n, int available, double step,
                                    double gainStart, double gainEnd, double& advanced, int& count) noexcept
{
    count = 0;
    advanced = 0.0;
    if (out == nullptr || n < 1)
        return;
    // A block whose end reaches the available count is not read at all; blockFits also keeps
    // slow steps near the end and negative positions from reading outside the source.
    if (src == nullptr || !(sourceFramePos + n * step < available) || !blockFits(sourceFramePos, n, available, step))
    {
        std::fill(out, out + n, 0.0);
        return;
    }
    const QLIndexedRamp gain = QLIndexedRamp::across(gainStart, gainEnd, n);
    double q = sourceFramePos;
    for (int k = 0; k < n; ++k)
    {
        out[k] = interpolate(src, q) * gain.at(k);
        q += step;
    }
    advanced = q - sourceFramePos;
    sourceFramePos = q;
}

}   // namespace quorlane
