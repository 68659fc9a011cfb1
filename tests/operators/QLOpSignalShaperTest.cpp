// The signal shaper operator: identity and attributes, the fold, mask and read-back of its
// curve record, the breakpoint setter, the chunk in all three record layouts, and the shaped
// blocks with the input's variable ramped across them.

#include "operators/QLOpSignalShaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace op_signal_shaper_test {

using namespace optest;

using Record = QLOpSignalShaper::Attributes;
using Record093 = QLOpSignalShaper::AttributesBefore093;
using Record130 = QLOpSignalShaper::AttributesBefore130;
using Point = QLOpSignalShaper::Point;

// The most negative count, used by the fold cases to show that even this count ends as a valid
// two-point curve.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

/** A record with the given points and count; other points 0. */
Record makeRecord(std::vector<Point> points, std::int32_t count)
{
    // Value-initialised, so every point not given here is {0, 0}. Several fold cases depend on
    // those zero points being folded into the curve.
    Record record{};
    // At most 16 points are copied, the record's capacity as both helpers assume. The count is set
    // on its own and need not match the points given, which lets the cases feed deliberately bad
    // counts.
    for (std::size_t i = 0; i < points.size() && i < 16; ++i)
        record.points[i] = points[i];
    record.pointCount = count;
    return record;
}

/** The record's first count points. */
std::vector<std::pair<std::int32_t, std::int32_t>> pointsOf(const Record& record)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> points;
    // Only the first pointCount entries are read, capped at 16. A zero or negative count gives an
    // empty list, and entries past the count are never seen, so tests that care about them index
    // the record directly.
    for (int i = 0; i < record.pointCount && i < 16; ++i)
        points.emplace_back(record.points[i].x, record.points[i].y);
    return points;
}

using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

class QLOpSignalShaperTest : public ::testing::Test
{
protected:
    // The default version 1.4.0 selects the current record layout. The old-layout cases pass lower
    // versions so that the stored bytes go through the matching converter.
    template <class T>
    std::unique_ptr<QLOpSignalShaper> fromStored(const T& stored, int major = 1, int minor = 4, int patch = 0)
    {
        return readWithStoredAttr<QLOpSignalShaper>(engine.get(), stored, major, minor, patch);
    }

    QLTestEngine engine;
    QLTestControls controls;
};

// Ports and attributes are rows of the conformance table.
TEST_F(QLOpSignalShaperTest, DefaultCurveReadsBackAsTwoBreakpoints)
{
    QLOpSignalShaper op(engine.get());
    // A fresh operator holds the identity curve, and the info and data accessors have nothing to
    // hand out for attribute 0.
    EXPECT_EQ(pointsOf(recordOf<Record>(op)), (Points{{0, 0}, {32767, 32767}}));
    EXPECT_EQ(op.getAttribBreakpointInfo(0), nullptr);
    EXPECT_EQ(op.getAttribBreakpointData(0, nullptr), nullptr);

    const double* pairs = nullptr;
    // The count is returned, and pairs points at x, y doubles, each integer divided by 32767, so
    // the end point 32767 reads back as exactly 1.0.
    ASSERT_EQ(op.getAttributeBreakpointValues(0, &pairs), 2);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(std::vector<double>(pairs, pairs + 4), (std::vector<double>{0.0, 0.0, 1.0, 1.0}));
    // The pointer is preset to a non-null address so the test can see that an unknown attribute
    // both answers 0 and clears it.
    pairs = &kSampleRate;
    EXPECT_EQ(op.getAttributeBreakpointValues(1, &pairs), 0);
    EXPECT_EQ(pairs, nullptr);
}

struct ShaperFoldCase
{
    const char* name;
    Record stored;
    Points points;   // the record's points after the fold, the count being their number
};

class QLOpSignalShaperFold : public QLOpSignalShaperTest, public ::testing::WithParamInterface<ShaperFoldCase>
{};

