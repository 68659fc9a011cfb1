#pragma once
// The bank file: one bank of 64 patch slots in a compartment file with the magic 'cbnk'.

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLMetaData.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"
#include "storage/QLFilePacker.h"

namespace quorlane {

/** A bank file (extension ".ql_bnbank"): a compartment file with the magic 'cbnk' holding the
    bank's metadata and 64 patch slots, each slot a pair of compartments:
        'meta' index 0         type 2  the bank's metadata, a 'meta' chunk
        'pmta' index 0 to 63   type 2  the metadata of slot i, a 'meta' chunk
        'pdat' index 0 to 63           the patch data of slot i; an empty slot holds one zero
                                       byte (type 1), a slot with a patch more than one byte
    A bank is intact with exactly 1, 64 and 64 of them. A new bank stores them in the order
    'meta', 'pmta' 0, 'pdat' 0, 'pmta' 1, ... 'pdat' 63; readers go by key and index.

    Opening checks the magic first (another file is refused as bad data before anything is
    offered) and then the layout: a damaged bank asks the user, through QLPrompter, whether to
    repair it; without an answer (declined, or nobody to ask) it stays as it is and is not
    loaded. A bank whose bytes fail their checksum is refused as it is: nothing tells which
    bytes changed, so no repair is offered. A bank cut short loses its table, which is at the end: its repair finds the
    compartments still whole by their contents (each a packed chunk tree or an empty slot's
    zero byte, back to back in the order above), keeps them and empties the slots after them.
    Creating and repairing
    write the whole bank in one rewrite, so the file on disk is complete or unchanged, and
    every slot's default metadata has an id of its own.

    The plug-in writes only metadata; patch data come from the bank writer tool (through the
    compartment file's own operations) and are only read here.
    Threads: the message thread only. Everything allocates. */
class QLBankFile : public QLFilePacker
{
public:
    static constexpr std::uint32_t kMagic = ql_fourcc("cbnk");
    static constexpr std::uint32_t kKeyBankMetadata = ql_fourcc("meta");
    static constexpr std::uint32_t kKeyPatchMetadata = ql_fourcc("pmta");
    static constexpr std::uint32_t kKeyPatchData = ql_fourcc("pdat");
    /** Where repair keeps the compartments beyond a bank's layout (a second 'meta', 'pmta'
        and 'pdat' beyond index 63), in their order: still in the file and readable by these
        keys, out of the way of the keys a bank is checked and read by. */
    static constexpr std::uint32_t kKeySurplusBankMetadata = ql_fourcc("xmet");
    static constexpr std::uint32_t kKeySurplusPatchMetadata = ql_fourcc("xpmt");
    static constexpr std::uint32_t kKeySurplusPatchData = ql_fourcc("xpdt");
    /** Slots per bank. */
    static constexpr int kPatchCount = 64;

    /** No file loaded; the real file system. Message thread. Allocates. */
    QLBankFile();
    /** The same with the file operations of files (borrowed; must outlive the bank). Message
        thread. Allocates. */
    explicit QLBankFile(QLFileSystem& files);
    ~QLBankFile() override;

    //==== files (these hide the compartment file's operations of the same names) ====
    /** Creates file as a new bank: the bank's default metadata and 64 empty slots, each slot's
        metadata a default record with an id of its own, written at once (an existing file is
        replaced whole, and stays as it was until the new bank is complete). Then loads it
        without verification and answers that load's code (1). Throws the compartment file's
        QLException 12 or 13 when the bank cannot be written. Message thread. Allocates. */
    std::int32_t createFile(const juce::File& file);

    /** Opens a bank: the compartment file's code when it cannot be loaded (18, 28, 14); 14,
        with nothing loaded, when the magic is not 'cbnk'; 1 when the bank is intact. With
        verify, a bank whose bytes do not match their checksum is refused with 14, unasked and
        unchanged (getDamage says so): no repair can tell the damaged bytes, and rewriting them
        would give them a checksum that matches. A damaged bank whose damage a repair mends
        (not exactly 1 'meta', 64 'pmta', 64 'pdat'; or, with a bank's header, a table cut off,
        or unreadable while the bytes match their checksum, whose table is then rebuilt from
        the contents still whole, see QLFilePacker::scanContents) asks "Bank File Damaged",
        naming the file and the damage (getDamage); a file none of whose contents can be read
        back is refused with its code, unasked. "No"
        unloads it and answers 15; "Yes" repairs it and answers 1, or 9 with nothing loaded and
        the file unchanged when the repair cannot be written. When nobody can be asked now (no
        prompter, not the message thread, no display) it is unloaded, unchanged, and the answer
        is 19, so that the caller can ask again later. Message thread (the question waits for
        the user; elsewhere it is not asked). Allocates. */
    std::int32_t loadFile(const juce::File& file, std::uint8_t verify);

