// Uniform blocks change no bit. Operators that learn, through the voice's execution descriptors,
// that an input block holds one value in every frame compute one frame instead of all of them,
// and keep a uniform output they wrote before instead of writing it again. Every demo patch is
// played twice through a voice with the same script (a note, knob moves, the note let go, a new
// note; host input for the effects): once as the voice runs it, and once through the same run
// list handed copies of the block sets, in which no operator can recognise its descriptor's
// sets and so never knows a block to be uniform. Both must give the same output, bit for bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/QLRandom.h"
#include "engine/QLPolyPatch.h"
#include "engine/QLPolyPatchInfo.h"
#include "network/QLControlValue.h"
#include "network/QLOpExecDesc.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpOutput.h"
#include "tools/QLDemoPatches.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {
namespace uniform_block_test {

constexpr int kFrames = QLPolyPatch::kBlockFrames;
constexpr int kLayer = 0;
constexpr int kBlocks = 700;   // past the releases, a second note and the DC-free rests
constexpr int kVariables = 16;

/** A voice with the patch in layer 0 and variable controls of its own. */
struct Player
{
    std::vector<std::unique_ptr<QLControlValue>> values;   // declared first: the voice borrows them
    QLVector<QLControlValue*> controls;
    std::unique_ptr<QLPolyPatch> voice;

    Player(QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& patch)
    {
        for (int i = 0; i < kVariables; ++i)
        {
            values.push_back(std::make_unique<QLControlValue>());
            controls.setItemAt(i, values.back().get());
        }
        voice = std::make_unique<QLPolyPatch>(engine);
        voice->init(std::uint8_t(1));
        voice->setVariableControllerValues(&controls);
        loaded = QLPatchBuilder::loadIntoVoice(*voice, kLayer, patch) == QLRESULT_OK;
    }

    /** Every knob to v, picked up as the control manager picks values up between blocks. */
    void turnKnobs(double v)
    {
        for (auto& value : values)
        {
            value->setValue(v);
            value->handleChange();
        }
    }
    void endBlock()
    {
        for (auto& value : values)
            value->completeTransition();
    }

    bool loaded = false;
};

/** One block as the voice runs it, but through copies of the descriptors' block sets: the
    operators cannot tell their sets, so no block is known to be uniform to them. */
void runWithoutUniformBlocks(QLPolyPatch& voice, int parity, const double** hostIn, double** out)
{
    auto* info = dynamic_cast<QLPolyPatchInfo*>(voice.getPatchAnalysisInfo(kLayer).get());
    ASSERT_NE(info, nullptr);
    for (QLOpExecDesc* desc : info->getRunList())
    {
        QLOperator* op = desc->execOp;
        if (op == nullptr)
            continue;
        std::array<const double*, QLOpExecDesc::kMaxPorts> in{};
        std::array<double*, QLOpExecDesc::kMaxPorts> outs{};
        std::copy_n(desc->getInputBlocks(parity), desc->inputCount, in.begin());
        std::copy_n(desc->getOutputBlocks(parity), desc->outputCount, outs.begin());
        if (desc->execClassId == QLOpOutput::kClassId)
            op->processIO(desc->inputCount, in.data(), 2, out, kFrames, desc);
        else if (desc->execClassId == QLOpInput::kClassId)
            op->processIO(2, hostIn, desc->outputCount, outs.data(), kFrames, desc);
        else
            op->processIO(desc->inputCount, in.data(), desc->outputCount, outs.data(), kFrames, desc);
    }
}

/** The script both players play: answers both output channels of every block, in order. */
std::vector<double> play(QLRenderEngineAttributes* engine, const QLDemoPatches::Recipe& recipe, bool uniformBlocks)
{
    QLRandom::getInstance()->setSeed(0x5eed);   // the noise sources draw the same in both plays
    Player player(engine, recipe.build(engine));
    EXPECT_TRUE(player.loaded) << recipe.name;
    std::vector<double> rendered;
    rendered.reserve(static_cast<std::size_t>(kBlocks) * 2 * kFrames);
    std::array<std::vector<double>, 2> outData{std::vector<double>(kFrames), std::vector<double>(kFrames)};
    std::array<std::vector<double>, 2> inData{std::vector<double>(kFrames), std::vector<double>(kFrames)};
    double* out[2] = {outData[0].data(), outData[1].data()};
    const double* in[2] = {inData[0].data(), inData[1].data()};
    QLPolyPatch& voice = *player.voice;
    for (int block = 0; block < kBlocks; ++block)
    {
        // The host's input: a 220 Hz tone whose level swells, silent for a while in the middle.
        for (int i = 0; i < kFrames; ++i)
        {
            const double t = static_cast<double>(block * kFrames + i) / 48000.0;
            const double level = (block > 300 && block < 450) ? 0.0 : 0.3 * (1.0 + std::sin(6.0 * t));
            inData[0][static_cast<std::size_t>(i)] = level * std::sin(2.0 * 3.141592653589793 * 220.0 * t);
            inData[1][static_cast<std::size_t>(i)] = 0.5 * inData[0][static_cast<std::size_t>(i)];
        }
        if (block == 2)
            voice.setActivePartIdentifier(recipe.homeKey, 0.8);
        if (block == 120)
            player.turnKnobs(0.35);
        if (block == 200)
            player.turnKnobs(0.8);
        if (block == 260)
            voice.setActivePartIdentifier(0, 0.0);   // the key let go
        if (block == 560)
            voice.setActivePartIdentifier(recipe.homeKey + 5, 0.5);
        for (auto& o : outData)
            std::fill(o.begin(), o.end(), 0.0);   // the renderer clears its blocks
        if (uniformBlocks)
            voice.processIO(2, in, 2, out, kFrames, nullptr);
        else
            runWithoutUniformBlocks(voice, block & 1, in, out);
        player.endBlock();
        for (const auto& o : outData)
            rendered.insert(rendered.end(), o.begin(), o.end());
    }
    return rendered;
}

class QLUniformBlock : public ::testing::TestWithParam<int>
{
protected:
    QLPatchBuilderSettings settings;
};

TEST_P(QLUniformBlock, DemoPatchRendersTheSameBitsWithAndWithoutUniformBlocks)
{
    const QLDemoPatches::Recipe& recipe = QLDemoPatches::recipes()[static_cast<std::size_t>(GetParam())];
    const std::vector<double> plain = play(settings.get(), recipe, false);
    const std::vector<double> uniform = play(settings.get(), recipe, true);
    ASSERT_EQ(plain.size(), uniform.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (std::memcmp(&plain[i], &uniform[i], sizeof(double)) != 0)
        {
            const std::size_t perBlock = 2 * kFrames;
            FAIL() << recipe.name << ": block " << i / perBlock << ", channel " << (i % perBlock) / kFrames
                   << ", frame " << i % kFrames << ": " << uniform[i] << " instead of " << plain[i];
        }
    // The play must have sounded, or it proves nothing.
    EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](double x) { return std::fabs(x) > 1e-4; })) << recipe.name;
}

INSTANTIATE_TEST_SUITE_P(DemoPatches, QLUniformBlock,
                         ::testing::Range(0, static_cast<int>(QLDemoPatches::recipes().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = QLDemoPatches::recipes()[static_cast<std::size_t>(info.param)].name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}   // namespace uniform_block_test
}   // namespace quorlane
