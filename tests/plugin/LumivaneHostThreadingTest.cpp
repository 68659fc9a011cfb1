// The built bundles called from the threads a host really uses: state restored and saved on a
// background thread while the message thread is blocked in a wait (as a validator does, and as
// an LV2 host does when its UI thread drives the plug-in's message loop), parameters read and
// written from another thread, and the editor opened and closed again. A plug-in call that
// waits for the message thread never finishes here: each scenario gives the other thread a
// bounded time, then lets the message loop run so that a hung call can still end, and fails.

#include <atomic>
#include <functional>
#include <thread>

#include "LumivaneHostTestSupport.h"

// The VST3 interfaces the host's JUCE already compiles, to reach the plug-in's component.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

using namespace quorlane_host_test;

namespace lumivane_host_threading_test {

// How long a background call may take while the message thread waits. Not a speed target:
// a call that needs the message thread never ends while it waits, so the bound only has to
// outlast a slow call on a loaded machine (two engine bring-ups took over a second there).
constexpr int kBoundMs = 20000;

// Runs work on a second thread while this (the message) thread is blocked in a wait. Answers
// whether it finished within the bound; when it did not, the message loop runs until it does
// (or gives up after a while), so the test can end either way.
bool runWhileMessageThreadWaits(const std::function<void()>& work)
{
    juce::WaitableEvent done;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished.store(true);
        done.signal();
    });
    const bool inTime = done.wait(kBoundMs);
    for (int i = 0; i < 200 && !finished.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    if (finished.load())
        worker.join();
    else
        worker.detach();   // hung for good: the failure below says so
    return inTime;
}

class HostThreadingTest : public HostTest
{
protected:
    bool isVst3() const { return juce::String(GetParam().format) == "VST3"; }

    // JUCE's LV2 host embeds the editor in an X window through XEmbed, which fails without a
    // display and a window manager's atoms (it crashes inside the host): the LV2 editors are
    // left to the Standalone and window tests.
    bool canOpenEditor() const { return isVst3(); }

    // The plug-in's state as the format carries it. JUCE's VST3 host makes every state call
    // on the message thread (it locks it itself, as that format asks), so a VST3 host that
    // does not is played by calling the plug-in's component directly; LV2 goes through the
    // host as it stands.
    // The VST3 plug-in's component, or null for LV2.
    Steinberg::Vst::IComponent* vst3Component() const
    {
        struct ComponentVisitor : juce::ExtensionsVisitor
        {
            Steinberg::Vst::IComponent* component = nullptr;
            void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        } visitor;
        instance->getExtensions(visitor);
        return visitor.component;
    }

    juce::MemoryBlock saveState()
    {
        juce::MemoryBlock block;
        if (!isVst3())
        {
            instance->getStateInformation(block);
            return block;
        }
        auto* component = vst3Component();
        if (component == nullptr)
            return block;
        auto* stream = new Steinberg::MemoryStream();
        if (component->getState(stream) == Steinberg::kResultOk)
            block.append(stream->getData(), (size_t) stream->getSize());
        stream->release();
        return block;
    }

    void restoreState(const juce::MemoryBlock& block)
    {
        if (!isVst3())
        {
            instance->setStateInformation(block.getData(), (int) block.getSize());
            return;
        }
        auto* component = vst3Component();
        if (component == nullptr)
            return;
        auto* stream = new Steinberg::MemoryStream();
        stream->write(const_cast<void*>(block.getData()), (Steinberg::int32) block.getSize(), nullptr);
        stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(component->setState(stream), Steinberg::kResultOk);
        stream->release();
    }
};

TEST_P(HostThreadingTest, RestoresAndSavesStateOnABackgroundThreadWhileTheMessageThreadWaits)
{
    instance->prepareToPlay(48000.0, 512);
    render(48000.0, 512, 2);
    const juce::MemoryBlock saved = saveState();
    ASSERT_GE(saved.getSize(), 320u);

    juce::MemoryBlock back;
    const bool inTime = runWhileMessageThreadWaits([&] {
        restoreState(saved);
        back = saveState();
    });
    EXPECT_TRUE(inTime) << "a state call waited for the message thread";
    EXPECT_EQ(back, saved) << "the block restored on the background thread is the one saved";

    // The same again with the plug-in's window open: what it must show is posted to it, and
    // audio goes on.
    if (!canOpenEditor())
        return;
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    const bool withEditorInTime = runWhileMessageThreadWaits([&] {
        restoreState(saved);
        back = saveState();
    });
    EXPECT_TRUE(withEditorInTime) << "a state call waited for the message thread while the editor was open";
    EXPECT_EQ(back, saved);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    editor.reset();
    EXPECT_LE(render(48000.0, 512, 4), 1.0f);
}

TEST_P(HostThreadingTest, PreparesAndReleasesOnABackgroundThreadWhileTheMessageThreadWaits)
{
    // JUCE's VST3 host prepares under the message thread's lock itself: a VST3 host that does
    // not is played by setting the plug-in's processor up and activating it directly.
    auto* component = isVst3() ? vst3Component() : nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (component != nullptr)
        component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    if (isVst3())
        ASSERT_NE(processor, nullptr);
    const auto prepare = [&](double rate, int block) {
        if (!isVst3())
        {
            instance->prepareToPlay(rate, block);
            return;
        }
        component->setActive(false);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, block, rate};
        EXPECT_EQ(processor->setupProcessing(setup), Steinberg::kResultOk);
        component->setActive(true);
    };
    const bool inTime = runWhileMessageThreadWaits([&] {
        prepare(44100.0, 256);
        if (isVst3())
            component->setActive(false);
        else
            instance->releaseResources();
        prepare(48000.0, 512);
    });
    EXPECT_TRUE(inTime) << "prepare or release waited for the message thread";
    if (processor != nullptr)
        processor->release();
    instance->prepareToPlay(48000.0, 512);
    EXPECT_LE(render(48000.0, 512, 4), 1.0f);
}

TEST_P(HostThreadingTest, TakesParameterCallsFromAnotherThreadWhileTheMessageThreadWaits)
{
    instance->prepareToPlay(48000.0, 512);
    const auto own = ownParameters();
    ASSERT_EQ(own.size(), 16u);
    const bool inTime = runWhileMessageThreadWaits([&] {
        for (int round = 0; round < 20; ++round)
            for (auto* parameter : own)
            {
                parameter->setValue(0.5f);
                const float value = parameter->getValue();
                EXPECT_TRUE(std::isfinite(value));
                (void) parameter->getName(32);
                // JUCE's VST3 host locks the message thread for a value's text itself.
                if (!isVst3())
                    (void) parameter->getText(value, 32);
            }
    });
    EXPECT_TRUE(inTime) << "a parameter call waited for the message thread";
}

TEST_P(HostThreadingTest, OpensAndClosesTheEditorAgainAndAgain)
{
    if (!canOpenEditor())
        GTEST_SKIP() << "JUCE's LV2 host cannot embed an editor here";
    instance->prepareToPlay(48000.0, 512);
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr) << "round " << round;
        EXPECT_EQ(editor->getWidth(), 750);
        EXPECT_EQ(editor->getHeight(), 200);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        editor.reset();
        EXPECT_LE(render(48000.0, 512, 2), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostThreadingTest, ::testing::ValuesIn(kBundles),
                         [](const auto& info) { return std::string(info.param.label); });

}   // namespace lumivane_host_threading_test
