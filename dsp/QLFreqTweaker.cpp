#include "dsp/QLFreqTweaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QLNumeric.h"
#include "dsp/QLFft.h"
#include "dsp/QLLinearRamp.h"
#include "dsp/QLWaveforms.h"

namespace quorlane {

namespace {

constexpr double kLargestMagnitude = 2147483647.0;
constexpr double kTiny = static_cast<double>(1e-15f);              // 1.0000000036274937e-15
constexpr double kTwoPiSingle = static_cast<double>(6.2831855f);   // 6.2831854820251465
constexpr double kMinStretch = 0.01;
constexpr double kMaxStretch = 16.0;
constexpr float kReverseFade = 0.98f;   // the reversed bins fade to 2 % over each quarter
constexpr int kMorphReach = 64;         // numbers searched on each side for the loudest bin
constexpr double kMaxAttractPower = 10.0;

double frac(double v) noexcept
{
    return v - std::trunc(v);
}

// Into [-1, 1]: the noise generator's fold, then magnitudes below 1e-15 (single precision) to 0.
double wrapSigned(double v) noexcept
{
    if (std::isnan(v))
        return -1.0;
    if (std::fabs(v) > kLargestMagnitude)
        return 1.0;
    if (v > 1.0)
        v = 2.0 * frac((v - 1.0) / 2.0) - 1.0;
    else if (v < -1.0)
        v = 1.0 - 2.0 * frac((-1.0 - v) / 2.0);
    return std::fabs(v) < kTiny ? 0.0 : v;
}

// Into [0, 1].
double wrapUnit(double v) noexcept
{
    if (std::isnan(v) || v == 0.0)
        return 0.0;
    if (std::fabs(v) > kLargestMagnitude)
        return 1.0;
    if (v > 1.0)
        return frac(v - 1.0);
    if (v < 0.0)
        return 1.0 - frac(-v);
    return v;
}

// Into [1, hi] with the period hi - 1; hi is at least 1 and v an int32 (or a value below the
// frame length), so nothing here can overflow int64.
std::int64_t wrapInteger(std::int64_t v, std::int64_t hi) noexcept
{
    if (hi <= 1)
        return 1;
    if (v < 1)
        return hi - ((1 - v) % (hi - 1));
    if (v > hi)
        return 1 + ((v - hi) % (hi - 1));
    return v;
}

double clampOr(double v, double lo, double hi, double nanValue) noexcept
{
    return std::isnan(v) ? nanValue : std::clamp(v, lo, hi);
}

// The phase is the two-argument arctangent, in (-pi, pi]: the bin's own angle.
void toPolar(double* s, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        const double re = s[2 * k];
        const double im = s[2 * k + 1];
        s[2 * k] = std::sqrt(re * re + im * im);
        s[2 * k + 1] = std::atan2(im, re);
    }
}

void toRectangular(double* s, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        const double magnitude = s[2 * k];
        const double phase = s[2 * k + 1];
        s[2 * k] = magnitude * std::cos(phase);
        s[2 * k + 1] = magnitude * std::sin(phase);
    }
}

// Writes bin (polar) k of dest as the interpolation between bins i and i + 1 of src by f.
void interpolateBin(double* dest, int k, const double* src, int i, double f) noexcept
{
    for (int part = 0; part < 2; ++part)
    {
        const double a = src[2 * i + part];
        const double b = src[2 * i + 2 + part];
        dest[2 * k + part] = a + (b - a) * f;
    }
}

}   // namespace

bool QLFreqTweaker::isValidBlockSize(int n) noexcept
{
    return n >= kMinBlockSize && n <= kMaxBlockSize && QLFft::isValidSize(n);
}

QLFreqTweaker::QLFreqTweaker(int n, double)
    : blockSize(isValidBlockSize(n) ? n : 0), frameSize(isValidBlockSize(n) ? 2 * n : 0)
{
}

QLObject* QLFreqTweaker::ptrCopy() const
{
    return new QLFreqTweaker(*this);
}

const char* QLFreqTweaker::getClassName() const
{
    return "QLFreqTweaker";
}

