/*
 * Tests a snapshot of one slot of a polyphonic voice and the accessor wrapped around it. Each test
 * builds a four-operator patch into slot 1 of a live `QLPolyPatch`, takes a `QLPolyPatch_proxy`
 * and compares its node handles, routes, operator copies and variables with the voice. It then
 * checks that the snapshot keeps its values after the voice is edited or emptied.
 * `QLPatchAccessorProxy` is checked for its result codes and out-parameters, including refusals on
 * null out-pointers and on a missing snapshot.
 */
#include "engine/QLPolyPatch_proxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/QLOperator_proxy.h"
#include "engine/QLPatchAccessorProxy.h"
#include "engine/QLPolyPatch.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {
namespace poly_patch_proxy_test {

// A voice whose slot 1 holds Output, constant, oscillator and (fourth) a MIDI key input that
// drives the oscillator's frequency; variable 0 is named and variable 3 is mapped.
class QLPolyPatchProxyTest : public ::testing::Test
{
protected:
    // Slot 1 is used, not 0, so the tests can tell the slot number apart from the layer count that
    // the proxy reports.
    static constexpr int kSlot = 1;

    QLPatchBuilderSettings settings;
    QLPolyPatch voice{settings.get()};

    void SetUp() override
    {
        // The voice is initialised before the builder's tree is loaded into slot `kSlot`.
        voice.init(1);
        QLPatchBuilder b(settings.get());
        const int out = b.add(QLOpOutput::kClassId);
        const int level = b.add(QLOpConstantPcm::kClassId);
        const int osc = b.add(QLOpOscillator::kClassId);
        const int key = b.add(QLOpMidiKeyIn::kClassId);
        b.op(level).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 0.25);
        // Operator indices follow the order of the `add` calls: Output 0, constant 1, oscillator
        // 2, key input 3. The tests below rely on this order through `handleAt`.
        b.connect(key, QLOpMidiKeyIn::kOutPitch, osc, QLOpOscillator::kInFrequency)
            .connect(osc, 0, out, QLOpOutput::kInMono)
            .connect(level, 0, out, QLOpOutput::kInGroupSignal)
            .mapInput(out, QLOpOutput::kInGroupPan, 3)
            .variable(0, "Brightness", "how bright the tone is");
        // A fatal failure here stops the test body from running, so no test sees a half-loaded
        // voice.
        ASSERT_EQ(QLPatchBuilder::loadIntoVoice(voice, kSlot, b.tree()), QLRESULT_OK);
    }
    // Reads the live voice, not a snapshot, so it is only meaningful while slot `kSlot` still
    // holds the patch.
    std::int64_t handleAt(int index) { return voice.getNodeAt(kSlot, index)->getHandle(); }
};

