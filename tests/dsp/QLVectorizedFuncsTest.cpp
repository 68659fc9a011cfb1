/*
 * Checks the sample-format converters between host buffers and doubles in two layouts:
 * interleaved, where one buffer holds all channels and channel c of frame f sits at f × stride +
 * c, and multimono, where an array holds one buffer per channel. The calls take a frame count, the
 * channel and the stride or channel count, then destination and source. The tests pin the scale of
 * each format, truncation toward zero with wrap-around on output, zero bits for non-finite or huge
 * values, untouched neighbouring samples, and no writes for frame counts below 1.
 */
#include "dsp/QLVectorizedFuncs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace vectorized_funcs_test {

// Runs an input converter over one sample in both layouts (interleaved: channel 1 of 2).
template <typename T>
void inputBothLayouts(QLVecToF64Func interleaved, QLVecToF64Func multimono, T sample, double& viaInterleaved,
                      double& viaMultimono)
{
    // Channel 0 holds a zero and channel 1 the sample, so a converter reading the wrong slot gives
    // 0 instead of the expected value.
    const T frames[2] = {T{}, sample};
    interleaved(1, 1, 2, &viaInterleaved, frames);
    // Only entry 1 of the pointer array is set, so the converter must take channel 1's buffer from
    // the array.
    const T* channels[2] = {nullptr, &frames[1]};
    multimono(1, 1, 7, &viaMultimono, channels);
}

struct InCase
{
    const char* name;
    int type;   // 8, 16, 32 or 0 for float32
    double sample;
    double expected;
};

class QLVectorizedFuncsInput : public ::testing::TestWithParam<InCase>
{};

TEST_P(QLVectorizedFuncsInput, ScalesEachSampleInBothLayouts)
{
    const InCase& c = GetParam();
    // −99 cannot come out of any converter here, so a missing write fails the check.
    double a = -99.0, b = -99.0;
    switch (c.type)
    {
    case 8:
        inputBothLayouts(qlvec_streamconvert_single_interleaved_int8_to_f64, qlvec_streamconvert_single_multimono_int8_to_f64,
                         static_cast<std::int8_t>(c.sample), a, b);
        break;
    case 16:
        inputBothLayouts(qlvec_streamconvert_single_interleaved_int16_to_f64, qlvec_streamconvert_single_multimono_int16_to_f64,
                         static_cast<std::int16_t>(c.sample), a, b);
        break;
    case 32:
        inputBothLayouts(qlvec_streamconvert_single_interleaved_int32_to_f64, qlvec_streamconvert_single_multimono_int32_to_f64,
                         static_cast<std::int32_t>(c.sample), a, b);
        break;
    default:
        inputBothLayouts(qlvec_streamconvert_single_interleaved_float32_to_f64,
                         qlvec_streamconvert_single_multimono_float32_to_f64, static_cast<float>(c.sample), a, b);
        break;
    }
    EXPECT_EQ(a, c.expected);
    EXPECT_EQ(b, c.expected);
}

// Worked: int8 −128 gives −1 and 127 gives 127/128 = 0.9921875, so int8 divides by 128; int16
// gives ±1 at ±32767, so it divides by 32767 and −32768 is not among the cases; int32 gives
// exactly 1 at 2147483647.
INSTANTIATE_TEST_SUITE_P(Cases, QLVectorizedFuncsInput,
                         ::testing::Values(InCase{"Int8Lowest", 8, -128, -1.0}, InCase{"Int8Highest", 8, 127, 0.9921875},
                                           InCase{"Int16Highest", 16, 32767, 1.0}, InCase{"Int16Lowest", 16, -32767, -1.0},
                                           InCase{"Int32Highest", 32, 2147483647, 1.0}, InCase{"Int32Half", 32, -1073741824, -1073741824 * 4.656612875245797e-10},
                                           InCase{"Float32Widened", 0, 0.1, static_cast<double>(0.1f)}),
                         [](const ::testing::TestParamInfo<InCase>& info) { return std::string(info.param.name); });