void QLFreqTweaker::reset()
{
    if (!hasBuffers())
        return;
    std::fill(frameA.begin(), frameA.end(), 0.0);
    std::fill(frameB.begin(), frameB.end(), 0.0);
    std::fill(overlap.begin(), overlap.end(), 0.0);
    std::fill(history1.begin(), history1.end(), 0.0);
    std::fill(history2.begin(), history2.end(), 0.0);
}

void QLFreqTweaker::init(std::uint8_t on)
{
    QLDspBase::init(on);
    for (std::vector<double>* buffer :
         {&frameA, &frameB, &spectrumA, &spectrumB, &output, &overlap, &history1, &history2, &window})
        std::vector<double>().swap(*buffer);   // frees the storage, not just the contents
    twiddles.init(0);
    if (on == 0 || blockSize == 0)
        return;
    twiddles.init(frameSize);

    const auto frame = static_cast<std::size_t>(frameSize);
    for (std::vector<double>* buffer : {&frameA, &frameB, &history1, &history2})
        buffer->assign(frame, 0.0);
    for (std::vector<double>* buffer : {&spectrumA, &spectrumB, &output})
        buffer->assign(2 * frame, 0.0);
    overlap.assign(static_cast<std::size_t>(blockSize), 0.0);

    // Sample i of a frame meets Hann entry trunc(i x 32768 / F); F is a power of two, so the
    // position is exact and needs no accumulation.
    int tableLength = 0;
    const double* hann = QLWaveforms::getInstance()->getWavetable(tableLength, kWaveHanning);
    window.assign(frame, 0.0);
    for (int i = 0; i < frameSize && hann != nullptr; ++i)
        window[static_cast<std::size_t>(i)] =
            hann[static_cast<std::size_t>((static_cast<std::int64_t>(i) * tableLength) / frameSize)];
    reset();
}

void QLFreqTweaker::setTweakFunc(QLFrequencyShiftType type) noexcept
{
    switch (type)
    {
    case kTweakStretch:
    case kTweakShift:
    case kTweakConvolveSelf:
    case kTweakWrap:
    case kTweakTwist:
    case kTweakAttract:
    case kTweakBlur:
        secondInput = false;
        break;
    case kTweakConvolve:
    case kTweakSwapPhases:
    case kTweakSwapMagnitudes:
    case kTweakReverse:
    case kTweakMorph:
        secondInput = true;
        break;
    default:
        selected = kTweakStretch;
        return;
    }
    if (type == kTweakMorph || type == kTweakBlur)
        reset();
    selected = type;
}

void QLFreqTweaker::transformFrame(double* spectrum, const double* frame) const noexcept
{
    // The frame's samples are the real parts of F complex values: the transform is then the
    // frame's own spectrum, each bin a frequency with its mirror at F - k. (Read as N complex
    // values, even samples as real parts and odd ones as imaginary, each bin would mix a
    // frequency with its mirror about a quarter of the rate, and reshaping them would treat the
    // even and odd samples apart: the output would carry the input's image about half the rate.)
    for (int i = 0; i < frameSize; ++i)
    {
        spectrum[2 * i] = frame[i] * window[static_cast<std::size_t>(i)];
        spectrum[2 * i + 1] = 0.0;
    }
    QLFft::forward(spectrum, frameSize, twiddles);
}

