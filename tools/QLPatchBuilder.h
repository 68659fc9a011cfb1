#pragma once
// Builds patches in code (operators, attributes, routes, variables) and writes them with the
// voice's own patch writer, for the bank writer tool and the tests.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/QLDataBlock.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "engine/QLPolyPatch.h"
#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOperator.h"

namespace quorlane {

/** Engine settings with every operator factory registered (as the engine registers them),
    44100 Hz, 2 inputs and 2 outputs unless changed. Voices and patches made with get() must
    not outlive it. */
class QLPatchBuilderSettings
{
public:
    QLPatchBuilderSettings();
    QLRenderEngineAttributes* get() { return &attributes; }
    QLRenderEngineAttributes attributes;
};

/** A patch under construction: operators are added in node order (add answers the node
    index), then wired, mapped and named; tree() writes it as a 'ptch' tree with
    QLPolyPatch::getSubnetPatchRiff, so the bytes are the system's own.

        QLPatchBuilder b(settings.get());
        const int out = b.add(QLOpOutput::kClassId);
        const int tone = b.add(QLOpConstantPcm::kClassId);
        b.connect(tone, 0, out, QLOpOutput::kInMono).variable(0, "Level", "output level");
        QLSmartPtr<QLRiffPacker> patch = b.tree();

    Event thread. Allocates. */
class QLPatchBuilder
{
public:
    explicit QLPatchBuilder(const QLRenderEngineAttributes* engine);
    ~QLPatchBuilder();
    QLPatchBuilder(const QLPatchBuilder&) = delete;
    QLPatchBuilder& operator=(const QLPatchBuilder&) = delete;

    /** Appends an operator of the class with default settings, made by the engine's factory
        (so the class must be registered); answers its node index, -1 when none was made. */
    int add(std::int32_t classId);
    /** Appends an operator the caller made (the builder owns it from now on); its index. */
    int add(QLOperator* op);
    /** The operator at index, for attribute and port settings (setAttribute...,
        setPortCount, setInputPortScalar). */
    QLOperator& op(int index);
    /** A route from output srcPort of node src to input dstPort of node dst (no folding:
        indices must be valid, as makeConnection without wrap requires). */
    QLPatchBuilder& connect(int src, int srcPort, int dst, int dstPort);
    /** Maps input port of node to variable (and sets the port's scalar). */
    QLPatchBuilder& mapInput(int node, int port, int variable, double scalar = 1.0);
    /** Short name and description of variable 0 to 15. */
    QLPatchBuilder& variable(int var, const char* shortName, const char* description);

    /** The patch as a new 'ptch' tree; empty when no operator was added. */
    QLSmartPtr<QLRiffPacker> tree();
    /** The tree packed with its checksum. */
    std::vector<std::uint8_t> bytes();
    /** The packed tree in a data block, as setSubnetPatchData takes it. */
    QLSmartPtr<QLDataBlock> dataBlock();

    /** The voice the patch is built in (layer 0). */
    QLPolyPatch& voice() { return *scratch; }

    /** Packs any tree with its checksum. */
    static std::vector<std::uint8_t> pack(const QLSmartPtr<QLRiffPacker>& tree);
    /** An 'op  ' chunk holding only a 'clas' child with the given bytes: the factories'
        default-settings path, or a damaged class chunk. */
    static QLSmartPtr<QLRiffPacker> classOnlyChunk(const void* classBytes, std::uint32_t size);
    static QLSmartPtr<QLRiffPacker> classOnlyChunk(std::int32_t classId);
    /** Reads tree into the voice's layer, analyses it from its Output operator, prepares it
        and (with start) sets it running; answers setSubnetPatchRiff's result (1 loaded). */
    static std::int32_t loadIntoVoice(QLPolyPatch& voice, int layer, QLSmartPtr<QLRiffPacker> tree, bool start = true);

private:
    const QLRenderEngineAttributes* engine;
    std::unique_ptr<QLPolyPatch> scratch;
    std::vector<std::string> shortNames;
    std::vector<std::string> descriptions;
};

}   // namespace quorlane
