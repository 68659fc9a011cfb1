// The plug-in's cost per host block: LumivaneAudioProcessor::processBlock of both editions with
// the real controller and engine, prepared as a host prepares it (the controller switches the
// level meters on), at 48 kHz in blocks of 256 frames.
//
// Cases: no patch; the oscillator patch; the engine benchmark's 8-operator chain; every demo
// key patch holding one note (the instrument edition) and resting after its note was let go
// (both editions); every demo effect with audio in (the effect edition). The demo cases are
// named after the patch, e.g. BM_LumivaneAudioProcessor/instrument/Saw_Bass/note, so
// --benchmark_filter picks them by name. scripts/compare-speed runs the same cases through
// the built bundles beside another synthesizer.

#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/engine/QLEngineBenchSupport.h"
#include "bench/plugin/QLBenchInputLoop.h"
#include "plugin/LumivaneController.h"
#include "tools/QLDemoPatches.h"

namespace quorlane {
namespace lumivane_audio_processor_bench {

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 256;
constexpr int kVelocity = 100;
constexpr double kSettleSeconds = 5.0;   // after a key patch's release, until it rests

using Edition = LumivaneAudioProcessor::Edition;

enum class Patch
{
    none,         ///< nothing loaded: the fixed cost of a block
    oscillator,   ///< the demo bank's oscillator (a constant into a sine into the Output)
    chain8,       ///< the engine benchmark's 8-operator chain, which renders silence
    demo          ///< a demo bank recipe (Case::recipe)
};

enum class Play
{
    alone,     ///< nothing played (no patch, a tone)
    note,      ///< a key patch holding one note on its home key
    resting,   ///< a key patch after its note was let go and died away
    audio      ///< an effect with audio in
};

struct Case
{
    Edition edition;
    Patch patch;
    Play play;
    const QLDemoPatches::Recipe* recipe = nullptr;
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

/** What the effects hear, looped (bench_input::makeInputLoop). */
const std::vector<float>& inputLoop()
{
    static const std::vector<float> loop = quorlane::bench_input::makeInputLoop(kRate);
    return loop;
}

/** The host's block: silence, or the input loop from position on in every input channel. */
void fillBlock(juce::AudioBuffer<float>& buffer, int inputs, bool audio, std::size_t& position)
{
    buffer.clear();
    if (!audio)
        return;
    const std::vector<float>& loop = inputLoop();
    for (int i = 0; i < kHostBlock; ++i)
    {
        const float x = loop[(position + static_cast<std::size_t>(i)) % loop.size()];
        for (int c = 0; c < inputs; ++c)
            buffer.setSample(c, i, x);
    }
    position = (position + kHostBlock) % loop.size();
}

/** Renders one host block through the processor. */
void renderBlock(LumivaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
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

std::vector<std::uint8_t> patchBytes(const Case& c, QLRenderEngine& engine)
{
    switch (c.patch)
    {
    case Patch::oscillator:
        return packed(QLDemoPatches::oscillator(&engine.getAttributes()));
    case Patch::chain8:
        return bench::chainPatch(&engine.getAttributes(), 8);
    case Patch::demo:
    {
        const QLSmartPtr<QLRiffPacker> tree = c.recipe->build(&engine.getAttributes());
        return tree ? packed(tree) : std::vector<std::uint8_t>{};
    }
    case Patch::none:
        break;
    }
    return {};
}

void processBlock(benchmark::State& state, const Case& c)
{
    LumivaneAudioProcessor processor(c.edition, &LumivaneController::make);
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

    const int inputs = processor.getTotalNumInputChannels();
    const int channels = std::max(inputs, processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, kHostBlock);
    juce::MidiBuffer midi;
    const bool audio = c.play == Play::audio;
    std::size_t position = 0;
    const auto render = [&](juce::MidiBuffer& events) {
        fillBlock(buffer, inputs, audio, position);
        renderBlock(processor, buffer, events);
    };
    const auto renderSeconds = [&](double seconds) {
        for (int pass = 0; pass < static_cast<int>(seconds * kRate / kHostBlock) + 1; ++pass)
            render(midi);
    };
    if (c.patch != Patch::none)
    {
        const std::vector<std::uint8_t> bytes = patchBytes(c, *engine);
        if (bytes.empty())
        {
            state.SkipWithError("the patch could not be built");
            return;
        }
        std::atomic<int> loaded{QLRESULT_PENDING};
        engine->loadPatchDesc(bytes.data(), static_cast<std::int32_t>(bytes.size()), component.engine().renderer(),
                              0, 0.0, noteLoaded, &loaded, 0, nullptr, nullptr);
        // The load finishes on the engine's event thread while blocks are rendered.
        for (int pass = 0; pass < 2000 && loaded.load() == QLRESULT_PENDING; ++pass)
        {
            render(midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
        if (loaded.load() != QLRESULT_OK)
        {
            state.SkipWithError("the patch did not load");
            return;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);   // the patch-change rebinding
    }
    renderSeconds(0.35);   // past the load's fade
    if (c.play == Play::note || c.play == Play::resting)
    {
        const int key = c.recipe->homeKey;
        juce::MidiBuffer on;
        on.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(kVelocity)), 0);
        render(on);
        renderSeconds(0.5);   // past the attack
        if (c.play == Play::resting)
        {
            juce::MidiBuffer off;
            off.addEvent(juce::MidiMessage::noteOff(1, key), 0);
            render(off);
            // The release dies away, echoes too, and the output's DC filter settles: its tail
            // decays for some 3.5 s after the last sound before it stays put.
            renderSeconds(c.recipe->releaseSeconds + kSettleSeconds);
        }
    }
    const float heard = buffer.getMagnitude(0, 0, kHostBlock);

    for (auto _ : state)
    {
        fillBlock(buffer, inputs, audio, position);
        measuredBlock(processor, buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kHostBlock / kRate;
    state.SetItemsProcessed(state.iterations() * kHostBlock);
    state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    // The patch must reach the host: a benchmark of silence would flatter it. (The chain
    // stays at rest: each oscillator's output is the next one's frequency in Hz. A resting
    // patch is silent by design.)
    const bool sounds = c.patch == Patch::oscillator || c.play == Play::note || c.play == Play::audio;
    if (sounds && heard <= 0.0f && buffer.getMagnitude(0, 0, kHostBlock) <= 0.0f)
        state.SkipWithError("the patch rendered silence");
}

void BM_LumivaneAudioProcessor_processBlockEffect(benchmark::State& state)
{
    processBlock(state, {Edition::effect, static_cast<Patch>(state.range(0)), Play::alone});
}
// 0: no patch, 1: the oscillator patch, 2: the 8-operator chain.
BENCHMARK(BM_LumivaneAudioProcessor_processBlockEffect)->Arg(0)->Arg(1)->Arg(2)->ArgName("patch");

void BM_LumivaneAudioProcessor_processBlockInstrument(benchmark::State& state)
{
    processBlock(state, {Edition::instrument, static_cast<Patch>(state.range(0)), Play::alone});
}
BENCHMARK(BM_LumivaneAudioProcessor_processBlockInstrument)->Arg(0)->Arg(1)->Arg(2)->ArgName("patch");

/** The recipe's name as a benchmark name part: blanks become underscores. */
std::string caseName(const char* name)
{
    std::string s(name);
    for (char& ch : s)
        if (ch == ' ')
            ch = '_';
    return s;
}

/** The demo bank's cases, registered by name. */
void registerDemoCases()
{
    const auto add = [](const std::string& name, const Case& c) {
        benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& state) { processBlock(state, c); });
    };
    for (const QLDemoPatches::Recipe& r : QLDemoPatches::recipes())
    {
        const std::string patch = caseName(r.name);
        if (r.kind == QLDemoPatches::Kind::keys)
        {
            add("BM_LumivaneAudioProcessor/instrument/" + patch + "/note", {Edition::instrument, Patch::demo, Play::note, &r});
            add("BM_LumivaneAudioProcessor/instrument/" + patch + "/resting",
                {Edition::instrument, Patch::demo, Play::resting, &r});
            add("BM_LumivaneAudioProcessor/effect/" + patch + "/resting", {Edition::effect, Patch::demo, Play::resting, &r});
        }
        else if (r.kind == QLDemoPatches::Kind::effect)
            add("BM_LumivaneAudioProcessor/effect/" + patch + "/audio", {Edition::effect, Patch::demo, Play::audio, &r});
    }
}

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
        quorlane::lumivane_audio_processor_bench::registerDemoCases();
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    folder.deleteRecursively();
    return 0;
}
