/*
 * Makes a formant voice. The source is the routed source input or, failing that, an internal
 * glottal-derivative pulse with optional white noise. It runs through four band-pass biquads, in
 * series or in parallel according to the record's topology, and the power follower is then applied
 * with the source. In each block, the first samples of the map, articulation, reduction and shift
 * inputs pick a vowel from the map and set the filters' centre frequencies and smoothing, while a
 * sine quaver per filter modulates them. init(1) builds every DSP object and both scratch blocks;
 * before that, and after init(0), processIO writes silence. The applied fields keep what the
 * filters were last given, so controls that do not change cost nothing.
 */
#include "operators/QLOpQuethra.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/QLNumeric.h"
#include "dsp/QLWaveforms.h"
#include "network/QLControlValue.h"
#include "network/QLOpExecDesc.h"

namespace quorlane {

namespace {

// Label i belongs to the stored key i + 1, as the enumeration getter and setter convert.
constexpr const char* kTopologyLabels[2] = {"Series", "Parallel"};

// "Breathniess" is the label users have always seen.
constexpr QLAttributeInfo kQuethraAttributes[QLOpQuethra::kAttrCount] = {
    {"Filter Topology", "Arrangement of formant filters", QLPARAM_ENUMERATION, 0.0, 0.0, kTopologyLabels, 2},
    {"Quaver Depth", "Vocal quaver depth", QLPARAM_CONTINUOUS, 0.0, 1.0},
    {"Quaver Rate", "Vocal quaver rate", QLPARAM_CONTINUOUS, 0.0, 16.0},
    {"Breathniess", "Breathy glottal noise level", QLPARAM_CONTINUOUS, 0.0, 1.0},
};

// Starts at kSeries with span kParallel - kSeries, so wrapToRange folds any stored topology key
// into one of the two.
const QLIRange kTopologyKeyRange(QLOpQuethra::kSeries, QLOpQuethra::kParallel - QLOpQuethra::kSeries);

// Single-precision constants, widened: stored patches sound as they always have.
constexpr double kQ = ql_widenFloat(0.35f);
constexpr double kSettledSmoothing = ql_widenFloat(0.01f);
constexpr double kQuaverDepthScale = ql_widenFloat(0.05f);
constexpr double kQuaverThreshold = ql_widenFloat(0.01f);
constexpr double kArticulationFloor = ql_widenFloat(0.07f);
// Floor plus span is 1, so articulation 1 gives smoothing 1, and articulation 0 gives 0.07 to the
// seventh power, about 8.2e-9.
constexpr double kArticulationSpan = 0.93;
// Just under 32, so any v in [0, 1] lands in cells 0 to 31 without help from the mask: 1.0 gives
// 31.999, which truncates to 31.
constexpr double kMapScale = ql_widenFloat(31.999f);
// Width and offset given to the internal pulse in every block that uses it.
constexpr double kPulseWidth = ql_widenFloat(0.6f);
constexpr double kPulseOffset = ql_widenFloat(0.4f);
// The shift is limited to this, so the formant scale 2 × shift + 0.5 tops out at 8.5.
constexpr double kMaxShift = 4.0;
// r = 1 moves each formant this far towards the middle of the first two.
constexpr double kReductionPull = 0.75;

// The vowel map's rule: rows 0 to 15 hold three bands in each half around the diagonal; rows 16
// to 31 mirror them with each vowel replaced by its partner.
constexpr int kMirroredVowel[QLOpQuethra::kVowels] = {9, 8, 7, 6, 5, -1, -1, -1, -1, -1, -1, 10};

// For row 5, r is 5: column 0 gives 11, column 4 gives 0 and column 10 gives 1. Row 10, column 28
// gives m 3 and vowel 4. Row 20 mirrors row 11, so its column 10 gives 0, which becomes 9. The
// upper half yields only 0 to 4 and 11, so the -1 entries of kMirroredVowel are never read.
constexpr int ruleVowel(int row, int column) noexcept
{
    const int r = row < 16 ? row : 31 - row;
    int vowel;
    if (column < 16)
        vowel = column < r - 3 ? 11 : (column <= r + 3 ? 0 : 1);
    else
    {
        const int m = 31 - column;
        vowel = m < r - 3 ? 4 : (m <= r + 3 ? 3 : 2);
    }
    return row < 16 ? vowel : kMirroredVowel[vowel];
}

struct VowelMap
{
    signed char cells[QLOpQuethra::kMapSize][QLOpQuethra::kMapSize];
};

constexpr VowelMap makeVowelMap() noexcept
{
    VowelMap map{};
    for (int row = 0; row < QLOpQuethra::kMapSize; ++row)
        for (int column = 0; column < QLOpQuethra::kMapSize; ++column)
            map.cells[row][column] = static_cast<signed char>(ruleVowel(row, column));
    return map;
}

// Built at compile time, so lookups need no setup.
constexpr VowelMap kVowelMap = makeVowelMap();

// A map index: the truncation of v x 31.999 to 32 bits, its low five bits (NaN gives 0).
int mapIndex(double v) noexcept
{
    // For example, 0.5 gives 15, 1.5 gives 47 & 31 = 15, and -0.1 gives -3, whose low bits are 29,
    // so controls outside [0, 1] wrap round the map.
    return ql_truncToInt32(v * kMapScale) & (QLOpQuethra::kMapSize - 1);
}

// A control limited to [0, hi]; negative values and NaN give 0.
double limited(double v, double hi) noexcept
{
    // NaN fails v > 0.0 and so takes 0.
    return v > 0.0 ? std::min(v, hi) : 0.0;
}

// The quaver rate of a record field: the field times 16 in single precision, over 32767.
double rateOfField(std::uint32_t field) noexcept
{
    // The multiply is done in float to keep single-precision rounding. A field equal to
    // kFieldScale reads back as 16, the attribute's top.
    return static_cast<double>(static_cast<float>(field) * 16.0f) / QLOpQuethra::kFieldScale;
}

// The field a continuous setter stores: the truncation to 32 bits, kept as its bit pattern.
std::uint32_t fieldOf(double scaled) noexcept
{
    // For example, a depth of 0.5 stores the truncation of 0.5 × kFieldScale.
    return static_cast<std::uint32_t>(ql_truncToInt32(scaled));
}

}   // namespace

// Series topology, with no quaver and no breath.
const QLOpQuethra::Attributes QLOpQuethra::kDefaultAttributes = {kSeries, 0, 0, 0};

// Row i is vowel i of the map. Column k is the centre frequency in hertz that filter k gets before
// shift and reduction.
const double QLOpQuethra::kFormantFrequencies[kVowels][kFormants] = {
    {400, 2050, 2600, 3500},
    {530, 1900, 2500, 3500},
    {670, 1750, 2500, 3500},
    {720, 1380, 2500, 3500},
    {700, 1110, 2500, 3500},
    {590, 980, 2500, 3500},
    {450, 950, 2300, 3400},
    {320, 900, 2200, 3200},
    {250, 1250, 2100, 3150},
    {320, 1650, 2200, 3150},
    {270, 2050, 2300, 3250},
    {290, 2150, 2800, 3500},
};

int QLOpQuethra::vowelAt(int row, int column) noexcept
{
    // Both indices are masked, so any int lands in the map.
    return kVowelMap.cells[row & (kMapSize - 1)][column & (kMapSize - 1)];
}

//==== construction and identity ====

QLOpQuethra::QLOpQuethra(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk)
{
    setAttributeTable(kQuethraAttributes, kAttrCount);
    // The borrowed shared sine table used by the quaver.
    sineTable = QLWaveforms::getInstance()->getWavetable(sineLength, kWaveSine);
    // Set before the record loads, so the applied values already match what init(1) will give the
    // filters.
    forgetAppliedControls();
    // The filters are still null here, so isPrepared is false and loading the record only sets the
    // fields, without restarting the quaver.
    loadRecord(chunk);
    setPortCounts(kOutCount, kInCount);
}

QLOpQuethra::QLOpQuethra(const QLOpQuethra& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      depth(other.depth),
      rate(other.rate),
      breath(other.breath),
      sineTable(other.sineTable),
      sineLength(other.sineLength),
      noise(cloneOwned(other.noise)),
      follower(cloneOwned(other.follower)),
      quaverPhase(other.quaverPhase),
      quaverIncrement(other.quaverIncrement),
      appliedVowel(other.appliedVowel),
      appliedShift(other.appliedShift),
      appliedReduction(other.appliedReduction),
      appliedArticulation(other.appliedArticulation),
      shiftControl(other.shiftControl)
{
    for (int k = 0; k < kFormants; ++k)
        filters[static_cast<std::size_t>(k)] = cloneOwned(other.filters[static_cast<std::size_t>(k)]);
    // The pulse generator's own copy keeps its phase and smoothing (its ptrCopy would not).
    if (other.pulse)
        pulse = std::make_unique<QLPulseWidthMod>(*other.pulse);
    // Scratch blocks are copied whole, kBlockFrames values each, so the copy has its blocks
    // exactly when the source does.
    const auto copyBlock = [](const std::unique_ptr<double[]>& source) {
        if (!source)
            return std::unique_ptr<double[]>();
        auto block = std::make_unique<double[]>(kBlockFrames);
        std::copy_n(source.get(), kBlockFrames, block.get());
        return block;
    };
    blockA = copyBlock(other.blockA);
    blockB = copyBlock(other.blockB);
}

QLOpQuethra::~QLOpQuethra()
{
    // The qualified call runs this class's init(0), which releases every owned object and unbinds
    // the shift control before the members are destroyed.
    QLOpQuethra::init(0);
}

//==== life cycle ====

bool QLOpQuethra::isPrepared() const noexcept
{
    // All nine objects are made only by init(1), so this one check covers every pointer that
    // processIO dereferences.
    return filters[0] && filters[1] && filters[2] && filters[3] && pulse && noise && follower && blockA && blockB;
}

double QLOpQuethra::sampleRate() const noexcept
{
    return engine != nullptr ? engine->sampleRate : 0.0;
}

void QLOpQuethra::forgetAppliedControls() noexcept
{
    // init(1) sets the filters to the table's frequencies of vowel 6: shift 0.25 scales by 1 and
    // reduction 0 pulls nothing, so a first block asking exactly that has nothing to change. No
    // articulation gives init's smoothing, so the first block always applies its own.
    appliedVowel = kInitialVowel;
    appliedShift = 0.25;
    appliedReduction = 0.0;
    appliedArticulation = std::numeric_limits<double>::quiet_NaN();
}

void QLOpQuethra::reset()
{
    // Filter state and quaver phase are cleared only for filters that exist. The increments stay,
    // so a running quaver restarts from phase 0 at the same speed.
    QLOperator::reset();
    for (int k = 0; k < kFormants; ++k)
    {
        if (QLBiquadFilter* filter = filters[static_cast<std::size_t>(k)].get())
        {
            filter->reset();
            quaverPhase[static_cast<std::size_t>(k)] = 0.0;
        }
    }
    shiftControl.clearValues();
    if (follower)
        follower->reset();
    if (pulse)
        pulse->reset();
}

void QLOpQuethra::init(std::uint8_t state)
{
    // Everything is torn down first, so a repeated init(1) rebuilds from scratch and init(0)
    // leaves the operator unprepared.
    QLOperator::init(state);
    forgetAppliedControls();
    for (auto& filter : filters)
        filter.reset();
    pulse.reset();
    noise.reset();
    follower.reset();
    blockA.reset();
    blockB.reset();
    shiftControl.control = nullptr;
    if (state == 0)
        return;

    const double sr = sampleRate();
    int length = 0;
    // The internal source always uses the glottal-derivative table in linear-deformed mode,
    // whatever the record says.
    const double* glottalDerivative = QLWaveforms::getInstance()->getWavetable(length, kWaveGlottalDeriv);
    pulse = std::make_unique<QLPulseWidthMod>();
    pulse->init(1, sr);
    pulse->setAttributes(glottalDerivative, length, kPulseLinearDeformed);
    noise = std::make_unique<QLNoiseGenerator>();
    for (int k = 0; k < kFormants; ++k)
    {
        auto filter = std::make_unique<QLBiquadFilter>();
        filter->setFilterType(kBiquadBandPass);
        filter->init(1, sr);
        // The first centre frequency and Q are set under a smoothing of one sample period;
        // kSettledSmoothing then governs later changes.
        filter->setSmoothingFactor(1.0 / sr);
        filter->setCenterFreq(kFormantFrequencies[kInitialVowel][k]);
        filter->setQ(kQ);
        filter->setSmoothingFactor(kSettledSmoothing);
        filters[static_cast<std::size_t>(k)] = std::move(filter);
    }
    // With true, increments and phases are set even at depth 0. advanceQuaver still keeps the
    // quaver off while the depth is at or below kQuaverThreshold.
    restartQuaver(true);
    blockA = std::make_unique<double[]>(kBlockFrames);
    blockB = std::make_unique<double[]>(kBlockFrames);
    follower = std::make_unique<QLPowerFollower>();
    shiftControl.control = getVariableControl(getInputPortParamNum(kInShift));
}

void QLOpQuethra::setFixedAttributeInfo(const void* record)
{
    if (record == nullptr)
        return;
    copyRecord(&attributes, record, sizeof attributes);
    // A stored key outside the two topologies is folded in here, before processIO tests it.
    attributes.topologyKey = wrapToRange(attributes.topologyKey, kTopologyKeyRange);
    depth = attributes.quaverDepth / kFieldScale;
    rate = rateOfField(attributes.quaverRate);
    breath = attributes.breathiness / kFieldScale;
    // Only a running, prepared operator restarts the quaver. Before init(1), the fields wait for
    // restartQuaver(true).
    if (getInitState() != 0 && isPrepared())
        restartQuaver(false);
}

void QLOpQuethra::restartQuaver(bool whateverTheDepth) noexcept
{
    const double sr = sampleRate();
    const float length = static_cast<float>(sineLength);
    for (int k = 0; k < kFormants; ++k)
    {
        const auto i = static_cast<std::size_t>(k);
        QLBiquadFilter* filter = filters[i].get();
        // A depth that is zero, negative or NaN turns each filter's quaver off and zeroes its
        // phase and increment.
        if (!whateverTheDepth && !(depth > 0.0))
        {
            quaverIncrement[i] = 0.0;
            quaverPhase[i] = 0.0;
            if (filter != nullptr)
                filter->setQuaver(0.0, 0.0);
            continue;
        }
        // Filter k's phase moves by (k + 1) / 30 of the table per second of blocks; the phases
        // start a fifth of the table apart.
        const float perSecond = length * (static_cast<float>(k + 1) / 3.0f * 0.1f);
        // With a 1024-entry table at 48000 Hz, filter 0 moves 1024/30, about 34.13 entries, so
        // each call adds about 0.000711. The starting phases are 0, 204.8, 409.6 and 614.4.
        const double increment = static_cast<double>(perSecond) / sr;
        // A zero sample rate gives an infinite increment, which is stored as 0. fmod keeps a
        // finite increment below the table length.
        quaverIncrement[i] = (std::isfinite(increment) && increment > 0.0) ? std::fmod(increment, sineLength) : 0.0;
        quaverPhase[i] = static_cast<double>(length * static_cast<float>(k) * 0.2f);
        if (filter != nullptr && sineTable != nullptr)
        {
            // Starting phases are at most 0.6 of the length, so the truncated index stays inside
            // the table.
            const double sine = sineTable[static_cast<int>(quaverPhase[i])];
            filter->setQuaver(k * depth * kQuaverDepthScale, rate * 0.5 * sine + rate);
        }
    }
}

//==== attributes ====

int QLOpQuethra::getAttributeEnumValue(int a)
{
    // Other attributes, and a key that is neither topology, read as index 0.
    if (a != kAttrTopology || (attributes.topologyKey != kSeries && attributes.topologyKey != kParallel))
        return 0;
    return attributes.topologyKey - 1;
}

double QLOpQuethra::getAttributeFloatValue(int a)
{
    switch (a)
    {
    case kAttrQuaverDepth:
        return attributes.quaverDepth / kFieldScale;
    case kAttrQuaverRate:
        return rateOfField(attributes.quaverRate);
    case kAttrBreath:
        return attributes.breathiness / kFieldScale;
    default:
        return 0.0;
    }
}

int QLOpQuethra::setAttributeEnumValue(int a, int index)
{
    if (!acceptsEnumIndex(a, index))
        return kRefused;
    // Stores the key one above the index, then applies the whole record again so the derived
    // fields and the quaver follow.
    attributes.topologyKey = index + 1;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

int QLOpQuethra::setAttributeContinuousValue(int a, double v)
{
    switch (a)
    {
    case kAttrQuaverDepth:
        // The inverse of the getters. Depth and breath scale by kFieldScale; the rate is first
        // divided by 16, so a rate of 8 stores half of kFieldScale and reads back as 8, within
        // truncation.
        attributes.quaverDepth = fieldOf(v * kFieldScale);
        break;
    case kAttrQuaverRate:
        attributes.quaverRate = fieldOf(v * 0.0625 * kFieldScale);
        break;
    case kAttrBreath:
        attributes.breathiness = fieldOf(v * kFieldScale);
        break;
    default:
        return kRefused;
    }
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

//==== read-back ====

const QLBiquadFilter* QLOpQuethra::getFilter(int k) const noexcept
{
    // A k outside 0 to 3 reads null here, and 0 from the two phase getters.
    return (k >= 0 && k < kFormants) ? filters[static_cast<std::size_t>(k)].get() : nullptr;
}

double QLOpQuethra::getQuaverPhase(int k) const noexcept
{
    return (k >= 0 && k < kFormants) ? quaverPhase[static_cast<std::size_t>(k)] : 0.0;
}

double QLOpQuethra::getQuaverIncrement(int k) const noexcept
{
    return (k >= 0 && k < kFormants) ? quaverIncrement[static_cast<std::size_t>(k)] : 0.0;
}

//==== processing ====

void QLOpQuethra::applyArticulation(double articulation) noexcept
{
    // Called only from processIO once isPrepared holds, since every filter is dereferenced. An
    // unchanged value is skipped. For example, 0.5 gives 0.535 to the seventh power, about 0.0125.
    if (articulation == appliedArticulation)
        return;
    appliedArticulation = articulation;
    const double smoothing = std::pow(articulation * kArticulationSpan + kArticulationFloor, 7.0);
    for (auto& filter : filters)
        filter->setSmoothingFactor(smoothing);
}

void QLOpQuethra::applyFormants(int vowel, double reduction, double shift) noexcept
{
    // The filters are left alone unless the vowel, reduction or shift changed since the last
    // block.
    if (vowel == appliedVowel && reduction == appliedReduction && shift == appliedShift)
        return;
    appliedVowel = vowel;
    appliedReduction = reduction;
    appliedShift = shift;
    const double* f = kFormantFrequencies[vowel];
    // For vowel 0, f0 is 400, f1 is 2050 and mid is 1225. Reduction 1 moves 400 to 400 + 825 ×
    // 0.75 = 1018.75. Shift 0.25 keeps the scale at 1, and shift 0 halves it.
    const double mid = f[0] + (f[1] - f[0]) * 0.5;
    const double scale = 2.0 * shift + 0.5;
    for (int k = 0; k < kFormants; ++k)
        filters[static_cast<std::size_t>(k)]->setCenterFreq(scale * (f[k] + (mid - f[k]) * reduction * kReductionPull));
}

void QLOpQuethra::advanceQuaver() noexcept
{
    // The quaver is off for a depth at or below kQuaverThreshold, or NaN, and the phases then hold
    // still.
    if (!(depth > kQuaverThreshold) || sineTable == nullptr)
    {
        for (auto& filter : filters)
            filter->setQuaver(0.0, 0.0);
        return;
    }
    const double length = static_cast<double>(sineLength);
    for (int k = 0; k < kFormants; ++k)
    {
        const auto i = static_cast<std::size_t>(k);
        const double sine = sineTable[static_cast<int>(quaverPhase[i])];
        const double offset = static_cast<double>(static_cast<float>(k) + 0.3f);
        filters[i]->setQuaver(offset * depth * kQuaverDepthScale, (sine * 0.5 + 1.0) * rate);
        double phase = quaverPhase[i] + quaverIncrement[i];
        // After fmod the increment is below the length, so one subtraction is enough. Anything
        // still at or above the length, or NaN, restarts at 0.
        if (phase >= length)
            phase -= length;
        quaverPhase[i] = phase < length ? phase : 0.0;
    }
}

void QLOpQuethra::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    if (nOut > kOutSignal && out != nullptr && frames > 0)
    {
        double* output = out[kOutSignal];
        // The scratch blocks hold kBlockFrames values, so a longer block processes only that many
        // frames and zeroes the rest.
        const int n = std::min(frames, static_cast<int>(kBlockFrames));
        if (n < frames)
            std::fill(output + n, output + frames, 0.0);
        if (!isPrepared())
        {
            // Before init(1), or after init(0), the output is silence.
            std::fill_n(output, n, 0.0);
        }
        else
        {
            const auto firstSample = [&](int port) noexcept {
                // A port beyond nIn, or a null array or port pointer, reads 0.
                return (port < nIn && in != nullptr && in[port] != nullptr) ? in[port][0] : 0.0;
            };
            // Control inputs: the first sample times the port's variable; only the shift takes
            // its port scalar, and its variable comes through the bound record.
            const double x = firstSample(kInMapX) * variableFactor(kInMapX);
            const double y = firstSample(kInMapY) * variableFactor(kInMapY);
            const double articulation = firstSample(kInArticulation) * variableFactor(kInArticulation);
            const double reduction = firstSample(kInReduction) * variableFactor(kInReduction);
            double shift = firstSample(kInShift) * getInputPortScalar(kInShift);
            if (shiftControl.control != nullptr)
            {
                shiftControl.advance();
                shift *= shiftControl.currValue;
            }

            const auto* desc = static_cast<const QLOpExecDesc*>(execDesc);
            const double* source = (kInSource < nIn && in != nullptr) ? in[kInSource] : nullptr;
            // A null descriptor counts the source as unrouted, so the internal pulse plays even
            // when a source array is present.
            const bool routed = source != nullptr && desc != nullptr && desc->inputAddrs.itemAt(kInSource) >= 0;
            if (!routed)
            {
                // The internal glottal pulse, at the shift input's samples as its frequency.
                shiftControl.advance();
                // The pulse takes the shift input's samples as its frequency, with one scalar at
                // both ends, so its gain does not ramp across the block.
                const double scalar = getInputPortScalar(kInShift)
                                      * (shiftControl.control != nullptr ? shiftControl.currValue : 1.0);
                const double* frequency = (kInShift < nIn && in != nullptr) ? in[kInShift] : nullptr;
                pulse->calcPulse(blockB.get(), frequency, n, scalar, scalar, kPulseWidth, kPulseOffset);
                // Noise is added only for a positive breath, which rules out NaN.
                if (breath > 0.0)
                    noise->addWhiteNoise(blockB.get(), breath, n);
                source = blockB.get();
            }

            applyArticulation(limited(articulation, 1.0));
            // y picks the row and x the column.
            const int vowel = vowelAt(mapIndex(y), mapIndex(x));
            applyFormants(vowel, limited(reduction, 1.0), limited(shift, kMaxShift));
            advanceQuaver();

            double* a = blockA.get();
            QLBiquadFilter& f0 = *filters[0];
            QLBiquadFilter& f1 = *filters[1];
            QLBiquadFilter& f2 = *filters[2];
            QLBiquadFilter& f3 = *filters[3];
            // The four recursions run side by side (QLBiquadFilter::filterLanes), as a chain
            // each filter a sample behind the one before; the passes one after the other are what
            // they compute, and run where the lanes cannot (a block that aliases another).
            QLBiquadFilter* all[4] = {&f0, &f1, &f2, &f3};
            // Parallel sums f0 - f1 + f2 - f3, each filtering the same source. b and c are stack
            // blocks for the lanes.
            if (attributes.topologyKey == kParallel)
            {
                double b[kBlockFrames];
                double c[kBlockFrames];
                double* outs[4] = {output, a, b, c};
                const double* ins[4] = {source, source, source, source};
                // The lanes are tried only when the source aliases neither output nor a. If they
                // decline, the sequential passes reuse a for filters 1 to 3.
                if (source != output && source != a && QLBiquadFilter::filterLanes(all, outs, ins, 4, n, 0, false))
                {
                    for (int j = 0; j < n; ++j)
                        output[j] = ((output[j] - a[j]) + b[j]) - c[j];
                }
                else
                {
                    f0.filterData(output, source, n, 0);
                    f1.filterData(a, source, n, 0);
                    for (int j = 0; j < n; ++j)
                        output[j] -= a[j];
                    f2.filterData(a, source, n, 0);
                    for (int j = 0; j < n; ++j)
                        output[j] += a[j];
                    f3.filterData(a, source, n, 0);
                    for (int j = 0; j < n; ++j)
                        output[j] -= a[j];
                }
            }
            else
            {
                // The series chain runs source, f0 into a, f1 into output, f2 into a, f3 into
                // output, each stage reading the block the previous stage wrote.
                double* outs[4] = {a, output, a, output};
                if (!QLBiquadFilter::filterLanes(all, outs, &source, 4, n, 0, true))
                {
                    f0.filterData(a, source, n, 0);
                    f1.filterData(output, a, n, 0);
                    f2.filterData(a, output, n, 0);
                    f3.filterData(output, a, n, 0);
                }
            }
            // In both topologies, output now holds the last filter stage's result. The follower
            // gets it together with the source.
            follower->powerAdjust(output, source, n);
        }
    }
    // Runs on every block, prepared or not.
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
