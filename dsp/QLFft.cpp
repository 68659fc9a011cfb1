#include "dsp/QLFft.h"

#include <cmath>
#include <utility>

#include <emmintrin.h>   // SSE2, which every x86-64 processor has

namespace quorlane {

namespace {

// 2 pi in single precision: the pass angles are formed from it in float arithmetic.
constexpr float kTwoPiSingle = 6.2831855f;

/** a + b with a as the operation's first operand, which gives its NaN where both are NaN (a
    compiler may swap the operands of an addition it is given otherwise): the scalar passes'
    additions, as compiled, take their first operands in this order, and a NaN keeps its sign
    and payload through the vector form too. */
inline __m128d addInOrder(__m128d a, __m128d b) noexcept
{
    asm("addpd %1, %0"
        : "+x"(a)
        : "x"(b));
    return a;
}

}   // namespace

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

bool QLFft::forward(double* data, int n, const QLFftTwiddles& tables) noexcept
{
    if (n > tables.maxSize)
        return forward(data, n);
    return transformWith(data, n, tables.forwardFactors.data());
}

bool QLFft::inverse(double* data, int n, const QLFftTwiddles& tables) noexcept
{
    if (n > tables.maxSize)
        return inverse(data, n);
    return transformWith(data, n, tables.inverseFactors.data());
}

void QLFft::bitReverse(double* data, int n) noexcept
{
    const int numbers = 2 * n;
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
}

namespace {

/** The pass's recurrence: the factor starts at 1 and advances once per butterfly step. */
struct PassRecurrence
{
    double wpr, wpi;
    double wr = 1.0, wi = 0.0;

    PassRecurrence(int step, float sign)
    {
        const double theta = static_cast<double>(sign * (kTwoPiSingle / static_cast<float>(step)));
        const double halfSine = std::sin(0.5 * theta);
        wpr = -2.0 * halfSine * halfSine;   // cos(theta) - 1, without cancellation
        wpi = std::sin(theta);
    }
    void advance() noexcept
    {
        const double previous = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + previous * wpi + wi;
    }
};

}   // namespace

void QLFft::passFactors(double* to, int step, float sign) noexcept
{
    PassRecurrence w(step, sign);
    for (int m = 0; m < step; m += 2)
    {
        to[m] = w.wr;
        to[m + 1] = w.wi;
        w.advance();
    }
}

bool QLFft::transform(double* data, int n, float sign) noexcept
{
    if (data == nullptr || !isValidSize(n))
        return false;
    const int numbers = 2 * n;
    bitReverse(data, n);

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

bool QLFft::transformWith(double* data, int n, const double* factors) noexcept
{
    if (data == nullptr || !isValidSize(n))
        return false;
    const int numbers = 2 * n;
    bitReverse(data, n);

    // The passes as transform runs them, each factor read instead of advanced, and each
    // butterfly's complex value in one vector: (wr x re - wi x im, wr x im + wi x re) is
    // wr x (re, im) + (-wi, wi) x (im, re) to the bit, since negation is exact and
    // a - b is a + (-b).
    for (int step = 2; step < numbers; step <<= 1)
    {
        const int stride = step << 1;
        const double* w = factors + (step - 2);
        for (int m = 0; m < step; m += 2)
        {
            const __m128d wr = _mm_set1_pd(w[m]);
            const __m128d wi = _mm_set_pd(w[m + 1], -w[m + 1]);
            for (int i = m; i < numbers; i += stride)
            {
                const int j = i + step;
                const __m128d x = _mm_loadu_pd(data + j);
                const __m128d crossed = _mm_shuffle_pd(x, x, 0b01);   // (im, re)
                const __m128d t = addInOrder(_mm_mul_pd(wr, x), _mm_mul_pd(wi, crossed));
                const __m128d u = _mm_loadu_pd(data + i);
                _mm_storeu_pd(data + j, _mm_sub_pd(u, t));
                _mm_storeu_pd(data + i, addInOrder(t, u));
            }
        }
    }
    return true;
}

bool QLFftTwiddles::init(int n)
{
    std::vector<double>().swap(forwardFactors);
    std::vector<double>().swap(inverseFactors);
    maxSize = 0;
    if (!QLFft::isValidSize(n))
        return false;
    // The passes' steps run 2, 4, ... up to n (doubles); the pass of step s starts at s - 2.
    const auto total = static_cast<std::size_t>(2 * n);
    forwardFactors.assign(total, 0.0);
    inverseFactors.assign(total, 0.0);
    for (int step = 2; step < 2 * n; step <<= 1)
    {
        QLFft::passFactors(forwardFactors.data() + (step - 2), step, -1.0f);
        QLFft::passFactors(inverseFactors.data() + (step - 2), step, 1.0f);
    }
    maxSize = n;
    return true;
}

}   // namespace quorlane
