// The operator base class: the fold, the 'op  ' chunk, version numbers, the control-input rule,
// signal extractors, the attribute table and copying.

#include "operators/QLOperator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/QLVersionInfo.h"
#include "tests/operators/QLOperatorTestHarness.h"

namespace quorlane {
namespace operator_test {

using namespace optest;

// Tests the operator base class through two small subclasses and a third whose table does not
// match its record. The areas covered are the range fold applied to stored values, the base's
// default answers and refusals, the attribute table behind the generic getters and setters, the
// 'op  ' chunk written by getRiff and read back by the loading constructor, and the version number
// read from a chunk. Further tests cover the control-input product, signal extractors and copying.
// Most tests build an operator on a QLTestEngine and either call its accessors or drive processIO
// block by block through a QLTestBlockRunner. Chunk tests pack, parse or edit the tree with
// harness helpers before the loading constructor sees it.
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
// Used with kInt32Min where the integer fold must work in 64 bits, because start minus value, or
// value minus start, would overflow 32.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

//==== operators made for these tests ====

/** Overrides nothing but what a concrete class must: shows the base's own answers. */
class QLBareOperator : public QLOperator
{
public:
    // setPortCounts takes outputs first, then inputs, so this operator has one output and two
    // inputs, as SetPortCountIsIgnoredByTheBase checks. Nothing else is overridden, so the class
    // name, id, record and every attribute query come from QLOperator.
    explicit QLBareOperator(const QLRenderEngineAttributes* engine) : QLOperator(engine) { setPortCounts(1, 2); }
    // Copies through the copy constructor; CopyKeepsSettingsAndOwnsItsExtractorLists shows on
    // QLTestOperator what such a copy keeps and what it gets afresh.
    QLOperator* ptrCopy() const override { return new QLBareOperator(*this); }
};

/** A small operator with one attribute of each scalar kind, written the way every operator
    class is: control input 0 gives output 0 (x × k × c), input 1 is copied to output 1. */
class QLTestOperator : public QLOperator
{
public:
    // Input ports in index order. kInSpare plays no part in processIO; it only makes a third input
    // whose scalar and parameter number can be set and stored.
    enum InPort
    {
        kInControl,
        kInSignal,
        kInSpare,
        kInCount
    };
    // Output 0 carries the held control value and output 1 the copied signal.
    enum OutPort
    {
        kOutControl,
        kOutSignal,
        kOutCount
    };
    // Row indices into kTable; kAttrCount is also the row count handed to setAttributeTable.
    enum Attribute
    {
        kAttrLevel,
        kAttrSteps,
        kAttrMode,
        kAttrCount
    };
    // Written into the 'clas' child by getRiff, as ChunkHoldsItsChildrenInOrder checks.
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + 0x30;

    // The record the attribute table points into. getStaticAttributes hands the base its address,
    // and the 'attr' child stores its bytes as they lie in memory, which the memcmp checks rely
    // on.
    struct Attributes
    {
        double level;           // 0 to 1
        std::int32_t steps;     // 1 to 10
        std::int32_t modeKey;   // keys 1 to 5
    };
    // Starting record: level 0.5, two steps and mode key 1, which is enumeration index 0. The
    // loading constructor also starts from it, so any bytes a short 'attr' child leaves out keep
    // these values.
    static constexpr Attributes kDefaults{0.5, 2, 1};

    // The table is set before the record because setFixedAttributeInfo folds the fields the table
    // names, so the rows must already be in place.
    explicit QLTestOperator(const QLRenderEngineAttributes* engine) : QLOperator(engine)
    {
        setAttributeTable(kTable, kAttrCount);
        setFixedAttributeInfo(&kDefaults);
        setPortCounts(kOutCount, kInCount);
    }
    // Loading constructor: the base takes the chunk, readChildRecord lays the 'attr' bytes over a
    // copy of kDefaults, and the result is folded like any stored record, so an out-of-range value
    // is brought into range rather than refused.
    QLTestOperator(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk)
        : QLOperator(engine, chunk)
    {
        setAttributeTable(kTable, kAttrCount);
        Attributes stored = kDefaults;
        // Copies no more than sizeof stored bytes; a shorter child leaves the remaining defaults,
        // as ShortChildrenKeepTheDefaultBytesTheyDoNotCover checks.
        readChildRecord(chunk, kChunkAttr, &stored, sizeof stored);
        setFixedAttributeInfo(&stored);
        setPortCounts(kOutCount, kInCount);
    }
    QLOperator* ptrCopy() const override { return new QLTestOperator(*this); }
    std::int32_t getClassId() const override { return kClassId; }
    const char* getClassName() const override { return "QLTestOperator"; }
    // Returning the record's address is what lets the base getters, setters and getRiff reach the
    // fields; the bare operator's nullptr instead makes getRiff write an empty 'attr'.
    void* getStaticAttributes() override { return &attributes; }
    std::int32_t getStaticAttributesSize() const override { return sizeof(Attributes); }

    // The value getters and setters are the base's, from the fields the table names.
    void setFixedAttributeInfo(const void* record) override
    {
        // Copies the whole record first, then folds every table field;
        // StoredRecordsAreFoldedNeverRefused shows level 1.25 becoming 0.25.
        copyRecord(&attributes, record, sizeof attributes);
        foldAttributes();
    }

    // One block: the control value is worked out once and held over every frame, while the signal
    // input is copied sample for sample.
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override
    {
        // Uses only the first sample of input 0, times the port scalar and, when the port's
        // parameter number picks a present variable control, times that control's value.
        const double control = controlInputValue(kInControl, nIn, in);
        for (int j = 0; j < frames; ++j)
        {
            out[kOutControl][j] = control;
            out[kOutSignal][j] = in[kInSignal][j];
        }
        // The base call comes last, after both outputs hold this block's samples; the extractor
        // tests below see the same input and output blocks handed to their callbacks.
        QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
    }

