// Fuzz target "settings": the settings file as the settings store reads it, from a real file.
// Whatever the bytes, reading answers texts; a write of one key is possible unless the file is
// too large to take, and afterwards that key reads back as written and every key of the
// settings store reads as before. A file the reader refuses is kept aside, byte for byte.
//
// The store expands at most kExpandedCap bytes instead of the product's 4 MiB: the same reader
// and the same cap path, but a compressed bomb reaches that cap in a millisecond, not in a
// second for each of the eight reads an input makes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <juce_core/juce_core.h>

#include "fuzz/QLFuzzStorageSupport.h"
#include "fuzz/QLFuzzCheck.h"
#include "storage/QLAppPersistentProps.h"

using namespace quorlane;

namespace {

constexpr std::int64_t kExpandedCap = std::int64_t{16} << 10;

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
    static QLAppPersistentProps props(fuzz::kSettingsName, fuzz::kSettingsName, QLFileSystem::getDefault(), kExpandedCap);
    return props;
}

/** The file's pairs expanded (its count and texts), up to just past the cap: those of a plain
    file, or the zlib stream of a compressed one (what it yields before the stream breaks off).
    Keys the reader keeps take no more, save the NULs of a last text cut short. */
std::vector<char> expandedBody(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return {};
    if (std::memcmp(data, "CPRP", 4) != 0)
        return std::vector<char>(data + 4, data + size);
    juce::MemoryInputStream source(data + 4, size - 4, false);
    juce::GZIPDecompressorInputStream zipped(source);
    // Read in the reader's pieces: a stream that breaks off yields the same bytes.
    std::vector<char> body;
    std::vector<char> piece(std::size_t{1} << 16);
    for (int got; static_cast<std::int64_t>(body.size()) <= kExpandedCap
                  && (got = zipped.read(piece.data(), static_cast<int>(piece.size()))) > 0;)
        body.insert(body.end(), piece.data(), piece.data() + got);
    return body;
}

/** The pairs the body holds as the reader walks them: up to its count, while texts are left. */
std::int64_t pairsIn(const std::vector<char>& body)
{
    if (body.size() < 4)
        return 0;
    std::int32_t count = 0;
    std::memcpy(&count, body.data(), sizeof count);
    std::int64_t pairs = 0;
    for (std::size_t at = 4; count > 0 && at < body.size(); --count, ++pairs)
        for (int text = 0; text < 2 && at < body.size(); ++text)
        {
            while (at < body.size() && body[at] != 0)
                ++at;
            ++at;
        }
    return pairs;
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
    // Refused only when the file is too large to read, or what it holds and the new pair (its
    // texts, their NULs, and two NULs the reader may add to a last pair cut short) would be
    // beyond the expanded cap or the key cap.
    const std::int64_t pairBytes = 4 + value.getNumBytesAsUTF8() + 4;
    const std::vector<char> body = expandedBody(data, size);
    fuzz::check(written || static_cast<std::int64_t>(size) > QLAppPersistentProps::kMaxFileBytes
                    || static_cast<std::int64_t>(body.size()) + pairBytes > kExpandedCap
                    || pairsIn(body) >= QLAppPersistentProps::kMaxKeys,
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
