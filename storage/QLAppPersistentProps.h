#pragma once
// The plug-in's settings store: a small key-value file in the user's application-support
// folder, read afresh by every call.

#include <cstdint>
#include <functional>
#include <memory>

#include <juce_data_structures/juce_data_structures.h>

#include "storage/QLFileSystem.h"

namespace quorlane {

/** The settings store. The file is the framework's compressed binary properties file (JUCE's
    PropertiesFile with storeAsCompressedBinary; files written by either are read by the
    other): on Linux "<application name>.props" in the folder named by the folder name inside
    the application-support folder ($XDG_CONFIG_HOME, else ~/.config).

    Every read opens the file and reads it, every write reads it, changes the one key and
    writes it back whole, so several plug-in instances see each other's writes (the later write
    of a key wins). What the bytes read last hold is kept: a read whose bytes are the same
    (compared whole, so never a stale answer) takes it instead of expanding and parsing them
    again, and a write keeps what it wrote. Reading and parsing are linear in the file's size
    (keys are found through an index, never searched for along a list). A write holds the file's lock (QLFileLock) from that read to the rename, so
    two programs on one settings folder (the Standalone program and a host) never lose each
    other's keys: each write starts from the file as the other left it and changes only its own
    key. A write goes to a temporary file beside the settings file, which is flushed, synced
    and renamed over it in one step: the file on disk is always the old or the new one, and a
    failed write answers false and leaves the old file as it was.

    A write never makes a file the reader would refuse: a value, or a whole file, beyond the
    reader's caps (kMaxFileBytes on disk, kMaxExpandedBytes expanded, kMaxKeys keys) is
    refused, answering false, changing nothing and telling the user (the notice "Settings File",
    naming the file and the cap). A file beyond the caps is refused by the reader the same way,
    told once for its bytes (kept until a call comes where the user can be told: the first
    reads come on a host's thread, before any window). A settings file that exists but cannot be opened is never
    overwritten (its keys would be lost). One the reader refuses (not a properties file, beyond
    the caps) reads as empty; the next write first keeps it aside, renamed to the settings
    file's name + "_unreadable" (+ "_2", "_3" ... when that is taken), where its keys can still
    be recovered, and then writes a new file. Texts are stored as their own bytes with a NUL,
    and read back only when they are well-formed UTF-8, so every text stored reads back as the
    same bytes; a pair that is not is skipped. A negative pair count makes the file malformed.

    Missing files and keys give the defaults ("", false, -1); reads never create a file.

    Threads: any thread but the audio thread, one call at a time per thread (the window's
    reads on the message thread and a host thread's calls may meet: what the last read bytes
    hold is kept under a mutex of its own, held for one read of the file and never while the
    user is told anything); writes wait at most QLFileLock::kWaitMs for another program's write
    and answer false when it held the lock all that time. Every call allocates and does file
    I/O. */
class QLAppPersistentProps
{
public:
    //==== keys ====
    /** Bool: show the help buttons (written false at every start). */
    static constexpr const char* kShowHelpButtons = "show_help_buttons";
    /** String: the folder the bank chooser starts in. */
    static constexpr const char* kDefaultBankFilePath = "default_bnbank_file_path";
    /** String: the author given to new metadata. */
    static constexpr const char* kDefaultMetaAuthor = "ql_meta_default_author";
    /** String, XML text: the preset list. */
    static constexpr const char* kPresetsList = "presets_list";
    /** String: the help prefix. */
    static constexpr const char* kHelpPathRoot = "help_path_root";
    /** String, XML text: the colour customisation. */
    static constexpr const char* kCustomLookAndFeel = "ql_custom_look_and_feel";
    /** String, XML text: custom application values. */
    static constexpr const char* kCustomAppValues = "ql_custom_app_values";
    /** String: a banks folder (read, without effect). */
    static constexpr const char* kBanksPath = "banks_path";

    /** The largest settings file read, and the most bytes its compressed form may expand to:
        far above any real settings file (a preset list of its most entries takes a few
        hundred kilobytes), far below what a damaged file could make the reader allocate, and
        small enough that a plug-in starting on a file at the caps, which reads and writes it
        whole, is ready within a second. A larger file reads as empty. */
    static constexpr std::int64_t kMaxFileBytes = std::int64_t{4} << 20;
    static constexpr std::int64_t kMaxExpandedBytes = std::int64_t{4} << 20;
    /** The most keys a settings file holds: the program writes about ten, so a file with more
        was made by something else. A file with more is read as one beyond the caps. */
    static constexpr int kMaxKeys = 4096;

    /** The store of the file for these names (the main component passes the same text for
        both). File operations go through files (borrowed; must outlive the store). Touches no
        file. maxExpandedBytes stands for kMaxExpandedBytes in reads and writes alike; only a
        test passes a smaller one, to reach that cap with small files fast. Message thread.
        Allocates. */
    QLAppPersistentProps(const juce::String& folderName, const juce::String& applicationName,
                         QLFileSystem& files = QLFileSystem::getDefault(),
                         std::int64_t maxExpandedBytes = kMaxExpandedBytes);
    virtual ~QLAppPersistentProps();
    QLAppPersistentProps(const QLAppPersistentProps&) = delete;
    QLAppPersistentProps& operator=(const QLAppPersistentProps&) = delete;

