#pragma once
// What the bank librarian shows and does, without its components: row maps, search,
// selection, adding, unloading and moving banks, metadata write-back, drops, picture import
// and the layout.

#include <cstdint>
#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLMap.h"
#include "core/QLMetaData.h"
#include "core/QLSmartPtr.h"
#include "core/QLUniqueId.h"
#include "core/QLVector.h"
#include "storage/QLBankFileManager.h"

namespace quorlane {

class QLAppPersistentProps;
class QLDesktopServices;
class QLLibrarianDialogs;

/** The bank librarian's state and behaviour over the shared bank list. The selection itself
    lives in the bank list (QLBankFileManager); the model keeps the row maps that the two tables
    show (all banks and slots, or while searching only the matching ones), the two show-info
    flags, the last clicked bank and slot, the typed-key buffer and the push-load callback. It
    tells its View (QLBankMgrComponent, or a recorder in tests) what the editors show and when
    the tables and layout must be refreshed, and reaches the user only through seams: popup
    menus and file choosers (QLLibrarianDialogs), blocking warning boxes (QLPrompter), the
    desktop (QLDesktopServices) and the interface globals (web pages, help).

    A bank file that disappears or is damaged while listed never stops it: the bank list marks
    such a bank missing and answers empty records, which the model shows as empty, and a
    search reads at most one slot of a bank that cannot be read.

    Threads: message thread only. Everything allocates. */
class QLBankLibrarianModel
{
public:
    /** What a patch dragged out of the librarian is known by (the main window accepts it); its
        description also carries the bank and slot (patchDragDescription). */
    static constexpr const char* kPatchDragDescription = "QLBankItemSelectComponent_patchData";
    /** The description of a patch dragged from the main window, refused on drop. */
    static constexpr const char* kRendererPatchDescription = "ql_renderer_patch";
    /** The typed keyword that starts the picture import. */
    static constexpr const char* kImportKeyword = "quarnbelow";
    /** Every slot's picture is this size after the import. */
    static constexpr int kThumbnailWidth = 142;
    static constexpr int kThumbnailHeight = 89;

    /** The components the model drives. */
    class View
    {
    public:
        virtual ~View();
        /** The bank editor shows record (an empty pointer: the empty-display message). */
        virtual void showBankMetadata(QLSmartPtr<QLMetaData> record) = 0;
        /** The patch editor shows record (an empty pointer: the empty-display message). */
        virtual void showPatchMetadata(QLSmartPtr<QLMetaData> record) = 0;
        /** The bank table scrolls so that row is visible. */
        virtual void scrollBankTableToRow(int row) = 0;
        /** The search bar goes back to mode 0 (the model has stopped searching). */
        virtual void searchStopped() = 0;
        /** Buttons, editor visibility and both tables follow the model; then a new layout. */
        virtual void controlsChanged() = 0;
        /** Post QL_CMD_REPAINT to the librarian. */
        virtual void repaintRequested() = 0;
        /** The patch editor applies its record's lock again (updateWidgets). */
        virtual void patchEditorWidgetsChanged() = 0;
        /** The last edit in the bank editor (bankEditor) or the patch editor could not be
            written into the bank file, for reason: the editor keeps the text, marked unsaved
            (QLMetadataComponent::markNotSaved). */
        virtual void metadataNotSaved(bool bankEditor, const juce::String& reason) = 0;
        /** Both editors end the edits under way into the records they show, at once
            (QLMetadataComponent::commitEdits): the model is about to change the selection or
            the records, and an edit must reach the bank file of the record it was made in.
            The default does nothing (a view without editors). */
        virtual void finishEdits();
    };

    /** The push-load callback: run when a loaded slot is double-clicked, with the bank (its id
        in the bank list) and the slot to load. */
    using PushLoad = std::function<void(const QLUniqueId& bank, int slot)>;

    /** The description of a drag of patch rows: kPatchDragDescription with the bank's id and
        the slot (-1 when more than one row is dragged, which loads nothing). Allocates. */
    static juce::var patchDragDescription(const QLUniqueId& bank, int slot);
    /** Reads a description made by patchDragDescription into bank and slot; false (both
        unchanged) for any other description. */
    static bool readPatchDragDescription(const juce::var& description, QLUniqueId& bank, int& slot);

    /** Where the children go for a component of width w and height h (see layout()). */
    struct Layout
    {
        juce::Rectangle<int> bankTable, patchTable;
        juce::Rectangle<int> bankViewport, patchViewport;
        juce::Rectangle<int> bankEditor, patchEditor;   ///< before fitting to the advised height
        juce::Rectangle<int> addButton, unloadButton, webButton;
        juce::Rectangle<int> moveUpButton, moveDownButton;
        juce::Rectangle<int> bankInfoButton, patchInfoButton, helpButton;
        juce::Rectangle<int> searchBar;
        bool searchBarVisible = false;
        int column = 0;   ///< c = (w - 12) / 2, the editors' column width
    };