TEST_P(QLOpSignalShaperFold, CountFoldsPointsAreMaskedPinnedSortedAndReadBack)
{
    const ShaperFoldCase& c = GetParam();
    // Reading the stored record applies the whole fold: the count is brought into range,
    // coordinates are masked, the ends are pinned, points are sorted, and points sharing an x are
    // merged.
    const std::unique_ptr<QLOpSignalShaper> op = fromStored(c.stored);
    const Record record = recordOf<Record>(*op);
    EXPECT_EQ(pointsOf(record), c.points);
    // The attribute hands out the same curve as doubles.
    const double* pairs = nullptr;
    // Each double times 32767, truncated, must give back the stored integer exactly. This holds
    // because the fold already stores the truncated read-back value, which is why a case can
    // expect 256 where 257 was stored.
    ASSERT_EQ(op->getAttributeBreakpointValues(0, &pairs), record.pointCount);
    for (int i = 0; i < record.pointCount; ++i)
    {
        EXPECT_EQ(static_cast<std::int32_t>(pairs[2 * i] * 32767), record.points[i].x) << i;
        EXPECT_EQ(static_cast<std::int32_t>(pairs[2 * i + 1] * 32767), record.points[i].y) << i;
    }
}

// Worked masking case: 40000 keeps 40000 − 32768 = 7232, and −1 keeps all fifteen bits, 32767. In
// the sorting case the last point {0, 3} is pinned to x 32767 before sorting, so it ends last. In
// the count-zero case fourteen points are kept, and the fourteenth, {13000, 130}, is pinned to x
// 32767.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpSignalShaperFold,
    ::testing::Values(
        // Count 1 folds to 15: points 0 to 14, the first pinned to x 0 and the last to 32767;
        // the zero points between share x 0 with the first, and the later y wins.
        ShaperFoldCase{"CountOneFoldsToFifteen", makeRecord({{5, 100}, {9, 200}}, 1),
                       Points{{0, 0}, {9, 200}, {32767, 0}}},
        ShaperFoldCase{"CountZeroFoldsToFourteen",
                       makeRecord({{0, 0}, {1000, 10}, {2000, 20}, {3000, 30}, {4000, 40}, {5000, 50}, {6000, 60}, {7000, 70}, {8000, 80}, {9000, 90}, {10000, 100}, {11000, 110}, {12000, 120}, {13000, 130}, {14000, 140}},
                                  0),
                       Points{{0, 0}, {1000, 10}, {2000, 20}, {3000, 30}, {4000, 40}, {5000, 50}, {6000, 60}, {7000, 70}, {8000, 80}, {9000, 90}, {10000, 100}, {11000, 110}, {12000, 120}, {32767, 130}}},
        ShaperFoldCase{"CountSeventeenFoldsToThree", makeRecord({{0, 0}, {16384, 32767}, {100, 5}}, 17),
                       Points{{0, 0}, {16384, 32767}, {32767, 5}}},
        ShaperFoldCase{"SmallestCountGivesTwo", makeRecord({{7, 7}, {8, 8}}, kIntMin), Points{{0, 7}, {32767, 8}}},
        ShaperFoldCase{"CoordinatesMaskedToFifteenBits", makeRecord({{0, 40000}, {40000, 5}, {1, -1}}, 3),
                       Points{{0, 7232}, {7232, 5}, {32767, 32767}}},
        ShaperFoldCase{"EndsPinnedToTheWholeInput", makeRecord({{500, 1}, {600, 2}}, 2), Points{{0, 1}, {32767, 2}}},
        ShaperFoldCase{"PointsSortedByX", makeRecord({{0, 0}, {20000, 1}, {10000, 2}, {0, 3}}, 4),
                       Points{{0, 0}, {10000, 2}, {20000, 1}, {32767, 3}}},
        // 257 / 32767 × 32767 truncates to 256.
        ShaperFoldCase{"ReadBackCanLowerByOne", makeRecord({{0, 257}, {257, 0}, {0, 0}}, 3),
                       Points{{0, 257 - 1}, {257 - 1, 0}, {32767, 0}}}),
    RowName());

