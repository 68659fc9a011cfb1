// Writes the large regression inputs of the fuzz targets, which would take megabytes in the
// repository, into a regression folder of the build: ql_fuzz_regression_writer <kind> <count>
// <file>, where kind is
//   banklist        a bank list naming count banks whose files are gone
//   settings        a settings file of count keys "key_0" ...
//   settings-short  a settings file of count keys as short as keys can be
//   bank            a bank of count compartments, the surplus beyond its own 129 slot data
// Each once took time that grew with the square of count (or more) to read or repair.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "storage/QLFileLock.h"
#include "tools/QLCraftedFiles.h"

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s banklist|settings|settings-short|bank <count> <file>\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const int count = std::atoi(argv[2]);
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]);
    file.getParentDirectory().createDirectory();
    bool written = false;
    if (kind == "banklist")
    {
        std::vector<juce::File> gone;
        for (int i = 0; i < count; ++i)
            gone.push_back(juce::File("/nonexistent/ql_fuzz_gone/bank_" + juce::String(i) + ".ql_bnbank"));
        written = quorlane::ql_writeCraftedBankList(file, gone);
    }
    else if (kind == "settings" || kind == "settings-short")
    {
        const juce::MemoryBlock bytes = quorlane::ql_craftedSettingsBytes(count, 0, kind == "settings-short");
        written = file.replaceWithData(bytes.getData(), bytes.getSize());
    }
    else if (kind == "bank")
    {
        written = quorlane::ql_writeCraftedBank(file, count);
        // The writer's lock file would be replayed as an input of its own.
        quorlane::QLFileLock::lockFileOf(file).deleteFile();
    }
    if (!written)
    {
        std::fprintf(stderr, "could not write %s %d into %s\n", kind.c_str(), count, file.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
