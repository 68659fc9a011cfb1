// The vocal formant operator: identity and attributes, the vowel map, the topology fold, setter
// answers, the chunk by version, the filters init(1) sets, the formant frequencies, articulation
// and quaver each block gives, both topologies against the filters driven directly, the internal
// glottal pulse and breath, the power match, and minutes of audio at every vowel and at extreme
// settings.

#include "operators/QLOpQuethra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/QLPowerFollower.h"
#include "dsp/QLWaveforms.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_quethra_test {

using namespace optest;

using Record = QLOpQuethra::Attributes;

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Quaver phases index the shared sine table, so each one must stay in [0, kLength) after every
// block.
constexpr int kLength = QLWaveforms::kTableLength;
constexpr double kTwoPi = 6.283185307179586;

// Fixture holding a test engine and a set of variable controls; each test builds its operator on
// engine.get() and calls prepare before running blocks, because no filter exists until init(1).
class QLOpQuethraTest : public ::testing::Test
{
protected:
    /** The operator initialised at 48 kHz with the test's variables, and a runner for it. */
    void prepare(QLOpQuethra& op)
    {
        // The controls go in before init(1) because init binds the variables then; a variable set
        // afterwards is not seen by the shift test below.
        op.setVariableControlValues(controls.vector());
        op.init(1);
    }

    // Reads the four filters' centre frequencies; only valid after init(1), since getFilter
    // answers null before it and after init(0).
    static std::array<double, 4> centres(const QLOpQuethra& op)
    {
        std::array<double, 4> f{};
        for (int k = 0; k < 4; ++k)
            f[static_cast<std::size_t>(k)] = op.getFilter(k)->getCenterFreq();
        return f;
    }

    // Reads the shared sine table at the integer part of phase, as the operator's truncating table
    // read does; phase must already lie in [0, table length).
    static double sine(double phase)
    {
        // length is only the out parameter that getWavetable fills; the lookup does not use it.
        int length = 0;
        return QLWaveforms::getInstance()->getWavetable(length, kWaveSine)[static_cast<int>(phase)];
    }

    QLTestEngine engine;
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpQuethraTest, DefaultRecordIsSeriesWithoutQuaverOrBreath)
{
    // A fresh operator, with no chunk read and no setter called, must carry the default record:
    // series key 1 and zero quaver depth, quaver rate and breath.
    QLOpQuethra op(engine.get());
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.topologyKey, 1);
    EXPECT_EQ(record.quaverDepth, 0u);
    EXPECT_EQ(record.quaverRate, 0u);
    EXPECT_EQ(record.breathiness, 0u);
}

//==== the vowel map ====

// Rows as the rule and its examples give them, one character per column (vowel 10 is 'a', 11 'b').
struct MapRowCase
{
    const char* name;
    int row;
    const char* vowels;
};

class QLOpQuethraMapRow : public ::testing::TestWithParam<MapRowCase>
{};

// Each vowel index 0 to 11 becomes one character through "0123456789ab", so a whole row compares
// as one readable 32-character string; an index outside 0 to 11 would read past that literal.
TEST_P(QLOpQuethraMapRow, ReadsAsTheRuleGives)
{
    const MapRowCase& c = GetParam();
    std::string row;
    for (int column = 0; column < 32; ++column)
        row += "0123456789ab"[QLOpQuethra::vowelAt(c.row, column)];
    EXPECT_EQ(row, c.vowels);
}

// Row 0 and row 31, and rows 15 and 16, show the mirroring that the next test checks over the
// whole map: column 0 reads 0 against 9 and 'b' against 'a'.
INSTANTIATE_TEST_SUITE_P(Rows, QLOpQuethraMapRow,
                         ::testing::Values(MapRowCase{"Row0", 0, "00001111111111112222222222223333"},
                                           MapRowCase{"Row31", 31, "99998888888888887777777777776666"},
                                           MapRowCase{"Row15", 15, "bbbbbbbbbbbb00003333444444444444"},
                                           MapRowCase{"Row16", 16, "aaaaaaaaaaaa99996666555555555555"},
                                           MapRowCase{"Row8", 8, "bbbbb000000011112222333333344444"},
                                           MapRowCase{"Row23", 23, "aaaaa999999988887777666666655555"}),
                         RowName());

TEST(QLOpQuethraMap, LowerHalfMirrorsTheUpperWithEachVowelsPartner)
{
    // partner[v] is the vowel that row 31 - r must hold where row r (0 to 15) holds v. For
    // example, row 0 column 0 is vowel 0 and row 31 column 0 is 9, which is partner[0]. Entries of
    // -1 mark vowels 5 to 10, which may only appear in the lower half.
    const int partner[12] = {9, 8, 7, 6, 5, -1, -1, -1, -1, -1, -1, 10};
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 32; ++column)
        {
            const int upper = QLOpQuethra::vowelAt(row, column);
            // Stops at the first upper-half vowel without a partner, before partner[upper] is used
            // as a vowel.
            ASSERT_NE(partner[upper], -1) << row << " " << column;
            EXPECT_EQ(QLOpQuethra::vowelAt(31 - row, column), partner[upper]) << row << " " << column;
        }
}

//==== record, setters and chunk ====

struct TopologyFoldCase
{
    const char* name;
    std::int32_t stored;
    std::int32_t folded;
};

class QLOpQuethraFold : public QLOpQuethraTest, public ::testing::WithParamInterface<TopologyFoldCase>
{};

TEST_P(QLOpQuethraFold, TopologyKeyFoldsIntoItsTwoChoices)
{
    const TopologyFoldCase& c = GetParam();
    // Fields in the record's order: topology key, quaver depth, quaver rate, breath. The three odd
    // values show that folding the key leaves the other fields alone.
    const Record stored{c.stored, 7, 8, 9};
    // Builds an operator from a chunk that carries this record, so the fold happens on read and
    // not in a setter.
    const auto op = readWithStoredAttr<QLOpQuethra>(engine.get(), stored);
    const Record record = recordOf<Record>(*op);
    EXPECT_EQ(record.topologyKey, c.folded);
    // The enum index is key minus one: series (key 1) is index 0, parallel (key 2) is index 1.
    EXPECT_EQ(op->getAttributeEnumValue(0), c.folded - 1);
    EXPECT_EQ(record.quaverDepth, 7u);   // the other fields are kept as stored
    EXPECT_EQ(record.quaverRate, 8u);
    EXPECT_EQ(record.breathiness, 9u);
}

