// The engine's audio frame: the host's sample formats, the input and output rings, the render
// call that fills the output rings block by block, muting and level tracking.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "core/QLNumeric.h"
#include "dsp/QLPcmAnalyzer.h"
#include "engine/QLRenderEngine.h"
#include "engine/QLRendererManager.h"
#include "network/QLControlManager.h"

namespace quorlane {

namespace {

// Converts host audio to and from double-precision samples held in one circular ring per channel,
// and renders the engine's fixed-size blocks between those rings. pushInput converts host input
// into the input rings. pullOutput takes the engine lock and calls renderBlock until output ring 0
// holds the requested piece; deliverOutput then converts ring samples into the host's format.
// renderBlock drains each input ring through fillInputBlock, which resamples by the rate ratio and
// can record peaks, then hands the blocks to the renderer manager. setIoFormat must run first,
// because applyIoFormat picks the converters and allocates the rings that every later call uses.
constexpr int kBlockBytes = QLRenderEngine::kBlockFrames * static_cast<int>(sizeof(double));
// Maps a peak in 0..1 onto the int32 range so it fits an atomic int32 entry; a full-scale peak of
// 1.0 is stored as 2147483647.
constexpr double kPeakScale = 2147483647.0;

/** Flush-to-zero and denormals-are-zero for the length of one render call; the previous
    mode comes back afterwards, so the host's thread keeps its own settings. */
class QLScopedNoDenormals
{
public:
    QLScopedNoDenormals() noexcept
    {
#if defined(__SSE__) || defined(__x86_64__)
        saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);   // FTZ (bit 15) and DAZ (bit 6)
#endif
    }
    ~QLScopedNoDenormals()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(saved);
#endif
    }
    QLScopedNoDenormals(const QLScopedNoDenormals&) = delete;
    QLScopedNoDenormals& operator=(const QLScopedNoDenormals&) = delete;

private:
    // Holds the control/status word captured by the constructor; the destructor restores exactly
    // this value.
    unsigned int saved = 0;
};

// One row per accepted host input sample-type code: the sample size in bytes, and one converter
// per layout, both writing doubles.
struct InputConverters
{
    std::int32_t type;
    int bytes;
    QLVecToF64Func interleaved;
    QLVecToF64Func multimono;
};

// findInput searches this table; a code that is not in it makes setIoFormat refuse the format.
// Output accepts code 1, which input does not.
constexpr InputConverters kInputConverters[] = {
    {2, 1, qlvec_streamconvert_single_interleaved_int8_to_f64, qlvec_streamconvert_single_multimono_int8_to_f64},
    {4, 2, qlvec_streamconvert_single_interleaved_int16_to_f64, qlvec_streamconvert_single_multimono_int16_to_f64},
    {5, 4, qlvec_streamconvert_single_interleaved_int32_to_f64, qlvec_streamconvert_single_multimono_int32_to_f64},
    {6, 4, qlvec_streamconvert_single_interleaved_float32_to_f64,
     qlvec_streamconvert_single_multimono_float32_to_f64},
};

// Unsigned 8-bit samples are silent at 128, not at 0 (0 is full-scale negative), so muting
// and a short ring write 128 there.
constexpr std::uint8_t kUnsignedSilence = 128;

// Writes 128 at byte channel + k × stride for each of the n frames. The stride is the host channel
// count, which equals the frame size for one-byte samples, so channel 1 of 2 gets bytes 1, 3, 5
// and onward.
void unsignedSilenceInterleaved(int, int n, int channel, int stride, void* out) noexcept
{
    if (out == nullptr || n < 1)
        return;
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (int k = 0; k < n; ++k)
        bytes[static_cast<std::int64_t>(channel) + static_cast<std::int64_t>(k) * stride] = kUnsignedSilence;
}

// Here out is a table of per-channel buffer pointers; only entry channel is filled, and a null
// entry is left alone.
void unsignedSilenceMultimono(int, int n, int channel, int, void* out) noexcept
{
    if (out == nullptr || n < 1)
        return;
    if (void* buffer = static_cast<void* const*>(out)[channel])
        std::memset(buffer, kUnsignedSilence, static_cast<std::size_t>(n));
}