    /** What the last loadFile found wrong with a bank it offered to repair or refused as
        damaged (a checksum that does not match, among others), in the user's words ("" when
        nothing, or once a repair was made). Message
        thread. Never allocates. */
    const juce::String& getDamage() const { return damage; }

    /** Makes the bank intact, in one rewrite: a default 'meta' when there is none, a default
        'pmta' (each with its own id) for every slot index from the number present up to 63,
        and an empty 'pdat' likewise; missing slots come at the end. Surplus compartments (a
        'meta' after the first, a 'pmta' or 'pdat' beyond index 63) stay in the file, bytes
        and order unchanged, under the surplus keys above, so a repaired bank checks as intact
        and is never offered repair again. Answers 1 (also when nothing was amiss), 18 without
        a loaded file, 9 when the rewrite failed (the file is then unchanged). Message thread.
        Allocates. */
    std::int32_t repair();

    //==== contents ====
    /** The bank's metadata: a new default record, filled from 'meta' index 0 when that is a
        valid 'meta' chunk. Throws the compartment file's QLException 13 when the file cannot
        be read. Message thread. Allocates. */
    QLSmartPtr<QLMetaData> getBankMetadata();
    /** Replaces 'meta' index 0 with the record's chunk; true when the new file is in place.
        False for an empty pointer, when the bank has no 'meta' or the rewrite failed. Message
        thread. Allocates. */
    bool setBankMetadata(const QLSmartPtr<QLMetaData>& metadata);
    /** 64. Any thread. Never allocates. */
    int getPatchCount() const { return kPatchCount; }
    /** The metadata of slot i: a new default record, filled from 'pmta' index i when i is a
        slot (0 to 63; other values read nothing) and the compartment is a valid 'meta' chunk.
        Throws QLException 13 when the file cannot be read. Message thread. Allocates. */
    QLSmartPtr<QLMetaData> getPatchMetadata(int i);
    /** Replaces 'pmta' index i with the record's chunk; true when the new file is in place.
        False when i is not a slot, the pointer is empty, the bank has no such 'pmta' or the
        rewrite failed. Message thread. Allocates. */
    bool setPatchMetadata(int i, const QLSmartPtr<QLMetaData>& metadata);
    /** The bytes of 'pdat' index i; an empty block when i is not a slot or there is no such
        compartment. Throws QLException 13 when the file cannot be read. Message thread.
        Allocates. */
    juce::MemoryBlock getPatchData(int i);

private:
    /** loadFile's way with a file it could not load: a bank whose checksum does not match is
        refused (14); one whose table is cut off, or damaged while its bytes match their
        checksum, is offered a repair (the table rebuilt from the contents that are still
        whole); anything else answers loaded. */
    std::int32_t loadDamaged(const juce::File& file, std::int32_t loaded);
    /** Asks "Bank File Damaged" (naming the file and the damage) and repairs on "Yes",
        rewriting the whole file when rewrite is set. */
    std::int32_t askToRepair(const juce::File& file, bool rewrite);
    /** A change that inserts a new default record's chunk under key at index. */
    static ql_compartment_change defaultMetadataAt(std::uint32_t key, int index);
    /** A change that inserts an empty slot's placeholder, one zero byte, as 'pdat' index. */
    static ql_compartment_change emptySlotAt(int index);
    /** The metadata stored under key and index, read into a new default record. */
    QLSmartPtr<QLMetaData> readMetadata(std::uint32_t key, int index);
    /** The changes that make the bank intact (see repair). */
    std::vector<ql_compartment_change> repairChanges() const;
    int countOf(std::uint32_t key) const;

    juce::String damage;
};

}   // namespace quorlane
