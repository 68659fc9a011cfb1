#include "dsp/QLPcmAnalyzer.h"

#include <cmath>

namespace quorlane {

QLObject* QLPcmAnalyzer::ptrCopy() const
{
    return new QLPcmAnalyzer(*this);
}

const char* QLPcmAnalyzer::getClassName() const
{
    return "QLPcmAnalyzer";
}

int QLPcmAnalyzer::getZeroCrossingCount(const double* x, int n) noexcept
{
    if (x == nullptr || n < 2)
        return 0;
    int crossings = 0;
    for (int k = 1; k < n; ++k)
    {
        const double a = x[k - 1], b = x[k];
        if (a == 0.0 || (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0))
            ++crossings;
    }
    return crossings;
}

double QLPcmAnalyzer::getPeakValue(const double* x, int n) noexcept
{
    if (x == nullptr || n < 1)
        return 0.0;
    double peak = 0.0;
    for (int k = 0; k < n; ++k)
        peak = std::fmax(peak, std::abs(x[k]));
    return peak;
}

double QLPcmAnalyzer::getRMS(const double* x, int n) noexcept
{
    if (x == nullptr || n < 1)
        return 0.0;
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += x[k] * x[k];
    return std::sqrt(sum / n);
}

} // namespace quorlane
