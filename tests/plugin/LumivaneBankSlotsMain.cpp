// ql_bank_slots BANK_LIST_FILE [BANK_FILE]: what the host tests need to name a listed bank's
// patch in a state block, read through the plug-in's own bank list (a state block names a bank
// by the id its list entry holds, not by anything in the bank file). With BANK_FILE, the bank is
// first added to the list (made when missing) unless the list holds it already, as the
// librarian adds a bank, so a plug-in that starts on these settings finds it listed. Then, for
// every listed bank: a line
// "bank <id as 32 hexadecimal digits, its 16 bytes in stored order> <bank file path>", then
// one line "<slot> <name>" per slot that holds a patch. Exit status 1 when the list cannot be
// read or the bank cannot be added. Without BANK_FILE the list is read from a copy, so the
// plug-in's own settings are left as they are.
//
// ql_bank_slots --demo-recipes: one line per patch of the demo bank with what its recipe says
// of it, tab-separated: "recipe", slot, kind (tone, keys, effect), pitch (none, held,
// firstNote), release in seconds, home key, phrase (melody, held, beat, audio), the knobs'
// effects joined by commas (changes, brighter, darker, louder, quieter, faster, deeper,
// longer, slides, smoother, varies, passes), the knobs' names joined by commas, name. The host tests judge each patch by it.
// For each patch with a pitch, a second line: "notes", slot, the lowest and the highest note (MIDI
// keys) it sounds over the keys its description names.
//
// ql_bank_slots --write-through BANK_FILE: writes a bank whose slot 0, "Input Through", passes
// host input channel 0 straight to the Output (a patch no bank ships, for measuring the
// plug-in's lag in a host), with the system's own patch and bank writers. Exit status 1 when
// it cannot be written.
//
// ql_bank_slots --fill-to-caps SETTINGS_FOLDER: fills a plug-in's settings folder up to the caps
// of its files, keeping what it lists: the bank list grows to the most banks a list holds with
// copies of one new bank, kLumivaneMaxPresets preset files are made and listed, and the settings
// file holds, besides the preset list, keys up to a few short of the most it may hold (room for
// the plug-in's own) with values that take it to its expanded cap. Prints what it made.
//
// The host tests build a JUCE of their own and link no project library, so they run this
// program instead of reading the list themselves.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/QLMetaData.h"
#include "core/QLString.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpOutput.h"
#include "plugin/LumivanePresetList.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLBankFileManager.h"
#include "tools/QLCraftedFiles.h"
#include "tools/QLBankWriter.h"
#include "tools/QLDemoPatches.h"
#include "tools/QLPatchBuilder.h"

