#pragma once
// The harness every operator test shares: engine settings at 48 kHz, the voice's variable
// controls, an execution-descriptor builder, a block runner, silence and impulse blocks,
// helpers that build, pack and rebuild operator chunks with the system's own writers, and the
// small readers every test file needs (label text, the attribute record, row names).

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLVector.h"
#include "network/QLControlValue.h"
#include "network/QLOpExecDesc.h"
#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOperator.h"
#include "tests/support/QLAllocationCounter.h"

namespace quorlane::optest {

/** Frames per block, as the engine always passes. */
constexpr int kFrames = QLRenderEngineAttributes::kBlockFrames;
/** The rate every operator test runs at unless it says otherwise. */
constexpr double kSampleRate = 48000.0;
/** Ports per side that a descriptor addresses. */
constexpr int kMaxPorts = QLOpExecDesc::kMaxPorts;

using Block = std::vector<double>;

/** A block of kFrames zeros. */
Block silenceBlock();
/** A block of kFrames copies of value. */
Block constantBlock(double value);
/** Zeros with amplitude at position. */
Block impulseBlock(double amplitude = 1.0, int position = 0);

/** Names a TEST_P row after its `name` field: the last argument of INSTANTIATE_TEST_SUITE_P. */
struct RowName
{
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return std::string(info.param.name);
    }
};

/** The text of a port label; "" for an empty pointer or a label without storage. */
std::string labelText(const QLSmartPtr<QLString>& label);

/** Checks that each of op's attributes (all continuous) takes the start of the range it
    reports and refuses (17) the range's end, NaN and a value below the start, which leave its
    value as it was. */
void expectContinuousSettersKeepToTheirRanges(QLOperator& op);

/** A copy of the first sizeof(Record) bytes of op's attribute record. */
template <class Record>
Record recordOf(QLOperator& op)
{
    Record record{};
    std::memcpy(&record, op.getStaticAttributes(), sizeof record);
    return record;
}

/** The heap allocations work() makes on this thread (counted by the shared counter, which
    every operator test program links). */
template <class Work>
long allocationsDuring(Work&& work)
{
    QLAllocationCounter counter;
    work();
    return counter.getAllocations();
}

/** Engine settings at 48 kHz with 2 output and 2 input channels unless asked otherwise. The
    record lives as long as this object; operators made with get() must not outlive it. */
class QLTestEngine
{
public:
    explicit QLTestEngine(double sampleRate = kSampleRate, int outputChannels = 2, int inputChannels = 2);
    const QLRenderEngineAttributes* get() const { return &attributes; }

    QLRenderEngineAttributes attributes;
};

/** The voice's variable controls: count control values and the vector of pointers to them
    that an operator borrows (setVariableControlValues(controls.vector())). set() writes a value
    and picks it up as the audio thread would, so getCurrValue() answers it at once. */
class QLTestControls
{
public:
    explicit QLTestControls(int count = 16);
    /** Writes value to variable and picks it up: the ramp then runs from the previous value to
        value (both ends value on a control's first pick-up). */
    void set(int variable, double value);
    QLControlValue& at(int variable) { return *values[static_cast<std::size_t>(variable)]; }
    QLVector<QLControlValue*>* vector() { return &pointers; }

private:
    std::vector<std::unique_ptr<QLControlValue>> values;
    QLVector<QLControlValue*> pointers;
};

/** Runs one operator block by block on blocks it owns, with the execution descriptor a voice
    would build: every input reads silence and is unrouted until setInput routes a block to it.
    Nothing is allocated while blocks run. By default the output blocks are zeroed before each
    block (clearOutputsEachBlock(false) keeps them, for operators that add into them). */
class QLTestBlockRunner
{
public:
    /** outputs: the number of output blocks passed; -1 takes the operator's output count (the
        output operator is given the voice's channels instead). */
    explicit QLTestBlockRunner(QLOperator& op, int outputs = -1);

