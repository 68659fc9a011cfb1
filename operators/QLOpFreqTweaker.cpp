#include "operators/QLOpFreqTweaker.h"

#include <algorithm>
#include <cstring>

#include "dsp/QLPcmAnalyzer.h"

namespace quorlane {

namespace {

constexpr const char* kAlgorithmLabels[QLOpFreqTweaker::kAlgorithms] = {
    "Stretched", "Shifted", "Convolved", "Self-convolved", "Phase-swapped", "Mag-swapped",
    "Reversed", "Wrapped", "Twisted", "Attractor", "Morph", "Blur"};

constexpr QLAttributeInfo kFreqTweakerAttributes[QLOpFreqTweaker::kAttrCount] = {
    {"Algorithm", "Signal alteration algorithm", QLPARAM_ENUMERATION, 0.0, 0.0, kAlgorithmLabels,
     QLOpFreqTweaker::kAlgorithms},
};

// What each input means to each algorithm (index key - 1).
constexpr const char* kNotUsed = "(Not Used)";
constexpr const char* kInputLabels[QLOpFreqTweaker::kAlgorithms][QLOpFreqTweaker::kInCount] = {
    {"Input Signal", kNotUsed, "Stretch Factor"},
    {"Input Signal", kNotUsed, "Shift Ratio"},
    {"First Convolved Signal", "Second Convolved Signal", kNotUsed},
    {"Self-convolved Signal", "Second Pre-Convolution Signal", kNotUsed},
    {"Phase Component Signal", "Magnitude Component Signal", kNotUsed},
    {"Magnitude Component Signal", "Phase Component Signal", kNotUsed},
    {"Input Signal", kNotUsed, kNotUsed},
    {"Input Signal", kNotUsed, "Wrap Frequency Ratio"},
    {"Input Signal", "Twist Center Frequency", "Twist Frequency Spread"},
    {"Input Signal", "Attraction Magnitude", "Center Attraction Position"},
    {"First Extreme Morphed Signal", "Second Extreme Morphed Signal", "Morph Balance"},
    {"Input Signal", "Blurring Direction", "Persistence Factor"},
};

const QLIRange kAlgorithmKeyRange(kTweakStretch, kTweakBlur - kTweakStretch);

constexpr int kStepBytes = QLOpFreqTweaker::kStepFrames * static_cast<int>(sizeof(double));
// The output level follows the input's RMS up to this, never above it.
constexpr double kMaxLevel = 4.0;
// A stored gain more than this many times the block's target is stale, not a level to glide
// from: between blocks of one stream the target moves by a few per cent.
constexpr double kStaleGainRatio = 2.0;

// Queued samples stay within this: a spectrum sums a frame of up to 65536 of them and the
// algorithms multiply spectra with each other, which stays within the range of a double.
constexpr double kLargestQueued = 1e100;

// Queues as much of a block as the FIFO has room for; a missing block queues silence. NaN and
// infinities are queued as silence too, and larger values at the bound above: a sample lives
// on in several overlapping frames, and the blur keeps spectra, so a value that is not a number
// (or one that overflows a spectrum) would come out long after the input is finite again.
void append(QLCircularBuffer& fifo, const double* block, int frames) noexcept
{
    int bytes = frames * static_cast<int>(sizeof(double));
    std::uint8_t* span = fifo.getWriteBuffer(bytes);
    if (span == nullptr || bytes <= 0)
        return;
    auto* queued = reinterpret_cast<double*>(span);
    const int n = bytes / static_cast<int>(sizeof(double));
    QLOperator::copyFinite(queued, block, n);
    for (int j = 0; j < n; ++j)
        queued[j] = std::clamp(queued[j], -kLargestQueued, kLargestQueued);
    fifo.releaseWriteBuffer(bytes);
}

// A new initialised mirrored FIFO holding what source holds (empty when source is null).
std::unique_ptr<QLCircularBuffer> copyFifo(const std::unique_ptr<QLCircularBuffer>& source)
{
    if (!source)
        return nullptr;
    auto copy = std::make_unique<QLCircularBuffer>(source->getCapacity(), 1);
    copy->init(1);
    int bytes = source->getBytesAvail();
    const std::uint8_t* queued = source->getReadBuffer(bytes);   // mirrored: one contiguous span
    int room = bytes;
    std::uint8_t* span = copy->getWriteBuffer(room);
    if (queued != nullptr && span != nullptr && room == bytes && bytes > 0)
    {
        std::memcpy(span, queued, static_cast<std::size_t>(bytes));
        copy->releaseWriteBuffer(bytes);
    }
    return copy;
}

}   // namespace

const QLOpFreqTweaker::Attributes QLOpFreqTweaker::kDefaultAttributes = {kTweakStretch};

//==== construction and identity ====

QLOpFreqTweaker::QLOpFreqTweaker(const QLRenderEngineAttributes* engineAttributes,
                                 const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kFreqTweakerAttributes, kAttrCount);
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpFreqTweaker::QLOpFreqTweaker(const QLOpFreqTweaker& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      tweaker(cloneOwned(other.tweaker)),
      signalFifo(copyFifo(other.signalFifo)),
      outputFifo(copyFifo(other.outputFifo)),
      secondFifo(copyFifo(other.secondFifo)),
      outputGain(other.outputGain)
{
}

QLOpFreqTweaker::~QLOpFreqTweaker()
{
    QLOpFreqTweaker::init(0);
}

//==== life cycle ====

void QLOpFreqTweaker::reset()
{
    QLOperator::reset();
    if (!tweaker || !signalFifo || !outputFifo || !secondFifo)
        return;
    tweaker->reset();
    signalFifo->reset();
    outputFifo->reset();
    secondFifo->reset();
    outputGain = 1.0;
}

void QLOpFreqTweaker::init(std::uint8_t state)
{
    QLOperator::init(state);
    tweaker.reset();
    signalFifo.reset();
    outputFifo.reset();
    secondFifo.reset();
    if (state == 0)
        return;
    tweaker = std::make_unique<QLFreqTweaker>(kStepFrames, engine != nullptr ? engine->sampleRate : 0.0);
    tweaker->setTweakFunc(static_cast<QLFrequencyShiftType>(attributes.algorithmKey));
    signalFifo = std::make_unique<QLCircularBuffer>(kFifoBytes, 1);
    outputFifo = std::make_unique<QLCircularBuffer>(kFifoBytes, 1);
    secondFifo = std::make_unique<QLCircularBuffer>(kFifoBytes, 1);
    tweaker->init(1);
    signalFifo->init(1);
    outputFifo->init(1);
    secondFifo->init(1);
}

void QLOpFreqTweaker::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    attributes.algorithmKey = wrapToRange(attributes.algorithmKey, kAlgorithmKeyRange);
    if (getInitState() != 0 && tweaker)
        tweaker->setTweakFunc(static_cast<QLFrequencyShiftType>(attributes.algorithmKey));
}

//==== ports ====

QLSmartPtr<QLString> QLOpFreqTweaker::getPortLabel(QLIODIR dir, int port) const
{
    if (dir == QLIODIR_INPUT && port >= 0 && port < kInCount)
    {
        const int row = std::clamp(attributes.algorithmKey, 1, kAlgorithms) - 1;   // the key is folded already
        return portLabel(kInputLabels[row][port]);
    }
    return QLOperatorImpl::getPortLabel(dir, port);
}

//==== attributes ====

int QLOpFreqTweaker::getAttributeEnumValue(int a)
{
    if (a != kAttrAlgorithm || attributes.algorithmKey < 1 || attributes.algorithmKey > kAlgorithms)
        return 0;
    return attributes.algorithmKey - 1;
}

int QLOpFreqTweaker::setAttributeEnumValue(int a, int index)
{
    if (a < 0 || a >= getAttributeEnumCount(a))
    {
        setFixedAttributeInfo(&attributes);   // nothing stored
        return QLRESULT_OK;
    }
    if (a != kAttrAlgorithm || !acceptsEnumIndex(a, index))
        return kRefused;
    attributes.algorithmKey = index + 1;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== processing ====

void QLOpFreqTweaker::runStep(double parameter) noexcept
{
    // All three spans are checked before anything is read or written: a short span of any one
    // of them skips the step, so the processor never runs past a FIFO's storage.
    int signalBytes = kStepBytes;
    int secondBytes = kStepBytes;
    int outputBytes = kStepBytes;
    const std::uint8_t* signal = signalFifo->getReadBuffer(signalBytes);
    const std::uint8_t* second = secondFifo->getReadBuffer(secondBytes);
    std::uint8_t* processed = outputFifo->getWriteBuffer(outputBytes);
    if (signal == nullptr || second == nullptr || processed == nullptr || signalBytes < kStepBytes
        || secondBytes < kStepBytes || outputBytes < kStepBytes)
        return;
    tweaker->tweak(reinterpret_cast<double*>(processed), reinterpret_cast<const double*>(signal),
                   reinterpret_cast<const double*>(second), parameter);
    outputFifo->releaseWriteBuffer(kStepBytes);
    signalFifo->releaseReadBuffer(kStepBytes);
    secondFifo->releaseReadBuffer(kStepBytes);
}

void QLOpFreqTweaker::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutTweaked && out != nullptr && frames > 0)
    {
        double* result = out[kOutTweaked];
        const double* signal = inputOrNull(kInSignal, nIn, in);
        auto passDry = [&] {
            if (signal != nullptr)
                std::copy_n(signal, frames, result);
            else
                std::fill_n(result, frames, 0.0);
        };

        if (!tweaker || !signalFifo || !outputFifo || !secondFifo)
        {
            passDry();
        }
        else
        {
            const double parameter = controlInputValue(kInParameter, nIn, in);
            const double inputLevel = QLPcmAnalyzer::getRMS(signal, frames);
            append(*signalFifo, signal, frames);
            append(*secondFifo, inputOrNull(kInSecond, nIn, in), frames);
            runStep(parameter);

            const int wanted = frames * static_cast<int>(sizeof(double));
            int bytes = wanted;
            const std::uint8_t* processed = outputFifo->getReadBuffer(bytes);
            if (processed != nullptr && bytes == wanted)
            {
                std::memcpy(result, processed, static_cast<std::size_t>(bytes));
                outputFifo->releaseReadBuffer(bytes);
            }
            else
            {
                passDry();   // the queue keeps what it has for a later block
            }

            // Matched to the input's level, attenuating only; a silent block keeps the gain.
            const double outputLevel = QLPcmAnalyzer::getRMS(result, frames);
            if (outputLevel > 0.0)
            {
                const double target = std::min(std::min(inputLevel, kMaxLevel) / outputLevel, 1.0);
                // The unnormalised spectral path runs some 50 dB above its input, so a gain left
                // from before (1 after a reset or a dry block) would start the first processed
                // block that much too loud; such a stale gain is dropped, not ramped from.
                const double start = outputGain > kStaleGainRatio * target ? target : outputGain;
                if (target != 1.0 || start != 1.0)
                    rampMultiply(result, result, frames, start, target);
                outputGain = target;
            }
        }
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
