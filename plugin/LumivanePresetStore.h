#pragma once
// The controller's presets: preset files (each one state record) in the settings folder and
// the list of them in the settings store. The window's combo box and buttons show this list.

#include <cstddef>
#include <functional>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLVector.h"

namespace quorlane {

class QLAppPersistentProps;
class LumivaneViewUpdates;

/** The preset list, its selection and the preset files, for LumivaneController, which owns it
    and calls it only under its lock (so the store has no lock of its own). The store never
    touches the state record itself: the controller hands it the record to write and applies
    the one it reads. Alerts and "presets changed" go to the controller's view updates.

    Threads: any, under the controller's lock. Allocates. */
class LumivanePresetStore
{
public:
    /** The extension of preset files. */
    static constexpr const char* kExtension = ".lumi_preset";
    /** Longest preset name the Save As dialog takes. */
    static constexpr int kNameMaxLength = 24;

    /** What open found at an index of the list. */
    enum class Opened
    {
        outOfRange,   // no entry: nothing happened
        missing,      // its file is gone: dropped from the list, with the alert "Missing Preset"
        read,         // the record holds the file's bytes
    };

    /** settings (borrowed) keeps the list and names the folder; updates (borrowed) takes the
        alerts and changes. */
    LumivanePresetStore(QLAppPersistentProps& settings, LumivaneViewUpdates& updates);

    /** The settings folder ("" when there is none). */
    juce::File folder() const;
    /** Whether file is a preset this store may read, overwrite or delete: a .lumi_preset file
        directly in the settings folder. */
    bool isUsableFile(const juce::File& file) const;

    /** Reads the stored list (the files still there), selecting recordIndex (the record's
        preset index) when it names an entry; a list refused for its length is said once. */
    int restore(int recordIndex);
    /** Stores the list, merged with what another program stored since it was read. False when
        it could not be stored, or would be too long (said). */
    bool save();
    /** Drops missing files from the list; nothing selected afterwards. */
    void rebuild();
    /** The selection a record's preset index gives once the list has been read (before that
        the record keeps its index, and restore selects it). */
    void selectFromRecord(int recordIndex);
    /** Sets the selection (-1 none); reports a change. */
    void select(int index);

    /** Entry k's record, read into record (see Opened). */
    Opened open(int k, juce::MemoryBlock& record);
    /** Writes record() into the selected preset's file; nothing without a usable selection. */
    void saveSelected(const std::function<juce::MemoryBlock()>& record);
    /** SAVE PRESET AS: a new preset file named typed (made a legal file name) holding record(),
        listed, stored and selected. False, with an alert, for an empty name, a name taken, or a
        file or list that could not be written (then nothing is kept). */
    bool saveAsNamed(const juce::String& typed, const std::function<juce::MemoryBlock()>& record);
    /** Deletes the selected preset's file and drops it from the list. */
    void clearSelected();

    /** The selected preset, -1 none. */
    int getSelected() const { return selected; }
    /** Whether the list has been read (the record's preset index then means an entry of it). */
    bool isRestored() const { return restored; }
    const QLVector<juce::File>& getFiles() const { return files; }
    /** The preset Save As wrote last. */
    juce::File getLastSaved() const { return lastSaved; }

private:
    QLAppPersistentProps& settings;
    LumivaneViewUpdates& updates;
    QLVector<juce::File> files;
    juce::File lastSaved;
    int selected = -1;
    bool restored = false;
    /** A stored list refused for its length has been reported (once per store). */
    bool refusalTold = false;
};

}   // namespace quorlane
