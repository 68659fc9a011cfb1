/*
 * Checks how QLPolyPatch turns a layer's patch into a RIFF chunk tree and back. Each patch is
 * built with QLPatchBuilder, which supplies its own voice, a chunk tree and packed bytes. Tests
 * load these into a fresh QLPolyPatch through setSubnetPatchRiff or setSubnetPatchData, then
 * compare nodes, routes, variables and re-packed bytes. Two parameterised suites cover how the
 * reader folds out-of-range route indices and how it rejects damaged trees, checking the printed
 * message and that the layer is left empty. The last tests feed truncated and randomly mutated
 * bytes, which must be refused or else load as a layer that can be analysed, run and written
 * again.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/QLDataBlock.h"
#include "core/QLString.h"
#include "engine/QLPolyPatch.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpPassThrough.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpSum.h"
#include "tools/QLPatchBuilder.h"

using namespace quorlane;

namespace poly_patch_chunk_test {

// Layer most tests load into; the round-trip comparison loads into layer 2 instead, while the
// builder's own voice always holds its patch in layer 0.
constexpr int kLayer = 0;

/** The 'rout' record as a test writes it by hand. */
struct RouteRecord
{
    // The writer leaves these bytes zero, which WriterLayout checks byte by byte.
    std::uint8_t reserved[8] = {};
    // Source node index minus the index of the node whose chunk holds the record; for example, the
    // wire at 5 feeding the sum at 3 is stored as 2.
    std::int32_t relativeSource = 0;
    std::int32_t sourcePort = 0;
    std::int32_t destPort = 0;
    // Written as zero.
    std::int32_t spare = 0;
};
// Must match the 24-byte route data size WriterLayout expects, so the struct may not gain padding.
static_assert(sizeof(RouteRecord) == 24);

// Builds a hand-made route chunk so tests can attach records the writer would never produce, such
// as out-of-range indices.
QLSmartPtr<QLRiffPacker> routeChunk(std::int32_t relativeSource, std::int32_t sourcePort, std::int32_t destPort)
{
    RouteRecord r;
    r.relativeSource = relativeSource;
    r.sourcePort = sourcePort;
    r.destPort = destPort;
    return QLSmartPtr<QLRiffPacker>(new QLRiffPacker(QLPolyPatch::kChunkRoute, &r, sizeof r));
}

/** The n-th 'op  ' child of a patch tree. */
QLSmartPtr<QLRiffPacker> opChunk(const QLSmartPtr<QLRiffPacker>& patch, int n)
{
    // n counts only operator-tagged children, so the version and variable chunks ahead of them
    // don't shift the index.
    return patch->getTaggedChild(QLPolyPatch::kChunkOperator, n);
}

std::string text(const QLSmartPtr<QLString>& s)
{
    // A null string and a string with null storage both read as empty, so unset variable slots
    // compare equal to "".
    return s && s->getStorage() != nullptr ? std::string(s->getStorage()) : std::string();
}

class QLPolyPatchChunkTest : public ::testing::Test
{
protected:
    // A separate voice on the same settings, so each load starts from an empty layer and shares no
    // nodes with the builder's voice.
    std::unique_ptr<QLPolyPatch> freshVoice() { return std::make_unique<QLPolyPatch>(settings.get()); }

    /** A patch with attributes, a feedback route, mapped and scaled inputs and variables. */
    void buildRichPatch(QLPatchBuilder& b)
    {
        // Added first, so it sits at index 0, which ReadingGives expects from
        // getOutputOperatorIndex.
        const int out = b.add(QLOpOutput::kClassId);
        const int tone = b.add(QLOpConstantPcm::kClassId);
        const int osc = b.add(QLOpOscillator::kClassId);
        const int sum = b.add(QLOpSum::kClassId);
        const int product = b.add(QLOpProduct::kClassId);
        const int wire = b.add(QLOpPassThrough::kClassId);
        // Non-default attribute value that ReadingGives reads back from node 1 after the round
        // trip.
        ASSERT_EQ(b.op(tone).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 2.5), QLRESULT_OK);
        // Three inputs, so the sum can take the tone, the oscillator and the wire.
        ASSERT_EQ(b.op(sum).setPortCount(QLIODIR_INPUT, 3), 1);
        // The wire (index 5) comes after the sum (index 3), so this route's stored relative source
        // is positive and the graph holds a sum, product, wire loop.
        b.connect(tone, 0, sum, 0).connect(osc, 0, sum, 1).connect(wire, 0, sum, 2);   // wire feeds back
        b.connect(sum, 0, product, 0).connect(product, 0, wire, 0).connect(wire, 0, out, QLOpOutput::kInMono);
        // Gives input ports a parameter number and scalar, so the per-port mapping checks in
        // ReadingGives have non-default values to compare.
        b.mapInput(sum, 0, 3, 0.75).mapInput(product, 0, 0, 0.5);
        // Slots 0 and 15 are the first and last of the 16 written slots; the middle name is
        // exactly 18 characters, the short-name limit, and the empty strings test empty fields.
        b.variable(0, "Level", "how loud").variable(3, "Eighteen chars....", "").variable(15, "", "last one");
    }

    QLPatchBuilderSettings settings;
};