// Like InputConverters, plus one silence writer per layout; deliverOutput uses these when output
// is muted or a ring runs short.
struct OutputConverters
{
    std::int32_t type;
    int bytes;
    QLVecFromF64Func interleaved;
    QLVecFromF64Func multimono;
    QLVecZerosFunc silenceInterleaved;
    QLVecZerosFunc silenceMultimono;
};

constexpr OutputConverters kOutputConverters[] = {
    {1, 1, qlvec_streamconvert_f64_to_single_interleaved_uint8, qlvec_streamconvert_f64_to_single_multimono_uint8,
     unsignedSilenceInterleaved, unsignedSilenceMultimono},
    {2, 1, qlvec_streamconvert_f64_to_single_interleaved_int8, qlvec_streamconvert_f64_to_single_multimono_int8,
     qlvec_streamzeros_single_interleaved, qlvec_streamzeros_single_multimono},
    {4, 2, qlvec_streamconvert_f64_to_single_interleaved_int16, qlvec_streamconvert_f64_to_single_multimono_int16,
     qlvec_streamzeros_single_interleaved, qlvec_streamzeros_single_multimono},
    {5, 4, qlvec_streamconvert_f64_to_single_interleaved_int32, qlvec_streamconvert_f64_to_single_multimono_int32,
     qlvec_streamzeros_single_interleaved, qlvec_streamzeros_single_multimono},
    {6, 4, qlvec_streamconvert_f64_to_single_interleaved_float32,
     qlvec_streamconvert_f64_to_single_multimono_float32, qlvec_streamzeros_single_interleaved,
     qlvec_streamzeros_single_multimono},
};

// Layout codes as carried in the format; validLayout accepts only these two.
constexpr int kLayoutInterleaved = 1;
constexpr int kLayoutMultimono = 2;
constexpr std::int32_t kSampleTypeFloat32 = 6;

/** Replaces every NaN and infinity of n samples by 0: host input that is not a number is a
    dropout, and no filter, delay or recording of a patch may keep it. Integer formats cannot
    carry one. */
void zeroNonFinite(double* samples, int n) noexcept
{
    // Two at a time: a sample stays (bit for bit) where its magnitude is below infinity, which
    // neither infinity nor NaN is.
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    int j = 0;
    for (; j + 2 <= n; j += 2)
    {
        const __m128d x = _mm_loadu_pd(samples + j);
        // andnot clears the sign bit to give |x|, and the compare sets each lane to all ones or
        // all zeros. The AND therefore keeps x or yields +0, and NaN compares false and is zeroed.
        _mm_storeu_pd(samples + j, _mm_and_pd(x, _mm_cmplt_pd(_mm_andnot_pd(sign, x), infinity)));
    }
    // Scalar tail for an odd n, which leaves one sample after the pairs.
    for (; j < n; ++j)
        samples[j] = std::isfinite(samples[j]) ? samples[j] : 0.0;
}

// Linear search over the table; nullptr for an unknown code. setIoFormat checks for nullptr first,
// so applyIoFormat may dereference the result directly.
const InputConverters* findInput(std::int32_t type)
{
    for (const InputConverters& c : kInputConverters)
        if (c.type == type)
            return &c;
    return nullptr;
}

const OutputConverters* findOutput(std::int32_t type)
{
    for (const OutputConverters& c : kOutputConverters)
        if (c.type == type)
            return &c;
    return nullptr;
}

bool validLayout(std::int32_t layout)
{
    return layout == kLayoutInterleaved || layout == kLayoutMultimono;
}

// Rejects NaN, infinities, zero and negatives; engineRate is a divisor in applyIoFormat's
// rateRatio.
bool validRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

/** Ring sizes in bytes for a host block of F frames: 48 host blocks of input (12288 samples
    for F up to 256) and 6 of output (1536 samples); -1 when they do not fit in int32. */
std::int64_t inputRingBytes(std::int32_t frames)
{
    // 384 is 48 blocks × 8 bytes per double sample, and 98304 is 256 × 384. For example, F = 512
    // gives 196608 bytes. Zero or negative F takes the fixed size.
    return frames > QLRenderEngine::kBlockFrames ? static_cast<std::int64_t>(frames) * 384 : 98304;
}

