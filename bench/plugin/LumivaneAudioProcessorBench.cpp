// The plug-in's cost per host block: LumivaneAudioProcessor::processBlock of both editions with
// the real controller and engine, prepared as a host prepares it (the controller switches the
// level meters on), at 48 kHz in blocks of 256 frames.

#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/engine/QLEngineBenchSupport.h"
#include "plugin/LumivaneMainComponent.h"
#include "plugin/LumivaneController.h"
#include "plugin/LumivaneController.h"
#include "tools/QLDemoPatches.h"

namespace quorlane {
namespace lumivane_audio_processor_bench {

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 256;

using Edition = LumivaneAudioProcessor::Edition;

enum class Patch
{
    none,         ///< nothing loaded: the fixed cost of a block
    oscillator,   ///< the demo bank's oscillator (a constant into a sine into the Output)
    chain8        ///< the engine benchmark's 8-operator chain, which renders silence
};

void noteLoaded(std::int64_t user, std::int64_t, std::int64_t, std::int64_t, QLRESULT result)
{
    reinterpret_cast<std::atomic<int>*>(user)->store(static_cast<int>(result));
}

std::vector<std::uint8_t> packed(const QLSmartPtr<QLRiffPacker>& tree)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tree->getPackedByteCount()));
    tree->packToAddress(bytes.data(), 1);
    return bytes;
}

/** Renders one host block of silence (as a host hands a fresh block) through the processor. */
void renderBlock(LumivaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    processor.processBlock(buffer, midi);
}

/** renderBlock under another name, for the timed blocks only: a profiler told to collect
    inside it (valgrind --tool=callgrind --toggle-collect='*measuredBlock*') sees the steady
    state without the set-up. */
[[gnu::noinline]] void measuredBlock(LumivaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                     juce::MidiBuffer& midi)
{
    renderBlock(processor, buffer, midi);
}

void processBlock(benchmark::State& state, Edition edition, Patch patch)
{
    LumivaneAudioProcessor processor(edition, &LumivaneController::make);
    processor.setRateAndBufferSizeDetails(kRate, kHostBlock);
    processor.prepareToPlay(kRate, kHostBlock);
    // The window is open, as in a host showing the editor: its meters are bound.
    processor.getBridge()->getComponent();
    LumivaneController& component = *static_cast<LumivaneController*>(processor.getBridge());
    QLRenderEngine* engine = component.engine().get();
    if (engine == nullptr)
    {
        state.SkipWithError("no engine after prepareToPlay");
        return;
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);   // the controller's start-up messages

    const int channels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, kHostBlock);
    juce::MidiBuffer midi;
    if (patch != Patch::none)
    {
        const std::vector<std::uint8_t> bytes =
            patch == Patch::oscillator ? packed(QLDemoPatches::oscillator(&engine->getAttributes()))
                                       : bench::chainPatch(&engine->getAttributes(), 8);
        std::atomic<int> loaded{QLRESULT_PENDING};
        engine->loadPatchDesc(bytes.data(), static_cast<std::int32_t>(bytes.size()), component.engine().renderer(),
                              0, 0.0, noteLoaded, &loaded, 0, nullptr, nullptr);
        // The load finishes on the engine's event thread while blocks are rendered.
        for (int pass = 0; pass < 2000 && loaded.load() == QLRESULT_PENDING; ++pass)
        {
            renderBlock(processor, buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        if (loaded.load() != QLRESULT_OK)
        {
            state.SkipWithError("the patch did not load");
            return;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);   // the patch-change rebinding
    }
    for (int pass = 0; pass < 64; ++pass)   // past the load's fade
        renderBlock(processor, buffer, midi);

    for (auto _ : state)
    {
        measuredBlock(processor, buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kHostBlock / kRate;
    state.SetItemsProcessed(state.iterations() * kHostBlock);
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    // The oscillator must reach the host: a benchmark of silence would flatter it. (The chain
    // stays at rest: each oscillator's output is the next one's frequency in Hz.)
    if (patch == Patch::oscillator && buffer.getMagnitude(0, 0, kHostBlock) <= 0.0f)
        state.SkipWithError("the patch rendered silence");
}

void BM_LumivaneAudioProcessor_processBlockEffect(benchmark::State& state)
{
    processBlock(state, Edition::effect, static_cast<Patch>(state.range(0)));
}
// 0: no patch, 1: the oscillator patch, 2: the 8-operator chain.
BENCHMARK(BM_LumivaneAudioProcessor_processBlockEffect)->Arg(0)->Arg(1)->Arg(2)->ArgName("patch");

void BM_LumivaneAudioProcessor_processBlockInstrument(benchmark::State& state)
{
    processBlock(state, Edition::instrument, static_cast<Patch>(state.range(0)));
}
BENCHMARK(BM_LumivaneAudioProcessor_processBlockInstrument)->Arg(0)->Arg(1)->Arg(2)->ArgName("patch");

}   // namespace lumivane_audio_processor_bench
}   // namespace quorlane

// JUCE's GUI is up for the whole run, as in a host; its settings land in a fresh folder.
int main(int argc, char** argv)
{
    char pattern[] = "/tmp/ql_plugin_bench_XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (home == nullptr)
        return 1;
    const juce::File folder(home);
    folder.getChildFile(".config").createDirectory();
    ::setenv("HOME", home, 1);
    ::setenv("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_DATA_HOME", folder.getChildFile(".local/share").getFullPathName().toRawUTF8(), 1);
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    folder.deleteRecursively();
    return 0;
}
