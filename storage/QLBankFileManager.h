#pragma once
// The list of bank files the user has added to the librarian, with its state file, its backup
// and the selection file.

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLMetaData.h"
#include "core/QLSmartPtr.h"
#include "core/QLUniqueId.h"
#include "core/QLVector.h"
#include "storage/QLBankFile.h"
#include "storage/QLFileSystem.h"

namespace quorlane {

/** The bank list: every bank the user added, kept open as a QLBankFile with its cached
    metadata, a unique id and a selected flag; while exactly one bank is selected, a mirror of
    that bank's 64 slots (metadata, selected flag, loaded flag).

    Files (integers little-endian):
    - the bank list file (setAutosavePath): a chunk tree packed with its checksum, root 'bmgr',
      one 'bank' per bank in list order, each holding 'uuid' (the id's chunk), 'path' (the full
      path as a string chunk, UTF-8), 'meta' (the cached bank metadata) and 'selc' (1 byte, the
      selected flag). Every save first copies a good list file to the backup, its full path
      plus "_bak", and a damaged list file is never copied there, so the backup always holds
      the last good list;
    - the selection file, the list file's sibling "ql_bank_patch_selection.txt": two int32, the
      index of the single selected bank and of the single selected slot, each -1 for none.
    Both are replaced whole through QLFileSystem::replaceWithData, under the file's lock
    (QLFileLock; the list's lock also covers its backup): a failed write leaves the old file and
    is reported. Another program (the Standalone program and a host, two hosts) may keep the
    same list: a save merges this list's changes into the file as that program left it
    (saveAll), so neither loses the other's banks.

    The bank id names a bank in host sessions and preset files (with a slot index), so it never
    changes while the bank is listed, metadata writes included.

    A bank whose file cannot be found (moved, on a volume not mounted yet) stays in the list,
    marked missing, with the path, id, metadata and flag the list file gave it; it is opened
    again as soon as its file is back (at the next load, or when it is selected or read). Only
    a file that is there and is no usable bank (damaged beyond repair, repair declined, another
    kind of file, older than 1.0.0) is left out of the list. A damaged bank whose repair
    question cannot be asked now (the list is read before the window is up, on a host thread,
    or without a display) is no refusal either: it stays in the list the same way, unchanged
    on disk, and is asked about again when it is next opened (reopenMissing, a selection, a
    read) where a question can be asked.

    Another plug-in instance may rewrite a bank file at any time, so a bank is opened afresh
    (its table read again) before its slots are read or its metadata is written.

    Problems are reported through QLPrompter (notices and one question); the texts are the
    librarian's, each followed by the bank file's full path and the cause: missing, a folder,
    not a regular file, unreadable (permission denied), another kind of file, too old, damaged
    (how, and what a repair keeps), read-only. A bank that cannot be opened is reported once
    for its cause: at start-up in one notice naming every such bank (kept until the window can
    show it, see reopenMissing), or when it is first found so; clicking it again shows its
    slots empty without a word.

    Threads: the message thread only; all file access is synchronous. Everything
    allocates. */
class QLBankFileManager
{
public:
    /** One listed bank. */
    class QLBankFile_wrapper
    {
    public:
        /** A closed bank on the file operations of files (borrowed), not selected, a fresh
            random id. */
        explicit QLBankFile_wrapper(QLFileSystem& files);
        virtual ~QLBankFile_wrapper();
        QLBankFile_wrapper(const QLBankFile_wrapper&) = delete;
        QLBankFile_wrapper& operator=(const QLBankFile_wrapper&) = delete;

        /** The bank's metadata as read when the bank was added or opened (or, for a missing
            bank, as the list file kept it); the metadata editor edits it in place. */
        QLSmartPtr<QLMetaData> metadata;
        std::uint8_t selected = 0;
        QLBankFile bank;
        QLUniqueId id;
        /** The listed file (the bank's path also while it is missing). */
        juce::File file;
        /** True while the file cannot be found or opened. */
        bool missing = false;
        /** True while the bank is being opened: its repair question may be up, and what runs
            in that question's message loop must not open it (and ask) once more. */
        bool opening = false;
        /** Why the bank could not be opened, as last reported to the user (or named in the
            start-up notice); cleared when it opens. The same cause is not reported again. */
        juce::String reportedCause;
        /** Why the bank could not be opened the last time it was tried; "" once it opens. */
        juce::String cause;
    };