    /** Routes block to input port (the descriptor marks it routed). */
    void setInput(int port, const Block& block);
    /** Port reads silence again and is unrouted. */
    void disconnect(int port);
    /** Port reads the engine's silence block itself, as an unconnected input does in a voice
        (operators may skip work for it). */
    void feedEngineSilence(int port);
    void clearOutputsEachBlock(bool clear) { clearOutputs = clear; }
    /** Input blocks passed per block: -1 (the default) passes the operator's input count; the
        host input operator is given the engine's input channels instead. */
    void setInputCount(int n) { inputCountOverride = n; }
    /** frames passed per block (kFrames by default). */
    void setFrames(int n) { frames = n; }
    /** Declares input port's block uniform (one value in every frame), as a voice passes on
        what the block's writer declared; every input starts not known to be uniform. */
    void setInputUniform(int port, bool uniform) { inputFlags[static_cast<std::size_t>(port)] = uniform ? 1 : 0; }
    /** Whether the operator declared output port's block uniform in the last block. */
    bool outputIsUniform(int port) const { return outputFlags[static_cast<std::size_t>(port)] != 0; }

    /** One processIO with the operator's current input count (at most kMaxPorts). */
    void runBlock();
    void runBlocks(int n);

    const Block& output(int port) const { return outputBlocks[static_cast<std::size_t>(port)]; }
    Block& mutableOutput(int port) { return outputBlocks[static_cast<std::size_t>(port)]; }
    QLOpExecDesc& execDesc() { return desc; }
    int getBlocksRun() const { return blocksRun; }

private:
    void refreshDescriptor();

    QLOperator& op;
    int outputCount;
    int frames = kFrames;
    int inputCountOverride = -1;
    bool clearOutputs = true;
    int blocksRun = 0;
    std::array<Block, kMaxPorts> inputBlocks;
    std::array<bool, kMaxPorts> routed{};
    std::array<Block, kMaxPorts> outputBlocks;
    std::array<const double*, kMaxPorts> inputPointers{};
    std::array<double*, kMaxPorts> outputPointers{};
    std::array<std::uint8_t, kMaxPorts> inputFlags{};
    std::array<std::uint8_t, kMaxPorts> outputFlags{};
    QLOpExecDesc desc;
};

//==== chunks ====

/** A leaf chunk holding bytes. */
QLSmartPtr<QLRiffPacker> dataChunk(std::uint32_t id, const std::vector<std::uint8_t>& bytes);
/** A leaf chunk holding the bytes of one value. */
template <class T>
QLSmartPtr<QLRiffPacker> valueChunk(std::uint32_t id, const T& value)
{
    return QLSmartPtr<QLRiffPacker>(new QLRiffPacker(id, &value, sizeof value));
}
/** A 'ver ' chunk of four int32. */
QLSmartPtr<QLRiffPacker> versionChunk(std::int32_t major, std::int32_t minor, std::int32_t patch, std::int32_t build);
/** A copy of op's top level with the children of id replaced by replacement (left out when
    replacement is empty; appended when op has none). Children are shared. */
QLSmartPtr<QLRiffPacker> withChild(const QLSmartPtr<QLRiffPacker>& op, std::uint32_t id,
                                   const QLSmartPtr<QLRiffPacker>& replacement);
/** The packed bytes of a tree (flag 0). */
std::vector<std::uint8_t> packChunk(const QLSmartPtr<QLRiffPacker>& chunk);
/** Parses bytes from an exact-size heap copy, so a read past them is an AddressSanitizer fault. */
QLSmartPtr<QLRiffPacker> parseChunk(const std::vector<std::uint8_t>& bytes);
/** The ids of a chunk's direct children, in order. */
std::vector<std::uint32_t> childIds(const QLSmartPtr<QLRiffPacker>& chunk);
/** The data bytes of a chunk. */
std::vector<std::uint8_t> chunkBytes(const QLSmartPtr<QLRiffPacker>& chunk);

/** An Op read from the chunk a default Op writes, with 'attr' holding the bytes of stored and,
    when major is not negative, 'ver ' saying major.minor.patch (build 1); otherwise the
    written version stays. */
template <class Op, class T>
std::unique_ptr<Op> readWithStoredAttr(const QLRenderEngineAttributes* engine, const T& stored, int major = -1,
                                       int minor = 0, int patch = 0)
{
    Op source(engine);
    QLSmartPtr<QLRiffPacker> chunk =
        withChild(source.getRiff(), QLOperator::kChunkAttr, valueChunk(QLOperator::kChunkAttr, stored));
    if (major >= 0)
        chunk = withChild(chunk, QLOperator::kChunkVersion, versionChunk(major, minor, patch, 1));
    return std::make_unique<Op>(engine, chunk);
}

}   // namespace quorlane::optest
