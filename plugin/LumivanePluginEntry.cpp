// The one function the framework's plug-in wrappers call: compiled into each edition's bundle,
// which says through JucePlugin_IsSynth whether it is the effect or the instrument.

#include "plugin/LumivaneControllerBridge.h"
#include "plugin/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using quorlane::LumivaneAudioProcessor;
#if JucePlugin_IsSynth
    constexpr auto edition = LumivaneAudioProcessor::Edition::instrument;
#else
    constexpr auto edition = LumivaneAudioProcessor::Edition::effect;
#endif
    return new LumivaneAudioProcessor(edition, &quorlane::LumivaneControllerBridge::make);
}
