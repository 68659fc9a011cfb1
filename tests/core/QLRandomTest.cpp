/*
 * Pins down QLRandom's sequence and the way each helper maps one step of it onto a result. In most
 * tests a second generator with the same seed serves as the oracle: its getInt32 values give what
 * the helper under test should answer. Equal states afterwards prove how many steps a call took.
 * Ranges, weights and buffers are pushed to their edges: zero or negative lengths, null pointers,
 * NaN, and the widest 64-bit range. Calls whose answer is certain are expected to take no draw.
 */
#include "core/QLRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorlane {
namespace random_test {

// Fixed expected values for seed 0, so any change to the generator's arithmetic fails here first.
TEST(QLRandom, SequenceAfterSeedZero)
{
    QLRandom random;
    random.setSeed(0);
    EXPECT_EQ(random.getInt32(), 0);
    EXPECT_EQ(random.getInt32(), 4232237);
    EXPECT_EQ(random.getInt32(), 178803790);
    EXPECT_EQ(random.getSeed(), 0xAA8544E593D);   // 178803790 is bits 16 to 47 of the state
}

// Only the low 48 bits of the seed take part, so setting bits 48 to 62 leaves the first eight
// draws unchanged.
TEST(QLRandom, SeedBitsAbove48DoNotChangeTheSequence)
{
    QLRandom plain;
    QLRandom high;
    plain.setSeed(12345);
    high.setSeed(12345 | (std::int64_t{0x7FFF} << 48));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plain.getInt32(), high.getInt32()) << i;
}

TEST(QLRandom, DerivedDrawsUseOneStepEach)
{
    // Each helper consumes exactly one step of the sequence and keeps its bits.
    QLRandom reference;
    QLRandom random;
    reference.setSeed(99);
    random.setSeed(99);
    for (int i = 0; i < 64; ++i)
    {
        const std::int32_t v = reference.getInt32();
        switch (i % 4)
        {
        // getBool reads the draw's lowest bit, and getPosNeg answers -1 when that bit is set.
        // getUInt8 keeps the low 8 bits and getInt8 the low 7, so getInt8 never goes negative.
        case 0: EXPECT_EQ(random.getBool(), (v & 1) != 0); break;
        case 1: EXPECT_EQ(random.getPosNeg(), (v & 1) != 0 ? -1 : 1); break;
        case 2: EXPECT_EQ(random.getUInt8(), static_cast<std::uint8_t>(v & 0xFF)); break;
        default: EXPECT_EQ(random.getInt8(), static_cast<std::int8_t>(v & 0x7F)); break;
        }
    }
}

// A range is a start and a length, not an end. lowest and highest are the inclusive bounds that
// every draw must stay within and that 2000 draws must reach.
struct IntRangeCase
{
    const char* name;
    std::int64_t start;
    std::int64_t length;
    std::int64_t lowest;
    std::int64_t highest;
};

class QLRandomIntRange : public ::testing::TestWithParam<IntRangeCase>
{
};

TEST_P(QLRandomIntRange, StaysInsideInclusiveRange)
{
    const IntRangeCase& c = GetParam();
    QLRandom random;
    random.setSeed(7);
    std::int64_t seenLow = std::numeric_limits<std::int64_t>::max();
    std::int64_t seenHigh = std::numeric_limits<std::int64_t>::min();
    for (int i = 0; i < 2000; ++i)
    {
        // The range covers start through start plus length inclusive, so NegativeStart (-3, 2)
        // yields -3, -2 and -1. A length of zero or below always answers start.
        const std::int64_t v = random.getInt32(QLIRange(c.start, c.length));
        ASSERT_GE(v, c.lowest);
        ASSERT_LE(v, c.highest);
        seenLow = std::min(seenLow, v);
        seenHigh = std::max(seenHigh, v);
    }
    EXPECT_EQ(seenLow, c.lowest);
    EXPECT_EQ(seenHigh, c.highest);
}

INSTANTIATE_TEST_SUITE_P(Cases, QLRandomIntRange,
                         ::testing::Values(IntRangeCase{"LengthZeroGivesStart", 5, 0, 5, 5},
                                           IntRangeCase{"NegativeLengthGivesStart", 5, -3, 5, 5},
                                           IntRangeCase{"BitNumbers", 0, 7, 0, 7},
                                           IntRangeCase{"NegativeStart", -3, 2, -3, -1}),
                         [](const ::testing::TestParamInfo<IntRangeCase>& info) { return std::string(info.param.name); });

// Besides answering start, an empty range leaves the state alone, so the next plain draw still
// matches the reference's first.
TEST(QLRandom, LengthZeroTakesNoDraw)
{
    QLRandom random;
    QLRandom reference;
    random.setSeed(3);
    reference.setSeed(3);
    EXPECT_EQ(random.getInt32(QLIRange(5, 0)), 5);
    EXPECT_EQ(random.getInt32(), reference.getInt32());
}

