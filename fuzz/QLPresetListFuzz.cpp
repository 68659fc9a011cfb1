// Fuzz target "presetlist": the preset list's XML text as the settings store hands it back, read
// as the controller restores its presets. Every file listed is one the controller accepts, named
// by a well-formed path, and the list written again by the list's writer reads back as the same
// list.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/QLUtf8.h"
#include "fuzz/QLFuzzRecordSupport.h"
#include "plugin/LumivanePresetList.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The settings store hands back only text its reader took as well-formed, but the list's
    // reader does not rely on it: the bytes go in as they are, held as String::fromUTF8 with a
    // length holds them (a plain copy), so that the reader is the first to look at them.
    if (size > 0x7FFFFFFF)
        return 0;
    const juce::String text = size > 0 ? juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size)) : juce::String();

    std::vector<juce::File> files;
    const int result = lumivaneReadPresetList(text, fuzz::isUsablePreset, files);
    fuzz::check(result == LumivanePresetListResult::kOk || result == LumivanePresetListResult::kNoList
                    || result == LumivanePresetListResult::kEmptyPath || result == LumivanePresetListResult::kMissingFile
                    || result == LumivanePresetListResult::kTooMany,
                "a known result");
    fuzz::check(result != LumivanePresetListResult::kNoList || files.empty(), "no list, no files");
    fuzz::check(result != LumivanePresetListResult::kTooMany || files.empty(), "a list too long is refused whole");
    fuzz::check(files.size() <= static_cast<std::size_t>(kLumivaneMaxPresets), "no more presets than a list holds");
    for (const juce::File& file : files)
    {
        fuzz::check(fuzz::isUsablePreset(file), "only usable presets are listed");
        fuzz::check(ql_isWellFormedUtf8(file.getFullPathName().toRawUTF8(), file.getFullPathName().getNumBytesAsUTF8()),
                    "a listed file's path is well-formed text");
    }

    std::vector<juce::File> again;
    fuzz::check(lumivaneReadPresetList(lumivanePresetListText(files), fuzz::isUsablePreset, again)
                    == LumivanePresetListResult::kOk,
                "a written list reads without a skipped entry");
    fuzz::check(again == files, "a written list reads back as the same files in the same order");
    return 0;
}
