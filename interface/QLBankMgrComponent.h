#pragma once
// The bank librarian: the content of the "Bank Librarian" window.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLSmartPtr.h"
#include "core/QLUniqueId.h"
#include "core/QLXml.h"
#include "interface/QLBankLibrarianModel.h"
#include "interface/QLDragDropContainerComponent.h"
#include "interface/QLSearchBar.h"
#include "storage/QLBankFileManager.h"

namespace quorlane {

class QLAppPersistentProps;
class QLBankItemSelectComponent;
class QLBankSelectComponent;
class QLDesktopServices;
class QLDropListTable;
class QLLibrarianDialogs;
class QLMetadataComponent;

/** The bank librarian: a table of the listed banks above a table of the selected bank's 64
    slots, each beside a metadata editor in a viewport (shown by SHOW BANK INFO and SHOW PATCH
    INFO), buttons to add or create, unload and move banks, a search over all bank and slot
    metadata, the web-resources and help menus. A double-click on a loaded slot runs the
    push-load callback with the bank's id and the slot, which the main component loads; patch
    rows drag out described as "QLBankItemSelectComponent_patchData" with their bank and slot
    (QLBankLibrarianModel::patchDragDescription); patches dropped in are refused.

    What it shows and does is its QLBankLibrarianModel's; this component owns the children
    (deleted with it, QLDragDropContainerComponent), paints, lays out and turns the framework's
    calls into the model's. It writes nothing itself but through the shared bank list and the
    settings store.

    Threads: message thread only. Everything allocates. */
class QLBankMgrComponent : public QLDragDropContainerComponent,
                           public juce::DragAndDropTarget,
                           public juce::Button::Listener,
                           public QLSearchBar::Listener,
                           public juce::TableHeaderComponent::Listener,
                           private QLBankLibrarianModel::View
{
public:
    /** Button names (also their identity in tests and the appearance settings). */
    static constexpr const char* kAddButton = "ADD AND/OR CREATE BANK";
    static constexpr const char* kUnloadButton = "UNLOAD BANK";
    static constexpr const char* kBankInfoButton = "SHOW BANK INFO";
    static constexpr const char* kMoveUpButton = "MOVE BANKS UP";
    static constexpr const char* kMoveDownButton = "MOVE BANKS DOWN";
    static constexpr const char* kPatchInfoButton = "SHOW PATCH INFO";
    static constexpr const char* kHelpButton = "HELP";
    static constexpr const char* kWebButton = "Web Resources";
    /** Table column ids. */
    enum BankColumn
    {
        kBankImageColumn = 1,
        kBankNameColumn = 2,
        kBankAuthorColumn = 3
    };
    enum PatchColumn
    {
        kPatchNumberColumn = 1,
        kPatchImageColumn = 2,
        kPatchNameColumn = 3,
        kPatchAuthorColumn = 4
    };
    /** Row heights with the "Image" column shown and hidden. */
    static constexpr int kImageRowHeight = 50;
    static constexpr int kTextRowHeight = 20;
    /** The "#" column's widest: two digits need no more, however wide the window grows. */
    static constexpr int kNumberColumnMaxWidth = 40;

    /** Builds the children on the settings store (borrowed, may be null) and the shared bank
        list (must not be empty); dialogs and desktop (borrowed) replace the framework's popup
        menus and choosers and the xdg-open desktop when given. Selects bank 0 when there is
        one and builds the rows. Message thread. Allocates. */
    QLBankMgrComponent(QLAppPersistentProps* settings, QLSmartPtr<QLBankFileManager> banks,
                       QLLibrarianDialogs* dialogs = nullptr, QLDesktopServices* desktop = nullptr);
    ~QLBankMgrComponent() override;

    //==== what the main component uses ====
    /** The callback run when a loaded slot is double-clicked (empty for none), with the bank's
        id and the slot to load. Message thread. */
    void registerPushLoadNotify(QLBankLibrarianModel::PushLoad load);
    /** The folder the bank choosers open in when none is remembered
        (QLBankLibrarianModel::setDefaultBankFolder). Message thread. */
    void setDefaultBankFolder(const juce::File& folder) { model->setDefaultBankFolder(folder); }
    /** The shared bank list. Message thread. Never allocates. */
    const QLSmartPtr<QLBankFileManager>& getBankFileManager() const { return model->getBankFileManager(); }
    /** Applies appearance settings: metadata_visibility (bank_meta_open, patch_meta_open),
        bank_table (title_width, auth_width), item_table (num_width, title_width, auth_width);
        each optional, a width of -1 (absent) ignored. Message thread. Allocates. */
    void setAppearanceXml(QLSmartPtr<QLXmlElement> xml);
    /** The appearance settings as the XML text setAppearanceXml reads (the two show-info flags
        and the column widths), for the owner to keep across runs. Message thread. Allocates. */
    juce::String getAppearanceXmlText() const;
    /** The patch the main window has loaded: slot of the bank with bankId (none: an id not
        listed, or a slot outside 0 to 63). Its row is marked, a bar at its left edge and its
        name in bold, and its bank's name is bold. Message thread. */
    void setLoadedPatch(const QLUniqueId& bankId, int slot);
    /** True when slot of the single selected bank is the loaded patch and holds it still.
        Message thread. */
    bool isLoadedSlot(int slot) const;
    /** What the bank name cell adds below the name (or after it, in a short row): for a bank
        that cannot be opened, why; for a bank that shares its name with another listed one,
        its file ("folder/file", or the full path when that is shared too); else "". Message
        thread. Allocates. */
    juce::String bankNote(int bank) const;

    //==== the model's operations ====
    void updateControlComponents(unsigned char unused = 0);
    void updateRowMaps();
    int getItemRowCount() const;
    void saveSelectedBank();

    //==== cells (the table models call these) ====
    void paintBankRowBackground(juce::Graphics& g, int row, int width, int height);
    void paintBankCellBackground(juce::Graphics& g, int row, int column, int width, int height);
    void bankCellClicked(int row, int column, const juce::MouseEvent& event);
    void paintItemRowBackground(juce::Graphics& g, int row, int width, int height);
    void paintItemCellBackground(juce::Graphics& g, int row, int column, int width, int height);
    void itemCellClicked(int row, int column, const juce::MouseEvent& event);
    void itemCellDoubleClicked(int row, int column, const juce::MouseEvent& event);
    /** The framework starts dragging rows: what the drag carries (see
        QLBankLibrarianModel::itemRowsDragged). */
    juce::var itemRowsDragged(const juce::SparseSet<int>& rows);

    //==== component overrides ====
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    /** Every key is taken: "." empties the typed-key buffer, others go into it. */
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void handleCommandMessage(int commandId) override;
    void buttonClicked(juce::Button* button) override;
    void searchRequestChanged(QLSearchBar* bar) override;
    /** Yes only for a renderer patch over the patch table (its slot becomes selected). */
    bool isInterestedInDragSource(const SourceDetails& details) override;
    /** A drop on the patch table is refused with "Cannot Drop". */
    void itemDropped(const SourceDetails& details) override;
    /** Row heights follow the "Image" columns. */
    void tableColumnsChanged(juce::TableHeaderComponent* header) override;
    void tableColumnsResized(juce::TableHeaderComponent* header) override;
    void tableSortOrderChanged(juce::TableHeaderComponent* header) override;

    //==== parts, for the window and tests ====
    QLBankLibrarianModel& getModel() { return *model; }
    const QLBankLibrarianModel& getModel() const { return *model; }
    juce::TableListBox& getBankTable() { return *bankTable; }
    QLDropListTable& getPatchTable() { return *patchTable; }
    QLSearchBar& getSearchBar() { return *searchBar; }
    QLMetadataComponent& getBankEditor() { return *bankEditor; }
    QLMetadataComponent& getPatchEditor() { return *patchEditor; }
    juce::Viewport& getBankViewport() { return *bankViewport; }
    juce::Viewport& getPatchViewport() { return *patchViewport; }
    /** The button of that name, or null. */
    juce::ImageButton* getButton(const juce::String& name) const;

private:
    // QLBankLibrarianModel::View
    void showBankMetadata(QLSmartPtr<QLMetaData> record) override;
    void showPatchMetadata(QLSmartPtr<QLMetaData> record) override;
    void scrollBankTableToRow(int row) override;
    void searchStopped() override;
    void controlsChanged() override;
    void repaintRequested() override;
    void patchEditorWidgetsChanged() override;
    void metadataNotSaved(bool bankEditor, const juce::String& reason) override;
    void finishEdits() override;

    juce::ImageButton* addButton(const char* name, const char* tooltip);
    void fitEditor(QLMetadataComponent& editor, juce::Viewport& viewport);
    void applyHelpButtonSetting();
    /** Draws a metadata record's picture centred in area, or "none". */
    void drawPicture(juce::Graphics& g, const QLSmartPtr<QLMetaData>& record, juce::Rectangle<int> area,
                     int width, int height) const;

    QLAppPersistentProps* settings;
    std::unique_ptr<QLBankLibrarianModel> model;
    std::unique_ptr<QLBankSelectComponent> bankTableModel;
    std::unique_ptr<QLBankItemSelectComponent> patchTableModel;

    // Children: owned by the component (deleted by QLDragDropContainerComponent).
    juce::TableListBox* bankTable = nullptr;
    QLDropListTable* patchTable = nullptr;
    QLSearchBar* searchBar = nullptr;
    juce::Viewport* bankViewport = nullptr;
    juce::Viewport* patchViewport = nullptr;
    QLMetadataComponent* bankEditor = nullptr;    // owned by its viewport
    QLMetadataComponent* patchEditor = nullptr;   // owned by its viewport
    juce::Array<juce::ImageButton*> buttons;

    juce::Image lockPicture;
    QLUniqueId loadedBankId;
    int loadedSlot = -1;

    JUCE_DECLARE_NON_COPYABLE(QLBankMgrComponent)
};

}   // namespace quorlane