//==== round trips ====

TEST_F(QLPolyPatchChunkTest, WrittenReadAndWrittenAgainGivesTheSameBytes)
{
    QLPatchBuilder b(settings.get());
    buildRichPatch(b);
    const std::vector<std::uint8_t> first = b.bytes();
    ASSERT_FALSE(first.empty());

    auto voice = freshVoice();
    // Reads the packed bytes, then writes the layer again; equal bytes show the reader keeps
    // everything the writer emits.
    ASSERT_EQ(voice->setSubnetPatchData(b.dataBlock(), kLayer), QLRESULT_OK);
    EXPECT_EQ(QLPatchBuilder::pack(voice->getSubnetPatchRiff(kLayer)), first);
}

TEST_F(QLPolyPatchChunkTest, ReadingGivesTheSameNodesRoutesAndVariables)
{
    QLPatchBuilder b(settings.get());
    buildRichPatch(b);
    QLPolyPatch& built = b.voice();
    auto voice = freshVoice();
    // Layer 2 shows that the layer number is not stored in the tree: the same chunks load into any
    // layer.
    ASSERT_EQ(voice->setSubnetPatchRiff(b.tree(), 2), QLRESULT_OK);

    ASSERT_EQ(voice->getNodeCount(2), built.getNodeCount(0));
    for (int n = 0; n < built.getNodeCount(0); ++n)
    {
        SCOPED_TRACE(n);
        const QLNetNode* a = built.getNodeAt(0, n);
        const QLNetNode* c = voice->getNodeAt(2, n);
        EXPECT_STREQ(c->getClassName(), a->getClassName());
        EXPECT_EQ(c->getHandle(), a->getHandle());
        ASSERT_EQ(c->getPortCount(QLIODIR_INPUT), a->getPortCount(QLIODIR_INPUT));
        for (int p = 0; p < a->getPortCount(QLIODIR_INPUT); ++p)
        {
            EXPECT_EQ(c->getInputPortParamNum(p), a->getInputPortParamNum(p));
            EXPECT_EQ(c->getInputPortScalar(p), a->getInputPortScalar(p));
        }
    }
    ASSERT_EQ(voice->getRouteCount(2), built.getRouteCount(0));
    for (int r = 0; r < built.getRouteCount(0); ++r)
    {
        const QLNetRoute* want = built.getRouteAt(0, r);
        // Routes are matched by destination port rather than by position, so the check does not
        // depend on the order in which routes are read back.
        EXPECT_NE(voice->getRouteToPort(2, want->dstNode, want->dstPort), nullptr);
        EXPECT_EQ(voice->getRouteToPort(2, want->dstNode, want->dstPort)->srcNode, want->srcNode);
    }
    EXPECT_EQ(voice->getOutputOperatorIndex(2, false), 0);
    EXPECT_EQ(text(voice->getVariableNameShort(2, 0)), "Level");
    EXPECT_EQ(text(voice->getVariableDesc(2, 0)), "how loud");
    EXPECT_EQ(text(voice->getVariableNameShort(2, 3)), "Eighteen chars....");
    EXPECT_EQ(text(voice->getVariableDesc(2, 15)), "last one");
    // Slot 7 was never set and must read back empty, not as a neighbour's text.
    EXPECT_EQ(text(voice->getVariableNameShort(2, 7)), "");
    // Node 1 is the constant tone; its attribute set to 2.5 survives the round trip.
    EXPECT_EQ(dynamic_cast<QLOperator*>(voice->getNodeAt(2, 1))->getAttributeFloatValue(QLOpConstantPcm::kAttrValue), 2.5);
}