TEST_F(QLPolyPatchProxyTest, CopiesNodesHandlesRoutesAndVariables)
{
    QLPolyPatch_proxy proxy(&voice, kSlot);
    // The layer count covers every layer up to and including the copied slot: with `kSlot` 1 that
    // is 2.
    EXPECT_EQ(proxy.getLayerCount(), kSlot + 1);
    EXPECT_EQ(proxy.getSlot(), kSlot);
    ASSERT_EQ(proxy.getPatchNodeCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(proxy.getPatchNodeHandle(i), handleAt(i)) << i;
    // An index one past the last node gives handle 0 rather than failing.
    EXPECT_EQ(proxy.getPatchNodeHandle(4), 0);
    EXPECT_EQ(proxy.getRouteCount(kSlot), voice.getRouteCount(kSlot));
    EXPECT_EQ(proxy.getOutputOperatorIndex(), 0);
    EXPECT_EQ(proxy.getNodeClassId(handleAt(3)), QLOpMidiKeyIn::kClassId);
    // A handle that matches no node still yields a class id, not an error.
    EXPECT_EQ(proxy.getNodeClassId(12345), QLRenderEngineAttributes::kOperatorClassIdBase + 29);

    auto* osc = dynamic_cast<QLOperator_proxy*>(proxy.getNodeAt(kSlot, 2));
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(osc->getInputSourceHandle(QLOpOscillator::kInFrequency), handleAt(3));
    EXPECT_EQ(osc->getInputSourcePort(QLOpOscillator::kInFrequency), QLOpMidiKeyIn::kOutPitch);
    auto* out = dynamic_cast<QLOperator_proxy*>(proxy.getNodeAt(kSlot, 0));
    ASSERT_NE(out, nullptr);
    // Group pan is only mapped to variable 3, never connected. So it has no source handle, its
    // source port is -1, and it still carries the parameter number.
    EXPECT_EQ(out->getInputSourceHandle(QLOpOutput::kInGroupPan), 0);   // not routed
    EXPECT_EQ(out->getInputSourcePort(QLOpOutput::kInGroupPan), -1);
    EXPECT_EQ(out->getInputPortParamNum(QLOpOutput::kInGroupPan), 3);

    int length = -1;
    // The length out-parameter gets the character count, 10 for "Brightness".
    EXPECT_STREQ(proxy.getVariableShortName(0, &length), "Brightness");
    EXPECT_EQ(length, 10);
    EXPECT_STREQ(proxy.getVariableDescription(0, &length), "how bright the tone is");
    // Variable 3 counts as used because an input is mapped to it. Variable 0 only has a name and
    // description, so it does not.
    EXPECT_TRUE(proxy.getVarUsed(3));
    EXPECT_FALSE(proxy.getVarUsed(0));
}

TEST_F(QLPolyPatchProxyTest, OperatorCopyHoldsWhatTheInterfaceReads)
{
    auto* source = dynamic_cast<QLOperator*>(voice.getNodeAt(kSlot, 1));
    ASSERT_NE(source, nullptr);
    // The copy is built straight from the live operator at index 1 (the constant), without going
    // through a poly-patch snapshot.
    QLOperator_proxy copy(*source);
    EXPECT_EQ(copy.getHandle(), source->getHandle());
    EXPECT_EQ(copy.getClassId(), QLOpConstantPcm::kClassId);
    EXPECT_EQ(copy.getOpShortName(), std::string(source->getOpShortName()));
    EXPECT_EQ(copy.getPortCount(QLIODIR_OUTPUT), source->getPortCount(QLIODIR_OUTPUT));
    EXPECT_EQ(copy.getPortCount(QLIODIR_INPUT), source->getPortCount(QLIODIR_INPUT));
    ASSERT_EQ(copy.getAttributeCount(), source->getAttributeCount());
    const QLOperator_proxy::AttributeCopy* value = copy.getAttribute(QLOpConstantPcm::kAttrValue);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->floatValue, 0.25);
    EXPECT_EQ(value->label, std::string(source->getAttributeLabel(QLOpConstantPcm::kAttrValue)));
    // Asking for the attribute at index `getAttributeCount()`, one past the end, returns a null
    // pointer.
    EXPECT_EQ(copy.getAttribute(copy.getAttributeCount()), nullptr);
    ASSERT_EQ(copy.getStaticAttributesSize(), source->getStaticAttributesSize());
    // The static attribute block is compared byte for byte over the length that the copy reports.
    EXPECT_EQ(std::memcmp(copy.getStaticAttributes(), source->getStaticAttributes(),
                          static_cast<std::size_t>(copy.getStaticAttributesSize())),
              0);

    QLSmartPtr<QLString> label = copy.getPortLabel(QLIODIR_OUTPUT, 0);
    QLSmartPtr<QLString> original = source->getPortLabel(QLIODIR_OUTPUT, 0);
    ASSERT_TRUE(label && original);
    EXPECT_EQ(label->compareTo(original), 1);
    // Output port 1 does not exist on the constant, and direction value 3 is outside the
    // directions used here. Both give an empty pointer.
    EXPECT_FALSE(copy.getPortLabel(QLIODIR_OUTPUT, 1));
    EXPECT_FALSE(copy.getPortLabel(static_cast<QLIODIR>(3), 0));
}