    // Public so tests can read and byte-compare the raw record; the constructors overwrite this
    // zero start.
    Attributes attributes{};

private:
    static constexpr int kModeCount = 5;
    // Labels in enumeration-index order; the stored key is the index plus one, so "Three" is index
    // 2 and key 3.
    static constexpr const char* kModeLabels[kModeCount] = {"One", "Two", "Three", "Four", "Five"};
    // Each row gives field, label, description, type, then two numbers read back as start and
    // length, not low and high. Level covers [0, 1) and is skewed about 0.25; Steps starts at 1
    // with length 9; Mode has no numeric range and five labels.
    static constexpr QLAttributeInfo kTable[kAttrCount] = {
        {ql_field<&Attributes::level>, "Level", "A level.", QLPARAM_CONTINUOUS, 0.0, 1.0, nullptr, 0, true, 0.25},
        {ql_field<&Attributes::steps>, "Steps", "A count.", QLPARAM_INTEGER, 1.0, 9.0},
        {ql_field<&Attributes::modeKey>, "Mode", "A choice.", QLPARAM_ENUMERATION, 0.0, 0.0, kModeLabels, kModeCount},
    };
};

/** A table fault: its row names a field of a larger record than the operator's own. */
class QLMismatchedOperator : public QLBareOperator
{
public:
    // A record larger than the operator's own: its last field lies 32 bytes in, past the single
    // eight-byte value.
    struct Larger
    {
        double values[4];
        double last;
    };
    // Only the table is set; the record stays the one double returned by the overrides below.
    explicit QLMismatchedOperator(const QLRenderEngineAttributes* engine) : QLBareOperator(engine)
    {
        setAttributeTable(kTable, 1);
    }
    void* getStaticAttributes() override { return &value; }
    std::int32_t getStaticAttributesSize() const override { return sizeof value; }
    // Ignores its argument, so a test can pass nullptr and see only what foldAttributes does to
    // value.
    void setFixedAttributeInfo(const void*) override { foldAttributes(); }

