#pragma once
// What a listener judges a rendered sound by, measured on blocks of float samples: loudness
// (ITU-R BS.1770: K-weighted, gated), peaks, pitch, the time a sound takes to die away, the
// largest step between two samples, brightness (spectral centroid), band levels, how many
// notes or hits start per second and how much it wobbles. Header only, standard library only: the host tests, which
// link no project library, use it as the engine's tests do.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

namespace quorlane::audio_measures {

constexpr double kPi = 3.14159265358979323846;

inline double db(double level)
{
    return 20.0 * std::log10(std::max(level, 1e-12));
}

/** A second-order section (direct form I), coefficients normalised by a0. */
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** A Butterworth low-pass (Q 1/sqrt 2) by the bilinear transform. */
    static Biquad lowPass(double corner, double rate)
    {
        const double k = std::tan(kPi * corner / rate);
        const double q = 1.0 / std::sqrt(2.0);
        const double norm = 1.0 / (1.0 + k / q + k * k);
        Biquad f;
        f.b0 = k * k * norm;
        f.b1 = 2.0 * f.b0;
        f.b2 = f.b0;
        f.a1 = 2.0 * (k * k - 1.0) * norm;
        f.a2 = (1.0 - k / q + k * k) * norm;
        return f;
    }
};

/** The two stages of BS.1770's K-weighting (a high shelf, then a high-pass) at any rate, from
    the analogue prototypes the standard's 48 kHz coefficients come from. */