    /** One slot of the single selected bank. */
    class QLPatch_wrapper
    {
    public:
        QLPatch_wrapper() = default;
        virtual ~QLPatch_wrapper();

        QLSmartPtr<QLMetaData> metadata;
        std::uint8_t selected = 0;
        /** 1 when the slot's 'pdat' holds more than 1 byte. */
        std::uint8_t loaded = 0;
    };

    /** Slots per bank. */
    static constexpr int kPatchCount = QLBankFile::kPatchCount;
    /** The most banks a bank list holds: far more than anyone adds by hand, and few enough
        that a plug-in opening every one of them at its start (each read and checked whole, a
        few milliseconds for a bank of the demo bank's size) is ready within a second. A list
        file naming more is refused whole (loadAll), and nothing makes the list longer. */
    static constexpr int kMaxBanks = 256;
    /** The largest bank list file read or written: 256 banks with a picture each (a bank's
        picture is about 50 KiB) take 13 MiB. A larger file is refused whole, as one naming too
        many banks is. */
    static constexpr std::int64_t kMaxListFileBytes = std::int64_t{32} << 20;
    /** The selection file's name, beside the bank list file. */
    static constexpr const char* kSelectionFileName = "ql_bank_patch_selection.txt";

    /** No files, no banks, 64 empty slots; the file operations of files (borrowed; must outlive
        the manager). Touches no file. Message thread. Allocates. */
    explicit QLBankFileManager(QLFileSystem& files = QLFileSystem::getDefault());
    virtual ~QLBankFileManager();
    QLBankFileManager(const QLBankFileManager&) = delete;
    QLBankFileManager& operator=(const QLBankFileManager&) = delete;

    //==== setup and persistence ====
    /** The bank list file becomes path (absolute) and the selection file its sibling
        kSelectionFileName, which is created empty when missing. Answers 1.
        Message thread. Allocates. */
    int setAutosavePath(const juce::String& path);
    /** Carries an older bank list file over: when the bank list file does not exist and
        oldListFile does, the old file's bytes become the bank list file (the old file stays).
        True when the list was copied. Call between setAutosavePath and loadAll.
        Message thread. Allocates. */
    bool migrateFrom(const juce::File& oldListFile);
    /** Rebuilds the bank list from the bank list file (the slots are rebuilt only when the
        single selected bank changes). No file: an empty one is created, true. A file that
        cannot be read: notice "Bank Librarian", true. An empty file: true. A damaged file
        (not a checksummed 'bmgr' tree) asks "Load Banks Failure" whether to purge it: "Yes"
        empties it and saves the empty list, "No" (and no answer) leaves it and its backup
        untouched; both then notice "Some bank files failed to load." and answer false. A list
        file naming more than kMaxBanks banks, or larger than kMaxListFileBytes, is refused as
        it is: no bank is loaded, the file
        and its backup are left untouched, the notice "Bank Librarian" names the file and says
        why, and the answer is false (a later save, which would keep its banks, is refused too).
        When a
        listed bank is missing or no usable bank, the others load, the list is saved, the same
        notice is shown, naming each such bank and its cause, and the answer is false; a
        missing bank and a damaged one nobody could be asked about stay listed (see
        reopenMissing; the damaged one is asked about then instead of named). Otherwise true.
        Message thread (questions and notices wait for the user). Allocates. */
    bool loadAll();
    /** First shows loadAll's notice when nobody could be shown it then (the list is read
        before the window is up). Then opens again every listed bank marked missing: a file
        that is back is opened, a damaged
        bank's repair question is asked now that it can be. A bank whose repair is declined now
        (or whose file has become something else than a bank, or is damaged beyond repair)
        leaves the list, which is then saved, and the notice "Some bank files failed to load."
        names each such bank and its cause, as at loadAll; banks still missing or still not
        asked stay. The
        slots are rebuilt when the single selected bank was among them. True when any bank was
        opened or left. Message thread (questions and notices wait for the user). Allocates. */
    bool reopenMissing();
    /** Writes the bank list file (missing banks included), merged with what other programs
        wrote into it since this list last read or wrote it: under the file's lock the file is
        read again, and only this list's changes are applied to it. Banks another program
        added stay in the file (where it put them, though not in this list until the next
        loadAll); banks another program removed stay out of it (while this list still shows
        them); banks this list added or removed are added (after the bank before them here) or
        removed; the banks of this list that the file holds take this list's order when this
        list changed their order, and this list's flags where it changed them.
        A list file that holds no list (empty, damaged) is replaced by this list. False, with a
        notice, when the list file does not exist, is not writable, its lock could not be had,
        the merged list would name more than kMaxBanks banks or be larger than kMaxListFileBytes,
        or the list file is larger than that (the notice names the file), or the
        write failed (the file and its backup are then as they were), or when a bank's file has gone
        missing since it was last seen ("Bank state mismatch"; the list is written all the
        same). Otherwise true. Message thread (a notice waits for the user). Allocates. */
    bool saveAll();
    /** The selection file's bank and slot, and 1. Both -1 and 19 when there is no selection:
        the file is missing, cannot be opened, holds fewer than 8 bytes, or names a bank beyond
        the list or a slot beyond 63 (or below -1). Message thread. Allocates. */
    int getGlobalPatchSelected(int* bank, int* slot) const;
    /** Deletes the selection file. Message thread. Allocates. */
    void clearGlobalSelect();