struct OutCase
{
    const char* name;
    int type;   // 8, 16, 32, 0 for float32, 1 for uint8
    double value;
    std::int64_t expected;   // the stored bit pattern read back as the type (float32: not used)
};

template <typename T>
void outputBothLayouts(QLVecFromF64Func interleaved, QLVecFromF64Func multimono, double value, std::int64_t expected)
{
    // All three slots start at 1, and only the middle one, channel 1 at stride 2, may change.
    T frames[3] = {T{1}, T{1}, T{1}};
    interleaved(1, 1, 2, frames, &value);
    EXPECT_EQ(static_cast<std::int64_t>(frames[1]), expected);
    EXPECT_EQ(frames[0], T{1});
    EXPECT_EQ(frames[2], T{1});
    T single = T{1};
    T* channels[2] = {nullptr, &single};
    // As in the input helper, only entry 1 of the pointer array is set.
    multimono(1, 1, 5, channels, &value);
    EXPECT_EQ(static_cast<std::int64_t>(single), expected);
}

class QLVectorizedFuncsOutput : public ::testing::TestWithParam<OutCase>
{};

TEST_P(QLVectorizedFuncsOutput, TruncatesAndKeepsLowBitsInBothLayouts)
{
    const OutCase& c = GetParam();
    switch (c.type)
    {
    case 1:
        outputBothLayouts<std::uint8_t>(qlvec_streamconvert_f64_to_single_interleaved_uint8,
                                        qlvec_streamconvert_f64_to_single_multimono_uint8, c.value, c.expected);
        break;
    case 8:
        outputBothLayouts<std::int8_t>(qlvec_streamconvert_f64_to_single_interleaved_int8,
                                       qlvec_streamconvert_f64_to_single_multimono_int8, c.value, c.expected);
        break;
    case 16:
        outputBothLayouts<std::int16_t>(qlvec_streamconvert_f64_to_single_interleaved_int16,
                                        qlvec_streamconvert_f64_to_single_multimono_int16, c.value, c.expected);
        break;
    default:
        outputBothLayouts<std::int32_t>(qlvec_streamconvert_f64_to_single_interleaved_int32,
                                        qlvec_streamconvert_f64_to_single_multimono_int32, c.value, c.expected);
        break;
    }
}

// Worked: 0.99999 × 127 = 126.99873 truncates to 126, so int8 output multiplies by 127; 1.5 ×
// 32767 = 49150.5 truncates to 49150, which as 16 bits is 49150 − 65536 = −16386; 2.0 × 127 = 254
// is −2 as int8. uint8 stores 128 + 127 × value: 0 → 128, 1 → 255, −1 → 1. NaN, infinity and 1e300
// all store 0.
INSTANTIATE_TEST_SUITE_P(Cases, QLVectorizedFuncsOutput,
                         ::testing::Values(OutCase{"Int16One", 16, 1.0, 32767}, OutCase{"Int16MinusOne", 16, -1.0, -32767},
                                           OutCase{"Int8TruncatesTowardZero", 8, 0.99999, 126},
                                           OutCase{"Int8NegativeTruncatesTowardZero", 8, -0.99999, -126},
                                           OutCase{"Int16OverrangeKeepsLowBits", 16, 1.5, -16386},
                                           OutCase{"Int8OverrangeKeepsLowBits", 8, 2.0, -2},   // 254 as 8 bits
                                           OutCase{"Int32One", 32, 1.0, 2147483647},
                                           OutCase{"Int32OverrangeKeepsLowBits", 32, 1.5, static_cast<std::int32_t>(3221225470u)},
                                           OutCase{"Int32NanGivesZeroBits", 32, std::numeric_limits<double>::quiet_NaN(), 0},
                                           OutCase{"Int16HugeGivesZeroBits", 16, 1e300, 0},
                                           OutCase{"Int32InfinityGivesZeroBits", 32, -std::numeric_limits<double>::infinity(), 0},
                                           OutCase{"Uint8Zero", 1, 0.0, 128}, OutCase{"Uint8One", 1, 1.0, 255},
                                           OutCase{"Uint8MinusOne", 1, -1.0, 1}),
                         [](const ::testing::TestParamInfo<OutCase>& info) { return std::string(info.param.name); });

