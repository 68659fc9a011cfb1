// The one function the framework's plug-in wrappers call: compiled into each edition's bundle,
// which says through JucePlugin_IsSynth whether it is the effect or the instrument.

#include "plugin/LumivaneController.h"
#include "plugin/PluginProcessor.h"

#if JucePlugin_Build_Standalone
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using quorlane::LumivaneAudioProcessor;
#if JucePlugin_IsSynth
    constexpr auto edition = LumivaneAudioProcessor::Edition::instrument;
#else
    constexpr auto edition = LumivaneAudioProcessor::Edition::effect;
#endif
    auto* processor = new LumivaneAudioProcessor(edition, &quorlane::LumivaneController::make);
#if JucePlugin_Build_Standalone
    // The Standalone program's window closes its editor on every way out, Ctrl-C included; saving
    // there too means a run ended from the terminal keeps the patch it had loaded.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
    {
        processor->setOnEditorClosing([] {
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
                holder->savePluginState();
        });
        // The program's holder is found when asked (it is still being made now): a program
        // without an audio device says so in its window and offers the settings.
        LumivaneAudioProcessor::AudioDevice device;
        device.isOpen = [] {
            auto* holder = juce::StandalonePluginHolder::getInstance();
            return holder == nullptr || holder->deviceManager.getCurrentAudioDevice() != nullptr;
        };
        device.showSettings = [] {
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
                holder->showAudioSettingsDialog();
        };
        processor->setAudioDevice(std::move(device));
    }
#endif
    return processor;
}