    //==== banks ====
    /** Adds the bank of file at index (limited to 0 and the count), creating a new bank file
        first when the file does not exist, then saves the list and answers saveAll's result.
        A file that is no bank, older than 1.0.0, damaged with the repair declined, or cannot be
        created leaves the list unchanged: the slots are rebuilt, the notice "Bank Load Failure"
        gives the reason, and the answer is false. So does a list that holds kMaxBanks banks
        already: nothing is opened or created, and the notice names the bank list file. The file's magic and version are checked
        before any repair is offered.
        Message thread (questions and notices wait for the user). Allocates. */
    bool insertFile(int index, const juce::File& file);
    /** Creates a bank file with 64 empty slots whose bank metadata is named after the file
        (without extension), with an empty author and description and the current date.
        Answers 1. Throws QLException 12 or 13 when the bank cannot be written.
        Message thread. Allocates. */
    int createNewBankFile(const juce::File& file);
    /** Removes bank i from the list (the file stays on disk) and saves the list: saveAll's
        result, or false (after saving) for an i outside the list.
        Message thread (a notice waits for the user). Allocates. */
    bool deleteFile(int i);
    /** |n| passes (at most the bank count): n < 0 moves every selected bank one place towards
        the start per pass, past the unselected bank before it; n > 0 towards the end. Then
        saveAll's result. Message thread (a notice waits for the user). Allocates. */
    bool moveSelectedBanks(int n);
    /** The number of listed banks. Message thread. Never allocates. */
    int getFileCount() const;
    /** Bank i's file (the missing file's path too); the non-existent file outside the list.
        Message thread. Allocates. */
    juce::File getFile(int i) const;
    /** Bank i's cached metadata (shared), or an empty pointer outside the list.
        Message thread. Never allocates. */
    QLSmartPtr<QLMetaData> getBankMetadata(int i) const;
    /** True when a listed bank's file equals file. Message thread. Never allocates. */
    bool getBankFileLoaded(const juce::File& file) const;
    /** True when bank i is in the list but its file cannot be found or opened.
        Message thread. Never allocates. */
    bool getBankMissing(int i) const;
    /** Why bank i, marked missing, could not be opened the last time it was tried, in the
        user's words; "" for a bank that opens or outside the list. Message thread. Allocates. */
    juce::String getBankProblem(int i) const;
    /** Bank i's id; a fresh random id outside the list. Message thread. Never allocates. */
    QLUniqueId getUniqueIdForBankAt(int i) const;
    /** The first index whose id equals id, -1 when none. Message thread. Never allocates. */
    int getIndexForBankWithId(const QLUniqueId& id) const;
    /** Writes bank i's cached metadata into its file; true when it is there. False outside the
        list, for a missing bank (reported once), a read-only one or when the write failed (the
        file is then as it was), each but the first with the notice "File I/O Exception".
        Message thread (questions and notices wait for the user). Allocates. */
    bool saveBank(int i);
    /** True when bank i's file is there and may not be changed: marked read-only (no write
        permission for anyone), or not writable by this user, or in a folder this user may not
        write, or protected (protectFile). Metadata edits of such a bank are refused with a
        notice that says so. Message thread. Allocates. */
    bool getBankReadOnly(int i) const;
    /** Marks file as never to be changed here, whatever its permissions: a bank installed with
        the program, which may be listed in place of the user's own copy of it. Edits of it are
        refused as those of a read-only file. Message thread. Allocates. */
    void protectFile(const juce::File& file);

