#pragma once
// The compartment file: keyed byte blobs in one file, with a 40-byte header, the blobs and a
// table of entries at the end, protected by a whole-file checksum. Bank files are compartment
// files with their own magic.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"
#include "core/QLVersionInfo.h"
#include "storage/QLFileSystem.h"

namespace quorlane {

/** What a compartment holds. */
enum ql_compartment_type : std::uint32_t
{
    QL_COMPARTMENT_MEMORY_BLOCK = 1,   // raw bytes
    QL_COMPARTMENT_RIFF = 2,           // a chunk tree packed without its checksum
};

/** Reads and writes one compartment file. A compartment is addressed by its key and its index
    among the compartments with that key (the n-th 'pdat').

    File layout (integers little-endian):
        0  checksum (uint32, see computeChecksum)     16  writer version, four uint32 (1, 4, 0, 1)
        4  magic, the user's four-character code      32  compartment count (int32)
        8  table offset (uint64; 40 when empty)       36  reserved, 0
        40 the contents, back to back in table order; at the table offset one 24-byte
           ql_file_compartment per compartment.
    Keys and the magic are multi-character constants stored as their integer value, so a
    bank's 'cbnk' reads "knbc" in the file.

    Reading trusts nothing in the file: the count, the table and every entry are checked
    against the real length in 64-bit arithmetic before use (loadFile), and a damaged file is
    refused with bad data (14) and never read past.

    Every change rewrites the whole file into a temporary file beside it (a new file of its own,
    made by QLFileSystem::createTemporary, never through a link), finishes that file on the disk and renames it over the original in one step;
    the original is never touched before that rename. So the file on disk is always the old or
    the new version, a failed change reports 9 and leaves the file and this object as they
    were, and a temporary file is only ever deleted while the original is still in place.

    Several objects, in one program or in several, may change the same file: each change holds
    the file's lock (QLFileLock) from reading the table to the rename, reads the table afresh
    under it and applies its change to the file as it is then, so a change another object made
    since this one read the file is kept (this object's table then describes the file as it is
    on disk). A change whose lock cannot be had fails with 9.

    File operations go through a QLFileSystem (the real one unless a test passes its own).
    Threads: none inside; one object is used by one thread at a time (the message thread), never
    the audio thread. Everything allocates. */
class QLFilePacker
{
public:
    /** One entry of the compartment table, stored byte for byte (24 bytes). */
    struct ql_file_compartment
    {
        std::uint64_t offset = 0;   // where the contents begin in the file
        std::uint64_t size = 0;     // bytes of contents
        std::uint32_t key = 0;      // four-character code
        std::uint32_t type = 0;     // ql_compartment_type
    };
    static_assert(sizeof(ql_file_compartment) == 24 && offsetof(ql_file_compartment, key) == 16
                      && offsetof(ql_file_compartment, type) == 20
                      && std::is_trivially_copyable_v<ql_file_compartment>,
                  "table entries are stored byte for byte");

    /** Bytes of the header. */
    static constexpr std::uint64_t kHeaderBytes = 40;
    /** Bytes of one table entry. */
    static constexpr std::uint64_t kEntryBytes = sizeof(ql_file_compartment);
    /** The largest compartment read or written: far above any patch (a long sample is a few
        megabytes), far below what a damaged size field could make the reader allocate. */
    static constexpr std::uint64_t kMaxCompartmentBytes = std::uint64_t{256} << 20;
    /** The most compartments a file may hold (a bank has 129). */
    static constexpr std::int32_t kMaxCompartmentCount = 1 << 20;

    /** No file loaded, magic 0, the current version; uses the real file system. Message thread.
        Allocates. */
    QLFilePacker();
    /** The same, with the file operations of files (borrowed; must outlive the packer).
        Message thread. Allocates. */
    explicit QLFilePacker(QLFileSystem& files);
    virtual ~QLFilePacker();
    QLFilePacker(const QLFilePacker&) = delete;
    QLFilePacker& operator=(const QLFilePacker&) = delete;

    //==== files (message thread; allocates) ====
    /** Creates file as an empty compartment file with the magic (the header alone, with its
        checksum) and loads it: the magic, the current version, no compartments. An existing
        file is replaced whole; until the new one is complete it stays as it was. Answers 1.
        Throws QLException 12 "Could not create file" when the temporary file cannot be made,
        13 "Could not open output stream.  Permissions issue?" when it cannot be opened, 13
        "Could not write to file" when writing or renaming it fails; the temporary file is
        deleted and nothing is loaded then. Message thread. Allocates. */
    std::int32_t createFile(const juce::File& file, std::uint32_t magic);