TEST_F(QLOpSignalShaperTest, EntriesBeyondTheNewCountStay)
{
    // Four points collapse into a curve of two: the record's points 2 and 3 keep their bytes.
    const std::unique_ptr<QLOpSignalShaper> op = fromStored(makeRecord({{0, 1}, {0, 2}, {99, 3}, {0, 4}}, 4));
    const Record record = recordOf<Record>(*op);
    // The two points at x 0 merge into one, keeping the later y of 2. Three distinct x values
    // remain, so the count drops from four to three, while index 3 still holds the pinned copy of
    // the last point.
    EXPECT_EQ(record.pointCount, 3);
    EXPECT_EQ(pointsOf(record), (Points{{0, 2}, {99, 3}, {32767, 4}}));
    EXPECT_EQ(record.points[3].x, 32767);   // pinned before the curve was built, then left
    EXPECT_EQ(record.points[3].y, 4);
}

TEST_F(QLOpSignalShaperTest, ReadBackIsStableFromTheSecondApplication)
{
    // One application may lower a coordinate; applying the result again changes nothing, so a
    // saved and reloaded curve stays the same.
    QLOpSignalShaper op(engine.get());
    // Stepping by 7 walks v across the whole 15-bit range. The first point's y and the middle
    // point's x are both v, so both axes go through the truncating read-back.
    for (std::int32_t v = 0; v <= 32767; v += 7)
    {
        const Record stored = makeRecord({{0, v}, {v, 32767 - v}, {0, 0}}, 3);
        op.setFixedAttributeInfo(&stored);
        const Record once = recordOf<Record>(op);
        // Feeding the folded record back in must be a fixed point. The assertion stops at the
        // first v that moves and reports that v.
        op.setFixedAttributeInfo(&once);
        ASSERT_EQ(pointsOf(recordOf<Record>(op)), pointsOf(once)) << v;
    }
}

struct BreakpointSetterCase
{
    const char* name;
    int attribute;
    int count;
    std::vector<double> xy;
    int answer;
    Points points;
};

class QLOpSignalShaperSetter : public QLOpSignalShaperTest, public ::testing::WithParamInterface<BreakpointSetterCase>
{};

TEST_P(QLOpSignalShaperSetter, AnswersAndStores)
{
    const BreakpointSetterCase& c = GetParam();
    QLOpSignalShaper op(engine.get());
    const double* xy = c.xy.empty() ? nullptr : c.xy.data();
    // The setter answers 1 when it stores a curve and 17 when it refuses one. A refusal, for
    // another attribute or for null points, leaves the default identity curve in place.
    EXPECT_EQ(op.setAttributeBreakptValues(c.attribute, c.count, xy), c.answer);
    EXPECT_EQ(pointsOf(recordOf<Record>(op)), c.points);
}

// Builds 20 pairs with x evenly spaced from 0 to 1 in steps of 1/19 and y fixed at 0.5, so that a
// count of 20 shows only the first 16 pairs are read.
std::vector<double> sixteenRisingPoints()
{
    std::vector<double> xy;
    for (int i = 0; i < 20; ++i)
    {
        xy.push_back(i / 19.0);
        xy.push_back(0.5);
    }
    return xy;
}

