#pragma once
// The lock a program holds while it changes one of the user's files, so that two programs on
// one folder (the Standalone program and a host, two hosts) never lose each other's writes.

#include <juce_core/juce_core.h>

namespace quorlane {

/** An advisory, exclusive lock on one file the user owns, held across a whole read-modify-write
    (read the file, apply this program's change, write it through a temporary file and rename
    it over the old one). Every writer of that file takes it, so a change always starts from
    the file as the last writer left it.

    The lock is a flock on a lock file beside the file: "." + its name + ".lock" in the same
    folder (hidden), made on first use and never deleted, since a lock file deleted and made
    again would let two writers hold two different locks of one name. The file itself cannot
    carry the lock: every write replaces it by a rename, and a writer that waited on the old
    file would hold the lock of a file nobody reads any more. The lock file is opened without
    following a link and must be a regular file.

    Waiting is bounded: a holder keeps the lock only for one rewrite, so the wait polls for at
    most waitMs and then gives up, and the change reports failure instead of hanging its caller
    (a host call, the message thread). Locks are never taken on the audio thread.

    flock locks belong to the open file, so two objects of one process exclude each other as
    two processes do: a thread must not take a file's lock while it holds it already (it would
    wait for itself until the bound). The lock goes when the object goes, or with the process.

    Threads: any but the audio thread; one object per thread. Allocates (the path). */
class QLFileLock
{
public:
    /** How long a writer waits for another program's lock before it gives up: far longer than
        any one rewrite holds it (a few milliseconds for settings, below a second for a large
        bank), short enough that a program stopped while holding it only delays a change. */
    static constexpr int kWaitMs = 5000;

    /** Not held. */
    QLFileLock() = default;
    /** Takes the lock of file, waiting at most waitMs (0: one try). Not held when the lock
        file cannot be made or opened (a folder without write access and no lock file yet, a
        link or another kind of file in its place) or another holder kept it for the whole
        wait. Any thread but the audio thread; waits. Allocates. */
    QLFileLock(const juce::File& file, int waitMs);
    ~QLFileLock();
    QLFileLock(QLFileLock&& other) noexcept;
    QLFileLock& operator=(QLFileLock&& other) noexcept;
    QLFileLock(const QLFileLock&) = delete;
    QLFileLock& operator=(const QLFileLock&) = delete;

    /** True while the lock is held. Never allocates. */
    bool isHeld() const noexcept { return descriptor >= 0; }
    /** Lets the lock go now (the object then holds nothing). Never allocates. */
    void release() noexcept;

    /** The lock file of file: "." + its name + ".lock" beside it. Any thread. Allocates. */
    static juce::File lockFileOf(const juce::File& file);

private:
    int descriptor = -1;
};

}   // namespace quorlane
