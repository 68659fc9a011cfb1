// Fuzz target "settings": the settings file as the settings store reads it, from a real file.
// Whatever the bytes, reading answers texts; a write of one key is possible unless the file is
// too large to take, and afterwards that key reads back as written and every key of the
// settings store reads as before. A file the reader refuses is kept aside, byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/QLFuzzStorageSupport.h"
#include "fuzz/QLFuzzCheck.h"
#include "storage/QLAppPersistentProps.h"

using namespace quorlane;

namespace {

const char* const kKeys[] = {QLAppPersistentProps::kShowHelpButtons, QLAppPersistentProps::kDefaultBankFilePath,
                             QLAppPersistentProps::kDefaultMetaAuthor, QLAppPersistentProps::kPresetsList,
                             QLAppPersistentProps::kHelpPathRoot, QLAppPersistentProps::kCustomLookAndFeel,
                             QLAppPersistentProps::kCustomAppValues, QLAppPersistentProps::kBanksPath};

/** The settings store of a scratch folder of its own (XDG_CONFIG_HOME points there). */
QLAppPersistentProps& store()
{
    static const fuzz::ScratchFolder folder;
    static const bool configured = [] {
        ::setenv("XDG_CONFIG_HOME", folder.file("config").getFullPathName().toRawUTF8(), 1);
        return true;
    }();
    (void) configured;
    static QLAppPersistentProps props(fuzz::kSettingsName, fuzz::kSettingsName);
    return props;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QLAppPersistentProps& props = store();
    const juce::File file = props.getSettingsFile();
    file.getParentDirectory().createDirectory();
    fuzz::check(QLFileSystem::getDefault().replaceWithData(file, data, size), "the input is written");

    std::vector<juce::String> before;
    for (const char* key : kKeys)
        before.push_back(props.getStringForKey(key));
    props.getBoolForKey(QLAppPersistentProps::kShowHelpButtons);
    props.getIntegerForKey("fuzz");

    // Text of the kinds a user gives: a folder name with characters beyond ASCII.
    const juce::String value = juce::String::fromUTF8("/home/fuzz/B\xC3\xA4nke \xE2\x82\xAC");
    const bool written = props.setKeyString("fuzz", value);
    fuzz::check(written || static_cast<std::int64_t>(size) > QLAppPersistentProps::kMaxFileBytes,
                "a settings file that reads can be written");
    // A file the reader refuses is kept aside as it was, never overwritten.
    const juce::File aside(file.getFullPathName() + "_unreadable");
    if (aside.exists())
    {
        juce::MemoryBlock kept;
        fuzz::check(aside.loadFileAsData(kept) && kept.matches(data, size), "a refused file is kept as it was");
        aside.deleteFile();
    }
    if (!written)
        return 0;
    fuzz::check(props.getStringForKey("fuzz") == value, "the written key reads back");
    for (std::size_t k = 0; k < std::size(kKeys); ++k)
        fuzz::check(props.getStringForKey(kKeys[k]) == before[k], "every other key reads as before");
    return 0;
}
