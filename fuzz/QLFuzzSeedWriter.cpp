// Writes a fuzz target's seed inputs into a corpus folder, one file per seed (seed-0, seed-1,
// ...), for scripts/fuzz: ql_fuzz_seed_writer <target> <folder>.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/QLFuzzSeeds.h"

// Asks seedsFor for the seed inputs of the target named by the first argument and writes each one,
// as given, to its own file seed-0, seed-1 and so on in the folder named by the second. It creates
// the folder first and truncates any file of the same name. A wrong argument count exits with 2. A
// target with no seeds (an unknown name gives none) exits with 1, and so does a failed write,
// which leaves the seeds already written in place. On success it prints how many seeds it wrote.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <target> <folder>\n", argv[0]);
        return 2;
    }
    const auto seeds = quorlane::fuzz::seedsFor(argv[1]);
    if (seeds.empty())
    {
        std::fprintf(stderr, "no seeds for target %s\n", argv[1]);
        return 1;
    }
    const std::filesystem::path folder(argv[2]);
    std::filesystem::create_directories(folder);
    for (std::size_t k = 0; k < seeds.size(); ++k)
    {
        std::ofstream out(folder / ("seed-" + std::to_string(k)), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[k].data()), static_cast<std::streamsize>(seeds[k].size()));
        if (!out)
        {
            std::fprintf(stderr, "cannot write %s\n", (folder / ("seed-" + std::to_string(k))).c_str());
            return 1;
        }
    }
    std::printf("%zu seeds for %s in %s\n", seeds.size(), argv[1], folder.c_str());
    return 0;
}
