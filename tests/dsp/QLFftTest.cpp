// The transform pair against a direct DFT, the unnormalised round trip, and refused sizes.

#include "dsp/QLFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace quorlane {
namespace fft_test {

/** n complex values as 2n interleaved doubles, uniform in [-1, 1), fixed seed. */
std::vector<double> randomSignal(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> data(static_cast<std::size_t>(2 * n));
    for (double& x : data)
        x = dist(gen);
    return data;
}

/** The DFT by its definition, sum over j of x_j e^(sign 2 pi i j k / n), in double precision. */
std::vector<double> directDft(const std::vector<double>& data, int n, double sign)
{
    std::vector<double> result(data.size());
    for (int k = 0; k < n; ++k)
    {
        std::complex<double> sum = 0.0;
        for (int j = 0; j < n; ++j)
        {
            const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((static_cast<long>(j) * k) % n) / n;
            sum += std::complex<double>(data[2 * j], data[2 * j + 1]) * std::polar(1.0, angle);
        }
        result[2 * k] = sum.real();
        result[2 * k + 1] = sum.imag();
    }
    return result;
}

class QLFftSize : public ::testing::TestWithParam<int>
{};

// The pass angles are formed in single precision, so the transform departs from the exact DFT by
// a few parts in 10^7 of the signal's total magnitude; the tolerance allows ten times that.
TEST_P(QLFftSize, ForwardAndInverseMatchTheDirectDft)
{
    const int n = GetParam();
    const std::vector<double> signal = randomSignal(n, 1234 + static_cast<unsigned>(n));
    const double tolerance = 5e-6 * n;

    std::vector<double> forward = signal;
    ASSERT_TRUE(QLFft::forward(forward.data(), n));
    const std::vector<double> expectedForward = directDft(signal, n, -1.0);
    for (std::size_t i = 0; i < forward.size(); ++i)
        ASSERT_NEAR(forward[i], expectedForward[i], tolerance) << "forward " << i;

    std::vector<double> inverse = signal;
    ASSERT_TRUE(QLFft::inverse(inverse.data(), n));
    const std::vector<double> expectedInverse = directDft(signal, n, 1.0);
    for (std::size_t i = 0; i < inverse.size(); ++i)
        ASSERT_NEAR(inverse[i], expectedInverse[i], tolerance) << "inverse " << i;
}

TEST_P(QLFftSize, RoundTripScalesByTheSize)
{
    const int n = GetParam();
    const std::vector<double> signal = randomSignal(n, 99);
    std::vector<double> data = signal;
    ASSERT_TRUE(QLFft::forward(data.data(), n));
    ASSERT_TRUE(QLFft::inverse(data.data(), n));
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_NEAR(data[i], n * signal[i], 5e-6 * n) << i;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, QLFftSize, ::testing::Values(1, 2, 4, 8, 64, 512, 1024));

TEST(QLFft, ForwardKernelPutsAPositiveFrequencyInItsBin)
{
    constexpr int kN = 32;
    constexpr int kBin = 5;
    std::vector<double> data(2 * kN);
    for (int j = 0; j < kN; ++j)
    {
        data[2 * j] = std::cos(2.0 * std::numbers::pi * kBin * j / kN);
        data[2 * j + 1] = std::sin(2.0 * std::numbers::pi * kBin * j / kN);
    }
    ASSERT_TRUE(QLFft::forward(data.data(), kN));
    for (int k = 0; k < kN; ++k)
    {
        EXPECT_NEAR(data[2 * k], k == kBin ? kN : 0.0, 1e-4) << k;
        EXPECT_NEAR(data[2 * k + 1], 0.0, 1e-4) << k;
    }
}

TEST(QLFft, RefusedSizesLeaveTheDataAlone)
{
    for (int n : {0, -4, 3, 6, 12, 1000, QLFft::kMaxSize * 2})
    {
        SCOPED_TRACE(n);
        std::vector<double> data = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
        const std::vector<double> before = data;
        EXPECT_FALSE(QLFft::isValidSize(n));
        EXPECT_FALSE(QLFft::forward(data.data(), n));
        EXPECT_FALSE(QLFft::inverse(data.data(), n));
        EXPECT_EQ(data, before);
    }
    EXPECT_FALSE(QLFft::forward(nullptr, 4));
    EXPECT_TRUE(QLFft::isValidSize(QLFft::kMaxSize));
}

/** Audio-like values with hostile ones mixed in: NaN of both signs, infinities, -0.0,
    denormals and values near the largest double. */
std::vector<double> hostileSignal(int n, unsigned seed)
{
    const double hostile[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              -0.0, std::numeric_limits<double>::denorm_min(), -3e-310, 1e308, -1.7e308};
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> data(static_cast<std::size_t>(2 * n));
    for (double& x : data)
        x = gen() % 64 == 0 ? hostile[gen() % std::size(hostile)] : dist(gen);
    return data;
}

// Equal bits. Where the library is built for the sanitizers (at another optimisation level) a
// NaN may come out with another sign or payload: which NaN a sum of two NaN gives depends on the
// operand order the compiler picks in each of the two loops. The optimised build is held to
// every bit.
::testing::AssertionResult sameTransform(const std::vector<double>& got, const std::vector<double>& expected)
{
#if defined(QL_SANITIZE_ADDRESS) || defined(QL_SANITIZE_THREAD)
    constexpr bool nanAsNan = true;
#else
    constexpr bool nanAsNan = false;
#endif
    for (std::size_t k = 0; k < expected.size(); ++k)
    {
        if (std::memcmp(&got[k], &expected[k], sizeof(double)) == 0)
            continue;
        if (nanAsNan && std::isnan(got[k]) && std::isnan(expected[k]))
            continue;
        return ::testing::AssertionFailure() << "number " << k << ": " << got[k] << " where the recurrence gives "
                                             << expected[k];
    }
    return ::testing::AssertionSuccess();
}

// The tables against the recurrence as the transform runs it.
TEST(QLFft, TablesGiveTheRecurrencesBitsForEverySize)
{
    QLFftTwiddles tables;
    ASSERT_TRUE(tables.init(8192));
    for (int n = 1; n <= 8192; n *= 2)
        for (const bool hostile : {false, true})
            for (const float sign : {-1.0f, 1.0f})
            {
                SCOPED_TRACE(::testing::Message() << n << (hostile ? " hostile" : " clean") << " sign " << sign);
                std::vector<double> expected = hostile ? hostileSignal(n, 40u + static_cast<unsigned>(n))
                                                       : randomSignal(n, 7u + static_cast<unsigned>(n));
                std::vector<double> got = expected;
                ASSERT_TRUE(sign < 0.0f ? QLFft::forward(expected.data(), n) : QLFft::inverse(expected.data(), n));
                ASSERT_TRUE(sign < 0.0f ? QLFft::forward(got.data(), n, tables) : QLFft::inverse(got.data(), n, tables));
                ASSERT_TRUE(sameTransform(got, expected));
            }
}

TEST(QLFft, SizesBeyondTheTablesRunTheRecurrence)
{
    QLFftTwiddles tables;
    EXPECT_FALSE(tables.init(12));
    EXPECT_EQ(tables.getMaxSize(), 0);
    ASSERT_TRUE(tables.init(16));
    EXPECT_EQ(tables.getMaxSize(), 16);
    for (const int n : {32, 64})
    {
        std::vector<double> expected = randomSignal(n, 3u);
        std::vector<double> got = expected;
        QLFft::inverse(expected.data(), n);
        ASSERT_TRUE(QLFft::inverse(got.data(), n, tables));
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), expected.size() * sizeof(double)), 0) << n;
    }
    std::vector<double> untouched = randomSignal(8, 5u);
    const std::vector<double> before = untouched;
    EXPECT_FALSE(QLFft::forward(untouched.data(), 12, tables));
    EXPECT_FALSE(QLFft::forward(nullptr, 8, tables));
    EXPECT_EQ(untouched, before);
}

}   // namespace fft_test
}   // namespace quorlane