    /** Forgets the loaded file, then reads file's header and table: 18 for the non-existent
        file or one that does not exist (or is not a plain file), 28 when no input stream
        opens, 14 when the header cannot be read, the count is negative or above
        kMaxCompartmentCount, the table does not lie inside the file, an entry's contents do
        not lie between the header and the table (an empty entry at offset 0 is allowed; it
        reads as absent) or are larger than kMaxCompartmentBytes, or, with verify non-zero,
        the checksum does not match; 1 when the file is loaded. On any failure no file is
        loaded and there are no compartments. Message thread. Allocates. */
    std::int32_t loadFile(const juce::File& file, std::uint8_t verify);

    /** Forgets the file: none loaded, table offset 0, no compartments. Message thread. Never
        allocates. */
    void unloadFile();

    /** The loaded file, or the non-existent file (juce::File()) when none. Message thread.
        Allocates (the copy). */
    juce::File getLoadedFile() const { return loadedFile; }
    /** The loaded file's full path ("" when none). Message thread. Allocates. */
    juce::String getFullPathName() const { return loadedFile.getFullPathName(); }
    /** True when a file is loaded and exists on disk. Message thread. Never allocates. */
    bool existsAsFile() const { return loadedFile != juce::File() && loadedFile.existsAsFile(); }
    /** The magic while a file is loaded, else 0. Message thread. Never allocates. */
    std::uint32_t getMagicNumber() const;
    /** The version that wrote the loaded file (the current version once this object has
        rewritten it), else the current version. Message thread. Never allocates. */
    QLVersion getVersion() const;

    /** Why the last loadFile refused its file. */
    enum class LoadProblem
    {
        kNone,       // loaded, or nothing refused yet
        kNotFound,   // no such file, or not a plain file (18)
        kNoStream,   // there, but no input stream opens (28)
        kNoHeader,   // shorter than the header (14)
        kCutShort,   // the table lies, whole or in part, beyond the end of the file (14)
        kBadTable,   // the count or an entry lies outside what the file can hold (14)
        kChecksum,   // with verify, the bytes do not match the checksum (14)
    };
    /** What the last loadFile found wrong (kNone after a load). Message thread. Never
        allocates. */
    LoadProblem getLoadProblem() const { return loadProblem; }
    /** The magic and the writer version of the header the last loadFile read, also when it
        then refused the file; 0 and the current version when it read no header. So a damaged
        file can still be told apart from another kind of file. Message thread. Never
        allocates. */
    std::uint32_t getHeaderMagic() const { return headerMagic; }
    QLVersion getHeaderVersion() const { return headerVersion; }

    //==== reading (message thread) ====
    /** Sets count to the number of compartments with the key (0 when none or no file) and
        answers 1. Never allocates. */
    std::int32_t getCompartmentCount(std::uint32_t key, int& count) const;

    /** Reads the index-th compartment with the key into block: 18 (block unchanged) without
        a loaded file, when there is no such compartment or its entry's offset is 0; else 1.
        Throws what blockFromCompartment throws. Allocates. */
    std::int32_t getCompartmentAsBlock(std::uint32_t key, int index, juce::MemoryBlock& block);

    /** Parses the index-th compartment with the key as a chunk tree (its checksum is not
        checked): 18 as for getCompartmentAsBlock (tree unchanged), 14 with an empty tree when
        the contents are not a valid tree, else 1. Throws what blockFromCompartment throws.
        Allocates. */
    std::int32_t getCompartmentAsRiffPacker(std::uint32_t key, int index, QLSmartPtr<QLRiffPacker>& tree);

    /** The entry's contents read from the loaded file. Throws QLException 13 "No input
        stream.  File moved?" when the file cannot be opened, and 13 "File I/O failure" when
        the file ends before the contents do (it changed since it was loaded) or the entry is
        larger than kMaxCompartmentBytes. Allocates. */
    juce::MemoryBlock blockFromCompartment(const ql_file_compartment& entry);