    double value = 0.25;

private:
    // The row's field offset and size fit Larger, not the operator's one-double record.
    static constexpr QLAttributeInfo kTable[1] = {
        {ql_field<&Larger::last>, "Last", "Beyond the record.", QLPARAM_CONTINUOUS, 0.0, 1.0},
    };
};

//==== wrapToRange ====

struct ContinuousFoldCase
{
    const char* name;
    double value;
    double start;
    double span;
    double expected;
};

class QLWrapToRangeContinuous : public ::testing::TestWithParam<ContinuousFoldCase>
{};

TEST_P(QLWrapToRangeContinuous, FoldsAsSpecified)
{
    const ContinuousFoldCase& c = GetParam();
    EXPECT_EQ(wrapToRange(c.value, QLFRange(c.start, c.span)), c.expected);   // exact: the fold is bit for bit
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLWrapToRangeContinuous,
    ::testing::Values(ContinuousFoldCase{"AboveWrapsAround", 1.25, 0.0, 1.0, 0.25},
                      ContinuousFoldCase{"BelowWrapsAround", -0.25, 0.0, 1.0, 0.75},
                      ContinuousFoldCase{"NanGoesToStart", std::nan(""), 0.0, 1.0, 0.0},
                      ContinuousFoldCase{"HugeGoesToEnd", 5e9, 0.0, 1.0, 1.0},
                      ContinuousFoldCase{"HugeNegativeGoesToEnd", -5e9, 0.0, 1.0, 1.0},
                      ContinuousFoldCase{"TinySnapsToZero", 1e-16, 0.0, 1.0, 0.0},
                      ContinuousFoldCase{"LowerEndKept", 0.0, 0.0, 1.0, 0.0},
                      ContinuousFoldCase{"UpperEndKept", 1.0, 0.0, 1.0, 1.0},
                      ContinuousFoldCase{"InsideKept", 0.375, 0.0, 1.0, 0.375},
                      ContinuousFoldCase{"NegativeSpanUsesBothEnds", 1.25, 1.0, -1.0, 0.25},
                      ContinuousFoldCase{"NanInNegativeSpanGoesToStart", std::nan(""), 1.0, -1.0, 1.0},
                      ContinuousFoldCase{"SingleValueRangeGivesThatValue", 7.0, 3.0, 0.0, 3.0},
                      ContinuousFoldCase{"SingleValueRangeTakesNan", std::nan(""), 3.0, 0.0, 3.0},
                      ContinuousFoldCase{"EndBeyondBoundIsScaledDown", 5e11, 0.0, 1e12,
                                         1e12 * ql_widenFloat(0.0175f)},
                      ContinuousFoldCase{"FractionThroughSixtyFourBits", 12.5, 0.0, 4.0, 0.5}),
    RowName());

// Expected values above are written as widened floats, so this pins each single-precision constant
// to its exact double. 2e-15, just above the widened 1e-15f, is kept where 1e-16 snapped.
TEST(QLWrapToRange, SingleSuperscriptConstantsAreTheSinglePrecisionValues)
{
    EXPECT_EQ(ql_widenFloat(1e-15f), 1.0000000036274937e-15);
    EXPECT_EQ(ql_widenFloat(1e11f), 99999997952.0);
    EXPECT_EQ(ql_widenFloat(0.0175f), 0.017500000074505806);
    // Just above the snap bound a value survives.
    EXPECT_EQ(wrapToRange(2e-15, QLFRange(0.0, 1.0)), 2e-15);
}

struct IntegerFoldCase
{
    const char* name;
    std::int32_t value;
    std::int64_t start;
    std::int64_t span;
    std::int32_t expected;
};

class QLWrapToRangeInteger : public ::testing::TestWithParam<IntegerFoldCase>
{};

TEST_P(QLWrapToRangeInteger, FoldsAsSpecified)
{
    const IntegerFoldCase& c = GetParam();
    EXPECT_EQ(wrapToRange(c.value, QLIRange(c.start, c.span)), c.expected);
}

// The rows fit start + (v − start) mod span above the range and start + span − (start − v) mod
// span below it, worked in 64 bits. Key 6 with start 1, span 4 gives 1 + 5 mod 4 = 2. Key 0 gives
// 5 − 1 mod 4 = 4. -3 with start 0, span 3 gives 3 − 0 = 3, so the end itself can come out.
// kInt32Min gives the start outright, as does any value with span 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLWrapToRangeInteger,
    ::testing::Values(IntegerFoldCase{"KeySixGivesTwo", 6, 1, 4, 2}, IntegerFoldCase{"KeyZeroGivesFour", 0, 1, 4, 4},
                      IntegerFoldCase{"KeyNineGivesOne", 9, 1, 4, 1}, IntegerFoldCase{"KeySevenGivesThree", 7, 1, 4, 3},
                      IntegerFoldCase{"KeyInsideKept", 3, 1, 4, 3},
                      IntegerFoldCase{"GroupFourGivesOne", 4, 0, 3, 1}, IntegerFoldCase{"GroupFiveGivesTwo", 5, 0, 3, 2},
                      IntegerFoldCase{"GroupSixGivesZero", 6, 0, 3, 0},
                      IntegerFoldCase{"GroupMinusOneGivesTwo", -1, 0, 3, 2},
                      IntegerFoldCase{"GroupMinusThreeGivesThree", -3, 0, 3, 3},
                      IntegerFoldCase{"SmallestIntGivesStart", kInt32Min, 0, 3, 0},
                      IntegerFoldCase{"InputsZeroGivesFifteen", 0, 1, 15, 15},
                      IntegerFoldCase{"InputsSeventeenGivesTwo", 17, 1, 15, 2},
                      IntegerFoldCase{"InputsMinusFourteenGivesSixteen", -14, 1, 15, 16},
                      IntegerFoldCase{"SmallestIntGivesInputStart", kInt32Min, 1, 15, 1},
                      IntegerFoldCase{"LargestIntNeedsSixtyFourBits", kInt32Max, 1, 4, 3},
                      IntegerFoldCase{"AlmostSmallestNeedsSixtyFourBits", kInt32Min + 1, 1, 4, 5},
                      IntegerFoldCase{"SingleValueRangeGivesThatValue", 42, 3, 0, 3},
                      IntegerFoldCase{"SingleValueRangeTakesSmallestInt", kInt32Min, 3, 0, 3}),
    RowName());

//==== the base's own answers ====

class QLOperatorTest : public ::testing::Test
{
protected:
    // Each fixture test gets its own engine; operators keep its address, as the copy test's
    // getEngineAttributes check shows.
    QLTestEngine engine;
};

TEST_F(QLOperatorTest, BaseAnswersItsDefaults)
{
    QLBareOperator op(engine.get());
    // The base's own name and id, though the object is a QLBareOperator; only QLTestOperator's
    // overrides change them.
    EXPECT_STREQ(op.getClassName(), "QLOperator");
    EXPECT_EQ(op.getClassId(), 0);
    EXPECT_STREQ(op.getOpShortName(), "base-operator");
    EXPECT_STREQ(op.getOpDescription(), "no description");
    // No record and no table, so every attribute query on index 0 below gets the base's empty
    // answer.
    EXPECT_EQ(op.getStaticAttributes(), nullptr);
    EXPECT_EQ(op.getStaticAttributesSize(), 0);
    EXPECT_FALSE(op.getPortLabel(QLIODIR_INPUT, 0));
    EXPECT_EQ(op.getAttributeCount(), 0);
    EXPECT_EQ(op.getAttributeLabel(0), nullptr);
    EXPECT_EQ(op.getAttributeDescription(0), nullptr);
    EXPECT_EQ(op.getAttributeType(0), 0);
    EXPECT_EQ(op.getAttributeIntegerRange(0).start, 0);
    EXPECT_EQ(op.getAttributeIntegerRange(0).length, 0);
    EXPECT_EQ(op.getAttributeFloatRange(0).start, 0.0);
    EXPECT_EQ(op.getAttributeFloatRange(0).length, 0.0);
    EXPECT_EQ(op.getAttribFloatSkewed(0), 0);
    // For the skew centre and the enumeration count, the base answers -1 rather than 0.
    EXPECT_EQ(op.getAttribFloatSkewCenter(0), -1.0);
    EXPECT_EQ(op.getAttributeEnumCount(0), -1);
    EXPECT_EQ(op.getAttributeEnumKey(0, 0), 0);
    EXPECT_EQ(op.getAttributeEnumLabel(0, 0), nullptr);
    // The out-parameter is first pointed at a real double so the checks show that the getter
    // writes nullptr rather than leaving it alone.
    const double* values = &engine.attributes.sampleRate;
    EXPECT_EQ(op.getAttributeBreakpointValues(0, &values), 0);
    EXPECT_EQ(values, nullptr);
    values = &engine.attributes.sampleRate;
    EXPECT_EQ(op.getAttributeFloatArrayValues(0, &values), 0);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(op.getPortCountMalleable(QLIODIR_INPUT), 0);
    EXPECT_EQ(op.getUsesPortScalar(0), 0);
    // The bare operator's flags: sustain counts as completed, evolve is off and callbacks are on.
    EXPECT_EQ(op.getSustainCompleted(), 1);
    EXPECT_EQ(op.getEvolveFlag(), 0);
    EXPECT_EQ(op.getCallbacksEnabled(), 1);
}

TEST_F(QLOperatorTest, BaseSettersRefuseEverything)
{
    QLBareOperator op(engine.get());
    const double xy[2] = {0.0, 0.0};
    // 17 is the answer every refused set gives in these tests, against 1 for a value taken.
    EXPECT_EQ(op.setAttributeIntegerValue(0, 1), 17);
    EXPECT_EQ(op.setAttributeContinuousValue(0, 0.5), 17);
    EXPECT_EQ(op.setAttributeEnumValue(0, 0), 17);
    EXPECT_EQ(op.setAttributeBreakptValues(0, 1, xy), 17);
    EXPECT_EQ(op.setAttributeFloatArrayValues(0, 2, xy), 17);
    EXPECT_EQ(op.setAttributeBooleanValue(0, 1), 17);
}

TEST_F(QLOperatorTest, SetPortCountIsIgnoredByTheBase)
{
    QLBareOperator op(engine.get());
    // The base setter answers 0 and keeps the counts from the constructor: two inputs, one output.
    EXPECT_EQ(op.setPortCount(QLIODIR_INPUT, 7), 0);
    EXPECT_EQ(op.getPortCount(QLIODIR_INPUT), 2);
    EXPECT_EQ(op.getPortCount(QLIODIR_OUTPUT), 1);
}

TEST_F(QLOperatorTest, InitClearsThePartOffFlag)
{
    QLBareOperator op(engine.get());
    // setPartOff raises the flag to 1, and init(1) lowers it again while recording 1 as the init
    // state.
    op.setPartOff();
    EXPECT_EQ(op.getPartOffFlag(), 1);
    op.init(1);
    EXPECT_EQ(op.getPartOffFlag(), 0);
    EXPECT_EQ(op.getInitState(), 1);
}

//==== the attribute table ====

TEST_F(QLOperatorTest, AttributeTableAnswersTheGetters)
{
    QLTestOperator op(engine.get());
    EXPECT_EQ(op.getAttributeCount(), 3);
    EXPECT_STREQ(op.getAttributeLabel(QLTestOperator::kAttrSteps), "Steps");
    EXPECT_EQ(op.getAttributeType(QLTestOperator::kAttrMode), QLPARAM_ENUMERATION);
    // Index 3 is past the three rows and gets type 0, the base's answer.
    EXPECT_EQ(op.getAttributeType(3), 0);
    EXPECT_EQ(op.getAttributeFloatRange(QLTestOperator::kAttrLevel).length, 1.0);
    EXPECT_EQ(op.getAttributeIntegerRange(QLTestOperator::kAttrSteps).start, 1);
    // The Steps row's second number, 9, comes back as the length: 1 to 9 can be set and 10 is the
    // end.
    EXPECT_EQ(op.getAttributeIntegerRange(QLTestOperator::kAttrSteps).length, 9);
    EXPECT_EQ(op.getAttribFloatSkewed(QLTestOperator::kAttrLevel), 1);
    EXPECT_EQ(op.getAttribFloatSkewCenter(QLTestOperator::kAttrLevel), 0.25);
    // An index of another type gets the base answer.
    EXPECT_EQ(op.getAttributeFloatRange(QLTestOperator::kAttrSteps).length, 0.0);
    EXPECT_EQ(op.getAttributeIntegerRange(QLTestOperator::kAttrLevel).length, 0);
    EXPECT_EQ(op.getAttribFloatSkewCenter(QLTestOperator::kAttrMode), -1.0);
    EXPECT_EQ(op.getAttributeEnumCount(QLTestOperator::kAttrLevel), -1);
}

// A row whose field belongs to another record is never looked up in this one (AddressSanitizer
// would see the read past it): the getters and setters answer as for a row without a field.
TEST_F(QLOperatorTest, FieldOfAnotherRecordIsNeitherReadNorWritten)
{
    // Its one row names a field beyond the one-double record. The checks below show that the base
    // neither reads nor writes it, and that the fold leaves value as it was.
    QLMismatchedOperator op(engine.get());
    EXPECT_EQ(op.getAttributeFloatValue(0), 0.0);
    EXPECT_EQ(op.setAttributeContinuousValue(0, 0.5), 17);
    // nullptr is acceptable here only because this override ignores its argument and just folds.
    op.setFixedAttributeInfo(nullptr);
    EXPECT_EQ(op.value, 0.25);
}

TEST_F(QLOperatorTest, EnumerationsAreKeysInTheRecordAndIndicesOutside)
{
    QLTestOperator op(engine.get());
    // Five labels make five keys, 1 to 5. Index 5 is past them and gives key 0, and index -1 gives
    // no label.
    EXPECT_EQ(op.getAttributeEnumCount(QLTestOperator::kAttrMode), 5);
    EXPECT_EQ(op.getAttributeEnumKey(QLTestOperator::kAttrMode, 0), 1);
    EXPECT_EQ(op.getAttributeEnumKey(QLTestOperator::kAttrMode, 4), 5);
    EXPECT_EQ(op.getAttributeEnumKey(QLTestOperator::kAttrMode, 5), 0);
    EXPECT_STREQ(op.getAttributeEnumLabel(QLTestOperator::kAttrMode, 2), "Three");
    EXPECT_EQ(op.getAttributeEnumLabel(QLTestOperator::kAttrMode, -1), nullptr);
    // The setter takes an index: 3 stores key 4, and the getter turns key 4 back into index 3.
    EXPECT_EQ(op.setAttributeEnumValue(QLTestOperator::kAttrMode, 3), 1);
    EXPECT_EQ(op.attributes.modeKey, 4);
    EXPECT_EQ(op.getAttributeEnumValue(QLTestOperator::kAttrMode), 3);
    // Index 5 is one past the labels, so it is refused with 17 and the stored key stays 4.
    EXPECT_EQ(op.setAttributeEnumValue(QLTestOperator::kAttrMode, 5), 17);
    EXPECT_EQ(op.attributes.modeKey, 4);
}

struct SetterCase
{
    const char* name;
    int attribute;
    double value;
    int expected;
};

class QLOperatorSetters : public ::testing::TestWithParam<SetterCase>
{};

TEST_P(QLOperatorSetters, TakeStartToBelowEnd)
{
    QLTestEngine engine;
    QLTestOperator op(engine.get());
    const SetterCase& c = GetParam();
    // A byte copy of the record before the call, so a refused set can be shown to change nothing
    // at all.
    const QLTestOperator::Attributes before = op.attributes;
    // Steps goes through the integer setter, and every other index through the continuous one.
    const int answer = c.attribute == QLTestOperator::kAttrSteps
                           ? op.setAttributeIntegerValue(c.attribute, static_cast<int>(c.value))
                           : op.setAttributeContinuousValue(c.attribute, c.value);
    EXPECT_EQ(answer, c.expected);
    if (answer != 1)
    {
        EXPECT_EQ(std::memcmp(&before, &op.attributes, sizeof before), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QLOperatorSetters,
    ::testing::Values(SetterCase{"ContinuousStartTaken", QLTestOperator::kAttrLevel, 0.0, 1},
                      SetterCase{"ContinuousEndRefused", QLTestOperator::kAttrLevel, 1.0, 17},
                      SetterCase{"ContinuousNanRefused", QLTestOperator::kAttrLevel, std::nan(""), 17},
                      SetterCase{"ContinuousBelowRefused", QLTestOperator::kAttrLevel, -0.1, 17},
                      SetterCase{"ContinuousOnOtherTypeRefused", QLTestOperator::kAttrSteps + 10, 0.5, 17},
                      SetterCase{"IntegerStartTaken", QLTestOperator::kAttrSteps, 1, 1},
                      SetterCase{"IntegerLastTaken", QLTestOperator::kAttrSteps, 9, 1},
                      SetterCase{"IntegerEndRefused", QLTestOperator::kAttrSteps, 10, 17},
                      SetterCase{"IntegerBelowRefused", QLTestOperator::kAttrSteps, 0, 17}),
    RowName());

TEST_F(QLOperatorTest, StoredRecordsAreFoldedNeverRefused)
{
    // Each field is out of range in its own way: level above its end, steps below its start, and
    // mode key above its last key.
    const QLTestOperator::Attributes stored{1.25, 0, 7};
    QLTestOperator op(engine.get());
    op.setFixedAttributeInfo(&stored);
    EXPECT_EQ(op.attributes.level, 0.25);
    EXPECT_EQ(op.attributes.steps, 9);   // 1 to 10: 0 gives 10 - (1 mod 9)
    // Key 7 with keys 1 to 5 folds as 1 + (7 − 1) mod 4 = 3, the integer fold with start 1 and
    // span 4.
    EXPECT_EQ(op.attributes.modeKey, 3);
}

//==== the 'op  ' chunk ====

TEST_F(QLOperatorTest, ChunkHoldsItsChildrenInOrder)
{
    QLTestOperator op(engine.get());
    // Port 1 gets a scalar and port 2 a parameter number, so their places in 'inpt' can be told
    // apart from the defaults.
    op.setInputPortScalar(1, 0.25);
    op.setInputPortParamNum(2, 7);
    const QLSmartPtr<QLRiffPacker> chunk = op.getRiff();

    EXPECT_EQ(chunk->getId(), ql_fourcc("op  "));
    // getRiff writes these five children in this fixed order.
    EXPECT_EQ(childIds(chunk), (std::vector<std::uint32_t>{ql_fourcc("clas"), ql_fourcc("attr"), ql_fourcc("guid"),
                                                           ql_fourcc("ver "), ql_fourcc("inpt")}));

    std::int32_t classId = 0;
    std::int64_t storedHandle = 0;
    QLVersion version;
    // Each size is asserted before its memcpy, so a short child stops the test instead of reading
    // past it.
    ASSERT_EQ(chunk->getChildAt(0)->getDataByteCount(), 4);
    std::memcpy(&classId, chunk->getChildAt(0)->getData(), 4);
    EXPECT_EQ(classId, QLTestOperator::kClassId);
    ASSERT_EQ(chunk->getChildAt(1)->getDataByteCount(), static_cast<std::int32_t>(sizeof(QLTestOperator::Attributes)));
    EXPECT_EQ(std::memcmp(chunk->getChildAt(1)->getData(), &op.attributes, sizeof op.attributes), 0);
    ASSERT_EQ(chunk->getChildAt(2)->getDataByteCount(), 8);
    std::memcpy(&storedHandle, chunk->getChildAt(2)->getData(), 8);
    EXPECT_EQ(storedHandle, op.getHandle());
    ASSERT_EQ(chunk->getChildAt(3)->getDataByteCount(), 16);
    // 'ver ' holds four 32-bit numbers; the test expects the running program's 1, 4, 0 and 1.
    std::memcpy(&version, chunk->getChildAt(3)->getData(), 16);
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 4);
    EXPECT_EQ(version.patch, 0);
    EXPECT_EQ(version.build, 1);

    const QLSmartPtr<QLRiffPacker> inputs = chunk->getChildAt(4);
    // One 'insc' scalar, then one 'cmap' parameter number, for each of the three inputs, so port
    // 1's scalar is child 2 and port 2's number is child 5.
    EXPECT_EQ(childIds(inputs), (std::vector<std::uint32_t>{ql_fourcc("insc"), ql_fourcc("cmap"), ql_fourcc("insc"),
                                                            ql_fourcc("cmap"), ql_fourcc("insc"), ql_fourcc("cmap")}));
    double scalar = 0.0;
    std::int32_t param = 0;
    std::memcpy(&scalar, inputs->getChildAt(2)->getData(), 8);
    std::memcpy(&param, inputs->getChildAt(5)->getData(), 4);
    EXPECT_EQ(scalar, 0.25);
    EXPECT_EQ(param, 7);

    // Ids are stored little-endian: 'op  ' reads "  po" in the packed header.
    const std::vector<std::uint8_t> packed = packChunk(chunk);
    EXPECT_EQ(std::string(packed.begin() + 8, packed.begin() + 12), "  po");
}

TEST_F(QLOperatorTest, ClassWithoutRecordWritesAnEmptyAttr)
{
    // The bare operator has no record, so 'attr' is written with zero bytes rather than left out.
    QLBareOperator op(engine.get());
    const QLSmartPtr<QLRiffPacker> chunk = op.getRiff();
    EXPECT_EQ(chunk->getTaggedChild(ql_fourcc("attr"), 0)->getDataByteCount(), 0);
}

TEST_F(QLOperatorTest, ChunkRoundTripKeepsHandlePortsAndRecord)
{
    QLTestOperator op(engine.get());
    // Values are moved off the defaults so the round trip carries data that kDefaults would not
    // supply.
    ASSERT_EQ(op.setAttributeContinuousValue(QLTestOperator::kAttrLevel, 0.75), 1);
    ASSERT_EQ(op.setAttributeEnumValue(QLTestOperator::kAttrMode, 2), 1);
    op.setInputPortScalar(0, 0.5);
    op.setInputPortParamNum(0, 3);
    op.setInputPortScalar(2, -2.0);

    // Packs to bytes and parses them back, so the loading constructor sees the same bytes a stored
    // chunk would hold.
    const std::vector<std::uint8_t> packed = packChunk(op.getRiff());
    const QLSmartPtr<QLRiffPacker> parsed = parseChunk(packed);
    ASSERT_TRUE(parsed->getValid());
    QLTestOperator loaded(engine.get(), parsed);

    EXPECT_EQ(loaded.getHandle(), op.getHandle());
    EXPECT_EQ(std::memcmp(&loaded.attributes, &op.attributes, sizeof op.attributes), 0);
    EXPECT_EQ(loaded.getInputPortScalar(0), 0.5);
    EXPECT_EQ(loaded.getInputPortParamNum(0), 3);
    EXPECT_EQ(loaded.getInputPortScalar(2), -2.0);
    // Port 2 had only its scalar set, so its parameter number stays at the unset -1.
    EXPECT_EQ(loaded.getInputPortParamNum(2), -1);
    // Writing the loaded operator again gives identical bytes, handle included.
    EXPECT_EQ(packChunk(loaded.getRiff()), packed);
}

TEST_F(QLOperatorTest, StoredPortEntriesApplyToTheFirstPorts)
{
    QLTestOperator source(engine.get());
    // An 'inpt' holding five pairs, for an operator with three inputs.
    QLSmartPtr<QLRiffPacker> five(new QLRiffPacker(ql_fourcc("inpt")));
    for (int i = 0; i < 5; ++i)
    {
        five->addChild(valueChunk(ql_fourcc("insc"), 0.1 * (i + 1)));
        five->addChild(valueChunk(ql_fourcc("cmap"), std::int32_t{i}));
    }
    QLTestOperator withFive(engine.get(), withChild(source.getRiff(), ql_fourcc("inpt"), five));
    // Stored entries do not change the port count: the first three pairs land on ports 0 to 2 and
    // the rest are dropped.
    EXPECT_EQ(withFive.getPortCount(QLIODIR_INPUT), 3);
    EXPECT_EQ(withFive.getInputPortScalar(2), 0.1 * 3);
    EXPECT_EQ(withFive.getInputPortParamNum(2), 2);
    EXPECT_EQ(withFive.getInputPortScalar(3), 1.0);   // the stored fourth entry was dropped
    EXPECT_EQ(withFive.getInputPortParamNum(3), -1);

    // With a single pair, only port 0 takes it; ports 1 and 2 keep scalar 1.0 and number -1.
    QLSmartPtr<QLRiffPacker> one(new QLRiffPacker(ql_fourcc("inpt")));
    one->addChild(valueChunk(ql_fourcc("insc"), 0.5));
    one->addChild(valueChunk(ql_fourcc("cmap"), std::int32_t{4}));
    QLTestOperator withOne(engine.get(), withChild(source.getRiff(), ql_fourcc("inpt"), one));
    EXPECT_EQ(withOne.getInputPortScalar(0), 0.5);
    EXPECT_EQ(withOne.getInputPortParamNum(0), 4);
    for (int port = 1; port < 3; ++port)
    {
        EXPECT_EQ(withOne.getInputPortScalar(port), 1.0);
        EXPECT_EQ(withOne.getInputPortParamNum(port), -1);
    }
}

TEST_F(QLOperatorTest, MissingChildrenLeaveTheDefaults)
{
    QLTestOperator source(engine.get());
    source.setInputPortScalar(0, 0.5);
    QLSmartPtr<QLRiffPacker> chunk = source.getRiff();
    // An empty replacement leaves the chunk without that child, which is what this test needs for
    // 'guid' and 'inpt'.
    chunk = withChild(chunk, ql_fourcc("guid"), QLSmartPtr<QLRiffPacker>());
    chunk = withChild(chunk, ql_fourcc("inpt"), QLSmartPtr<QLRiffPacker>());
    // An unknown child is added to show that loading passes over it.
    chunk->addChild(dataChunk(ql_fourcc("xtra"), {1, 2, 3}));
    QLTestOperator loaded(engine.get(), chunk);
    // With no 'guid', the loaded operator gets a fresh handle instead of the source's.
    EXPECT_NE(loaded.getHandle(), source.getHandle());
    EXPECT_EQ(loaded.getEvolveFlag(), 0);
    // With no 'inpt', port 0 keeps its default scalar 1.0 and number -1, though the source had
    // 0.5.
    EXPECT_EQ(loaded.getInputPortScalar(0), 1.0);
    EXPECT_EQ(loaded.getInputPortParamNum(0), -1);
}

TEST_F(QLOperatorTest, EvolveChildSetsTheFlag)
{
    QLTestOperator source(engine.get());
    QLSmartPtr<QLRiffPacker> chunk = source.getRiff();
    // A one-byte 'evol' child is enough to raise the evolve flag on load.
    chunk->addChild(dataChunk(ql_fourcc("evol"), {1}));
    EXPECT_EQ(QLTestOperator(engine.get(), chunk).getEvolveFlag(), 1);
    // 'evol' is read but never written.
    EXPECT_EQ(QLTestOperator(engine.get(), chunk).getRiff()->getTaggedChildCount(ql_fourcc("evol")), 0);
}

TEST_F(QLOperatorTest, ShortChildrenKeepTheDefaultBytesTheyDoNotCover)
{
    QLTestOperator source(engine.get());
    QLSmartPtr<QLRiffPacker> chunk = source.getRiff();
    // 'attr' holding only the level: steps and mode keep the class's defaults.
    const double level = 0.125;
    // An eight-byte 'attr' covers only level, the first field.
    chunk = withChild(chunk, ql_fourcc("attr"), valueChunk(ql_fourcc("attr"), level));
    // 'guid' of four bytes: the low half of the handle.
    const std::int32_t lowHalf = 0x12345678;
    // A four-byte 'guid' fills only the low 32 bits of the handle.
    chunk = withChild(chunk, ql_fourcc("guid"), valueChunk(ql_fourcc("guid"), lowHalf));
    // 'insc' of three bytes and 'cmap' of two: too short to hold a value.
    QLSmartPtr<QLRiffPacker> inputs(new QLRiffPacker(ql_fourcc("inpt")));
    // Empty 'insc' and 'cmap' children hold no value, so port 0 keeps 1.0 and -1.
    inputs->addChild(dataChunk(ql_fourcc("insc"), {}));
    inputs->addChild(dataChunk(ql_fourcc("cmap"), {}));
    chunk = withChild(chunk, ql_fourcc("inpt"), inputs);

    QLTestOperator loaded(engine.get(), chunk);
    EXPECT_EQ(loaded.attributes.level, 0.125);
    EXPECT_EQ(loaded.attributes.steps, QLTestOperator::kDefaults.steps);
    EXPECT_EQ(loaded.attributes.modeKey, QLTestOperator::kDefaults.modeKey);
    EXPECT_EQ(static_cast<std::uint32_t>(loaded.getHandle() & 0xFFFFFFFF), 0x12345678u);
    EXPECT_EQ(loaded.getInputPortScalar(0), 1.0);
    EXPECT_EQ(loaded.getInputPortParamNum(0), -1);
}

//==== version numbers ====

struct VersionCase
{
    const char* name;
    std::vector<std::int32_t> numbers;   // empty: no 'ver ' child
    std::int64_t expected;
};

class QLOperatorVersionNumber : public ::testing::TestWithParam<VersionCase>
{};

TEST_P(QLOperatorVersionNumber, ComesFromTheFirstThreeNumbers)
{
    const VersionCase& c = GetParam();
    // A bare 'op  ' chunk, with a 'ver ' child of as many 32-bit numbers as the row gives.
    QLSmartPtr<QLRiffPacker> chunk(new QLRiffPacker(ql_fourcc("op  ")));
    if (!c.numbers.empty())
        chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(
            ql_fourcc("ver "), c.numbers.data(), static_cast<std::uint32_t>(c.numbers.size() * sizeof(std::int32_t)))));
    // The cases fit major × 100000 + minor × 1000 + patch × 100 in 64 bits, with the build number
    // left out.
    EXPECT_EQ(QLOperator::chunkVersionNumber(chunk), c.expected);
}