TEST(QLVectorizedFuncs, Float32OutputNarrowsToNearest)
{
    const double in[2] = {0.1, -3.0000001};
    float inter[4] = {9, 9, 9, 9};
    // Two frames of channel 0 at stride 2 write slots 0 and 2; slot 1 keeps its 9.
    qlvec_streamconvert_f64_to_single_interleaved_float32(2, 0, 2, inter, in);
    EXPECT_EQ(inter[0], 0.1f);
    EXPECT_EQ(inter[2], static_cast<float>(-3.0000001));
    EXPECT_EQ(inter[1], 9.0f);
    float mono[2] = {};
    float* channels[1] = {mono};
    qlvec_streamconvert_f64_to_single_multimono_float32(2, 0, 1, channels, in);
    EXPECT_EQ(mono[0], 0.1f);
}

TEST(QLVectorizedFuncs, InterleavedInputStepsByStride)
{
    const std::int16_t frames[] = {0, 32767, 0, -32767, 0, 0};   // three frames of two channels
    double out[3] = {7, 7, 7};
    // Three frames of channel 1 at stride 2 read slots 1, 3 and 5.
    qlvec_streamconvert_single_interleaved_int16_to_f64(3, 1, 2, out, frames);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], -1.0);
    EXPECT_EQ(out[2], 0.0);
}

TEST(QLVectorizedFuncs, NothingHappensBelowOneFrame)
{
    double out = 5.0;
    const float in = 1.0f;
    qlvec_streamconvert_single_interleaved_float32_to_f64(0, 0, 1, &out, &in);
    // Frame counts of 0 and −3 write nothing.
    qlvec_streamconvert_single_interleaved_float32_to_f64(-3, 0, 1, &out, &in);
    EXPECT_EQ(out, 5.0);
    float host = 2.0f;
    qlvec_streamconvert_f64_to_single_interleaved_float32(0, 0, 1, &host, &out);
    // The zeroing calls take the sample's size in bytes first (4 for float here, 2 for int16
    // below); a frame count of −1 clears nothing.
    qlvec_streamzeros_single_interleaved(4, -1, 0, 1, &host);
    EXPECT_EQ(host, 2.0f);
}

TEST(QLVectorizedFuncs, InterleavedSilenceClearsOnlyItsChannel)
{
    std::vector<std::int16_t> frames(8, 5);   // four frames of two channels
    // Four frames of channel 1 at stride 2 clear only the odd slots; the call with a null buffer
    // must return without writing.
    qlvec_streamzeros_single_interleaved(2, 4, 1, 2, frames.data());
    EXPECT_EQ(frames, (std::vector<std::int16_t>{5, 0, 5, 0, 5, 0, 5, 0}));
    qlvec_streamzeros_single_interleaved(2, 4, 1, 2, nullptr);
}

TEST(QLVectorizedFuncs, MultimonoSilenceClearsWholeChannelBuffer)
{
    float left[3] = {1, 1, 1}, right[4] = {1, 1, 1, 1};
    float* channels[3] = {left, right, nullptr};
    // Three frames of channel 1 clear right[0] to right[2]; right[3] and the left buffer keep
    // their 1.
    qlvec_streamzeros_single_multimono(4, 3, 1, 0, channels);
    EXPECT_EQ(right[0], 0.0f);
    EXPECT_EQ(right[2], 0.0f);
    EXPECT_EQ(right[3], 1.0f);
    EXPECT_EQ(left[0], 1.0f);
    qlvec_streamzeros_single_multimono(4, 3, 2, 0, channels);   // a null channel buffer is skipped
    // With 0 as the first argument nothing is cleared, so left[0] stays 1.
    qlvec_streamzeros_single_multimono(0, 3, 0, 0, channels);
    EXPECT_EQ(left[0], 1.0f);
}