// Keys 1 and 2 stay. 0 and -7 fold to parallel. 3, the largest int and the smallest int fold to
// series.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpQuethraFold,
                         ::testing::Values(TopologyFoldCase{"SeriesKept", 1, 1}, TopologyFoldCase{"ParallelKept", 2, 2},
                                           TopologyFoldCase{"ZeroGivesParallel", 0, 2},
                                           TopologyFoldCase{"NegativeGivesParallel", -7, 2},
                                           TopologyFoldCase{"ThreeGivesSeries", 3, 1},
                                           TopologyFoldCase{"LargestGivesSeries", 2147483647, 1},
                                           TopologyFoldCase{"SmallestGivesSeries", kIntMin, 1}),
                         RowName());

struct ContinuousSetterCase
{
    const char* name;
    int attribute;
    double value;
    // The setter's return code: 1 when the attribute index is accepted, 17 when it is refused.
    int answer;
    Record after;      // from the default record
    double readBack;   // getAttributeFloatValue(attribute) afterwards
};

class QLOpQuethraSetter : public QLOpQuethraTest, public ::testing::WithParamInterface<ContinuousSetterCase>
{};

TEST_P(QLOpQuethraSetter, StoresTheTruncatedFieldWithoutARangeTest)
{
    const ContinuousSetterCase& c = GetParam();
    QLOpQuethra op(engine.get());
    // Indexes 1 to 3 take a double. Index 0 (the topology), 4 and -1 are refused and leave the
    // record untouched.
    EXPECT_EQ(op.setAttributeContinuousValue(c.attribute, c.value), c.answer);
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.topologyKey, c.after.topologyKey);
    EXPECT_EQ(record.quaverDepth, c.after.quaverDepth);
    EXPECT_EQ(record.quaverRate, c.after.quaverRate);
    EXPECT_EQ(record.breathiness, c.after.breathiness);
    EXPECT_DOUBLE_EQ(op.getAttributeFloatValue(c.attribute), c.readBack);
}

// Depth and breath are stored as trunc(value × 32767), rate as trunc(value / 16 × 32767), and the
// getter reverses the scale without undoing the truncation. For example, rate 8 gives
// trunc(16383.5) = 16383, which reads back as 16383 × 16 / 32767. Nothing is clamped: breath 2
// gives 65534, and depth -1 keeps -32767's bits as 4294934529. NaN and infinity become 2147483648.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpQuethraSetter,
    ::testing::Values(
        ContinuousSetterCase{"DepthHalf", 1, 0.5, 1, {1, 16383, 0, 0}, 16383 / 32767.0},
        ContinuousSetterCase{"RateEight", 2, 8.0, 1, {1, 0, 16383, 0}, 16383 * 16 / 32767.0},
        ContinuousSetterCase{"RateSixteen", 2, 16.0, 1, {1, 0, 32767, 0}, 16.0},
        ContinuousSetterCase{"BreathOne", 3, 1.0, 1, {1, 0, 0, 32767}, 1.0},
        ContinuousSetterCase{"BreathTwoIsKept", 3, 2.0, 1, {1, 0, 0, 65534}, 2.0},
        ContinuousSetterCase{"NegativeDepthKeepsItsBits", 1, -1.0, 1, {1, 4294934529u, 0, 0}, 4294934529u / 32767.0},
        ContinuousSetterCase{"NanBreathIsTheSmallestInt", 3, kNaN, 1, {1, 0, 0, 2147483648u}, 2147483648u / 32767.0},
        ContinuousSetterCase{"InfiniteDepthIsTheSmallestInt", 1, kInf, 1, {1, 2147483648u, 0, 0}, 2147483648u / 32767.0},
        ContinuousSetterCase{"TopologyRefused", 0, 0.5, 17, {1, 0, 0, 0}, 0.0},
        ContinuousSetterCase{"PastTheLastRefused", 4, 0.5, 17, {1, 0, 0, 0}, 0.0},
        ContinuousSetterCase{"NegativeIndexRefused", -1, 0.5, 17, {1, 0, 0, 0}, 0.0}),
    RowName());

TEST_F(QLOpQuethraTest, TopologySetterTakesItsTwoChoicesOnly)
{
    QLOpQuethra op(engine.get());
    EXPECT_EQ(op.setAttributeEnumValue(0, 1), 1);
    EXPECT_EQ(recordOf<Record>(op).topologyKey, 2);
    EXPECT_EQ(op.getAttributeEnumValue(0), 1);
    // Each pair is (attribute, index). Index 2 and -1 on the topology, and any index on attribute
    // 1 or 4, must answer 17 and keep the key at 2.
    for (const auto& [a, index] : {std::pair{0, 2}, std::pair{0, -1}, std::pair{1, 0}, std::pair{4, 0}})
    {
        EXPECT_EQ(op.setAttributeEnumValue(a, index), 17) << a << " " << index;
        EXPECT_EQ(recordOf<Record>(op).topologyKey, 2);
    }
    // Index 0 returns the key to series (1), so a refused call in between has not blocked later
    // accepted ones.
    EXPECT_EQ(op.setAttributeEnumValue(0, 0), 1);
    EXPECT_EQ(recordOf<Record>(op).topologyKey, 1);
}