    /** Builds on the shared bank list (must stay non-empty), the settings store (borrowed, may
        be null), dialogs and desktop (borrowed; null for the framework's dialogs and the
        xdg-open desktop) and view (borrowed; must outlive the model). Runs no step yet: start()
        does. Message thread. Allocates. */
    QLBankLibrarianModel(QLSmartPtr<QLBankFileManager> banks, QLAppPersistentProps* settings, View& view,
                         QLLibrarianDialogs* dialogs = nullptr, QLDesktopServices* desktop = nullptr);
    virtual ~QLBankLibrarianModel();
    QLBankLibrarianModel(const QLBankLibrarianModel&) = delete;
    QLBankLibrarianModel& operator=(const QLBankLibrarianModel&) = delete;

    /** The construction steps: with banks listed, only bank 0 selected and shown in the bank
        editor; then the controls and the row maps. Message thread. Allocates. */
    void start();

    //==== the shared bank list and callbacks ====
    /** The shared bank list. Message thread. Never allocates. */
    const QLSmartPtr<QLBankFileManager>& getBankFileManager() const { return banks; }
    /** Registers the push-load callback (empty for none). Message thread. */
    void registerPushLoadNotify(PushLoad load);
    /** The folder the bank choosers open in when none is remembered (the settings key
        default_bnbank_file_path is empty or names no folder): the user's own bank folder, where
        the banks the plug-in brings are copied. Where that does not exist either, they open in
        the working folder. Message thread. */
    void setDefaultBankFolder(const juce::File& folder) { defaultBankFolder = folder; }

    //==== rows ====
    /** Rebuilds the row maps from the search (all banks and slots when not searching), then
        selects bank 0 alone, clears the slot selection, scrolls to row 0, shows bank 0 and an
        empty patch record, and updates the controls. Message thread. Allocates. */
    void updateRowMaps();
    /** The number of bank rows. Message thread. Never allocates. */
    int getBankRowCount() const { return bankRowCount; }
    /** The number of patch rows: the single selected bank's slot rows, 0 unless exactly one
        bank is selected. Message thread. Never allocates. */
    int getItemRowCount() const;
    /** The bank shown in row, -1 for an unmapped row. Message thread. Never allocates. */
    int bankForRow(int row) const;
    /** The slot of the single selected bank shown in row, -1 for an unmapped row or without
        a single selected bank. Message thread. Never allocates. */
    int slotForRow(int row) const;

    //==== search ====
    /** Takes the search bar's mode (0 off, 1 on) and text and rebuilds the row maps.
        Message thread. Allocates. */
    void setSearch(std::uint8_t mode, const juce::String& text);
    /** The search mode. Message thread. Never allocates. */
    std::uint8_t getSearchMode() const { return searchMode; }

    //==== controls ====
    /** Buttons and editors follow the selection and the flags (see the getters below), the
        editors are given their records, and the view refreshes. The argument is not used.
        Message thread. Allocates. */
    void updateControlComponents(unsigned char unused = 0);
    /** UNLOAD, MOVE UP, MOVE DOWN and Web Resources: enabled with a bank selected and no
        search. Message thread. Never allocates. */
    bool areBankButtonsEnabled() const;
    bool getShowBankInfo() const { return showBankInfo; }
    bool getShowPatchInfo() const { return showPatchInfo; }
    /** Sets the show-info flags without refreshing (the appearance settings). Message thread. */
    void setShowInfo(bool bank, bool patch);
    /** Flip one show-info flag and update the controls. Message thread. Allocates. */
    void toggleBankInfo();
    void togglePatchInfo();

    //==== clicks ====
    /** A click on a bank cell: a right click offers "Show file location" (the folder that
        holds the bank's file, through the desktop); else Shift extends the single selection
        towards the row's bank, Ctrl toggles it, a plain click selects it alone.
        Message thread. Allocates. */
    void bankCellClicked(int row, const juce::ModifierKeys& mods);
    /** A click on a patch cell (with a single selected bank): alone while searching; else
        Shift extends, Ctrl toggles, a plain click selects alone. Message thread. Allocates. */
    void itemCellClicked(int row, const juce::ModifierKeys& mods);
    /** A double-click on a patch cell: the row's slot becomes the only selected one; a loaded
        slot runs the push-load callback. Message thread. Allocates. */
    void itemCellDoubleClicked(int row);
    /** Patch rows about to be dragged (with a single selected bank): the description the drag
        carries, patchDragDescription of the bank and the row's slot. One row is taken as a
        plain click would take it (the table may show it selected already, so no click came
        before the drag); several keep the selection they have and carry slot -1, whose drop
        says to pick one. Void without a single selected bank. Message thread. Allocates. */
    juce::var itemRowsDragged(const juce::SparseSet<int>& rows);
    int getLastClickedBank() const { return lastClickedBank; }
    int getLastClickedSlot() const { return lastClickedSlot; }

