// What every one of the 26 operator classes must keep, checked over one table of classes: default
// construction answers the class's identity (and, where the row states them, its ports and
// attributes: counts, whether the inputs may change, port scalars, every attribute's row,
// default value and the answers for indices of another type); the chunk it writes reads back
// into the same bytes;
// a copy shares nothing with its source (AddressSanitizer) and plays on where the source stood;
// blocks allocate nothing; NaN, infinite and huge values on every input port (as samples and as
// port scalars), through every attribute setter and in every field of a stored record give
// finite output, except where a class passes a signal through as the arithmetic makes it, and
// even there the output is finite again from the second block of finite input on, whatever the
// class recorded, held or delayed meanwhile. A few blocks per class and case (a few dozen where
// state must be shown clean), so the whole sweep stays fast under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operators/QLOperatorClasses.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace operator_conformance_test {

using namespace optest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr std::uint32_t kAllPorts = 0xFFFFu;
// Every output is a signal, a level, a stage number or a frequency in hertz; with inputs below 1
// none comes near this, so a value beyond it is a formula that ran away, finite or not.
constexpr double kSaneLevel = 1e6;

using MakeOperator = std::unique_ptr<QLOperator> (*)(const QLRenderEngineAttributes*, const QLSmartPtr<QLRiffPacker>&);

template <class Op>
std::unique_ptr<QLOperator> make(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk)
{
    return chunk ? std::make_unique<Op>(engine, chunk) : std::make_unique<Op>(engine);
}

/** A class's answer for the label of a port it does not label. */
enum class Unlabelled
{
    kNull,
    kEmpty
};

/** One attribute as the class describes it, and its value in the default record. */
struct AttributeRow
{
    const char* label;
    const char* description;
    QLParameterType type;
    double start = 0.0;   ///< the range of a continuous or integer attribute
    double span = 0.0;
    std::vector<std::string> choices = {};   ///< an enumeration's labels, keys 1 to n
    /** Through the getter of the type (an enumeration's index); arrays are left to the class's
        own test. */
    double value = 0.0;
    bool skewed = false;   ///< a continuous attribute's control scale
    double skewCenter = -1.0;
};

/** What each setter answers for an index that is not an attribute of its type. */
struct OtherTypeSetters
{
    int integer = QLRESULT_REFUSED;
    int continuous = QLRESULT_REFUSED;
    int enumeration = QLRESULT_REFUSED;
    int boolean = QLRESULT_REFUSED;
    int floatArray = QLRESULT_REFUSED;
    int breakpoints = QLRESULT_REFUSED;
};

/** A default operator's ports and attributes, and what it answers where no attribute of the
    asked type stands. */
struct Surface
{
    int outputs;
    int inputs;
    bool malleableInputs = false;     ///< the input count may be changed (never the outputs)
    std::uint32_t scaledInputs = 0;   ///< bit p: input p uses its port scalar
    bool scaledBeyond = false;        ///< ports -1 and past the inputs answer this
    std::vector<AttributeRow> attributes = {};
    bool listed = true;                   ///< false: getAttributeCount answers 0 all the same
    int enumCount = -1;                   ///< of an index that is not an enumeration
    std::int64_t integerRangeStart = 0;   ///< of an index that is not an integer (span 0)
    int integerValue = 0;                 ///< of an index that is not an integer
    int outsideKey = 0;                   ///< an enumeration's key for an index outside its choices
    OtherTypeSetters setters = {};
};

/** What a default-constructed operator of the class answers about itself. */
struct Identity
{
    const char* className;
    const char* shortName;
    std::string description;
    std::int32_t recordSize;                 ///< 0: no record
    std::vector<std::string> inputLabels;    ///< ports 0, 1, ...; the next port is unlabelled
    std::vector<std::string> outputLabels;   ///< likewise
    Unlabelled unlabelled;
    /** Its ports and attributes, where the row states them. */
    std::optional<Surface> surface = std::nullopt;
    /** Every output index gets a built label; the class's own test checks them. */
    bool outputLabelsBuilt = false;
};

struct ClassRow
{
    const char* name;
    std::int32_t classNumber;
    MakeOperator makeOp;
    Identity identity;
    /** Inputs whose samples reach an output as a signal (bit p for input p): a NaN or infinity
        there may come out while it lasts. */
    std::uint32_t signalInputs = 0;
    /** Blocks after the last bad sample by which the output must be finite again (a delay, a
        spectral frame or a limiter holds the bad value that long). */
    int settleBlocks = 2;
    /** Whether a copy plays exactly what its source plays (false where the shared random
        generator is drawn). */
    bool deterministic = true;
    /** Input blocks the voice passes; -1: the operator's input count. */
    int inputBlocks = -1;
    /** Brings a default operator into the shape its tests use (more ports, a short delay). */
    std::function<void(QLOperator&)> shape = nullptr;
};

std::ostream& operator<<(std::ostream& os, const ClassRow& row)
{
    return os << row.name;
}

// The ports and attributes of the classes whose rows state them.
const Surface kDelaySurface = {
    .outputs = 1,
    .inputs = 2,
    .scaledInputs = 1u << QLOpDelay::kInDurationRatio,
    .attributes =
        {
            {.label = "Post Delay Scalar", .description = "After delay signal scaled by this amount.  Should be an attenuation value.", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.001f), .span = 0.9890000094892457, .value = 0.75},
            {.label = "Max Delay (sec)", .description = "Maximum time duration of delay, in seconds.", .type = QLPARAM_CONTINUOUS, .span = 5.0, .value = 0.25, .skewed = true, .skewCenter = 0.0},
        },
    .integerRangeStart = -1,
};

const Surface kMidiKeyInSurface = {
    .outputs = 2,
    .inputs = 0,
    .attributes =
        {
            {.label = "Key Transposition", .description = "The detuning transposition for this node, in key key increments.", .type = QLPARAM_INTEGER, .start = -24, .span = 48},
            {.label = "Percussive Mode", .description = "Percussive mode enable, for decaying velocity.", .type = QLPARAM_BOOLEAN},
            {.label = "Velocity Decay Rate", .description = "Percussive mode velocity decay factor.", .type = QLPARAM_CONTINUOUS, .span = 4.0},
            {.label = "Rest Velocity Ratio", .description = "Rest velocity as ratio of initial velocity.", .type = QLPARAM_CONTINUOUS, .span = 4.0},
        },
};

const Surface kOscillatorSurface = {
    .outputs = 1,
    .inputs = 1,
    .scaledInputs = 1u << QLOpOscillator::kInFrequency,
    .scaledBeyond = true,
    .attributes =
        {
            {.label = "Function Type", .description = "The oscillating waveform.", .type = QLPARAM_ENUMERATION, .choices = {"Sine", "Square", "Triangle", "Sawtooth"}},
            {.label = "Phase", .description = "The phase of oscillation in radians.", .type = QLPARAM_CONTINUOUS, .span = ql_widenFloat(3.14159265f)},
        },
    .enumCount = 0,
};

const Surface kSignalShaperSurface = {
    .outputs = 1,
    .inputs = 1,
    .attributes =
        {
            {.label = "Breakpoints", .description = "Segment Breakpoint Editor", .type = QLPARAM_BREAKPOINTS},
        },
    .enumCount = 0,
};

