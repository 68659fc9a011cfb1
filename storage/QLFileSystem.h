#pragma once
// The file operations of the storage classes, behind one seam, so that tests can make any step
// of a rewrite fail (a write, a full disk, a flush, a rename) and check that nothing is lost.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <juce_core/juce_core.h>

#include "storage/QLFileLock.h"

namespace quorlane {

/** Opens, finishes, deletes and replaces files. The default (getDefault) works on the real file
    system with JUCE's file classes; a test derives from it and overrides the steps it breaks.

    A replaced file is never left half-written: a writer fills a temporary file, finishes it
    (finishOutput: everything flushed to the disk and the size checked) and only then renames
    it over the original in one step (replaceFile). The original stays as it was until that
    rename, and the rename either happens whole or not at all.

    A file the user keeps behind a symbolic link (a bank in a synced folder, a shared settings
    file) is written through the link: the lock (lockForChange), the temporary file
    (createTemporary) and the rename (replaceFile) all work on the file at the end of its links
    (resolveLinks), in that file's folder, so the edit reaches the real file and the link stays
    a link. Reads follow links as the system does.

    Threads: holds no state; the message thread uses it (storage is synchronous). Allocates
    (the streams). */
class QLFileSystem
{
public:
    virtual ~QLFileSystem();

    /** An input stream at the start of the file, or null when it cannot be opened (no such
        file, no permission) or is not a regular file (a folder, a FIFO, a device, a socket).
        Links are followed. Never blocks on what it opens: the file is opened non-blocking and
        checked on the open descriptor before anything is read, so a FIFO put in a file's
        place is refused instead of waiting for a writer forever. The stream reads that very
        descriptor (its length is the size when it was opened). Message thread. Allocates. */
    virtual std::unique_ptr<juce::InputStream> openInput(const juce::File& file);

    /** Creates the file, empty, when it does not exist (JUCE File::create, which also makes
        missing parent folders); true when it exists afterwards. An existing file is left as
        it is. Message thread. Allocates. */
    virtual bool createFile(const juce::File& file);

    /** An output stream (buffer 0x8000 bytes) that writes the file from its first byte, the
        file emptied first; null when it cannot be opened. Writes may be buffered: only
        finishOutput tells whether they reached the disk. Message thread. Allocates. */
    virtual std::unique_ptr<juce::OutputStream> openOutput(const juce::File& file);

    /** Creates a new, empty temporary file beside target (beside the file at the end of its
        links, when target is a link: resolveLinks) and answers an output stream (buffer
        0x8000 bytes) that writes it, with temporary set to its name. The name is that file's
        full path, "_ql_tmp" and a random suffix; it is created exclusively and never through
        a link (O_CREAT | O_EXCL | O_NOFOLLOW), another name being tried when one is taken, so
        nothing planted in the folder (a link to someone else's file, a file of the same name)
        is ever opened, truncated or written. The stream writes the descriptor it was created
        with and holds a lock on it while it lives.
        Leftover temporary files of target are deleted first, but only those provably stale:
        no writer holds their lock, nothing has written them for kLeftoverAgeSeconds, and
        target itself is in place (a leftover might otherwise be the only copy). Another
        program's temporary file is never deleted while that program may still rename it: its
        writer has closed it (dropping its lock) just before the rename, but wrote it moments
        ago. Null when the file cannot be made: temporary is then the non-existent file when
        nothing was created, or the file made when only its stream could not be had (the
        caller deletes it). Message thread. Allocates. */
    virtual std::unique_ptr<juce::OutputStream> createTemporary(const juce::File& target, juce::File& temporary);

    /** Flushes the stream and syncs the file to the disk (JUCE's flush syncs a file stream),
        then checks that nothing failed and that the file on disk holds exactly expectedSize
        bytes, which also catches a short write that the stream did not report. True when the
        file is complete. The stream stays open; the caller closes it. Message thread; waits for
        the disk. Allocates. */
    virtual bool finishOutput(juce::OutputStream& stream, const juce::File& file, std::uint64_t expectedSize);