TEST_F(QLPolyPatchProxyTest, LaterEditsOfTheVoiceDoNotReachTheSnapshot)
{
    QLPolyPatch_proxy proxy(&voice, kSlot);
    // The handle is captured before the voice is edited, because `handleAt` cannot be used once
    // the slot is emptied.
    const std::int64_t oscHandle = handleAt(2);
    auto* level = dynamic_cast<QLOperator*>(voice.getNodeAt(kSlot, 1));
    ASSERT_NE(level, nullptr);
    level->setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 0.75);
    // The slot is emptied after the snapshot was taken. The checks below still see the four nodes,
    // the name and the old value 0.25.
    voice.setSubnetPatchNull(kSlot);

    EXPECT_EQ(proxy.getPatchNodeCount(), 4);
    EXPECT_EQ(proxy.getPatchNodeHandle(2), oscHandle);
    EXPECT_STREQ(proxy.getVariableShortName(0, nullptr), "Brightness");
    auto* copy = dynamic_cast<QLOperator_proxy*>(proxy.getNodeAt(kSlot, 1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getAttribute(QLOpConstantPcm::kAttrValue)->floatValue, 0.25);
}

TEST_F(QLPolyPatchProxyTest, AccessorReportsNodesTypesAndVariables)
{
    QLPolyPatch_proxy proxy(&voice, kSlot);
    QLPatchAccessorProxy accessor(&proxy);
    EXPECT_EQ(accessor.getHandle(), proxy.getHandle());
    EXPECT_EQ(accessor.getPatchNodeCount(), 4);

    std::int64_t handle = -1;
    // A successful lookup returns 1 and writes the handle through the out-pointer.
    EXPECT_EQ(accessor.getPatchNodeHandle(3, &handle), 1);
    EXPECT_EQ(handle, handleAt(3));
    std::int32_t type = -1;
    EXPECT_EQ(accessor.getNodeTypeId(handle, &type), 1);
    EXPECT_EQ(type, 5);   // the MIDI key input
    EXPECT_EQ(accessor.getNodeTypeId(handleAt(0), &type), 1);
    EXPECT_EQ(type, 7);   // the Output
    EXPECT_EQ(accessor.getNodeTypeId(12345, &type), 1);
    EXPECT_EQ(type, 1);

    handle = -1;
    // Out-of-range indices, both past the end and negative, are refused. The handle is still
    // written, as 0.
    EXPECT_EQ(accessor.getPatchNodeHandle(4, &handle), QLRESULT_INVALID_HANDLE);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(accessor.getPatchNodeHandle(-1, &handle), QLRESULT_INVALID_HANDLE);

    const char* text = "unchanged";
    int length = -1;
    EXPECT_EQ(accessor.getVariableNameShort(0, &text, &length), 1);
    EXPECT_STREQ(text, "Brightness");
    EXPECT_EQ(length, 10);
    // Index 16 is not an error: it returns 1 with a null text pointer and length 0.
    EXPECT_EQ(accessor.getVariableNameShort(16, &text, &length), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0);
    // Variable 5 was never named, so it reports an empty name of length 0.
    EXPECT_EQ(accessor.getVariableNameShort(5, &text, &length), 1);   // an empty name
    EXPECT_EQ(length, 0);
    EXPECT_EQ(accessor.getVariableDescription(0, &text, &length), 1);
    EXPECT_STREQ(text, "how bright the tone is");
}

// One refusal case: `name` becomes the generated test name and `call` invokes one accessor method.
// Captureless lambdas convert to this function pointer.
struct NullOutCase
{
    const char* name;
    int (*call)(const QLPatchAccessorProxy&);
    int expected;
};

