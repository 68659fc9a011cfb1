#pragma once
// Block measures: zero crossings, peak and RMS.

#include "dsp/QLDspBase.h"

namespace quorlane {

/** Measures of one block of samples. No state: every measure is a static function that may be
    called with or without an object. Any thread. Never allocates. */
class QLPcmAnalyzer : public QLDspBase
{
public:
    QLPcmAnalyzer() = default;

    /** A new analyser. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLPcmAnalyzer". Any thread. Never allocates. */
    const char* getClassName() const override;

    /** Neighbouring pairs (x[k-1], x[k]), k = 1 ... n-1, with opposite signs (one below 0, the
        other above) or with x[k-1] equal to 0; 0 for n below 2. Never allocates. */
    static int getZeroCrossingCount(const double* x, int n) noexcept;
    /** The largest magnitude, the running fmax(peak, |x[k]|) from 0: quiet NaN samples are
        passed over, a signalling NaN makes the peak NaN until the next number; 0 for n below 1.
        Never allocates. */
    static double getPeakValue(const double* x, int n) noexcept;
    /** The largest magnitude with every NaN sample passed over (each sample compared with the
        running maximum and taken when larger); 0 for n below 1 or a block without a number.
        Never allocates. */
    static double getPeakMagnitude(const double* x, int n) noexcept;
    /** The magnitude of the first sample that reaches level (at least level), or getPeakValue
        when none does: compared with level, getPeakValue's answer for blocks without a
        signalling NaN, found at the first loud samples of a sounding block. 0 for n below 1.
        Never allocates. */
    static double getPeakUpTo(const double* x, int n, double level) noexcept;
    /** sqrt(sum of x^2 / n); 0 for n below 1. Never allocates. */
    static double getRMS(const double* x, int n) noexcept;
};

}   // namespace quorlane