void QLFreqTweaker::tweak(double* out, const double* in, const double* in2, double parameter) noexcept
{
    const int n = blockSize;
    if (out == nullptr || n == 0)
        return;
    if (!hasBuffers())
    {
        std::fill_n(out, n, 0.0);
        return;
    }
    const auto half = static_cast<std::size_t>(n);

    // Every input is copied before out is written, so out may alias either input.
    if (in != nullptr)
        std::memcpy(&frameA[half], in, half * sizeof(double));
    else
        std::fill_n(frameA.begin() + n, n, 0.0);
    transformFrame(spectrumA.data(), frameA.data());

    if (secondInput)
    {
        if (in2 != nullptr)
            std::memcpy(&frameB[half], in2, half * sizeof(double));
        else
            std::fill_n(frameB.begin() + n, n, 0.0);
        transformFrame(spectrumB.data(), frameB.data());
    }
    else
    {
        spectrumB[0] = in2 != nullptr ? in2[0] : 0.0;   // read by twist, attract and blur as a control
    }

    reshapeSpectrum(output.data(), spectrumA.data(), spectrumB.data(), parameter);
    QLFft::inverse(output.data(), frameSize, twiddles);
    // The output is the real part: a reshaped spectrum that is not its own mirror image (an
    // algorithm that writes only the positive frequencies) still gives a real signal, at those
    // frequencies only.
    for (int i = 0; i < frameSize; ++i)
        output[static_cast<std::size_t>(i)] = output[2 * static_cast<std::size_t>(i)] * window[static_cast<std::size_t>(i)];

    for (std::size_t i = 0; i < half; ++i)
    {
        out[i] = overlap[i] + output[i];
        overlap[i] = output[half + i];
    }

    // The new raw blocks become the first halves of the next frames.
    std::copy_n(frameA.begin() + n, n, frameA.begin());
    if (secondInput)
        std::copy_n(frameB.begin() + n, n, frameB.begin());
}

void QLFreqTweaker::reshapeSpectrum(double* out, double* a, double* b, double parameter) noexcept
{
    if (out == nullptr || frameSize == 0)
        return;
    std::fill_n(out, spectrumSize(), 0.0);
    if (a == nullptr || b == nullptr || !hasBuffers())
        return;
    switch (selected)
    {
    case kTweakShift: shiftBins(out, a, parameter); break;
    case kTweakConvolve: convolveBins(out, a, b); break;
    case kTweakConvolveSelf: convolveSelf(out, a); break;
    case kTweakSwapPhases: swapBinPhases(out, a, b); break;
    case kTweakSwapMagnitudes: swapBinMagnitudes(out, a, b); break;
    case kTweakReverse: reverseBins(out, a); break;
    case kTweakWrap: wrapBins(out, a, parameter); break;
    case kTweakTwist: twistBins(out, a, b[0], parameter); break;
    case kTweakAttract: attractBins(out, a, b[0], parameter); break;
    case kTweakMorph: weightedMorph(out, a, b, parameter); break;
    case kTweakBlur: delayedBlur(out, a, b[0], parameter); break;
    case kTweakStretch:
    default: stretchBins(out, a, parameter); break;
    }
}

//==== the bin algorithms: spectra of F bins (2F numbers), H = F / 2 of them positive ====

void QLFreqTweaker::stretchBins(double* out, double* a, double factor) noexcept
{
    const int n = frameSize;
    const int h = n / 2;
    const double x = clampOr(factor, kMinStretch, kMaxStretch, kMinStretch);
    if (x == 1.0)
    {
        // Copied as it is, to the bit: the round trip through the polar form is not exact.
        std::copy_n(a, spectrumSize(), out);
        return;
    }
    toPolar(a, n);
    if (x > 1.0)
    {
        for (int k = 0; k < h; ++k)
        {
            const double s = k / x;
            const int i = static_cast<int>(s);   // s is in [0, H): the conversion cannot fail
            interpolateBin(out, k, a, i, s - i);
        }
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            const double s = k / x;
            const int i = static_cast<int>(std::min(s, static_cast<double>(n)));
            if (k > 0 && i + 1 >= h)
                break;   // the first bin is always written
            interpolateBin(out, k, a, i, s - i);
        }
    }
    toRectangular(out, n);
}

void QLFreqTweaker::shiftBins(double* out, double* a, double shift) noexcept
{
    const int n = frameSize;
    const int h = n / 2;
    const int k = static_cast<int>(h * wrapSigned(shift));   // in [-H, H]
    toPolar(a, n);
    if (k >= 0)
        std::copy_n(a, 2 * (h - k), out + 2 * k);
    else
        std::copy_n(a + 2 * -k, 2 * (h + k), out);
    toRectangular(out, n);
}

// Real with real and imaginary with imaginary: not a complex product.
void QLFreqTweaker::convolveBins(double* out, const double* a, const double* b) noexcept
{
    for (int j = 0; j < spectrumSize(); ++j)
        out[j] = a[j] * b[j];
}

void QLFreqTweaker::convolveSelf(double* out, const double* a) noexcept
{
    for (int j = 0; j < spectrumSize(); ++j)
        out[j] = a[j] * a[j];
}