    /** Deletes the file; true when it is gone afterwards (also when it never existed). Message
        thread. Allocates. */
    virtual bool deleteFile(const juce::File& file);

    /** Renames source to target in one step (POSIX rename): an existing target is replaced
        atomically, so a reader sees the old or the new file, never neither. A target that is a
        symbolic link is written through: the file at the end of its links is replaced
        (resolveLinks) and the link stays. Then syncs the folder so the new name survives a
        power cut. True when the rename happened; on false both files are as they were. Never
        copies (JUCE's move falls back to a copy that can leave a half-written target). Message
        thread; waits for the disk. Allocates. */
    virtual bool replaceFile(const juce::File& source, const juce::File& target);

    /** Replaces file whole with size bytes of data, through the steps above: the bytes go into
        a temporary file beside it (createTemporary), which is finished on the disk and renamed
        over file in one step. True when the new file is in place; on false file is
        as it was and the temporary file is gone. For files written in one piece (the bank
        list, the selection, the settings). Message thread. Allocates. */
    bool replaceWithData(const juce::File& file, const void* data, std::size_t size);

    /** Takes the lock that every writer of file holds across its whole change (QLFileLock,
        waiting at most QLFileLock::kWaitMs): the lock of the file at the end of its links, so
        that writers through a link and writers of the file itself exclude each other. Not held
        when it could not be had, and the change must then fail. A test may answer a lock of
        its own (one not held, a shorter wait). Any thread but the audio thread; waits.
        Allocates. */
    virtual QLFileLock lockForChange(const juce::File& file);

    /** replaceWithData under file's lock (lockForChange), for files written whole from what
        the writer has (a preset, the selection): false, with file as it was, when the lock
        could not be had. Message thread. Allocates. */
    bool replaceWithDataLocked(const juce::File& file, const void* data, std::size_t size);

    /** How long a temporary file must have been left unwritten, and unlocked, before another
        writer may delete it as a leftover: far longer than any writer takes from its last
        write to its rename. */
    static constexpr std::int64_t kLeftoverAgeSeconds = 600;

    /** Copies source (a regular file, opened as openInput does) over target through the same
        steps: the copy goes into a temporary file beside target, is finished on the disk and
        renamed over target in one step, so target is the whole copy or as it was. The copy is
        a new file of its own (its permissions are not source's). True when it is in place.
        Message thread. Allocates. */
    bool copyFile(const juce::File& source, const juce::File& target);

    /** The file a write of file changes: file itself, or, when it is a symbolic link, the file
        at the end of its links, followed as the system follows them (a relative link from the
        link's own folder, folders that are links resolved); the file there need not exist yet
        (a write then makes it). A link that leads nowhere a write may go (a loop or more than
        kMaxLinks links in a row, one that cannot be read, a name that is not well-formed text)
        gives the non-existent file (juce::File()), on which every write fails and changes
        nothing. Any thread but the audio thread. Allocates. */
    static juce::File resolveLinks(const juce::File& file);
    /** The most links resolveLinks follows in a row, as the system allows. */
    static constexpr int kMaxLinks = 40;

    /** Makes folder and the folders above it that are missing. True when folder is a folder at
        the end: another program making the same folders at that moment (two programs started
        together on a new settings folder) is no failure, though JUCE's make answers one for it.
        Any thread but the audio thread. Allocates. */
    static bool makeFolder(const juce::File& folder);

    /** The real file system, shared by every storage object that is given no other.
        Any thread. Allocates on the first call. */
    static QLFileSystem& getDefault();

protected:
    /** The name createTemporary tries at its attempt-th try (0 first): the target's full path,
        "_ql_tmp." and eight random hexadecimal digits. A test may answer names of its own to
        plant something there first. Message thread. Allocates. */
    virtual juce::File temporaryNameFor(const juce::File& target, int attempt);
};

}   // namespace quorlane
