#pragma once
// Helpers the bank file manager's files share (QLBankFileManager*.cpp); for those files only.

#include <cstdint>

#include <juce_core/juce_core.h>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"

namespace quorlane::bank_file_manager {

using Chunk = QLSmartPtr<QLRiffPacker>;

/** A message for the user: the librarian's text, then the file's full path and the cause on
    lines of their own, so that two banks of one name or a file in an unexpected place can be
    told apart. */
juce::String naming(const juce::String& message, const juce::File& file, const juce::String& cause);

/** Why a listed file cannot be opened as a file, in the user's words. */
juce::String unopenableCause(const juce::File& file);

/** True when a bank file that is there may not be changed: it is marked read-only (no write
    permission for anyone, which holds even for an administrator, who could otherwise replace
    it), or the user may not write it or the folder its new version is renamed into. */
bool isReadOnlyFile(const juce::File& file);

Chunk parseTree(const juce::MemoryBlock& bytes, bool verify);

/** The message of a bank list that is, or would be, longer than it may be. */
extern const char* const kListFull;
/** The cause beside it: how many banks the list names and how many it may. */
juce::String listFullCause(std::int64_t banks);
/** The cause of a bank list file, or one to be written, that is larger than it may be. */
juce::String listTooLargeCause(std::int64_t bytes);

}   // namespace quorlane::bank_file_manager
