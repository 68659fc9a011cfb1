/*
 * Converts one channel of a block between a host buffer and a contiguous array of doubles, in both
 * directions and for both host layouts. Each exported function resolves where the channel starts
 * (an offset into one interleaved buffer, or an entry of a table of per-channel pointers) and
 * passes that pointer, a step and a per-sample function to one of two loop templates. The loops
 * scale input samples to doubles, and turn doubles into integers through a 64-bit truncation that
 * keeps only the low bits. Two zeroing functions write silence in the same two layouts.
 */
#include "dsp/QLVectorizedFuncs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/QLNumeric.h"

namespace {

using quorlane::ql_truncToInt64;

// With this factor, -32768 maps to about -1.00003, just below -1.
constexpr double kInt16InFactor = 1.0 / 32767.0;           // the inverse of the 16-bit output factor
constexpr double kInt32InFactor = 4.656612875245797e-10;   // 1/2147483647
constexpr float kInt8InFactor = 0.0078125f;                // 1/128, applied in single precision

template <typename T>
const T* interleavedIn(const void* in, int channel) noexcept
{
    return static_cast<const T*>(in) + channel;
}

template <typename T>
const T* multimonoIn(const void* in, int channel) noexcept
{
    // Reads the channel's entry from the table of buffer pointers; a null entry comes back null,
    // and the loop then writes nothing.
    return static_cast<const T* const*>(in)[channel];
}

template <typename T>
T* interleavedOut(void* out, int channel) noexcept
{
    return static_cast<T*>(out) + channel;
}

template <typename T>
T* multimonoOut(void* out, int channel) noexcept
{
    return static_cast<T* const*>(out)[channel];
}

// Input loops: src advances by step samples per frame (the stride, or 1 for one buffer per channel).
template <typename T, typename Scale>
void toF64(int n, std::ptrdiff_t step, double* out, const T* src, Scale scale) noexcept
{
    // n below 1 or a null pointer leaves out untouched; this is the only guard the loop body
    // relies on.
    if (n < 1 || out == nullptr || src == nullptr)
        return;
    if (step == 1)   // one buffer per channel (the plug-in's layout): a loop the compiler vectorises
    {
        for (int k = 0; k < n; ++k)
            out[k] = scale(src[k]);
        return;
    }
    // Element k sits k * step elements past src, so for channel 1 and stride 2 the loop reads
    // elements 1, 3, 5 and so on.
    for (int k = 0; k < n; ++k)
        out[k] = scale(src[k * step]);
}

// The truncation goes through 64 bits (out-of-range values and NaN give the smallest int64,
// whose low bits are 0), then only the type's low bits are kept: no clipping, and no
// float-to-integer conversion that the language leaves undefined.
template <typename T>
T lowBits(std::int64_t v) noexcept
{
    using U = std::make_unsigned_t<T>;
    // Casting through the unsigned type keeps the low bits: int16Out(1.1) truncates 36043.7 to
    // 36043, and its 16 bits read back as -29493.
    return static_cast<T>(static_cast<U>(static_cast<std::uint64_t>(v)));
}

template <typename T, typename Make>
void fromF64(int n, std::ptrdiff_t step, T* dst, const double* in, Make make) noexcept
{
    // A null in or dst, or n below 1, writes nothing.
    if (n < 1 || dst == nullptr || in == nullptr)
        return;
    if (step == 1)   // one buffer per channel: a loop the compiler vectorises
    {
        for (int k = 0; k < n; ++k)
            dst[k] = make(in[k]);
        return;
    }
    for (int k = 0; k < n; ++k)
        dst[k * step] = make(in[k]);
}

// Because the factor is a power of two, the single-precision product is exact: -128 gives -1.0 and
// 127 gives 0.9921875.
double int8In(std::int8_t s) noexcept { return static_cast<double>(static_cast<float>(s) * kInt8InFactor); }
double int16In(std::int16_t s) noexcept { return s * kInt16InFactor; }
double int32In(std::int32_t s) noexcept { return s * kInt32InFactor; }
double float32In(float s) noexcept { return s; }

std::uint8_t uint8Out(double x) noexcept { return lowBits<std::uint8_t>(ql_truncToInt64(x * 127.0) + 128); }
std::int8_t int8Out(double x) noexcept { return lowBits<std::int8_t>(ql_truncToInt64(x * 127.0)); }
std::int16_t int16Out(double x) noexcept { return lowBits<std::int16_t>(ql_truncToInt64(x * 32767.0)); }
std::int32_t int32Out(double x) noexcept { return lowBits<std::int32_t>(ql_truncToInt64(x * 2147483647.0)); }
float float32Out(double x) noexcept { return static_cast<float>(x); }

}   // namespace

void qlvec_streamconvert_single_interleaved_int8_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept
{
    // Tested here because the loop only sees in + channel, which is not null even when in is.
    if (in != nullptr)
        toF64(n, stride, out, interleavedIn<std::int8_t>(in, channel), int8In);
}

