// The bank file manager opening a bank: refusing files that are no banks or too old, offering
// the repair of a damaged one, taking the file's own id, and telling the user once what went wrong.

#include "storage/QLBankFileManager.h"

#include "core/QLException.h"
#include "storage/QLBankFileManagerSupport.h"
#include "storage/QLPrompter.h"

namespace quorlane {

using namespace bank_file_manager;

namespace {

// The oldest bank version read: 1.0.0.
constexpr std::int64_t kOldestBankVersion = 100000;

const char* const kNotABank = "Error:  Not a bank file.";
const char* const kIncompatible = "Error:  Incompatible version.";
const char* const kNoStream = "No input stream.  File moved?";
const char* const kRepairNotAsked = "The bank file is damaged and could not be repaired yet.";
const char* const kNotRepaired = "The bank file is damaged and was not repaired.";
const char* const kRepairFailed = "The bank file is damaged and could not be repaired.";
const char* const kDamaged = "The bank file is damaged and was not loaded.";

}   // namespace

//==== opening banks ====

QLBankFileManager::OpenOutcome QLBankFileManager::open(QLBankFile_wrapper& entry, Problem& problem)
{
    // The header and table alone first: a file that is not a bank, or too old, is refused
    // before the bank's own load could offer to repair (and so write into) it.
    QLFilePacker peek(*files);
    const std::int32_t peeked = peek.loadFile(entry.file, 0);
    if (peeked == QLRESULT_NOT_FOUND || peeked == QLRESULT_NO_STREAM)
    {
        problem = {kNoStream, unopenableCause(entry.file)};
        return OpenOutcome::kMissing;
    }
    // A bank's header over a table that is cut off or damaged is a damaged bank: its own load
    // below offers the repair.
    const bool bankHeader = peek.getHeaderMagic() == QLBankFile::kMagic;
    if (peeked == QLRESULT_OK ? peek.getMagicNumber() != QLBankFile::kMagic : !bankHeader)
    {
        problem = {kNotABank, peek.getLoadProblem() == QLFilePacker::LoadProblem::kNoHeader
                                  ? "It is too short to be a bank file."
                                  : "It is another kind of file."};
        return OpenOutcome::kRefused;
    }
    const QLVersion version = peeked == QLRESULT_OK ? peek.getVersion() : peek.getHeaderVersion();
    if (ql_versionNumber(version.major, version.minor, version.patch) < kOldestBankVersion)
    {
        problem = {kIncompatible, juce::String("It was written by version ") + juce::String(version.major) + "."
                                      + juce::String(version.minor) + "." + juce::String(version.patch)
                                      + ", older than 1.0.0."};
        return OpenOutcome::kRefused;
    }
    peek.unloadFile();

    const std::int32_t loaded = entry.bank.loadFile(entry.file, 1);
    if (loaded == QLRESULT_NOT_FOUND || loaded == QLRESULT_NO_STREAM)
    {
        problem = {kNoStream, unopenableCause(entry.file)};
        return OpenOutcome::kMissing;
    }
    if (loaded == QLRESULT_NOT_READY)
    {
        problem = {kRepairNotAsked, entry.bank.getDamage()};
        return OpenOutcome::kUnasked;
    }
    if (loaded != QLRESULT_OK)
    {
        // Damaged beyond what a repair mends (bytes that fail their checksum, nothing left to
        // keep), or the repair was declined or could not be written: nothing is loaded.
        juce::String cause = entry.bank.getDamage();
        if (loaded == QLRESULT_FAILED && isReadOnlyFile(entry.file))
            cause += "  It is read-only.";
        problem = {loaded == QLRESULT_DECLINED   ? kNotRepaired
                   : loaded == QLRESULT_BAD_DATA ? kDamaged
                                                 : kRepairFailed,
                   cause};
        return OpenOutcome::kRefused;
    }
    try
    {
        entry.metadata = entry.bank.getBankMetadata();
    }
    catch (const QLException&)
    {
        entry.bank.unloadFile();
        problem = {kNoStream, unopenableCause(entry.file)};
        return OpenOutcome::kMissing;
    }
    entry.missing = false;
    entry.reportedCause.clear();
    entry.cause.clear();
    return OpenOutcome::kOpened;
}

void QLBankFileManager::adoptFileId(QLBankFile_wrapper& entry) const
{
    // The bank is known by its file's own id, so every list that adds the file names it alike: a
    // session or preset made on one machine finds the bank on another. A file without an id, or
    // with the id of a bank already listed (a copy of its file), keeps the fresh random one.
    if (!entry.metadata)
        return;
    const QLUniqueId& own = entry.metadata->getId();
    QLUniqueId none;
    none.nullify();
    if (own.isEqualTo(none) || getIndexForBankWithId(own) >= 0)
        return;
    entry.id = own;
}

QLBankFileManager::OpenOutcome QLBankFileManager::refresh(QLBankFile_wrapper& entry, Problem& problem)
{
    // The cached metadata may hold edits not yet saved into the file: it stays, unless the
    // bank was missing and its file is back, whose metadata is then the newer.
    if (entry.opening)
    {
        problem = {kRepairNotAsked, {}};
        return OpenOutcome::kUnasked;
    }
    const QLSmartPtr<QLMetaData> cached = entry.metadata;
    const bool wasMissing = entry.missing;
    struct Opening
    {
        bool& flag;
        explicit Opening(bool& f) : flag(f) { flag = true; }
        ~Opening() { flag = false; }
    };
    OpenOutcome outcome;
    {
        const Opening guard(entry.opening);
        outcome = open(entry, problem);
    }
    if (outcome != OpenOutcome::kOpened)
    {
        entry.bank.unloadFile();
        entry.missing = true;
        if (problem.cause.isNotEmpty())
            entry.cause = problem.cause;
    }
    if (cached && (outcome != OpenOutcome::kOpened || !wasMissing))
        entry.metadata = cached;
    return outcome;
}

bool QLBankFileManager::tellOnce(QLBankFile_wrapper& entry, const juce::String& title, const Problem& problem)
{
    // A bank that stays unreadable is reported once, not at every click that reads it again.
    if (problem.cause == entry.reportedCause && problem.cause.isNotEmpty())
        return false;
    if (!QLPrompter::tell(title, naming(problem.message, entry.file, problem.cause)))
        return false;
    entry.reportedCause = problem.cause;
    return true;
}

bool QLBankFileManager::refresh(QLBankFile_wrapper& entry)
{
    Problem problem;
    return refresh(entry, problem) == OpenOutcome::kOpened;
}

}   // namespace quorlane
