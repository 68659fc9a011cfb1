// The main component's host state: the 320-byte record refreshed from the engine, and an
// untrusted record (a host's block, a preset file) checked and applied.

#include "plugin/LumivaneMainComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/QLLogger.h"
#include "core/QLUniqueId.h"
#include "interface/QLSlider.h"
#include "plugin/LumivaneMessageThreadSection.h"
#include "storage/QLBankFileManager.h"

namespace quorlane {

namespace {

constexpr std::int32_t kMaxMidiChannel = 15;
constexpr std::int32_t kMaxMidiController = 127;

/** value clamped to [low, high]; a value that is no number takes fallback (itself clamped). */
double checkedValue(double value, double fallback, double low, double high)
{
    if (!std::isfinite(value))
        value = std::isfinite(fallback) ? fallback : low;
    return std::clamp(value, low, high);
}

} // namespace

void LumivaneMainComponent::sanitiseRecord(LumivaneStateBlock& record, const LumivaneStateBlock& previous) const
{
    const auto inRangeOf = [](const juce::Slider& s, double value, double fallback) {
        return checkedValue(value, fallback, s.getMinimum(), s.getMaximum());
    };
    record.compressorThreshold = inRangeOf(*thresholdSlider, record.compressorThreshold, compressorThreshold);
    record.compressorRolloff = inRangeOf(*rolloffSlider, record.compressorRolloff, compressorRolloff);
    record.preCompressionVolume = inRangeOf(*preVolumeSlider, record.preCompressionVolume, preCompressionVolume);
    record.outputVolume = inRangeOf(*outputVolumeSlider, record.outputVolume, previous.outputVolume);
    for (int i = 0; i < kKnobCount; ++i)
    {
        const juce::Slider& knob = *knobs[static_cast<std::size_t>(i)];
        record.knobValues[i] = inRangeOf(knob, record.knobValues[i], previous.knobValues[i]);
        const std::int32_t channel = record.midiChannels[i];
        const std::int32_t controller = record.midiControllers[i];
        if (channel < 0 || channel > kMaxMidiChannel || controller < 0 || controller > kMaxMidiController)
            record.midiChannels[i] = record.midiControllers[i] = -1;
    }
    if (record.patchIndex < 0 || record.patchIndex >= kSlotCount)
        record.patchIndex = -1;
    if (record.presetIndex < -1)
        record.presetIndex = -1;
}

void LumivaneMainComponent::refreshLiveRecord()
{
    if (renderEngine == nullptr)
        return;
    QLRenderEngine& e = *renderEngine;
    // Controls read back as of the last render: a record applied since then is newer than
    // what the engine answers (a host that restores and saves at once gets what it gave).
    if (recordAhead && renderCount.load(std::memory_order_acquire) != recordAppliedAtRender)
        recordAhead = false;
    const bool readValues = !recordAhead;
    for (int i = 0; i < kKnobCount; ++i)
    {
        const std::uint16_t id = controlIdOfKnob(i);
        double value = 0.0;
        if (readValues && e.getControllerValue(id, &value) == QLRESULT_OK)
            stateBlock.knobValues[i] = value;
        std::int32_t channel = -1;
        std::int32_t controller = -1;
        if (e.getMidiCCMappedTo(id, &channel, &controller) != QLRESULT_OK)
            channel = controller = -1;
        stateBlock.midiChannels[i] = channel;
        stateBlock.midiControllers[i] = controller;
    }
    stateBlock.compressorThreshold = compressorThreshold;
    stateBlock.compressorRolloff = compressorRolloff;
    stateBlock.preCompressionVolume = preCompressionVolume;
    stateBlock.presetIndex = presetCombo->getSelectedItemIndex();
    double volume = 0.0;
    if (readValues && e.getControllerValue(gainControlId, &volume) == QLRESULT_OK)
        stateBlock.outputVolume = volume;
    recordHoldsMaps = true;
}

void LumivaneMainComponent::reapplyLiveRecord()
{
    if (renderEngine == nullptr)
        return;
    QLRenderEngine& e = *renderEngine;

    // The patch the record names plays again; the user's compressor values stay (they are
    // written into the renderer at the patch change instead of being taken from the patch).
    const QLUniqueId bankId = bankIdOfRecord();
    const int bank = bankFileManager->getIndexForBankWithId(bankId);
    if (bank >= 0 && stateBlock.patchIndex >= 0)
    {
        const bool adopt = adoptPatchCompressor;
        loadRendererPatchFrom(bank, stateBlock.patchIndex);
        adoptPatchCompressor = adopt;
    }

    recordAhead = true;
    recordAppliedAtRender = renderCount.load(std::memory_order_acquire);
    e.setControllerValue(gainControlId, stateBlock.outputVolume);
    outputVolumeSlider->setValue(stateBlock.outputVolume, juce::dontSendNotification);
    for (int i = 0; i < kKnobCount; ++i)
    {
        const std::uint16_t id = controlIdOfKnob(i);
        if (id == 0)
            continue;
        e.setControllerValue(id, stateBlock.knobValues[i]);
        e.setExternalParameterValue(i, stateBlock.knobValues[i]);
        // Before any engine or restored block the record's -1 means nothing; the new engine's
        // own controller maps stay.
        if (!recordHoldsMaps)
            continue;
        // The record's map replaces the knob's maps, never adds to them.
        e.midiUnmapAllCCFromControlValue(id);
        const std::int32_t channel = stateBlock.midiChannels[i];
        const std::int32_t controller = stateBlock.midiControllers[i];
        if (channel >= 0 && controller >= 0)
            e.midiMapSetCCToControlValue(id, 0, channel, controller);
    }
}

juce::MemoryBlock LumivaneMainComponent::getStateInfo()
{
    LumivaneMessageThreadSection section;
    // Before the first prepare the record is answered as it stands (a host may save a
    // session at once); a block restored then is applied at the bring-up.
    refreshLiveRecord();
    return juce::MemoryBlock(&stateBlock, sizeof stateBlock);
}

void LumivaneMainComponent::setStateInfo(const juce::MemoryBlock& block)
{
    LumivaneMessageThreadSection section;
    // A short block (a host's empty state, a truncated preset) is no record: zero-filling it
    // would silence the output and map controller 0 to every knob.
    if (block.getSize() < sizeof(LumivaneStateBlock))
    {
        QL_LOG("WARN", "LumivaneMainComponent::setStateInfo", "a state block of %d bytes was ignored",
               static_cast<int>(block.getSize()));
        return;
    }
    LumivaneStateBlock incoming;
    std::memcpy(&incoming, block.getData(), sizeof incoming);
    sanitiseRecord(incoming, stateBlock);
    stateBlock = incoming;
    recordHoldsMaps = true;

    presetCombo->setSelectedItemIndex(stateBlock.presetIndex, juce::dontSendNotification);
    preCompressionVolume = stateBlock.preCompressionVolume;
    compressorThreshold = stateBlock.compressorThreshold;
    compressorRolloff = stateBlock.compressorRolloff;
    preVolumeSlider->setValue(preCompressionVolume, juce::sendNotificationAsync);
    rolloffSlider->setValue(compressorRolloff, juce::sendNotificationAsync);
    thresholdSlider->setValue(compressorThreshold, juce::sendNotificationAsync);
    outputVolumeSlider->setValue(stateBlock.outputVolume, juce::sendNotificationAsync);
    // The session's compressor values win over the restored patch's own.
    adoptPatchCompressor = false;
    if (renderEngine == nullptr)
        return;

    const int bank = bankFileManager->getIndexForBankWithId(bankIdOfRecord());
    if (bank < 0 && isShowing())
        showAlert("Missing patch", "Cannot find the patch for this preset.  Check if bank was unloaded.");
    reapplyLiveRecord();
}

} // namespace quorlane
