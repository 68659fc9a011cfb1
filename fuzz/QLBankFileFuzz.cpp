// Fuzz target "bank": a bank file read from a real file, with a user who answers "Yes" to the
// repair question. Whatever the bytes, opening answers a code; a bank that opens reads all its
// metadata and slots; a repaired bank opens again as intact without a question, and the
// repair lost no compartment of the file; a file whose bytes fail their checksum is refused
// unasked and left as it was.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/QLException.h"
#include "fuzz/QLFuzzStorageSupport.h"
#include "fuzz/QLFuzzCheck.h"
#include "storage/QLBankFile.h"
#include "storage/QLPrompter.h"

using namespace quorlane;

namespace {

/** Answers every question "Yes" and counts them. */
class YesPrompter : public QLPrompter
{
public:
    bool askYesNo(const juce::String&, const juce::String&) override
    {
        ++questions;
        return true;
    }
    void notify(const juce::String&, const juce::String&) override {}
    int questions = 0;
};

const fuzz::ScratchFolder& scratch()
{
    static const fuzz::ScratchFolder folder;
    return folder;
}

int countOf(QLFilePacker& packer, std::uint32_t key)
{
    int n = 0;
    packer.getCompartmentCount(key, n);
    return n;
}

/** All compartments of a bank's keys and the surplus keys. */
int compartmentsOf(QLFilePacker& packer)
{
    int n = 0;
    for (const std::uint32_t key : {QLBankFile::kKeyBankMetadata, QLBankFile::kKeyPatchMetadata, QLBankFile::kKeyPatchData,
                                    QLBankFile::kKeySurplusBankMetadata, QLBankFile::kKeySurplusPatchMetadata,
                                    QLBankFile::kKeySurplusPatchData})
        n += countOf(packer, key);
    return n;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static YesPrompter prompter;
    static QLPrompter* const previous = QLPrompter::install(&prompter);
    (void) previous;

    const juce::File file = scratch().file("fuzzed.ql_bnbank");
    fuzz::check(QLFileSystem::getDefault().replaceWithData(file, data, size), "the input is written");

    int compartmentsBefore = -1;
    bool checksumFails = false;
    {
        QLFilePacker raw;
        if (raw.loadFile(file, 1) == QLRESULT_OK)
            compartmentsBefore = compartmentsOf(raw);
        checksumFails = raw.getLoadProblem() == QLFilePacker::LoadProblem::kChecksum;
    }

    prompter.questions = 0;
    QLBankFile bank;
    const std::int32_t loaded = bank.loadFile(file, 1);
    fuzz::check(loaded == QLRESULT_OK || loaded == QLRESULT_BAD_DATA || loaded == QLRESULT_FAILED,
                "a bank opens, is bad data, or its repair could not be written");
    fuzz::check(prompter.questions <= 1, "one question at most");
    if (checksumFails)
    {
        // Bytes that fail their checksum are never repaired: that would give them a checksum
        // that matches.
        fuzz::check(loaded == QLRESULT_BAD_DATA && prompter.questions == 0, "a checksum mismatch is refused unasked");
        juce::MemoryBlock after;
        fuzz::check(file.loadFileAsData(after) && after.getSize() == size
                        && (size == 0 || std::memcmp(after.getData(), data, size) == 0),
                    "a file refused for its checksum is left as it was");
    }
    if (loaded != QLRESULT_OK)
        return 0;

    try
    {
        bank.getBankMetadata();
        for (int i = 0; i < QLBankFile::kPatchCount; ++i)
        {
            bank.getPatchMetadata(i);
            bank.getPatchData(i);
        }
    }
    catch (const QLException&)
    {
        fuzz::check(false, "an open bank reads");
    }
    fuzz::check(countOf(bank, QLBankFile::kKeyBankMetadata) == 1
                    && countOf(bank, QLBankFile::kKeyPatchMetadata) == QLBankFile::kPatchCount
                    && countOf(bank, QLBankFile::kKeyPatchData) == QLBankFile::kPatchCount,
                "an open bank is intact");

    prompter.questions = 0;
    QLBankFile again;
    fuzz::check(again.loadFile(file, 1) == QLRESULT_OK && prompter.questions == 0,
                "an open bank opens again without a question");
    fuzz::check(compartmentsOf(again) >= compartmentsBefore, "no compartment was lost");
    return 0;
}