inline void kWeighting(double rate, Biquad& shelf, Biquad& highPass)
{
    {
        const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(kPi * f0 / rate);
        const double vh = std::pow(10.0, gain / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf = {};
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(kPi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        highPass = {};
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
}

/** Integrated loudness in LUFS of one or two channels (an empty right is a mono signal, counted
    once): K-weighted mean squares over 400 ms blocks overlapping by 75 %, gated at -70 LUFS and
    then 10 LU below the loudness of the blocks that passed. -200 for silence or under 400 ms. */
inline double loudness(const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    const std::size_t n = right.empty() ? left.size() : std::min(left.size(), right.size());
    const std::size_t channels = right.empty() ? 1 : 2;
    std::vector<double> power(n, 0.0);
    for (std::size_t c = 0; c < channels; ++c)
    {
        Biquad shelf, highPass;
        kWeighting(rate, shelf, highPass);
        const std::vector<float>& x = c == 0 ? left : right;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double y = highPass.run(shelf.run(x[i]));
            power[i] += y * y;
        }
    }
    const auto block = static_cast<std::size_t>(0.4 * rate);
    const auto step = static_cast<std::size_t>(0.1 * rate);
    std::vector<double> blocks;
    for (std::size_t start = 0; block > 0 && start + block <= n; start += step)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + block; ++i)
            sum += power[i];
        blocks.push_back(sum / static_cast<double>(block));
    }
    const auto lufs = [](double meanSquare) { return -0.691 + 10.0 * std::log10(std::max(meanSquare, 1e-30)); };
    const auto gatedMean = [&](double gate) {
        double sum = 0.0;
        int count = 0;
        for (double z : blocks)
            if (lufs(z) > gate)
            {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };
    const double absolute = gatedMean(-70.0);
    if (absolute <= 0.0)
        return -200.0;
    const double relative = gatedMean(lufs(absolute) - 10.0);
    return relative > 0.0 ? lufs(relative) : -200.0;
}

inline double peak(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double p = 0.0;
    for (std::size_t i = begin; i < end && i < x.size(); ++i)
        p = std::max(p, static_cast<double>(std::fabs(x[i])));
    return p;
}

inline double rms(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = begin; i < end && i < x.size(); ++i, ++count)
        sum += static_cast<double>(x[i]) * x[i];
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

/** The largest difference between neighbouring samples in [begin, end): a click or a step
    shows as one far larger than the sound's own. */
inline double largestStep(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double largest = 0.0;
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < end && i < x.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    return largest;
}

/** How far the sharpest step between neighbouring samples in [begin, end) stands out from the
    steps around it (5 ms either side): about 1.4 for a sine at any pitch and level, far more for
    a click. Steps in silence (under 1e-6) count as none. */
inline double sharpestStep(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    end = std::min(end, x.size());
    begin = std::max<std::size_t>(begin, 1);
    if (end <= begin)
        return 0.0;
    const auto half = static_cast<std::size_t>(0.005 * rate);
    std::vector<double> square(end - begin);
    for (std::size_t i = begin; i < end; ++i)
    {
        const double d = static_cast<double>(x[i]) - x[i - 1];
        square[i - begin] = d * d;
    }
    std::vector<double> running(square.size() + 1, 0.0);
    for (std::size_t i = 0; i < square.size(); ++i)
        running[i + 1] = running[i] + square[i];
    double sharpest = 0.0;
    for (std::size_t i = 0; i < square.size(); ++i)
    {
        const std::size_t from = i > half ? i - half : 0, to = std::min(square.size(), i + half + 1);
        const double around = std::sqrt((running[to] - running[from]) / static_cast<double>(to - from));
        if (square[i] > 1e-12 && around > 0.0)
            sharpest = std::max(sharpest, std::sqrt(square[i]) / around);
    }
    return sharpest;
}

/** The peak of x below `corner` hertz in [begin, end) (a thump shows there), after the filter
    has run over the rest of the signal before begin. */
inline double lowBandPeak(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate, double corner)
{
    Biquad a = Biquad::lowPass(corner, rate);
    Biquad b = Biquad::lowPass(corner, rate);
    double p = 0.0;
    for (std::size_t i = 0; i < end && i < x.size(); ++i)
    {
        const double y = b.run(a.run(x[i]));
        if (i >= begin)
            p = std::max(p, std::fabs(y));
    }
    return p;
}

/** A pitch reading: the frequency and how periodic the signal is at that period (1 for a
    perfectly periodic signal, 0 or less for none). */
struct Pitch
{
    double hz = 0.0;
    double clarity = 0.0;
};

/** The pitch of [begin, end) within a third of `nearHz` either way: the period with the
    smallest squared difference between the signal and itself shifted by it, refined between
    samples by a parabola. Octave errors fall outside the range and show as a poor clarity. */
inline Pitch pitchNear(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate, double nearHz)
{
    end = std::min(end, x.size());
    const double period = rate / nearHz;
    const auto shortest = static_cast<std::size_t>(std::max(2.0, period / 1.33));
    const auto longest = static_cast<std::size_t>(period * 1.33) + 2;
    if (end <= begin || end - begin < 2 * longest)
        return {};
    const std::size_t window = end - begin - longest - 1;
    std::vector<double> difference(longest + 2, 0.0);
    double energy = 0.0;
    for (std::size_t i = begin; i < begin + window; ++i)
        energy += static_cast<double>(x[i]) * x[i];
    for (std::size_t lag = shortest - 1; lag <= longest + 1; ++lag)
    {
        double d = 0.0, shifted = 0.0;
        for (std::size_t i = begin; i < begin + window; ++i)
        {
            const double e = static_cast<double>(x[i]) - x[i + lag];
            d += e * e;
            shifted += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        difference[lag] = d / std::max(energy + shifted, 1e-30);
    }
    std::size_t best = shortest;
    for (std::size_t lag = shortest; lag <= longest; ++lag)
        if (difference[lag] < difference[best])
            best = lag;
    const double before = difference[best - 1], at = difference[best], after = difference[best + 1];
    const double curve = before - 2.0 * at + after;
    const double offset = curve > 0.0 ? 0.5 * (before - after) / curve : 0.0;
    return {rate / (static_cast<double>(best) + offset), 1.0 - 2.0 * at};
}

inline double cents(double hz, double reference)
{
    return hz > 0.0 && reference > 0.0 ? 1200.0 * std::log2(hz / reference) : std::numeric_limits<double>::infinity();
}

/** RMS levels of consecutive windows of `window` samples over [begin, end). */
inline std::vector<double> levels(const std::vector<float>& x, std::size_t begin, std::size_t end, std::size_t window)
{
    std::vector<double> out;
    for (std::size_t start = begin; window > 0 && start + window <= end && start + window <= x.size(); start += window)
        out.push_back(rms(x, start, start + window));
    return out;
}

/** Seconds after `from` until the level (10 ms windows) falls `dropDb` below `reference` and
    stays there up to `end`; infinity when it never does. */
inline double timeToFall(const std::vector<float>& x, std::size_t from, std::size_t end, double rate, double reference,
                         double dropDb)
{
    const auto window = static_cast<std::size_t>(0.01 * rate);
    const std::vector<double> l = levels(x, from, end, window);
    const double floor = reference * std::pow(10.0, -dropDb / 20.0);
    std::size_t last = l.size();
    while (last > 0 && l[last - 1] < floor)
        --last;
    if (last == l.size())
        return std::numeric_limits<double>::infinity();
    return static_cast<double>(last * window) / rate;
}

/** In-place radix-2 transform of a power-of-two count of values. */
inline void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w(std::cos(-2.0 * kPi / static_cast<double>(len)),
                                     std::sin(-2.0 * kPi / static_cast<double>(len)));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

/** The magnitude spectrum of [begin, end), averaged over Hann-windowed frames of 4096 samples
    overlapping by half; bin k is k x rate / 4096 hertz. */
inline std::vector<double> spectrum(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    constexpr std::size_t kFrame = 4096;
    std::vector<double> sum(kFrame / 2, 0.0);
    end = std::min(end, x.size());
    std::vector<std::complex<double>> frame(kFrame);
    for (std::size_t start = begin; start + kFrame <= end; start += kFrame / 2)
    {
        for (std::size_t i = 0; i < kFrame; ++i)
            frame[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kFrame));
        fft(frame);
        for (std::size_t k = 0; k < kFrame / 2; ++k)
            sum[k] += std::abs(frame[k]);
    }
    return sum;
}

/** How loud, in dB from the strongest peak of the spectrum (spectrum) of [begin, end) that lies on
    the series of multiples of baseHz, the strongest that lies off it is (negative: quieter). An
    alias, a hum or a stray tone shows as a peak off the series. Peaks below 35 Hz count as
    none; -200 when there is no peak off the series. */
inline double offSeriesPeak(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate, double baseHz)
{
    const std::vector<double> s = spectrum(x, begin, end);
    const double bin = rate / 4096.0;
    double on = 0.0, off = 0.0;
    for (std::size_t k = std::max<std::size_t>(3, static_cast<std::size_t>(35.0 / bin)); k + 2 < s.size(); ++k)
    {
        if (s[k] < s[k - 1] || s[k] < s[k - 2] || s[k] < s[k + 1] || s[k] < s[k + 2])
            continue;
        const double hz = static_cast<double>(k) * bin;
        const double multiple = std::round(hz / baseHz);
        const bool onSeries = multiple >= 1.0 && std::fabs(hz - multiple * baseHz) <= 3.0 * bin;
        (onSeries ? on : off) = std::max(onSeries ? on : off, s[k]);
    }
    if (off <= 0.0)
        return -200.0;
    return on > 0.0 ? db(off / on) : 200.0;
}

/** Brightness: the spectral centroid of [begin, end) in hertz (0 for silence). */
inline double centroid(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    const std::vector<double> s = spectrum(x, begin, end);
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 1; k < s.size(); ++k)
    {
        weighted += s[k] * static_cast<double>(k) * rate / 4096.0;
        total += s[k];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

/** Levels in dB of third-octave bands from 50 Hz to 16 kHz over [begin, end). */
inline std::vector<double> bandLevels(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    const std::vector<double> s = spectrum(x, begin, end);
    std::vector<double> bands;
    for (double low = 50.0; low < 16000.0; low *= std::pow(2.0, 1.0 / 3.0))
    {
        const double high = low * std::pow(2.0, 1.0 / 3.0);
        double power = 0.0;
        for (std::size_t k = 1; k < s.size(); ++k)
        {
            const double f = static_cast<double>(k) * rate / 4096.0;
            if (f >= low && f < high)
                power += s[k] * s[k];
        }
        bands.push_back(10.0 * std::log10(power + 1e-20));
    }
    return bands;
}

/** How different two band-level sets sound: the mean difference in dB over the bands that are
    within 50 dB of the louder set's loudest band. */
inline double spectralDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    double top = -1e300;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        top = std::max({top, a[i], b[i]});
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::max(a[i], b[i]) > top - 50.0)
        {
            sum += std::fabs(a[i] - b[i]);
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

/** Onsets per second in [begin, end): rises of the level (5 ms windows) by 6 dB or more within
    20 ms, no more than 40 dB under the loudest window, at least 40 ms apart: new notes,
    strokes and hits. */
inline double onsetsPerSecond(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    const auto window = static_cast<std::size_t>(0.005 * rate);
    const std::vector<double> l = levels(x, begin, end, window);
    double loudest = 0.0;
    for (double v : l)
        loudest = std::max(loudest, v);
    int onsets = 0;
    std::size_t last = 0;
    for (std::size_t i = 4; i < l.size(); ++i)
        if (l[i] > 2.0 * l[i - 4] && l[i] > loudest * 0.01 && (onsets == 0 || i - last >= 8))
        {
            ++onsets;
            last = i;
        }
    return onsets / (static_cast<double>(end - begin) / rate);
}

/** Changes of pitch per second in [begin, end): moves of a semitone or more between steady
    stretches of the rate of zero crossings (20 ms windows, a pitch for a tone whose fundamental
    leads), in windows no more than 30 dB under the loudest. */
inline double pitchChangesPerSecond(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    const auto window = static_cast<std::size_t>(0.02 * rate);
    end = std::min(end, x.size());
    const std::vector<double> l = levels(x, begin, end, window);
    double loudest = 0.0;
    for (double v : l)
        loudest = std::max(loudest, v);
    int changes = 0;
    double previous = 0.0, settled = 0.0;
    for (std::size_t w = 0; w < l.size(); ++w)
    {
        const std::size_t start = begin + w * window;
        int crossings = 0;
        for (std::size_t i = start + 1; i < start + window; ++i)
            crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
        const double hz = crossings / (2.0 * 0.02);
        const bool heard = l[w] >= loudest * 0.0316 && hz > 0.0;
        const bool steady = heard && previous > 0.0 && std::fabs(std::log2(hz / previous)) < 1.0 / 24.0;
        if (steady)
        {
            if (settled > 0.0 && std::fabs(std::log2(hz / settled)) > 1.0 / 12.0)
                ++changes;
            settled = hz;
        }
        previous = heard ? hz : 0.0;
    }
    return changes / (static_cast<double>(end - begin) / rate);
}

/** The brightness (spectral centroid, in octaves over 1 Hz) of each 1024-sample frame of
    [begin, end), hop 512; frames quieter than 50 dB under the loudest are left out. */
inline std::vector<double> brightnessTrack(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    constexpr std::size_t kFrame = 1024, kHop = 512;
    end = std::min(end, x.size());
    std::vector<std::complex<double>> frame(kFrame);
    std::vector<std::pair<double, double>> frames;   // level, brightness
    double loudest = 0.0;
    for (std::size_t start = begin; start + kFrame <= end; start += kHop)
    {
        for (std::size_t i = 0; i < kFrame; ++i)
            frame[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kFrame));
        fft(frame);
        double weighted = 0.0, total = 0.0;
        for (std::size_t k = 1; k < kFrame / 2; ++k)
        {
            const double m = std::abs(frame[k]);
            weighted += m * static_cast<double>(k) * rate / kFrame;
            total += m;
        }
        frames.push_back({total, total > 0.0 ? std::log2(weighted / total) : 0.0});
        loudest = std::max(loudest, total);
    }
    std::vector<double> track;
    for (const auto& [level, brightness] : frames)
        if (level > loudest * 0.00316)
            track.push_back(brightness);
    return track;
}

/** The largest change of brightness, in octaves, between neighbouring frames of
    brightnessTrack: a sudden switch of filter shows as a large one, a gradual fade as small ones. */
inline double largestBrightnessJump(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    const std::vector<double> t = brightnessTrack(x, begin, end, rate);
    double largest = 0.0;
    for (std::size_t i = 1; i < t.size(); ++i)
        largest = std::max(largest, std::fabs(t[i] - t[i - 1]));
    return largest;
}

/** How many distinct timbres the sound dwells in: runs of neighbouring quarter-octave bands of
    brightness (brightnessTrack) that each hold at least 4 % of the time. The moments between
    two timbres (a fade, a filter gliding) are too few to count as one of their own. */
inline int timbreCount(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    const std::vector<double> t = brightnessTrack(x, begin, end, rate);
    constexpr int kBands = 64;   // 16 octaves in quarters
    int count[kBands] = {};
    for (double b : t)
        ++count[std::clamp(static_cast<int>(b * 4.0), 0, kBands - 1)];
    int timbres = 0;
    bool inRun = false;
    for (int band = 0; band < kBands; ++band)
    {
        const bool held = !t.empty() && count[band] >= 0.04 * static_cast<double>(t.size());
        timbres += held && !inRun ? 1 : 0;
        inRun = held;
    }
    return timbres;
}

/** How often per second the brightness moves by a third of an octave or more from where it last
    settled: changes of timbre, such as steps between filters. */
inline double timbreChangesPerSecond(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate)
{
    const std::vector<double> t = brightnessTrack(x, begin, end, rate);
    if (t.empty())
        return 0.0;
    int changes = 0;
    double settled = t[0];
    for (double b : t)
        if (std::fabs(b - settled) >= 1.0 / 3.0)
        {
            ++changes;
            settled = b;
        }
    return changes / (static_cast<double>(end - begin) / rate);
}

/** How much [begin, end) wobbles: the standard deviation of its level in dB (25 ms windows)
    plus a fifth of the standard deviation of its pitch in cents (50 ms windows, near nearHz). */
inline double wobble(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate, double nearHz)
{
    const auto deviation = [](const std::vector<double>& v) {
        if (v.size() < 2)
            return 0.0;
        double mean = 0.0;
        for (double e : v)
            mean += e;
        mean /= static_cast<double>(v.size());
        double sum = 0.0;
        for (double e : v)
            sum += (e - mean) * (e - mean);
        return std::sqrt(sum / static_cast<double>(v.size() - 1));
    };
    std::vector<double> levelDb;
    for (double l : levels(x, begin, end, static_cast<std::size_t>(0.025 * rate)))
        levelDb.push_back(db(l));
    std::vector<double> pitchCents;
    const auto window = static_cast<std::size_t>(0.05 * rate);
    for (std::size_t start = begin; start + window <= end; start += window)
    {
        const Pitch p = pitchNear(x, start, start + window, rate, nearHz);
        if (p.clarity > 0.5)
            pitchCents.push_back(cents(p.hz, nearHz));
    }
    return deviation(levelDb) + deviation(pitchCents) / 5.0;
}

}   // namespace quorlane::audio_measures