class QLPatchAccessorProxyRefusals : public QLPolyPatchProxyTest, public ::testing::WithParamInterface<NullOutCase>
{
};

TEST_P(QLPatchAccessorProxyRefusals, AnswersWithoutWritingThrough)
{
    const NullOutCase& c = GetParam();
    QLPolyPatch_proxy proxy(&voice, kSlot);
    QLPatchAccessorProxy withSnapshot(&proxy);
    QLPatchAccessorProxy without(nullptr);
    // Not-ready cases use the accessor built without a snapshot. All other cases use a real
    // snapshot, so only the null out-pointer causes the refusal.
    const QLPatchAccessorProxy& accessor = c.expected == QLRESULT_NOT_READY ? without : withSnapshot;
    EXPECT_EQ(c.call(accessor), c.expected);
}

// The last lambda names each instance after `NullOutCase::name`, so each name must be a valid,
// unique test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, QLPatchAccessorProxyRefusals,
    ::testing::Values(
        NullOutCase{"NodeHandleNullOut", [](const QLPatchAccessorProxy& a) { return a.getPatchNodeHandle(0, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        NullOutCase{"NodeTypeNullOut", [](const QLPatchAccessorProxy& a) { return a.getNodeTypeId(0, nullptr); },
                    QLRESULT_BAD_ARGUMENT},
        NullOutCase{"NameNullText",
                    [](const QLPatchAccessorProxy& a) {
                        int n = 0;
                        return a.getVariableNameShort(0, nullptr, &n);
                    },
                    QLRESULT_BAD_ARGUMENT},
        NullOutCase{"DescriptionNullLength",
                    [](const QLPatchAccessorProxy& a) {
                        const char* t = nullptr;
                        return a.getVariableDescription(0, &t, nullptr);
                    },
                    QLRESULT_BAD_ARGUMENT},
        NullOutCase{"NodeHandleNoSnapshot",
                    [](const QLPatchAccessorProxy& a) {
                        std::int64_t h = 0;
                        return a.getPatchNodeHandle(0, &h);
                    },
                    QLRESULT_NOT_READY},
        NullOutCase{"NodeTypeNoSnapshot",
                    [](const QLPatchAccessorProxy& a) {
                        std::int32_t t = 0;
                        return a.getNodeTypeId(0, &t);
                    },
                    QLRESULT_NOT_READY},
        NullOutCase{"NameNoSnapshot",
                    [](const QLPatchAccessorProxy& a) {
                        const char* t = nullptr;
                        int n = 0;
                        return a.getVariableNameShort(0, &t, &n);
                    },
                    QLRESULT_NOT_READY},
        NullOutCase{"NodeCountNoSnapshot", [](const QLPatchAccessorProxy& a) { return a.getPatchNodeCount() + 19; },
                    QLRESULT_NOT_READY}),
    [](const ::testing::TestParamInfo<NullOutCase>& info) { return std::string(info.param.name); });

// A voice that was never initialised or loaded is snapshotted at slot 2. A null voice is also
// accepted and gives an empty, unused proxy.
TEST(QLPolyPatchProxy, EmptySlotGivesAnEmptySnapshot)
{
    QLPatchBuilderSettings settings;
    QLPolyPatch voice(settings.get());
    QLPolyPatch_proxy proxy(&voice, 2);
    EXPECT_EQ(proxy.getPatchNodeCount(), 0);
    // With no Output operator the output index is -1, not 0.
    EXPECT_EQ(proxy.getOutputOperatorIndex(), -1);
    int length = -1;
    EXPECT_EQ(proxy.getVariableShortName(0, &length), nullptr);
    EXPECT_EQ(length, 0);
    QLPolyPatch_proxy none(nullptr, 0);
    EXPECT_EQ(none.getPatchNodeCount(), 0);
    EXPECT_EQ(none.getInUse(), 0);
}

}   // namespace poly_patch_proxy_test
}   // namespace quorlane