    //==== changing (message thread; rewrites the whole file; allocates) ====
    /** Changes the index-th compartment with the key, the target, and rewrites the file:
        non-empty contents are stored at the target's place as a new compartment of the type;
        with insert 0 the target is then dropped, with insert 1 it follows the new one. With
        no target, insert 1 appends the contents at the end (even when empty), insert 0 changes
        nothing. So a replace with empty contents deletes the target.
        The change is applied to the file as it is when it is made (its table read again under
        its lock), not as this object last read it.
        Answers 1 when the new file is in place; 18 without a loaded file; 9 when the change
        failed (the file's lock could not be had; a file could not be opened, read, written,
        finished or renamed; the file on disk is no longer a compartment file of this magic,
        or its bytes no longer match their checksum, so that no rewrite ever gives damaged
        contents a checksum that matches them; or the result would break kMaxCompartmentBytes or kMaxCompartmentCount); the file is
        then as it was, and this object describes it as it was read for the change. Message
        thread. Allocates. */
    std::int32_t changeCompartment(std::uint32_t key, int index, ql_compartment_type type,
                                   const juce::MemoryBlock& contents, std::uint8_t insert);
    /** changeCompartment with the tree packed without checksum, type 2, insert 0; 9 for an
        empty tree. Message thread. Allocates. */
    std::int32_t replaceCompartmentRiff(std::uint32_t key, int index, const QLSmartPtr<QLRiffPacker>& tree);
    /** changeCompartment with type 1, insert 1. Message thread. Allocates. */
    std::int32_t insertMemoryBlock(std::uint32_t key, int index, const juce::MemoryBlock& block);
    /** changeCompartment with the tree packed without checksum, type 2, insert 1; 9 for an
        empty tree. Message thread. Allocates. */
    std::int32_t insertRiffPacker(std::uint32_t key, int index, const QLSmartPtr<QLRiffPacker>& tree);

    //==== format helpers (any thread) ====
    /** The file checksum of bytes, which are the file from offset 4 on: h = 0; for each byte b
        (signed 8-bit) at position i within its piece of 128 (i = offset from byte 4, mod 128):
        h = (h + i + (b << (i & 7)) as a 32-bit pattern) mod 2^32 mod 134217727. A damage check,
        not a security measure. Never allocates. */
    static std::uint32_t computeChecksum(const std::uint8_t* bytes, std::size_t count) noexcept;

    /** The tree packed without its checksum (the four trailer bytes zero), as compartments of
        type 2 hold it; an empty block for an empty tree. Allocates. */
    static juce::MemoryBlock packRiff(const QLSmartPtr<QLRiffPacker>& tree);

protected:
    /** One change, as changeCompartment takes it. */
    struct ql_compartment_change
    {
        std::uint32_t key = 0;
        int index = 0;
        ql_compartment_type type = QL_COMPARTMENT_MEMORY_BLOCK;
        juce::MemoryBlock contents;
        std::uint8_t insert = 0;
        /** Not 0: the target keeps its place, type and contents and takes this key instead
            (type, contents and insert are not used); without a target nothing changes. */
        std::uint32_t rekey = 0;
        /** With rekey: every compartment with the key from the target on takes the new key,
            each keeping its place (as one rekey of that index per compartment would). */
        bool rekeyThroughLast = false;
    };

    /** Applies the changes in order, each exactly as changeCompartment would (a rekey as its
        comment says; later ones see the compartments as the earlier ones left them), and
        writes the result in one rewrite: all of them are in the file, or none. Answers as
        changeCompartment. The work grows with the compartments plus the changes: a change
        whose index lies beyond its key's compartments (an append) is found without a walk,
        and each other change walks the compartments once. Message thread. Allocates. */
    std::int32_t changeCompartments(const std::vector<ql_compartment_change>& changes);
    /** changeCompartments with the changes made by makeChanges once the file's table has been
        read again under its lock (this object's table is then the file's), for changes that
        depend on what the file holds now (a repair); no changes write nothing and answer 1.
        Message thread. Allocates. */
    std::int32_t changeCompartmentsWith(const std::function<std::vector<ql_compartment_change>()>& makeChanges);

