#include "engine/QLRenderEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "core/QLList.h"
#include "core/QLLogger.h"
#include "core/QLNumeric.h"
#include "core/QLRange.h"
#include "dsp/QLPcmAnalyzer.h"
#include "engine/QLEventThread.h"
#include "engine/QLOperatorFactories.h"
#include "engine/QLRendererManager.h"
#include "network/QLControlManager.h"
#include "network/QLMidiManager.h"
#include "network/QLParameterManager.h"

namespace quorlane {

namespace {

constexpr int kBlockBytes = QLRenderEngine::kBlockFrames * static_cast<int>(sizeof(double));
constexpr double kPeakScale = 2147483647.0;
constexpr int kMidiChannels = 16;
constexpr int kMidiKeyMax = 127;
constexpr int kMidiControllerMax = 255;
constexpr int kMidiControlChange = 0xB0;
constexpr int kMidiNoteOn = 0x90;
constexpr int kMidiNoteOff = 0x80;
constexpr int kControlsPerLayerOrVariable = 16;
constexpr int kEngineControls = 33;   // the main gain and the engine's own controls
constexpr QLEventPriority kEventPriority = 3;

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
    unsigned int saved = 0;
};

struct InputConverters
{
    std::int32_t type;
    int bytes;
    QLVecToF64Func interleaved;
    QLVecToF64Func multimono;
};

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

void unsignedSilenceInterleaved(int, int n, int channel, int stride, void* out) noexcept
{
    if (out == nullptr || n < 1)
        return;
    auto* bytes = static_cast<std::uint8_t*>(out);
    for (int k = 0; k < n; ++k)
        bytes[static_cast<std::int64_t>(channel) + static_cast<std::int64_t>(k) * stride] = kUnsignedSilence;
}

void unsignedSilenceMultimono(int, int n, int channel, int, void* out) noexcept
{
    if (out == nullptr || n < 1)
        return;
    if (void* buffer = static_cast<void* const*>(out)[channel])
        std::memset(buffer, kUnsignedSilence, static_cast<std::size_t>(n));
}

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

constexpr int kLayoutInterleaved = 1;
constexpr int kLayoutMultimono = 2;
constexpr std::int32_t kSampleTypeFloat32 = 6;

/** Replaces every NaN and infinity of n samples by 0: host input that is not a number is a
    dropout, and no filter, delay or recording of a patch may keep it. Integer formats cannot
    carry one. */
void zeroNonFinite(double* samples, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        samples[j] = std::isfinite(samples[j]) ? samples[j] : 0.0;
}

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

bool validRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

/** Ring sizes in bytes for a host block of F frames: 48 host blocks of input (12288 samples
    for F up to 256) and 6 of output (1536 samples); -1 when they do not fit in int32. */
std::int64_t inputRingBytes(std::int32_t frames)
{
    return frames > QLRenderEngine::kBlockFrames ? static_cast<std::int64_t>(frames) * 384 : 98304;
}

std::int64_t outputRingBytes(std::int32_t frames)
{
    return frames > QLRenderEngine::kBlockFrames ? static_cast<std::int64_t>(frames) * 48 : 12288;
}

/** Plays the MIDI manager's host notes: each change of the renderers' parts is made under the
    engine lock, the lock under which renderers are added, removed and rendered, so it lands
    between two blocks and never on a renderer that is going away. */
class HostNoteReceiver final : public QLMidiNoteReceiver
{
public:
    HostNoteReceiver(QLRenderEngineAttributes& settings, QLRendererManager& renderers)
        : settings(settings), renderers(renderers)
    {
    }
    void receiveMidiKey(std::int64_t renderer, std::int32_t key, double velocity) noexcept override
    {
        std::lock_guard<QLLocker> guard(settings.engineLock);
        renderers.playMidiKeyLocked(renderer, key, velocity);
    }
    void receiveMidiAllNotesOff(std::int32_t, bool soundOff) noexcept override
    {
        std::lock_guard<QLLocker> guard(settings.engineLock);
        renderers.endAllNotesLocked(soundOff);
    }

private:
    QLRenderEngineAttributes& settings;
    QLRendererManager& renderers;
};

}   // namespace

//==== life cycle ====