const Surface kBiquadSurface = {
    .outputs = 1,
    .inputs = 4,
    .scaledInputs = ~(1u << QLOpBiquad::kInSignal),
    .scaledBeyond = true,
    .attributes =
        {
            {.label = "Filter Type", .description = "Filter Type", .type = QLPARAM_ENUMERATION, .choices = {"Lowpass", "Highpass", "Bandpass", "Notch", "Allpass"}, .value = 2},
        },
    .enumCount = 0,
    .setters = {.enumeration = QLRESULT_OK},
};

const Surface kSamplerSurface = {
    .outputs = 1,
    .inputs = 5,
    .scaledInputs = ~(1u << QLOpSampler::kInRate),
    .scaledBeyond = true,
    .attributes =
        {
            {.label = "Sampler time capacity", .description = "Time capacity of sampler, in seconds at default sample rate.", .type = QLPARAM_CONTINUOUS, .start = 0.25, .span = 9.75, .value = 2.0},
        },
    .enumCount = 0,
};

const Surface kNoiseSurface = {
    .outputs = 1,
    .inputs = 2,
    .attributes =
        {
            {.label = "Noise Type", .description = "The noise type.", .type = QLPARAM_ENUMERATION, .choices = {"White", "Brown"}},
            {.label = "Interpolate", .description = "Interpolates between random samples.", .type = QLPARAM_BOOLEAN},
        },
    .enumCount = 0,
    .outsideKey = 2,
    .setters = {.continuous = QLRESULT_OK},
};

const Surface kValueSequencerSurface = {
    .outputs = 2,
    .inputs = 5,
    .attributes =
        {
            {.label = "Stage Values", .description = "Sequencer stage values", .type = QLPARAM_FLOAT_ARRAY},
        },
    .enumCount = 0,
};

const Surface kTimeSequencerSurface = {
    .outputs = 2,
    .inputs = 3,
    .attributes =
        {
            {.label = "Stage Intervals", .description = "Sequence Intervals", .type = QLPARAM_FLOAT_ARRAY},
        },
    .enumCount = 0,
};

const Surface kSampleHoldSurface = {
    .outputs = 1,
    .inputs = 2,
    .attributes =
        {
            {.label = "Damping Type", .description = "Damping Filter Type for Value Transitions", .type = QLPARAM_ENUMERATION},
        },
    .listed = false,
    .enumCount = 0,
    .setters = {.floatArray = QLRESULT_NOT_HANDLED},
};

const Surface kPulseWidthModulatorSurface = {
    .outputs = 1,
    .inputs = 3,
    .scaledInputs = kAllPorts,
    .scaledBeyond = true,
    .attributes =
        {
            {.label = "Pulse Type", .description = "Pulse shape function.", .type = QLPARAM_ENUMERATION, .choices = {"Sine Period", "Square Period", "Triangle Period", "Sawtooth Period", "Hanning Pulse", "Square Pulse", "Parabolic Pulse", "Glottal Pulse", "Inverse Glottal Pulse", "Cardinal Sine Pulse", "Glottal Derivative"}, .value = 5},
            {.label = "Modulation Type", .description = "Pulse duty cycle modulation type.", .type = QLPARAM_ENUMERATION, .choices = {"Stretched and Offset", "Period Locked", "Shape Modulated"}, .value = 1},
        },
    .enumCount = 0,
};

const Surface kRouterSurface = {
    .outputs = 16,
    .inputs = 4,
    .scaledInputs = (1u << QLOpRouter::kInAddressX) | (1u << QLOpRouter::kInAddressY),
    .attributes =
        {
            {.label = "Max Change Time", .description = "Maximum Re-route transition time in milliseconds.", .type = QLPARAM_INTEGER, .start = 10, .span = 9990, .value = 100},
            {.label = "Modulo Step Stride", .description = "Step threshold at which routing moves between sets of four output ports.", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.01f), .span = 0.9900000002235174, .value = 0.004645340293520168},
            {.label = "Modulo Step Offset", .description = "Step threshold at which routing adds offset of output ports.", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.01f), .span = 0.9900000002235174, .value = 0.004645340293520168},
        },
    .enumCount = 0,
    .integerRangeStart = -1,
    .integerValue = -1,
};

const Surface kQuethraSurface = {
    .outputs = 1,
    .inputs = 6,
    .scaledInputs = (1u << QLOpQuethra::kInArticulation) | (1u << QLOpQuethra::kInReduction),
    .attributes =
        {
            {.label = "Filter Topology", .description = "Arrangement of formant filters", .type = QLPARAM_ENUMERATION, .choices = {"Series", "Parallel"}},
            {.label = "Quaver Depth", .description = "Vocal quaver depth", .type = QLPARAM_CONTINUOUS, .span = 1.0},
            {.label = "Quaver Rate", .description = "Vocal quaver rate", .type = QLPARAM_CONTINUOUS, .span = 16.0},
            {.label = "Breathniess", .description = "Breathy glottal noise level", .type = QLPARAM_CONTINUOUS, .span = 1.0},
        },
    .enumCount = 0,
    .integerValue = -1,
    .setters = {.boolean = QLRESULT_OK},
};

const Surface kGateSurface = {
    .outputs = 1,
    .inputs = 3,
    .scaledInputs = 1u << QLOpGate::kInBalance,
    .attributes =
        {
            {.label = "Center Mix Pos", .description = "Input position where mix is balanced", .type = QLPARAM_ENUMERATION, .choices = {"Balanced at zero", "Balanced at Half"}},
        },
    .enumCount = 0,
    .integerValue = -1,
    .setters = {.enumeration = QLRESULT_OK, .boolean = QLRESULT_OK},
};

const Surface kSmootherSurface = {
    .outputs = 1,
    .inputs = 2,
    .scaledInputs = 1u << QLOpSmoother::kInFactor,
    .attributes =
        {
            {.label = "Center Smooth Pos", .description = "Center smoothing position", .type = QLPARAM_ENUMERATION, .choices = {"Center at zero", "Center at Half"}, .value = 1},
        },
    .enumCount = 0,
    .integerValue = -1,
    .setters = {.boolean = QLRESULT_OK},
};

// The variable-input mixers: one input by default, every port's scalar used.
const Surface kSumSurface = {
    .outputs = 1,
    .inputs = 1,
    .malleableInputs = true,
    .scaledInputs = kAllPorts,
    .scaledBeyond = true,
    .enumCount = 0,
};

const Surface kProductSurface = {
    .outputs = 1,
    .inputs = 1,
    .malleableInputs = true,
    .scaledInputs = kAllPorts,
    .scaledBeyond = true,
    .integerRangeStart = -1,
};

const Surface kPassThroughSurface = {.outputs = 1, .inputs = 1, .scaledInputs = kAllPorts, .scaledBeyond = true, .enumCount = 0};

const Surface kPitchTrackerSurface = {.outputs = 1, .inputs = 1, .enumCount = 0};

const Surface kConstantPcmSurface = {
    .outputs = 1,
    .inputs = 0,
    .attributes =
        {
            {.label = "value", .description = "Constant value", .type = QLPARAM_CONTINUOUS, .span = 32768.0, .value = 1.0, .skewed = true, .skewCenter = 0.0},
        },
    .integerRangeStart = -1,
};