// Every attribute and the shift port's scalar are set away from their defaults before packing, so
// the round trip covers them all. Repacking the read operator must give the same bytes.
TEST_F(QLOpQuethraTest, ChunkRoundTripsByteForByte)
{
    QLOpQuethra op(engine.get());
    op.setAttributeEnumValue(0, 1);
    op.setAttributeContinuousValue(1, 0.25);
    op.setAttributeContinuousValue(2, 5.0);
    op.setAttributeContinuousValue(3, 0.125);
    op.setInputPortScalar(QLOpQuethra::kInShift, 300.0);
    // packChunk serialises the operator's RIFF tree; parseChunk reads it back for the reading
    // constructor.
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpQuethra read(engine.get(), parseChunk(packed));
    EXPECT_EQ(read.getHandle(), op.getHandle());
    EXPECT_EQ(read.getInputPortScalar(QLOpQuethra::kInShift), 300.0);
    EXPECT_EQ(packChunk(read.getRiff()), packed);
}

struct VersionCase
{
    const char* name;
    int major;
    int minor;
    int patch;
    bool applied;
};

class QLOpQuethraVersion : public QLOpQuethraTest, public ::testing::WithParamInterface<VersionCase>
{};

TEST_P(QLOpQuethraVersion, RecordsBefore120AreNotRead)
{
    const VersionCase& c = GetParam();
    // Every field differs from the defaults, so the test can see whether any part of the record
    // was applied.
    const Record stored{2, 100, 200, 300};
    const auto op = readWithStoredAttr<QLOpQuethra>(engine.get(), stored, c.major, c.minor, c.patch);
    const Record record = recordOf<Record>(*op);
    // Versions before 1.2.0 keep the defaults even though the chunk holds the record. 1.2.0 and
    // later take it whole.
    const Record expected = c.applied ? stored : QLOpQuethra::kDefaultAttributes;
    EXPECT_EQ(record.topologyKey, expected.topologyKey);
    EXPECT_EQ(record.quaverDepth, expected.quaverDepth);
    EXPECT_EQ(record.quaverRate, expected.quaverRate);
    EXPECT_EQ(record.breathiness, expected.breathiness);
}

// 1.1.9 and 1.0.0 fall before the cut; 1.2.0 sits on it and 1.4.0 lies past it.
INSTANTIATE_TEST_SUITE_P(Versions, QLOpQuethraVersion,
                         ::testing::Values(VersionCase{"V119", 1, 1, 9, false}, VersionCase{"V100", 1, 0, 0, false},
                                           VersionCase{"V120", 1, 2, 0, true}, VersionCase{"V140", 1, 4, 0, true}),
                         RowName());

// The attribute chunk is swapped for one holding only two bytes. These cover the start of the
// topology field only, so the key reads as 2 while depth and breath keep the default record's
// values.
TEST_F(QLOpQuethraTest, ShortRecordKeepsTheDefaultBytesItDoesNotCover)
{
    QLOpQuethra source(engine.get());
    QLOpQuethra op(engine.get(),
                   withChild(source.getRiff(), QLOperator::kChunkAttr, dataChunk(QLOperator::kChunkAttr, {2, 0})));
    const Record record = recordOf<Record>(op);
    EXPECT_EQ(record.topologyKey, 2);
    EXPECT_EQ(record.quaverDepth, 0u);
    EXPECT_EQ(record.breathiness, 0u);
}

//==== init, reset and the formants ====

TEST_F(QLOpQuethraTest, InitSetsTheFiltersToVowelSixWithTheirQuaver)
{
    QLOpQuethra op(engine.get());
    EXPECT_EQ(op.getFilter(0), nullptr);   // nothing before init(1)
    op.setAttributeContinuousValue(1, 0.5);
    op.setAttributeContinuousValue(2, 4.0);
    prepare(op);
    // Depth 0.5 is stored as 16383 and reads back as 16383 / 32767.
    const double depth = 16383 / 32767.0;
    const double rate = 8191 * 16 / 32767.0;   // trunc(4 x 0.0625 x 32767) = 8191
    const double frequencies[4] = {450, 950, 2300, 3400};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        const QLBiquadFilter* filter = op.getFilter(k);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->getFilterType(), kBiquadBandPass);
        EXPECT_EQ(filter->getSampleRate(), 48000.0);
        EXPECT_EQ(filter->getCenterFreq(), frequencies[k]);
        EXPECT_EQ(filter->getQ(), 0.3499999940395355);
        EXPECT_EQ(filter->getSmoothingFactor(), 0.009999999776482582);
        // Filter k's quaver speed, worked in single precision: 32768 × (k + 1) / 3 × 0.1 per
        // second, divided by the 48 kHz rate. For k = 2 that is 3276.8 / 48000 per step.
        const float perSecond = 32768.0f * (static_cast<float>(k + 1) / 3.0f * 0.1f);
        EXPECT_EQ(op.getQuaverIncrement(k), static_cast<double>(perSecond) / 48000.0);
        // Filter k starts its phase at 32768 × k × 0.2 (float): 0 for filter 0, 19660.8 for filter
        // 3.
        EXPECT_EQ(op.getQuaverPhase(k), static_cast<double>(32768.0f * static_cast<float>(k) * 0.2f));
        // At init, filter k's depth is k × depth × 0.05, so filter 0 does not quaver until a block
        // runs.
        EXPECT_EQ(filter->getQuaverDepth(), k * depth * 0.05000000074505806);
        // Rate swings by half its value around itself: rate × (1 + 0.5 × sine(phase)).
        EXPECT_DOUBLE_EQ(filter->getQuaverRate(), rate * 0.5 * sine(op.getQuaverPhase(k)) + rate);
    }
    EXPECT_EQ(op.getQuaverPhase(1), 6553.60009765625);   // 32768 x 0.2 in single precision
    // Before any block, the filters sit at vowel 6: 450, 950, 2300 and 3400 Hz.
    EXPECT_EQ(op.getAppliedVowel(), 6);
    // init(0) releases the filters and the power follower, so both getters answer null again.
    op.init(0);
    EXPECT_EQ(op.getFilter(0), nullptr);
    EXPECT_EQ(op.getPowerFollower(), nullptr);
}