    //==== buttons ====
    /** ADD AND/OR CREATE BANK: stops the search, then asks load or create, then a file (the
        chooser opens in the folder of the last bank chosen, else in the default bank folder,
        see setDefaultBankFolder); a file already listed is refused with "Operation aborted".
        Message thread. Allocates. */
    void addBank();
    /** UNLOAD BANK: removes every selected bank from the list (the files stay), rebuilds the
        rows and selects the bank before the last removed one. Message thread. Allocates. */
    void removeBanks();
    /** MOVE BANKS UP (-1) / DOWN (1). Message thread. Allocates. */
    void moveSelectedBanks(int direction);
    /** Web Resources: a popup of the forum and the downloads page. Message thread. */
    void openWebResources();
    /** HELP: the librarian's help page. Message thread. */
    void openHelp();

    //==== metadata write-back (the editors' callbacks) ====
    /** Writes record (the bank editor's: a listed bank's cached metadata) into the file of the
        bank it belongs to, and shows the single selected slot again; when the write fails, the
        bank editor is told it is not saved. Message thread. Allocates. */
    void bankMetadataChanged(QLSmartPtr<QLMetaData> record);
    /** Writes record (the patch editor's: the record the model showed for a slot of the
        single selected bank) into that slot, also when it is no longer the selected one (the
        slot's selection is then left as it is). When that fails, or the record belongs to no
        slot of the selected bank, the patch editor is told it is not saved. Message thread.
        Allocates. */
    void patchMetadataChanged(QLSmartPtr<QLMetaData> record);
    /** With exactly one bank selected, saves its metadata into its file; false when there is
        none or the write failed. Message thread. */
    bool saveSelectedBank();

    //==== drag and drop ====
    /** A drag over the patch table: yes for a renderer patch with the pointer over row (-1
        when over no row), whose slot then becomes the only selected one; no for anything
        else. Message thread. Allocates. */
    bool isInterestedInPatchDrag(const juce::String& description, int row);
    /** A drop on the patch table: the search stops and "Cannot Drop" explains that banks are
        not changed; nothing else happens. Message thread. Allocates. */
    void patchDropped();

    //==== picture import ====
    /** A typed character: "." empties the buffer, others are appended; the keyword starts
        importSharedMetadataImage. Message thread. Allocates. */
    void keyTyped(juce::juce_wchar character);
    /** Asks for a picture file and imports it (importPicture). Message thread. Allocates. */
    void importSharedMetadataImage();
    /** Cuts picture into 64 strips of height / 64 rows and stores strip i, scaled to 142x89,
        as the picture of slot i of the single selected bank, skipping locked slots. Refused
        (false, with a notice, nothing written) without a single selected bank, for a bank
        whose file cannot be read, for a null picture or one shorter than 64 rows. True when every unlocked slot was written.
        Message thread. Allocates. */
    bool importPicture(const juce::Image& picture);

    //==== layout ====
    /** The layout of a w x h librarian with the show-info flags given. Any thread. */
    static Layout layout(int w, int h, bool showBank, bool showPatch);

private:
    /** The view's finishEdits: before the selection or the records change. */
    void finishEdits();
    /** The patch editor shows slot of the single selected bank (none for -1), and the model
        remembers which slot of which bank that record is, for the edits made in it. */
    void showPatch(int slot);
    void selectBankAlone(int bank);
    void showSingleBank();
    void stopSearch();
    void addChosenFile(const juce::File& file, bool create);
    bool singleBank(int& bank) const;
    bool singleSlot(int& slot) const;
    /** Why a metadata write into bank's file failed, for the editor's mark. */
    juce::String notSavedReason(int bank) const;
    QLDesktopServices& desktop();
    QLLibrarianDialogs& dialogs();

    QLSmartPtr<QLBankFileManager> banks;
    QLAppPersistentProps* settings;
    View& view;
    QLLibrarianDialogs* installedDialogs;
    QLDesktopServices* installedDesktop;
    std::unique_ptr<QLLibrarianDialogs> builtInDialogs;   // made on first use
    std::unique_ptr<QLDesktopServices> builtInDesktop;    // made on first use

    QLMap<int, int> bankRows;   // bank row -> bank list index
    int bankRowCount = 0;
    QLVector<QLMap<int, int>> slotRows;   // per bank: slot row -> slot index
    std::uint8_t searchMode = 0;
    juce::String searchText;
    std::uint8_t showBankInfo = 0;
    std::uint8_t showPatchInfo = 0;
    int lastClickedBank = -1;
    int lastClickedSlot = -1;
    juce::String typedKeys;
    PushLoad pushLoad;
    juce::File defaultBankFolder;
    /** The record the patch editor shows, and the slot and bank it belongs to (the bank list
        may replace its slots' records since, as it reads them again). */
    QLSmartPtr<QLMetaData> shownPatchRecord;
    int shownPatchSlot = -1;
    QLUniqueId shownPatchBank;
    /** Cleared when the model dies, so that an answer arriving later does nothing. */
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}   // namespace quorlane
