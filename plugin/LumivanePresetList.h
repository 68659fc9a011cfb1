#pragma once
// The preset list as the settings store keeps it: XML text naming each preset file, read and
// written apart from the controller so that the reading can be exercised on its own.

#include <functional>
#include <set>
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
    /** The list holds more than kLumivaneMaxPresets entries: none is read. */
    static constexpr int kTooMany = 13;
};

/** The most entries a preset list holds: each preset is saved by hand under a name of its own,
    so a longer list was made by something else. A longer list is refused whole, and no list
    longer than this is written. */
inline constexpr int kLumivaneMaxPresets = 4096;

/** The preset files of a folder as one listing of it finds them: the regular files (links
    followed) directly in it whose names end in the extension (in any case, as
    juce::File::hasFileExtension compares it), so that a list of many presets is checked
    against the disk in one pass instead of a look-up per entry. Any thread. Allocates. */
class LumivanePresetFolder
{
public:
    /** Lists folder; an empty folder (juce::File()) or one that cannot be read lists nothing. */
    LumivanePresetFolder(const juce::File& folder, const juce::String& extension);

    /** True when file lies directly in the folder, has the extension, has no ".." in its name
        and was listed. Never touches the disk. */
    bool holds(const juce::File& file) const;

private:
    juce::File folder;
    juce::String extension;
    std::set<juce::String> names;
};

/** The list's text: <xml_wrapper><saved_presets> with one <preset_file path="..."/> per file, in
    order, written by the project's XML writer. Any thread. Allocates. */
juce::String lumivanePresetListText(const std::vector<juce::File>& files);

/** Reads the list's text into files (emptied first), in order, in one walk over the entries:
    each <preset_file> child of <saved_presets> whose "path" attribute is an absolute path that
    usable accepts; other children are skipped. Answers kOk, or the result of the last entry
    skipped for its path (kEmptyPath, kMissingFile), or kNoList, or kTooMany (nothing read) for
    more than kLumivaneMaxPresets <preset_file> entries. Empty text is an empty list and kOk.
    Any thread. Allocates. */
int lumivaneReadPresetList(const juce::String& text, const std::function<bool(const juce::File&)>& usable,
                           std::vector<juce::File>& files);

/** The preset list to store when this program holds own and the settings store holds the text
    stored (which another program, the Standalone program or a host, may have written since
    this one read it): the stored entries that usable accepts, in their order, then those of own
    that usable accepts and the stored list lacks, in own's order. So no program drops another's
    presets; a preset leaves the list only once its file is gone (usable refuses it). A stored
    list beyond kLumivaneMaxPresets reads as empty here (the caller refuses a merged list
    beyond it). Linear in the lists' lengths (n log n). Any thread. Allocates. */
std::vector<juce::File> lumivaneMergePresetList(const juce::String& stored, const std::vector<juce::File>& own,
                                                const std::function<bool(const juce::File&)>& usable);

}   // namespace quorlane
