/*
 * Builds a patch for a voice layer in code, then writes it out. Operators are added to layer 0 of
 * a private scratch QLPolyPatch, wired together and mapped to variables. The scratch patch then
 * writes a RIFF tree, and the builder swaps in its own variable name and description chunks. The
 * tree can be packed to bytes or a QLDataBlock, or loaded into a real voice with loadIntoVoice.
 */
#include "tools/QLPatchBuilder.h"

#include "core/QLString.h"
#include "engine/QLOperatorFactories.h"

namespace quorlane {

QLPatchBuilderSettings::QLPatchBuilderSettings()
{
    registerOperatorFactories(attributes);
}

// Both name lists start with kVariableNames entries. variable() can therefore set any index below
// that count, and tree() writes every entry, whether set or not.
QLPatchBuilder::QLPatchBuilder(const QLRenderEngineAttributes* engineAttributes)
    : engine(engineAttributes),
      scratch(std::make_unique<QLPolyPatch>(engineAttributes)),
      shortNames(QLPolyPatch::kVariableNames),
      descriptions(QLPolyPatch::kVariableNames)
{
}

QLPatchBuilder::~QLPatchBuilder() = default;

// The operator is made from a chunk that holds only its class id. The method returns -1 if the
// engine makes no operator; otherwise it returns the new node's index.
int QLPatchBuilder::add(std::int32_t classId)
{
    QLOperator* made = engine->getOpInstance(classOnlyChunk(classId));
    return made != nullptr ? add(made) : -1;
}

int QLPatchBuilder::add(QLOperator* made)
{
    scratch->addNode(0, made);
    // The index is the layer-0 node count after adding, minus one: the first operator gets 0 and
    // the second gets 1.
    return scratch->getNodeCount(0) - 1;
}

// The index is one returned by add; connect and mapInput take the same indices.
QLOperator& QLPatchBuilder::op(int index)
{
    return *dynamic_cast<QLOperator*>(scratch->getNodeAt(0, index));
}

QLPatchBuilder& QLPatchBuilder::connect(int src, int srcPort, int dst, int dstPort)
{
    scratch->makeConnection(0, src, srcPort, dst, dstPort, 0);
    return *this;
}

QLPatchBuilder& QLPatchBuilder::mapInput(int node, int port, int variable, double scalar)
{
    op(node).setInputPortParamNum(port, variable);
    op(node).setInputPortScalar(port, scalar);
    return *this;
}

QLPatchBuilder& QLPatchBuilder::variable(int var, const char* shortName, const char* description)
{
    // at() throws std::out_of_range for any var outside 0 to kVariableNames-1.
    shortNames.at(static_cast<std::size_t>(var)) = shortName;
    descriptions.at(static_cast<std::size_t>(var)) = description;
    return *this;
}

QLSmartPtr<QLRiffPacker> QLPatchBuilder::tree()
{
    QLSmartPtr<QLRiffPacker> written = scratch->getSubnetPatchRiff(0);
    // A null tree from the scratch patch is passed on unchanged, and pack turns it into an empty
    // vector.
    if (!written)
        return written;
    // The voice has no name setters (names come only from stored patches), so the written
    // tree's 'vana' and 'vade' are replaced by the builder's, in the same place and form.
    QLSmartPtr<QLRiffPacker> names(new QLRiffPacker(QLPolyPatch::kChunkVarNames));
    QLSmartPtr<QLRiffPacker> descs(new QLRiffPacker(QLPolyPatch::kChunkVarDescs));
    for (std::size_t i = 0; i < shortNames.size(); ++i)
    {
        names->addChild(QLString(shortNames[i].c_str()).getRiff(QLPolyPatch::kChunkVarName));
        descs->addChild(QLString(descriptions[i].c_str()).getRiff(QLPolyPatch::kChunkVarDesc));
    }
    QLSmartPtr<QLRiffPacker> patch(new QLRiffPacker(QLPolyPatch::kChunkPatch));
    // Children keep their written order, and only the two name chunks are swapped, so every other
    // chunk stays exactly as the scratch patch wrote it.
    for (std::int32_t i = 0; i < written->getChildCount(); ++i)
    {
        QLSmartPtr<QLRiffPacker> child = written->getChildAt(static_cast<std::uint32_t>(i));
        if (child->getId() == QLPolyPatch::kChunkVarNames)
            patch->addChild(names);
        else if (child->getId() == QLPolyPatch::kChunkVarDescs)
            patch->addChild(descs);
        else
            patch->addChild(child);
    }
    return patch;
}

std::vector<std::uint8_t> QLPatchBuilder::bytes()
{
    return pack(tree());
}

QLSmartPtr<QLDataBlock> QLPatchBuilder::dataBlock()
{
    const std::vector<std::uint8_t> packed = bytes();
    return QLSmartPtr<QLDataBlock>(new QLDataBlock(packed.data(), static_cast<std::int32_t>(packed.size()), 1));
}

std::vector<std::uint8_t> QLPatchBuilder::pack(const QLSmartPtr<QLRiffPacker>& tree)
{
    if (!tree)
        return {};
    // The buffer is sized from the tree's own packed byte count before packing into it.
    std::vector<std::uint8_t> packed(tree->getPackedByteCount());
    tree->packToAddress(packed.data(), 1);
    return packed;
}

QLSmartPtr<QLRiffPacker> QLPatchBuilder::classOnlyChunk(const void* classBytes, std::uint32_t size)
{
    QLSmartPtr<QLRiffPacker> chunk(new QLRiffPacker(QLOperator::kChunkOp));
    chunk->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(QLOperator::kChunkClass, classBytes, size)));
    return chunk;
}

QLSmartPtr<QLRiffPacker> QLPatchBuilder::classOnlyChunk(std::int32_t classId)
{
    // The chunk holds the id's own bytes in host byte order, so its size is sizeof(std::int32_t).
    return classOnlyChunk(&classId, sizeof classId);
}

std::int32_t QLPatchBuilder::loadIntoVoice(QLPolyPatch& voice, int layer, QLSmartPtr<QLRiffPacker> tree, bool start)
{
    // The steps run in order: load the tree, read analysis info from the output operator if there
    // is one, mark the load completed, and only then go online. A failed load returns at once and
    // skips every later step.
    const std::int32_t result = voice.setSubnetPatchRiff(tree, layer);
    if (result != QLRESULT_OK)
        return result;
    const int output = voice.getOutputOperatorIndex(layer, false);
    if (output >= 0)
        voice.getPatchAnalysisInfoFromNode(layer, output);
    voice.applyLoadCompleted(layer);
    if (start)
        voice.setSubnetOnline(layer, 0, true);
    return result;
}

}   // namespace quorlane
