// Fuzz target "presetlist": the preset list's XML text as the settings store hands it back, read
// as the controller restores its presets. Every file listed is one the controller accepts, and
// the list written again by the list's writer reads back as the same list.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/QLFuzzRecordSupport.h"
#include "plugin/LumivanePresetList.h"

using namespace quorlane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The settings store keeps text: what comes back from it is valid UTF-8.
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size > 0 && !juce::CharPointer_UTF8::isValidString(bytes, static_cast<int>(size)))
        return 0;
    const juce::String text = size > 0 ? juce::String::fromUTF8(bytes, static_cast<int>(size)) : juce::String();

    std::vector<juce::File> files;
    const int result = lumivaneReadPresetList(text, fuzz::isUsablePreset, files);
    fuzz::check(result == LumivanePresetListResult::kOk || result == LumivanePresetListResult::kNoList
                    || result == LumivanePresetListResult::kEmptyPath || result == LumivanePresetListResult::kMissingFile,
                "a known result");
    fuzz::check(result != LumivanePresetListResult::kNoList || files.empty(), "no list, no files");
    for (const juce::File& file : files)
        fuzz::check(fuzz::isUsablePreset(file), "only usable presets are listed");

    std::vector<juce::File> again;
    fuzz::check(lumivaneReadPresetList(lumivanePresetListText(files), fuzz::isUsablePreset, again)
                    == LumivanePresetListResult::kOk,
                "a written list reads without a skipped entry");
    fuzz::check(again == files, "a written list reads back as the same files in the same order");
    return 0;
}
