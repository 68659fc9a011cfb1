// The preset list's reader against paths that are not well-formed UTF-8 or not plain: the text
// as a JUCE string holds it after a plain copy, whatever its bytes.

#include "plugin/LumivanePresetList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorlane {
namespace lumivane_preset_list_test {

const juce::File kFolder("/presets");

/** Files directly in the preset folder count as usable, as the controller's rule has it for the
    settings folder (without looking at the disk). */
bool inFolder(const juce::File& file)
{
    return file.getParentDirectory() == kFolder;
}

/** A JUCE string holding the bytes as String::fromUTF8 with a length holds them: copied as they
    are, without a look at whether they are well-formed. */
juce::String heldAsIs(const std::string& bytes)
{
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

std::string listOf(const std::string& path)
{
    return "<xml_wrapper><saved_presets><preset_file path=\"" + path + "\"/></saved_presets></xml_wrapper>";
}

// A path that is not well-formed names no file: it is skipped as a missing file (result 34),
// never handed to JUCE's path parsing. Separators, "." and ".." resolve by name.
TEST(LumivanePresetList, APathIsListedOnlyAsWellFormedAbsoluteText)
{
    const struct
    {
        const char* name;
        std::string path;
        const char* listed;   // null: skipped
    } cases[] = {
        {"plain", "/presets/Warm.lumi_preset", "/presets/Warm.lumi_preset"},
        {"non-ASCII", "/presets/W\xC3\xA4rme.lumi_preset", "/presets/W\xC3\xA4rme.lumi_preset"},
        {"separators, . and ..", "////presets//./x/../Warm.lumi_preset", "/presets/Warm.lumi_preset"},
        {"overlong letters, as a fuzzer found them", "//a\xE0\x81\x99\xE0\x81\x99/b.lumi_preset", nullptr},
        {"an overlong '/'", "/presets\xC0\xAFWarm.lumi_preset", nullptr},
        {"a surrogate half", "/presets/\xED\xA0\x80.lumi_preset", nullptr},
        {"cut short", "/presets/Warm\xE2\x82", nullptr},
        {"relative", "presets/Warm.lumi_preset", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<juce::File> files;
        const int result = lumivaneReadPresetList(heldAsIs(listOf(c.path)), inFolder, files);
        if (c.listed == nullptr)
        {
            EXPECT_EQ(result, LumivanePresetListResult::kMissingFile);
            EXPECT_TRUE(files.empty());
        }
        else
        {
            EXPECT_EQ(result, LumivanePresetListResult::kOk);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0].getFullPathName().toStdString(), c.listed);
        }
    }
}

}   // namespace lumivane_preset_list_test
}   // namespace quorlane