std::int64_t outputRingBytes(std::int32_t frames)
{
    // 48 is 6 blocks × 8 bytes, and 12288 is 256 × 48; these are 1536 double samples.
    return frames > QLRenderEngine::kBlockFrames ? static_cast<std::int64_t>(frames) * 48 : 12288;
}

}   // namespace

//==== audio frame ====

QLRESULT QLRenderEngine::setIoFormat(const QLRenderEngineMediaFormat& format)
{
    // Everything is checked before anything changes, so a refused format leaves the engine
    // exactly as it was (online when it was).
    const InputConverters* in = findInput(format.inputSampleType);
    const OutputConverters* out = findOutput(format.outputSampleType);
    if (in == nullptr || out == nullptr || !validLayout(format.inputLayout) || !validLayout(format.outputLayout))
        return QLRESULT_BAD_ARGUMENT;
    if (!validRate(format.inputRate) || !validRate(format.engineRate))
        return QLRESULT_BAD_ARGUMENT;
    if (format.inputChannels < 0 || format.inputChannels > kMaxInputChannels || format.outputChannels < 1
        || format.outputChannels > kMaxOutputChannels)
        return QLRESULT_BAD_ARGUMENT;
    // Checked in 64 bits, before applyIoFormat narrows the sizes to int. Input rings pass only up
    // to F = 5592405, since 2147483647 / 384 rounds down to that.
    if (inputRingBytes(format.framesPerBuffer) > INT_MAX || outputRingBytes(format.framesPerBuffer) > INT_MAX)
        return QLRESULT_BAD_ARGUMENT;

    // Captured before stopEventThread, because the event thread is restarted below only when the
    // engine was initialised.
    const bool wasInitialised = getInitState() != 0;
    stopEventThread();
    {
        std::lock_guard<QLLocker> guard(attributes.engineLock);
        // While offline under engineLock, pullOutput (which takes the same lock) returns
        // NOT_READY, so no render can see rings or converters being replaced.
        if (wasInitialised)
            setSystemOnline(0);
        applyIoFormat(format);
        if (wasInitialised)
            setSystemOnline(1);
    }
    if (wasInitialised)
    {
        rendererManager->finishAbandonedEdits();   // as after init(1)
        startEventThread();
    }
    return QLRESULT_OK;
}

// Precondition: the format has passed setIoFormat's checks, so both table lookups succeed and the
// ring sizes fit in int.
void QLRenderEngine::applyIoFormat(const QLRenderEngineMediaFormat& format)
{
    ioFormat = format;
    attributes.sampleRate = format.engineRate;
    // Input samples per engine sample, handed to each resampler; for example, 44100 / 48000 gives
    // 0.91875.
    attributes.rateRatio = format.inputRate / format.engineRate;
    attributes.inputChannels = format.inputChannels;
    attributes.outputChannels = format.outputChannels;
    // The silence buffer is what renderBlock feeds the renderers for a muted input.
    attributes.clearSilenceBuffer();

    const InputConverters* in = findInput(format.inputSampleType);
    const OutputConverters* out = findOutput(format.outputSampleType);
    inputConverter = format.inputLayout == kLayoutInterleaved ? in->interleaved : in->multimono;
    inputSampleBytes = in->bytes;
    outputConverter = format.outputLayout == kLayoutInterleaved ? out->interleaved : out->multimono;
    outputSampleBytes = out->bytes;
    // The silence writer follows the output layout, just as the converter does.
    zeroWriter = format.outputLayout == kLayoutInterleaved ? out->silenceInterleaved : out->silenceMultimono;

    const int inBytes = static_cast<int>(inputRingBytes(format.framesPerBuffer));
    const int outBytes = static_cast<int>(outputRingBytes(format.framesPerBuffer));
    // Channels past the count get null rings; pushInput, fillInputBlock and getInputBacklogFrames
    // all test for null. Output ring 0 always exists, because at least one output channel is
    // required.
    for (int c = 0; c < kMaxInputChannels; ++c)
        inputRings[static_cast<std::size_t>(c)] =
            c < format.inputChannels ? std::make_unique<QLCircularBuffer>(inBytes, 0) : nullptr;
    for (int c = 0; c < kMaxOutputChannels; ++c)
        outputRings[static_cast<std::size_t>(c)] =
            c < format.outputChannels ? std::make_unique<QLCircularBuffer>(outBytes, 0) : nullptr;
    eventManager->reset();
}

