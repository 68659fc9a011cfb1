#pragma once
// Conversions of one channel of a block between a host buffer and an array of doubles.
//
// Host buffers come in two layouts: interleaved (one buffer, frames of all channels one after
// another; `stride` is the channel count, counted in samples of the type) and multimono (an
// array of buffer pointers, one per channel; `stride` has no effect). Host data is passed as
// void pointers so that the engine can pick one converter of each kind through one pointer
// type; for multimono it points at the table of channel pointers.
//
// Input factors (sample x factor): int8 1/128, int16 1/32767, int32 1/2147483647, float32 1.
// Output factors (trunc(value x factor), toward zero): int8 127, int16 32767,
// int32 2147483647, float32 1 (narrowed to nearest); uint8 stores 128 + trunc(value x 127).
// Integer outputs are not clipped: an out-of-range value keeps only the low bits of its
// truncation (NaN and values beyond 64 bits give 0 bits). No dithering.
//
// Every function does nothing for n below 1, keeps no state and may run on any thread.
// The engine calls them on the audio thread. Never allocate.

#include <cstdint>

/** Host samples to doubles: (frames, channel, stride, destination doubles, host data). */
using QLVecToF64Func = void (*)(int n, int channel, int stride, double* out, const void* in);
/** Doubles to host samples: (frames, channel, stride, host data, source doubles). */
using QLVecFromF64Func = void (*)(int n, int channel, int stride, void* out, const double* in);
/** Silence into a host buffer: (bytes per sample, frames, channel, stride, host data). */
using QLVecZerosFunc = void (*)(int bytesPerSample, int n, int channel, int stride, void* out);

//==== host samples to doubles ====
void qlvec_streamconvert_single_interleaved_int8_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept;
void qlvec_streamconvert_single_multimono_int8_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept;
void qlvec_streamconvert_single_interleaved_int16_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept;
void qlvec_streamconvert_single_multimono_int16_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept;
void qlvec_streamconvert_single_interleaved_int32_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept;
void qlvec_streamconvert_single_multimono_int32_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept;
void qlvec_streamconvert_single_interleaved_float32_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept;
void qlvec_streamconvert_single_multimono_float32_to_f64(int n, int channel, int stride, double* out, const void* in) noexcept;

//==== doubles to host samples ====
void qlvec_streamconvert_f64_to_single_interleaved_uint8(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_multimono_uint8(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_interleaved_int8(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_multimono_int8(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_interleaved_int16(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_multimono_int16(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_interleaved_int32(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_multimono_int32(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_interleaved_float32(int n, int channel, int stride, void* out, const double* in) noexcept;
void qlvec_streamconvert_f64_to_single_multimono_float32(int n, int channel, int stride, void* out, const double* in) noexcept;

//==== silence ====
/** Clears bytesPerSample bytes at byte offset (channel + k x stride) x bytesPerSample for
    k = 0 ... n - 1; nothing for a null buffer or bytesPerSample below 1. */
void qlvec_streamzeros_single_interleaved(int bytesPerSample, int n, int channel, int stride, void* out) noexcept;
/** Clears bytesPerSample x n bytes of buffer `channel` of the table `out`; nothing when the
    table or that buffer is null or the product is not positive. */
void qlvec_streamzeros_single_multimono(int bytesPerSample, int n, int channel, int stride, void* out) noexcept;
