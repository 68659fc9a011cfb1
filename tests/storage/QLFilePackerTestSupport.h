#pragma once
// Helpers of the compartment file tests: files built by the packer itself, and the raw
// reading and patching of a file's bytes to damage it on purpose.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/QLTypes.h"
#include "storage/QLFilePacker.h"

namespace quorlane {

inline constexpr std::uint32_t kTestMagic = ql_fourcc("test");
inline constexpr std::uint32_t kKeyA = ql_fourcc("abcd");
inline constexpr std::uint32_t kKeyB = ql_fourcc("wxyz");

inline juce::MemoryBlock blockOf(const std::string& text)
{
    return juce::MemoryBlock(text.data(), text.size());
}

inline std::string textOf(const juce::MemoryBlock& block)
{
    return block.getSize() == 0 ? std::string() : std::string(static_cast<const char*>(block.getData()), block.getSize());
}

/** One compartment to build: key and contents (type 1). */
using QLTestCompartment = std::pair<std::uint32_t, std::string>;

/** Creates file with the test magic and inserts the compartments in order, each at the end;
    every step must succeed. */
inline void buildCompartmentFile(QLFilePacker& packer, const juce::File& file, const std::vector<QLTestCompartment>& items)
{
    ASSERT_EQ(packer.createFile(file, kTestMagic), QLRESULT_OK);
    for (const QLTestCompartment& item : items)
    {
        int count = 0;
        packer.getCompartmentCount(item.first, count);
        ASSERT_EQ(packer.insertMemoryBlock(item.first, count, blockOf(item.second)), QLRESULT_OK);
    }
}

/** The text of the index-th compartment with the key, or "<code>" when it cannot be read. */
inline std::string compartmentText(QLFilePacker& packer, std::uint32_t key, int index)
{
    juce::MemoryBlock block;
    const std::int32_t result = packer.getCompartmentAsBlock(key, index, block);
    if (result == QLRESULT_OK)
        return textOf(block);
    std::string code = std::to_string(result);   // appended, not prefixed: GCC 12 warns falsely on "<" + string
    code.insert(code.begin(), '<');
    code.push_back('>');
    return code;
}

/** Equal byte strings; on a difference says where, without printing the whole file. */
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << at;
}

//==== raw bytes ====
template <class T>
T rawAt(const std::string& bytes, std::size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <class T>
void putAt(std::string& bytes, std::size_t offset, T value)
{
    ASSERT_LE(offset + sizeof(T), bytes.size());
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

/** Header fields by offset. */
inline constexpr std::size_t kAtChecksum = 0;
inline constexpr std::size_t kAtMagic = 4;
inline constexpr std::size_t kAtTableOffset = 8;
inline constexpr std::size_t kAtVersion = 16;
inline constexpr std::size_t kAtCount = 32;
inline constexpr std::size_t kAtReserved = 36;

/** The table as the file stores it, read from the raw bytes. */
inline std::vector<QLFilePacker::ql_file_compartment> rawTable(const std::string& bytes)
{
    const auto offset = rawAt<std::uint64_t>(bytes, kAtTableOffset);
    const auto count = rawAt<std::int32_t>(bytes, kAtCount);
    std::vector<QLFilePacker::ql_file_compartment> table;
    for (std::int32_t i = 0; i < count; ++i)
        table.push_back(rawAt<QLFilePacker::ql_file_compartment>(bytes, offset + static_cast<std::size_t>(i) * 24));
    return table;
}

/** Where entry i of the table lies in the raw bytes. */
inline std::size_t rawEntryAt(const std::string& bytes, int i)
{
    return static_cast<std::size_t>(rawAt<std::uint64_t>(bytes, kAtTableOffset)) + static_cast<std::size_t>(i) * 24;
}

/** Stores the checksum of the bytes as they are now, so that only the damage a test made on
    purpose is left to find. */
inline void refreshChecksum(std::string& bytes)
{
    putAt<std::uint32_t>(bytes, kAtChecksum,
                         QLFilePacker::computeChecksum(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4,
                                                       bytes.size() - 4));
}

}   // namespace quorlane