// Changing depth or rate after init resets the quaver state at once, without waiting for a block.
TEST_F(QLOpQuethraTest, AttributeChangeAfterInitRestartsTheQuaverOnlyWithDepth)
{
    QLOpQuethra op(engine.get());
    prepare(op);
    op.setAttributeContinuousValue(1, 1.0);
    op.setAttributeContinuousValue(2, 2.0);
    // Filter 3's phase is back at its init value of 32768 × 3 × 0.2 after the rate change.
    EXPECT_EQ(op.getQuaverPhase(3), static_cast<double>(32768.0f * 3.0f * 0.2f));
    EXPECT_EQ(op.getFilter(3)->getQuaverDepth(), 3 * 0.05000000074505806);
    // Depth 0 sets every phase, every increment and every filter's quaver depth to zero.
    op.setAttributeContinuousValue(1, 0.0);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(op.getQuaverPhase(k), 0.0);
        EXPECT_EQ(op.getQuaverIncrement(k), 0.0);
        EXPECT_EQ(op.getFilter(k)->getQuaverDepth(), 0.0);
    }
}

struct FormantCase
{
    const char* name;
    double x;
    double y;
    double reduction;
    double shift;
    int vowel;
    std::array<double, 4> hz;
};

class QLOpQuethraFormants : public QLOpQuethraTest, public ::testing::WithParamInterface<FormantCase>
{};

// One block with a small constant source applies the map and formant inputs, then the applied
// vowel and the four centres are read.
TEST_P(QLOpQuethraFormants, InputsPlaceTheFilters)
{
    const FormantCase& c = GetParam();
    QLOpQuethra op(engine.get());
    prepare(op);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpQuethra::kInSource, constantBlock(0.1));
    runner.setInput(QLOpQuethra::kInMapX, constantBlock(c.x));
    runner.setInput(QLOpQuethra::kInMapY, constantBlock(c.y));
    runner.setInput(QLOpQuethra::kInReduction, constantBlock(c.reduction));
    runner.setInput(QLOpQuethra::kInShift, constantBlock(c.shift));
    runner.runBlock();
    EXPECT_EQ(op.getAppliedVowel(), c.vowel);
    const std::array<double, 4> f = centres(op);
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(f[static_cast<std::size_t>(k)], c.hz[static_cast<std::size_t>(k)]) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpQuethraFormants,
    ::testing::Values(
        FormantCase{"ZerosHalveVowelZero", 0.0, 0.0, 0.0, 0.0, 0, {200, 1025, 1300, 1750}},
        FormantCase{"OnesGiveVowelSix", 1.0, 1.0, 0.0, 0.25, 6, {450, 950, 2300, 3400}},
        FormantCase{"FullReductionOnVowelThree", 1.0, 0.0, 1.0, 0.25, 3, {967.5, 1132.5, 1412.5, 1662.5}},
        FormantCase{"ShiftThreeQuartersDoubles", 0.0, 0.0, 0.0, 0.75, 0, {800, 4100, 5200, 7000}},
        FormantCase{"ShiftAboveFourIsFour", 0.0, 0.0, 0.0, 9.0, 0, {3400, 17425, 22100, 24000}},   // capped at Nyquist
        FormantCase{"NegativeAndNanControlsAreZero", 0.0, 0.0, -3.0, kNaN, 0, {200, 1025, 1300, 1750}},
        FormantCase{"ReductionAboveOneIsOne", 1.0, 0.0, 7.0, 0.25, 3, {967.5, 1132.5, 1412.5, 1662.5}},
        FormantCase{"NegativeXWrapsToTheFarSide", -0.5, 0.0, 0.0, 0.25, 2, {670, 1750, 2500, 3500}},
        FormantCase{"NanMapInputsAreIndexZero", kNaN, kNaN, 0.0, 0.25, 0, {400, 2050, 2600, 3500}}),
    RowName());

// The X scalar of 0 is ignored, so X stays 1 and picks column 31. Y is bound to variable 3, which
// holds 0, so Y gives row 0. Row 0, column 31 is vowel 3.
TEST_F(QLOpQuethraTest, MapInputsUseTheirVariablesButNotTheirPortScalars)
{
    QLOpQuethra op(engine.get());
    op.setInputPortScalar(QLOpQuethra::kInMapX, 0.0);   // not applied
    op.setInputPortParamNum(QLOpQuethra::kInMapY, 3);
    controls.set(3, 0.0);   // applied: row 0
    prepare(op);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpQuethra::kInMapX, constantBlock(1.0));
    runner.setInput(QLOpQuethra::kInMapY, constantBlock(1.0));
    runner.setInput(QLOpQuethra::kInShift, constantBlock(0.25));
    runner.runBlock();
    EXPECT_EQ(op.getAppliedVowel(), 3);   // row 0, column 31
}

TEST_F(QLOpQuethraTest, ShiftTakesItsPortScalarAndItsBoundVariable)
{
    QLOpQuethra op(engine.get());
    op.setInputPortScalar(QLOpQuethra::kInShift, 2.0);
    op.setInputPortParamNum(QLOpQuethra::kInShift, 5);
    controls.set(5, 0.5);
    prepare(op);   // binds the variable
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpQuethra::kInSource, constantBlock(0.1));
    // Shift input, port scalar and bound variable multiply: 0.75 × 2 × 0.5 = 0.75. That gives 400
    // × (2 × 0.75 + 0.5) = 800 Hz for the first formant of vowel 0.
    runner.setInput(QLOpQuethra::kInShift, constantBlock(0.75));   // 0.75 x 2 x 0.5 = 0.75
    runner.runBlock();
    // The variable holds 0.5 only as closely as the control's fixed point allows, so the exact
    // check uses its stored value and the 800 Hz check is only near.
    const double shift = 0.75 * 2.0 * controls.at(5).getCurrValue();   // 0.5 in the control's fixed point
    EXPECT_DOUBLE_EQ(centres(op)[0], 400.0 * (2.0 * shift + 0.5));
    EXPECT_NEAR(centres(op)[0], 800.0, 1e-6);
}

