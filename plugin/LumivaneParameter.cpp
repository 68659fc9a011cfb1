/*
 * Forwards every value, name and text call to the owning processor by host index, so the mapped
 * variable may change while the id stays fixed.
 */
#include "plugin/LumivaneParameter.h"

#include "plugin/PluginProcessor.h"

namespace quorlane {

LumivaneParameter::LumivaneParameter(LumivaneAudioProcessor& ownerIn, int indexIn)
    : juce::AudioProcessorParameterWithID(juce::ParameterID(idFor(indexIn), 1), {}), owner(ownerIn), index(indexIn)
{
}

juce::String LumivaneParameter::idFor(int index)
{
    // Ids count from one: index 0 gives "param_1" and index 15 gives "param_16".
    return "param_" + juce::String(index + 1);
}

float LumivaneParameter::getValue() const
{
    return owner.getHostParameterValue(index);
}

void LumivaneParameter::setValue(float newValue)
{
    owner.setHostParameterValue(index, newValue);
}

float LumivaneParameter::getDefaultValue() const
{
    return 0.0f;
}

juce::String LumivaneParameter::getName(int) const
{
    return owner.getHostParameterName(index);
}

juce::String LumivaneParameter::getLabel() const
{
    return {};
}

juce::String LumivaneParameter::getText(float, int) const
{
    // The value asked about is ignored; the processor's current text for the index is returned.
    return owner.getHostParameterText(index);
}

float LumivaneParameter::getValueForText(const juce::String&) const
{
    return 0.0f;
}

}   // namespace quorlane
