#pragma once
// The banks that ship beside the plug-in: found by their ids for the sessions that name them,
// and the import of the user's own copies of them into the bank list.

#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLUniqueId.h"

namespace quorlane {

class LumivaneViewUpdates;
class QLAppPersistentProps;
class QLBankFileManager;

/** The installed banks of LumivaneController, which owns it and calls it under its lock.

    Threads: any, under the controller's lock; importOnce on the message thread (a bank that is
    no bank is reported as the librarian reports it). Allocates. */
class LumivaneInstalledBanks
{
public:
    /** The bank files a first run imports from beside the plug-in. */
    static constexpr const char* kBankFilePattern = "*.ql_bnbank";
    /** The folder in the user's data folder (QLAppPersistentProps::getUserDataFolder) that
        holds the user's copies of the banks a first run imports. */
    static constexpr const char* kUserDataFolderName = "Lumivane";
    /** Settings key: the first run's bank import has not happened yet. */
    static constexpr const char* kImportPendingKey = "first_run_import_pending";

    /** A bank installed with the plug-in and the id its file names itself by (the null id for
        a file that is no intact bank). */
    struct Bank
    {
        juce::File file;
        QLUniqueId id;
    };

    /** list, settings and updates are borrowed: the bank list the import adds to, the settings
        that remember an import owed, and the alerts. */
    LumivaneInstalledBanks(QLBankFileManager& list, QLAppPersistentProps& settings, LumivaneViewUpdates& updates);

    /** The bundle folder of the plug-in library (or program) library: the nearest folder above
        it named *.vst3 or *.lv2, links resolved; else the folder the library lies in. */
    static juce::File findBundleFolder(const juce::File& library);
    /** The user's copy of an installed bank file whose id is id, in kUserDataFolderName in the
        user's data folder: the file of the same name when it is not there or names itself by
        id (an earlier copy, edits and all); otherwise, beside it, the name followed by the
        id's first 8 hexadecimal digits (the file of the same name holds another bank: an older
        version of it, say), or all 32. exists says whether the copy is there already. The
        non-existent file when every name is taken by another bank. Any thread. */
    static juce::File userCopyOfBank(const juce::File& installed, const QLUniqueId& id, bool& exists);

    /** The folder searched, with its subfolders, for the installed banks (kBankFilePattern): the
        bundle's. Until set, the running plug-in's own (findBundleFolder of the running library
        or program). */
    void setFolder(const juce::File& folder);
    /** The installed banks, found at the first call and kept. */
    const std::vector<Bank>& banks();
    /** The installed bank whose id is id; null for none (and for the null id). */
    const Bank* withId(const QLUniqueId& id);
    /** Whether a record naming bank id finds the bank: listed, or installed. */
    bool isKnown(const QLUniqueId& id);

    /** The bank import of a start with the window up: lists the user's copies of the banks
        installed in folder, so that edits never change an installed file. Once per instance.
        On a first run (folderCreated: this run made the settings folder, or an earlier first
        run could not finish its import): every installed bank whose id the list does not hold
        is copied into the user's data folder (a copy there already is the user's and is listed
        as it is, and so is an older copy of the same name beside the new one) and listed; when
        the copy cannot be made, the installed file itself is listed, protected from edits, and
        the import is owed to the next start, which lists the copy in its place (same id). On
        any other start, an installed bank whose id the list does not hold reaches a user who
        holds a copy of an older version of it: its own copy is made beside the old one (which
        stays, for the sessions that name it) and listed, unless that copy exists already (the
        user has had it, and may have unloaded it). True when the list changed or a first run's
        import ran. */
    bool importOnce(const juce::File& folder, bool folderCreated);

private:
    /** The import's work for one bank; inserted counts the banks a first run has listed so far
        (they go first, in the order found), changed is set when the list changed. False when
        its import is owed to the next start. */
    bool importBank(const Bank& bank, bool firstRun, int& inserted, bool& changed);

    QLBankFileManager& list;
    QLAppPersistentProps& settings;
    LumivaneViewUpdates& updates;
    bool imported = false;
    juce::File folder;
    bool folderSet = false;
    bool scanned = false;
    std::vector<Bank> installed;
};

}   // namespace quorlane