QLRenderEngine::QLRenderEngine(std::uint8_t withEventThread)
{
    registerOperatorFactories(attributes);
    eventManager = std::make_unique<QLEventManager>();
    eventManager->addConsumerThread(QLTHREAD_EVENT);
    eventManager->addConsumerThread(QLTHREAD_AUDIO);
    if (withEventThread != 0)
        eventThread = std::make_unique<QLEventThread>(eventManager.get());
    controlManager = std::make_unique<QLControlManager>(eventManager.get(), &attributes);
    eventManager->addEventHandler(controlManager.get());
    midiManager = std::make_unique<QLMidiManager>(eventManager.get(), controlManager.get());
    eventManager->addEventHandler(midiManager.get());
    parameterManager = std::make_unique<QLParameterManager>(eventManager.get(), controlManager.get());
    eventManager->addEventHandler(parameterManager.get());
    rendererManager = std::make_unique<QLRendererManager>(eventManager.get(), &attributes, controlManager.get());
    eventManager->addEventHandler(rendererManager.get());
    hostNotes = std::make_unique<HostNoteReceiver>(attributes, *rendererManager);
    midiManager->setNoteReceiver(hostNotes.get());
    setIoFormat(QLRenderEngineMediaFormat{});
    for (auto& peak : inputPeaks)
        peak.store(0, std::memory_order_relaxed);
}

QLRenderEngine::~QLRenderEngine()
{
    stopEventThread();
    {
        std::lock_guard<std::mutex> guard(proxyListLock);
        for (QLPatchAccessorProxy* accessor : accessorProxies.getItems())
            delete accessor;
        accessorProxies.getItems().clear();
    }
    midiManager->setNoteReceiver(nullptr);
    // Each manager leaves the dispatch list before it goes, so no event can reach it.
    eventManager->removeEventHandler(rendererManager->getHandle());
    rendererManager.reset();
    eventManager->removeEventHandler(parameterManager->getHandle());
    parameterManager.reset();
    eventManager->removeEventHandler(midiManager->getHandle());
    midiManager.reset();
    eventManager->removeEventHandler(controlManager->getHandle());
    controlManager.reset();
    eventManager->init(0);
    eventThread.reset();   // stopped above; holds only a borrowed pointer to the manager
    eventManager.reset();
    for (Ring& ring : inputRings)
        ring.reset();
    for (Ring& ring : outputRings)
        ring.reset();
}

QLObject* QLRenderEngine::ptrCopy() const
{
    return nullptr;
}

const char* QLRenderEngine::getClassName() const
{
    return "QLRenderEngine";
}

void QLRenderEngine::reset()
{
    eventManager->reset();
    {
        std::lock_guard<QLLocker> guard(attributes.engineLock);
        rendererManager->reset();
    }
    controlManager->reset();
    for (QLPcmResampler& resampler : resamplers)
        resampler.reset();
    for (Ring& ring : inputRings)
    {
        if (!ring)
            continue;
        ring->reset();
        if (online)
            ring->zeroFill(kInputPadFrames * static_cast<int>(sizeof(double)));   // keep the one-block lag
    }
    for (Ring& ring : outputRings)
        if (ring)
            ring->reset();
}

void QLRenderEngine::init(std::uint8_t on)
{
    // The event thread's handlers take the engine lock around a patch swap: stopping the
    // thread while holding that lock would wait for a pass that cannot finish.
    stopEventThread();
    {
        std::lock_guard<QLLocker> guard(attributes.engineLock);
        // Keys held now would have their note-offs heard by renderers made anew: they end here.
        rendererManager->endAllNotesLocked(true);
        setSystemOnline(0);
        if (on != 0)
        {
            eventManager->init(1);
            // init(0) took the manager out of the handlers; loads need it back.
            eventManager->addEventHandler(rendererManager.get());
            controlManager->init(1, (attributes.layerCount + attributes.variableCount) * kControlsPerLayerOrVariable
                                        + kEngineControls);
            rendererManager->init(1);
            // The table was just rebuilt: a main gain held before points into the old one.
            mainGainId = controlManager->getNextFreeControl();
            mainGain = controlManager->getControl(mainGainId);
            if (mainGain == nullptr)
                mainGainId = 0;
            setSystemOnline(1);
        }
        else
        {
            eventManager->removeEventHandler(rendererManager->getHandle());
            rendererManager->init(0);
            if (mainGain != nullptr)
                controlManager->releaseControl(mainGainId);
            mainGain = nullptr;
            mainGainId = 0;
            controlManager->init(0, 0);
            eventManager->init(0);
        }
        QLObject::init(on != 0 ? 1 : 0);
    }
    // Going offline dropped a load waiting for its fade: its edit is finished here, before
    // the event thread runs again, so exactly the new patch plays and the next load goes ahead.
    if (on != 0)
        rendererManager->finishAbandonedEdits();
    startEventThread();
}