// Converts up to frames host frames per channel into the input rings as doubles. done reports the
// fewest frames any written channel accepted.
QLRESULT QLRenderEngine::pushInput(const void* data, std::int32_t channels, std::int32_t frames,
                                   std::int32_t* done) noexcept
{
    // Host channels beyond the engine's input count are skipped.
    const int written = std::min(channels, attributes.inputChannels);
    const int total = std::max(frames, 0);
    int taken = total;
    // Null data reports 0 frames taken. Data for an engine with no inputs reports every frame as
    // taken, and none is stored.
    if (data == nullptr || written < 1)
    {
        if (done != nullptr)
            *done = data == nullptr ? 0 : total;
        return QLRESULT_OK;
    }
    const bool interleaved = ioFormat.inputLayout == kLayoutInterleaved;
    const bool floats = ioFormat.inputSampleType == kSampleTypeFloat32;
    // Distance between successive frames in the host buffer. Two interleaved channels of 2-byte
    // samples give 4 bytes; multimono buffers advance one sample at a time.
    const std::int64_t frameBytes = interleaved ? static_cast<std::int64_t>(channels) * inputSampleBytes
                                                : inputSampleBytes;
    for (int c = 0; c < written; ++c)
    {
        QLCircularBuffer* ring = inputRings[static_cast<std::size_t>(c)].get();
        const void* channelBase = interleaved ? data : static_cast<const void* const*>(data)[c];
        if (ring == nullptr || channelBase == nullptr)
        {
            taken = 0;
            continue;
        }
        int remaining = total;
        int offset = 0;
        while (remaining > 0)
        {
            // Asks for room for the remaining frames as doubles, capped so that × 8 cannot
            // overflow. The call may shrink bytes to the contiguous room it hands out, so a
            // wrapped ring takes a second pass.
            int bytes = std::min(remaining, INT_MAX / 8) * 8;
            std::uint8_t* span = ring->getWriteBuffer(bytes);
            const int n = bytes / 8;
            if (span == nullptr || n < 1)
                break;   // a full ring drops the rest of this channel's block
            // offset counts frames already written for this channel, so it is scaled by the host
            // frame size.
            const auto* source = static_cast<const std::uint8_t*>(channelBase) + offset * frameBytes;
            if (interleaved)
            {
                inputConverter(n, c, channels, reinterpret_cast<double*>(span), source);
            }
            else
            {
                // The multimono converter indexes a table of channel pointers by c, so a table is
                // built whose entry c points at this span's first frame.
                const void* table[kMaxInputChannels] = {};
                table[c] = source;
                inputConverter(n, c, channels, reinterpret_cast<double*>(span), table);
            }
            if (floats)
                zeroNonFinite(reinterpret_cast<double*>(span), n);
            // Commits only the n converted samples; the loop then continues with whatever the ring
            // has left.
            ring->releaseWriteBuffer(n * 8);
            remaining -= n;
            offset += n;
        }
        // A channel with no ring or a null buffer pointer has already forced taken to 0.
        taken = std::min(taken, offset);
    }
    if (done != nullptr)
        *done = taken;
    return QLRESULT_OK;
}

