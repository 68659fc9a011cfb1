/*
 * Exercises QLBreakPointEnv only through its public calls. A new curve holds vertices at keys 0
 * and 1 while its key range is [0, 0]. addVertex keeps vertices sorted by key and widens the
 * range, deleteVertex and movePoint follow their own rules for the range and neighbouring keys,
 * and getValueAt, getVertexByPoint and getAllValues read the curve back. Curves are compared whole
 * through verticesOf, and each parameterised case becomes a test named by its name field.
 */
#include "dsp/QLBreakPointEnv.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace break_point_env_test {

using Vertices = std::vector<std::pair<double, double>>;

// Reads indices 0 to getVertexCount() - 1, so the pairs come out in stored order, which these
// tests expect to be ascending key.
Vertices verticesOf(const QLBreakPointEnv& curve)
{
    Vertices v;
    for (int i = 0; i < curve.getVertexCount(); ++i)
    {
        double key = 0.0, value = 0.0;
        curve.getVertexByIndex(i, key, value);
        v.emplace_back(key, value);
    }
    return v;
}

/** The curve (0, 0), (0.5, 1), (1, 0). */
class QLBreakPointEnvTriangle : public ::testing::Test
{
protected:
    // Together with the two vertices every new curve holds, this gives the triangle in the class
    // comment.
    void SetUp() override { curve.addVertex(0.5, 1.0); }
    QLBreakPointEnv curve;
};

TEST(QLBreakPointEnv, NewCurveHoldsTwoVerticesAndAnEmptyRange)
{
    QLBreakPointEnv curve;
    EXPECT_EQ(verticesOf(curve), (Vertices{{0.0, 0.0}, {1.0, 0.0}}));
    // The range ignores the default vertex at key 1: it starts as [0, 0] and only addVertex widens
    // it.
    EXPECT_EQ(curve.getMinKey(), 0.0);
    EXPECT_EQ(curve.getMaxKey(), 0.0);
    EXPECT_STREQ(curve.getClassName(), "QLBreakPointEnv");
}

TEST(QLBreakPointEnv, AddVertexReplacesEqualKeysAndInsertsInOrder)
{
    QLBreakPointEnv curve;
    // Key 0 already exists, so only its value changes and no second vertex at 0 appears.
    curve.addVertex(0.0, 0.5);
    curve.addVertex(0.5, 1.0);
    curve.addVertex(2.0, 0.25);
    curve.addVertex(-1.0, 0.75);
    EXPECT_EQ(verticesOf(curve), (Vertices{{-1.0, 0.75}, {0.0, 0.5}, {0.5, 1.0}, {1.0, 0.0}, {2.0, 0.25}}));
    EXPECT_EQ(curve.getMinKey(), -1.0);
    EXPECT_EQ(curve.getMaxKey(), 2.0);
    const QLFRange range = curve.getKeyRange();
    EXPECT_EQ(range.start, -1.0);
    // length is max - min: 2 - (-1) = 3.
    EXPECT_EQ(range.length, 3.0);
}

// One deletion: the index removed, then the vertices and range expected afterwards.
struct DeleteCase
{
    const char* name;
    int index;
    Vertices remaining;
    double minKey;
    double maxKey;
};

class QLBreakPointEnvDelete : public ::testing::TestWithParam<DeleteCase>
{};

TEST_P(QLBreakPointEnvDelete, UpdatesTheRangeAtTheEnds)
{
    // Vertices -0.5, 0, 0.25, 1, 1.5 with the range [-0.5, 1.5].
    QLBreakPointEnv curve;
    curve.addVertex(-0.5, 1.0);
    curve.addVertex(0.25, 2.0);
    curve.addVertex(1.5, 3.0);
    const DeleteCase& c = GetParam();
    curve.deleteVertex(c.index);
    EXPECT_EQ(verticesOf(curve), c.remaining);
    EXPECT_EQ(curve.getMinKey(), c.minKey);
    EXPECT_EQ(curve.getMaxKey(), c.maxKey);
}