// The filters init(1) set are vowel 6 at shift 0.25 and reduction 0: a first block asking exactly
// that leaves them, while the vowel 6 at shift 0.5 and reduction 1 must move them.
TEST_F(QLOpQuethraTest, FirstBlockAfterInitSetsTheFormantsItAsksFor)
{
    for (const double shift : {0.25, 0.5})
    {
        SCOPED_TRACE(shift);
        QLOpQuethra op(engine.get());
        prepare(op);
        QLTestBlockRunner runner(op);
        runner.setInput(QLOpQuethra::kInMapX, constantBlock(1.0));
        runner.setInput(QLOpQuethra::kInMapY, constantBlock(1.0));
        runner.setInput(QLOpQuethra::kInReduction, constantBlock(shift == 0.25 ? 0.0 : 1.0));
        runner.setInput(QLOpQuethra::kInShift, constantBlock(shift));
        runner.runBlock();
        // Reduction 1 moves the first formant three quarters of the way toward the midpoint of the
        // first two (700 Hz), giving 637.5. Shift 0.5 then scales this by 1.5, to 956.25.
        const double mid = 450 + (950 - 450) * 0.5;
        const double expected0 = shift == 0.25 ? 450.0 : 1.5 * (450 + (mid - 450) * 0.75);
        EXPECT_DOUBLE_EQ(centres(op)[0], expected0);
    }
}

struct ArticulationCase
{
    const char* name;
    double articulation;
    double smoothing;
};

class QLOpQuethraArticulation : public QLOpQuethraTest, public ::testing::WithParamInterface<ArticulationCase>
{};

// Smoothing is (a × 0.93 + 0.07)^7, with articulation a clamped to [0, 1] and NaN counted as 0. a
// = 0 gives about 8.2e-9 per sample, a = 1 gives exactly 1 (an instant jump), and a = 0.5 gives
// 0.535^7.
TEST_P(QLOpQuethraArticulation, SetsTheSmoothingOfEveryFilter)
{
    const ArticulationCase& c = GetParam();
    QLOpQuethra op(engine.get());
    prepare(op);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpQuethra::kInArticulation, constantBlock(c.articulation));
    runner.runBlock();
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(op.getFilter(k)->getSmoothingFactor(), c.smoothing) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpQuethraArticulation,
    ::testing::Values(ArticulationCase{"ZeroIsTheFloorToTheSeventh", 0.0, std::pow(0.07000000029802322, 7.0)},
                      ArticulationCase{"OneJumps", 1.0, 1.0},
                      ArticulationCase{"Half", 0.5, std::pow(0.5 * 0.93 + 0.07000000029802322, 7.0)},
                      ArticulationCase{"AboveOneIsOne", 4.0, 1.0},
                      ArticulationCase{"NegativeIsZero", -1.0, std::pow(0.07000000029802322, 7.0)},
                      ArticulationCase{"NanIsZero", kNaN, std::pow(0.07000000029802322, 7.0)}),
    RowName());

TEST_F(QLOpQuethraTest, ArticulationZeroGlidesWhereOneJumps)
{
    // A vowel change with articulation 1 is heard at once; with 0 (8.2e-9 per sample) the
    // filters barely move in a block, so the two outputs part.
    std::vector<double> last[2];
    for (int i = 0; i < 2; ++i)
    {
        QLOpQuethra op(engine.get());
        prepare(op);
        QLTestBlockRunner runner(op);
        runner.setInput(QLOpQuethra::kInSource, impulseBlock(1.0, 0));
        runner.setInput(QLOpQuethra::kInArticulation, constantBlock(i == 0 ? 0.0 : 1.0));
        // Two blocks at vowel 0 let both operators settle alike, so any difference in the third
        // block comes from how each one follows the change of vowel.
        runner.runBlocks(2);
        runner.setInput(QLOpQuethra::kInMapX, constantBlock(0.5));   // another vowel
        runner.runBlock();
        last[i] = runner.output(0);
    }
    EXPECT_NE(last[0], last[1]);
}

TEST_F(QLOpQuethraTest, QuaverMovesEachBlockAboveTheDepthThreshold)
{
    QLOpQuethra op(engine.get());
    op.setAttributeContinuousValue(1, 0.8);
    op.setAttributeContinuousValue(2, 10.0);
    prepare(op);
    // The read-back values carry the stored truncation, so the expectations below use the same
    // depth and rate the operator uses.
    const double depth = op.getAttributeFloatValue(1);
    const double rate = op.getAttributeFloatValue(2);
    QLTestBlockRunner runner(op);
    for (int block = 0; block < 3; ++block)
    {
        std::array<double, 4> phase{};
        for (int k = 0; k < 4; ++k)
            phase[static_cast<std::size_t>(k)] = op.getQuaverPhase(k);
        runner.runBlock();
        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(block * 10 + k);
            const double p = phase[static_cast<std::size_t>(k)];
            // Once blocks run, filter k's depth is (k + 0.3) × depth × 0.05 in single precision,
            // so filter 0 quavers as well, unlike right after init.
            EXPECT_DOUBLE_EQ(op.getFilter(k)->getQuaverDepth(),
                             static_cast<double>(static_cast<float>(k) + 0.3f) * depth * 0.05000000074505806);
            // Each block's rate uses the phase as it stood before that block.
            EXPECT_DOUBLE_EQ(op.getFilter(k)->getQuaverRate(), (sine(p) * 0.5 + 1.0) * rate);
            // Each phase advances by exactly one increment per block.
            EXPECT_DOUBLE_EQ(op.getQuaverPhase(k), p + op.getQuaverIncrement(k));
        }
    }

    // At or below 0.01 every filter's quaver is off and the phases stay.
    op.setAttributeContinuousValue(1, 0.01);
    // At depth 0.01, which is at the threshold, the block must leave this phase unchanged and zero
    // every filter's depth.
    const double phase = op.getQuaverPhase(2);
    runner.runBlock();
    EXPECT_EQ(op.getQuaverPhase(2), phase);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(op.getFilter(k)->getQuaverDepth(), 0.0);
}