    //==== selection ====
    /** The number of selected banks; *single (when given) becomes the index of the first
        selected bank, and -1 as soon as a second is found; unchanged when none is selected.
        Message thread. Never allocates. */
    int getSelectedBankCount(int* single) const;
    /** Bank i's flag (0 outside the list). Message thread. Never allocates. */
    std::uint8_t getBankSelected(int i) const;
    /** Sets bank i's flag (nothing outside the list) and rebuilds the slots when force is set
        or the single selected bank changed.
        Message thread (questions and notices wait for the user). Allocates. */
    void setSelectedBank(int i, std::uint8_t selected, std::uint8_t force);
    /** Clears every bank's flag, deletes the selection file, rebuilds the slots.
        Message thread (questions and notices wait for the user). Allocates. */
    void clearBankSelection();
    /** 64. Any thread. Never allocates. */
    int getPatchCount() const { return kPatchCount; }
    /** Slot i's flags; 0 outside 0 to 63 or when not exactly one bank is selected.
        Message thread. Never allocates. */
    std::uint8_t getPatchLoaded(int i) const;
    std::uint8_t getPatchSelected(int i) const;
    /** The number of selected slots (0 when not exactly one bank is selected); *single as for
        banks. Message thread. Never allocates. */
    int getSelectedPatchCount(int* single) const;
    /** With exactly one bank selected, sets slot i's flag (i in 0 to 63); then rewrites the
        selection file with the single selected bank and slot (each -1 for none).
        Message thread. Allocates. */
    void setSelectedPatch(int i, std::uint8_t selected);
    /** Clears every slot's flag and deletes the selection file. Message thread. Allocates. */
    void clearPatchSelection();
    /** The first slot whose loaded flag is 0; 64 when none. Message thread. Never allocates. */
    int getFirstEmptyItem() const;

    //==== slot contents ====
    /** With exactly one bank selected, slot i's metadata (shared, not a copy), force-locked
        first when the bank's metadata is locked; otherwise an empty pointer.
        Message thread. Never allocates. */
    QLSmartPtr<QLMetaData> getPatchMetadataAt(int i);
    /** The slot's metadata read afresh from bank's file; an empty pointer outside the list or
        when the file cannot be read. Message thread (questions and notices wait for the user).
        Allocates. */
    QLSmartPtr<QLMetaData> getPatchMetadataAtBank(int bank, int slot);
    /** Writes metadata into slot i of the single selected bank: 19 when not exactly one bank
        is selected; 9 for a slot outside 0 to 63 or an empty pointer; 9 with the notice "File
        I/O Exception" when the bank is read-only (getBankReadOnly; nothing is tried) or the
        write failed (the bank stays listed, marked missing when its file is gone). On success the slot takes the record and becomes selected and loaded,
        the bank keeps its id, and the answer is 1.
        Message thread (questions and notices wait for the user). Allocates. */
    int setPatchMetadataAt(int i, QLSmartPtr<QLMetaData> metadata);
    /** The slot's raw 'pdat' bytes; an empty block outside the list or when the file cannot
        be read. Message thread (questions and notices wait for the user). Allocates. */
    juce::MemoryBlock getBankPatchDataAt(int bank, int slot);
    /** The bank patch image: a chunk tree 'RIFF' packed without checksum, holding the 'data',
        'pcom' and 'pane' children of the 'pdat' tree (each when present, in that order; the
        tree's checksum is not checked), then the metadata's 'meta' tree (when given).
        Any thread. Allocates. */
    static juce::MemoryBlock getFileBlockFromBankPatch(const QLSmartPtr<QLMetaData>& metadata,
                                                       const juce::MemoryBlock& pdat);

