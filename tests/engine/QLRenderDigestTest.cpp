// Pins the exact bits the render path produces. Each row loads a patch into an engine brought
// up as the plug-in does it, plays a fixed script of host blocks (with notes, gain moves and
// hostile host input where the row says so) and compares two digests against values recorded
// from the render code as it stood before any speed work: one of the host's float output, one
// of the renderer's double mix (taken by a mix observer, before the float conversion can hide
// a difference in the last bits). Speed changes to the render path must keep every row green;
// a row that changes means the output changed, not that the digest needs recording again.
// Recorded again on purpose where the output was meant to change: the rows at 48 kHz when the
// renderer's DC filter began to keep its corner at every rate (those at 44.1 kHz stayed), and
// the rows with hostile host input when NaN and infinities in it became silence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <numbers>
#include <string>
#include <vector>

#include "core/QLRandom.h"
#include "engine/QLPatchRenderer.h"
#include "engine/QLRendererManager.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpSum.h"
#include "tests/engine/QLRenderEngineTestSupport.h"

namespace quorlane {
namespace render_digest_test {

constexpr double kRate = 48000.0;
constexpr int kTotalFrames = 12000;   // a quarter second: past the Output's rise and a few note changes
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

/** 64-bit FNV-1a over bytes: any changed bit changes the digest. */
struct QLDigest
{
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(const void* bytes, std::size_t count)
    {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        for (std::size_t i = 0; i < count; ++i)
        {
            value ^= p[i];
            value *= 0x100000001b3ull;
        }
    }
    /** The renderer's mix observer: digests each block of doubles it is shown (the renderer
        passes the block's size in bytes). */
    static void observe(void* user, std::int64_t, const void*, const void*, const void* samples, std::int32_t bytes)
    {
        static_cast<QLDigest*>(user)->add(samples, static_cast<std::size_t>(std::max(bytes, 0)));
    }
};

/** What the host feeds channel 0 (channel 1 is silent). */
enum class QLHostInput
{
    kSilence,
    kTone,      // a 300 Hz sine at half scale
    kHostile,   // the tone with -0.0, NaN, +-inf, 1e30, a subnormal and full-scale steps mixed in
};

float hostSample(QLHostInput kind, int frame, double rate)
{
    if (kind == QLHostInput::kSilence)
        return 0.0f;
    const float tone = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 300.0 * frame / rate));
    if (kind == QLHostInput::kTone)
        return tone;
    // Runs of hostile values at irregular places, so they land at every offset of a block.
    constexpr float kInfF = std::numeric_limits<float>::infinity();
    static const float kHostile[] = {-0.0f, std::numeric_limits<float>::quiet_NaN(), kInfF, -kInfF, 1e30f, -1e30f,
                                     1e-40f, 1.0f, -1.0f};
    const int slot = frame % 997;
    if (slot < 9)
        return kHostile[slot];
    return tone;
}

/** Calls the row's script may make between host blocks. */
struct QLDigestScript
{
    QLEngineHarness& h;
    int from;   // first frame of the host block about to be rendered
    int to;     // one past its last frame
    /** True for the one host block that starts at or contains frame t. */
    bool at(int t) const { return from <= t && t < to; }
    std::uint16_t knob()
    {
        std::uint16_t id = 0;
        std::uint8_t active = 0;
        h.e().getRendererVariableInfo(h.renderer, 0, &id, &active);
        return id;
    }
    std::uint16_t rendererVolume()
    {
        std::uint16_t id = 0;
        h.e().getRendererGainControlHandle(h.renderer, &id);
        return id;
    }
    std::uint16_t mainGain()
    {
        std::uint16_t id = 0;
        h.e().getMainGainControlHandle(&id);
        return id;
    }
};

struct QLDigestCase
{
    const char* name;
    std::function<std::vector<std::uint8_t>(const QLRenderEngineAttributes*)> patch;
    int hostBlock;
    QLHostInput input;
    std::function<void(QLDigestScript&)> script;   // may be empty
    int voices;                                    // above 1: the renderer plays in poly mode
    std::uint64_t hostDigest;
    std::uint64_t mixDigest;
    double rate = kRate;   // host and engine rate

    friend void PrintTo(const QLDigestCase& c, std::ostream* os) { *os << c.name; }
};

//==== patches ====