// Renders and delivers frames under engineLock. It always reports all frames as done and returns
// ACCEPTED, or returns NOT_READY when the engine is uninitialised or offline.
QLRESULT QLRenderEngine::pullOutput(void* data, std::int32_t channels, std::int32_t frames,
                                    std::int32_t* done) noexcept
{
    // A failed trylock is counted in renderLockWaits before blocking, so contention with control
    // calls can be measured.
    if (!attributes.engineLock.trylock())
    {
        renderLockWaits.fetch_add(1, std::memory_order_relaxed);
        attributes.engineLock.lock();
    }
    if (getInitState() == 0 || !online)
    {
        attributes.engineLock.unlock();
        return QLRESULT_NOT_READY;
    }
    // Active for the rest of the call, event processing included, and restored when the call
    // returns.
    QLScopedNoDenormals noDenormals;
    eventManager->processEvents(QLTHREAD_AUDIO, 0);
    // Host MIDI and host parameters write their controls without posting mail; they are picked
    // up here, where the mail of the other writes was handled.
    controlManager->processLockFreeWrites();

    QLCircularBuffer* first = outputRings[0].get();
    // Between calls a ring holds fewer than one block, and rendering stops as soon as it holds
    // the piece, so a piece of this size always fits without overwriting unread samples.
    const int capacityFrames = first->getCapacity() / 8;
    // With 1536-frame rings and, for example, 256-frame blocks, maxPiece is 1536 − 255 = 1281
    // frames. The floor of 1 keeps the loop advancing.
    const int maxPiece = std::max(1, capacityFrames - (kBlockFrames - 1));
    const int total = std::max(frames, 0);
    int delivered = 0;
    while (delivered < total)
    {
        const int piece = std::min(total - delivered, maxPiece);
        // Only ring 0 is tested. Each renderBlock adds one block to every ring and deliverOutput
        // drains the same frames from each, so the rings stay level. The free-space test ends the
        // loop when no whole block fits.
        while (first->getBytesAvail() < piece * 8 && first->getBytesFree() >= kBlockBytes)
            renderBlock();
        // delivered is the frame offset into the host buffer for this piece.
        deliverOutput(data, channels, delivered, piece);
        delivered += piece;
    }
    if (done != nullptr)
        *done = total;
    controlManager->completeTransitions();
    attributes.engineLock.unlock();
    return QLRESULT_ACCEPTED;
}

// Renders one block of kBlockFrames frames: it reads every input channel, then writes one block
// into every output ring.
void QLRenderEngine::renderBlock() noexcept
{
    const int nIn = attributes.inputChannels;
    const int nOut = attributes.outputChannels;
    const double* inputs[4] = {};
    double* outputs[kMaxOutputChannels] = {};
    const bool muted = inputMuted.load(std::memory_order_relaxed) != 0;
    for (int c = 0; c < nIn; ++c)
    {
        fillInputBlock(c);
        // A muted input is still drained from its ring, so the ring does not fill while muted; the
        // renderers just see silence.
        inputs[c] = muted ? attributes.silenceBuffer : inputWork[c];
    }
    // A block is rendered straight into its ring where the ring has room for it in one span;
    // otherwise into a block of its own, which then enters the ring in two spans.
    bool inRing[kMaxOutputChannels] = {};
    for (int c = 0; c < nOut; ++c)
    {
        int bytes = kBlockBytes;
        std::uint8_t* span = outputRings[static_cast<std::size_t>(c)]->getWriteBuffer(bytes);
        // The ring's span is used directly only if the whole block is contiguous; getWriteBuffer
        // may have shrunk bytes.
        inRing[c] = span != nullptr && bytes == kBlockBytes;
        outputs[c] = inRing[c] ? reinterpret_cast<double*>(span) : outputBlocks[c];
    }
    // Writes kBlockFrames frames into each outputs pointer, whether that is ring memory or the
    // channel's side block.
    rendererManager->processIO(nIn, inputs, nOut, outputs, kBlockFrames, nullptr);

    for (int c = 0; c < nOut; ++c)
    {
        QLCircularBuffer* ring = outputRings[static_cast<std::size_t>(c)].get();
        if (inRing[c])
        {
            ring->releaseWriteBuffer(kBlockBytes);
            continue;
        }
        const auto* source = reinterpret_cast<const std::uint8_t*>(outputBlocks[c]);
        int copied = 0;
        // A ring wraps at most once, so two spans cover the block. If the ring lacks room, the
        // rest of the block is not stored, though pullOutput renders only while at least one block
        // fits.
        for (int span = 0; span < 2 && copied < kBlockBytes; ++span)
        {
            int bytes = kBlockBytes - copied;
            std::uint8_t* target = ring->getWriteBuffer(bytes);
            if (target == nullptr || bytes < 1)
                break;
            std::memcpy(target, source + copied, static_cast<std::size_t>(bytes));
            ring->releaseWriteBuffer(bytes);
            copied += bytes;
        }
    }
}