TEST(QLRandom, HugeRangeDoesNotOverflow)
{
    // length + 1 and draw + start are computed without signed overflow (UBSan watches).
    QLRandom random;
    random.setSeed(11);
    const QLIRange widest(std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max());
    QLRandom reference;
    reference.setSeed(11);
    const auto draw = static_cast<std::uint32_t>(reference.getInt32());
    // With start and length both at the int64 maximum, the expected answer is the raw draw minus
    // one in 32-bit unsigned arithmetic, reinterpreted as int32.
    EXPECT_EQ(random.getInt32(widest), static_cast<std::int32_t>(draw - 1u));
}

TEST(QLRandom, FloatFollowsFormula)
{
    QLRandom reference;
    QLRandom random;
    reference.setSeed(2024);
    random.setSeed(2024);
    for (int i = 0; i < 100; ++i)
    {
        // A float uses the draw with its sign bit cleared, scaled by the range length times a
        // fixed constant and shifted by the start. With start -1 and length 2, every value lies in
        // [-1, 1].
        const double draw = static_cast<double>(reference.getInt32() & 0x7FFFFFFF);
        const double v = random.getFloat(QLFRange(-1.0, 2.0));
        EXPECT_EQ(v, draw * 2.0 * 4.656612875245797e-10 + -1.0);
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 1.0);
    }
}

// A chance of 1 or more is always true, and a chance of 0, a negative chance or NaN is always
// false. None of these cases touches the state.
TEST(QLRandom, TrueByChanceBounds)
{
    QLRandom random;
    random.setSeed(5);
    const std::int64_t before = random.getSeed();
    EXPECT_TRUE(random.getTrueByChance(1.0));
    EXPECT_TRUE(random.getTrueByChance(2.5));
    EXPECT_FALSE(random.getTrueByChance(0.0));
    EXPECT_FALSE(random.getTrueByChance(-1.0));
    EXPECT_FALSE(random.getTrueByChance(std::nan("")));
    EXPECT_EQ(random.getSeed(), before) << "certain answers take no draw";
}

TEST(QLRandom, TrueByChanceComparesWithDraw)
{
    QLRandom reference;
    QLRandom random;
    reference.setSeed(77);
    random.setSeed(77);
    for (int i = 0; i < 200; ++i)
    {
        const double c = reference.getFloat(QLFRange(0.0, 1.0));
        // Otherwise the call consumes one getFloat over [0, 1] and is true when chance >= 1 -
        // draw. With chance 0.5, a draw of 0.5 or more gives true.
        EXPECT_EQ(random.getTrueByChance(0.5), 0.5 >= 1.0 - c);
    }
}

// lowest and highest bound every outcome index the weights may produce; both are -1 when no
// outcome is expected.
struct WeightCase
{
    const char* name;
    std::vector<double> weights;
    std::int32_t lowest;
    std::int32_t highest;
};

class QLRandomWeighted : public ::testing::TestWithParam<WeightCase>
{
};

TEST_P(QLRandomWeighted, AnswersOnlyPossibleOutcomes)
{
    const WeightCase& c = GetParam();
    QLVector<double> weights;
    for (std::size_t i = 0; i < c.weights.size(); ++i)
        weights.setItemAt(static_cast<int>(i), c.weights[i]);
    QLRandom random;
    random.setSeed(31);
    for (int i = 0; i < 500; ++i)
    {
        const std::int32_t v = random.getWeightedOutcome(&weights);
        ASSERT_GE(v, c.lowest);
        ASSERT_LE(v, c.highest);
    }
}

// Zero weights never win unless all are zero, in which case index 0 comes back. {-1.0, 0.5} has
// total -0.5 and answers 1, and a NaN weight makes the call answer -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLRandomWeighted,
    ::testing::Values(WeightCase{"OnlyLastWeighted", {0.0, 0.0, 1.0}, 2, 2},
                      WeightCase{"SingleZeroWeight", {0.0}, 0, 0},
                      WeightCase{"AllZeroGivesFirst", {0.0, 0.0, 0.0}, 0, 0},
                      WeightCase{"MiddleOnly", {0.0, 3.0, 0.0}, 1, 1},
                      WeightCase{"TwoOutcomes", {1.0, 0.0, 1.0}, 0, 2},
                      WeightCase{"NegativeTotalGivesIndexReachingTotal", {-1.0, 0.5}, 1, 1},
                      WeightCase{"NotANumberGivesNone", {std::nan(""), 1.0}, -1, -1}),
    [](const ::testing::TestParamInfo<WeightCase>& info) { return std::string(info.param.name); });