TEST_F(QLPolyPatchChunkTest, LongShortNamesAreCutToEighteenDescriptionsAreNot)
{
    QLPatchBuilder b(settings.get());
    b.add(QLOpOutput::kClassId);
    const std::string longText = "A name that is far longer than eighteen characters";
    // The same 50-character text is used for both fields so that only the length limit differs
    // between them.
    b.variable(4, longText.c_str(), longText.c_str());
    auto voice = freshVoice();
    ASSERT_EQ(voice->setSubnetPatchRiff(b.tree(), kLayer), QLRESULT_OK);
    // Short names keep their first 18 characters; the description below keeps the full text.
    EXPECT_EQ(text(voice->getVariableNameShort(kLayer, 4)), longText.substr(0, 18));
    EXPECT_EQ(text(voice->getVariableDesc(kLayer, 4)), longText);
}

TEST_F(QLPolyPatchChunkTest, WriterLayout)
{
    QLPatchBuilder b(settings.get());
    buildRichPatch(b);
    QLSmartPtr<QLRiffPacker> patch = b.voice().getSubnetPatchRiff(0);
    ASSERT_TRUE(patch);
    // Expected top-level order: version chunk (16 data bytes), then 16 variable names, then 16
    // variable descriptions, then one chunk per operator.
    EXPECT_EQ(patch->getId(), QLPolyPatch::kChunkPatch);
    ASSERT_GE(patch->getChildCount(), 3);
    EXPECT_EQ(patch->getChildAt(0)->getId(), QLPolyPatch::kChunkVersion);
    EXPECT_EQ(patch->getChildAt(0)->getDataByteCount(), 16);
    EXPECT_EQ(patch->getChildAt(1)->getId(), QLPolyPatch::kChunkVarNames);
    EXPECT_EQ(patch->getChildAt(1)->getTaggedChildCount(QLPolyPatch::kChunkVarName), 16);
    EXPECT_EQ(patch->getChildAt(2)->getId(), QLPolyPatch::kChunkVarDescs);
    EXPECT_EQ(patch->getChildAt(2)->getTaggedChildCount(QLPolyPatch::kChunkVarDesc), 16);
    EXPECT_EQ(patch->getTaggedChildCount(QLPolyPatch::kChunkExposeParams), 0);   // never written
    ASSERT_EQ(patch->getTaggedChildCount(QLPolyPatch::kChunkOperator), 6);
    for (int n = 0; n < 6; ++n)
    {
        SCOPED_TRACE(n);
        QLSmartPtr<QLRiffPacker> op = opChunk(patch, n);
        // 'attr' always, even for a class without a record: without it a reader would lose
        // the operator's input mappings.
        EXPECT_EQ(op->getTaggedChildCount(QLOperator::kChunkAttr), 1);
        // The writer stores each route in its destination's chunk, so the records under operator n
        // must match the routes into node n, in the same order.
        const QLVector<const QLNetRoute*> routes = b.voice().getRoutesIntoNode(0, n);
        ASSERT_EQ(op->getTaggedChildCount(QLPolyPatch::kChunkRoute), routes.getCount());
        for (int r = 0; r < routes.getCount(); ++r)
        {
            QLSmartPtr<QLRiffPacker> rout = op->getTaggedChild(QLPolyPatch::kChunkRoute, r);
            ASSERT_EQ(rout->getDataByteCount(), 24);
            RouteRecord record;
            std::memcpy(&record, rout->getData(), sizeof record);
            const QLNetRoute* route = routes.getItems()[static_cast<std::size_t>(r)];
            // Relative source is the source index minus this node's index; for the wire-to-sum
            // route that is 5 - 3 = 2.
            EXPECT_EQ(record.relativeSource, route->srcNode - n);
            EXPECT_EQ(record.sourcePort, route->srcPort);
            EXPECT_EQ(record.destPort, route->dstPort);
            EXPECT_EQ(record.spare, 0);
            for (std::uint8_t byte : record.reserved)
                EXPECT_EQ(byte, 0);
        }
    }
    // The pass-through wire still gets an 'attr' chunk, but with no data bytes.
    EXPECT_EQ(opChunk(patch, 5)->getTaggedChild(QLOperator::kChunkAttr, 0)->getDataByteCount(), 0);   // the wire
}

