#pragma once
// The fixture every operator benchmark shares: engine settings at 48 kHz, noise blocks from a
// fixed seed, a bound variable control, the blocks an operator reads and writes, the timed loop
// that reports frames per second, and the envelopes' loop with a trigger pattern.

#include <cstddef>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/QLVector.h"
#include "network/QLControlValue.h"
#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOperator.h"

namespace quorlane::opbench {

/** Frames of one engine block: what every benchmark passes. */
constexpr int kFrames = QLRenderEngineAttributes::kBlockFrames;

/** Engine settings at 48 kHz, two channels each way. */
struct BenchEngine : QLRenderEngineAttributes
{
    BenchEngine() { sampleRate = 48000.0; }
};

/** kFrames uniform values in [low, high) drawn from generator, which the caller seeds with a
    fixed number so that every run measures the same input. */
inline std::vector<double> noiseBlock(std::mt19937& generator, double low = -1.0, double high = 1.0)
{
    std::uniform_real_distribution<double> dist(low, high);
    std::vector<double> block(kFrames);
    for (double& x : block)
        x = dist(generator);
    return block;
}

/** One variable control, as a voice holds it in its vector of variables, at parameter number
    0. */
class BenchVariable
{
public:
    explicit BenchVariable(double value)
    {
        set(value);
        controls.setItemAt(0, &control);
    }
    BenchVariable(const BenchVariable&) = delete;
    BenchVariable& operator=(const BenchVariable&) = delete;

    /** Gives op the variables and maps input port to this one. */
    void bind(QLOperator& op, int port)
    {
        op.setVariableControlValues(&controls);
        op.setInputPortParamNum(port, 0);
    }
    /** Writes value and picks it up, as the audio thread does once per block. */
    void set(double value)
    {
        control.setValue(value);
        control.handleChange();
    }
    double get() const noexcept { return control.getCurrValue(); }

private:
    QLControlValue control;
    QLVector<QLControlValue*> controls;
};

/** The blocks of one operator: the input blocks routed to its ports (owned by the caller) and
    output blocks of its own. */
class BenchBlocks
{
public:
    /** outputs output blocks of kFrames. */
    explicit BenchBlocks(int outputs)
        : outputBlocks(static_cast<std::size_t>(outputs), std::vector<double>(kFrames))
    {
        for (std::vector<double>& block : outputBlocks)
            out.push_back(block.data());
    }
    BenchBlocks(const BenchBlocks&) = delete;
    BenchBlocks& operator=(const BenchBlocks&) = delete;

    /** Input port reads block, which must outlive the blocks and keep its size; the ports
        before it read null until routed. */
    void route(int port, const std::vector<double>& block)
    {
        if (in.size() <= static_cast<std::size_t>(port))
            in.resize(static_cast<std::size_t>(port) + 1, nullptr);
        in[static_cast<std::size_t>(port)] = block.data();
    }
    std::vector<double>& output(int port) { return outputBlocks[static_cast<std::size_t>(port)]; }

    /** One block of op over the routed inputs and every output. */
    void process(QLOperator& op, void* execDesc = nullptr)
    {
        op.processIO(static_cast<int>(in.size()), in.data(), static_cast<int>(out.size()), out.data(), kFrames,
                     execDesc);
    }
    /** Keeps what the blocks wrote from being optimised away. */
    void keepOutputs()
    {
        for (double* block : out)
            benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }

private:
    std::vector<std::vector<double>> outputBlocks;
    std::vector<const double*> in;
    std::vector<double*> out;
};

/** The timed loop: step (blocksPerStep blocks) once per iteration, the outputs kept, reported
    as items_per_second = frames per second. */
template <class Step>
void timeBlocks(benchmark::State& state, BenchBlocks& blocks, Step&& step, int blocksPerStep = 1)
{
    for (auto _ : state)
    {
        step();
        blocks.keepOutputs();
    }
    state.SetItemsProcessed(state.iterations() * blocksPerStep * kFrames);
}

/** The timed loop of an envelope (an Op with inputs kInSignal and kInTrigger and kOutCount
    outputs): the signal is a noise block from a fixed seed, the trigger a block of 1 in the
    blocks for which high(block) answers true (block counts from 0) and of 0 in the others. */
template <class Op, class High>
void timeTriggeredBlocks(benchmark::State& state, Op& op, High&& high)
{
    std::mt19937 gen(1234);   // fixed seed
    const std::vector<double> signal = noiseBlock(gen);
    const std::vector<double> on(kFrames, 1.0);
    const std::vector<double> off(kFrames, 0.0);
    BenchBlocks blocks(Op::kOutCount);
    blocks.route(Op::kInSignal, signal);
    long block = 0;
    timeBlocks(state, blocks, [&] {
        blocks.route(Op::kInTrigger, high(block) ? on : off);
        blocks.process(op);
        ++block;
    });
}

}   // namespace quorlane::opbench
