#pragma once
// One host parameter of the plug-in.

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorlane {

class LumivaneAudioProcessor;

/** Host parameter index (0..15) of a LumivaneAudioProcessor. It keeps no value of its own:
    value, name and text are read from and written to the processor by index, so they follow
    whichever patch variable the index is mapped to now. The default is 0 and no text converts
    back to a value.

    Its id, "param_1" to "param_16", is what hosts store automation and sessions under (the
    VST3 parameter id and the LV2 parameter URI derive from it): it never changes. Ids made from
    the index alone would all read as the same LV2 name.

    Threads: whatever thread the host uses; the processor's controller does the locking. */
class LumivaneParameter : public juce::AudioProcessorParameterWithID
{
public:
    LumivaneParameter(LumivaneAudioProcessor& owner, int index);

    /** The stored id of host index: "param_" and index + 1. */
    static juce::String idFor(int index);

    /** The host index this parameter stands for. */
    int getHostIndex() const { return index; }

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    /** The variable's short name, not shortened to maximumStringLength. Allocates. */
    juce::String getName(int maximumStringLength) const override;
    juce::String getLabel() const override;
    /** The variable's text, whatever value is asked about. Allocates. */
    juce::String getText(float normalisedValue, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;

private:
    LumivaneAudioProcessor& owner;
    const int index;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumivaneParameter)
};

}   // namespace quorlane
