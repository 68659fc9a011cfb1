/*
 * Tests the engine attributes record: its defaults, the in-place silence buffer reset, and the
 * registry that maps operator class ids to factories. FakeFactory reports, through a Counters
 * object the test owns, how many operators it made and destroyed and whether it was itself
 * deleted, so the tests can check who owns what. The record keeps the first factory given for an
 * id, deletes any later one, builds a single reference operator on demand and frees it and the
 * factory when it is destroyed. getOpInstance reads the class number from the first two
 * little-endian bytes of an 'op  ' chunk's 'clas' child, and the caller owns the operator it
 * returns.
 */
#include "network/QLRenderEngineAttributes.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLTypes.h"

namespace quorlane {
namespace render_engine_attributes_test {

// The record only stores and hands back operator pointers, so a stand-in object that travels
// as a QLOperator* and comes back to its own type is enough to watch the registry.
struct FakeOp
{
    // The id of the factory that made this object, so a test can tell which registered factory
    // answered.
    std::int32_t classId;
    // True only when getNewInstance got a non-null chunk; reference operators are built without
    // one, so for them it is false.
    bool fromChunk;
};

// The pointer is only meaningful to these tests once asFake turns it back into a FakeOp.
QLOperator* asOperator(FakeOp* op) { return reinterpret_cast<QLOperator*>(op); }
FakeOp* asFake(QLOperator* op) { return reinterpret_cast<FakeOp*>(op); }

// Lives in the test rather than in the factory, so the counts can still be read after the record
// has deleted the factory.
struct Counters
{
    int made = 0;
    int destroyed = 0;
    // Raised by ~FakeFactory, so it shows whether the record deleted a factory it was handed.
    int factoriesDeleted = 0;
};

class FakeFactory : public QLVirtualOperatorFactory
{
public:
    // Only a reference to c is kept, so c must outlive the factory; the duplicate-factory test
    // declares its Counters outside the scope of the record for this reason.
    FakeFactory(std::int32_t id, Counters& c) : classId(id), counters(c) {}
    ~FakeFactory() override { ++counters.factoriesDeleted; }
    // The attributes pointer is ignored; the chunk is reduced to a bool that records whether this
    // instance came from a chunk.
    QLOperator* getNewInstance(const QLRenderEngineAttributes*, QLSmartPtr<QLRiffPacker> chunk) override
    {
        ++counters.made;
        return asOperator(new FakeOp{classId, static_cast<bool>(chunk)});
    }
    // A null operator returns before counting, so destroyed counts only real frees.
    void destroyInstance(QLOperator* op) override
    {
        if (op == nullptr)
            return;
        ++counters.destroyed;
        delete asFake(op);
    }

private:
    std::int32_t classId;
    Counters& counters;
};

// Registered ids are this base plus a class number; the 'clas' data carries the class number only.
constexpr std::int32_t kBase = QLRenderEngineAttributes::kOperatorClassIdBase;

TEST(QLRenderEngineAttributes, DefaultsAfterConstruction)
{
    QLRenderEngineAttributes attrs;
    EXPECT_EQ(attrs.sampleRate, 44100.0);
    EXPECT_EQ(attrs.rateRatio, 1.0);
    EXPECT_EQ(attrs.outputChannels, 2);
    EXPECT_EQ(attrs.inputChannels, 2);
    EXPECT_EQ(attrs.variableCount, 16);
    EXPECT_EQ(attrs.layerCount, 4);
    EXPECT_STREQ(attrs.getClassName(), "QLRenderEngineAttributes");
    for (double s : attrs.silenceBuffer)
        ASSERT_EQ(s, 0.0);
    EXPECT_FALSE(attrs.engineLock.isLocked());
    // No factory is registered yet, so even the first class id has no reference operator.
    EXPECT_EQ(attrs.getReferenceOpInstance(kBase + 1), nullptr);
}

TEST(QLRenderEngineAttributes, ClearSilenceBufferZeroesInPlace)
{
    QLRenderEngineAttributes attrs;
    // The address is kept to prove that clearing zeroes the same memory and does not swap in a new
    // buffer.
    const double* before = attrs.silenceBuffer;
    attrs.silenceBuffer[0] = 1.0;
    // Writing at index 255 relies on the buffer holding at least 256 samples.
    attrs.silenceBuffer[255] = -3.0;
    attrs.clearSilenceBuffer();
    EXPECT_EQ(attrs.silenceBuffer, before);   // descriptors keep pointing at the same block
    for (double s : attrs.silenceBuffer)
        ASSERT_EQ(s, 0.0);
}

// Two calls to getReferenceOpInstance but only one getNewInstance call: the first call builds the
// operator and later calls return the stored pointer.
TEST(QLRenderEngineAttributes, ReferenceOperatorIsMadeOnceAndKept)
{
    Counters counters;
    QLRenderEngineAttributes attrs;
    attrs.addOpFactory(kBase + 1, new FakeFactory(kBase + 1, counters));
    QLOperator* first = attrs.getReferenceOpInstance(kBase + 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(attrs.getReferenceOpInstance(kBase + 1), first);
    EXPECT_EQ(asFake(first)->classId, kBase + 1);
    EXPECT_FALSE(asFake(first)->fromChunk);   // made with default settings
    // An id that has no factory answers null and does not fall back to another factory.
    EXPECT_EQ(attrs.getReferenceOpInstance(kBase + 2), nullptr);
    EXPECT_EQ(counters.made, 1);
}

TEST(QLRenderEngineAttributes, SecondFactoryForAnIdIsDestroyedAndFirstStays)
{
    Counters first, second;
    {
        // The record is kept in an inner scope so that its destructor has run before the last two
        // checks.
        QLRenderEngineAttributes attrs;
        attrs.addOpFactory(kBase + 5, new FakeFactory(kBase + 5, first));
        // The reference operator is built from the first factory before the duplicate arrives.
        QLOperator* reference = attrs.getReferenceOpInstance(kBase + 5);
        attrs.addOpFactory(kBase + 5, new FakeFactory(kBase + 5, second));
        EXPECT_EQ(second.factoriesDeleted, 1);   // not leaked
        EXPECT_EQ(second.made, 0);               // and it made no reference operator
        EXPECT_EQ(attrs.getReferenceOpInstance(kBase + 5), reference);
        // A null factory is dropped, so the id stays unregistered and asking for its reference
        // operator gives null.
        attrs.addOpFactory(kBase + 6, nullptr);   // ignored
        EXPECT_EQ(attrs.getReferenceOpInstance(kBase + 6), nullptr);
    }
    EXPECT_EQ(first.destroyed, 1);          // the destructor frees the reference operator ...
    EXPECT_EQ(first.factoriesDeleted, 1);   // ... and the factory
}

// Builds an 'op  ' chunk with an optional 'clas' child; empty data is passed as nullptr with size
// 0 instead of the data() of an empty vector.
QLSmartPtr<QLRiffPacker> operatorChunk(const std::vector<std::uint8_t>& clasData, bool withClas = true)
{
    QLSmartPtr<QLRiffPacker> op(new QLRiffPacker(ql_fourcc("op  ")));
    if (withClas)
        op->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(
            ql_fourcc("clas"), clasData.empty() ? nullptr : clasData.data(), std::uint32_t(clasData.size()))));
    return op;
}

struct ClasCase
{
    const char* name;
    std::vector<std::uint8_t> clasData;
    bool withClas;
    std::int32_t expectedClassId;   // 0: no operator
};

// Three classes are registered once per case, so the cases can tell a registered number from an
// unregistered one.
class QLRenderEngineAttributesOpInstance : public ::testing::TestWithParam<ClasCase>
{
protected:
    void SetUp() override
    {
        // Classes 1, 0x0B and 0x1B are registered; 0x0A and 0x1C are not.
        for (std::int32_t number : {0x01, 0x0B, 0x1B})
            attrs.addOpFactory(kBase + number, new FakeFactory(kBase + number, counters));
    }
    Counters counters;
    QLRenderEngineAttributes attrs;
};

TEST_P(QLRenderEngineAttributesOpInstance, PicksTheFactoryByTheLow16Bits)
{
    const ClasCase& c = GetParam();
    // An exact-size copy of the data: a read past it shows under AddressSanitizer.
    QLOperator* op = attrs.getOpInstance(operatorChunk(c.clasData, c.withClas));
    // An expected id of 0 marks the cases where getOpInstance must return null.
    if (c.expectedClassId == 0)
    {
        EXPECT_EQ(op, nullptr);
        return;
    }
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(asFake(op)->classId, c.expectedClassId);
    EXPECT_TRUE(asFake(op)->fromChunk);
    // Freed directly with delete rather than through destroyInstance, so the destroyed count stays
    // untouched.
    delete asFake(op);   // the caller owns what getOpInstance answers
}

// Cases: bytes after the first two are ignored (0xFFFF or 0x7B in bytes 2 and 3), 0x0101 reads as
// 257, which is not registered, and fewer than two bytes or no 'clas' child gives no operator.
// Each row's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Cases, QLRenderEngineAttributesOpInstance,
                         ::testing::Values(
                             ClasCase{"TwoBytes", {0x01, 0x00}, true, kBase + 0x01},
                             ClasCase{"HighBitsIgnored", {0x01, 0x00, 0xFF, 0xFF}, true, kBase + 0x01},
                             ClasCase{"FullStoredId", {0x01, 0x00, 0x7B, 0x00}, true, kBase + 0x01},
                             ClasCase{"Wire", {0x0B, 0x00}, true, kBase + 0x0B},
                             ClasCase{"LastClass", {0x1B, 0x00, 0x7B, 0x00}, true, kBase + 0x1B},
                             ClasCase{"UnassignedNumber", {0x0A, 0x00}, true, 0},
                             ClasCase{"PastLastClass", {0x1C, 0x00}, true, 0},
                             ClasCase{"HighByteOfLow16Counts", {0x01, 0x01}, true, 0},
                             ClasCase{"OneByteOnly", {0x01}, true, 0},
                             ClasCase{"EmptyClas", {}, true, 0},
                             ClasCase{"NoClasChild", {}, false, 0}),
                         [](const ::testing::TestParamInfo<ClasCase>& info) { return std::string(info.param.name); });

// A null chunk gives null even though a factory for class 1 is registered.
TEST(QLRenderEngineAttributes, NullChunkGivesNoOperator)
{
    Counters counters;
    QLRenderEngineAttributes attrs;
    attrs.addOpFactory(kBase + 1, new FakeFactory(kBase + 1, counters));
    EXPECT_EQ(attrs.getOpInstance(QLSmartPtr<QLRiffPacker>()), nullptr);
}

}   // namespace render_engine_attributes_test
}   // namespace quorlane