int addOscillator(QLPatchBuilder& b, int frequencySource, int waveform = 0)
{
    const int osc = b.add(QLOpOscillator::kClassId);
    b.op(osc).setAttributeEnumValue(QLOpOscillator::kAttrFunctionType, waveform);
    b.connect(frequencySource, 0, osc, QLOpOscillator::kInFrequency);
    return osc;
}

/** Oscillators at the frequencies that take the rare paths (0, -0.0, NaN, +-inf, huge, tiny,
    negative, at and past the rate), on every offered table, summed at 0.1 each. */
std::vector<std::uint8_t> edgeFrequencies(const QLRenderEngineAttributes* engine)
{
    const double hz[] = {0.0, -0.0, kNaN, kInf, -kInf, 1e300, -1e300, 1e-300, -440.0, 24000.0, 47999.9, 48000.0,
                         96000.5, 2147483648.0};
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int sum = b.add(QLOpSum::kClassId);
    const int count = static_cast<int>(std::size(hz));
    b.op(sum).setPortCount(QLIODIR_INPUT, count);
    for (int k = 0; k < count; ++k)
    {
        b.connect(addOscillator(b, addConstant(b, hz[k]), k % QLOpOscillator::kOfferedWaveforms), 0, sum, k);
        b.op(sum).setInputPortScalar(k, 0.1);
    }
    b.connect(sum, QLOpSum::kOutMix, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** The host input scaled by 1000 as an oscillator's frequency (mapped to variable 0, so the
    knob ramps its scalar), into the Output's mono input; the host input itself into the
    Output's first group, panned by a slow sine. */
std::vector<std::uint8_t> hostDrivenOscillator(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int in = b.add(QLOpInput::kClassId);
    const int scaled = b.add(QLOpProduct::kClassId);
    b.op(scaled).setPortCount(QLIODIR_INPUT, 2);
    b.connect(in, QLOpInput::kOutSignal, scaled, 0).connect(addConstant(b, 1000.0), 0, scaled, 1);
    const int osc = addOscillator(b, scaled, 1);
    b.mapInput(osc, QLOpOscillator::kInFrequency, 0).variable(0, "Pitch", "pitch scale");
    const int pan = addOscillator(b, addConstant(b, 3.0));
    b.connect(osc, QLOpOscillator::kOutSignal, out, QLOpOutput::kInMono)
        .connect(in, QLOpInput::kOutSignal, out, QLOpOutput::kInGroupSignal)
        .connect(pan, QLOpOscillator::kOutSignal, out, QLOpOutput::kInGroupPan);
    return b.bytes();
}

/** A 3 Hz sine x 2000 as the frequency of a second oscillator, so its step swings through 0
    and negative; the knob (variable 0) scales that frequency. */
std::vector<std::uint8_t> frequencyModulation(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int lfo = addOscillator(b, addConstant(b, 3.0));
    const int depth = b.add(QLOpProduct::kClassId);
    b.op(depth).setPortCount(QLIODIR_INPUT, 2);
    b.connect(lfo, 0, depth, 0).connect(addConstant(b, 2000.0), 0, depth, 1);
    const int carrier = addOscillator(b, depth, 2);
    b.mapInput(carrier, QLOpOscillator::kInFrequency, 0).variable(0, "Depth", "modulation depth");
    b.connect(carrier, QLOpOscillator::kOutSignal, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** A 440 Hz sine x 4 into the Output: well above the limiter's threshold. */
std::vector<std::uint8_t> loudTone(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int loud = b.add(QLOpProduct::kClassId);
    b.op(loud).setPortCount(QLIODIR_INPUT, 2);
    b.connect(addOscillator(b, addConstant(b, 440.0)), 0, loud, 0).connect(addConstant(b, 4.0), 0, loud, 1);
    b.connect(loud, QLOpProduct::kOutProduct, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** The host input raised to the tenth power into the Output: the hostile input's 1e30 becomes
    1e300 and infinity, its tone subnormal. */
std::vector<std::uint8_t> hostInputPowers(const QLRenderEngineAttributes* engine)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int in = b.add(QLOpInput::kClassId);
    const int power = b.add(QLOpProduct::kClassId);
    b.op(power).setPortCount(QLIODIR_INPUT, 10);
    for (int port = 0; port < 10; ++port)
        b.connect(in, QLOpInput::kOutSignal, power, port);
    b.connect(power, QLOpProduct::kOutProduct, out, QLOpOutput::kInMono);
    return b.bytes();
}

/** A 440 Hz sawtooth through a low-pass biquad, its corner fixed (sweep false) or swept by a
    2 Hz sine between 500 and 3500 Hz, Q 0.7. */
std::function<std::vector<std::uint8_t>(const QLRenderEngineAttributes*)> biquad(bool sweep)
{
    return [sweep](const QLRenderEngineAttributes* engine) {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int filter = b.add(QLOpBiquad::kClassId);
        b.op(filter).setAttributeEnumValue(QLOpBiquad::kAttrFilterType, kBiquadLowPass - 1);
        int corner = addConstant(b, 1000.0);
        if (sweep)
        {
            corner = b.add(QLOpSum::kClassId);
            b.op(corner).setPortCount(QLIODIR_INPUT, 2);
            b.connect(addOscillator(b, addConstant(b, 2.0)), 0, corner, 0)
                .connect(addConstant(b, 2000.0), 0, corner, 1);
            b.op(corner).setInputPortScalar(0, 1500.0);
        }
        b.connect(corner, 0, filter, QLOpBiquad::kInCenterFreq)
            .connect(addConstant(b, 0.7), 0, filter, QLOpBiquad::kInQ)
            .connect(addOscillator(b, addConstant(b, 440.0), 1), 0, filter, QLOpBiquad::kInSignal)
            .connect(filter, QLOpBiquad::kOutSignal, out, QLOpOutput::kInMono);
        return b.bytes();
    };
}

std::function<std::vector<std::uint8_t>(const QLRenderEngineAttributes*)> chain(int operators)
{
    return [operators](const QLRenderEngineAttributes* engine) {
        return QLEngineTestPatches::oscillatorChain(engine, operators);
    };
}

//==== scripts ====

/** Three overlapping notes, one released, the renderer's volume and the main gain moved. */
void playNotes(QLDigestScript& s)
{
    if (s.at(0))
    {
        s.h.e().setControllerValue(s.h.findControl("Pitch"), 0.5);
        s.h.e().sendAllChanMidiNoteOn(60, 1.0);
    }
    if (s.at(1500))
        s.h.e().sendAllChanMidiNoteOn(64, 0.6);
    if (s.at(3000))
        s.h.e().sendAllChanMidiNoteOn(67, 0.3);
    if (s.at(4500))
        s.h.e().sendAllChanMidiNoteOff(60);
    if (s.at(6000))
        s.h.e().setControllerValue(s.rendererVolume(), 0.3);
    if (s.at(8000))
        s.h.e().setControllerValue(s.mainGain(), 0.7);
    if (s.at(9000))
        s.h.e().sendAllChanMidiNoteOff(64);
}

/** The knob at full, then moved in steps, so the mapped input's scalar ramps. */
void moveKnob(QLDigestScript& s)
{
    const double positions[] = {1.0, 0.25, 0.8, 0.0, 0.6};
    for (int k = 0; k < 5; ++k)
        if (s.at(k * 2400))
            s.h.e().setControllerValue(s.knob(), positions[k]);
}

/** The renderer's volume moved down and back, the main gain halved. */
void moveGains(QLDigestScript& s)
{
    if (s.at(3000))
        s.h.e().setControllerValue(s.rendererVolume(), 0.25);
    if (s.at(6000))
        s.h.e().setControllerValue(s.rendererVolume(), 1.0);
    if (s.at(7000))
        s.h.e().setControllerValue(s.mainGain(), 0.5);
}

//==== running a row ====

struct QLDigests
{
    std::uint64_t host = 0;
    std::uint64_t mix = 0;
    bool loaded = false;
};

QLDigests renderRow(const std::function<std::vector<std::uint8_t>(const QLRenderEngineAttributes*)>& patch,
                    int hostBlock, QLHostInput input, const std::function<void(QLDigestScript&)>& script, int voices,
                    double rate = kRate)
{
    QLDigests result;
    QLRandom::getInstance()->setSeed(2026);   // the noise class draws from the shared generator
    QLEngineHarness h(rate, 256, false, voices);
    if (!h.ok)
        return result;
    if (voices > 1)
        h.e().getRendererManager()->getRenderer(h.renderer)->setMode(QLRENDERMODE_POLY);
    if (h.pumpLoad(patch(h.settings())) != QLRESULT_OK)
        return result;
    result.loaded = true;
    QLDigest host;
    QLDigest mix;
    QLRendererManager* manager = h.e().getRendererManager();
    manager->registerInternalSignalExtractor(h.renderer, -1, 0, QLIODIR_OUTPUT, 0, &QLDigest::observe, &mix);
    std::vector<float> in(static_cast<std::size_t>(hostBlock));
    for (int from = 0; from < kTotalFrames; from += hostBlock)
    {
        if (script)
        {
            QLDigestScript s{h, from, from + hostBlock};
            script(s);
        }
        for (int k = 0; k < hostBlock; ++k)
            in[static_cast<std::size_t>(k)] = hostSample(input, from + k, rate);
        h.pushPull(in, hostBlock);
        host.add(h.output[0].data(), static_cast<std::size_t>(hostBlock) * sizeof(float));
        host.add(h.output[1].data(), static_cast<std::size_t>(hostBlock) * sizeof(float));
    }
    result.host = host.value;
    result.mix = mix.value;
    return result;
}

std::string hex(std::uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(v));
    return text;
}

class QLRenderDigest : public ::testing::TestWithParam<QLDigestCase>
{
};

TEST_P(QLRenderDigest, OutputIsBitIdenticalToTheRecordedRender)
{
    const QLDigestCase& c = GetParam();
    const QLDigests d = renderRow(c.patch, c.hostBlock, c.input, c.script, c.voices, c.rate);
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(hex(d.host), hex(c.hostDigest)) << "host output";
    EXPECT_EQ(hex(d.mix), hex(c.mixDigest)) << "renderer mix";
}

INSTANTIATE_TEST_SUITE_P(
    Patches, QLRenderDigest,
    ::testing::Values(
        QLDigestCase{"OutputAlone", chain(1), 256, QLHostInput::kTone, {}, 1, 0x2c6a35d82f738325ull, 0x2c6a35d82f738325ull},
        QLDigestCase{"OutputAloneHostBlock37", chain(1), 37, QLHostInput::kHostile, moveGains, 1,
                     0xb2a4334b32d314c5ull, 0x2c6a35d82f738325ull},
        QLDigestCase{"EightOperatorChain", chain(8), 256, QLHostInput::kSilence, {}, 1, 0xed605d98a6ea7addull, 0x135bcaba1e173cacull},
        QLDigestCase{"EightOperatorChainHostBlock1", chain(8), 1, QLHostInput::kSilence, {}, 1, 0x089b66d3eadc1addull, 0x135bcaba1e173cacull},
        QLDigestCase{"EightOperatorChainHostBlock37", chain(8), 37, QLHostInput::kSilence, moveGains, 1,
                     0x1cce76b076241c49ull, 0x135bcaba1e173cacull},
        QLDigestCase{"EightOperatorChainHostBlock1000", chain(8), 1000, QLHostInput::kSilence, {}, 1, 0xfdafdbe8449ad8e5ull, 0x135bcaba1e173cacull},
        QLDigestCase{"ThirtyTwoOperatorChain", chain(32), 256, QLHostInput::kSilence, moveGains, 1,
                     0x64aba7fa5184506dull, 0x2c80bd448cf319c5ull},
        QLDigestCase{"OscillatorEdgeFrequencies", edgeFrequencies, 256, QLHostInput::kSilence, {}, 1, 0xd453bd593da45095ull, 0x3f06a8bb443f2372ull},
        QLDigestCase{"OscillatorEdgeFrequenciesHostBlock100", edgeFrequencies, 100, QLHostInput::kSilence, {}, 1, 0x503f04e9058be4d1ull, 0x3f06a8bb443f2372ull},
        QLDigestCase{"HostileHostInputDrivesAnOscillator", hostDrivenOscillator, 256, QLHostInput::kHostile, moveKnob,
                     1, 0xeb8fd18bc057bf54ull, 0x571d46293a339d8eull},
        QLDigestCase{"HostileHostInputDrivesAnOscillatorHostBlock61", hostDrivenOscillator, 61, QLHostInput::kHostile,
                     moveKnob, 1,
                     0x2d1d1db4bf1f3ea6ull, 0x571d46293a339d8eull},
        QLDigestCase{"HostileHostInputPassedThrough", QLEngineTestPatches::passInput, 256, QLHostInput::kHostile, {}, 1, 0xacfe1892ece13d35ull, 0x841857f0ec154146ull},
        QLDigestCase{"HostileHostInputPassedThroughHostBlock37", QLEngineTestPatches::passInput, 37,
                     QLHostInput::kHostile, moveGains, 1,
                     0x55c0c38caba4ee19ull, 0x841857f0ec154146ull},
        QLDigestCase{"FrequencyModulationThroughZero", frequencyModulation, 256, QLHostInput::kSilence, moveKnob, 1,
                     0x2d5a15fb3a50dda9ull, 0x83f49427d2f1b665ull},
        QLDigestCase{"LoudToneThroughTheLimiter", loudTone, 256, QLHostInput::kSilence, moveGains, 1,
                     0x597da0db742e78c5ull, 0x8c71e30f201abc67ull},
        QLDigestCase{"HostInputPowersIntoTheOutput", hostInputPowers, 256, QLHostInput::kHostile, {}, 1, 0xd1ee7c31bd7eb669ull, 0x1b0884eb7b41d6f9ull},
        QLDigestCase{"BiquadFixedCorner", biquad(false), 256, QLHostInput::kSilence, {}, 1, 0x8a4e5ea778d4a92dull, 0x777ae1ff9d2f205dull},
        QLDigestCase{"BiquadSweptCorner", biquad(true), 256, QLHostInput::kSilence, {}, 1, 0x775bdaf6f30d14fdull, 0xf63b308ca92b15acull},
        QLDigestCase{"FourVoicesWithNotesAndGainMoves", QLEngineTestPatches::midiKeyTone, 256, QLHostInput::kSilence,
                     playNotes, 4,
                     0xd1d343b6db379c71ull, 0x677f62c8c29a27b0ull},
        QLDigestCase{"FourVoicesWithNotesAndGainMovesHostBlock53", QLEngineTestPatches::midiKeyTone, 53,
                     QLHostInput::kSilence, playNotes, 4,
                     0x5a2be81c013ba709ull, 0x63fa5c7f03bbdd73ull},
        // At 44.1 kHz, the rate the renderer's DC filter is tuned for, as rendered before its
        // factor followed the rate.
        QLDigestCase{"HostInputPassedThroughAt44100", QLEngineTestPatches::passInput, 256, QLHostInput::kTone, {}, 1, 0xfe3ad11e2851e845ull, 0x178e930c17132ba5ull, 44100.0},
        QLDigestCase{"EightOperatorChainHostBlock37At44100", chain(8), 37, QLHostInput::kSilence, moveGains, 1,
                     0x474bd2505c2e303dull, 0x6555bb02b1dc3934ull, 44100.0},
        QLDigestCase{"LoudToneThroughTheLimiterAt44100", loudTone, 256, QLHostInput::kSilence, moveGains, 1,
                     0x96a4d41b116e18b9ull, 0xd995d0faa5a402d7ull, 44100.0},
        QLDigestCase{"FourVoicesWithNotesAndGainMovesAt44100", QLEngineTestPatches::midiKeyTone, 256,
                     QLHostInput::kSilence, playNotes, 4, 0x8dd137316ec63599ull, 0x0fe4d553ac3760f4ull, 44100.0}),
    [](const ::testing::TestParamInfo<QLDigestCase>& info) { return std::string(info.param.name); });

//==== every operator class ====

struct QLClassDigestCase
{
    std::int32_t classNumber;   // offset from the first class id
    std::uint64_t hostDigest;
    std::uint64_t mixDigest;

    friend void PrintTo(const QLClassDigestCase& c, std::ostream* os) { *os << c.classNumber; }
};

class QLRenderDigestEveryClass : public ::testing::TestWithParam<QLClassDigestCase>
{
};

// Each class with its default settings, a 330 Hz sine on every input, its first output into
// the Output; the host feeds a tone, which the host input class passes on.
TEST_P(QLRenderDigestEveryClass, OutputIsBitIdenticalToTheRecordedRender)
{
    const QLClassDigestCase& c = GetParam();
    const std::int32_t classId = QLRenderEngineAttributes::kOperatorClassIdBase + c.classNumber;
    const auto patch = [classId](const QLRenderEngineAttributes* engine) {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int op = b.add(classId);
        const int tone = addOscillator(b, addConstant(b, 330.0));
        for (int port = 0; port < b.op(op).getPortCount(QLIODIR_INPUT); ++port)
            b.connect(tone, 0, op, port);
        if (b.op(op).getPortCount(QLIODIR_OUTPUT) > 0)
            b.connect(op, 0, out, QLOpOutput::kInMono);
        return b.bytes();
    };
    const QLDigests d = renderRow(patch, 256, QLHostInput::kTone, {}, 1);
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(hex(d.host), hex(c.hostDigest)) << "host output";
    EXPECT_EQ(hex(d.mix), hex(c.mixDigest)) << "renderer mix";
}

// Every class but the Output (every row above has one) and the unassigned number 0x0A.
INSTANTIATE_TEST_SUITE_P(
    Classes, QLRenderDigestEveryClass,
    ::testing::Values(QLClassDigestCase{0x01, 0x2e294aebd60aa591ull, 0xf75e2889aa097121ull},
                      QLClassDigestCase{0x02, 0x19e1b3f0fb4daa61ull, 0xe593eef91db1ab8eull},
                      QLClassDigestCase{0x03, 0xa846edbe7cbbd2cdull, 0x3f1861bec5e9d814ull},
                      QLClassDigestCase{0x04, 0x2c6a35d82f738325ull, 0x2c6a35d82f738325ull},
                      QLClassDigestCase{0x05, 0x021c8f58b7c386b9ull, 0xc167adf0d224eb0full},
                      QLClassDigestCase{0x07, 0x1d3a39de07ad0a01ull, 0x4eed97d0a3d6d5bdull},
                      QLClassDigestCase{0x08, 0x1ad4dcb40450a649ull, 0xfdbb327a77c24fb7ull},
                      QLClassDigestCase{0x09, 0x1d3a39de07ad0a01ull, 0x4eed97d0a3d6d5bdull},
                      QLClassDigestCase{0x0B, 0x1d3a39de07ad0a01ull, 0x4eed97d0a3d6d5bdull},
                      QLClassDigestCase{0x0C, 0x9223079c5811fa15ull, 0x45e1f223dd06dfd6ull},
                      QLClassDigestCase{0x0D, 0xbc79f8a39bb39f75ull, 0x65fcc3e13bd6e8b5ull},
                      QLClassDigestCase{0x0E, 0x597a0696a2c35141ull, 0x64db4f710b7c0d94ull},
                      QLClassDigestCase{0x0F, 0xeee6be8bc0c41b9dull, 0xd26bb509be6b8037ull},
                      QLClassDigestCase{0x10, 0x66aa5264d65c3165ull, 0x3c0bf6c46b575ee9ull},
                      QLClassDigestCase{0x11, 0xbab18e58383adbf1ull, 0x38a5991f151c6aaeull},
                      QLClassDigestCase{0x12, 0x9e1c813866069a75ull, 0x671db15fbc59db2eull},
                      QLClassDigestCase{0x13, 0xaf60571986b66a0dull, 0xbe7d020f76e37fbaull},
                      QLClassDigestCase{0x14, 0x2c6a35d82f738325ull, 0x2c6a35d82f738325ull},
                      QLClassDigestCase{0x15, 0xb2b593bc9f84064dull, 0x5fb4bc1e08f74fb0ull},
                      QLClassDigestCase{0x16, 0x8f9fe5d127356ec1ull, 0xaba0d7a931cc023full},
                      QLClassDigestCase{0x17, 0x9a7157776bbb717dull, 0xdba581e053c7e3efull},
                      QLClassDigestCase{0x18, 0x72bde17b5534fac9ull, 0xdcb1fea2c2db7380ull},
                      QLClassDigestCase{0x19, 0x465677b424e6963dull, 0x1d11e537769f8b12ull},
                      QLClassDigestCase{0x1A, 0xfa0f60253ad50169ull, 0xcbb832035e384576ull},
                      QLClassDigestCase{0x1B, 0x9961dde830d9a2adull, 0x54930585b05c64bbull}),
    [](const ::testing::TestParamInfo<QLClassDigestCase>& info) {
        char name[16];
        std::snprintf(name, sizeof name, "Class%02X", static_cast<unsigned>(info.param.classNumber));
        return std::string(name);
    });

}   // namespace render_digest_test
}   // namespace quorlane
