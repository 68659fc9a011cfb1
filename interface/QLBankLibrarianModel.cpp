/*
 * Keeps the bank librarian's state and behaviour apart from its components: it turns the shared
 * QLBankFileManager's list and selection into row maps for the bank and patch tables, filters them
 * by search text, handles clicks, drags, the add, unload and move buttons, write-back from the
 * metadata editors and the picture import, and computes the layout. An event changes the selection
 * in the bank list, and then the model rebuilds rows or calls showPatch and
 * updateControlComponents, which tell the View what to show. Dialog answers arrive later and
 * capture the shared alive flag, so they do nothing once the destructor has cleared it. start()
 * must run once after construction to select bank 0 and build the rows.
 */
#include "interface/QLBankLibrarianModel.h"

#include <algorithm>
#include <cstring>

#include "core/QLException.h"
#include "core/QLLogger.h"
#include "core/QLString.h"
#include "interface/QLDesktopServices.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLLibrarianDialogs.h"
#include "interface/QLXdgDesktopServices.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLImageChunk.h"
#include "storage/QLOutsideText.h"
#include "storage/QLPrompter.h"

namespace quorlane {

namespace {

// Every bank has this many slots; the slot loops, the slot row maps and the picture import's strip
// count all use it.
constexpr int kSlotCount = QLBankFileManager::kPatchCount;
constexpr const char* kAbortedTitle = "Operation aborted";
constexpr const char* kHelpKey = "QLBankMgrComponent";

// Converts through the UTF-8 bytes, so the search text reaches QLMetaData::containsString as a
// QLString.
QLString toQLString(const juce::String& text)
{
    return QLString(text.toRawUTF8());
}

}   // namespace

QLBankLibrarianModel::View::~View() = default;

void QLBankLibrarianModel::View::finishEdits() {}

// Only stores its collaborators; null dialogs or desktop make dialogs() and desktop() build their
// own on first use.
QLBankLibrarianModel::QLBankLibrarianModel(QLSmartPtr<QLBankFileManager> banks_, QLAppPersistentProps* settings_,
                                           View& view_, QLLibrarianDialogs* dialogs_, QLDesktopServices* desktop_)
    : banks(std::move(banks_)),
      settings(settings_),
      view(view_),
      installedDialogs(dialogs_),
      installedDesktop(desktop_)
{
    // Every method dereferences banks without checking, so a null list is caught here in debug
    // builds.
    jassert(banks);
    slotRows.setFillerItem(QLMap<int, int>());
}

// Pending dialog callbacks hold their own copy of the shared flag, so clearing it lets them return
// without touching this object.
QLBankLibrarianModel::~QLBankLibrarianModel()
{
    *alive = false;
}

void QLBankLibrarianModel::start()
{
    if (banks->getFileCount() > 0)
    {
        selectBankAlone(0);
        view.showBankMetadata(banks->getBankMetadata(0));
    }
    updateControlComponents();
    updateRowMaps();
}

// Replaces any earlier callback; with an empty function, itemCellDoubleClicked pushes nothing.
void QLBankLibrarianModel::registerPushLoadNotify(PushLoad load)
{
    pushLoad = std::move(load);
}

// Builds a three-element array: the name string, the bank id's raw bytes as a MemoryBlock, and the
// slot as an int. readPatchDragDescription accepts exactly this shape, so the two must change
// together.
juce::var QLBankLibrarianModel::patchDragDescription(const QLUniqueId& bank, int slot)
{
    juce::Array<juce::var> parts;
    parts.add(juce::var(kPatchDragDescription));
    parts.add(juce::var(juce::MemoryBlock(bank.getBytes(), sizeof(QLUniqueId))));
    parts.add(juce::var(slot));
    return juce::var(parts);
}

bool QLBankLibrarianModel::readPatchDragDescription(const juce::var& description, QLUniqueId& bank, int& slot)
{
    // The parts are read in place: an element taken by value is a copy, whose binary data goes
    // with it.
    const juce::Array<juce::var>* parts = description.getArray();
    // Anything that is not an array of exactly three elements is some other drag.
    if (parts == nullptr || parts->size() != 3)
        return false;
    const juce::var& name = parts->getReference(0);
    const juce::MemoryBlock* id = parts->getReference(1).getBinaryData();
    const juce::var& index = parts->getReference(2);
    // Every part is checked before bank or slot is written, so on any mismatch both outputs stay
    // as they were.
    if (!name.isString() || name.toString() != kPatchDragDescription || id == nullptr
        || id->getSize() != sizeof(QLUniqueId) || !index.isInt())
        return false;
    // Copies the bytes back into the id, the same count that patchDragDescription took from
    // getBytes.
    std::memcpy(static_cast<void*>(&bank), id->getData(), sizeof(QLUniqueId));
    slot = static_cast<int>(index);
    return true;
}

//==== rows ====

void QLBankLibrarianModel::updateRowMaps()
{
    // Pending editor text is committed first, while the records it was typed into are still shown
    // and selected.
    finishEdits();
    // Old rows are emptied before the rebuild, so matches from an earlier search cannot remain.
    bankRows.getItems().clear();
    for (QLMap<int, int>& rows : slotRows.getItems())
        rows.getItems().clear();
    bankRowCount = 0;

    const int count = banks->getFileCount();
    // With no banks listed, the maps stay empty and nothing is selected or shown.
    if (count == 0)
        return;
    // One slot map per bank, indexed by the bank's list position.
    slotRows.resize(count);

    // Not searching: every bank gets a row and every slot maps to itself, e.g. bank row 2 is bank
    // 2 and slot row 5 is slot 5.
    if (searchMode == 0)
    {
        for (int bank = 0; bank < count; ++bank)
        {
            bankRows.addItem(bankRowCount++, bank);
            QLMap<int, int>& rows = slotRows.getItems()[static_cast<std::size_t>(bank)];
            for (int slot = 0; slot < kSlotCount; ++slot)
                rows.addItem(slot, slot);
        }
    }
    else
    {
        const QLString text = toQLString(searchText);
        for (int bank = 0; bank < count; ++bank)
        {
            const QLSmartPtr<QLMetaData> bankMetadata = banks->getBankMetadata(bank);
            // A bank matches by its own metadata or by any of its slots. E.g. if bank 1's record
            // has no match but slots 3 and 7 do, bank 1 gets the next bank row and its slot map
            // becomes {0→3, 1→7}.
            bool matched = bankMetadata && bankMetadata->containsString(text);
            QLMap<int, int>& rows = slotRows.getItems()[static_cast<std::size_t>(bank)];
            for (int slot = 0; slot < kSlotCount; ++slot)
            {
                const QLSmartPtr<QLMetaData> metadata = banks->getPatchMetadataAtBank(bank, slot);
                // An empty record means the file cannot be read now (gone, or damaged and not
                // repaired): the other slots would fail the same way, each after another try
                // (and, for a damaged file, another repair question).
                if (!metadata)
                    break;
                if (metadata->containsString(text))
                {
                    // Slot rows are numbered densely in match order, so row keys stay 0..n-1 while
                    // each value is the real slot.
                    rows.addItem(rows.getCount(), slot);
                    matched = true;
                }
            }
            // A bank with no match gets no row, and bankRowCount counts only the banks that
            // matched.
            if (matched)
                bankRows.addItem(bankRowCount++, bank);
        }
    }

    // Each rebuild resets the selection to list index 0 alone with no slots, and the editors show
    // bank 0's metadata and no patch.
    selectBankAlone(0);
    banks->clearPatchSelection();
    view.scrollBankTableToRow(0);
    view.showBankMetadata(banks->getBankMetadata(0));
    // Slot -1 empties the patch editor and forgets the shown slot.
    showPatch(-1);
    updateControlComponents();
}

int QLBankLibrarianModel::getItemRowCount() const
{
    int bank = -1;
    // Zero unless exactly one bank is selected and it already has a slot map; the bound check
    // covers a bank added to the list before the maps are rebuilt.
    if (!singleBank(bank) || bank >= slotRows.getCount())
        return 0;
    return slotRows.getItems()[static_cast<std::size_t>(bank)].getCount();
}

int QLBankLibrarianModel::bankForRow(int row) const
{
    int bank = -1;
    // Unmapped rows, such as rows past the matched banks, give -1.
    return bankRows.valueForKey(row, bank) ? bank : -1;
}

int QLBankLibrarianModel::slotForRow(int row) const
{
    int bank = -1;
    // The selected bank's own slot map is used, so the same row gives different slots in different
    // banks while searching.
    if (!singleBank(bank) || bank >= slotRows.getCount())
        return -1;
    int slot = -1;
    return slotRows.getItems()[static_cast<std::size_t>(bank)].valueForKey(row, slot) ? slot : -1;
}

//==== search ====

void QLBankLibrarianModel::setSearch(std::uint8_t mode, const juce::String& text)
{
    // Any mode other than 0 counts as searching everywhere in the model.
    searchMode = mode;
    searchText = text;
    updateRowMaps();
}

void QLBankLibrarianModel::stopSearch()
{
    searchMode = 0;
    // The search bar is reset before the rebuild, so the bar and the model agree on mode 0 when
    // the tables refresh.
    view.searchStopped();
    updateRowMaps();
    view.repaintRequested();
}

//==== controls ====

void QLBankLibrarianModel::updateControlComponents(unsigned char)
{
    int bank = -1;
    if (showBankInfo != 0)
        view.showBankMetadata(singleBank(bank) ? banks->getBankMetadata(bank) : QLSmartPtr<QLMetaData>());
    int slot = -1;
    // The patch editor shows the single selected slot only if the bank list reports it loaded;
    // otherwise -1 empties it.
    showPatch(singleSlot(slot) && banks->getPatchLoaded(slot) != 0 ? slot : -1);
    view.controlsChanged();
}

bool QLBankLibrarianModel::areBankButtonsEnabled() const
{
    int single = -1;
    // The single index is only an output of getSelectedBankCount; the count and the search mode
    // alone decide.
    return banks->getSelectedBankCount(&single) > 0 && searchMode == 0;
}

void QLBankLibrarianModel::setShowInfo(bool bank, bool patch)
{
    showBankInfo = bank ? 1 : 0;
    showPatchInfo = patch ? 1 : 0;
}

void QLBankLibrarianModel::toggleBankInfo()
{
    showBankInfo = showBankInfo != 0 ? 0 : 1;
    updateControlComponents();
}

void QLBankLibrarianModel::togglePatchInfo()
{
    showPatchInfo = showPatchInfo != 0 ? 0 : 1;
    updateControlComponents();
}

//==== clicks ====

void QLBankLibrarianModel::bankCellClicked(int row, const juce::ModifierKeys& mods)
{
    // The row is turned into a list index first, because while searching rows and indexes differ.
    const int k = bankForRow(row);
    if (k < 0)
        return;
    // A popup-menu click changes no selection; the file is captured by value, so the answer does
    // not depend on the row still mapping to that bank.
    if (mods.isPopupMenu())
    {
        const juce::File file = banks->getFile(k);
        // A bank with no file path has nothing to reveal, so no menu opens.
        if (file.getFullPathName().isEmpty())
            return;
        dialogs().choosePopupItem({"Show file location"}, [this, alive = alive, file](int chosen) {
            // The path goes to the desktop as data (one argument, no shell), whatever it holds.
            if (*alive && chosen == 1)
                desktop().revealFile(file);
        });
        return;
    }

    finishEdits();
    int single = -1;
    // Shift extends only from a single selected bank: each bank after it up to and including k is
    // added. E.g. single=2, k=5 selects 3, 4 and 5; k=0 selects 1 and 0.
    if (mods.isShiftDown() && banks->getSelectedBankCount(&single) == 1)
    {
        const int step = k > single ? 1 : -1;
        for (int b = single; b != k;)
        {
            b += step;
            banks->setSelectedBank(b, 1, 0);
        }
    }
    else if (mods.isCommandDown())
        banks->setSelectedBank(k, banks->getBankSelected(k) != 0 ? 0 : 1, 0);
    else
        selectBankAlone(k);
    // The list index is kept, not the row.
    lastClickedBank = k;

    // The editors follow the selection that resulted, which can differ from the clicked bank.
    showSingleBank();
    updateControlComponents();
}

void QLBankLibrarianModel::itemCellClicked(int row, const juce::ModifierKeys& mods)
{
    int bank = -1;
    // Patch rows exist only under a single selected bank.
    if (!singleBank(bank))
        return;
    const int k = slotForRow(row);
    if (k < 0)
        return;

    finishEdits();
    int single = -1;
    // While searching, modifiers are ignored and the clicked slot is always selected alone.
    if (searchMode != 0)
    {
        banks->clearPatchSelection();
        banks->setSelectedPatch(k, 1);
    }
    else if (mods.isShiftDown() && banks->getSelectedPatchCount(&single) == 1)
    {
        const int step = k > single ? 1 : -1;
        for (int s = single; s != k;)
        {
            s += step;
            banks->setSelectedPatch(s, 1);
        }
    }
    else if (mods.isCommandDown())
        banks->setSelectedPatch(k, banks->getPatchSelected(k) != 0 ? 0 : 1);
    else
    {
        banks->clearPatchSelection();
        banks->setSelectedPatch(k, 1);
    }
    // The slot index is kept, not the row.
    lastClickedSlot = k;

    int slot = -1;
    showPatch(singleSlot(slot) && banks->getPatchLoaded(slot) != 0 ? slot : -1);
    updateControlComponents();
}

juce::var QLBankLibrarianModel::itemRowsDragged(const juce::SparseSet<int>& rows)
{
    int bank = -1;
    if (!singleBank(bank))
        return {};
    int slot = -1;
    if (rows.size() == 1)
    {
        // A single dragged row goes through itemCellClicked with no modifiers, so it becomes the
        // only selected slot, as a plain click would make it.
        itemCellClicked(rows[0], juce::ModifierKeys());
        slot = slotForRow(rows[0]);
    }
    // With two or more rows the slot stays -1, so the description names only the bank.
    return patchDragDescription(banks->getUniqueIdForBankAt(bank), slot);
}

void QLBankLibrarianModel::itemCellDoubleClicked(int row)
{
    int bank = -1;
    if (!singleBank(bank))
        return;
    const int k = slotForRow(row);
    // An unmapped row still clears the selection and sets lastClickedSlot to -1, but nothing is
    // pushed.
    finishEdits();
    banks->clearPatchSelection();
    if (k >= 0)
        banks->setSelectedPatch(k, 1);
    lastClickedSlot = k;
    updateControlComponents();
    // Pushes only for a loaded slot and a registered callback, and passes the bank's unique id
    // rather than its list index.
    if (k >= 0 && banks->getPatchLoaded(k) != 0 && pushLoad)
        pushLoad(banks->getUniqueIdForBankAt(bank), k);
}

//==== buttons ====

void QLBankLibrarianModel::addBank()
{
    // Stopping a search first means the new bank is added to unfiltered rows.
    if (searchMode != 0)
        stopSearch();
    dialogs().choosePopupItem({"Load Bank File...", "Create New Bank..."}, [this, alive = alive](int chosen) {
        if (!*alive || (chosen != 1 && chosen != 2))
            return;
        const bool create = chosen == 2;
        // The settings given at construction come first, then the interface globals' store; with
        // neither, no folder is remembered.
        QLAppPersistentProps* store = settings != nullptr ? settings : QLInterfaceLibGlobals::getInstance()->getAppPersistentProps();
        const juce::String folder = store != nullptr ? store->getStringForKey(QLAppPersistentProps::kDefaultBankFilePath) : juce::String();
        QLLibrarianDialogs::FileRequest request;
        request.title = juce::translate(create ? "Choose a Brennoval bank file to create" : "Choose a Brennoval bank file to load");
        // A folder chosen before, else the user's own bank folder: the one the banks the plug-in
        // brings are copied into is hidden (~/.local/share), and a chooser that starts
        // anywhere else cannot reach it once such a bank has been unloaded.
        if (!ql_fileFromPathText(folder, request.startFolder) || !request.startFolder.isDirectory())
            request.startFolder = defaultBankFolder.isDirectory() ? defaultBankFolder
                                                                  : juce::File::getCurrentWorkingDirectory();
        request.patterns = "*.ql_bnbank";
        request.create = create;
        // Both answers arrive later, so each callback checks alive again; an empty File means the
        // chooser was cancelled.
        dialogs().chooseFile(request, [this, alive, create](const juce::File& file) {
            if (*alive && file != juce::File())
                addChosenFile(file, create);
        });
    });
}

void QLBankLibrarianModel::addChosenFile(const juce::File& chosen, bool create)
{
    finishEdits();
    juce::File file = chosen;
    // A created file without an extension gets .ql_bnbank, e.g. "mybank" becomes
    // "mybank.ql_bnbank"; a loaded file is taken as chosen.
    if (create && file.getFileExtension().isEmpty())
        file = file.withFileExtension(".ql_bnbank");
    // The folder is stored before any check, so even a refused or failed choice makes the next
    // chooser start there.
    QLAppPersistentProps* store = settings != nullptr ? settings : QLInterfaceLibGlobals::getInstance()->getAppPersistentProps();
    if (store != nullptr)
        store->setKeyString(QLAppPersistentProps::kDefaultBankFilePath, file.getParentDirectory().getFullPathName());

    if (banks->getBankFileLoaded(file))
    {
        QLPrompter::tell(kAbortedTitle, "The bank file you selected is already loaded");
        return;
    }
    if (create)
    {
        // The chooser has asked before overwriting; the new bank replaces an existing file in
        // one step only once it is complete, so a failed creation leaves that file as it was.
        try
        {
            // Creation failures come as QLException; the message is shown and nothing is added to
            // the list.
            banks->createNewBankFile(file);
        }
        catch (const QLException& e)
        {
            QLPrompter::tell("Bank Load Failure", ql_textFromBytes(e.getMessageText()));
            return;
        }
    }
    // The bank is appended, so its index equals the old file count: with 3 banks listed it becomes
    // index 3.
    const int position = banks->getFileCount();
    banks->insertFile(position, file);
    // insertFile answers the list save's result; the bank is in whenever the list grew.
    if (banks->getFileCount() <= position)
        return;
    selectBankAlone(position);
    view.scrollBankTableToRow(position);
    view.showBankMetadata(banks->getBankMetadata(position));
    updateControlComponents();
    updateRowMaps();
}

void QLBankLibrarianModel::removeBanks()
{
    if (searchMode != 0)
    {
        // Stopping the search selects bank 0 alone: the banks the user had selected are no
        // longer the selection, so nothing is unloaded.
        stopSearch();
        return;
    }
    finishEdits();
    int candidate = -1;
    // Walks from the last bank down, so deleting index b does not shift the indexes still to be
    // visited.
    for (int b = banks->getFileCount() - 1; b >= 0; --b)
    {
        if (banks->getBankSelected(b) == 0)
            continue;
        banks->deleteFile(b);
        // Tracks the bank to select afterwards. E.g. with banks 2 and 3 selected, removing 3 sets
        // -2 because bank 2 is selected too, then removing 2 sets 1, the unselected bank before
        // them; the lowest removed bank decides the final value.
        if (b > 0 && banks->getBankSelected(b - 1) == 0)
            candidate = b - 1;
        else
            --candidate;
    }
    updateRowMaps();
    if (candidate >= 0)
    {
        banks->setSelectedBank(candidate, 1, 0);
        view.scrollBankTableToRow(candidate);
        view.showBankMetadata(banks->getBankMetadata(candidate));
    }
    updateControlComponents();
}

void QLBankLibrarianModel::moveSelectedBanks(int direction)
{
    // Only a repaint follows; the row maps are not rebuilt here.
    banks->moveSelectedBanks(direction);
    view.repaintRequested();
}

void QLBankLibrarianModel::openWebResources()
{
    // Only alive is captured, not this, because the answer uses the interface globals alone.
    dialogs().choosePopupItem({"Media Share Forum", "Media Downloads"}, [alive = alive](int chosen) {
        if (!*alive)
            return;
        if (chosen == 1)
            QLInterfaceLibGlobals::getInstance()->openKeyedUrl(QLInterfaceLibGlobals::kForumUrlKey);
        else if (chosen == 2)
            QLInterfaceLibGlobals::getInstance()->openKeyedUrl(QLInterfaceLibGlobals::kDownloadUrlKey);
    });
}

void QLBankLibrarianModel::openHelp()
{
    QLInterfaceLibGlobals::getInstance()->openContextUrlByKey(kHelpKey);
}

//==== metadata write-back ====

bool QLBankLibrarianModel::saveSelectedBank()
{
    int bank = -1;
    // False with no single selected bank, without attempting a save.
    return singleBank(bank) && banks->saveBank(bank);
}

juce::String QLBankLibrarianModel::notSavedReason(int bank) const
{
    // The read-only check chooses between the two reasons; any other failure gets the general one.
    return banks->getBankReadOnly(bank) ? "the bank file is read-only" : "the bank file could not be written";
}

void QLBankLibrarianModel::bankMetadataChanged(QLSmartPtr<QLMetaData> record)
{
    // The record is the cached metadata of the bank it was shown for: an edit that ends after
    // another bank was selected still goes into its own bank's file.
    int bank = -1;
    // The bank is found by the identity of its cached record, not by the selection: an edit begun
    // on bank 2 and ended after a click on bank 4 still saves bank 2. A null record, or one that
    // no listed bank holds, leaves bank at -1.
    for (int i = 0; record && i < banks->getFileCount() && bank < 0; ++i)
        if (banks->getBankMetadata(i).get() == record.get())
            bank = i;
    if (bank < 0)
        view.metadataNotSaved(true, "the bank is no longer listed");
    else if (!banks->saveBank(bank))
        view.metadataNotSaved(true, notSavedReason(bank));
    int single = -1;
    int slot = -1;
    // Showing the slot again refreshes the patch editor after the bank save.
    if (singleBank(single) && singleSlot(slot))
        showPatch(slot);
    view.repaintRequested();
    view.patchEditorWidgetsChanged();
}

void QLBankLibrarianModel::patchMetadataChanged(QLSmartPtr<QLMetaData> record)
{
    // The record is the slot's own (the bank list shares it with the editor): the edit goes
    // into that slot, also when it ends after another slot was clicked.
    int bank = -1;
    int slot = -1;
    if (record && singleBank(bank))
    {
        // The remembered slot is tried first and checked against both the record pointer and the
        // bank's id; only if that fails are the selected bank's slots searched by pointer.
        if (record.get() == shownPatchRecord.get() && banks->getUniqueIdForBankAt(bank).isEqualTo(shownPatchBank))
            slot = shownPatchSlot;
        for (int i = 0; i < kSlotCount && slot < 0; ++i)
            if (banks->getPatchMetadataAt(i).get() == record.get())
                slot = i;
    }
    if (slot < 0)
    {
        // Logged as well as shown, since the edit is lost to the file.
        QL_LOG("ERROR", "QLBankLibrarianModel::patchMetadataChanged", "an edited record belongs to no slot shown");
        view.metadataNotSaved(false, "the patch is no longer shown in the librarian");
    }
    else
    {
        // A write selects its slot: a slot the user has left stays unselected.
        const bool wasSelected = banks->getPatchSelected(slot) != 0;
        if (banks->setPatchMetadataAt(slot, record) != 1)
        {
            // After a failed write the slot is given an empty record, and the editor is told why.
            banks->setPatchMetadataAt(slot, QLSmartPtr<QLMetaData>());
            view.metadataNotSaved(false, notSavedReason(bank));
        }
        else if (!wasSelected)
            banks->setSelectedPatch(slot, 0);
    }
    view.repaintRequested();
    view.patchEditorWidgetsChanged();
}

//==== helpers for the editors ====

void QLBankLibrarianModel::finishEdits()
{
    view.finishEdits();
}

void QLBankLibrarianModel::showPatch(int slot)
{
    int bank = -1;
    // Slot -1 or no single selected bank gives an empty record.
    const bool shown = slot >= 0 && singleBank(bank);
    const QLSmartPtr<QLMetaData> record = shown ? banks->getPatchMetadataAt(slot) : QLSmartPtr<QLMetaData>();
    // The editor ends an edit of the record it showed as it takes this one, and that edit goes
    // by what was shown until now: the slot is remembered only afterwards.
    view.showPatchMetadata(record);
    shownPatchRecord = record;
    // Slot and bank are kept only with a record, so patchMetadataChanged never matches an empty
    // one to a slot.
    shownPatchSlot = record ? slot : -1;
    shownPatchBank = record ? banks->getUniqueIdForBankAt(bank) : QLUniqueId();
}

//==== drag and drop ====

bool QLBankLibrarianModel::isInterestedInPatchDrag(const juce::String& description, int row)
{
    // Only renderer patches are of interest; a librarian patch dragged back onto its own table is
    // refused.
    if (description != kRendererPatchDescription)
        return false;
    const int slot = slotForRow(row);
    int single = -1;
    // The slot under the pointer becomes the only selection unless it already is, so repeated
    // hover calls over one row change nothing.
    if (slot >= 0 && !(banks->getSelectedPatchCount(&single) == 1 && single == slot))
    {
        finishEdits();
        banks->clearPatchSelection();
        banks->setSelectedPatch(slot, 1);
        showPatch(slot);
        updateControlComponents();
    }
    // True for any renderer patch, even over no row, so the drop itself reaches patchDropped.
    return true;
}

void QLBankLibrarianModel::patchDropped()
{
    // Any search stops before the refusal is shown.
    if (searchMode != 0)
        stopSearch();
    QLPrompter::tell("Cannot Drop", "Sorry, this application does not allow bank changes.");
}

//==== picture import ====

void QLBankLibrarianModel::keyTyped(juce::juce_wchar character)
{
    // "." empties the buffer and is not appended, so typing can restart.
    if (character == '.')
    {
        typedKeys.clear();
        return;
    }
    typedKeys += juce::String::charToString(character);
    // Characters are only appended, so any wrong character before the keyword prevents a match
    // until "." empties the buffer.
    if (typedKeys == kImportKeyword)
        importSharedMetadataImage();
}

void QLBankLibrarianModel::importSharedMetadataImage()
{
    QLLibrarianDialogs::FileRequest request;
    request.title = juce::translate("Choose an image file to subdivide");
    request.patterns = "*.png;*.jpg;*.jpeg;*.gif";
    dialogs().chooseFile(request, [this, alive = alive](const juce::File& file) {
        // A cancelled chooser or a path that is not a file does nothing; a file that fails to
        // decode gives an invalid Image, which importPicture refuses.
        if (*alive && file.existsAsFile())
            importPicture(juce::ImageFileFormat::loadFrom(file));
    });
}

bool QLBankLibrarianModel::importPicture(const juce::Image& picture)
{
    finishEdits();
    int bank = -1;
    if (!singleBank(bank))
    {
        QLPrompter::tell(kAbortedTitle, "Select a single bank to import pictures into.");
        return false;
    }
    // Every slot gets one row strip: a picture that did not decode, or has fewer rows than
    // slots, would give every slot an empty thumbnail and lose the ones there.
    if (!picture.isValid() || picture.getHeight() < kSlotCount)
    {
        QLPrompter::tell(kAbortedTitle, "The picture could not be read or is shorter than 64 rows; no thumbnail was changed.");
        return false;
    }

    if (banks->getBankMissing(bank))
    {
        QLPrompter::tell(kAbortedTitle, "The bank file cannot be read; no thumbnail was changed.");
        return false;
    }

    // The single selected slot, if any, is saved so that it can be selected again after the
    // writes.
    int selectedSlot = -1;
    if (!singleSlot(selectedSlot))
        selectedSlot = -1;
    // Rounded down: a 650-row picture with 64 slots gives 10-row strips, and the bottom 10 rows go
    // unused.
    const int strip = picture.getHeight() / kSlotCount;
    bool written = true;
    // The loop stops at the first failed write; slots already written keep their new pictures.
    for (int slot = 0; slot < kSlotCount && written; ++slot)
    {
        const QLSmartPtr<QLMetaData> metadata = banks->getPatchMetadataAt(slot);
        // Empty and locked slots are skipped without a write and do not count as failures.
        if (!metadata || metadata->getLocked())
            continue;
        // Each strip spans the full width of the picture.
        const juce::Image cut = picture.getClippedImage({0, slot * strip, picture.getWidth(), strip});
        // Every strip is scaled to the thumbnail size whatever its aspect ratio.
        const juce::Image scaled = cut.rescaled(kThumbnailWidth, kThumbnailHeight, juce::Graphics::mediumResamplingQuality);
        // A copy is written, so that the shown record changes only once the file has it.
        QLSmartPtr<QLMetaData> updated(metadata->ptrCopy());
        updated->setImageRiff(ql_riffFromImage(scaled));
        written = banks->setPatchMetadataAt(slot, updated) == 1;
    }

    // A metadata write marks its slot selected and loaded: read the slots back from the file
    // so that empty slots stay empty, and give back the selection the user had.
    banks->setSelectedBank(bank, 1, 1);
    if (selectedSlot >= 0)
        banks->setSelectedPatch(selectedSlot, 1);
    updateControlComponents();
    view.repaintRequested();
    // Also true when every slot was skipped.
    return written;
}

//==== layout ====

QLBankLibrarianModel::Layout QLBankLibrarianModel::layout(int w, int h, bool showBank, bool showPatch)
{
    Layout l;
    // Two columns with 6-pixel margins. E.g. w=600, h=400 gives c=294 and m=200, so the bank table
    // is {6, 33, 290 or 588, 167} and the patch table starts at y=233 with height 161.
    const int c = (w - 12) / 2;
    const double m = h / 2.0;
    l.column = c;
    // With info shown, a table takes the left column less 4 pixels; otherwise it takes the full
    // width less both margins.
    l.bankTable = {6, 33, showBank ? c - 4 : w - 12, static_cast<int>(m - 33.0)};
    l.patchTable = {6, static_cast<int>(m + 33.0), showPatch ? c - 4 : w - 12, static_cast<int>(m - 39.0)};
    // The viewports and editors sit in the right column at x=c+6, with the same y and height as
    // their tables.
    l.bankViewport = {c + 6, l.bankTable.getY(), c, l.bankTable.getHeight()};
    l.bankEditor = l.bankViewport;
    l.patchViewport = {c + 6, l.patchTable.getY(), c, l.patchTable.getHeight()};
    l.patchEditor = {c + 6, l.patchTable.getY(), c - 4, l.patchTable.getHeight()};

    const int t = l.bankTable.getY();
    // The top buttons are placed relative to the bank table's top, t=33, so they start at y=2.
    l.addButton = {3, t - 31, 29, 29};
    l.unloadButton = {33, t - 31, 29, 29};
    l.webButton = {63, t - 31, 29, 29};
    l.moveDownButton = {w - 31, t - 13, 25, 11};
    l.moveUpButton = {w - 31, l.moveDownButton.getY() - 13, 25, 11};
    l.bankInfoButton = {w - 67, t - 27, 33, 25};
    l.helpButton = {w - 88, t - 27, 19, 19};
    // The bar is shown only when at least 120 pixels remain after the fixed 243 and is never wider
    // than 200: w=400 leaves 157 and shows it, w=350 leaves 107 and hides it.
    l.searchBarVisible = w - 243 >= 120;
    l.searchBar = {150, t - 29, std::min(w - 243, 200), 27};
    l.patchInfoButton = {w - 39, l.patchTable.getY() - 28, 33, 25};
    return l;
}

//==== helpers ====

void QLBankLibrarianModel::selectBankAlone(int bank)
{
    // The selection is cleared first, so the given bank ends up the only one selected.
    banks->clearBankSelection();
    banks->setSelectedBank(bank, 1, 0);
}

void QLBankLibrarianModel::showSingleBank()
{
    int bank = -1;
    // Decided from the resulting selection, not from the clicked bank.
    if (singleBank(bank))
    {
        // The single selected bank: after a Ctrl click that deselected the clicked bank, that
        // is another one.
        view.showBankMetadata(banks->getBankMetadata(bank));
        int slot = -1;
        if (singleSlot(slot))
            showPatch(slot);
    }
    else
    {
        view.showBankMetadata({});
        showPatch(-1);
    }
}

bool QLBankLibrarianModel::singleBank(int& bank) const
{
    // bank is reset first, so callers see -1 on failure; a count of 1 with a negative index is
    // also rejected.
    bank = -1;
    return banks->getSelectedBankCount(&bank) == 1 && bank >= 0;
}

bool QLBankLibrarianModel::singleSlot(int& slot) const
{
    // Same rule for slots: -1 unless exactly one slot is selected.
    slot = -1;
    return banks->getSelectedPatchCount(&slot) == 1 && slot >= 0;
}

QLDesktopServices& QLBankLibrarianModel::desktop()
{
    // The installed service wins; otherwise a QLXdgDesktopServices is made once and kept for the
    // model's life.
    if (installedDesktop != nullptr)
        return *installedDesktop;
    if (builtInDesktop == nullptr)
        builtInDesktop = std::make_unique<QLXdgDesktopServices>();
    return *builtInDesktop;
}

QLLibrarianDialogs& QLBankLibrarianModel::dialogs()
{
    // The installed dialogs win; otherwise a QLAsyncLibrarianDialogs is made once and kept for the
    // model's life.
    if (installedDialogs != nullptr)
        return *installedDialogs;
    if (builtInDialogs == nullptr)
        builtInDialogs = std::make_unique<QLAsyncLibrarianDialogs>();
    return *builtInDialogs;
}

}   // namespace quorlane