namespace {

/** The name of the through bank's one patch. */
constexpr const char* kThroughPatchName = "Input Through";

int writeThroughBank(const char* path)
{
    quorlane::QLPatchBuilderSettings settings;
    quorlane::QLPatchBuilder patch(settings.get());
    const int out = patch.add(quorlane::QLOpOutput::kClassId);
    const int in = patch.add(quorlane::QLOpInput::kClassId);
    if (out < 0 || in < 0)
    {
        std::fprintf(stderr, "ql_bank_slots: the input or output operator is missing\n");
        return 1;
    }
    patch.connect(in, quorlane::QLOpInput::kOutSignal, out, quorlane::QLOpOutput::kInMono);
    quorlane::QLBankWriter bank("Through", "Lumivane tests");
    std::string error;
    if (!bank.addSlot(0, kThroughPatchName, "Host input channel 0 to the output, nothing between.", patch.tree())
        || !bank.write(juce::File(juce::String::fromUTF8(path)), error))
    {
        std::fprintf(stderr, "ql_bank_slots: %s could not be written: %s\n", path, error.c_str());
        return 1;
    }
    return 0;
}

int listDemoRecipes()
{
    using R = quorlane::QLDemoPatches;
    const char* const kinds[] = {"tone", "keys", "effect"};
    const char* const pitches[] = {"none", "held", "firstNote"};
    const char* const phrases[] = {"melody", "held", "beat", "audio"};
    const char* const effects[] = {"changes", "brighter", "darker", "louder", "quieter", "faster", "deeper", "longer",
                                   "slides", "smoother", "varies", "passes"};
    for (const R::Recipe& r : R::recipes())
    {
        std::string knobs, names;
        for (int k = 0; k < r.knobCount(); ++k)
        {
            if (k > 0)
            {
                knobs += ',';
                names += ',';
            }
            knobs += effects[static_cast<int>(r.knobs[k].effect)];
            names += r.knobs[k].name;
        }
        std::printf("recipe\t%d\t%s\t%s\t%.3f\t%d\t%s\t%s\t%s\t%s\n", r.slot, kinds[static_cast<int>(r.kind)],
                    pitches[static_cast<int>(r.pitch)], r.releaseSeconds, r.homeKey, phrases[static_cast<int>(r.phrase)],
                    knobs.empty() ? "-" : knobs.c_str(), names.empty() ? "-" : names.c_str(), r.name);
        if (r.notes.highest > 0)
            std::printf("notes\t%d\t%d\t%d\n", r.slot, r.notes.lowest, r.notes.highest);
    }
    return 0;
}

/** The plug-in's settings names (LumivaneController's). */
constexpr const char* kSettingsName = "Quorlane_Lumivane_1";
constexpr const char* kBankListName = "Lumivane_Banks.ql_bankmgr";
/** Keys left free in the settings file for the plug-in's own. */
constexpr int kKeysLeftFree = 8;

int fillToCaps(const char* path)
{
    using namespace quorlane;
    const juce::File folder(juce::String::fromUTF8(path));
    const juce::File list = folder.getChildFile(kBankListName);

    // The bank list: copies of one new bank after the banks listed already.
    int listedBefore = 0;
    {
        QLBankFileManager banks;
        banks.setAutosavePath(list.getFullPathName());
        banks.loadAll();
        listedBefore = banks.getFileCount();
    }
    const juce::File fillers = folder.getChildFile("filler banks");
    fillers.createDirectory();
    const juce::File first = fillers.getChildFile("Filler 0.ql_bnbank");
    try
    {
        QLBankFile bank;
        bank.createFile(first);
    }
    catch (...)
    {
        std::fprintf(stderr, "ql_bank_slots: %s could not be written\n", first.getFullPathName().toRawUTF8());
        return 1;
    }
    std::vector<juce::File> added{first};
    for (int i = 1; listedBefore + static_cast<int>(added.size()) < QLBankFileManager::kMaxBanks; ++i)
    {
        added.push_back(fillers.getChildFile("Filler " + juce::String(i) + ".ql_bnbank"));
        if (!first.copyFileTo(added.back()))
            return 1;
    }
    if (!ql_writeCraftedBankList(list, added, true))
        return 1;

    // The presets, each a record of zeros (listed, never applied here).
    std::vector<juce::File> presets;
    const juce::MemoryBlock record(320, true);
    for (int i = 0; i < kLumivaneMaxPresets; ++i)
    {
        presets.push_back(folder.getChildFile("Preset " + juce::String(i) + ".lumi_preset"));
        if (!presets.back().replaceWithData(record.getData(), record.getSize()))
            return 1;
    }
    const std::string presetList = lumivanePresetListText(presets).toStdString();

    // The settings file at its caps: as many keys as leave the plug-in room for its own, their
    // values filling what a settings file may hold expanded, with a margin for the plug-in's.
    std::vector<std::pair<std::string, std::string>> pairs{{"presets_list", presetList}, {"show_help_buttons", "0"}};
    const int fillerKeys = QLAppPersistentProps::kMaxKeys - kKeysLeftFree - static_cast<int>(pairs.size());
    const std::int64_t room = QLAppPersistentProps::kMaxExpandedBytes - (std::int64_t{1} << 16)
                              - static_cast<std::int64_t>(presetList.size()) - 64;
    const auto valueBytes = static_cast<std::size_t>(room / fillerKeys - 16);
    for (int k = 0; k < fillerKeys; ++k)
    {
        // Text of the kind settings hold (a folder, a colour map), which compresses as such does.
        std::string value = "/home/user/Music/Banks/" + std::to_string(k) + "/";
        while (value.size() < valueBytes)
            value += "colour=\"ff" + std::to_string(k % 97) + "a0c0\" ";
        value.resize(valueBytes);
        pairs.emplace_back("filler_" + std::to_string(k), value);
    }
    const juce::MemoryBlock bytes = ql_craftedSettingsBytes(pairs);
    const juce::File settings = folder.getChildFile(juce::String(kSettingsName) + ".props");
    if (!settings.replaceWithData(bytes.getData(), bytes.getSize()))
        return 1;
    std::printf("banks %d, presets %d, keys %zu, settings %zu bytes\n", QLBankFileManager::kMaxBanks,
                kLumivaneMaxPresets, pairs.size(), bytes.getSize());
    return 0;
}

std::string text(const quorlane::QLSmartPtr<quorlane::QLString>& s)
{
    if (!s || s->getStorage() == nullptr)
        return {};
    return std::string(s->getStorage(), (std::size_t) s->getLength());
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write-through")
        return writeThroughBank(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--demo-recipes")
        return listDemoRecipes();
    if (argc == 3 && std::string(argv[1]) == "--fill-to-caps")
        return fillToCaps(argv[2]);
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: ql_bank_slots BANK_LIST_FILE [BANK_FILE]\n"
                             "       ql_bank_slots --write-through BANK_FILE\n"
                             "       ql_bank_slots --demo-recipes\n"
                             "       ql_bank_slots --fill-to-caps SETTINGS_FOLDER\n");
        return 2;
    }
    const juce::File list(juce::String::fromUTF8(argv[1]));
    if (argc == 3)
    {
        const juce::File bankFile(juce::String::fromUTF8(argv[2]));
        try
        {
            quorlane::QLBankFileManager banks;
            banks.setAutosavePath(list.getFullPathName());
            banks.loadAll();
            bool listed = false;
            for (int b = 0; b < banks.getFileCount(); ++b)
                listed = listed || banks.getFile(b) == bankFile;
            if (!listed && !banks.insertFile(banks.getFileCount(), bankFile))
            {
                std::fprintf(stderr, "ql_bank_slots: %s could not be added\n", argv[2]);
                return 1;
            }
        }
        catch (...)
        {
            std::fprintf(stderr, "ql_bank_slots: %s could not be added\n", argv[2]);
            return 1;
        }
    }
    // A folder of its own, made at once (mkdtemp), so programs running side by side never share
    // one: the list's selection file is made beside the copy.
    std::string pattern = (juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getChildFile("ql_bank_slots_XXXXXX")
                               .getFullPathName())
                              .toStdString();
    const char* made = ::mkdtemp(pattern.data());
    const juce::File folder(made != nullptr ? juce::String::fromUTF8(made) : juce::String());
    const juce::File copy = folder.getChildFile(list.getFileName());
    if (made == nullptr || !list.existsAsFile() || !list.copyFileTo(copy))
    {
        std::fprintf(stderr, "ql_bank_slots: %s cannot be read\n", argv[1]);
        folder.deleteRecursively();
        return 1;
    }
    int status = 0;
    try
    {
        quorlane::QLBankFileManager banks;
        banks.setAutosavePath(copy.getFullPathName());
        banks.loadAll();
        for (int b = 0; b < banks.getFileCount(); ++b)
        {
            const quorlane::QLUniqueId listed = banks.getUniqueIdForBankAt(b);
            const std::uint8_t* id = listed.getBytes();
            std::printf("bank ");
            for (int i = 0; i < 16; ++i)
                std::printf("%02x", id[i]);
            std::printf(" %s\n", banks.getFile(b).getFullPathName().toRawUTF8());
            for (int slot = 0; slot < banks.getPatchCount(); ++slot)
            {
                if (banks.getBankPatchDataAt(b, slot).getSize() <= 1)
                    continue;   // an empty slot holds one zero byte
                const auto meta = banks.getPatchMetadataAtBank(b, slot);
                std::printf("%d %s\n", slot, meta ? text(meta->getName()).c_str() : "");
            }
        }
    }
    catch (...)
    {
        std::fprintf(stderr, "ql_bank_slots: %s cannot be read\n", argv[1]);
        status = 1;
    }
    folder.deleteRecursively();
    return status;
}