TEST_F(QLPolyPatchChunkTest, EmptyLayerWritesNoTree)
{
    auto voice = freshVoice();
    // With no patch in a layer, and also for an out-of-range layer such as 99, no tree is returned
    // rather than an empty one.
    EXPECT_FALSE(voice->getSubnetPatchRiff(kLayer));
    EXPECT_FALSE(voice->getSubnetPatchRiff(99));
}

TEST_F(QLPolyPatchChunkTest, EmptySlotsAreSkippedAndRoutesStillNameTheirSources)
{
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int gone = b.add(QLOpConstantPcm::kClassId);
    const int tone = b.add(QLOpConstantPcm::kClassId);
    b.connect(tone, 0, out, 0);
    // Removing node 1 leaves a null slot, so the tone remains at index 2 in the builder's voice.
    b.voice().removeNodeRange(0, QLIRange(gone, 1), 0, 0);   // leaves an empty slot
    ASSERT_EQ(b.voice().getNodeAt(0, gone), nullptr);
    auto voice = freshVoice();
    ASSERT_EQ(voice->setSubnetPatchRiff(b.tree(), kLayer), QLRESULT_OK);
    // The writer skips the empty slot, so only two nodes load and the tone moves from index 2 to
    // 1.
    ASSERT_EQ(voice->getNodeCount(kLayer), 2);
    ASSERT_NE(voice->getRouteToPort(kLayer, 0, 0), nullptr);
    // The route's source is renumbered with it: it names node 1, not the old index 2.
    EXPECT_EQ(voice->getRouteToPort(kLayer, 0, 0)->srcNode, 1);
}

//==== the reader's special cases ====

TEST_F(QLPolyPatchChunkTest, SecondOutputBecomesAWireAndItsRoutesLandOnItsInput)
{
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int tone = b.add(QLOpConstantPcm::kClassId);
    const int second = b.add(QLOpOutput::kClassId);
    // The second output receives on port 3, so the test can see that the reader moves the route
    // onto port 0 of the replacement node.
    b.connect(tone, 0, out, 0).connect(tone, 0, second, 3);
    auto voice = freshVoice();
    ASSERT_EQ(voice->setSubnetPatchRiff(b.tree(), kLayer), QLRESULT_OK);
    // Only the first output keeps that role; the later one is read as a "QLOpWire".
    EXPECT_EQ(voice->getOutputOperatorIndex(kLayer, false), out);
    EXPECT_STREQ(voice->getNodeAt(kLayer, second)->getClassName(), "QLOpWire");
    const QLNetRoute* route = voice->getRouteToPort(kLayer, second, 0);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->srcNode, tone);
}

struct FoldCase
{
    const char* name;
    int nodes;               // Sum operators with 3 inputs
    int holder;              // the node whose chunk holds the record
    std::int32_t relative;   // stored relative source
    std::int32_t destPort;   // stored destination port
    int source;              // expected source node
    int port;                // expected destination port
};

class QLPolyPatchChunkFold : public QLPolyPatchChunkTest, public ::testing::WithParamInterface<FoldCase>
{
};

// Builds a row of three-input sums, adds one hand-made route record to the holder's chunk, and
// checks which source node and destination port the reader assigns; expected values come from the
// table.
TEST_P(QLPolyPatchChunkFold, RouteIndicesFoldIntoRange)
{
    const FoldCase& c = GetParam();
    QLPatchBuilder b(settings.get());
    for (int n = 0; n < c.nodes; ++n)
        ASSERT_EQ(b.op(b.add(QLOpSum::kClassId)).setPortCount(QLIODIR_INPUT, 3), 1);
    QLSmartPtr<QLRiffPacker> patch = b.tree();
    // Source port 12345 is out of range on purpose; a Sum has one output, so it must come back as
    // 0.
    opChunk(patch, c.holder)->addChild(routeChunk(c.relative, 12345, c.destPort));
    auto voice = freshVoice();
    ASSERT_EQ(voice->setSubnetPatchRiff(patch, kLayer), QLRESULT_OK);
    ASSERT_EQ(voice->getRouteCount(kLayer), 1);
    const QLNetRoute* route = voice->getRouteAt(kLayer, 0);
    EXPECT_EQ(route->srcNode, c.source);
    EXPECT_EQ(route->srcPort, 0);   // a source with one output port
    EXPECT_EQ(route->dstNode, c.holder);
    EXPECT_EQ(route->dstPort, c.port);
}

