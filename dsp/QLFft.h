#pragma once
// In-place radix-2 complex FFT on interleaved doubles.

#include <vector>

namespace quorlane {

/** The twiddle factors of every butterfly pass of transforms up to a size, in both directions,
    each the value the pass's recurrence gives at that point (computed by the same recurrence
    once), so a transform that reads them has the recurrence's bits. Build with init on the
    owner's thread; then QLFft::forward and inverse read them from any thread. */
class QLFftTwiddles
{
public:
    /** Builds the factors for transforms of up to n complex values; a size QLFft refuses leaves
        the tables empty and answers false. Event thread. Allocates. */
    bool init(int n);
    /** The largest transform the tables serve; 0 when empty. Any thread. Never allocates. */
    int getMaxSize() const noexcept { return maxSize; }

private:
    friend class QLFft;
    // Per direction, the passes in order: the pass over spans of s / 2 values (s doubles per
    // butterfly step) holds s / 2 factors (re, im) from offset s - 2.
    std::vector<double> forwardFactors;
    std::vector<double> inverseFactors;
    int maxSize = 0;
};

/** The unnormalised radix-2 complex transform pair the spectral processors use: n complex values
    held as 2n interleaved doubles (re, im), transformed in place by a bit-reversal permutation
    and butterfly passes over spans of 1, 2, 4, ... values. Each pass's twiddle factor starts at 1
    and advances by the trigonometric recurrence w += w (cos t - 1) + i w sin t, with the pass
    angle t formed in single precision, so spectra match the stored patches' sound to the bit.
    forward uses the kernel e^(-2 pi i j k / n), inverse e^(+2 pi i j k / n); neither divides by n,
    so inverse(forward(x)) is n x. No state: static calls only. Any thread. Never allocates. */
class QLFft
{
public:
    /** The largest number of complex values a transform takes (2^24, 256 MB of doubles), so
        every index stays far inside int. */
    static constexpr int kMaxSize = 1 << 24;

    QLFft() = delete;

    /** Whether n is a size the transform takes: a power of two from 1 to kMaxSize. Never
        allocates. */
    static bool isValidSize(int n) noexcept;
    /** Forward transform of n complex values in data (2n doubles). Answers false and leaves
        data unchanged when data is null or n is not a valid size. Any thread. Never allocates. */
    static bool forward(double* data, int n) noexcept;
    /** Inverse transform, unnormalised; as forward otherwise. Any thread. Never allocates. */
    static bool inverse(double* data, int n) noexcept;
    /** forward and inverse with the factors read from tables: the same bits, without the
        recurrence's serial chain per factor. A size beyond the tables runs the recurrence.
        Any thread. Never allocates. */
    static bool forward(double* data, int n, const QLFftTwiddles& tables) noexcept;
    static bool inverse(double* data, int n, const QLFftTwiddles& tables) noexcept;

private:
    friend class QLFftTwiddles;
    static bool transform(double* data, int n, float sign) noexcept;
    static bool transformWith(double* data, int n, const double* factors) noexcept;
    static void bitReverse(double* data, int n) noexcept;
    /** The factors of the pass of step doubles (step / 2 of them, as re, im) into to. */
    static void passFactors(double* to, int step, float sign) noexcept;
};

}   // namespace quorlane