// A null or empty weight vector has no outcome and answers -1.
TEST(QLRandom, WeightedOutcomeOfNothing)
{
    QLRandom random;
    QLVector<double> empty;
    EXPECT_EQ(random.getWeightedOutcome(nullptr), -1);
    EXPECT_EQ(random.getWeightedOutcome(&empty), -1);
}

TEST(QLRandom, WeightedOutcomeFollowsWeights)
{
    QLVector<double> weights;
    weights.setItemAt(0, 1.0);
    weights.setItemAt(1, 3.0);
    QLRandom random;
    random.setSeed(1);
    std::array<int, 2> hits{};
    for (int i = 0; i < 4000; ++i)
        ++hits[static_cast<std::size_t>(random.getWeightedOutcome(&weights))];
    EXPECT_GT(hits[1], 2 * hits[0]);   // 3 : 1 expected; the fixed seed makes this exact
    EXPECT_GT(hits[0], 500);
}

// The answer is the changed byte's new value. The check compares every byte before and after the
// call to count the flipped bits.
TEST(QLRandom, FlipRandomBitChangesExactlyOneBit)
{
    QLRandom random;
    random.setSeed(8);
    std::array<std::uint8_t, 5> bytes{};
    for (int i = 0; i < 50; ++i)
    {
        const std::array<std::uint8_t, 5> before = bytes;
        const std::uint8_t answer = random.flipRandomBit(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        int changedBits = 0;
        for (std::size_t k = 0; k < bytes.size(); ++k)
        {
            const auto diff = static_cast<unsigned>(before[k] ^ bytes[k]);
            changedBits += __builtin_popcount(diff);
            if (diff != 0)
            {
                EXPECT_EQ(answer, bytes[k]);
            }
        }
        EXPECT_EQ(changedBits, 1);
    }
}

// A count of zero or below, or a null buffer, answers 0, writes nothing and leaves the seed at the
// value that was set.
TEST(QLRandom, FlipRandomBitOnEmptyBufferDoesNothing)
{
    QLRandom random;
    random.setSeed(8);
    std::uint8_t guard = 0x5A;
    EXPECT_EQ(random.flipRandomBit(&guard, 0), 0);
    EXPECT_EQ(random.flipRandomBit(&guard, -4), 0);
    EXPECT_EQ(random.flipRandomBit(nullptr, 4), 0);
    EXPECT_EQ(guard, 0x5A);
    EXPECT_EQ(random.getSeed(), 8) << "no draw was taken";
}

TEST(QLRandom, RandomizeBlockWritesSuccessiveInt8Values)
{
    QLRandom reference;
    QLRandom random;
    reference.setSeed(4);
    random.setSeed(4);
    // The three 0xFF bytes beyond the 64 written show that the call stops at its count.
    std::vector<std::uint8_t> block(67, 0xFF);
    random.randomizeBlock(block.data(), 64);
    for (std::size_t i = 0; i < 64; ++i)
    {
        EXPECT_EQ(block[i], static_cast<std::uint8_t>(reference.getInt8()));
        EXPECT_LE(block[i], 127);
    }
    EXPECT_EQ(block[64], 0xFF);
    random.randomizeBlock(block.data(), 0);
    random.randomizeBlock(nullptr, 10);
    EXPECT_EQ(random.getInt32(), reference.getInt32()) << "empty calls take no draw";
}

// getInstance answers the same object on every call, and that object's class name is QLRandom.
TEST(QLRandom, Identity)
{
    EXPECT_STREQ(QLRandom::getInstance()->getClassName(), "QLRandom");
    EXPECT_EQ(QLRandom::getInstance(), QLRandom::getInstance());
}

// A run of draws gives the values of as many getFloat calls, and leaves the state where they
// would; added, it adds the same values.
TEST(QLRandom, RunsOfDrawsAreTheSuccessiveDraws)
{
    QLRandom r;
    const QLFRange range(-0.75, 1.5);
    r.setSeed(12345);
    std::vector<double> expected(300);
    for (double& v : expected)
        v = r.getFloat(range);
    const std::int64_t after = r.getSeed();
    r.setSeed(12345);
    std::vector<double> run(300, -9.0);
    r.getFloats(run.data(), 300, range);
    EXPECT_EQ(run, expected);
    EXPECT_EQ(r.getSeed(), after);
    r.setSeed(12345);
    std::vector<double> added(300, 0.5);
    r.addFloats(added.data(), 300, range);
    for (std::size_t k = 0; k < added.size(); ++k)
        ASSERT_EQ(added[k], 0.5 + expected[k]) << k;
    EXPECT_EQ(r.getSeed(), after);
    // Null or zero-length runs take no draw, so the state stays where the 300 draws left it.
    r.getFloats(nullptr, 4, range);
    r.getFloats(run.data(), 0, range);
    EXPECT_EQ(r.getSeed(), after);
}
}   // namespace random_test
}   // namespace quorlane