// Worked values: 0.5 × 32767 = 16383.5 truncates to 16383, giving the triangle's peak x and the
// flat y. Likewise 1/19 × 32767 ≈ 1724.6 truncates to 1724. The sixteenth point read, x = 15/19,
// is pinned to 32767 instead of 24144 + 1724.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpSignalShaperSetter,
    ::testing::Values(
        BreakpointSetterCase{"ThreePointTriangle", 0, 3, {0, 0, 0.5, 1, 1, 0}, 1, Points{{0, 0}, {16383, 32767}, {32767, 0}}},
        BreakpointSetterCase{"OtherAttributeRefused", 1, 3, {0, 0, 0.5, 1, 1, 0}, 17, Points{{0, 0}, {32767, 32767}}},
        BreakpointSetterCase{"NullPointsRefused", 0, 3, {}, 17, Points{{0, 0}, {32767, 32767}}},
        // Only 16 points are read; the 16th is pinned to x = 1.
        BreakpointSetterCase{"MoreThanSixteenTakesSixteen", 0, 20, sixteenRisingPoints(), 1,
                             Points{{0, 16383}, {1724, 16383}, {3449, 16383}, {5173, 16383}, {6898, 16383}, {8622, 16383}, {10347, 16383}, {12072, 16383}, {13796, 16383}, {15521, 16383}, {17245, 16383}, {18970, 16383}, {20694, 16383}, {22419, 16383}, {24144, 16383}, {32767, 16383}}},
        // NaN truncates to the smallest int32, whose low 15 bits are 0.
        BreakpointSetterCase{"NanGivesZero", 0, 2, {0, std::nan(""), 1, 1}, 1, Points{{0, 0}, {32767, 32767}}},
        // Count 1 folds to 15 over the points the record already held: the default's two and zeros.
        BreakpointSetterCase{"OnePointFoldsToFifteen", 0, 1, {0, 0.5}, 1, Points{{0, 0}, {32767, 0}}}),
    RowName());

