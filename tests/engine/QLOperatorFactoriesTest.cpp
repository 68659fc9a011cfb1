/*
 * Checks that the operator factories turn a chunk's stored class id into an operator of the
 * matching class. Each id in the table must give an operator with default static attributes equal
 * to that class's reference operator. Ids that are unassigned, out of range or too short must give
 * no operator. The tests also check that the class list registers the table's classes in the
 * engine's order and that each class has its own reference operator. Finally, they check that a
 * factory frees what it makes and that ql_externalNodeType maps ids to node types.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/QLOperatorClassFactory.h"
#include "engine/QLOperatorFactories.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpSum.h"
#include "operators/QLOperatorClasses.h"
#include "tools/QLPatchBuilder.h"

using namespace quorlane;

namespace operator_factories_test {

// Every class id in these tests is kBase plus a class number from the table, so the table stays
// valid for any base.
constexpr std::int32_t kBase = QLRenderEngineAttributes::kOperatorClassIdBase;

// One registered class: a test-name suffix, its class number, and the class name its operator must
// report.
struct ClassCase
{
    const char* name;
    std::int32_t number;
    const char* className;
};

class QLOperatorFactoriesClass : public ::testing::TestWithParam<ClassCase>
{
protected:
    QLPatchBuilderSettings settings;
};

TEST_P(QLOperatorFactoriesClass, ClassIdGivesItsClassWithDefaults)
{
    const ClassCase& c = GetParam();
    // The chunk holds nothing but the class id, so the operator is built with its default
    // attributes; the unique_ptr takes ownership of the returned operator.
    std::unique_ptr<QLOperator> op(settings.get()->getOpInstance(QLPatchBuilder::classOnlyChunk(kBase + c.number)));
    ASSERT_NE(op, nullptr);
    EXPECT_STREQ(op->getClassName(), c.className);
    EXPECT_EQ(op->getClassId(), kBase + c.number);

    // Default settings: the same record as the reference operator, which is made without a chunk.
    const QLOperator* reference = settings.get()->getReferenceOpInstance(kBase + c.number);
    ASSERT_NE(reference, nullptr);
    // Sizes are compared first so that the memcmp length is valid for both records; a record of
    // size 0 skips the byte compare.
    ASSERT_EQ(op->getStaticAttributesSize(), reference->getStaticAttributesSize());
    if (op->getStaticAttributesSize() > 0)
    {
        // The reference is held as const, so it is cast to call getStaticAttributes on it.
        EXPECT_EQ(std::memcmp(op->getStaticAttributes(), const_cast<QLOperator*>(reference)->getStaticAttributes(),
                              static_cast<std::size_t>(op->getStaticAttributesSize())),
                  0);
    }
}

TEST_P(QLOperatorFactoriesClass, OnlyTheLowSixteenBitsOfTheStoredIdCount)
{
    const ClassCase& c = GetParam();
    // For Sum, number 0x09 is stored as 0x55AA0009, and the expected id is kBase + 0x09: the high
    // half 0x55AA must be dropped, not passed through into the operator's class id.
    const std::int32_t stored = 0x55AA0000 + c.number;   // high bits that name no class
    std::unique_ptr<QLOperator> op(settings.get()->getOpInstance(QLPatchBuilder::classOnlyChunk(stored)));
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->getClassId(), kBase + c.number);
}

// The id table.
const ClassCase kClassTable[] = {
    ClassCase{"AdsrEnvelope", 0x01, "QLOpAdsrEnvelope"},
    ClassCase{"ConstantPcm", 0x02, "QLOpConstantPcm"},
    ClassCase{"Delay", 0x03, "QLOpDelay"},
    ClassCase{"MidiKeyIn", 0x04, "QLOpMidiKeyIn"},
    ClassCase{"Oscillator", 0x05, "QLOpOscillator"},
    ClassCase{"Output", 0x06, "QLOpOutput"},
    ClassCase{"Product", 0x07, "QLOpProduct"},
    ClassCase{"SignalShaper", 0x08, "QLOpSignalShaper"},
    ClassCase{"Sum", 0x09, "QLOpSum"},
    ClassCase{"PassThroughIsTheWire", 0x0B, "QLOpWire"},
    ClassCase{"Input", 0x0C, "QLOpInput"},
    ClassCase{"EnvFollower", 0x0D, "QLOpEnvFollower"},
    ClassCase{"PitchTracker", 0x0E, "QLOpPitchTracker"},
    ClassCase{"Biquad", 0x0F, "QLOpBiquad"},
    ClassCase{"Exponential", 0x10, "QLOpExponential"},
    ClassCase{"Sampler", 0x11, "QLOpSampler"},
    ClassCase{"Noise", 0x12, "QLOpNoise"},
    ClassCase{"FreqTweaker", 0x13, "QLOpFreqTweaker"},
    ClassCase{"ValueSequencer", 0x14, "QLOpValueSequencer"},
    ClassCase{"TimeSequencer", 0x15, "QLOpTimeSequencer"},
    ClassCase{"SampleHold", 0x16, "QLOpSampleHold"},
    ClassCase{"PulseWidthModulator", 0x17, "QLOpPulseWidthModulator"},
    ClassCase{"Router", 0x18, "QLOpRouter"},
    ClassCase{"Quethra", 0x19, "QLOpQuethra"},
    ClassCase{"Gate", 0x1A, "QLOpGate"},
    ClassCase{"Smoother", 0x1B, "QLOpSmoother"},
};

// The case name becomes the test name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Registered, QLOperatorFactoriesClass, ::testing::ValuesIn(kClassTable),
                         [](const ::testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.name); });

// The list the factory registers from holds the classes of the id table, in the engine's order
// of registration.
TEST(QLOperatorFactories, ClassListIsTheIdTableInRegistrationOrder)
{
    std::vector<std::pair<std::int32_t, std::string>> listed;
    // forEach hands over one type tag per class; decltype(c)::type recovers the operator type, so
    // kClassNumber and kClassName are read without building an operator.
    QLOperatorClasses::forEach([&listed](auto c) {
        using Op = typename decltype(c)::type;
        listed.emplace_back(Op::kClassNumber, Op::kClassName);
    });
    // The expected list is built from class numbers in registration order, each looked up in
    // kClassTable. A number missing from the table shortens the expected list, and the comparison
    // then fails.
    constexpr std::int32_t kOrder[] = {0x06, 0x05, 0x02, 0x09, 0x07, 0x03, 0x04, 0x08, 0x01, 0x0B, 0x0C, 0x0D, 0x0E,
                                       0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};
    std::vector<std::pair<std::int32_t, std::string>> table;
    for (std::int32_t number : kOrder)
        for (const ClassCase& c : kClassTable)
            if (c.number == number)
                table.emplace_back(number, c.className);
    // Vector equality checks both the order and the number of entries.
    EXPECT_EQ(listed, table);
}

struct NoClassCase
{
    const char* name;
    // The raw bytes of the class chunk's data, handed over unchanged; a case may hold fewer bytes
    // than an id needs, or none.
    std::vector<std::uint8_t> classBytes;
};

class QLOperatorFactoriesNone : public ::testing::TestWithParam<NoClassCase>
{
protected:
    QLPatchBuilderSettings settings;
};

// The class chunk's data is an exact-size heap copy: AddressSanitizer flags any read past it.
TEST_P(QLOperatorFactoriesNone, GivesNoOperator)
{
    const NoClassCase& c = GetParam();
    // An empty case passes nullptr with size 0, rather than the data pointer of an empty vector.
    QLSmartPtr<QLRiffPacker> chunk = QLPatchBuilder::classOnlyChunk(
        c.classBytes.empty() ? nullptr : c.classBytes.data(), static_cast<std::uint32_t>(c.classBytes.size()));
    // Each case here must give no operator: a gap in the numbering, numbers past the table, the
    // base itself, a single byte and no bytes.
    EXPECT_EQ(settings.get()->getOpInstance(chunk), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ids, QLOperatorFactoriesNone,
                         ::testing::Values(NoClassCase{"UnassignedNumber0A", {0x0A, 0x00, 0x7B, 0x00}},
                                           NoClassCase{"AboveTheTable1C", {0x1C, 0x00, 0x7B, 0x00}},
                                           NoClassCase{"FarAboveTheTable", {0xFF, 0xFF, 0x7B, 0x00}},
                                           NoClassCase{"TheBaseItself", {0x00, 0x00, 0x7B, 0x00}},
                                           NoClassCase{"OneByteOnly", {0x06}}, NoClassCase{"NoBytes", {}}),
                         [](const ::testing::TestParamInfo<NoClassCase>& info) { return std::string(info.param.name); });

TEST(QLOperatorFactories, ChunkWithoutAttrGivesDefaultsAndWithAttrGivesItsRecord)
{
    QLPatchBuilderSettings settings;
    // The operator is built directly with its value set to 5.0, then getRiff packs it into a chunk
    // that includes its 'attr' record.
    QLOpConstantPcm stored(settings.get());
    ASSERT_EQ(stored.setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 5.0), QLRESULT_OK);
    QLSmartPtr<QLRiffPacker> withAttr = stored.getRiff();

    std::unique_ptr<QLOperator> fromRecord(settings.get()->getOpInstance(withAttr));
    ASSERT_NE(fromRecord, nullptr);
    EXPECT_EQ(fromRecord->getAttributeFloatValue(QLOpConstantPcm::kAttrValue), 5.0);

    // The same chunk without 'attr': everything else it holds is ignored, defaults are used.
    QLSmartPtr<QLRiffPacker> withoutAttr(new QLRiffPacker(QLOperator::kChunkOp));
    // Every child except kChunkAttr is copied, so the second chunk differs from the first only by
    // the missing attribute record.
    for (std::int32_t i = 0; i < withAttr->getChildCount(); ++i)
        if (withAttr->getChildAt(static_cast<std::uint32_t>(i))->getId() != QLOperator::kChunkAttr)
            withoutAttr->addChild(withAttr->getChildAt(static_cast<std::uint32_t>(i)));
    std::unique_ptr<QLOperator> fromDefaults(settings.get()->getOpInstance(withoutAttr));
    ASSERT_NE(fromDefaults, nullptr);
    EXPECT_EQ(fromDefaults->getAttributeFloatValue(QLOpConstantPcm::kAttrValue), QLOpConstantPcm::kDefaultAttributes.value);
}

TEST(QLOperatorFactories, SumChunkWithoutAttrGivesDefaultSum)
{
    QLPatchBuilderSettings settings;
    QLOpSum reference(settings.get());
    // The chunk carries only QLOpSum::kClassId, so the input port count must match a default-built
    // QLOpSum.
    std::unique_ptr<QLOperator> op(settings.get()->getOpInstance(QLPatchBuilder::classOnlyChunk(QLOpSum::kClassId)));
    ASSERT_NE(op, nullptr);
    EXPECT_STREQ(op->getClassName(), "QLOpSum");
    EXPECT_EQ(op->getPortCount(QLIODIR_INPUT), reference.getPortCount(QLIODIR_INPUT));
}

TEST(QLOperatorFactories, EveryRegisteredClassHasItsOwnReferenceOperator)
{
    QLPatchBuilderSettings settings;
    std::set<const QLOperator*> seen;
    int registered = 0;
    // Scans from the base through 0x1C inclusive, covering the base itself, the gap at 0x0A and
    // one number past the last class.
    for (std::int32_t number = 0; number <= 0x1C; ++number)
    {
        const QLOperator* reference = settings.get()->getReferenceOpInstance(kBase + number);
        if (reference == nullptr)
            continue;
        ++registered;
        EXPECT_EQ(const_cast<QLOperator*>(reference)->getClassId(), kBase + number);
        // insert returns false in second if two ids gave the same reference pointer.
        EXPECT_TRUE(seen.insert(reference).second);
    }
    // 26 is the number of entries in kClassTable.
    EXPECT_EQ(registered, 26);   // every class of the table
    EXPECT_EQ(settings.get()->getReferenceOpInstance(kBase + 0x0A), nullptr);
    EXPECT_EQ(settings.get()->getReferenceOpInstance(kBase + 0x1C), nullptr);
}

TEST(QLOperatorFactories, FactoryDestroysWhatItMakes)
{
    QLPatchBuilderSettings settings;
    QLOperatorClassFactory<QLOpSum> factory;
    // An empty chunk pointer is passed, so the factory builds a default operator.
    QLOperator* op = factory.getNewInstance(settings.get(), QLSmartPtr<QLRiffPacker>());
    ASSERT_NE(op, nullptr);
    EXPECT_STREQ(op->getClassName(), "QLOpSum");
    factory.destroyInstance(op);        // AddressSanitizer reports a leak if it did not
    factory.destroyInstance(nullptr);   // ignored
}

struct NodeTypeCase
{
    const char* name;
    std::int32_t classId;
    std::int32_t nodeType;
};

class QLOperatorFactoriesNodeType : public ::testing::TestWithParam<NodeTypeCase>
{};

TEST_P(QLOperatorFactoriesNodeType, MapsClassIdToNodeType)
{
    // ql_externalNodeType takes the full class id, not the class number.
    EXPECT_EQ(ql_externalNodeType(GetParam().classId), GetParam().nodeType);
}

// Registered ids give the listed node types: 0x01 gives 2, 0x09 gives 10, 0x0B gives 11 and 0x1B
// gives 27. Every id with no class gives 1, including the base, 0x0A, 0x1C, negative ids and the
// int32 extremes.
INSTANTIATE_TEST_SUITE_P(Table, QLOperatorFactoriesNodeType,
                         ::testing::Values(NodeTypeCase{"FirstClass", kBase + 0x01, 2}, NodeTypeCase{"Sum", kBase + 0x09, 10},
                                           NodeTypeCase{"Unassigned", kBase + 0x0A, 1}, NodeTypeCase{"Wire", kBase + 0x0B, 11},
                                           NodeTypeCase{"LastClass", kBase + 0x1B, 27}, NodeTypeCase{"Base", kBase, 1},
                                           NodeTypeCase{"AboveTable", kBase + 0x1C, 1}, NodeTypeCase{"Negative", -5, 1},
                                           NodeTypeCase{"Largest", INT32_MAX, 1}, NodeTypeCase{"Smallest", INT32_MIN, 1}),
                         [](const ::testing::TestParamInfo<NodeTypeCase>& info) { return std::string(info.param.name); });

}   // namespace operator_factories_test
