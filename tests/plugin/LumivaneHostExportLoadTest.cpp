// Exports as a busy machine runs them: several at once, each on an instance of its own on a
// thread of its own, beside threads that keep every processor busy, each with the calls and
// blocks an Ardour export makes (prepared in real time, the session's state restored, a few
// real-time blocks a host's cycle apart, the switch to offline, the export with its notes), or
// with the state restored at the switch, right before the export's first block.
// Every export is the first one sample for sample, and none is silent: what an export renders
// must not depend on how the machine's threads were scheduled.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LumivaneHostPatchSupport.h"

using namespace quorlane_host_test;

namespace lumivane_host_export_load_test {

constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;   // Ardour's export block
constexpr int kExports = 12;
constexpr int kRealTimeBlocks = 3;
constexpr double kExportSeconds = 3.0;
constexpr const char* kPatch = "Saw Bass";

class HostExportLoadTest : public PatchHostTest
{
protected:
    /** One export on instance, as Ardour makes it (the session's state restored after the
        preparation, then real-time blocks), or with the state restored at the switch to
        offline, right before the export's first block (as a host may restore the project it
        bounces); answers output channel 0. */
    static std::vector<float> exportOn(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& session,
                                       bool restoredAtTheSwitch)
    {
        plugin.setNonRealtime(false);
        plugin.prepareToPlay(kRate, kBlock);
        if (!restoredAtTheSwitch)
            plugin.setStateInformation(session.getData(), (int) session.getSize());
        const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(channels, kBlock);
        juce::MidiBuffer none;
        for (int b = 0; b < kRealTimeBlocks; ++b)
        {
            buffer.clear();
            plugin.processBlock(buffer, none);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));   // a real-time cycle
        }
        plugin.setNonRealtime(true);
        if (restoredAtTheSwitch)
            plugin.setStateInformation(session.getData(), (int) session.getSize());
        struct Note
        {
            double seconds;
            juce::MidiMessage message;
        };
        const Note notes[] = {{0.5, juce::MidiMessage::noteOn(1, 40, (juce::uint8) 100)},
                              {1.5, juce::MidiMessage::noteOff(1, 40)},
                              {1.75, juce::MidiMessage::noteOn(1, 45, (juce::uint8) 100)},
                              {2.5, juce::MidiMessage::noteOff(1, 45)}};
        std::vector<float> out;
        const long total = (long) (kExportSeconds * kRate);
        for (long at = 0; at < total; at += kBlock)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            for (const Note& note : notes)
            {
                const long frame = (long) (note.seconds * kRate);
                if (frame >= at && frame < at + kBlock)
                    midi.addEvent(note.message, (int) (frame - at));
            }
            plugin.processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
        }
        out.resize((std::size_t) total);
        return out;
    }
};

TEST_P(HostExportLoadTest, ExportsRunTogetherOnABusyMachineAreNeverSilentAndAllTheSame)
{
    if (!GetParam().instrument)
        GTEST_SKIP() << "the effect edition plays no notes";
    ASSERT_TRUE(restorePatch(kPatch)) << "the demo bank has no " << kPatch;
    juce::MemoryBlock session;
    instance->getStateInformation(session);

    // The instances are made here, as a host makes them; the exports run on threads of their own.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < kExports; ++i)
    {
        juce::String error;
        plugins.push_back(format->createInstanceFromDescription(description, kRate, kBlock, error));
        ASSERT_NE(plugins.back(), nullptr) << error;
    }
    std::atomic<bool> loaded{true};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&] {
            volatile double x = 1.0;
            while (loaded.load(std::memory_order_relaxed))
                x = x * 1.0000001 + 1e-9;
        });
    std::vector<std::vector<float>> exports((std::size_t) kExports);
    std::atomic<int> finished{0};
    std::vector<std::thread> exporters;
    for (int i = 0; i < kExports; ++i)
        exporters.emplace_back([&, i] {
            exports[(std::size_t) i] = exportOn(*plugins[(std::size_t) i], session, i % 2 == 1);
            finished.fetch_add(1);
        });
    // The host's message loop runs meanwhile (a VST3 host makes its state calls on it).
    while (finished.load() < kExports)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    for (auto& t : exporters)
        t.join();
    loaded.store(false);
    for (auto& t : load)
        t.join();
    for (auto& plugin : plugins)
        plugin->releaseResources();
    plugins.clear();

    const auto at = [](double seconds) { return (std::size_t)(seconds * kRate); };
    int silent = 0;
    int differing = 0;
    for (int i = 0; i < kExports; ++i)
    {
        const std::vector<float>& e = exports[(std::size_t) i];
        const double level = dbfs(peakOf(e, at(0.5), at(2.6)));
        if (level < -40.0)
        {
            ++silent;
            ADD_FAILURE() << "export " << i << " is silent (" << level << " dBFS)";
            continue;
        }
        std::size_t count = 0, first = 0;
        for (std::size_t s = 0; s < e.size(); ++s)
            if (e[s] != exports[0][s] && count++ == 0)
                first = s;
        if (count > 0)
        {
            ++differing;
            ADD_FAILURE() << "export " << i << " differs from the first in " << count << " samples, from frame " << first;
        }
    }
    std::printf("[ exports  ] %s %s: %d at once under load, %d silent, %d differing\n", GetParam().label, GetParam().format,
                kExports, silent, differing);
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostExportLoadTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_export_load_test