TEST_F(QLOpSignalShaperTest, ChunkRoundTripKeepsTheCurve)
{
    QLOpSignalShaper op(engine.get());
    const double xy[] = {0, 0.25, 0.3, 0.9, 0.6, 0.1, 1, 0.75};
    ASSERT_EQ(op.setAttributeBreakptValues(0, 4, xy), 1);
    // The input's parameter binding is set too, so the round trip shows that it travels in the
    // chunk alongside the curve.
    op.setInputPortParamNum(0, 5);
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    QLOpSignalShaper loaded(engine.get(), parseChunk(packed));
    EXPECT_EQ(pointsOf(recordOf<Record>(loaded)), pointsOf(recordOf<Record>(op)));
    EXPECT_EQ(loaded.getInputPortParamNum(0), 5);
    // Repacking the loaded operator must reproduce the bytes exactly, so a save and load cycle
    // does not drift.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

struct OldLayoutCase
{
    const char* name;
    int major, minor, patch;
    bool before093;           // else the layout from 0.9.3 to 1.3.0
    std::vector<double> xy;   // stored doubles, x and y alternating
    std::int32_t count;
    Points points;
};

class QLOpSignalShaperOldLayout : public QLOpSignalShaperTest, public ::testing::WithParamInterface<OldLayoutCase>
{};

TEST_P(QLOpSignalShaperOldLayout, ConvertsByTheVersion)
{
    const OldLayoutCase& c = GetParam();
    std::unique_ptr<QLOpSignalShaper> op;
    if (c.before093)
    {
        // Old layouts store each point as a pair of doubles. The version passed to fromStored, not
        // the struct type, decides which converter reads the bytes.
        Record093 stored{};
        stored.pointCount = c.count;
        for (std::size_t i = 0; i + 1 < c.xy.size(); i += 2)
            stored.points[i / 2] = {c.xy[i], c.xy[i + 1]};
        op = fromStored(stored, c.major, c.minor, c.patch);
    }
    else
    {
        Record130 stored{};
        stored.pointCount = c.count;
        for (std::size_t i = 0; i + 1 < c.xy.size(); i += 2)
            stored.points[i / 2] = {c.xy[i], c.xy[i + 1]};
        op = fromStored(stored, c.major, c.minor, c.patch);
    }
    EXPECT_EQ(pointsOf(recordOf<Record>(*op)), c.points);
    // Written back in the current layout.
    EXPECT_EQ(chunkBytes(op->getRiff()->getTaggedChild(QLOperator::kChunkAttr, 0)).size(), 132U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOpSignalShaperOldLayout,
    ::testing::Values(
        OldLayoutCase{"OneTwoNineScalesUnitDoubles", 1, 2, 9, false, {0, 0, 0.5, 1, 1, 0.25}, 3, Points{{0, 0}, {16383, 32767}, {32767, 8191}}},
        OldLayoutCase{"ZeroNineThreeUsesTheSameLayout", 0, 9, 3, false, {0, 1, 1, 0}, 2, Points{{0, 32767}, {32767, 0}}},
        // The converter keeps the low 32 bits of the unsigned truncation: -1 × 32767 is
        // 0xFFFF8001, whose low 15 bits are 1.
        OldLayoutCase{"NegativeTakesTheTwosComplement", 1, 2, 0, false, {0, -1.0, 1, 1}, 2, Points{{0, 1}, {32767, 32767}}},
        OldLayoutCase{"NanGivesZero", 1, 0, 0, false, {0, std::nan(""), 1, std::nan("")}, 2, Points{{0, 0}, {32767, 0}}},
        OldLayoutCase{"HugeGivesItsLowBits", 1, 0, 0, false, {0, 1e19 / 32767, 1, 1}, 2, Points{{0, static_cast<std::int32_t>(10000000000000000000ULL & 0x7FFF)}, {32767, 32767}}},
        // Before 0.9.3 each double is scaled by 1/32767, which flattens any curve stored in
        // 0 to 1 (and nearly any stored in 0 to 32767): kept, as those files were always read.
        OldLayoutCase{"ZeroNineTwoScalesByTheReciprocal", 0, 9, 2, true, {0, 0, 16383.5, 32767, 32767, 16000}, 3, Points{{0, 1}, {32767, 0}}},
        OldLayoutCase{"ZeroNineTwoUnitCurveFlattens", 0, 9, 2, true, {0, 0, 0.5, 1, 1, 0}, 3, Points{{0, 0}, {32767, 0}}}),
    RowName());

TEST_F(QLOpSignalShaperTest, ShortOldRecordsKeepTheDefaultCurve)
{
    // An empty 'attr' in either older layout gives the identity curve, as in the current one;
    // every length up to a whole old record is read within the child (AddressSanitizer checks
    // the exact-size copies).
    for (const auto& [major, minor] : {std::pair{0, 9}, std::pair{1, 2}, std::pair{1, 4}})
    {
        // The trace label packs the version, so 1.2 shows as 102.
        SCOPED_TRACE(major * 100 + minor);
        QLOpSignalShaper source(engine.get());
        // The filler is 0xA5 at every length from empty up to a whole pre-0.9.3 record. Only the
        // empty child is checked against the identity curve; any other length only has to leave a
        // count between 2 and 16.
        for (std::size_t length = 0; length <= sizeof(Record093); ++length)
        {
            SCOPED_TRACE(length);
            const std::vector<std::uint8_t> bytes(length, 0xA5);
            QLSmartPtr<QLRiffPacker> chunk =
                withChild(source.getRiff(), QLOperator::kChunkAttr, dataChunk(QLOperator::kChunkAttr, bytes));
            chunk = withChild(chunk, QLOperator::kChunkVersion, versionChunk(major, minor, 0, 1));
            QLOpSignalShaper op(engine.get(), parseChunk(packChunk(chunk)));
            const Record record = recordOf<Record>(op);
            ASSERT_GE(record.pointCount, 2);
            ASSERT_LE(record.pointCount, 16);
            if (length == 0)
            {
                EXPECT_EQ(pointsOf(record), (Points{{0, 0}, {32767, 32767}}));
            }
        }
    }
}

TEST_F(QLOpSignalShaperTest, ConvertersTakeNullAsTheOwnRecord)
{
    QLOpSignalShaper op(engine.get());
    const double xy[] = {0, 1, 1, 0};
    ASSERT_EQ(op.setAttributeBreakptValues(0, 2, xy), 1);
    // With null, each converter works on the operator's own record. The test expects the inverted
    // curve set just before to come through both calls unchanged.
    op.setFixedAttributeInfo_pre_00_09_03(nullptr);
    op.setFixedAttributeInfo_pre_01_03_00(nullptr);
    EXPECT_EQ(pointsOf(recordOf<Record>(op)), (Points{{0, 32767}, {32767, 0}}));
}

struct ShapeCase
{
    const char* name;
    std::vector<double> xy;   // the curve
    double input;
    double output;
};

class QLOpSignalShaperShape : public QLOpSignalShaperTest, public ::testing::WithParamInterface<ShapeCase>
{};

TEST_P(QLOpSignalShaperShape, MapsTheInputThroughTheCurve)
{
    const ShapeCase& c = GetParam();
    QLOpSignalShaper op(engine.get());
    ASSERT_EQ(op.setAttributeBreakptValues(0, static_cast<int>(c.xy.size() / 2), c.xy.data()), 1);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(c.input));
    runner.runBlock();
    // The tolerance is two 4096ths plus a little slack for rounding.
    EXPECT_NEAR(runner.output(0)[0], c.output, 2.0 / 4096 + 1e-9);
    // A constant input must give a constant block, every frame equal to the first.
    EXPECT_EQ(runner.output(0), Block(kFrames, runner.output(0)[0]));
}

// Input −1 to 1 maps onto curve x 0 to 1, and curve y 0 to 1 maps back onto −1 to 1. For the
// inverted curve, input 0.5 becomes x 0.75 and y 0.25, giving −0.5. For the triangle, input 0
// becomes x 0.5 and the peak y 1, giving 1.0.
INSTANTIATE_TEST_SUITE_P(Cases, QLOpSignalShaperShape,
                         ::testing::Values(ShapeCase{"IdentityLow", {0, 0, 1, 1}, -0.5, -0.5},
                                           ShapeCase{"IdentityHigh", {0, 0, 1, 1}, 0.75, 0.75},
                                           ShapeCase{"InvertedFlipsTheSign", {0, 1, 1, 0}, 0.5, -0.5},
                                           ShapeCase{"TriangleFoldsTheMiddleUp", {0, 0, 0.5, 1, 1, 0}, 0.0, 1.0},
                                           ShapeCase{"TriangleAtTheBottom", {0, 0, 0.5, 1, 1, 0}, -1.0, -1.0},
                                           ShapeCase{"AboveOneClampsToTheEnd", {0, 0, 1, 1}, 3.0, 1.0 - 2.0 / 4096},
                                           ShapeCase{"NanReadsTheFirstEntry", {0, 0.5, 1, 1}, std::nan(""), 0.0}),
                         RowName());

TEST_F(QLOpSignalShaperTest, VariableScalesTheInputRampedAndThePortScalarDoesNot)
{
    QLOpSignalShaper op(engine.get());
    op.setInputPortScalar(0, 0.25);   // not applied
    op.setInputPortParamNum(0, 3);
    // The control vector is handed over before control 3 gets its value, so the operator must read
    // the value at block time, not when the vector is handed over.
    op.setVariableControlValues(controls.vector());
    controls.set(3, 0.5);
    op.init(1);

    // The reference: the same curve in a distorter of its own, with the ramp the operator should use.
    QLSignalDistorter reference(kDistortionBreakPoint, 1.0);
    reference.setBreakPoint(0.0, 0.0);
    reference.setBreakPoint(1.0, 1.0);
    reference.init(1);
    const double variable = controls.at(3).getCurrValue();

    QLTestBlockRunner runner(op);
    Block input(kFrames);
    for (int j = 0; j < kFrames; ++j)
        input[static_cast<std::size_t>(j)] = std::sin(j * 0.05);
    runner.setInput(0, input);
    Block expected = silenceBlock();
    for (int round = 0; round < 2; ++round)   // after reset the ramp starts from 0 again
    {
        SCOPED_TRACE(round);
        runner.runBlock();
        // The first block ramps the variable from 0 up to its value. The second holds it steady.
        // Exact equality means the operator must use the same distorter arithmetic as the
        // reference.
        reference.calcDistortion(expected.data(), input.data(), kFrames, 0.0, variable);
        EXPECT_EQ(runner.output(0), expected);
        runner.runBlock();
        reference.calcDistortion(expected.data(), input.data(), kFrames, variable, variable);
        EXPECT_EQ(runner.output(0), expected);
        op.reset();
    }
}

TEST_F(QLOpSignalShaperTest, UnboundInputIsNotScaled)
{
    QLOpSignalShaper op(engine.get());
    // A scalar of 0 with no parameter bound must leave the input as it is, so 0.5 passes through
    // the identity curve unchanged.
    op.setInputPortScalar(0, 0.0);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.5));
    runner.runBlock();
    EXPECT_NEAR(runner.output(0)[0], 0.5, 2.0 / 4096);
}