// Fills inputWork[c] with one block of resampled input, consuming only what the resampler used,
// and zero-fills whatever the ring could not supply.
void QLRenderEngine::fillInputBlock(int c) noexcept
{
    QLCircularBuffer* ring = inputRings[static_cast<std::size_t>(c)].get();
    double* work = inputWork[c];
    QLPcmResampler& resampler = resamplers[static_cast<std::size_t>(c)];
    const bool tracking = levelTracking.load(std::memory_order_relaxed) != 0;
    int position = 0;
    // Each pass consumes one contiguous span; the ring has at most two, so a few passes do.
    for (int pass = 0; pass < 4 && position < kBlockFrames && ring != nullptr; ++pass)
    {
        // Offers everything available; getReadBuffer narrows bytes to one contiguous span.
        int bytes = ring->getBytesAvail();
        const std::uint8_t* span = ring->getReadBuffer(bytes);
        const int available = bytes / 8;
        if (span == nullptr || available < 1)
            break;
        int consumed = 0;
        int written = 0;
        // Writes up to the rest of the block, and reports input samples consumed and output
        // samples written at the current rate ratio.
        resampler.resampleStreamFixed(work + position, reinterpret_cast<const double*>(span),
                                      kBlockFrames - position, available, attributes.rateRatio, consumed, written);
        // Only consumed samples leave the ring; the remainder stays for the next block.
        ring->releaseReadBuffer(consumed * 8);
        if (tracking)
            trackInputLevel(c, work + position, written);
        position += written;
        // Guards against a pass that makes no progress, such as too few samples for the
        // resampler's next output.
        if (consumed == 0 && written == 0)
            break;
    }
    // An input that ran dry gives silence, not a replay of the previous block's samples.
    if (position < kBlockFrames)
        std::memset(work + position, 0, static_cast<std::size_t>(kBlockFrames - position) * sizeof(double));
}

// Keeps a running maximum per channel as a scaled int32. For example, a peak of 0.5 becomes 0.5 ×
// 2147483647 truncated, which is 1073741823.
void QLRenderEngine::trackInputLevel(int c, const double* span, int n) noexcept
{
    if (c < 0 || c >= kPeakEntries)
        return;
    // The largest magnitude with NaN passed over; a span without a number reads 0, as a running
    // maximum from -999999999 would after the test below.
    double peak = QLPcmAnalyzer::getPeakMagnitude(span, n);
    if (n < 1 || std::isnan(peak) || peak <= 0.0)
        peak = 0.0;
    else if (peak > 1.0)
        peak = 1.0;
    const std::int32_t candidate = ql_truncToInt32(peak * kPeakScale);
    std::atomic<std::int32_t>& entry = inputPeaks[static_cast<std::size_t>(c)];
    std::int32_t stored = entry.load(std::memory_order_relaxed);
    // A single compare-exchange. If a reader reset the entry or a larger peak arrived in between,
    // the exchange fails and the entry keeps that other value.
    if (candidate > stored)
        entry.compare_exchange_strong(stored, candidate, std::memory_order_relaxed);
}