void QLFreqTweaker::swapBinPhases(double* out, double* a, double* b) noexcept
{
    const int n = frameSize;
    toPolar(a, n);
    toPolar(b, n);
    for (int m = 0; m < spectrumSize(); m += 2)
    {
        out[m] = a[m];
        out[m + 1] = b[m + 1];
    }
    toRectangular(out, n);
}

void QLFreqTweaker::swapBinMagnitudes(double* out, double* a, double* b) noexcept
{
    const int n = frameSize;
    toPolar(a, n);
    toPolar(b, n);
    for (int m = 0; m < spectrumSize(); m += 2)
    {
        out[m] = b[m];
        out[m + 1] = a[m + 1];
    }
    toRectangular(out, n);
}

// The outer quarters swap ends and fade; the middle half stays 0.
void QLFreqTweaker::reverseBins(double* out, const double* a) noexcept
{
    const int n = frameSize;
    const int q = n / 4;
    // 1 - j × step is 1 + j × (-step) to the bit: negation is exact.
    const QLIndexedRamp fade{1.0, -static_cast<double>(kReverseFade / static_cast<float>(n / 2))};
    for (int j = 0; j < q; ++j)
    {
        const double g = fade.at(j);
        const int low = q - 1 - j;
        const int high = 3 * q + j;
        out[2 * j] = g * a[2 * low];
        out[2 * j + 1] = g * a[2 * low + 1];
        out[2 * (n - 1 - j)] = g * a[2 * high];
        out[2 * (n - 1 - j) + 1] = g * a[2 * high + 1];
    }
}

// Counted in numbers, not bins: an odd rotation exchanges real and imaginary parts.
void QLFreqTweaker::wrapBins(double* out, const double* a, double amount) noexcept
{
    const int n = frameSize;
    const int f = spectrumSize();
    const int e = static_cast<int>(n * wrapUnit(amount));   // in [0, N]
    if (e <= 0 || e >= n - 2)
    {
        std::copy_n(a, f, out);
        return;
    }
    std::copy_n(a + e, n - e, out);   // first half rotated left by e
    std::copy_n(a, e, out + (n - e));
    std::copy_n(a + (f - e), e, out + n);   // second half rotated right by e
    std::copy_n(a + n, n - e, out + (n + e));
}

void QLFreqTweaker::twistBins(double* out, double* a, double control, double width) noexcept
{
    const int n = frameSize;
    const std::int64_t h = n / 2;
    toPolar(a, n);
    std::copy_n(a, spectrumSize(), out);

    const std::int64_t c = wrapInteger(ql_truncToInt32(static_cast<double>(h - 1) * control), h);
    const std::int64_t w = wrapInteger(ql_truncToInt32(static_cast<double>(h) * width), h);
    // Both in [1, H]: every bin index below lies in [1, N - 1].
    const std::int64_t r = w < h - c ? w : h - c - 1;
    const double wd = static_cast<double>(w);
    for (std::int64_t k = 0; k < r; ++k)
    {
        const double scale = static_cast<double>(k) / wd;
        out[2 * (c + k) + 1] *= scale;
        out[2 * (n - c - k) + 1] *= scale;
    }
    const std::int64_t back = std::min(c, w);
    for (std::int64_t k = 0; k < back; ++k)
    {
        const double scale = 1.0 - kTwoPiSingle + static_cast<double>(k) / wd;
        out[2 * (c - k) + 1] *= scale;
        out[2 * (n - c + k) + 1] *= scale;
    }
    toRectangular(out, n);
}