TEST_F(QLOpQuethraTest, QuaverPhaseWrapsAtTheTableLength)
{
    // At 1 Hz filter 3's phase moves by 4369 entries a block: it must wrap, never read past the
    // sine table (AddressSanitizer checks the table reads).
    QLTestEngine slow(1.0);
    QLOpQuethra op(slow.get());
    op.setAttributeContinuousValue(1, 1.0);
    op.init(1);
    QLTestBlockRunner runner(op);
    for (int block = 0; block < 20; ++block)
    {
        runner.runBlock();
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_GE(op.getQuaverPhase(k), 0.0);
            // Checked after every block for each filter, so a phase that lands exactly on the
            // table length fails here.
            ASSERT_LT(op.getQuaverPhase(k), kLength);
        }
    }
}

TEST_F(QLOpQuethraTest, ResetRestartsFiltersPhasesAndFollower)
{
    QLOpQuethra op(engine.get());
    op.setAttributeContinuousValue(1, 0.5);
    prepare(op);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpQuethra::kInSource, constantBlock(0.3));
    runner.runBlocks(3);
    // Three blocks of constant source must have moved the follower's gain, otherwise the reset
    // check below would prove nothing.
    ASSERT_NE(op.getPowerFollower()->getTargetGain(), 1.0);
    op.reset();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(op.getQuaverPhase(k), 0.0);
    // Reset puts the follower's target gain back to 1, zeroes every phase and marks the filters
    // dirty so they restart.
    EXPECT_EQ(op.getPowerFollower()->getTargetGain(), 1.0);
    EXPECT_TRUE(op.getFilter(0)->isDirty());
    // Reset leaves the settings alone. No map or shift input was given, so the filters stay at
    // vowel 0 with shift 0 (200 Hz).
    EXPECT_EQ(op.getFilter(0)->getCenterFreq(), 200.0);   // the settings stay (vowel 0, shift 0)
}

//==== the signal path ====

struct TopologyCase
{
    const char* name;
    int topologyIndex;
};

class QLOpQuethraTopology : public QLOpQuethraTest, public ::testing::WithParamInterface<TopologyCase>
{};