// A missing 'ver ' uses the program's 1.4.0, giving 104000, and {0, 9, 2, 7} gives 9000 + 200 =
// 9200. A child holding one number takes only the major from it and the rest from the program: 0,
// 4, 0 gives 4000. Three kInt32Max values give kInt32Max × 101100, which needs 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOperatorVersionNumber,
    ::testing::Values(VersionCase{"MissingIsTheRunningProgram", {}, 104000},
                      VersionCase{"ZeroNineTwo", {0, 9, 2, 7}, 9200}, VersionCase{"ZeroNineThree", {0, 9, 3, 0}, 9300},
                      VersionCase{"OneZeroZero", {1, 0, 0, 1}, 100000}, VersionCase{"OneZeroOne", {1, 0, 1, 1}, 100100},
                      VersionCase{"BuildTakesNoPart", {1, 4, 0, 99}, 104000},
                      VersionCase{"ShortChildTakesTheRestFromTheProgram", {0}, 4000},
                      VersionCase{"HugeNumbersDoNotOverflow",
                                  {kInt32Max, kInt32Max, kInt32Max, 0},
                                  std::int64_t{kInt32Max} * 101100}),
    RowName());

TEST_F(QLOperatorTest, EmptyChunkHasTheRunningProgramsVersion)
{
    // An empty pointer answers like a chunk with no 'ver ': the running program's 104000.
    EXPECT_EQ(QLOperator::chunkVersionNumber(QLSmartPtr<QLRiffPacker>()), 104000);
}