TEST(QLVectorizedFuncs, Int16RoundTripReproducesSamples)
{
    const std::int16_t in[5] = {-32767, -1, 0, 1, 32767};
    double mid[5];
    std::int16_t back[5] = {};
    qlvec_streamconvert_single_interleaved_int16_to_f64(5, 0, 1, mid, in);
    // Truncation toward zero: the scaled value must land on or just above the integer.
    for (double& v : mid)
        v = std::nextafter(v, v < 0 ? -2.0 : 2.0);
    // Each value was first moved one ulp away from zero, since k / 32767 × 32767 can land just
    // below k and truncation would then give k − 1; 0 moves to the smallest denormal, which still
    // truncates to 0.
    qlvec_streamconvert_f64_to_single_interleaved_int16(5, 0, 1, back, mid);
    EXPECT_EQ(std::memcmp(in, back, sizeof in), 0);
}

// The float layouts with one buffer per channel give each sample's own conversion, bit for bit,
// on hostile values at every length around the vector width: NaN of both signs, infinities,
// -0.0, denormals of both widths and values beyond float's range.
TEST(QLVectorizedFuncs, FloatMultimonoConvertsEachSampleAsItsOwnCast)
{
    // Narrowing edge cases: double's denorm_min becomes float zero, 1e-40 and −1.5e-45 become
    // float denormals, 3.5e38 and −1e300 exceed float's range, and 16777217 = 2^24 + 1 has no
    // exact float.
    const double doubles[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), -0.0, 0.0,
                              std::numeric_limits<double>::denorm_min(), 1e-40, -1.5e-45, 3.5e38, -1e300,
                              0.1, 16777217.0};
    const float floats[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -0.0f,
                            std::numeric_limits<float>::denorm_min(), -1e-40f, 3.4e38f, 0.1f};
    // Lengths 1 to 19 give every remainder around a vector width, so both a vector body and its
    // leftover samples are checked.
    for (int n = 1; n <= 19; ++n)
    {
        std::vector<double> source(static_cast<std::size_t>(n)), widened(static_cast<std::size_t>(n));
        std::vector<float> narrowed(static_cast<std::size_t>(n)), floatSource(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            // The offsets depend on n (and on i × 3 for floats), so each length puts different
            // values at each position.
            source[static_cast<std::size_t>(i)] = doubles[static_cast<std::size_t>(i + n) % std::size(doubles)];
            floatSource[static_cast<std::size_t>(i)] = floats[static_cast<std::size_t>(i * 3 + n) % std::size(floats)];
        }
        // The multimono calls take arrays of untyped pointers; channel 0 is converted.
        void* out[1] = {narrowed.data()};
        const void* in[1] = {floatSource.data()};
        qlvec_streamconvert_f64_to_single_multimono_float32(n, 0, 1, out, source.data());
        qlvec_streamconvert_single_multimono_float32_to_f64(n, 0, 1, widened.data(), in);
        for (int i = 0; i < n; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            const float expectNarrow = static_cast<float>(source[k]);
            const double expectWide = static_cast<double>(floatSource[k]);
            // memcmp compares bits, so NaN signs, −0.0 and denormals must match the plain cast
            // exactly.
            EXPECT_EQ(std::memcmp(&narrowed[k], &expectNarrow, sizeof(float)), 0) << n << ", " << i;
            EXPECT_EQ(std::memcmp(&widened[k], &expectWide, sizeof(double)), 0) << n << ", " << i;
        }
    }
}

}   // namespace vectorized_funcs_test