// Four band-pass filters set as the operator sets them, run by hand in the topology's order, and
// a power follower: the operator's output must match them sample for sample, bit for bit.
TEST_P(QLOpQuethraTopology, MatchesTheFiltersRunByHand)
{
    const TopologyCase& c = GetParam();
    QLOpQuethra op(engine.get());
    op.setAttributeEnumValue(0, c.topologyIndex);
    prepare(op);
    QLTestBlockRunner runner(op);

    // Set up as init(1) sets them. Quaver is off because the default depth is 0, and the smoothing
    // is that of articulation 0.5, which each block below feeds in.
    std::array<QLBiquadFilter, 4> filters;
    // No map or shift input is given, so the operator applies vowel 0 at shift 0 from the first
    // block.
    const double hz[4] = {200, 1025, 1300, 1750};   // vowel 0, shift 0
    for (int k = 0; k < 4; ++k)
    {
        QLBiquadFilter& f = filters[static_cast<std::size_t>(k)];
        f.setFilterType(kBiquadBandPass);
        f.init(1, 48000.0);
        f.setQ(0.3499999940395355);
        f.setCenterFreq(hz[k]);
        f.setSmoothingFactor(std::pow(0.5 * 0.93 + 0.07000000029802322, 7.0));
        f.setQuaver(0.0, 0.0);
    }
    QLPowerFollower follower;

    // a and expected take turns as the scratch buffer, so that in both topologies the final signal
    // lands in expected.
    Block source(kFrames), a(kFrames), expected(kFrames);
    for (int block = 0; block < 6; ++block)
    {
        SCOPED_TRACE(block);
        for (int j = 0; j < kFrames; ++j)
            source[static_cast<std::size_t>(j)] = std::sin(0.05 * (block * kFrames + j)) + 0.25 * std::sin(0.31 * j);
        runner.setInput(QLOpQuethra::kInSource, source);
        runner.setInput(QLOpQuethra::kInArticulation, constantBlock(0.5));
        runner.runBlock();

        if (c.topologyIndex == 0)
        {
            // Series chain: source feeds filter 0, then 1, 2 and 3, each reading the buffer the
            // previous one wrote.
            filters[0].filterData(a.data(), source.data(), kFrames, 0);
            filters[1].filterData(expected.data(), a.data(), kFrames, 0);
            filters[2].filterData(a.data(), expected.data(), kFrames, 0);
            filters[3].filterData(expected.data(), a.data(), kFrames, 0);
        }
        else
        {
            // Parallel sum: each filter hears the source, and the outputs add with alternating
            // signs, f0 - f1 + f2 - f3.
            filters[0].filterData(expected.data(), source.data(), kFrames, 0);
            for (int k = 1; k < 4; ++k)
            {
                filters[static_cast<std::size_t>(k)].filterData(a.data(), source.data(), kFrames, 0);
                for (int j = 0; j < kFrames; ++j)
                    expected[static_cast<std::size_t>(j)] += (k % 2 == 1 ? -1.0 : 1.0) * a[static_cast<std::size_t>(j)];
            }
        }
        // The follower scales the filtered block in place toward the source block's power, after
        // the filters have run.
        follower.powerAdjust(expected.data(), source.data(), kFrames);
        for (int j = 0; j < kFrames; ++j)   // bit for bit: the operator runs the same arithmetic
            ASSERT_EQ(runner.output(0)[static_cast<std::size_t>(j)], expected[static_cast<std::size_t>(j)]) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Topologies, QLOpQuethraTopology,
                         ::testing::Values(TopologyCase{"Series", 0}, TopologyCase{"Parallel", 1}), RowName());

TEST_F(QLOpQuethraTest, OutputTakesTheSourcePowerOneBlockLate)
{
    QLOpQuethra op(engine.get());
    prepare(op);
    QLTestBlockRunner runner(op);
    Block source(kFrames);
    double sourcePower = 0.0;
    double outputPower = 0.0;
    // A steady 0.5 amplitude, 440 Hz sine for 60 blocks. The first 20 are skipped so the filters
    // and the gain settle, and the power ratio is taken over the last 40.
    for (int block = 0; block < 60; ++block)
    {
        for (int j = 0; j < kFrames; ++j)
            source[static_cast<std::size_t>(j)] = 0.5 * std::sin(kTwoPi * 440.0 * (block * kFrames + j) / 48000.0);
        runner.setInput(QLOpQuethra::kInSource, source);
        runner.runBlock();
        if (block >= 20)
            for (int j = 0; j < kFrames; ++j)
            {
                sourcePower += source[static_cast<std::size_t>(j)] * source[static_cast<std::size_t>(j)];
                outputPower += runner.output(0)[static_cast<std::size_t>(j)] * runner.output(0)[static_cast<std::size_t>(j)];
            }
    }
    // Output power must be within 5% of the source's.
    EXPECT_NEAR(outputPower / sourcePower, 1.0, 0.05);
}

struct RunawayCase
{
    const char* name;
    std::function<double(int)> source;   // sample t of the source
};

class QLOpQuethraRunaway : public QLOpQuethraTest, public ::testing::WithParamInterface<RunawayCase>
{};

// Sources with little energy in the formant bands, or a sudden onset after one, once made the
// late power match lift the filters' start-up ring thousands of times above the source (a DC
// level of 0.5 came out at 8.5e8). No block comes out more than twice the source's level (its
// own block's or the last one's, whichever is louder).
TEST_P(QLOpQuethraRunaway, NoBlockComesOutFarAboveTheSource)
{
    const RunawayCase& c = GetParam();
    // Both topologies, each with a fresh operator.
    for (int topology = 0; topology < 2; ++topology)
    {
        SCOPED_TRACE(topology);
        QLOpQuethra op(engine.get());
        op.setAttributeEnumValue(0, topology);
        prepare(op);
        QLTestBlockRunner runner(op);
        // Articulation 1 makes the filters jump at each vowel change, which is the harshest onset
        // for the power match.
        runner.setInput(QLOpQuethra::kInArticulation, constantBlock(1.0));
        double lastSource = 0.0;
        for (int block = 0; block < 400; ++block)
        {
            Block source(kFrames);
            double sourceEnergy = 0.0;
            for (int j = 0; j < kFrames; ++j)
            {
                const double v = c.source(block * kFrames + j);
                source[static_cast<std::size_t>(j)] = v;
                sourceEnergy += v * v;
            }
            runner.setInput(QLOpQuethra::kInSource, source);
            // X steps by 0.1 every 40 blocks, from 0 up to 0.9, so the vowel changes nine times
            // over the run.
            runner.setInput(QLOpQuethra::kInMapX, constantBlock((block / 40) / 10.0));   // a new vowel now and then
            runner.runBlock();
            double outputEnergy = 0.0;
            for (double v : runner.output(0))
                outputEnergy += v * v;
            // Twice the level is four times the energy. The 1e-9 factor allows rounding, and the
            // 1e-300 lets a silent source demand near-silent output without a zero-on-zero
            // failure.
            ASSERT_LE(outputEnergy, 4.0 * std::max(sourceEnergy, lastSource) * (1.0 + 1e-9) + 1e-300) << block;
            // The loudness of the previous block is kept, because the power match follows one
            // block late.
            lastSource = sourceEnergy;
        }
    }
}

// Each source starves the formant bands and then changes: DC for a second followed by a square
// wave of period 128 samples; a 20 Hz sine; half a second of silence before a 700 Hz burst; a 1e-6
// sine that turns loud at sample 30000.
INSTANTIATE_TEST_SUITE_P(
    Sources, QLOpQuethraRunaway,
    ::testing::Values(RunawayCase{"DirectCurrentThenSquare", [](int t) { return t < 48000 ? 0.5 : ((t / 64) % 2 ? 0.5 : -0.5); }},
                      RunawayCase{"TwentyHertz", [](int t) { return 0.5 * std::sin(kTwoPi * 20.0 * t / 48000.0); }},
                      RunawayCase{"SilenceThenBurst",
                                  [](int t) { return t < 24000 ? 0.0 : 0.8 * std::sin(kTwoPi * 700.0 * t / 48000.0); }},
                      RunawayCase{"FaintThenLoud", [](int t) {
                                      return (t < 30000 ? 1e-6 : 1.0) * std::sin(kTwoPi * 440.0 * t / 48000.0);
                                  }}),
    RowName());

// Unrouted, the source is the glottal pulse at the shift input's samples as its frequency: with
// breath 0 it is deterministic (a copy plays the same), with breath it is noisy; a routed source
// ignores the breath.
TEST_F(QLOpQuethraTest, UnroutedSourceIsTheGlottalPulseAndTakesBreath)
{
    // Builds a fresh operator on every call, so two calls with equal arguments start from the same
    // state and should give the same 40 blocks.
    const auto play = [&](double breath, bool routed, int topology) {
        QLOpQuethra op(engine.get());
        op.setAttributeContinuousValue(3, breath);
        op.setAttributeEnumValue(0, topology);
        prepare(op);
        QLTestBlockRunner runner(op);
        // With nothing routed to the source, these shift samples set the pulse at 120 Hz, while
        // the formant shift clamps to 4.
        runner.setInput(QLOpQuethra::kInShift, constantBlock(120.0));   // a 120 Hz pulse; shift 4
        if (routed)
            runner.setInput(QLOpQuethra::kInSource, impulseBlock(1.0, 10));
        Block all;
        for (int block = 0; block < 40; ++block)
        {
            runner.runBlock();
            all.insert(all.end(), runner.output(0).begin(), runner.output(0).end());
        }
        return all;
    };
    for (int topology = 0; topology < 2; ++topology)
    {
        SCOPED_TRACE(topology);
        const Block pulse = play(0.0, false, topology);
        // Breath 0 gives an unrouted output that is repeatable from run to run.
        EXPECT_EQ(play(0.0, false, topology), pulse);
        double peak = 0.0;
        for (double v : pulse)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01);   // the filters hear the pulse
        // With breath, the unrouted output changes.
        EXPECT_NE(play(0.5, false, topology), pulse);
        // A routed source gives the same output whatever the breath.
        EXPECT_EQ(play(0.5, true, topology), play(0.0, true, topology));
    }
}