//==== control inputs ====

struct ControlInputCase
{
    const char* name;
    bool giveControls;
    int paramNum;
    double variableValue;
    double expected;   // for x = 0.5 and port scalar 0.8
};

class QLOperatorControlInput : public ::testing::TestWithParam<ControlInputCase>
{};

TEST_P(QLOperatorControlInput, IsFirstSampleTimesScalarTimesVariable)
{
    const ControlInputCase& c = GetParam();
    QLTestEngine engine;
    QLTestControls controls;
    // All sixteen variables hold the same value, so any parameter number in range reads it.
    for (int v = 0; v < 16; ++v)
        controls.set(v, c.variableValue);
    QLTestOperator op(engine.get());
    // Without setVariableControlValues, the operator has no variables to look up.
    if (c.giveControls)
        op.setVariableControlValues(controls.vector());
    op.setInputPortScalar(QLTestOperator::kInControl, 0.8);
    op.setInputPortParamNum(QLTestOperator::kInControl, c.paramNum);

    QLTestBlockRunner runner(op);
    // Every sample but the first is 9.0, so results built from 0.5 show that only sample 0 is
    // read.
    Block control = constantBlock(9.0);   // only the first sample counts
    control[0] = 0.5;
    runner.setInput(QLTestOperator::kInControl, control);
    runner.runBlock();
    EXPECT_DOUBLE_EQ(runner.output(QLTestOperator::kOutControl)[0], c.expected);
    // The last frame matches the first, so the value is held across the whole block.
    EXPECT_DOUBLE_EQ(runner.output(QLTestOperator::kOutControl)[kFrames - 1], c.expected);
}

