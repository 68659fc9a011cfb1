#pragma once
// The preset list as the settings store keeps it: XML text naming each preset file, read and
// written apart from the controller so that the reading can be exercised on its own.

#include <functional>
#include <vector>

#include <juce_core/juce_core.h>

namespace quorlane {

/** Results of lumivaneReadPresetList. */
struct LumivanePresetListResult
{
    static constexpr int kOk = 1;
    /** The text holds no <xml_wrapper><saved_presets> list. */
    static constexpr int kNoList = 14;
    /** An entry had no path (it is skipped). */
    static constexpr int kEmptyPath = 15;
    /** An entry named no usable file (it is skipped). */
    static constexpr int kMissingFile = 34;
};

/** The list's text: <xml_wrapper><saved_presets> with one <preset_file path="..."/> per file, in
    order, written by the project's XML writer. Any thread. Allocates. */
juce::String lumivanePresetListText(const std::vector<juce::File>& files);

/** Reads the list's text into files (emptied first), in order, in one walk over the entries:
    each <preset_file> child of <saved_presets> whose "path" attribute is an absolute path that
    usable accepts; other children are skipped. Answers kOk, or the result of the last entry
    skipped for its path (kEmptyPath, kMissingFile), or kNoList. Empty text is an empty list and
    kOk. Any thread. Allocates. */
int lumivaneReadPresetList(const juce::String& text, const std::function<bool(const juce::File&)>& usable,
                           std::vector<juce::File>& files);

/** The preset list to store when this program holds own and the settings store holds the text
    stored (which another program, the Standalone program or a host, may have written since
    this one read it): the stored entries that usable accepts, in their order, then those of own
    that usable accepts and the stored list lacks, in own's order. So no program drops another's
    presets; a preset leaves the list only once its file is gone (usable refuses it). Any
    thread. Allocates. */
std::vector<juce::File> lumivaneMergePresetList(const juce::String& stored, const std::vector<juce::File>& own,
                                                const std::function<bool(const juce::File&)>& usable);

}   // namespace quorlane