// The channel range is the host's input channels (two in the test engine), at most seven.
const Surface kInputSurface = {
    .outputs = 1,
    .inputs = 0,
    .attributes =
        {
            {.label = "Input Channel", .description = "The input channel from which signal originates.", .type = QLPARAM_INTEGER, .span = 2},
        },
    .integerRangeStart = -1,
};

const Surface kEnvFollowerSurface = {
    .outputs = 1,
    .inputs = 1,
    .attributes =
        {
            {.label = "Decay Rate", .description = "A decay factor for following envelope (larger = longer).", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.005f), .span = 10.0 - ql_widenFloat(0.005f), .value = 0.5, .skewed = true, .skewCenter = ql_widenFloat(0.005f)},
        },
    .enumCount = 0,
    .integerRangeStart = -1,
};

// The label's misspelling is the text users have always seen.
const Surface kAdsrEnvelopeSurface = {
    .outputs = 2,
    .inputs = 2,
    .attributes =
        {
            {.label = "Attack", .description = "Time duration of attack, in seconds", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.001f), .span = 2.0 - ql_widenFloat(0.001f), .value = ql_widenFloat(0.02f)},
            {.label = "Decay", .description = "Time duration of decay, in seconds", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.001f), .span = 2.0 - ql_widenFloat(0.001f), .value = ql_widenFloat(0.1f)},
            {.label = "Release", .description = "Time duration to release, in seconds", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.001f), .span = 15.0 - ql_widenFloat(0.001f), .value = 0.5},
            {.label = "Sustain Ratio", .description = "Amplitude of sustain segment, as ratio of attack velocity", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.01f), .span = ql_widenFloat(0.999f) - ql_widenFloat(0.01f), .value = 0.5},
            {.label = "Trigger Trheshold", .description = "Amplitude of trigger signal required to trigger envelope", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.01f), .span = ql_widenFloat(0.999f) - ql_widenFloat(0.01f), .value = ql_widenFloat(0.6f)},
        },
    .enumCount = 0,
    .integerRangeStart = -1,
};

// The release's description says "Decay": the text users have always seen.
const Surface kExponentialSurface = {
    .outputs = 2,
    .inputs = 2,
    .attributes =
        {
            {.label = "Attack Velocity", .description = "Attack Velocity, power value of attack curve", .type = QLPARAM_CONTINUOUS, .start = -10.0, .span = 20.0, .value = 0.5},
            {.label = "Decay Velocity", .description = "Decay Velocity, power value of decay curve", .type = QLPARAM_CONTINUOUS, .start = -10.0, .span = 20.0, .value = 0.5},
            {.label = "Full On", .description = "Full On exponential value at end of attack", .type = QLPARAM_CONTINUOUS, .start = -1.0, .span = 2.0, .value = 1.0},
            {.label = "Full Off", .description = "Full Off exponential value at end of decay", .type = QLPARAM_CONTINUOUS, .start = -1.0, .span = 2.0},
            {.label = "Attack Duration", .description = "Attack Duration, time for full-on value to be reached", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.01f), .span = 5.0 - ql_widenFloat(0.01f), .value = ql_widenFloat(0.05f)},
            {.label = "Release Duration", .description = "Decay Duration, time for full-off value to be reached after attack", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.01f), .span = 5.0 - ql_widenFloat(0.01f), .value = 1.5},
            {.label = "Threshold", .description = "Trigger Threshold, instantaneous trigger input value to start exponential envelope", .type = QLPARAM_CONTINUOUS, .start = 0.25, .span = ql_widenFloat(0.999f) - 0.25, .value = ql_widenFloat(0.9f)},
        },
    .enumCount = 0,
    .integerRangeStart = -1,
};

// Its inputs follow the group count; the integer and boolean setters answer 1 and change nothing,
// the continuous setter refuses an index of no attribute with its own answer.
const Surface kOutputSurface = {
    .outputs = 0,
    .inputs = 5,
    .malleableInputs = true,
    .attributes =
        {
            {.label = "Rise time in seconds", .description = "The time in seconds for this output to rise to full volume.", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.05f), .span = 10.0 - ql_widenFloat(0.05f), .value = ql_widenFloat(0.05f)},
            {.label = "Release time in seconds", .description = "The time in seconds for this output to decay to zero.", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.05f), .span = 10.0 - ql_widenFloat(0.05f), .value = ql_widenFloat(0.05f)},
            {.label = "Pre-compressed volume", .description = "Volume scaling factor before compression and mixdown.", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.001f), .span = 1.0 - ql_widenFloat(0.001f), .value = 1.0},
            {.label = "Compressor Roll-off", .description = "Length of time for peak ducking to smooth out.", .type = QLPARAM_CONTINUOUS, .span = 4.0, .value = 3.799999954085797},
            {.label = "Compressor threshold", .description = "Threshold at which compression becomes active.", .type = QLPARAM_CONTINUOUS, .start = ql_widenFloat(0.1f), .span = ql_widenFloat(0.99f) - ql_widenFloat(0.1f), .value = 0.7229999968032352},
        },
    .integerRangeStart = -1,
    .setters = {.integer = QLRESULT_OK, .continuous = QLOpOutput::kOutOfRange, .boolean = QLRESULT_OK},
};