    /** The bank list file and the selection file. Message thread. Allocates. */
    juce::File getAutosaveFile() const { return listFile; }
    juce::File getSelectionFile() const { return selectionFile; }

private:
    using Bank = QLSmartPtr<QLBankFile_wrapper>;
    enum class OpenOutcome
    {
        kOpened,
        kMissing,   // the file is not there or cannot be opened now
        kRefused,   // the file is there and is no usable bank
        kUnasked,   // the bank is damaged and nobody could be asked now whether to repair it
    };

    /** Why a bank could not be opened: the librarian's message and the cause in the user's
        words. */
    struct Problem
    {
        juce::String message;
        juce::String cause;
    };

    Bank bankAt(int i) const;
    /** Opens (or opens again) the bank's file: its magic and version are checked before the
        bank's own load may offer a repair. Unless kOpened, problem says why. */
    OpenOutcome open(QLBankFile_wrapper& bank, Problem& problem);
    /** Opens the bank afresh before a read or write and marks it missing or present; the
        cached metadata stays (it may hold edits not yet written). Unless kOpened, problem says
        why. */
    OpenOutcome refresh(QLBankFile_wrapper& bank, Problem& problem);
    /** The opened bank takes its file's own metadata id, unless that id is null or already a
        listed bank's (then it keeps its fresh random id). */
    void adoptFileId(QLBankFile_wrapper& bank) const;
    bool refresh(QLBankFile_wrapper& bank);
    /** The bank's file is read-only or protected (getBankReadOnly). */
    bool isReadOnly(const QLBankFile_wrapper& bank) const;
    /** Reports problem with bank (title, message, its path and cause) unless that cause was
        reported for it already; true when it was shown now. */
    bool tellOnce(QLBankFile_wrapper& bank, const juce::String& title, const Problem& problem);
    /** The lines of the load notice ("Some bank files failed to load.") that name bank and
        say what became of it. */
    static juce::String failureLine(const QLBankFile_wrapper& bank, OpenOutcome outcome, const Problem& problem);
    void resetPatchList();
    /** Rebuilds the slots when the single selected bank is not the one they mirror. */
    void refreshMirror();
    void clearSlots();
    bool writeSelection(std::int32_t bank, std::int32_t slot);
    /** The list to write: the list file as it is now (onDisk; empty when it holds no list)
        with this list's changes since it was last read or written applied to it (see saveAll). */
    QLSmartPtr<QLRiffPacker> mergedList(const QLSmartPtr<QLRiffPacker>& onDisk) const;

    QLFileSystem* files;
    juce::File listFile;
    juce::File selectionFile;
    QLVector<Bank> banks;
    /** One bank as this list last read it from the list file (loadAll) or wrote it there
        (saveAll): what a save compares this list with to tell its own changes. */
    struct KnownBank
    {
        juce::String path;
        std::uint8_t selected = 0;
    };
    /** The banks this list has accounted for, in their order then. A path in the file but not
        here was added by another program; one here but no longer in the file was removed by
        one. */
    std::vector<KnownBank> known;
    QLVector<QLSmartPtr<QLPatch_wrapper>> slots;
    /** The bank the slots mirror (compared, never dereferenced), or null. */
    const QLBankFile_wrapper* mirrored = nullptr;
    /** Files never changed here (protectFile). */
    std::vector<juce::File> protectedFiles;
    /** loadAll's notice when nobody could be shown it then, for reopenMissing. */
    juce::String unseenNotice;
};

}   // namespace quorlane