// Worked example: parameter 3 with variable 0.25 gives 0.5 × 0.8 × 536870911 / 2147483647, just
// under 0.1. Numbers -1 and 16 fall outside 0 to 15 and drop the variable, leaving 0.4, and a zero
// variable zeroes the product.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLOperatorControlInput,
    // Control values pass through fractions of 2147483647: 0.25 comes back a little smaller.
    ::testing::Values(ControlInputCase{"VariableScales", true, 3, 0.25,
                                       0.5 * 0.8 * (std::trunc(0.25 * 2147483647.0) / 2147483647.0)},
                      ControlInputCase{"NoParameterNumberLeavesVariableOut", true, -1, 0.25, 0.5 * 0.8},
                      ControlInputCase{"NumberPastTheVariablesLeavesItOut", true, 16, 0.25, 0.5 * 0.8},
                      ControlInputCase{"NoControlsGivenLeavesItOut", false, 3, 0.25, 0.5 * 0.8},
                      ControlInputCase{"ZeroVariableSilences", true, 0, 0.0, 0.0}),
    RowName());

TEST_F(QLOperatorTest, VariableControlLookup)
{
    QLTestControls controls;
    QLTestOperator op(engine.get());
    EXPECT_EQ(op.getVariableControl(0), nullptr);   // no vector given yet
    op.setVariableControlValues(controls.vector());
    // Numbers below 0 or above 15 give nullptr.
    EXPECT_EQ(op.getVariableControl(-1), nullptr);
    EXPECT_EQ(op.getVariableControl(16), nullptr);
    // The pointer returned is the control's own address in the vector, not a copy.
    EXPECT_EQ(op.getVariableControl(15), &controls.at(15));
    // A slot holding nullptr also answers nullptr.
    controls.vector()->setItemAt(4, nullptr);
    EXPECT_EQ(op.getVariableControl(4), nullptr);
}

