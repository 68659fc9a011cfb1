/*
 * Times the stream converters between host sample types and doubles, and the two zero fillers, on
 * a 256-frame stereo host block. convertToF64, convertFromF64 and zeros each build the host
 * buffer, choose its layout and call the function handed to them in the timed loop. Registration
 * happens at static initialisation: the lambda stored in registered calls registerPair for each
 * sample type, and each call registers one interleaved and one multimono benchmark under the names
 * given. Interleaved functions receive the host buffer itself; multimono ones receive an array of
 * per-channel pointers into that same buffer.
 */
#include "dsp/QLVectorizedFuncs.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vectorized_funcs_bench {

namespace {

constexpr int kFrames = 256;
constexpr int kChannels = 2;   // interleaved host buffers carry a stereo pair; channel 1 is converted

std::vector<double> makeSignal(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v)
        x = dist(gen);
    return v;
}

template <typename T>
void convertToF64(benchmark::State& state, QLVecToF64Func func, bool interleaved)
{
    // One buffer of 512 values serves both layouts: interleaved it is 256 stereo frames, and
    // multimono its halves are channel 0 and channel 1.
    std::vector<T> host(kFrames * kChannels, T{});
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<T>(i % 97);
    const T* channels[kChannels] = {host.data(), host.data() + kFrames};
    // The void pointer is either the samples or the pointer array, so the bool given at
    // registration must match the function's layout.
    const void* in = interleaved ? static_cast<const void*>(host.data()) : static_cast<const void*>(channels);
    std::vector<double> out(kFrames);
    for (auto _ : state)
    {
        // The 1 is the converted channel and kChannels the total; out receives 256 doubles.
        func(kFrames, 1, kChannels, out.data(), in);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);   // frames per second
}

template <typename T>
void convertFromF64(benchmark::State& state, QLVecFromF64Func func, bool interleaved)
{
    // Uniform noise in -1 to 1 from a fixed seed, so every run converts the same values.
    const std::vector<double> in = makeSignal(kFrames, 1234);
    std::vector<T> host(kFrames * kChannels, T{});
    T* channels[kChannels] = {host.data(), host.data() + kFrames};
    void* out = interleaved ? static_cast<void*>(host.data()) : static_cast<void*>(channels);
    for (auto _ : state)
    {
        func(kFrames, 1, kChannels, out, in.data());
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void zeros(benchmark::State& state, QLVecZerosFunc func, bool interleaved)
{
    // Host samples are floats filled with 1.0f, in the same two layouts the converters use.
    std::vector<float> host(kFrames * kChannels, 1.0f);
    float* channels[kChannels] = {host.data(), host.data() + kFrames};
    void* out = interleaved ? static_cast<void*>(host.data()) : static_cast<void*>(channels);
    for (auto _ : state)
    {
        func(4, kFrames, 1, kChannels, out);
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Registers every converter under its own name; each converts channel 1 of a stereo host block.
template <typename T>
void registerPair(const char* inter, QLVecToF64Func i, const char* mono, QLVecToF64Func m)
{
    benchmark::RegisterBenchmark(inter, convertToF64<T>, i, true);
    benchmark::RegisterBenchmark(mono, convertToF64<T>, m, false);
}

// This overload is chosen over the other by the function pointer type; T sets the host sample type
// the buffer is built with.
template <typename T>
void registerPair(const char* inter, QLVecFromF64Func i, const char* mono, QLVecFromF64Func m)
{
    // RegisterBenchmark passes the function and the bool on to convertFromF64<T> as its extra
    // arguments.
    benchmark::RegisterBenchmark(inter, convertFromF64<T>, i, true);
    benchmark::RegisterBenchmark(mono, convertFromF64<T>, m, false);
}

// Runs once, during static initialisation of this file; the stored bool gives the lambda an
// initialiser to run from.
const bool registered = [] {
    registerPair<std::int8_t>("BM_qlvec_streamconvert_single_interleaved_int8_to_f64", qlvec_streamconvert_single_interleaved_int8_to_f64,
                              "BM_qlvec_streamconvert_single_multimono_int8_to_f64", qlvec_streamconvert_single_multimono_int8_to_f64);
    registerPair<std::int16_t>("BM_qlvec_streamconvert_single_interleaved_int16_to_f64", qlvec_streamconvert_single_interleaved_int16_to_f64,
                               "BM_qlvec_streamconvert_single_multimono_int16_to_f64", qlvec_streamconvert_single_multimono_int16_to_f64);
    registerPair<std::int32_t>("BM_qlvec_streamconvert_single_interleaved_int32_to_f64", qlvec_streamconvert_single_interleaved_int32_to_f64,
                               "BM_qlvec_streamconvert_single_multimono_int32_to_f64", qlvec_streamconvert_single_multimono_int32_to_f64);
    registerPair<float>("BM_qlvec_streamconvert_single_interleaved_float32_to_f64", qlvec_streamconvert_single_interleaved_float32_to_f64,
                        "BM_qlvec_streamconvert_single_multimono_float32_to_f64", qlvec_streamconvert_single_multimono_float32_to_f64);
    // uint8 is used only as a destination type; the conversions to doubles start from int8.
    registerPair<std::uint8_t>("BM_qlvec_streamconvert_f64_to_single_interleaved_uint8", qlvec_streamconvert_f64_to_single_interleaved_uint8,
                               "BM_qlvec_streamconvert_f64_to_single_multimono_uint8", qlvec_streamconvert_f64_to_single_multimono_uint8);
    registerPair<std::int8_t>("BM_qlvec_streamconvert_f64_to_single_interleaved_int8", qlvec_streamconvert_f64_to_single_interleaved_int8,
                              "BM_qlvec_streamconvert_f64_to_single_multimono_int8", qlvec_streamconvert_f64_to_single_multimono_int8);
    registerPair<std::int16_t>("BM_qlvec_streamconvert_f64_to_single_interleaved_int16", qlvec_streamconvert_f64_to_single_interleaved_int16,
                               "BM_qlvec_streamconvert_f64_to_single_multimono_int16", qlvec_streamconvert_f64_to_single_multimono_int16);
    registerPair<std::int32_t>("BM_qlvec_streamconvert_f64_to_single_interleaved_int32", qlvec_streamconvert_f64_to_single_interleaved_int32,
                               "BM_qlvec_streamconvert_f64_to_single_multimono_int32", qlvec_streamconvert_f64_to_single_multimono_int32);
    registerPair<float>("BM_qlvec_streamconvert_f64_to_single_interleaved_float32", qlvec_streamconvert_f64_to_single_interleaved_float32,
                        "BM_qlvec_streamconvert_f64_to_single_multimono_float32", qlvec_streamconvert_f64_to_single_multimono_float32);
    // The zero fillers are registered directly, since zeros has no type parameter.
    benchmark::RegisterBenchmark("BM_qlvec_streamzeros_single_interleaved", zeros, qlvec_streamzeros_single_interleaved, true);
    benchmark::RegisterBenchmark("BM_qlvec_streamzeros_single_multimono", zeros, qlvec_streamzeros_single_multimono, false);
    return true;
}();

}   // namespace

}   // namespace vectorized_funcs_bench