TEST_F(QLOpSignalShaperTest, SilentBeforeInitAndAfterInitZero)
{
    QLOpSignalShaper op(engine.get());
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.5));
    // The outputs are prefilled with 3.0 and not cleared, so a silent block proves the operator
    // wrote the zeros itself, both before init and after init(0).
    std::fill(runner.mutableOutput(0).begin(), runner.mutableOutput(0).end(), 3.0);
    runner.clearOutputsEachBlock(false);
    runner.runBlock();
    EXPECT_EQ(runner.output(0), silenceBlock());
    op.init(1);
    runner.runBlock();
    EXPECT_NE(runner.output(0), silenceBlock());
    op.init(0);
    runner.runBlock();
    EXPECT_EQ(runner.output(0), silenceBlock());
}

TEST_F(QLOpSignalShaperTest, CurveChangeTakesEffectAtOnceWhenInitialised)
{
    QLOpSignalShaper op(engine.get());
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.5));
    runner.runBlock();
    const double xy[] = {0, 1, 1, 0};
    // The curve is replaced while running without calling init again. The inverted curve must
    // already turn 0.5 into −0.5 on the next block.
    ASSERT_EQ(op.setAttributeBreakptValues(0, 2, xy), 1);
    runner.runBlock();
    EXPECT_NEAR(runner.output(0)[0], -0.5, 2.0 / 4096);
}