// Each case's name becomes its test name through the lambda below; the wrap cases depend on holder
// + relative being summed in 32 bits, as in 1 + INT32_MAX.
INSTANTIATE_TEST_SUITE_P(Table, QLPolyPatchChunkFold,
                         ::testing::Values(FoldCase{"MinusOneInFirstOfThree", 3, 0, -1, 0, 1, 0},
                                           FoldCase{"FivePastTheEndOfFive", 5, 0, 5, 0, 1, 0},
                                           FoldCase{"MinusOneOfFive", 5, 0, -1, 0, 3, 0},
                                           FoldCase{"InRangeKept", 5, 3, -2, 2, 1, 2},
                                           FoldCase{"SmallestIntCountsAsZero", 5, 0, INT32_MIN, INT32_MIN, 0, 0},
                                           FoldCase{"SumWrapsInThirtyTwoBits", 5, 1, INT32_MAX, 0, 0, 0},
                                           FoldCase{"SmallestIntPlusHolderFolds", 5, 2, INT32_MIN, 0, 2, 0},
                                           FoldCase{"OneNodeConnectsItself", 1, 0, 7, 1, 0, 1},
                                           FoldCase{"PortAboveFolds", 2, 0, 1, 3, 1, 1},
                                           FoldCase{"PortBelowFolds", 2, 0, 1, -1, 1, 1}),
                         [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

TEST_F(QLPolyPatchChunkTest, RouteIntoANodeWithoutInputsIsDroppedAndShortRecordsReadAsZeros)
{
    QLPatchBuilder b(settings.get());
    b.add(QLOpOutput::kClassId);
    b.add(QLOpConstantPcm::kClassId);
    QLSmartPtr<QLRiffPacker> patch = b.tree();
    opChunk(patch, 1)->addChild(routeChunk(-1, 0, 0));   // into the constant: no inputs
    // Ten bytes cover the 8 reserved bytes and two of the four relativeSource bytes; the missing
    // bytes read as zero.
    const std::uint8_t shortRecord[10] = {};             // relative source 0 only partly there
    opChunk(patch, 0)->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(QLPolyPatch::kChunkRoute, shortRecord, 10)));
    auto voice = freshVoice();
    ASSERT_EQ(voice->setSubnetPatchRiff(patch, kLayer), QLRESULT_OK);
    ASSERT_EQ(voice->getRouteCount(kLayer), 0);   // the short record names node 0: no output port to route from
}

struct ErrorCase
{
    const char* name;
    // Turns a builder holding the rich patch into a damaged tree; message is the exact text
    // expected on stdout.
    std::function<QLSmartPtr<QLRiffPacker>(QLPatchBuilder&)> damage;
    const char* message;
};

class QLPolyPatchChunkError : public QLPolyPatchChunkTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(QLPolyPatchChunkError, RejectsPrintsAndLeavesTheLayerEmpty)
{
    const ErrorCase& c = GetParam();
    QLPatchBuilder good(settings.get());
    buildRichPatch(good);
    auto voice = freshVoice();
    // A good patch is loaded first, so the checks below show that a failed load also clears a
    // layer that was already filled.
    ASSERT_EQ(voice->setSubnetPatchRiff(good.tree(), kLayer), QLRESULT_OK);

    QLPatchBuilder b(settings.get());
    buildRichPatch(b);
    QLSmartPtr<QLRiffPacker> bad = c.damage(b);
    // The reader prints its error, which is captured here and compared with the case's message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(voice->setSubnetPatchRiff(bad, kLayer), QLRESULT_BAD_DATA);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(voice->getNodeCount(kLayer), 0);
    EXPECT_EQ(voice->getRouteCount(kLayer), 0);
    EXPECT_EQ(voice->getOutputOperatorIndex(kLayer, false), -1);
    EXPECT_EQ(text(voice->getVariableNameShort(kLayer, 0)), "");
    EXPECT_EQ(text(voice->getVariableDesc(kLayer, 15)), "");
}