TEST_F(QLOperatorTest, UnconnectedControlInputReadsZero)
{
    QLTestOperator op(engine.get());
    QLTestBlockRunner runner(op);
    // No input block is set, so the control port reads zero and so does output 0.
    runner.runBlock();
    EXPECT_EQ(runner.output(QLTestOperator::kOutControl)[0], 0.0);
}

//==== signal extractors ====

struct ExtractorLog
{
    // One extractor call as recordCall saw it; tag tells which registration made it.
    struct Call
    {
        std::int64_t handle;
        const void* samples;
        std::int32_t frames;
        int tag;
    };
    std::vector<Call> calls;
};

// Each Tag gives a distinct function address, so registrations can differ by function alone; the
// log arrives through the user pointer.
template <int Tag>
void recordCall(void* user, std::int64_t handle, const void* reserved1, const void* reserved2, const void* samples,
                std::int32_t frames)
{
    // Every call these tests make passes nullptr for both reserved arguments.
    EXPECT_EQ(reserved1, nullptr);
    EXPECT_EQ(reserved2, nullptr);
    static_cast<ExtractorLog*>(user)->calls.push_back({handle, samples, frames, Tag});
}

TEST_F(QLOperatorTest, ExtractorsSeeInputsThenOutputsInRegistrationOrder)
{
    QLTestOperator op(engine.get());
    ExtractorLog log;
    // Registered out of side order: output 1, then input 2, then output 1 again with another
    // function.
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_OUTPUT, 1, &recordCall<1>, &log), 1);
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_INPUT, 2, &recordCall<2>, &log), 1);
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_OUTPUT, 1, &recordCall<3>, &log), 1);
    QLTestBlockRunner runner(op);
    runner.runBlock();

    // Inputs are called before outputs, and each side in registration order, giving tags 2, 1, 3.
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[0].tag, 2);
    // The extractor gets the very block pointers of this run, not copies.
    EXPECT_EQ(log.calls[0].samples, runner.execDesc().getInputBlocks(0)[2]);
    EXPECT_EQ(log.calls[1].tag, 1);
    EXPECT_EQ(log.calls[1].samples, runner.output(1).data());
    EXPECT_EQ(log.calls[2].tag, 3);
    for (const ExtractorLog::Call& call : log.calls)
    {
        EXPECT_EQ(call.handle, op.getHandle());
        EXPECT_EQ(call.frames, kFrames);
    }
}

TEST_F(QLOperatorTest, DisabledCallbacksCallNoExtractorUntilEnabledAgain)
{
    QLTestOperator op(engine.get());
    ExtractorLog log;
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_INPUT, 0, &recordCall<1>, &log), 1);
    QLTestBlockRunner runner(op);
    // Turned off before two blocks run, which make no call; re-enabling makes the next block call
    // again.
    op.setCallbacksEnabled(0);
    runner.runBlocks(2);
    EXPECT_TRUE(log.calls.empty());
    op.setCallbacksEnabled(1);
    runner.runBlock();
    EXPECT_EQ(log.calls.size(), 1u);
}

