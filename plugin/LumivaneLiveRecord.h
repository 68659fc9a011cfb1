#pragma once
// The controller's live state record: what a host saves and restores (and a preset file holds),
// refreshed from the engine before it is handed out and applied to the engine when it comes in.

#include <cstdint>
#include <utility>

#include <juce_core/juce_core.h>

#include "core/QLUniqueId.h"
#include "plugin/LumivaneStateBlock.h"
#include "plugin/LumivaneStateRecord.h"

namespace quorlane {

class LumivaneHostParameters;
class QLRenderEngine;

/** The live 320-byte record of LumivaneController, which owns it and calls it under its lock.
    The bank id, the slot, the visualiser mode and the preset index are always current; the
    knob values, the controller maps, the compressor values and the output volume are gathered
    by refresh.

    Threads: any, under the controller's lock. Never allocates, but for the alert's text. */
class LumivaneLiveRecord
{
public:
    /** A new plug-in's record (lumivaneDefaultRecord). */
    LumivaneLiveRecord() : record(lumivaneDefaultRecord()) {}

    const LumivaneStateBlock& get() const noexcept { return record; }

    /** incoming (read and checked, lumivaneReadRecord) becomes the live record: it holds
        controller maps, and hosts read its knob values at once from params, which tells every
        value to a host that learns them only from what it is told. */
    void take(const LumivaneStateBlock& incoming, LumivaneHostParameters& params);
    /** Gathers the values that are not kept current: compressor, the knobs as hosts read them
        (from params, which first takes the knobs that moved in engine), and with an engine the
        controller maps and the output volume (gainControl's value), unless a record applied
        since the last render is newer than what the engine answers. */
    void refresh(QLRenderEngine* engine, std::uint16_t gainControl, LumivaneHostParameters& params,
                 const LumivaneCompressorValues& compressor);
    /** The record's output volume, knob values and controller maps into engine (the
        compressor values are the mix controls'), and its knob values into params. */
    void applyTo(QLRenderEngine& engine, std::uint16_t gainControl, LumivaneHostParameters& params) const;

    /** The bank the record names (the null id for none). */
    QLUniqueId bankId() const noexcept;
    /** Whether it names a patch (a bank id that is not all zeros). */
    bool namesPatch() const noexcept;
    /** A patch loaded from slot of the bank whose id is bank. */
    void namePatch(const QLUniqueId& bank, int slot) noexcept;
    void setPresetIndex(int index) noexcept { record.presetIndex = index; }
    void setVisualiserMode(int mode) noexcept { record.visualiserMode = mode; }

    /** Whether the "Missing patch" alert is owed for this record (it names a bank that is
        neither listed nor installed, and no window has said so). */
    void owePatchMissingAlert(bool owed) noexcept { missingPatchUntold = owed; }
    /** Whether the alert was owed; it is not any more. */
    bool takePatchMissingOwed() noexcept { return std::exchange(missingPatchUntold, false); }
    /** The "Missing patch" alert for this record, with the bank's id and the slot. */
    void missingPatchAlert(juce::String& title, juce::String& message) const;

private:
    LumivaneStateBlock record;
    /** The record's controller maps mean something: before any engine or restored record its
        -1 means nothing, and a new engine keeps its own maps. */
    bool holdsMaps = false;
    bool missingPatchUntold = false;
};

}   // namespace quorlane