void QLRenderEngine::setSystemOnline(std::uint8_t on)
{
    eventManager->reset();
    rendererManager->setOnline(on != 0);
    controlManager->setOnline(on);
    eventManager->setOnline(on);
    std::memset(inputWork, 0, sizeof(inputWork));
    std::memset(outputBlocks, 0, sizeof(outputBlocks));
    for (QLPcmResampler& resampler : resamplers)
        resampler.reset();
    for (Ring& ring : inputRings)
    {
        if (!ring)
            continue;
        ring->init(on);
        if (on != 0)
        {
            ring->zeroFill();
            ring->zeroFill(kInputPadFrames * static_cast<int>(sizeof(double)));
        }
    }
    for (Ring& ring : outputRings)
        if (ring)
            ring->init(on);
    online = on != 0;
}

void QLRenderEngine::stopEventThread()
{
    if (eventThread && eventThread->isRunning())
        eventThread->stop(QLEventThread::kStopWaitMs);
}

void QLRenderEngine::startEventThread()
{
    if (eventThread && getInitState() != 0)
        eventThread->start();
}

std::int32_t QLRenderEngine::getExternalNodeType(std::int32_t classId) noexcept
{
    return ql_externalNodeType(classId);
}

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
    if (inputRingBytes(format.framesPerBuffer) > INT_MAX || outputRingBytes(format.framesPerBuffer) > INT_MAX)
        return QLRESULT_BAD_ARGUMENT;

    const bool wasInitialised = getInitState() != 0;
    stopEventThread();
    {
        std::lock_guard<QLLocker> guard(attributes.engineLock);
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

void QLRenderEngine::applyIoFormat(const QLRenderEngineMediaFormat& format)
{
    ioFormat = format;
    attributes.sampleRate = format.engineRate;
    attributes.rateRatio = format.inputRate / format.engineRate;
    attributes.inputChannels = format.inputChannels;
    attributes.outputChannels = format.outputChannels;
    attributes.clearSilenceBuffer();

    const InputConverters* in = findInput(format.inputSampleType);
    const OutputConverters* out = findOutput(format.outputSampleType);
    inputConverter = format.inputLayout == kLayoutInterleaved ? in->interleaved : in->multimono;
    inputSampleBytes = in->bytes;
    outputConverter = format.outputLayout == kLayoutInterleaved ? out->interleaved : out->multimono;
    outputSampleBytes = out->bytes;
    zeroWriter = format.outputLayout == kLayoutInterleaved ? out->silenceInterleaved : out->silenceMultimono;

    const int inBytes = static_cast<int>(inputRingBytes(format.framesPerBuffer));
    const int outBytes = static_cast<int>(outputRingBytes(format.framesPerBuffer));
    for (int c = 0; c < kMaxInputChannels; ++c)
        inputRings[static_cast<std::size_t>(c)] =
            c < format.inputChannels ? std::make_unique<QLCircularBuffer>(inBytes, 0) : nullptr;
    for (int c = 0; c < kMaxOutputChannels; ++c)
        outputRings[static_cast<std::size_t>(c)] =
            c < format.outputChannels ? std::make_unique<QLCircularBuffer>(outBytes, 0) : nullptr;
    eventManager->reset();
}

QLRESULT QLRenderEngine::pushInput(const void* data, std::int32_t channels, std::int32_t frames,
                                   std::int32_t* done) noexcept
{
    const int written = std::min(channels, attributes.inputChannels);
    const int total = std::max(frames, 0);
    int taken = total;
    if (data == nullptr || written < 1)
    {
        if (done != nullptr)
            *done = data == nullptr ? 0 : total;
        return QLRESULT_OK;
    }
    const bool interleaved = ioFormat.inputLayout == kLayoutInterleaved;
    const bool floats = ioFormat.inputSampleType == kSampleTypeFloat32;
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
            int bytes = std::min(remaining, INT_MAX / 8) * 8;
            std::uint8_t* span = ring->getWriteBuffer(bytes);
            const int n = bytes / 8;
            if (span == nullptr || n < 1)
                break;   // a full ring drops the rest of this channel's block
            const auto* source = static_cast<const std::uint8_t*>(channelBase) + offset * frameBytes;
            if (interleaved)
            {
                inputConverter(n, c, channels, reinterpret_cast<double*>(span), source);
            }
            else
            {
                const void* table[kMaxInputChannels] = {};
                table[c] = source;
                inputConverter(n, c, channels, reinterpret_cast<double*>(span), table);
            }
            if (floats)
                zeroNonFinite(reinterpret_cast<double*>(span), n);
            ring->releaseWriteBuffer(n * 8);
            remaining -= n;
            offset += n;
        }
        taken = std::min(taken, offset);
    }
    if (done != nullptr)
        *done = taken;
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::pullOutput(void* data, std::int32_t channels, std::int32_t frames,
                                    std::int32_t* done) noexcept
{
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
    QLScopedNoDenormals noDenormals;
    eventManager->processEvents(QLTHREAD_AUDIO, 0);
    // Host MIDI and host parameters write their controls without posting mail; they are picked
    // up here, where the mail of the other writes was handled.
    controlManager->processLockFreeWrites();

    QLCircularBuffer* first = outputRings[0].get();
    // Between calls a ring holds fewer than one block, and rendering stops as soon as it holds
    // the piece, so a piece of this size always fits without overwriting unread samples.
    const int capacityFrames = first->getCapacity() / 8;
    const int maxPiece = std::max(1, capacityFrames - (kBlockFrames - 1));
    const int total = std::max(frames, 0);
    int delivered = 0;
    while (delivered < total)
    {
        const int piece = std::min(total - delivered, maxPiece);
        while (first->getBytesAvail() < piece * 8 && first->getBytesFree() >= kBlockBytes)
            renderBlock();
        deliverOutput(data, channels, delivered, piece);
        delivered += piece;
    }
    if (done != nullptr)
        *done = total;
    controlManager->completeTransitions();
    attributes.engineLock.unlock();
    return QLRESULT_ACCEPTED;
}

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
        inputs[c] = muted ? attributes.silenceBuffer : inputWork[c];
    }
    // A block is rendered straight into its ring where the ring has room for it in one span;
    // otherwise into a block of its own, which then enters the ring in two spans.
    bool inRing[kMaxOutputChannels] = {};
    for (int c = 0; c < nOut; ++c)
    {
        int bytes = kBlockBytes;
        std::uint8_t* span = outputRings[static_cast<std::size_t>(c)]->getWriteBuffer(bytes);
        inRing[c] = span != nullptr && bytes == kBlockBytes;
        outputs[c] = inRing[c] ? reinterpret_cast<double*>(span) : outputBlocks[c];
    }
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
        int bytes = ring->getBytesAvail();
        const std::uint8_t* span = ring->getReadBuffer(bytes);
        const int available = bytes / 8;
        if (span == nullptr || available < 1)
            break;
        int consumed = 0;
        int written = 0;
        resampler.resampleStreamFixed(work + position, reinterpret_cast<const double*>(span),
                                      kBlockFrames - position, available, attributes.rateRatio, consumed, written);
        ring->releaseReadBuffer(consumed * 8);
        if (tracking)
            trackInputLevel(c, work + position, written);
        position += written;
        if (consumed == 0 && written == 0)
            break;
    }
    // An input that ran dry gives silence, not a replay of the previous block's samples.
    if (position < kBlockFrames)
        std::memset(work + position, 0, static_cast<std::size_t>(kBlockFrames - position) * sizeof(double));
}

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
    if (candidate > stored)
        entry.compare_exchange_strong(stored, candidate, std::memory_order_relaxed);
}