TEST_F(QLOpSignalShaperTest, CopyShapesAlikeWithACurveOfItsOwn)
{
    QLOpSignalShaper op(engine.get());
    // The 257 is lowered to 256 when read, so the copy has to carry the folded record rather than
    // the stored one.
    const Record stored = makeRecord({{0, 257}, {20000, 32767}, {0, 0}}, 3);   // read back lowered once
    op.setFixedAttributeInfo(&stored);
    op.init(1);
    const std::unique_ptr<QLOperator> copy(op.ptrCopy());
    EXPECT_EQ(pointsOf(recordOf<Record>(*copy)), pointsOf(recordOf<Record>(op)));

    Block input(kFrames);
    for (int j = 0; j < kFrames; ++j)
        input[static_cast<std::size_t>(j)] = -1.0 + 2.0 * j / kFrames;
    QLTestBlockRunner runner(op);
    QLTestBlockRunner copyRunner(*copy);
    runner.setInput(0, input);
    copyRunner.setInput(0, input);
    runner.runBlock();
    copyRunner.runBlock();
    EXPECT_EQ(copyRunner.output(0), runner.output(0));

    const double flat[] = {0, 0.5, 1, 0.5};
    // Only the copy gets the flat curve. The outputs then differ, which shows the copy owns a
    // separate curve.
    ASSERT_EQ(copy->setAttributeBreakptValues(0, 2, flat), 1);   // the source keeps its curve
    runner.runBlock();
    copyRunner.runBlock();
    EXPECT_NE(copyRunner.output(0), runner.output(0));
}

TEST_F(QLOpSignalShaperTest, BlocksAllocateNothing)
{
    QLOpSignalShaper op(engine.get());
    op.setInputPortParamNum(0, 2);
    op.setVariableControlValues(controls.vector());
    controls.set(2, 0.5);
    op.init(1);
    QLTestBlockRunner runner(op);
    runner.setInput(0, constantBlock(0.3));
    // allocationsDuring counts heap allocations made over four blocks with a bound variable. Zero
    // means the per-block path never allocates.
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
}

}   // namespace op_signal_shaper_test
}   // namespace quorlane