TEST_F(QLOpQuethraTest, SilenceBeforeInit)
{
    QLOpQuethra op(engine.get());
    QLTestBlockRunner runner(op);
    // The output buffer is filled with 7.0 and not cleared between blocks, so silence can only
    // come from the operator writing zeros itself.
    runner.mutableOutput(0).assign(kFrames, 7.0);
    runner.clearOutputsEachBlock(false);
    runner.setInput(QLOpQuethra::kInSource, constantBlock(0.5));
    runner.runBlock();
    // With no init, no filter exists, yet the block still writes silence over the prefill.
    EXPECT_EQ(runner.output(0), silenceBlock());
}

//==== long runs ====

struct LongRunCase
{
    const char* name;
    int topologyIndex;
    double depth;
    double rate;
    double breath;
    double articulation;
    double reduction;
    double shift;
    // The square wave is loud and the pulse is not, so routed and unrouted runs give different
    // source levels to the bound below.
    bool routed;   // a loud square wave; otherwise the glottal pulse at the shift's frequency
};

class QLOpQuethraLongRun : public QLOpQuethraTest, public ::testing::WithParamInterface<LongRunCase>
{};

// A minute of audio that walks the vowel map (every vowel, each for a second, with a jump at
// each change) stays finite and bounded.
TEST_P(QLOpQuethraLongRun, MinuteAtEveryVowelStaysFinite)
{
    const LongRunCase& c = GetParam();
    QLOpQuethra op(engine.get());
    op.setAttributeEnumValue(0, c.topologyIndex);
    op.setAttributeContinuousValue(1, c.depth);
    op.setAttributeContinuousValue(2, c.rate);
    op.setAttributeContinuousValue(3, c.breath);
    prepare(op);
    QLTestBlockRunner runner(op);
    runner.setInput(QLOpQuethra::kInArticulation, constantBlock(c.articulation));
    runner.setInput(QLOpQuethra::kInReduction, constantBlock(c.reduction));
    runner.setInput(QLOpQuethra::kInShift, constantBlock(c.shift));
    Block square(kFrames);
    for (int j = 0; j < kFrames; ++j)
        square[static_cast<std::size_t>(j)] = (j / 64) % 2 == 0 ? 8.0 : -8.0;
    if (c.routed)
        runner.setInput(QLOpQuethra::kInSource, square);

    // (row, column) cells of the vowels 0 to 11, found in the map.
    std::array<std::pair<int, int>, 12> cells{};
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 32; ++column)
            cells[static_cast<std::size_t>(QLOpQuethra::vowelAt(row, column))] = {row, column};

    constexpr int kBlocksPerVowel = 188;   // about a second at 48 kHz
    // The bound follows the source level: 8 for the square wave, or the pulse's 1 plus the breath.
    const double sourcePeak = c.routed ? 8.0 : 1.0 + c.breath;
    double peak = 0.0;
    for (int round = 0; round < 5; ++round)
        for (int vowel = 0; vowel < 12; ++vowel)
        {
            const auto [row, column] = cells[static_cast<std::size_t>(vowel)];
            // The centre of the cell, (column + 0.5) / 32, so the input falls well inside that
            // cell and picks its vowel.
            runner.setInput(QLOpQuethra::kInMapX, constantBlock((column + 0.5) / 32.0));
            runner.setInput(QLOpQuethra::kInMapY, constantBlock((row + 0.5) / 32.0));
            for (int block = 0; block < kBlocksPerVowel; ++block)
            {
                runner.runBlock();
                for (double v : runner.output(0))
                {
                    ASSERT_TRUE(std::isfinite(v)) << round << " " << vowel << " " << block;
                    peak = std::max(peak, std::fabs(v));
                }
            }
            // After 188 blocks the applied vowel must be the one asked for, even at the slowest
            // articulation.
            ASSERT_EQ(op.getAppliedVowel(), vowel);
        }
    // The power match keeps the output near the source's level; a filter that rang up or a gain
    // that ran away would be far above it.
    EXPECT_LT(peak, 100.0 * sourcePeak);
}

// Rate 15.99 sits just under the top of the stored range. The last case stores depth 3 and rate
// 200 without clamping (98301 and 409587), and both topologies face the slowest and the fastest
// glides.
INSTANTIATE_TEST_SUITE_P(
    Settings, QLOpQuethraLongRun,
    ::testing::Values(LongRunCase{"SeriesPlain", 0, 0.0, 0.0, 0.0, 0.5, 0.0, 0.25, true},
                      LongRunCase{"ParallelPlain", 1, 0.0, 0.0, 0.0, 0.5, 0.0, 0.25, true},
                      LongRunCase{"SeriesFullQuaverBreathPulse", 0, 1.0, 15.99, 1.0, 1.0, 1.0, 4.0, false},
                      LongRunCase{"ParallelFullQuaverBreathPulse", 1, 1.0, 15.99, 1.0, 0.0, 1.0, 0.0, false},
                      LongRunCase{"SeriesHighestFormantsGlideSlowest", 0, 1.0, 15.99, 0.0, 0.0, 0.0, 4.0, true},
                      LongRunCase{"ParallelLowestFormantsJump", 1, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, true},
                      LongRunCase{"ParallelOutOfRangeAttributes", 1, 3.0, 200.0, 0.0, 1.0, 0.5, 2.0, true}),
    RowName());

}   // namespace op_quethra_test
}   // namespace quorlane