// The stride argument is ignored; each channel has its own buffer, so the step is 1.
void qlvec_streamconvert_single_multimono_int8_to_f64(int n, int channel, int, double* out, const void* in) noexcept
{
    // Dereferencing in reads the pointer table, so a null table must be rejected before the
    // lookup.
    if (in != nullptr)
        toF64(n, 1, out, multimonoIn<std::int8_t>(in, channel), int8In);
}

void qlvec_streamconvert_single_interleaved_int16_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept
{
    if (in != nullptr)
        toF64(n, stride, out, interleavedIn<std::int16_t>(in, channel), int16In);
}

void qlvec_streamconvert_single_multimono_int16_to_f64(int n, int channel, int, double* out, const void* in) noexcept
{
    if (in != nullptr)
        toF64(n, 1, out, multimonoIn<std::int16_t>(in, channel), int16In);
}

void qlvec_streamconvert_single_interleaved_int32_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept
{
    if (in != nullptr)
        toF64(n, stride, out, interleavedIn<std::int32_t>(in, channel), int32In);
}

void qlvec_streamconvert_single_multimono_int32_to_f64(int n, int channel, int, double* out, const void* in) noexcept
{
    if (in != nullptr)
        toF64(n, 1, out, multimonoIn<std::int32_t>(in, channel), int32In);
}

void qlvec_streamconvert_single_interleaved_float32_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept
{
    if (in != nullptr)
        toF64(n, stride, out, interleavedIn<float>(in, channel), float32In);
}

void qlvec_streamconvert_single_multimono_float32_to_f64(int n, int channel, int, double* out, const void* in) noexcept
{
    if (in != nullptr)
        toF64(n, 1, out, multimonoIn<float>(in, channel), float32In);
}

void qlvec_streamconvert_f64_to_single_interleaved_uint8(int n, int channel, int stride, void* out, const double* in) noexcept
{
    // Tested here for the same reason as on input: the loop sees out + channel, or an entry read
    // from the table.
    if (out != nullptr)
        fromF64(n, stride, interleavedOut<std::uint8_t>(out, channel), in, uint8Out);
}

void qlvec_streamconvert_f64_to_single_multimono_uint8(int n, int channel, int, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, 1, multimonoOut<std::uint8_t>(out, channel), in, uint8Out);
}

void qlvec_streamconvert_f64_to_single_interleaved_int8(int n, int channel, int stride, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, stride, interleavedOut<std::int8_t>(out, channel), in, int8Out);
}

void qlvec_streamconvert_f64_to_single_multimono_int8(int n, int channel, int, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, 1, multimonoOut<std::int8_t>(out, channel), in, int8Out);
}

void qlvec_streamconvert_f64_to_single_interleaved_int16(int n, int channel, int stride, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, stride, interleavedOut<std::int16_t>(out, channel), in, int16Out);
}

void qlvec_streamconvert_f64_to_single_multimono_int16(int n, int channel, int, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, 1, multimonoOut<std::int16_t>(out, channel), in, int16Out);
}

void qlvec_streamconvert_f64_to_single_interleaved_int32(int n, int channel, int stride, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, stride, interleavedOut<std::int32_t>(out, channel), in, int32Out);
}

void qlvec_streamconvert_f64_to_single_multimono_int32(int n, int channel, int, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, 1, multimonoOut<std::int32_t>(out, channel), in, int32Out);
}

void qlvec_streamconvert_f64_to_single_interleaved_float32(int n, int channel, int stride, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, stride, interleavedOut<float>(out, channel), in, float32Out);
}

void qlvec_streamconvert_f64_to_single_multimono_float32(int n, int channel, int, void* out, const double* in) noexcept
{
    if (out != nullptr)
        fromF64(n, 1, multimonoOut<float>(out, channel), in, float32Out);
}

void qlvec_streamzeros_single_interleaved(int bytesPerSample, int n, int channel, int stride, void* out) noexcept
{
    // Every target byte is zeroed one sample at a time, so the channel's samples may sit anywhere
    // the stride puts them.
    if (out == nullptr || n < 1 || bytesPerSample < 1)
        return;
    auto* bytes = static_cast<std::uint8_t*>(out);
    const auto size = static_cast<std::size_t>(bytesPerSample);
    for (int k = 0; k < n; ++k)
    {
        // Formed in 64 bits so that k * stride cannot overflow int. For channel 1, stride 2 and k
        // = 3 this is sample 7.
        const std::int64_t sample = static_cast<std::int64_t>(channel) + static_cast<std::int64_t>(k) * stride;
        // With 2 bytes per sample, sample 7 clears bytes 14 and 15 of the buffer.
        std::memset(bytes + sample * bytesPerSample, 0, size);
    }
}

void qlvec_streamzeros_single_multimono(int bytesPerSample, int n, int channel, int, void* out) noexcept
{
    if (out == nullptr || n < 1)
        return;
    // The product is 64-bit, so a large n times bytesPerSample cannot overflow. A bytesPerSample
    // below 1 makes it non-positive, which the test below turns into no write.
    const std::int64_t total = static_cast<std::int64_t>(bytesPerSample) * n;
    // channel is not range-checked; it must index an entry of the caller's table.
    void* buffer = static_cast<void* const*>(out)[channel];
    if (buffer != nullptr && total > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(total));
}