const std::vector<ClassRow>& classRows()
{
    using enum Unlabelled;
    static const std::vector<ClassRow> rows = {
        {"AdsrEnvelope", 0x01, make<QLOpAdsrEnvelope>, {"QLOpAdsrEnvelope", "ADSR-Env", "A signal-triggered ADSR envelope generator/filter with attack, decay, sustain, release parts.", 40, {"Input Signal", "Trigger Signal"}, {"Output Scaled", "Output Envelope"}, kNull, kAdsrEnvelopeSurface}, 1u << QLOpAdsrEnvelope::kInSignal},
        {"ConstantPcm", 0x02, make<QLOpConstantPcm>, {"QLOpConstantPcm", "Constant", "Generation of a constant, unvarying value.", 8, {}, {"Output Value"}, kEmpty, kConstantPcmSurface}},
        {"Delay", 0x03, make<QLOpDelay>, {"QLOpDelay", "Delay", "A signal delay of variant time duration.", 16, {"Input Signal", "Duration Ratio"}, {"Output Signal"}, kEmpty, kDelaySurface}, 1u << QLOpDelay::kInSignal, 5, true, -1, [](QLOperator& op) { op.setAttributeContinuousValue(QLOpDelay::kAttrMaxDelay, 0.01); }},
        {"MidiKeyIn", 0x04, make<QLOpMidiKeyIn>, {"QLOpMidiKeyIn", "Midi Key In", "A midi key-value to frequency value translator, with event velocity and percussive mode.", 24, {}, {"Output Pitch in Hz", "Output Midi Key Velocity"}, kEmpty, kMidiKeyInSurface}},
        {"Oscillator", 0x05, make<QLOpOscillator>, {"QLOpOscillator", "Oscillator", "An oscillating waveform generator.  Available waveforms are SINE, SQUARE, SAWTOOTH, TRIANGLE.", 16, {"Frequency Signal"}, {"Output Signal"}, kEmpty, kOscillatorSurface}},
        {"Output", 0x06, make<QLOpOutput>, {"QLOpOutput", "Output", "A signal output for a patch.  Signal directed to this operator is what will be mixed and heard/seen.", 40, {"Mono Mix Input", "CH 0 Panned Mix Input", "CH 0 Left-Right Pan Pos", "CH 0 Unused", "CH 0 Unused"}, {}, kEmpty, kOutputSurface}, (1u << QLOpOutput::kInMono) | (1u << QLOpOutput::kInGroupSignal) | (1u << (QLOpOutput::kInGroupSignal + 4)) | (1u << (QLOpOutput::kInGroupSignal + 8)), 2, true, -1, [](QLOperator& op) { op.setPortCount(QLIODIR_INPUT, 13); }},
        {"Product", 0x07, make<QLOpProduct>, {"QLOpProduct", "Product", "Multiplies all of its inputs (by signal type) and directs" + std::string(52, ' ') + "the arithmetic product to its output.", 4, {"Product Input Signal #0 "}, {"Product Output Signal"}, kEmpty, kProductSurface}, kAllPorts, 2, true, -1, [](QLOperator& op) { op.setPortCount(QLIODIR_INPUT, 4); }},
        {"SignalShaper", 0x08, make<QLOpSignalShaper>, {"QLOpSignalShaper", "Signal Shaper", "A signal distortortion curve mapper.", 132, {"Input (index) Signal"}, {"Distorted Output Signal"}, kEmpty, kSignalShaperSurface}, 1u << QLOpSignalShaper::kInSignal},
        {"Sum", 0x09, make<QLOpSum>, {"QLOpSum", "Sum", "Adds all of its inputs (by signal type) and directs the arithmetic sum to its output.", 4, {"Mixer Input Signal #0 "}, {"Mixed Output Signal"}, kEmpty, kSumSurface}, kAllPorts, 2, true, -1, [](QLOperator& op) { op.setPortCount(QLIODIR_INPUT, 4); }},
        {"PassThrough", 0x0B, make<QLOpPassThrough>, {"QLOpWire", "Thru", "An inactive operator, which simply copies its input to its output", 0, {"Input Signal"}, {"Output Signal"}, kEmpty, kPassThroughSurface}, 1u << QLOpPassThrough::kInSignal},
        {"Input", 0x0C, make<QLOpInput>, {"QLOpInput", "Input", "Input audio signal from OS-routed sources.", 4, {}, {"Signal from Input"}, kEmpty, kInputSurface}, kAllPorts, 2, true, 2},
        {"EnvFollower", 0x0D, make<QLOpEnvFollower>, {"QLOpEnvFollower", "Env Follower", "An implementation of a positive value asignal amplitude envelope follower, varying decay time.", 8, {"Input Signal"}, {"Output Follower Signal"}, kNull, kEnvFollowerSurface}, 1u << QLOpEnvFollower::kInSignal},
        {"PitchTracker", 0x0E, make<QLOpPitchTracker>, {"QLOpPitchTracker", "Pitch Tracker", "Performs a frequency analysis of PCM input signal and generates" + std::string(53, ' ') + "a control value to represent the dominant frequency in Hz.", 0, {"Input Signal"}, {"Instant Pitch Value"}, kEmpty, kPitchTrackerSurface}},
        {"Biquad", 0x0F, make<QLOpBiquad>, {"QLOpBiquad", "Biquad", "Biquad IIR Filter", 4, {"Center Frequency ", "Q", "Unused", "Input Signal"}, {"Output Signal"}, kNull, kBiquadSurface}, 1u << QLOpBiquad::kInSignal},
        {"Exponential", 0x10, make<QLOpExponential>, {"QLOpExponential", "Exp-Env", "An exponential envelope generator/filter.", 56, {"Input Modulated Signal", "Input Trigger Signal"}, {"Output Modulated Signal", "Output Exponential Envelope"}, kNull, kExponentialSurface}, 1u << QLOpExponential::kInSignal},
        {"Sampler", 0x11, make<QLOpSampler>, {"QLOpSampler", "Sampler", "A signal sampler of variant time duration.", 8, {"Input Signal", "Input Record Trigger", "Input Loop Start Offset", "Input Loop Duration", "Input Playback Rate"}, {"Output Signal"}, kEmpty, kSamplerSurface}, 1u << QLOpSampler::kInSignal},
        {"Noise", 0x12, make<QLOpNoise>, {"QLOpNoise", "Noise", "A random signal source, which may be either brown or white noise pattern.", 8, {"Brownian Deviation", "Change Interval"}, {"Noise Signal"}, kEmpty, kNoiseSurface}, 0, 2, false},
        {"FreqTweaker", 0x13, make<QLOpFreqTweaker>, {"QLOpFreqTweaker", "Tweaker", "A signal tweak operator.", 4, {"Input Signal", "(Not Used)", "Stretch Factor"}, {"Tweaked Signal"}, kNull}, (1u << QLOpFreqTweaker::kInSignal) | (1u << QLOpFreqTweaker::kInSecond), 6},
        {"ValueSequencer", 0x14, make<QLOpValueSequencer>, {"QLOpValueSequencer", "Value Sequence", "A multistage triggered value sequencer.", 40, {"Step Trigger", "Quantization Factor", "Smoothing Factor", "Start Stage Offset", "End Stage Offset"}, {"Output Value", "Stage Counter"}, kEmpty, kValueSequencerSurface}},
        {"TimeSequencer", 0x15, make<QLOpTimeSequencer>, {"QLOpTimeSequencer", "Time Sequence", "A multistage triggered time interval sequencer.", 32, {"Rate Scalar", "Stage Start Offset", "Stage End Offset"}, {"Output Pulse", "Stage Counter"}, kEmpty, kTimeSequencerSurface}},
        {"SampleHold", 0x16, make<QLOpSampleHold>, {"QLOpSampleHold", "Sample Hold", "Sample Hold and Capture.", 4, {"Capture Signal", "Hold Trigger"}, {"Hold Value"}, kEmpty, kSampleHoldSurface}, 1u << QLOpSampleHold::kInCapture},
        {"PulseWidthModulator", 0x17, make<QLOpPulseWidthModulator>, {"QLOpPulseWidthModulator", "PWM", "Pulse Width Modulation Generator", 8, {"Frequency", "Pulse Width", "Modulator"}, {"Periodic Pulse"}, kEmpty, kPulseWidthModulatorSurface}},
        {"Router", 0x18, make<QLOpRouter>, {"QLOpRouter", "Router", "A multi-output signal router.", 12, {"Input Signal", "Route Address X", "Route Address Y", "Interval Scalar"}, {}, kEmpty, kRouterSurface, true}, 1u << QLOpRouter::kInSignal},
        {"Quethra", 0x19, make<QLOpQuethra>, {"QLOpQuethra", "Sound Color", "A vocal filter.", 16, {"Glottal Source", "Formant Map X", "Formant Map Y", "Articulation", "Reduction", "Formant Shift"}, {"Vocalized Signal"}, kNull, kQuethraSurface}, 1u << QLOpQuethra::kInSource},
        {"Gate", 0x1A, make<QLOpGate>, {"QLOpGate", "Gate", "An A/B continuous signal gate.", 4, {"Signal A", "Signal B", "A/B Mix Balance"}, {"Gate-mixed Signal"}, kEmpty, kGateSurface}, (1u << QLOpGate::kInSignalA) | (1u << QLOpGate::kInSignalB)},
        {"Smoother", 0x1B, make<QLOpSmoother>, {"QLOpSmoother", "Smoother", "Lowpass signal smoother", 4, {"Input Signal", "Smoothing Factor"}, {"Smoother Signal"}, kEmpty, kSmootherSurface}, 1u << QLOpSmoother::kInSignal},
    };
    return rows;
}