// Copies the builder's top-level chunks into a new patch chunk, putting op in place of the
// operator chunk at position index, where index counts operator chunks only.
QLSmartPtr<QLRiffPacker> withOperatorReplaced(QLPatchBuilder& b, QLSmartPtr<QLRiffPacker> op, int index)
{
    QLSmartPtr<QLRiffPacker> source = b.tree();
    QLSmartPtr<QLRiffPacker> patch(new QLRiffPacker(QLPolyPatch::kChunkPatch));
    int seen = 0;
    for (std::int32_t i = 0; i < source->getChildCount(); ++i)
    {
        QLSmartPtr<QLRiffPacker> child = source->getChildAt(static_cast<std::uint32_t>(i));
        const bool isOp = child->getId() == QLPolyPatch::kChunkOperator;
        // The && short-circuits, so seen only counts operator chunks; the version and variable
        // chunks never advance it.
        patch->addChild(isOp && seen++ == index ? op : child);
    }
    return patch;
}

INSTANTIATE_TEST_SUITE_P(Damage, QLPolyPatchChunkError,
                         ::testing::Values(
                             ErrorCase{"NotAPatch",
                                       [](QLPatchBuilder& b) {
                                           // Same children under a different top-level id, so only
                                           // the id is wrong.
                                           QLSmartPtr<QLRiffPacker> other(new QLRiffPacker(ql_fourcc("ptcx")));
                                           for (std::int32_t i = 0; i < b.tree()->getChildCount(); ++i)
                                               other->addChild(b.tree()->getChildAt(static_cast<std::uint32_t>(i)));
                                           return other;
                                       },
                                       QLPolyPatch::kErrorNotWellFormed},
                             ErrorCase{"NullTree", [](QLPatchBuilder&) { return QLSmartPtr<QLRiffPacker>(); },
                                       QLPolyPatch::kErrorNotWellFormed},
                             ErrorCase{"OperatorWithoutClass",
                                       [](QLPatchBuilder& b) {
                                           // An empty chunk with no class data, swapped in for
                                           // operator 3.
                                           return withOperatorReplaced(b, QLSmartPtr<QLRiffPacker>(new QLRiffPacker(QLOperator::kChunkOp)), 3);
                                       },
                                       QLPolyPatch::kErrorNotWellFormed},
                             ErrorCase{"UnassignedClass",
                                       [](QLPatchBuilder& b) {
                                           // A class chunk the reader cannot turn into an
                                           // operator, which must report kErrorNoOperator rather
                                           // than a shape error.
                                           return withOperatorReplaced(b, QLPatchBuilder::classOnlyChunk(0x7B000A), 2);
                                       },
                                       QLPolyPatch::kErrorNoOperator},
                             ErrorCase{"ClassTooShort",
                                       [](QLPatchBuilder& b) {
                                           const std::uint8_t one = 6;
                                           // Class data of only one byte.
                                           return withOperatorReplaced(b, QLPatchBuilder::classOnlyChunk(&one, 1), 5);
                                       },
                                       QLPolyPatch::kErrorNoOperator}),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(QLPolyPatchChunkTest, ExposeRequestIsReadAndConsumedByTheLoadCompletion)
{
    QLPatchBuilder b(settings.get());
    const int out = b.add(QLOpOutput::kClassId);
    const int sum = b.add(QLOpSum::kClassId);
    const int tone = b.add(QLOpConstantPcm::kClassId);
    b.connect(tone, 0, sum, 0).connect(sum, 0, out, 0);
    QLSmartPtr<QLRiffPacker> patch = b.tree();
    const std::int32_t one = 1;
    // Appends an expose-parameters chunk holding 1, which the writer itself never emits.
    patch->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(QLPolyPatch::kChunkExposeParams, &one, sizeof one)));

    auto voice = freshVoice();
    // b.tree() is built again here, so this tree lacks the chunk appended to patch above.
    ASSERT_EQ(QLPatchBuilder::loadIntoVoice(*voice, kLayer, b.tree(), false), QLRESULT_OK);
    EXPECT_EQ(voice->getExposeParameters(), 0);   // written trees carry no request
    ASSERT_EQ(voice->setSubnetPatchRiff(patch, kLayer), QLRESULT_OK);
    EXPECT_EQ(voice->getExposeParameters(), 1);
    // Analysis runs before applyLoadCompleted, the same order the mutation test uses; load
    // completion then clears the request to 0.
    voice->getPatchAnalysisInfoFromNode(kLayer, out);
    voice->applyLoadCompleted(kLayer);
    EXPECT_EQ(voice->getExposeParameters(), 0);
}

