// Every operator class of QLOperatorClasses: a block of 256 frames at 48 kHz with every input routed
// (a 440 Hz sine between 0.1 and 0.9, so control inputs read about 0.5 and triggers rise 440
// times a second) and the class's default settings, in frames per second. Run it with
//   ql_operators_bench --benchmark_filter=BM_QLOperator_processIO
// to see the costliest classes side by side; the per-class files measure their special paths.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/operators/QLOperatorBenchSupport.h"
#include "network/QLOpExecDesc.h"
#include "operators/QLOperatorClasses.h"

namespace operator_classes_bench {

namespace {

using namespace quorlane;
using namespace quorlane::opbench;

constexpr int kMaxPorts = QLOpExecDesc::kMaxPorts;

using MakeOperator = std::unique_ptr<QLOperator> (*)(const QLRenderEngineAttributes*);

template <class Op>
std::unique_ptr<QLOperator> make(const QLRenderEngineAttributes* engine)
{
    return std::make_unique<Op>(engine);
}

/** How a class is run where its own counts are not what a patch gives it. */
struct BenchShape
{
    int inputs = -1;    // ports set with setPortCount (-1: the class's own count)
    int passed = -1;    // input blocks passed (-1: the input count; the host input takes channels)
    int outputs = -1;   // output blocks passed (-1: the output count; the Output writes channels)
    const char* suffix = "";
};
template <class Op>
constexpr BenchShape kShape{};
template <>
constexpr BenchShape kShape<QLOpInput>{.passed = 2};
template <>
constexpr BenchShape kShape<QLOpOutput>{.inputs = 13, .outputs = 2, .suffix = "ThreeGroups"};
template <>
constexpr BenchShape kShape<QLOpProduct>{.inputs = 4, .suffix = "OfFour"};
template <>
constexpr BenchShape kShape<QLOpSum>{.inputs = 4, .suffix = "OfFour"};

struct BenchClass
{
    std::string name;   // the class name without "QLOp", and the shape's suffix
    MakeOperator makeOp;
    int inputs;
    int passed;
    int outputs;
};

/** Every class of the list. */
std::vector<BenchClass> benchClasses()
{
    std::vector<BenchClass> classes;
    QLOperatorClasses::forEach([&classes](auto c) {
        using Op = typename decltype(c)::type;
        constexpr BenchShape shape = kShape<Op>;
        classes.push_back({std::string(Op::kClassName + 4) + shape.suffix, make<Op>, shape.inputs, shape.passed,
                           shape.outputs});
    });
    std::sort(classes.begin(), classes.end(), [](const BenchClass& x, const BenchClass& y) { return x.name < y.name; });
    return classes;
}

void BM_QLOperator_processIO(benchmark::State& state, const BenchClass& c)
{
    BenchEngine engine;
    const std::unique_ptr<QLOperator> op = c.makeOp(&engine);
    if (c.inputs >= 0)
        op->setPortCount(QLIODIR_INPUT, c.inputs);
    op->init(1);

    const int inputs = std::min(c.passed >= 0 ? c.passed : op->getPortCount(QLIODIR_INPUT), kMaxPorts);
    const int outputs = std::min(c.outputs >= 0 ? c.outputs : op->getPortCount(QLIODIR_OUTPUT), kMaxPorts);
    std::vector<double> input(kFrames);
    for (int j = 0; j < kFrames; ++j)
        input[static_cast<std::size_t>(j)] = 0.5 + 0.4 * std::sin(2.0 * 3.141592653589793 * 440.0 * j / 48000.0);
    QLOpExecDesc desc;   // every input routed, as the voice describes it
    for (int p = 0; p < kMaxPorts; ++p)
        desc.inputAddrs.setItemAt(p, p + 1);
    BenchBlocks blocks(outputs);
    for (int p = 0; p < inputs; ++p)
        blocks.route(p, input);
    timeBlocks(state, blocks, [&] { blocks.process(*op, &desc); });
}

const bool kRegistered = [] {
    for (const BenchClass& c : benchClasses())
        benchmark::RegisterBenchmark(("BM_QLOperator_processIO/" + c.name).c_str(),
                                     [c](benchmark::State& state) { BM_QLOperator_processIO(state, c); });
    return true;
}();

}   // namespace

}   // namespace operator_classes_bench