// Removing index 0 makes the new first key, 0, the start, and removing index 4 makes the new last
// key the end: that is 1.0, the default vertex, even though the range never counted it. Indices
// outside 0 to 4 change nothing.
INSTANTIATE_TEST_SUITE_P(Cases, QLBreakPointEnvDelete,
                         ::testing::Values(
                             DeleteCase{"FirstMovesTheStart", 0, {{0.0, 0.0}, {0.25, 2.0}, {1.0, 0.0}, {1.5, 3.0}}, 0.0, 1.5},
                             DeleteCase{"LastMovesTheEnd", 4, {{-0.5, 1.0}, {0.0, 0.0}, {0.25, 2.0}, {1.0, 0.0}}, -0.5, 1.0},
                             DeleteCase{"InnerKeepsTheRange", 2, {{-0.5, 1.0}, {0.0, 0.0}, {1.0, 0.0}, {1.5, 3.0}}, -0.5, 1.5},
                             DeleteCase{"PastTheEndDoesNothing", 5, {{-0.5, 1.0}, {0.0, 0.0}, {0.25, 2.0}, {1.0, 0.0}, {1.5, 3.0}}, -0.5, 1.5},
                             DeleteCase{"NegativeDoesNothing", -1, {{-0.5, 1.0}, {0.0, 0.0}, {0.25, 2.0}, {1.0, 0.0}, {1.5, 3.0}}, -0.5, 1.5}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST(QLBreakPointEnv, DeletingDownToNothingReadsNothingThatIsNotThere)
{
    QLBreakPointEnv curve;
    curve.addVertex(0.5, 1.0);
    curve.deleteVertex(2);   // last: the end moves to 0.5
    curve.deleteVertex(0);   // first: the start moves to 0.5
    ASSERT_EQ(curve.getVertexCount(), 1);
    EXPECT_EQ(curve.getMinKey(), 0.5);
    EXPECT_EQ(curve.getMaxKey(), 0.5);
    curve.deleteVertex(0);   // the only vertex: no neighbour, the range stays
    EXPECT_EQ(curve.getVertexCount(), 0);
    EXPECT_EQ(curve.getMinKey(), 0.5);
    EXPECT_EQ(curve.getMaxKey(), 0.5);
    // Deleting from an empty curve does nothing; the reads below must still answer zeros or -1
    // without touching a vertex.
    curve.deleteVertex(0);
    EXPECT_EQ(curve.getValueAt(0.3, 1), 0.0);
    EXPECT_EQ(curve.getVertexByPoint(0.0, 0.0, 10.0), -1);
    double key = 7.0, value = 7.0;
    // The outputs are overwritten with 0 even though index 0 no longer exists.
    curve.getVertexByIndex(0, key, value);
    EXPECT_EQ(key, 0.0);
    EXPECT_EQ(value, 0.0);
    std::vector<double> table(16, 9.0);
    curve.getAllValues(table.data(), 16, 0);
    EXPECT_EQ(table, std::vector<double>(16, 0.0));
    // Emptying is not clear(): adding afterwards does not bring back the default vertices.
    curve.addVertex(0.25, 0.5);
    EXPECT_EQ(verticesOf(curve), (Vertices{{0.25, 0.5}}));
}

// One move: the index and requested key and value, then the key the vertex must end up with.
struct MoveCase
{
    const char* name;
    int index;
    double key;
    double value;
    double expectedKey;
};

class QLBreakPointEnvMove : public ::testing::TestWithParam<MoveCase>
{};

TEST_P(QLBreakPointEnvMove, KeepsTheKeyBetweenItsNeighbours)
{
    // Vertices 0, 0.4, 0.405, 1.
    QLBreakPointEnv curve;
    curve.addVertex(0.4, 0.5);
    curve.addVertex(0.405, 0.5);
    const MoveCase& c = GetParam();
    // The key is clamped short of the neighbour it moves toward. The cases fit a margin of the
    // smaller of 0.001 and one percent of the gap between the old key and that neighbour. For
    // example, index 2 moving left has a gap of 0.405 - 0.4 = 0.005, so it stops 0.00005 past 0.4;
    // index 1 moving left has a gap of 0.4, so it stops 0.001 past 0.
    curve.movePoint(c.index, c.key, c.value);
    double key = 0.0, value = 0.0;
    curve.getVertexByIndex(c.index, key, value);
    EXPECT_DOUBLE_EQ(key, c.expectedKey);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(curve.getMinKey(), 0.0);   // the range does not follow moves
    EXPECT_EQ(curve.getMaxKey(), 0.405);
}

// The first vertex takes the new value but keeps key 0, and a NaN key leaves the old key in place.
INSTANTIATE_TEST_SUITE_P(Cases, QLBreakPointEnvMove,
                         ::testing::Values(
                             MoveCase{"FreeKeyIsTaken", 1, 0.2, 0.9, 0.2},
                             MoveCase{"OntoLeftNeighbourStopsAThousandthShort", 1, 0.0, 0.9, 0.001},
                             MoveCase{"PastLeftNeighbourStopsAThousandthShort", 1, -3.0, 0.9, 0.001},
                             MoveCase{"SmallGapStopsOnePercentShort", 2, 0.1, 0.9, 0.4 + 0.01 * 0.005},
                             MoveCase{"OntoRightNeighbourStopsOnePercentShort", 1, 0.405, 0.9, 0.405 - 0.01 * 0.005},
                             MoveCase{"PastRightNeighbourStopsAThousandthShort", 2, 5.0, 0.9, 1.0 - 0.001},
                             MoveCase{"FirstVertexKeepsItsKey", 0, 0.3, 0.9, 0.0},
                             MoveCase{"NanKeyKeepsTheOldKey", 1, std::nan(""), 0.9, 0.4}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST_F(QLBreakPointEnvTriangle, NearestVertexWithinTheRadius)
{
    // (0.52, 0.97) lies about 0.036 from (0.5, 1), inside the radius of 0.1.
    EXPECT_EQ(curve.getVertexByPoint(0.52, 0.97, 0.1), 1);
    EXPECT_EQ(curve.getVertexByPoint(0.9, 0.05, 0.2), 2);
    // The nearest vertex, (0.5, 1), is about 0.56 away, so nothing is within 0.1.
    EXPECT_EQ(curve.getVertexByPoint(0.25, 0.5, 0.1), -1);
    EXPECT_EQ(curve.getVertexByPoint(0.5, 0.0, 1.0), 0);   // as near to (0, 0) as to (1, 0): the first
}

struct ValueCase
{
    const char* name;
    double key;
    std::uint8_t interpolate;
    double expected;
};

class QLBreakPointEnvValue : public ::testing::TestWithParam<ValueCase>
{};

TEST_P(QLBreakPointEnvValue, ReadsTheCurve)
{
    QLBreakPointEnv curve;
    // With the default ends the vertices are (0, 0.2), (0.5, 1) and (1, 0); the second call
    // replaces the value at key 0.
    curve.addVertex(0.5, 1.0);
    curve.addVertex(0.0, 0.2);
    const ValueCase& c = GetParam();
    EXPECT_DOUBLE_EQ(curve.getValueAt(c.key, c.interpolate), c.expected);
}

// Linear at 0.25 is halfway from 0.2 to 1, giving 0.6, and at 0.75 halfway from 1 to 0, giving
// 0.5. Keys outside the vertices take the nearest end's value.
INSTANTIATE_TEST_SUITE_P(Cases, QLBreakPointEnvValue,
                         ::testing::Values(ValueCase{"ExactKey", 0.5, 0, 1.0},
                                           ValueCase{"StepTakesTheVertexBefore", 0.25, 0, 0.2},
                                           ValueCase{"LineBetweenNeighbours", 0.25, 1, 0.6},
                                           ValueCase{"LineOnTheFallingSide", 0.75, 1, 0.5},
                                           ValueCase{"BeforeTheFirstTakesTheFirst", -1.0, 1, 0.2},
                                           ValueCase{"BeyondTheLastTakesTheLast", 3.0, 1, 0.0}),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Entry i holds the value at key i / 4096, so 1024 is key 0.25 and 2048 is the peak.
TEST_F(QLBreakPointEnvTriangle, TableRisesToThePeakAndNeverWritesTheLastValue)
{
    std::vector<double> table(4096, -1.0);
    curve.getAllValues(table.data(), 4096, 0);
    EXPECT_EQ(table[0], 0.0);
    EXPECT_EQ(table[1024], 0.5);
    EXPECT_EQ(table[2048], 1.0);
    // The falling pair writes 2048 steps starting at 1 and never reaches 0: 1 - 2047 / 2048 = 1 /
    // 2048.
    EXPECT_EQ(table[4095], 1.0 / 2048.0);
}

TEST(QLBreakPointEnv, TableRoundsStepsAndRepeatsTheLastWrittenValue)
{
    // Steps per pair: 0.3 * 10 = 3, 0.25 * 10 = 2.5 -> 3; then 6 entries written, 4 repeated.
    QLBreakPointEnv curve;
    // Index 1 is the default vertex at key 1, so only (0, 0) remains before the adds.
    curve.deleteVertex(1);
    curve.addVertex(0.3, 0.6);
    curve.addVertex(0.55, 0.0);
    std::vector<double> table(10, -1.0);
    curve.getAllValues(table.data(), 10, 0);
    const std::vector<double> expected = {0.0, 0.2, 0.4, 0.6, 0.4, 0.2, 0.2, 0.2, 0.2, 0.2};
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_NEAR(table[i], expected[i], 1e-15) << i;
}

// A gap of 2e300 times 64 entries gives a step count far past any int, yet every entry written
// must stay finite.
TEST(QLBreakPointEnv, FarApartKeysStopAtTheEndOfTheTable)
{
    QLBreakPointEnv curve;
    curve.addVertex(1e300, 1.0);
    curve.addVertex(-1e300, 1.0);
    std::vector<double> table(64, -1.0);
    curve.getAllValues(table.data(), 64, 0);
    for (double v : table)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(QLBreakPointEnv, CopyAddsTheSourceVerticesToANewCurve)
{
    QLBreakPointEnv source;
    source.addVertex(0.5, 1.0);
    source.addVertex(0.0, 0.3);
    // ptrCopy hands back a new object that the caller owns, hence the delete below.
    QLObject* copy = source.ptrCopy();
    auto* c = dynamic_cast<QLBreakPointEnv*>(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(verticesOf(*c), verticesOf(source));
    EXPECT_NE(c->getHandle(), source.getHandle());
    delete copy;

    // A source without the vertex at key 1 still gets it back: the copy starts as a new curve.
    source.deleteVertex(2);
    QLBreakPointEnv second(source);
    EXPECT_EQ(verticesOf(second), (Vertices{{0.0, 0.3}, {0.5, 1.0}, {1.0, 0.0}}));
}

TEST(QLBreakPointEnv, ClearGoesBackToTheNewCurve)
{
    QLBreakPointEnv curve;
    curve.addVertex(0.5, 1.0);
    curve.addVertex(3.0, 1.0);
    // clear restores both default vertices and the empty range, not just the vertices.
    curve.clear();
    EXPECT_EQ(verticesOf(curve), (Vertices{{0.0, 0.0}, {1.0, 0.0}}));
    EXPECT_EQ(curve.getMaxKey(), 0.0);
}

}   // namespace break_point_env_test
}   // namespace quorlane