// Counted in numbers: the spectrum is squeezed towards (or spread from) one position.
void QLFreqTweaker::attractBins(double* out, const double* a, double control, double centre) noexcept
{
    const int n = frameSize;
    const int f = spectrumSize();

    // A NaN or huge centre truncates to the smallest int64, a multiple of N: it gives 0.
    const std::int64_t raw = ql_truncToInt64(std::fabs(centre) * n) % n;
    const auto t = static_cast<int>(wrapInteger(raw, n - 2));
    const double power = clampOr(control, -kMaxAttractPower, kMaxAttractPower, -kMaxAttractPower);
    const double stride = std::exp2(-power);   // 1 / 2^power: source numbers per output number

    auto lerpAt = [a](double q) noexcept {
        const auto i = static_cast<int>(q);
        return a[i] + (a[i + 1] - a[i]) * (q - i);
    };

    // Downwards from t; trunc(q) stays within [0, t], so q + 1 is at most N - 1.
    double q = t;
    for (int p = t; p >= 0 && static_cast<int>(q) >= 0; --p)
    {
        out[p] += lerpAt(q);
        q -= stride;
    }
    // Upwards from t + 1, the source starting again at t (so the centre is read twice); the walk
    // ends before ceil(q) reaches N, so trunc(q) + 1 is at most N.
    q = t;
    for (int p = t + 1; p < f && std::ceil(q) < n; ++p)
    {
        out[p] += lerpAt(q);
        q += stride;
    }
}

void QLFreqTweaker::findLoudestNear(const double* a, const double* b, int i, int lo, int hi, int& ia,
                                    int& ib) noexcept
{
    // The loudest values ride along with their indexes, so each step is a compare and two
    // selects instead of a load through the index and a branch that spectra make unpredictable;
    // a[ia] is always bestA, so the comparisons are the same.
    double bestA = a[i], bestB = b[i];
    int indexA = i, indexB = i;
    for (int j = lo; j <= hi; j += 2)
    {
        const double va = a[j], vb = b[j];
        const bool aboveA = va > bestA, aboveB = vb > bestB;
        bestA = aboveA ? va : bestA;
        indexA = aboveA ? j : indexA;
        bestB = aboveB ? vb : bestB;
        indexB = aboveB ? j : indexB;
    }
    ia = indexA;
    ib = indexB;
}

void QLFreqTweaker::weightedMorph(double* out, double* a, double* b, double amount) noexcept
{
    const int n = frameSize;
    const double m = wrapUnit(amount);
    toPolar(a, n);
    toPolar(b, n);

    // Each even number index i below N stands for bin i / 2 (magnitude at i, phase at i + 1).
    for (int i = 0; i < n; i += 2)
    {
        const int lo = i <= kMorphReach ? 0 : i - kMorphReach;
        const int hi = std::min(i + kMorphReach, n - 1);
        int ia = i;
        int ib = i;
        findLoudestNear(a, b, i, lo, hi, ia, ib);
        history1[static_cast<std::size_t>(i)] = i + (ib - i) * m;
        history2[static_cast<std::size_t>(i)] = i + (ia - i) * (1.0 - m);
    }

    const double keepA = std::pow(1.0 - m, 4);
    const double takeB = std::pow(m, 4);
    for (int i = 0; i < n; i += 2)
    {
        // Both positions lie between i and a loudest index below N: inside the first N numbers.
        const int pa = static_cast<int>(history1[static_cast<std::size_t>(i)]) & ~1;
        const int pb = static_cast<int>(history2[static_cast<std::size_t>(i)]) & ~1;
        out[pa] += a[i] * keepA;
        out[pb] += b[i] * takeB;
        out[i + 1] = b[i + 1] * m + a[i + 1] * (1.0 - m);
    }
    toRectangular(out, n);
}

void QLFreqTweaker::delayedBlur(double* out, double* a, double control, double feedback) noexcept
{
    const int n = frameSize;
    const double f = clampOr(feedback, 0.0, 1.0, 0.0);
    const double tilt = clampOr(control, -1.0, 1.0, -1.0);
    const double k = (tilt + 1.0) / 2.0;
    double* h = history1.data();
    toPolar(a, n);

    // The history is smoothed across bins from the lowest up. Its downward pass computes
    // without storing anything, so only this pass shapes the sound stored patches make.
    double y = 0.0;
    for (int i = 0; i < n; ++i)
    {
        y += (h[i] - y) * k;
        h[i] = y;
    }
    for (int i = 0; i < n; ++i)
    {
        h[i] = a[2 * i] + f * h[i];
        out[2 * i] = h[i];
        out[2 * i + 1] = a[2 * i + 1];
    }
    toRectangular(out, n);
}

}   // namespace quorlane