void QLRenderEngine::deliverOutput(void* data, int channels, int offset, int frames) noexcept
{
    const int nOut = attributes.outputChannels;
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

QLRESULT QLRenderEngine::setActivatedMainMixLevelTracking(std::uint8_t on)
{
    levelTracking.store(on != 0 ? 1 : 0, std::memory_order_relaxed);
    return QLRESULT_OK;
}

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

int QLRenderEngine::getOutputBacklogFrames() const
{
    return outputRings[0] ? outputRings[0]->getBytesAvail() / 8 : 0;
}

int QLRenderEngine::getInputBacklogFrames(int channel) const
{
    if (channel < 0 || channel >= kMaxInputChannels || !inputRings[static_cast<std::size_t>(channel)])
        return 0;
    return inputRings[static_cast<std::size_t>(channel)]->getBytesAvail() / 8;
}

//==== controls ====

QLRESULT QLRenderEngine::setControllerValue(std::uint16_t id, double value)
{
    // Lock-free on every thread, and picked up by the render call without mail, so that a
    // knob moved in the window costs the audio thread no handler lock either.
    controlManager->setControlValueLockFree(id, value);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getControllerValue(std::uint16_t id, double* out)
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (!controlManager->getIsControlUsed(id))
        return QLRESULT_INVALID_HANDLE;
    *out = controlManager->getControlValue(id);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::registerControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user)
{
    return controlManager->registerControlCallback(id, fn, user) ? QLRESULT_OK : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRenderEngine::unregisterControlCallback(std::uint16_t id, QLControlChangedFunc fn, void* user)
{
    return controlManager->unregisterControlCallback(id, fn, user) ? QLRESULT_OK : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRenderEngine::getMainGainControlHandle(std::uint16_t* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    *out = mainGainId;
    return QLRESULT_SUCCESS;
}

QLRESULT QLRenderEngine::setExternalParameterValue(std::int32_t index, double value)
{
    if (index < 0 || index >= kExternalParameterCount)
        return QLRESULT_OUT_OF_RANGE;
    parameterManager->setParameterValue(index, value);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getExternalParameterValue(std::int32_t index, double* out)
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (index < 0 || index >= kExternalParameterCount)
        return QLRESULT_OUT_OF_RANGE;
    return parameterManager->getParameterValue(index, *out);
}

//==== MIDI ====

QLRESULT QLRenderEngine::processMidi(const void* bytes, std::int32_t count) noexcept
{
    midiManager->processMidiDataBuffer(bytes, count, 1);
    return QLRESULT_SUCCESS;
}

QLRESULT QLRenderEngine::midiMapSetCCToControlValue(std::uint16_t id, std::int32_t, std::int32_t channel,
                                                    std::int32_t controller)
{
    QLRESULT answer = QLRESULT_OK;
    if (channel < 0 || channel >= kMidiChannels || controller < 0 || controller > kMidiControllerMax)
        answer = QLRESULT_OUT_OF_RANGE;
    else if (!midiManager->setMidiControlToValueId(channel, controller, id))
        answer = QLRESULT_FAILED;
    midiManager->reset();
    return answer;
}

QLRESULT QLRenderEngine::midiMapAddCCToControlValue(std::uint16_t id, std::int32_t, std::int32_t channel,
                                                    std::int32_t controller)
{
    QL_LOG("RNDR_API", "midiMapAddCCToControlValue", "adding chan %d cc %d to control var %d", channel, controller,
           static_cast<int>(id));
    QLRESULT answer = QLRESULT_OK;
    if (channel < 0 || channel >= kMidiChannels || controller < 0 || controller > kMidiControllerMax)
        answer = QLRESULT_OUT_OF_RANGE;
    else if (!midiManager->addMidiControlToValueId(channel, controller, id))
        answer = QLRESULT_FAILED;
    midiManager->reset();
    return answer;
}

QLRESULT QLRenderEngine::midiUnmapAllCCFromControlValue(std::uint16_t id)
{
    if (!controlManager->getIsControlUsed(id))
        return QLRESULT_INVALID_HANDLE;
    midiManager->unmapControlValueId(id);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::midiMapAddKeysToRenderer(std::int32_t channel, std::int32_t lowKey, std::int32_t highKey,
                                                  std::int64_t renderer)
{
    QLRESULT answer = QLRESULT_OK;
    if (channel < 0 || channel >= kMidiChannels || lowKey < 0 || highKey > kMidiKeyMax)
        answer = QLRESULT_OUT_OF_RANGE;
    else if (!rendererManager->isRendererHandleValid(renderer))
        answer = QLRESULT_INVALID_HANDLE;
    else
    {
        const std::int64_t span = highKey < lowKey ? 0 : static_cast<std::int64_t>(highKey) - lowKey;
        if (!midiManager->addMidiKeyRangeToRenderer(channel, QLIRange(lowKey, span), renderer))
            answer = QLRESULT_OUT_OF_RANGE;   // a low key above 127 with no high key to bound it
    }
    midiManager->reset();
    return answer;
}

QLRESULT QLRenderEngine::midiUnmapAllKeysFromRenderer(std::int64_t renderer)
{
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_INVALID_HANDLE;
    midiManager->unmapRendererKeys(renderer);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::midiPromiscuousMapToRenderer(std::int64_t renderer)
{
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_INVALID_HANDLE;
    const int variables = rendererManager->getVariableCount(renderer);
    for (int channel = 0; channel < kMidiChannels; ++channel)
    {
        for (int i = 0; i < variables; ++i)
            midiManager->addMidiControlToValueId(channel, i, rendererManager->getVariableControl(renderer, i));
        midiManager->addMidiKeyRangeToRenderer(channel, QLIRange(0, kMidiKeyMax), renderer);
    }
    for (int i = 0; i < variables && i < kExternalParameterCount; ++i)
        parameterManager->addExternalParameterToValue(i, rendererManager->getVariableControl(renderer, i));
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getMidiCCMappedTo(std::uint16_t id, std::int32_t* channel, std::int32_t* controller)
{
    if (channel == nullptr || controller == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    return midiManager->getCCMappedTo(id, *channel, *controller) ? QLRESULT_OK : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRenderEngine::mapMidiContinousControllerFromData(std::uint16_t id, const void* bytes, std::int32_t count,
                                                            std::int32_t* third, std::int32_t* channel,
                                                            std::int32_t* controller, std::int32_t* consumed)
{
    QLList<QLMidiEvent> tokens;
    QLRESULT answer = QLRESULT_ACCEPTED;
    if (midiManager->tokenizeMidiData(bytes, count, 1, &tokens))
    {
        QL_LOG("RNDR_API", "mapMidiContinousControllerFromData", "%d midi events found for CC mapping",
               tokens.getCount());
        std::int32_t reportedThird = -1;
        std::int32_t reportedChannel = -1;
        std::int32_t reportedController = -1;
        std::int32_t used = 0;
        for (auto link = tokens.getHead(); link != nullptr; link = link->next)
        {
            const QLMidiEvent& token = link->value;
            if (token.type != kMidiControlChange || token.data1 == QLMidiManager::kControllerAllNotesOff)
                continue;
            if (answer != QLRESULT_OK && controlManager->getIsControlUsed(id))
            {
                QL_LOG("RNDR_API", "mapMidiContinousControllerFromData",
                       "from midi data stream, mapping chan %d cc %d to var id %d", token.channel, token.data1,
                       static_cast<int>(id));
                answer = midiMapAddCCToControlValue(id, 0, token.channel, token.data1);
                if (third != nullptr)
                    reportedThird = token.extra;
                if (channel != nullptr)
                    reportedChannel = token.channel;
                if (controller != nullptr)
                    reportedController = token.data1;
            }
            if (answer == QLRESULT_OK)
            {
                if (token.extra != reportedThird || token.channel != reportedChannel
                    || token.data1 != reportedController)
                    break;
                used += token.byteSize;
            }
            else
            {
                used += token.byteSize;
            }
        }
        if (consumed != nullptr)
            *consumed = used;
        if (third != nullptr)
            *third = reportedThird;
        if (channel != nullptr)
            *channel = reportedChannel;
        if (controller != nullptr)
            *controller = reportedController;
    }
    midiManager->reset();
    return answer;
}

QLRESULT QLRenderEngine::mapMidiKeysTo(std::int64_t renderer, const void* bytes, std::int32_t count)
{
    QLList<QLMidiEvent> tokens;
    if (!midiManager->tokenizeMidiData(bytes, count, 1, &tokens) || tokens.getCount() == 0)
        return QLRESULT_PENDING;
    for (auto link = tokens.getHead(); link != nullptr; link = link->next)
    {
        const QLMidiEvent& token = link->value;
        if (token.type == kMidiNoteOff)
            return midiMapAddKeysToRenderer(token.channel, token.data1, token.data1, renderer);
        if (token.type == kMidiNoteOn)
        {
            const QLIRange held = midiManager->getActiveNoteRange(token.channel);
            if (held.start < 0 || held.length < 2)
                return QLRESULT_PENDING;
            const auto low = static_cast<std::int32_t>(held.start);
            return midiMapAddKeysToRenderer(token.channel, low, static_cast<std::int32_t>(held.start + held.length),
                                            renderer);
        }
    }
    return QLRESULT_PENDING;
}

QLRESULT QLRenderEngine::sendAllChanMidiNoteOn(std::int32_t key, double velocity)
{
    rendererManager->sendAllMidiKeyOn(key, velocity);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::sendAllChanMidiNoteOff(std::int32_t key)
{
    rendererManager->sendAllMidiKeyOff(key);
    return QLRESULT_OK;
}

//==== renderers ====

QLRESULT QLRenderEngine::newRenderer(std::int32_t unused, std::int32_t maxParts, std::uint8_t persistent,
                                     std::int64_t* handle)
{
    std::lock_guard<QLLocker> guard(attributes.engineLock);
    if (rendererManager->getRendererCount() >= rendererManager->getMaxRendererCount())
        return QLRESULT_NO_RESOURCES;
    const std::int64_t made = rendererManager->addRenderer(unused, maxParts, persistent != 0, 0, true);
    if (handle != nullptr)
        *handle = made;
    return made != 0 ? QLRESULT_OK : QLRESULT_FAILED;
}

QLRESULT QLRenderEngine::getRendererGainControlHandle(std::int64_t renderer, std::uint16_t* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    *out = rendererManager->getGainControl(renderer);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getRendererVariableCount(std::int64_t renderer, std::int32_t* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_INVALID_HANDLE;
    *out = rendererManager->getVariableCount(renderer);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getRendererVariableInfo(std::int64_t renderer, std::int32_t index, std::uint16_t* id,
                                                 std::uint8_t* active)
{
    if (id == nullptr || active == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    std::lock_guard<QLLocker> guard(attributes.engineLock);
    const std::uint16_t control = index >= 0 && index < rendererManager->getVariableCount(renderer)
                                      ? rendererManager->getVariableControl(renderer, index)
                                      : 0;
    *id = control;
    if (control == 0)
        return QLRESULT_FAILED;
    *active = rendererManager->getVariableActive(renderer, index) ? 1 : 0;
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::setRendererCompressorThreshold(std::int64_t renderer, double value)
{
    return rendererManager->setCompressorThreshold(renderer, value);
}

QLRESULT QLRenderEngine::setRendererCompressorRolloff(std::int64_t renderer, double value)
{
    return rendererManager->setCompressorRolloff(renderer, value);
}

QLRESULT QLRenderEngine::setRendererCompressorPreVolume(std::int64_t renderer, double value)
{
    return rendererManager->setCompressorPreVolume(renderer, value);
}

QLRESULT QLRenderEngine::getRendererCompressorThreshold(std::int64_t renderer, double* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    return rendererManager->getCompressorThreshold(renderer, out);
}

QLRESULT QLRenderEngine::getRendererCompressorRolloff(std::int64_t renderer, double* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    return rendererManager->getCompressorRolloff(renderer, out);
}

QLRESULT QLRenderEngine::getRendererCompressorPreVolume(std::int64_t renderer, double* out) const
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    return rendererManager->getCompressorPreVolume(renderer, out);
}

QLRESULT QLRenderEngine::setActivatedRendererLevelTracking(std::int64_t renderer, std::uint8_t on)
{
    return rendererManager->setActivateRendererLevelTracking(renderer, on != 0) ? QLRESULT_OK
                                                                                : QLRESULT_INVALID_HANDLE;
}

std::int32_t QLRenderEngine::registerInternalSignalExtractor(std::int64_t renderer, std::int32_t slot,
                                                             std::int64_t node, QLIODIR dir, std::int32_t port,
                                                             QLSignalExtractorFunc fn, void* user)
{
    return rendererManager->registerInternalSignalExtractor(renderer, slot, node, dir, port, fn, user);
}

std::int32_t QLRenderEngine::unregisterInternalSignalExtractor(std::int64_t renderer, std::int32_t slot,
                                                               std::int64_t node, QLIODIR dir, std::int32_t port,
                                                               QLSignalExtractorFunc fn, void* user)
{
    return rendererManager->removeInternalSignalExtractor(renderer, slot, node, dir, port, fn, user);
}

//==== patches and events ====

QLEvent* QLRenderEngine::takeEvent(QLEventType type, QLThreadCategory category, QLEventPriority priority)
{
    QLEvent* event = eventManager->getFreeEvent();
    if (event == nullptr)
        return nullptr;
    event->setEventType(type);
    event->setEventThread(category);
    event->setEventPriority(priority);
    event->setEventListener(rendererManager->getHandle());
    return event;
}

QLRESULT QLRenderEngine::loadPatchDesc(const std::uint8_t* bytes, std::int32_t count, std::int64_t renderer,
                                       std::int32_t slot, double fadeSeconds, QLEventCompletionFunc completion,
                                       void* user, std::int64_t, void* d3, void* d4)
{
    if (bytes == nullptr || count <= 0)
        return QLRESULT_BAD_DATA;
    QLSmartPtr<QLObject> data(new QLDataBlock(bytes, count, 1));
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_FAILED;
    QLEvent* event = takeEvent(QLEVENT_LOAD_PATCH, QLTHREAD_EVENT, kEventPriority);
    if (event == nullptr)
        return QLRESULT_NO_RESOURCES;
    event->setEventHandle(0, renderer);
    event->setEventInt(0, slot);
    event->setEventInt(1, getFadeBlocks(attributes.sampleRate, fadeSeconds));
    event->setObject(data);
    event->completionFunc = completion;
    event->completionArgs[0] = reinterpret_cast<std::intptr_t>(user);
    event->completionArgs[1] = renderer;
    event->completionArgs[2] = reinterpret_cast<std::intptr_t>(d3);
    event->completionArgs[3] = reinterpret_cast<std::intptr_t>(d4);
    eventManager->enqueueEvents(QLTHREAD_EVENT, 1, &event);
    return QLRESULT_ACCEPTED;
}

std::int32_t QLRenderEngine::getFadeBlocks(double sampleRate, double seconds) noexcept
{
    const double blocks = std::ceil(sampleRate * seconds / kBlockFrames);
    return ql_clampToInt32(blocks, 0, std::numeric_limits<std::int32_t>::max(), 0);
}

QLRESULT QLRenderEngine::startRendererAll(std::int64_t renderer)
{
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_INVALID_HANDLE;
    QLEvent* event = takeEvent(QLEVENT_START_RENDERER, QLTHREAD_AUDIO, kEventPriority);
    if (event == nullptr)
        return QLRESULT_NO_RESOURCES;
    event->setEventHandle(0, renderer);
    eventManager->enqueueEvents(QLTHREAD_AUDIO, 1, &event);
    return QLRESULT_ACCEPTED;
}

QLRESULT QLRenderEngine::resetAll()
{
    QLEvent* event = takeEvent(QLEVENT_RESET_ALL, QLTHREAD_AUDIO, kEventPriority);
    if (event == nullptr)
        return QLRESULT_NO_RESOURCES;
    eventManager->enqueueEvents(QLTHREAD_AUDIO, 1, &event);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::registerPatchAlteredCallback(std::int64_t renderer, std::int32_t patchIndex,
                                                      std::uint8_t wantsProxy, QLPatchAlteredFunc fn, void* user)
{
    std::lock_guard<QLLocker> guard(attributes.engineLock);
    return rendererManager->registerPatchAlteredCallback(renderer, patchIndex, wantsProxy != 0, fn, user)
                   == QLRESULT_OK
               ? QLRESULT_OK
               : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRenderEngine::getPatchAccessorProxy(std::int64_t proxyHandle, QLPatchAccessorProxy** out)
{
    if (out == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    QLPolyPatch_proxy* snapshot = rendererManager->getPatchProxy(proxyHandle);
    if (snapshot == nullptr)
        return QLRESULT_INVALID_HANDLE;
    auto* accessor = new QLPatchAccessorProxy(snapshot);
    {
        std::lock_guard<std::mutex> guard(proxyListLock);
        accessorProxies.getItems().push_back(accessor);
    }
    *out = accessor;
    return QLRESULT_OK;
}

void QLRenderEngine::releasePatchAccessorProxy(std::int64_t proxyHandle)
{
    std::lock_guard<QLLocker> guard(attributes.engineLock);
    QLPatchAccessorProxy* found = nullptr;
    {
        std::lock_guard<std::mutex> listGuard(proxyListLock);
        auto& items = accessorProxies.getItems();
        for (auto it = items.begin(); it != items.end(); ++it)
        {
            if ((*it)->getHandle() == proxyHandle)
            {
                found = *it;
                items.erase(it);
                break;
            }
        }
    }
    if (found == nullptr)
        return;
    // The accessor goes first: it must never outlive the snapshot's in-use flag.
    delete found;
    rendererManager->releasePatchProxy(proxyHandle);
}

//==== event work without the event thread ====

QLRESULT QLRenderEngine::processEventThreadEvents()
{
    if (isEventThreadRunning())
        return QLRESULT_NOT_READY;
    const QLRESULT answer = eventManager->processEvents(QLTHREAD_EVENT, 0);
    eventManager->handleAllMessages(QLTHREAD_EVENT);
    return answer;
}

bool QLRenderEngine::isEventThreadRunning() const
{
    return eventThread && eventThread->isRunning();
}

}   // namespace quorlane