struct ExtractorPortCase
{
    const char* name;
    int dir;
    int port;
};

class QLOperatorExtractorPorts : public ::testing::TestWithParam<ExtractorPortCase>
{};

TEST_P(QLOperatorExtractorPorts, RefusesPortsTheSideDoesNotHave)
{
    QLTestEngine engine;
    QLTestOperator op(engine.get());
    const ExtractorPortCase& c = GetParam();
    // Side values 0 and 3 are cast in to show that a side other than input or output is refused.
    const auto dir = static_cast<QLIODIR>(c.dir);
    // Register and remove both answer 13 for a port the side does not have.
    EXPECT_EQ(op.registerSignalExtractor(dir, c.port, &recordCall<0>, nullptr), 13);
    EXPECT_EQ(op.removeSignalExtractor(dir, c.port, &recordCall<0>, nullptr), 13);
}

// Three inputs and two outputs, so input 3 and output 2 are one past the end.
INSTANTIATE_TEST_SUITE_P(Cases, QLOperatorExtractorPorts,
                         ::testing::Values(ExtractorPortCase{"NegativePort", QLIODIR_INPUT, -1},
                                           ExtractorPortCase{"PastTheInputs", QLIODIR_INPUT, 3},
                                           ExtractorPortCase{"PastTheOutputs", QLIODIR_OUTPUT, 2},
                                           ExtractorPortCase{"SideZero", 0, 0}, ExtractorPortCase{"SideThree", 3, 0}),
                         RowName());

TEST_F(QLOperatorTest, PortSixteenIsRefusedEvenWhenTheOperatorHasIt)
{
    QLBareOperator op(engine.get());
    // A bare operator with 20 inputs through the node's own setter.
    static_cast<QLNetNode&>(op).QLNetNode::setPortCount(QLIODIR_INPUT, 20);
    // Port 15 is taken and 16 refused though the operator has 20 inputs, so registration stops at
    // port 15 whatever the input count.
    EXPECT_EQ(op.registerSignalExtractor(QLIODIR_INPUT, 15, &recordCall<0>, nullptr), 1);
    EXPECT_EQ(op.registerSignalExtractor(QLIODIR_INPUT, 16, &recordCall<0>, nullptr), 13);
}

TEST_F(QLOperatorTest, RemoveTakesOneMatchingRegistration)
{
    QLTestOperator op(engine.get());
    ExtractorLog log;
    ExtractorLog other;
    // The same pair twice: duplicates are kept as separate registrations.
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 1);
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 1);
    EXPECT_EQ(op.removeSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &other), 6);   // user differs
    EXPECT_EQ(op.removeSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<2>, &log), 6);     // function differs
    // Removes one of the two, so the run below still makes exactly one call.
    EXPECT_EQ(op.removeSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 1);

    QLTestBlockRunner runner(op);
    runner.runBlock();
    EXPECT_EQ(log.calls.size(), 1u);

    EXPECT_EQ(op.removeSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 1);
    // Once both are gone, a remove that finds nothing answers 6.
    EXPECT_EQ(op.removeSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 6);
}

TEST(QLAllocationCounter, CountsThisThreadsAllocationsAndFrees)
{
    long allocations = 0;
    long frees = 0;
    {
        QLAllocationCounter counter;
        {
            std::vector<double> block(kFrames);   // one allocation
            block.push_back(1.0);                 // one more when it grows, freeing the first
        }                                         // and the second freed here
        allocations = counter.getAllocations();
        frees = counter.getFrees();
    }
    // Two allocations and two frees: the first buffer, the grown one, and the release of each.
    EXPECT_EQ(allocations, 2);
    EXPECT_EQ(frees, 2);
}

TEST_F(QLOperatorTest, BlocksWithExtractorsAllocateNothing)
{
    QLTestControls controls;
    QLTestOperator op(engine.get());
    op.setVariableControlValues(controls.vector());
    // A parameter number picks a variable, so the control lookup also runs inside the measured
    // blocks.
    op.setInputPortParamNum(QLTestOperator::kInControl, 1);
    ExtractorLog log;
    log.calls.reserve(16);   // the extractor itself must not allocate either
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_INPUT, 0, &recordCall<1>, &log), 1);
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_OUTPUT, 1, &recordCall<2>, &log), 1);
    QLTestBlockRunner runner(op);
    // Four blocks, each calling one input and one output extractor: no allocation and eight calls.
    EXPECT_EQ(allocationsDuring([&] { runner.runBlocks(4); }), 0);
    EXPECT_EQ(log.calls.size(), 8u);
}

//==== copying ====

TEST_F(QLOperatorTest, CopyKeepsSettingsAndOwnsItsExtractorLists)
{
    QLTestControls controls;
    QLTestOperator op(engine.get());
    op.setVariableControlValues(controls.vector());
    op.setInputPortScalar(1, 0.3);
    op.setInputPortParamNum(1, 5);
    ASSERT_EQ(op.setAttributeContinuousValue(QLTestOperator::kAttrLevel, 0.9), 1);
    // Callbacks are off and one extractor is registered before copying, so both can be checked on
    // the copy.
    op.setCallbacksEnabled(0);
    ExtractorLog log;
    ASSERT_EQ(op.registerSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 1);

    // ptrCopy returns a new object; the unique_ptr takes ownership of it.
    std::unique_ptr<QLOperator> copy(op.ptrCopy());
    auto& typed = dynamic_cast<QLTestOperator&>(*copy);
    // The copy gets its own handle, while everything checked after keeps the source's value.
    EXPECT_NE(copy->getHandle(), op.getHandle());
    EXPECT_EQ(copy->getPortCount(QLIODIR_INPUT), 3);
    EXPECT_EQ(copy->getInputPortScalar(1), 0.3);
    EXPECT_EQ(copy->getInputPortParamNum(1), 5);
    // The copy points at the same controls vector, not a copy of it.
    EXPECT_EQ(copy->getVariableControl(5), &controls.at(5));
    EXPECT_EQ(copy->getEngineAttributes(), engine.get());
    EXPECT_EQ(copy->getCallbacksEnabled(), 0);
    EXPECT_EQ(typed.attributes.level, 0.9);

    // The copy's registration is its own: removing it leaves the source's in place.
    EXPECT_EQ(copy->removeSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 1);
    // A second remove on the copy finds nothing, yet the source still holds its own registration.
    EXPECT_EQ(copy->removeSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 6);
    EXPECT_EQ(op.removeSignalExtractor(QLIODIR_OUTPUT, 0, &recordCall<1>, &log), 1);
}

}   // namespace operator_test
}   // namespace quorlane
