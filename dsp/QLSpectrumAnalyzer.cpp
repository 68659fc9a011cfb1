/*
 * Scans an interleaved complex spectrum for its loudest bin below Nyquist. The analyser holds no
 * state, so the shared instance from getInstance and any copy answer alike.
 */
#include "dsp/QLSpectrumAnalyzer.h"

namespace quorlane {

QLSingletonHolder<QLSpectrumAnalyzer> QLSpectrumAnalyzer::gmSingletonInstance;

QLSpectrumAnalyzer* QLSpectrumAnalyzer::getInstance()
{
    return gmSingletonInstance.getOrCreate([] { return new QLSpectrumAnalyzer(); });
}

QLObject* QLSpectrumAnalyzer::ptrCopy() const
{
    return new QLSpectrumAnalyzer();
}

const char* QLSpectrumAnalyzer::getClassName() const
{
    return "QLSpectrumAnalyzer";
}

int QLSpectrumAnalyzer::getUnderNyquistMax(const double* spectrum, int n) const noexcept
{
    if (spectrum == nullptr || n < 2)
        return -1;
    int loudest = -1;
    double largest = 0.0;   // only values above 0 count
    // n 8 gives bins 0 to 3, reading doubles 0 to 7.
    const int bins = n / 2;
    for (int k = 0; k < bins; ++k)
    {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        const double power = re * re + im * im;
        // A strict comparison keeps the first of equal powers, and an all-zero spectrum leaves -1.
        if (power > largest)
        {
            largest = power;
            loudest = k;
        }
    }
    return loudest;
}

}   // namespace quorlane
