#include "dsp/QLFft.h"

#include <cmath>
#include <utility>

namespace quorlane {

namespace {

// 2 pi in single precision: the pass angles are formed from it in float arithmetic.
constexpr float kTwoPiSingle = 6.2831855f;

} // namespace

bool QLFft::isValidSize(int n) noexcept
{
    return n > 0 && n <= kMaxSize && (n & (n - 1)) == 0;
}

bool QLFft::forward(double* data, int n) noexcept
{
    return transform(data, n, -1.0f);
}

bool QLFft::inverse(double* data, int n) noexcept
{
    return transform(data, n, 1.0f);
}

bool QLFft::transform(double* data, int n, float sign) noexcept
{
    if (data == nullptr || !isValidSize(n))
        return false;
    const int numbers = 2 * n;

    // Bit-reversal permutation of the complex values.
    for (int i = 0, j = 0; i < numbers; i += 2)
    {
        if (j > i)
        {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = n;
        while (m >= 2 && j >= m)
        {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    // Butterflies over spans of 1, 2, 4, ... complex values (step = 2 x span in doubles).
    for (int step = 2; step < numbers; step <<= 1)
    {
        const int stride = step << 1;
        const double theta = static_cast<double>(sign * (kTwoPiSingle / static_cast<float>(step)));
        const double halfSine = std::sin(0.5 * theta);
        const double wpr = -2.0 * halfSine * halfSine;   // cos(theta) - 1, without cancellation
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 0; m < step; m += 2)
        {
            for (int i = m; i < numbers; i += stride)
            {
                const int j = i + step;
                const double tr = wr * data[j] - wi * data[j + 1];
                const double ti = wr * data[j + 1] + wi * data[j];
                data[j] = data[i] - tr;
                data[j + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            const double previous = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + previous * wpi + wi;
        }
    }
    return true;
}

} // namespace quorlane