    /** changeCompartmentsWith for a damaged file this object loaded with a rebuilt table
        (loadWithTable): under the lock, a file that still does not read whole (with its
        checksum) keeps this object's table, and is written whole even when makeChanges gives
        nothing, so that it reads whole afterwards; one that another program has made whole
        meanwhile is taken as it is, as changeCompartmentsWith does. Only for a file whose
        table was lost (cut short) or unreadable while its bytes matched their checksum: a
        file whose bytes fail their checksum is never rewritten, which would give damaged
        contents a checksum that matches them. Answers as changeCompartment. Message thread.
        Allocates. */
    std::int32_t rewriteDamagedWith(const std::function<std::vector<ql_compartment_change>()>& makeChanges);

    /** A piece of contents found by scanContents: where it lies and what it is, the root id of
        a packed chunk tree, or 0 for a single zero byte. */
    struct ql_found_piece
    {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t treeId = 0;
    };

    /** For a file whose table is lost or unreadable: the pieces its contents hold, read back
        to back from the header on, as the writer puts them, up to the table offset of the
        header the last loadFile read (when that lies inside the file) or the end of the file.
        Each piece is a chunk tree in the packed form that parses (its size taken from its own
        header) or a single zero byte; the scan stops at the first bytes that are neither, such
        as a piece cut short. Empty when the file cannot be read. Reads the file; bounded by
        kMaxCompartmentBytes per piece and kMaxCompartmentCount pieces. Message thread.
        Allocates. */
    std::vector<ql_found_piece> scanContents(const juce::File& file);

    /** True when the checksum stored in file's first four bytes matches the rest of its
        bytes as they are, whatever its header and table say; false when it cannot be read or
        is shorter than a header. Reads the whole file. Message thread. Allocates. */
    bool checksumMatches(const juce::File& file);

    /** Loads file with table standing in for its own (its header's magic and version taken):
        the way back into a file whose table was rebuilt from its contents. 1; 28 when it
        cannot be opened; 14, with nothing loaded, when its header cannot be read or an entry
        does not lie inside the file. Message thread. Allocates. */
    std::int32_t loadWithTable(const juce::File& file, std::vector<ql_file_compartment> table);

    /** createFile, with the changes applied to the empty file before it is written: the new
        file appears on disk whole, with its compartments, or not at all. Throws as createFile,
        and 13 "Could not write to file" when the changes would break the limits. Message
        thread. Allocates. */
    void createFileWith(const juce::File& file, std::uint32_t magic, const std::vector<ql_compartment_change>& changes);

private:
    struct Piece;
    struct Layout;
    /** What the header and table of a file say, and what was wrong when they were refused
        (the header's fields are set as soon as it was read). */
    struct Table
    {
        std::uint32_t magic = 0;
        QLVersion version;
        std::uint64_t tableOffset = 0;
        std::vector<ql_file_compartment> entries;
        LoadProblem problem = LoadProblem::kNone;
    };

    /** Reads and checks the header and table of the file in (see loadFile): 1, or 14. */
    static std::int32_t readTable(juce::InputStream& in, std::uint8_t verify, Table& table);
    /** Makes table this object's (magic, version, table offset and entries). */
    void take(Table& table);
    /** changeCompartmentsWith and rewriteDamagedWith (damaged). */
    std::int32_t changeUnderLock(const std::function<std::vector<ql_compartment_change>()>& makeChanges, bool damaged);

    static Layout plan(const std::vector<ql_file_compartment>& old, const std::vector<ql_compartment_change>& changes);
    /** Writes the layout into out (the file written), copying old compartments from old,
        then finishes it. Throws QLException 13 when anything fails. */
    void writeFile(juce::OutputStream& out, juce::InputStream* old, std::uint32_t fileMagic, const Layout& layout,
                   const juce::File& written);
    /** True when the written file has the size and its bytes match the checksum. */
    bool readsBack(const juce::File& written, std::uint64_t size, std::uint32_t checksum);
    const ql_file_compartment* find(std::uint32_t key, int index) const;
    /** True when every entry (but an empty one at offset 0) lies between the header and end. */
    static bool entriesWithin(const std::vector<ql_file_compartment>& table, std::uint64_t end);

    QLFileSystem* files;
    QLVersion version;
    std::uint32_t magic = 0;
    juce::File loadedFile;
    std::uint64_t tableOffset = 0;
    std::vector<ql_file_compartment> compartments;
    LoadProblem loadProblem = LoadProblem::kNone;
    std::uint32_t headerMagic = 0;
    QLVersion headerVersion = QLVER_getVersion();
    std::uint64_t headerTableOffset = 0;
};

}   // namespace quorlane