/** What every input carries when nothing is wrong: a square wave between 0.1 and 1 with a period
    of 64 samples, so control inputs read 1 and triggers rise four times a block. */
Block normalBlock()
{
    Block block(kFrames);
    for (int j = 0; j < kFrames; ++j)
        block[static_cast<std::size_t>(j)] = (j / 32) % 2 == 0 ? 1.0 : 0.1;
    return block;
}

/** The normal block with a bad value in it: filling it, or only its first sample. */
Block badBlock(double value, bool wholeBlock)
{
    Block block = normalBlock();
    if (wholeBlock)
        block.assign(kFrames, value);
    else
        block[0] = value;
    return block;
}

/** One operator of the row's class, shaped, bound to the variables and driven on every input. */
class QLConformanceRig
{
public:
    QLConformanceRig(const ClassRow& row, const QLRenderEngineAttributes* engine, QLTestControls& controls,
                     std::unique_ptr<QLOperator> made = nullptr)
        : fresh(made == nullptr),
          op(fresh ? row.makeOp(engine, QLSmartPtr<QLRiffPacker>()) : std::move(made)),
          inputCount(row.inputBlocks)
    {
        if (row.shape && fresh)   // a given operator keeps its own shape
            row.shape(*op);
        // Every input's parameter number names a variable at 0.95, so control paths multiply.
        for (int p = 0; p < op->getPortCount(QLIODIR_INPUT) && p < 16; ++p)
            op->setInputPortParamNum(p, p);
        op->setVariableControlValues(controls.vector());
        runner = std::make_unique<QLTestBlockRunner>(*op);
        runner->setInputCount(row.inputBlocks);
        for (int p = 0; p < inputs(); ++p)
            runner->setInput(p, normalBlock());
    }

    int inputs() const
    {
        const int n = inputCount >= 0 ? inputCount : op->getPortCount(QLIODIR_INPUT);
        return std::min(n, kMaxPorts);
    }

    /** Whether every output sample of the last block is finite and at most limit in magnitude. */
    bool outputsWithin(double limit = kSaneLevel) const
    {
        for (int port = 0; port < outputs(); ++port)
            for (double v : runner->output(port))
                if (!(std::fabs(v) <= limit))
                    return false;
        return true;
    }

    int outputs() const { return std::min(std::max(op->getPortCount(QLIODIR_OUTPUT), 0), kMaxPorts); }

    bool fresh;   // made here, not handed in
    std::unique_ptr<QLOperator> op;
    int inputCount;   // input blocks passed; -1: the operator's count
    std::unique_ptr<QLTestBlockRunner> runner;
};

class QLOperatorConformance : public ::testing::TestWithParam<ClassRow>
{
protected:
    QLOperatorConformance()
    {
        for (int v = 0; v < 16; ++v)
            controls.set(v, 0.95);
    }

    std::unique_ptr<QLConformanceRig> rig(std::unique_ptr<QLOperator> made = nullptr)
    {
        return std::make_unique<QLConformanceRig>(GetParam(), engine.get(), controls, std::move(made));
    }

    QLTestEngine engine;
    QLTestControls controls;
};

std::string rowName(const ::testing::TestParamInfo<ClassRow>& info)
{
    return info.param.name;
}

/** The labels of ports 0, 1, ... of one side, then the class's answer for the next port and for
    port -1. */
void expectPortLabels(const QLOperator& op, QLIODIR dir, const std::vector<std::string>& labels, Unlabelled unlabelled,
                      bool checkUnlabelled)
{
    const int count = static_cast<int>(labels.size());
    for (int port = 0; port < count; ++port)
    {
        const QLSmartPtr<QLString> label = op.getPortLabel(dir, port);
        ASSERT_TRUE(label) << port;
        EXPECT_EQ(labelText(label), labels[static_cast<std::size_t>(port)]) << port;
    }
    for (const int port : {count, -1})
    {
        if (!checkUnlabelled)
            break;
        const QLSmartPtr<QLString> label = op.getPortLabel(dir, port);
        if (unlabelled == Unlabelled::kNull)
        {
            EXPECT_FALSE(label) << port;
        }
        else
        {
            ASSERT_TRUE(label) << port;
            EXPECT_EQ(label->getLength(), 0) << port;
        }
    }
}

TEST_P(QLOperatorConformance, DefaultConstructionAnswersItsIdentity)
{
    const ClassRow& row = GetParam();
    const Identity& identity = row.identity;
    const auto op = row.makeOp(engine.get(), QLSmartPtr<QLRiffPacker>());
    EXPECT_EQ(op->getClassId(), 0x7B0000 + row.classNumber);
    ASSERT_NE(op->getClassName(), nullptr);
    EXPECT_STREQ(op->getClassName(), identity.className);
    EXPECT_STREQ(op->getOpShortName(), identity.shortName);
    EXPECT_EQ(std::string(op->getOpDescription()), identity.description);
    EXPECT_EQ(op->getStaticAttributesSize(), identity.recordSize);
    EXPECT_EQ(op->getStaticAttributes() == nullptr, identity.recordSize == 0);
    {
        SCOPED_TRACE("inputs");
        expectPortLabels(*op, QLIODIR_INPUT, identity.inputLabels, identity.unlabelled, true);
    }
    {
        SCOPED_TRACE("outputs");
        expectPortLabels(*op, QLIODIR_OUTPUT, identity.outputLabels, identity.unlabelled, !identity.outputLabelsBuilt);
    }
    for (int a = 0; a < op->getAttributeCount(); ++a)
    {
        SCOPED_TRACE(a);
        EXPECT_NE(op->getAttributeLabel(a), nullptr);
        EXPECT_NE(op->getAttributeType(a), 0);
    }
}

// Written, packed, parsed and read again: the second chunk is the first, byte for byte, before
// init and after blocks have run.
TEST_P(QLOperatorConformance, ChunkReadsBackIntoTheSameBytes)
{
    auto r = rig();
    for (const bool afterBlocks : {false, true})
    {
        SCOPED_TRACE(afterBlocks);
        if (afterBlocks)
        {
            r->op->init(1);
            r->runner->runBlocks(3);
        }
        const std::vector<std::uint8_t> packed = packChunk(r->op->getRiff());
        const auto read = GetParam().makeOp(engine.get(), parseChunk(packed));
        EXPECT_EQ(read->getHandle(), r->op->getHandle());
        EXPECT_EQ(packChunk(read->getRiff()), packed);
    }
}

