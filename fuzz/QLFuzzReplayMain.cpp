// The driver that turns a fuzz target into a corpus-replay test when it is built with the
// normal compiler: it runs the target's seeds (made by the system's own writers), a fixed-seed
// set of their mutations, and every file in the folders or files named on the command line
// (inputs that once failed, kept as regression files). Any failure aborts the program.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/QLFuzzSeeds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target that sets up once before the first input defines it, as libFuzzer has it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// The target's name (its seeds' key), defined beside each replay program's target, so that this
// driver compiles once for all of them.
extern const char qlFuzzReplayTargetName[];

namespace {

constexpr int kMutationsPerSeed = 64;   // small: the replay runs in every sanitizer pass

void run(const std::vector<std::uint8_t>& input)
{
    // An exact-size heap copy, so AddressSanitizer sees any read past the input.
    std::vector<std::uint8_t> copy(input);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

std::vector<std::uint8_t> mutate(const std::vector<std::uint8_t>& seed, std::mt19937& random)
{
    std::vector<std::uint8_t> m(seed);
    switch (random() % 4)
    {
    case 0:   // truncate
        m.resize(m.empty() ? 0 : random() % m.size());
        break;
    case 1:   // flip bits
        for (int k = 0; k < 4 && !m.empty(); ++k)
            m[random() % m.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
    case 2:   // overwrite a 32-bit field with an extreme value
        if (m.size() >= 4)
        {
            static constexpr std::uint32_t kExtremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000};
            const std::uint32_t v = kExtremes[random() % std::size(kExtremes)];
            const std::size_t at = random() % (m.size() - 3);
            for (int b = 0; b < 4; ++b)
                m[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
        }
        break;
    default:   // duplicate a span
        if (!m.empty())
        {
            const std::size_t at = random() % m.size();
            const std::size_t n = std::min<std::size_t>(m.size() - at, 1 + random() % 64);
            const std::vector<std::uint8_t> span(m.begin() + static_cast<std::ptrdiff_t>(at),
                                                 m.begin() + static_cast<std::ptrdiff_t>(at + n));
            m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), span.begin(), span.end());
        }
        break;
    }
    return m;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}   // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<std::vector<std::uint8_t>> seeds = quorlane::fuzz::seedsFor(qlFuzzReplayTargetName);
    if (seeds.empty())
    {
        std::fprintf(stderr, "no seeds for fuzz target %s\n", qlFuzzReplayTargetName);
        return 1;
    }
    long inputs = 0;
    std::mt19937 random(16);
    for (const auto& seed : seeds)
    {
        run(seed);
        ++inputs;
        for (int k = 0; k < kMutationsPerSeed; ++k, ++inputs)
            run(mutate(seed, random));
    }
    for (int a = 1; a < argc; ++a)
    {
        const std::filesystem::path path(argv[a]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path))
        {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file() && entry.path().extension() != ".xz")   // replayed from its expanded copy
                    files.push_back(entry.path());
        }
        else if (std::filesystem::exists(path))
        {
            files.push_back(path);
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
        {
            run(readFile(file));
            ++inputs;
        }
    }
    std::printf("%s: %ld inputs replayed\n", qlFuzzReplayTargetName, inputs);
    return 0;
}
