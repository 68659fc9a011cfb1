#pragma once
// In-place radix-2 complex FFT on interleaved doubles.

namespace quorlane {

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

private:
    static bool transform(double* data, int n, float sign) noexcept;
};

} // namespace quorlane