// The copy is made mid-stream; where the class is deterministic it plays exactly what its
// source plays. Then the source is deleted and the copy goes on through blocks, a chunk, a reset
// and a new init: anything it still shared with the source is a use after free.
TEST_P(QLOperatorConformance, CopySharesNothingAndPlaysOnFromTheSourceState)
{
    const ClassRow& row = GetParam();
    auto source = rig();
    source->op->init(1);
    source->runner->runBlocks(3);
    auto copy = rig(std::unique_ptr<QLOperator>(source->op->ptrCopy()));
    ASSERT_STREQ(copy->op->getClassName(), source->op->getClassName());
    EXPECT_NE(copy->op->getHandle(), source->op->getHandle());
    for (int block = 0; block < 2; ++block)
    {
        source->runner->runBlock();
        copy->runner->runBlock();
        for (int port = 0; port < copy->outputs() && row.deterministic; ++port)
        {
            EXPECT_EQ(copy->runner->output(port), source->runner->output(port)) << block << " " << port;
        }
    }
    source.reset();
    copy->runner->runBlocks(2);
    EXPECT_TRUE(copy->op->getRiff()->getValid());
    copy->op->reset();
    copy->runner->runBlock();
    copy->op->init(0);
    copy->op->init(1);
    copy->runner->runBlocks(2);
    EXPECT_TRUE(copy->outputsWithin());

    // A copy of an operator that was never initialised is initialised on its own.
    auto fresh = rig();
    auto freshCopy = rig(std::unique_ptr<QLOperator>(fresh->op->ptrCopy()));
    fresh.reset();
    freshCopy->op->init(1);
    freshCopy->runner->runBlocks(2);
    EXPECT_TRUE(freshCopy->outputsWithin());
}

// From the first block after init(1), and after a reset.
TEST_P(QLOperatorConformance, BlocksAllocateNothing)
{
    auto r = rig();
    r->op->init(1);
    EXPECT_EQ(allocationsDuring([&] { r->runner->runBlocks(4); }), 0);
    r->op->reset();
    EXPECT_EQ(allocationsDuring([&] { r->runner->runBlocks(2); }), 0);
}