//==== untrusted bytes ====

TEST_F(QLPolyPatchChunkTest, EveryPrefixOfAPackedPatchIsRefusedWithoutOverRead)
{
    QLPatchBuilder b(settings.get());
    buildRichPatch(b);
    const std::vector<std::uint8_t> whole = b.bytes();
    auto voice = freshVoice();
    testing::internal::CaptureStdout();
    // Checks every seventh length from 0, so even an empty block must be refused and leave the
    // layer with no nodes.
    for (std::size_t len = 0; len < whole.size(); len += 7)
    {
        SCOPED_TRACE(len);
        // An exact-size block: AddressSanitizer flags any read past its end.
        QLSmartPtr<QLObject> data(new QLDataBlock(whole.data(), static_cast<std::int32_t>(len), 1));
        EXPECT_EQ(voice->setSubnetPatchData(data, kLayer), QLRESULT_BAD_DATA);
        EXPECT_EQ(voice->getNodeCount(kLayer), 0);
    }
    // The captured text is discarded; capturing only keeps each refusal's printed error out of the
    // test log.
    testing::internal::GetCapturedStdout();
}

TEST_F(QLPolyPatchChunkTest, MutatedPatchesLoadFoldedOrAreRefused)
{
    QLPatchBuilder b(settings.get());
    buildRichPatch(b);
    const std::vector<std::uint8_t> whole = b.bytes();
    // A fixed seed makes every run apply the same mutations, so a failure can be reproduced.
    std::mt19937 random(20261213);   // fixed seed
    std::uniform_int_distribution<std::size_t> position(0, whole.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    auto voice = freshVoice();
    voice->init(std::uint8_t(1));
    testing::internal::CaptureStdout();
    int loaded = 0;
    for (int round = 0; round < 300; ++round)
    {
        std::vector<std::uint8_t> bytes = whole;
        // Each round changes between one and four bytes, cycling with round % 4; a byte may be
        // overwritten with its own value.
        for (int k = 0; k < 1 + round % 4; ++k)
            bytes[position(random)] = static_cast<std::uint8_t>(byte(random));
        QLSmartPtr<QLObject> data(new QLDataBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()), 1));
        const std::int32_t result = voice->setSubnetPatchData(data, kLayer);
        // Any result other than OK or BAD_DATA fails the whole test at once.
        ASSERT_TRUE(result == QLRESULT_OK || result == QLRESULT_BAD_DATA) << result;
        if (result != QLRESULT_OK)
            continue;
        ++loaded;
        // Whatever loaded is a consistent layer: it can be analysed, prepared, run and written.
        const int out = voice->getOutputOperatorIndex(kLayer, false);
        // A mutation can leave no output operator, in which case the index is -1 and analysis from
        // it is skipped.
        if (out >= 0)
            voice->getPatchAnalysisInfoFromNode(kLayer, out);
        voice->applyLoadCompleted(kLayer);
        voice->setSubnetOnline(kLayer, 0, true);
        // Two 256-sample buffers, matching the channel count and frame count passed to processIO.
        std::vector<double> left(256), right(256);
        double* outs[2] = {left.data(), right.data()};
        voice->processIO(0, nullptr, 2, outs, 256, nullptr);
        // A loaded layer must also write back out to a tree.
        EXPECT_TRUE(voice->getSubnetPatchRiff(kLayer));
        voice->setSubnetOnline(kLayer, 0, false);
    }
    testing::internal::GetCapturedStdout();
    // At least one mutated patch must load, otherwise the checks after a successful load never
    // ran.
    EXPECT_GT(loaded, 0);
}

}   // namespace poly_patch_chunk_test