    //==== values ====
    /** The value, or "" when the file or the key is missing. Message thread. Allocates. */
    juce::String getStringForKey(const juce::String& key) const;
    /** Sets the value and writes the file (creating it and its folder when needed); false
        when the write failed or the file's lock could not be had (the file is then as it was),
        and false without writing when the key or the value is not well-formed UTF-8
        (ql_isWellFormedUtf8: such text would not read back as the bytes stored) or the file
        would then be beyond the reader's caps. Message thread. Allocates. */
    bool setKeyString(const juce::String& key, const juce::String& value);
    /** Changes one value from what the file holds now: under the file's lock, reads the file
        afresh, calls change with the key's current value ("" when missing) and stores what it
        answers, as setKeyString would (false, changing nothing, when that would fail). For
        values that are lists several programs add to (the preset list): change merges this
        program's entries into the current ones. change must not use this store (it runs under
        the lock). Message thread. Allocates. */
    bool changeKeyString(const juce::String& key, const std::function<juce::String(const juce::String&)>& change);
    /** The value as the framework reads a bool (its integer is not 0), or false when the file
        or the key is missing. Message thread. Allocates. */
    bool getBoolForKey(const juce::String& key) const;
    /** Stores the bool as the framework does ("1" or "0"); false when the write failed.
        Message thread. Allocates. */
    bool setKeyBoolean(const juce::String& key, bool value);
    /** The value's integer (the framework's reading of the text), or -1 when the file or the
        key is missing. Message thread. Allocates. */
    int getIntegerForKey(const juce::String& key) const;
    /** Stores the integer as decimal text; false when the write failed. Message thread.
        Allocates. */
    bool setKeyInteger(const juce::String& key, int value);
    /** Writes the file back with the values it holds (an empty file when there is none yet,
        or when the reader refuses it: it is then kept aside first), creating the folder when
        needed; false when the write failed. Message thread. Allocates. */
    bool save();

    //==== places ====
    /** The settings folder (the settings file's parent). *existed (when given) becomes 1, or
        0 when the folder was missing and had to be made. A plain file where the folder should
        be is left alone. When the folder exists afterwards its full path is answered;
        otherwise the notice "Application Permissions Failure" is shown (through QLPrompter)
        and the answer is "". Message thread (the notice waits for the user). Allocates. */
    juce::String getPersistentFilesPath(std::uint8_t* existed);
    /** The settings file. Never touches it. Any thread. Allocates. */
    juce::File getSettingsFile() const;
    /** The options of the file (names, suffix "props", compressed binary storage, saving
        delay 100 ms); the store writes the file itself and never lets the framework save.
        Any thread. Never allocates. */
    const juce::PropertiesFile::Options& getOptions() const { return options; }

    /** The user's application-support folder on this system: on Linux $XDG_CONFIG_HOME when
        it is an absolute path, else ~/.config (~ being $HOME). Any thread. Allocates. */
    static juce::File getApplicationSupportFolder();
    /** The user's data folder on this system, where the user's own copies of files the program
        ships are kept: on Linux $XDG_DATA_HOME when it is an absolute path, else
        ~/.local/share. Any thread. Allocates. */
    static juce::File getUserDataFolder();

private:
    class Values;
    struct Snapshot;

    /** What reading the file gave. */
    enum class ReadOutcome
    {
        kRead,         // the file's values are in the set
        kNoFile,       // there is no file: the set is empty
        kUnreadable,   // the file exists and could not be opened or read
        kMalformed,    // the bytes are not a properties file, or beyond the caps: the set is empty
    };

    /** Reads the file into the snapshot (keeping what it holds when the bytes are the ones it
        was made from); the snapshot's mutex must be held. New bytes refused for a cap leave
        their cause in the snapshot to be told (tellUntold). */
    ReadOutcome refresh() const;
    /** Tells the user why the bytes read last were refused, once; when nobody can be told now
        (QLPrompter could not show it), it is kept for the next call. Never with the snapshot's
        mutex held. */
    void tellUntold() const;
    /** The key's value in the file as it is now; found tells whether it holds the key. */
    juce::String valueOf(const juce::String& key, bool& found) const;
    /** The values of a settings file's bytes, as read reads them from the disk; cause becomes
        the cap the bytes break, when that is why they are refused. */
    ReadOutcome parse(const juce::MemoryBlock& bytes, Values& values, juce::String& cause) const;
    /** The locked read-modify-write: reads the file, lets edit change the values (false:
        refused, nothing written) and writes them when they changed, or always with rewrite. */
    bool change(const std::function<bool(Values&)>& edit, bool rewrite);
    /** Renames the file the reader refuses to the first free "_unreadable" name beside it
        (answered in aside); false when none is free or the rename failed. */
    bool keepAside(const juce::File& file, juce::File& aside);
    /** Tells the user that the settings file holds, or would hold, more than it may; true when
        a prompter was given it to show. */
    bool tellBeyondCaps(const juce::String& message, const juce::String& cause) const;

    juce::PropertiesFile::Options options;
    QLFileSystem* files;
    std::int64_t maxExpandedBytes;
    std::unique_ptr<Snapshot> snapshot;
};

}   // namespace quorlane