// Every attribute at each end of its range (continuous: the start and the last double below the
// end; integer: the start and the last value; enumeration: each choice; boolean: both), one at a
// time while the operator runs: the output stays finite and within kSaneLevel.
TEST_P(QLOperatorConformance, EveryAttributeAtItsExtremesPlaysSaneOutput)
{
    auto probe = rig();
    const int count = probe->op->getAttributeCount();
    for (int a = 0; a < count; ++a)
    {
        std::vector<std::function<int(QLOperator&)>> settings;
        const QLParameterType type = probe->op->getAttributeType(a);
        if (type == QLPARAM_CONTINUOUS)
        {
            const QLFRange range = probe->op->getAttributeFloatRange(a);
            const double end = range.start + range.length;
            for (const double v : {range.start, std::nextafter(end, range.start)})
                settings.push_back([a, v](QLOperator& op) { return op.setAttributeContinuousValue(a, v); });
        }
        else if (type == QLPARAM_INTEGER)
        {
            const QLIRange range = probe->op->getAttributeIntegerRange(a);
            for (const std::int64_t v : {range.start, range.start + range.length - 1})
                settings.push_back([a, v](QLOperator& op) { return op.setAttributeIntegerValue(a, static_cast<int>(v)); });
        }
        else if (type == QLPARAM_ENUMERATION)
        {
            for (int i = 0; i < probe->op->getAttributeEnumCount(a); ++i)
                settings.push_back([a, i](QLOperator& op) { return op.setAttributeEnumValue(a, i); });
        }
        else if (type == QLPARAM_BOOLEAN)
        {
            for (const std::uint8_t v : {0, 1})
                settings.push_back([a, v](QLOperator& op) { return op.setAttributeBooleanValue(a, v); });
        }
        for (std::size_t k = 0; k < settings.size(); ++k)
        {
            SCOPED_TRACE("attribute " + std::to_string(a) + " extreme " + std::to_string(k));
            auto r = rig();
            r->op->init(1);
            r->runner->runBlock();
            EXPECT_EQ(settings[k](*r->op), 1);
            for (int b = 0; b < 4; ++b)
            {
                r->runner->runBlock();
                EXPECT_TRUE(r->outputsWithin()) << "block " << b;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, QLOperatorConformance, ::testing::ValuesIn(classRows()), rowName);

// Every class of the list the factory registers from has its row here, made by its own class.
TEST(QLOperatorConformanceRows, EveryListedClassHasItsRow)
{
    QLTestEngine engine;
    const std::vector<ClassRow>& rows = classRows();
    QLOperatorClasses::forEach([&engine, &rows](auto c) {
        using Op = typename decltype(c)::type;
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [](const ClassRow& r) { return r.classNumber == Op::kClassNumber; });
        ASSERT_NE(row, rows.end()) << Op::kClassName << " has no conformance row";
        EXPECT_STREQ(row->makeOp(engine.get(), QLSmartPtr<QLRiffPacker>())->getClassName(), Op::kClassName);
    });
    EXPECT_EQ(rows.size(), QLOperatorClasses::kCount);
}

//==== ports and attributes ====

/** The rows that state their ports and attributes. */
std::vector<ClassRow> rowsWithSurface()
{
    std::vector<ClassRow> rows;
    for (const ClassRow& row : classRows())
        if (row.identity.surface)
            rows.push_back(row);
    return rows;
}

/** A getter's text against the row's: both null, or the same characters. */
void expectText(const char* answered, const char* expected)
{
    if (expected == nullptr)
    {
        EXPECT_EQ(answered, nullptr);
    }
    else
    {
        EXPECT_STREQ(answered, expected);
    }
}

const QLParameterType kSetterTypes[] = {QLPARAM_INTEGER, QLPARAM_CONTINUOUS, QLPARAM_ENUMERATION,
                                        QLPARAM_BOOLEAN, QLPARAM_FLOAT_ARRAY, QLPARAM_BREAKPOINTS};

/** Calls the setter of the type with a value such an attribute could take. */
int callSetter(QLOperator& op, QLParameterType type, int a)
{
    static const double values[4] = {0.25, 0.25, 0.5, 0.5};
    switch (type)
    {
    case QLPARAM_INTEGER: return op.setAttributeIntegerValue(a, 1);
    case QLPARAM_CONTINUOUS: return op.setAttributeContinuousValue(a, 0.5);
    case QLPARAM_ENUMERATION: return op.setAttributeEnumValue(a, 0);
    case QLPARAM_BOOLEAN: return op.setAttributeBooleanValue(a, 1);
    case QLPARAM_FLOAT_ARRAY: return op.setAttributeFloatArrayValues(a, 2, values);
    case QLPARAM_BREAKPOINTS: return op.setAttributeBreakptValues(a, 2, values);
    default: return 0;
    }
}

int otherTypeAnswer(const OtherTypeSetters& setters, QLParameterType type)
{
    switch (type)
    {
    case QLPARAM_INTEGER: return setters.integer;
    case QLPARAM_CONTINUOUS: return setters.continuous;
    case QLPARAM_ENUMERATION: return setters.enumeration;
    case QLPARAM_BOOLEAN: return setters.boolean;
    case QLPARAM_FLOAT_ARRAY: return setters.floatArray;
    case QLPARAM_BREAKPOINTS: return setters.breakpoints;
    default: return 0;
    }
}

std::vector<std::uint8_t> recordBytes(QLOperator& op)
{
    const auto* bytes = static_cast<const std::uint8_t*>(op.getStaticAttributes());
    return bytes != nullptr ? std::vector<std::uint8_t>(bytes, bytes + op.getStaticAttributesSize())
                            : std::vector<std::uint8_t>();
}

class QLOperatorPortsAndAttributes : public ::testing::TestWithParam<ClassRow>
{
protected:
    QLTestEngine engine;
};

// Ports from -1 to one past the inputs; attribute indices from -1 to one past the rows: what
// the row states, or the class's answer where no attribute of the asked type stands. A setter
// of another type gives the class's answer and leaves the record as it was.
TEST_P(QLOperatorPortsAndAttributes, AnswerWhatTheRowStates)
{
    const ClassRow& row = GetParam();
    const Surface& surface = *row.identity.surface;
    const auto op = row.makeOp(engine.get(), QLSmartPtr<QLRiffPacker>());
    EXPECT_EQ(op->getPortCount(QLIODIR_OUTPUT), surface.outputs);
    EXPECT_EQ(op->getPortCount(QLIODIR_INPUT), surface.inputs);
    EXPECT_EQ(op->getPortCountMalleable(QLIODIR_INPUT), surface.malleableInputs ? 1 : 0);
    EXPECT_EQ(op->getPortCountMalleable(QLIODIR_OUTPUT), 0);
    for (int port = -1; port <= surface.inputs; ++port)
    {
        const bool input = port >= 0 && port < surface.inputs;
        const bool scaled = input ? ((surface.scaledInputs >> port) & 1u) != 0 : surface.scaledBeyond;
        EXPECT_EQ(op->getUsesPortScalar(port), scaled ? 1 : 0) << "port " << port;
    }

    const int rows = static_cast<int>(surface.attributes.size());
    EXPECT_EQ(op->getAttributeCount(), surface.listed ? rows : 0);
    const std::vector<std::uint8_t> defaults = recordBytes(*op);
    for (int a = -1; a <= rows; ++a)
    {
        SCOPED_TRACE("attribute " + std::to_string(a));
        const AttributeRow* attribute =
            (a >= 0 && a < rows) ? &surface.attributes[static_cast<std::size_t>(a)] : nullptr;
        const QLParameterType type = attribute != nullptr ? attribute->type : static_cast<QLParameterType>(0);
        expectText(op->getAttributeLabel(a), attribute != nullptr ? attribute->label : nullptr);
        expectText(op->getAttributeDescription(a), attribute != nullptr ? attribute->description : nullptr);
        EXPECT_EQ(op->getAttributeType(a), type);

        const bool continuous = type == QLPARAM_CONTINUOUS;
        EXPECT_EQ(op->getAttributeFloatRange(a).start, continuous ? attribute->start : 0.0);
        EXPECT_EQ(op->getAttributeFloatRange(a).length, continuous ? attribute->span : 0.0);
        EXPECT_EQ(op->getAttribFloatSkewed(a), (continuous && attribute->skewed) ? 1 : 0);
        EXPECT_EQ(op->getAttribFloatSkewCenter(a), continuous ? attribute->skewCenter : -1.0);
        const bool integer = type == QLPARAM_INTEGER;
        EXPECT_EQ(op->getAttributeIntegerRange(a).start,
                  integer ? static_cast<std::int64_t>(attribute->start) : surface.integerRangeStart);
        EXPECT_EQ(op->getAttributeIntegerRange(a).length, integer ? static_cast<std::int64_t>(attribute->span) : 0);

        const bool enumeration = type == QLPARAM_ENUMERATION;
        const int choices = enumeration ? static_cast<int>(attribute->choices.size()) : 0;
        EXPECT_EQ(op->getAttributeEnumCount(a), enumeration ? choices : surface.enumCount);
        for (int i = -1; i <= choices + 1; ++i)
        {
            SCOPED_TRACE("choice " + std::to_string(i));
            const bool chosen = i >= 0 && i < choices;
            EXPECT_EQ(op->getAttributeEnumKey(a, i), chosen ? i + 1 : (enumeration ? surface.outsideKey : 0));
            expectText(op->getAttributeEnumLabel(a, i),
                       chosen ? attribute->choices[static_cast<std::size_t>(i)].c_str() : nullptr);
        }

        const double value = attribute != nullptr ? attribute->value : 0.0;
        EXPECT_EQ(op->getAttributeFloatValue(a), continuous ? value : 0.0);
        EXPECT_EQ(op->getAttributeIntegerValue(a), integer ? static_cast<int>(value) : surface.integerValue);
        EXPECT_EQ(op->getAttributeEnumValue(a), enumeration ? static_cast<int>(value) : 0);
        EXPECT_EQ(op->getAttributeBooleanValue(a), type == QLPARAM_BOOLEAN ? static_cast<int>(value) : 0);

        for (const QLParameterType setter : kSetterTypes)
        {
            if (setter == type)
                continue;
            SCOPED_TRACE("setter of type " + std::to_string(setter));
            const auto fresh = row.makeOp(engine.get(), QLSmartPtr<QLRiffPacker>());
            EXPECT_EQ(callSetter(*fresh, setter, a), otherTypeAnswer(surface.setters, setter));
            EXPECT_EQ(recordBytes(*fresh), defaults);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, QLOperatorPortsAndAttributes, ::testing::ValuesIn(rowsWithSurface()), rowName);

//==== bad values ====

struct BadValue
{
    const char* name;
    double value;
};

const BadValue kBadValues[] = {{"Nan", kNaN}, {"PlusInfinity", kInf}, {"MinusInfinity", -kInf}, {"Huge", 1e30}, {"MinusHuge", -1e30}, {"Largest", kLargest}, {"MinusLargest", -kLargest}};

class QLOperatorBadValues : public ::testing::TestWithParam<ClassRow>
{
protected:
    QLOperatorBadValues()
    {
        for (int v = 0; v < 16; ++v)
            controls.set(v, 0.95);
    }

    const ClassRow& row() const { return GetParam(); }

    std::unique_ptr<QLConformanceRig> rig(std::unique_ptr<QLOperator> made = nullptr)
    {
        return std::make_unique<QLConformanceRig>(row(), engine.get(), controls, std::move(made));
    }

    /** Runs blocks and answers the first one whose output is not finite or beyond limit, or -1. */
    static int firstBadBlock(QLConformanceRig& r, int blocks, double limit = kSaneLevel)
    {
        int first = -1;
        for (int b = 0; b < blocks; ++b)
        {
            r.runner->runBlock();
            if (first < 0 && !r.outputsWithin(limit))
                first = b;
        }
        return first;
    }

    /** An operator of the row's class loaded from a chunk whose 'attr' holds bytes. */
    std::unique_ptr<QLOperator> withRecord(const std::vector<std::uint8_t>& bytes)
    {
        const auto source = row().makeOp(engine.get(), QLSmartPtr<QLRiffPacker>());
        return row().makeOp(engine.get(), withChild(source->getRiff(), QLOperator::kChunkAttr,
                                                    dataChunk(QLOperator::kChunkAttr, bytes)));
    }

    /** The size of the row's record; 16 bytes of stray 'attr' data for a class without one,
        which must ignore them. */
    std::size_t recordSize() const
    {
        const auto size = row().makeOp(engine.get(), QLSmartPtr<QLRiffPacker>())->getStaticAttributesSize();
        return size > 0 ? static_cast<std::size_t>(size) : 16;
    }

    QLTestEngine engine;
    QLTestControls controls;
};

// The bad value fills one input's block (then its first sample alone) for two blocks, then the
// input is normal again. A control input never lets it through; a signal input may while it
// lasts, and the output is finite again within the row's settle blocks.
TEST_P(QLOperatorBadValues, OnEveryInputSample)
{
    const int inputs = rig()->inputs();
    for (const BadValue& value : kBadValues)
        for (int port = 0; port < inputs; ++port)
            for (const bool wholeBlock : {true, false})
            {
                SCOPED_TRACE(std::string(value.name) + " on input " + std::to_string(port)
                             + (wholeBlock ? ", whole block" : ", first sample"));
                auto r = rig();
                r->op->init(1);
                r->runner->runBlocks(2);
                r->runner->setInput(port, badBlock(value.value, wholeBlock));
                const bool signal = (row().signalInputs & (1u << port)) != 0;
                const int during = firstBadBlock(*r, 2);
                if (!signal)
                {
                    EXPECT_EQ(during, -1) << "a control input let the value through";
                }
                r->runner->setInput(port, normalBlock());
                r->runner->runBlocks(row().settleBlocks);
                // A huge signal may take its time to fade through a slow filter or a glide; it
                // must not leave anything that is not a number.
                EXPECT_EQ(firstBadBlock(*r, 2, signal ? kLargest : kSaneLevel), -1)
                    << "still bad once the input is normal";
            }
}

// Whatever bad values a class was fed, its state must not keep them: from the second block of
// finite input on, every output sample is finite, whether the value filled the input's blocks
// or only one sample. Then every input holds the normal block's low value, so triggers stop and
// what a class recorded, held, delayed or spread over spectral frames is what it plays: once
// right after the bad blocks (the last capture is bad) and once after normal blocks (a
// recording holds the bad ones amid normal ones).
TEST_P(QLOperatorBadValues, RecoversWithinOneBlockOfFiniteInput)
{
    constexpr int kBadBlocks = 3;
    constexpr int kHeldBlocks = 64;
    const int inputs = rig()->inputs();
    for (const BadValue& value : kBadValues)
        for (int port = 0; port < inputs; ++port)
            for (const bool wholeBlock : {true, false})
                for (const int normalBlocks : {0, 16})
                {
                    SCOPED_TRACE(std::string(value.name) + " on input " + std::to_string(port)
                                 + (wholeBlock ? ", whole blocks, " : ", first sample, ")
                                 + std::to_string(normalBlocks) + " normal blocks after");
                    auto r = rig();
                    r->op->init(1);
                    r->runner->runBlocks(2);
                    r->runner->setInput(port, badBlock(value.value, wholeBlock));
                    r->runner->runBlocks(kBadBlocks);
                    r->runner->setInput(port, normalBlock());
                    int first = -1;
                    for (int b = 0; b <= normalBlocks + kHeldBlocks && first < 0; ++b)
                    {
                        if (b == normalBlocks)
                            for (int p = 0; p < inputs; ++p)
                                r->runner->setInput(p, Block(kFrames, normalBlock().back()));
                        r->runner->runBlock();
                        if (b > 0 && !r->outputsWithin(kLargest))
                            first = b;
                    }
                    EXPECT_EQ(first, -1) << "not finite " << first << " blocks after the first finite one";
                }
}

// A stored port scalar is part of the patch: on a control input it must not make the output
// non-finite; on a signal input it scales the signal for as long as it stands.
TEST_P(QLOperatorBadValues, OnEveryPortScalar)
{
    const int inputs = std::min(rig()->op->getPortCount(QLIODIR_INPUT), kMaxPorts);
    for (const BadValue& value : kBadValues)
        for (int port = 0; port < inputs; ++port)
        {
            SCOPED_TRACE(std::string(value.name) + " on input " + std::to_string(port));
            auto r = rig();
            r->op->setInputPortScalar(port, value.value);
            r->op->init(1);
            const int during = firstBadBlock(*r, 3);
            if ((row().signalInputs & (1u << port)) == 0)
            {
                EXPECT_EQ(during, -1);
            }
        }
}

// Every attribute gets the bad value through its own setter while the operator runs (the voice
// changes attributes between blocks); whatever the setter answers, the output stays finite and
// the record reads back the same.
TEST_P(QLOperatorBadValues, ThroughEveryAttributeSetter)
{
    const int count = rig()->op->getAttributeCount();
    for (const BadValue& value : kBadValues)
        for (int a = 0; a < count; ++a)
        {
            SCOPED_TRACE(std::string(value.name) + " on attribute " + std::to_string(a));
            auto r = rig();
            r->op->init(1);
            r->runner->runBlock();
            const double v = value.value;
            const int whole =
                std::isnan(v) ? 0 : (v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min());
            std::vector<double> values(128, v);
            switch (r->op->getAttributeType(a))
            {
            case QLPARAM_CONTINUOUS:
                r->op->setAttributeContinuousValue(a, v);
                break;
            case QLPARAM_INTEGER:
                r->op->setAttributeIntegerValue(a, whole);
                break;
            case QLPARAM_ENUMERATION:
                r->op->setAttributeEnumValue(a, whole);
                break;
            case QLPARAM_BOOLEAN:
                r->op->setAttributeBooleanValue(a, 255);
                break;
            case QLPARAM_FLOAT_ARRAY:
                for (const int n : {-1, 0, 1, 16, 64})
                    r->op->setAttributeFloatArrayValues(a, n, values.data());
                break;
            case QLPARAM_BREAKPOINTS:
                for (const int n : {-1, 0, 1, 2, 16, 64})
                    r->op->setAttributeBreakptValues(a, n, values.data());
                break;
            default:
                ADD_FAILURE() << "unknown attribute type";
            }
            EXPECT_EQ(firstBadBlock(*r, 3), -1);
            const std::vector<std::uint8_t> packed = packChunk(r->op->getRiff());
            EXPECT_EQ(packChunk(row().makeOp(engine.get(), parseChunk(packed))->getRiff()), packed);
        }
}

// A stored record whose every 8-byte slot holds the bad value as a double loads, folds and
// plays finite output.
TEST_P(QLOperatorBadValues, InEveryStoredRecordField)
{
    const std::size_t size = recordSize();
    for (const BadValue& value : kBadValues)
    {
        SCOPED_TRACE(value.name);
        std::vector<std::uint8_t> bytes(size, 0xFF);
        for (std::size_t at = 0; at + sizeof value.value <= size; at += sizeof value.value)
            std::memcpy(bytes.data() + at, &value.value, sizeof value.value);
        auto r = rig(withRecord(bytes));
        r->op->init(1);
        EXPECT_EQ(firstBadBlock(*r, 3), -1);
    }
}

// Integer fields and keys at their extremes, in every 4-byte slot of the record.
TEST_P(QLOperatorBadValues, IntegersAtTheirExtremesInEveryStoredRecordField)
{
    const std::size_t size = recordSize();
    for (const std::int32_t v : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                 std::int32_t{-1}, std::int32_t{0}})
    {
        SCOPED_TRACE(v);
        std::vector<std::uint8_t> bytes(size, 0);
        for (std::size_t at = 0; at + sizeof v <= size; at += sizeof v)
            std::memcpy(bytes.data() + at, &v, sizeof v);
        auto r = rig(withRecord(bytes));
        r->op->init(1);
        EXPECT_EQ(firstBadBlock(*r, 3), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, QLOperatorBadValues, ::testing::ValuesIn(classRows()), rowName);

}   // namespace operator_conformance_test
}   // namespace quorlane
