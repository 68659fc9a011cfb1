#pragma once
// What the targets of the plug-in's controller share: a controller with its settings folder in a
// scratch folder of the process's own, a prepared engine that loads in place (as a host that
// renders offline has it) and renders on an audio thread of its own, and the promise every
// text it hands JUCE keeps.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <memory>

#include <juce_core/juce_core.h>

#include "fuzz/QLFuzzCheck.h"
#include "fuzz/QLFuzzStorageSupport.h"
#include "plugin/LumivaneController.h"
#include "storage/QLPrompter.h"

namespace quorlane::fuzz {

/** Answers "No" to every question (a damaged bank stays as it is) and drops every notice. */
class NoPrompter : public QLPrompter
{
public:
    bool askYesNo(const juce::String&, const juce::String&) override { return false; }
    void notify(const juce::String&, const juce::String&) override {}
};

/** The controller of a fresh settings folder (XDG_CONFIG_HOME points into the scratch folder,
    so nothing of the user's is read or written), prepared at 48 kHz in blocks of 256 frames and
    rendering offline, so that a load is in place when it returns, with a thread that renders
    blocks as a host's audio thread does. beforeController runs once
    the settings folder is known and before the controller reads it (to put a bank list there). */
struct ControllerRig
{
    template <typename Prepare>
    explicit ControllerRig(Prepare beforeController)
    {
        ::setenv("XDG_CONFIG_HOME", scratch.file("config").getFullPathName().toRawUTF8(), 1);
        QLPrompter::install(&prompter);
        beforeController(settingsFolder());
        controller = std::make_unique<LumivaneController>();   // no prompter: no reset is offered
        QLRenderEngineMediaFormat format;
        format.inputRate = 48000.0;
        format.engineRate = 48000.0;
        format.framesPerBuffer = kBlockFrames;
        controller->init(format);
        check(controller->engine().isPublished(), "the engine comes up");
        audio = std::thread([this] { renderBlocks(); });
    }
    ~ControllerRig()
    {
        stopping.store(true);
        audio.join();
        controller.reset();
        QLPrompter::install(nullptr);
    }

    /** The host's audio thread: blocks of silence through the bridges while the rig lives, so
        that a load's swap and the fade of the patch it replaces go on as in a host. */
    void renderBlocks()
    {
        float left[kBlockFrames];
        float right[kBlockFrames];
        float* channels[2] = {left, right};
        while (!stopping.load())
        {
            std::fill(std::begin(left), std::end(left), 0.0f);
            std::fill(std::begin(right), std::end(right), 0.0f);
            controller->mediaProcessInput(channels, 2, kBlockFrames);
            controller->mediaProcessOutput(channels, 2, kBlockFrames);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    /** Where the controller keeps its settings, bank list and presets. */
    juce::File settingsFolder() const
    {
        return scratch.file("config").getChildFile(LumivaneController::kSettingsName);
    }

    static constexpr int kBlockFrames = 256;
    ScratchFolder scratch;
    NoPrompter prompter;
    std::unique_ptr<LumivaneController> controller;
    std::atomic<bool> stopping{false};
    std::thread audio;
};

/** Every text the controller shows or gives the host for the loaded patch. */
inline void checkControllerTexts(LumivaneController& controller)
{
    checkJuceText(controller.getPatchName(), "the patch name is well-formed text");
    for (int k = 0; k < LumivaneController::kKnobCount; ++k)
    {
        checkJuceText(controller.loadedPatch().knobText(k, false), "a knob's name is well-formed text");
        checkJuceText(controller.loadedPatch().knobText(k, true), "a knob's description is well-formed text");
        checkJuceText(controller.getParameterName(k), "a host parameter's name is well-formed text");
        checkJuceText(controller.getParameterText(k), "a host parameter's text is well-formed text");
    }
}

}   // namespace quorlane::fuzz