// Moves frames of every output ring into the host buffer starting at frame offset. Rings are
// always drained, even for channels the host does not receive.
void QLRenderEngine::deliverOutput(void* data, int channels, int offset, int frames) noexcept
{
    const int nOut = attributes.outputChannels;
    // With null data, no channel is converted, but the rings are still read and released so they
    // stay in step.
    const int converted = data != nullptr ? std::min(channels, nOut) : 0;
    const bool interleaved = ioFormat.outputLayout == kLayoutInterleaved;
    const bool muted = outputMuted.load(std::memory_order_relaxed) != 0;
    const std::int64_t frameBytes = interleaved ? static_cast<std::int64_t>(channels) * outputSampleBytes
                                                : outputSampleBytes;
    for (int c = 0; c < nOut; ++c)
    {
        QLCircularBuffer* ring = outputRings[static_cast<std::size_t>(c)].get();
        void* channelBase = nullptr;
        if (c < converted)
            channelBase = interleaved ? data : static_cast<void* const*>(data)[c];
        int done = 0;
        // Two spans at most, because a ring wraps once; getReadBuffer may shrink bytes to the
        // contiguous part.
        for (int span = 0; span < 2 && done < frames; ++span)
        {
            int bytes = (frames - done) * 8;
            const std::uint8_t* source = ring->getReadBuffer(bytes);
            const int n = bytes / 8;
            if (source == nullptr || n < 1)
                break;
            if (channelBase != nullptr)
            {
                auto* target = static_cast<std::uint8_t*>(channelBase) + (offset + done) * frameBytes;
                void* table[kMaxOutputChannels] = {};
                table[c] = target;
                void* host = interleaved ? static_cast<void*>(target) : static_cast<void*>(table);
                // Muting still consumes the ring, so rendering continues and only the host sees
                // silence.
                if (muted)
                    zeroWriter(outputSampleBytes, n, c, channels, host);
                else
                    outputConverter(n, c, channels, host, reinterpret_cast<const double*>(source));
            }
            ring->releaseReadBuffer(n * 8);
            done += n;
        }
        // The rings always hold the piece; should one not, the host still gets silence.
        if (channelBase != nullptr && done < frames)
        {
            auto* target = static_cast<std::uint8_t*>(channelBase) + (offset + done) * frameBytes;
            void* table[kMaxOutputChannels] = {};
            table[c] = target;
            zeroWriter(outputSampleBytes, frames - done, c, channels,
                       interleaved ? static_cast<void*>(target) : static_cast<void*>(table));
        }
    }
}

// Relaxed stores; renderBlock and deliverOutput read the flag on each block or piece.
QLRESULT QLRenderEngine::setMutedAudioInput(std::uint8_t muted)
{
    inputMuted.store(muted != 0 ? 1 : 0, std::memory_order_relaxed);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::setMutedAudioOutput(std::uint8_t muted)
{
    outputMuted.store(muted != 0 ? 1 : 0, std::memory_order_relaxed);
    return QLRESULT_OK;
}

// Read in fillInputBlock on each block, and in getTrackedSignalLevel.
QLRESULT QLRenderEngine::setActivatedMainMixLevelTracking(std::uint8_t on)
{
    levelTracking.store(on != 0 ? 1 : 0, std::memory_order_relaxed);
    return QLRESULT_OK;
}

// Handle 0 reads input peaks, the engine's own handle reads 0, and any other handle is passed to
// the renderer manager. With tracking off, handle 0 returns OK and leaves *out unwritten.
QLRESULT QLRenderEngine::getTrackedSignalLevel(std::int64_t handle, std::int32_t channel, double* out)
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    const bool tracking = levelTracking.load(std::memory_order_relaxed) != 0;
    if (handle == 0)
    {
        if (!tracking)
            return QLRESULT_OK;
        if (channel < 0 || channel >= kPeakEntries)
            return QLRESULT_OUT_OF_RANGE;
        std::atomic<std::int32_t>& entry = inputPeaks[static_cast<std::size_t>(channel)];
        std::int32_t value = entry.load(std::memory_order_relaxed);
        *out = static_cast<double>(value) / kPeakScale;
        // Read-and-reset: the reset happens only if the entry still holds value, so a higher peak
        // stored meanwhile survives for the next read.
        entry.compare_exchange_strong(value, 0, std::memory_order_relaxed);
        return QLRESULT_OK;
    }
    if (handle == getHandle())
    {
        if (!tracking)
            return QLRESULT_NOT_READY;
        if (channel < 0 || channel >= kPeakEntries)
            return QLRESULT_OUT_OF_RANGE;
        *out = 0.0;
        return QLRESULT_OK;
    }
    return rendererManager->getLastRendererMaxOutputLevel(handle, channel, out);
}

// Frames rendered but not yet delivered; ring 0 stands for all output rings, which advance
// together.
int QLRenderEngine::getOutputBacklogFrames() const
{
    return outputRings[0] ? outputRings[0]->getBytesAvail() / 8 : 0;
}

// Input frames not yet consumed by rendering, or 0 for an invalid channel or one without a ring.
int QLRenderEngine::getInputBacklogFrames(int channel) const
{
    if (channel < 0 || channel >= kMaxInputChannels || !inputRings[static_cast<std::size_t>(channel)])
        return 0;
    return inputRings[static_cast<std::size_t>(channel)]->getBytesAvail() / 8;
}

}   // namespace quorlane
