/*
 * Shows a bank librarian: a table of banks, a table of the selected bank's patches, a search bar,
 * two metadata editors inside viewports, and a row of image buttons. The component owns a
 * QLBankLibrarianModel and passes itself to it as the model's View. Clicks, keys, searches, drags
 * and edits are forwarded to the model, which calls back through View methods such as
 * controlsChanged and showBankMetadata. The two table models are built with a reference to this
 * component and call its paint and click methods. Layout and repaints are deferred through posted
 * command messages, and the appearance XML saves and restores column widths and which metadata
 * panes are open.
 */
#include "interface/QLBankMgrComponent.h"

#include <algorithm>

#include "interface/QLBankItemSelectComponent.h"
#include "interface/QLBankSelectComponent.h"
#include "interface/QLCommandIds.h"
#include "interface/QLDropListTable.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLMetadataComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLImageChunk.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

// Not sortable: the rows keep the bank's slot order, so no header shows a sort arrow.
constexpr int kAllColumnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                                | juce::TableHeaderComponent::draggable
                                | juce::TableHeaderComponent::appearsOnColumnMenu;
// A hidden column keeps every other flag, including appearsOnColumnMenu, so the user can bring the
// Author column back from the header menu.
constexpr int kHiddenColumnFlags = kAllColumnFlags & ~juce::TableHeaderComponent::visible;
// JUCE treats a maximum width of -1 as no upper limit.
constexpr int kNoMaximum = -1;
constexpr int kHeaderHeight = 24;
// Width in pixels of the bar painted at the left edge of the playing patch's row.
constexpr int kLoadedBarWidth = 5;
constexpr int kOutlineThickness = 2;

juce::String textOf(const QLSmartPtr<QLString>& s)
{
    return ql_textFromBytes(s);
}

// Uses the same picture for the normal and hover states. The down picture gets a 30% red overlay,
// and the last argument (0.1) is the hit-test alpha threshold, so clicks on nearly transparent
// pixels miss the button.
void setButtonImages(juce::ImageButton& button, const juce::Image& normal, const juce::Image& down)
{
    button.setImages(true, false, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 1.0f,
                     juce::Colours::transparentBlack, down, 1.0f, juce::Colour(255, 0, 0).withAlpha(0.3f), 0.1f);
}

}   // namespace

QLBankMgrComponent::QLBankMgrComponent(QLAppPersistentProps* settings_, QLSmartPtr<QLBankFileManager> banks,
                                       QLLibrarianDialogs* dialogs, QLDesktopServices* desktop)
    : settings(settings_)
{
    // Binding a View reference picks out this component's View base, which the model keeps for its
    // callbacks.
    QLBankLibrarianModel::View& view = *this;
    // Built before the table models and editors, since their callbacks and the editors' change
    // lambdas reach it through model.
    model = std::make_unique<QLBankLibrarianModel>(std::move(banks), settings, view, dialogs, desktop);
    bankTableModel = std::make_unique<QLBankSelectComponent>(*this, settings);
    patchTableModel = std::make_unique<QLBankItemSelectComponent>(*this, settings);

    bankTable = new juce::TableListBox(juce::String(), bankTableModel.get());
    addAndMakeVisible(bankTable);
    juce::TableHeaderComponent& bankHeader = bankTable->getHeader();
    bankHeader.addColumn("Image", kBankImageColumn, 80, 40, 80, kAllColumnFlags);
    bankHeader.addColumn("Bank", kBankNameColumn, 80, 30, kNoMaximum, kAllColumnFlags);
    bankHeader.addColumn("Author", kBankAuthorColumn, 100, 30, kNoMaximum, kHiddenColumnFlags);
    bankHeader.setStretchToFitActive(true);
    // The listener lets tableColumnsChanged switch the row height when the Image column is shown
    // or hidden.
    bankHeader.addListener(this);
    // The columns are stretched to the table's width, so nothing is ever to the side: a
    // horizontal scroll bar would only take a row's worth of the patch table's height.
    bankTable->getViewport()->setScrollBarsShown(true, false);
    // The Image column starts out visible, so rows start at image height.
    bankTable->setRowHeight(kImageRowHeight);

    patchTable = new QLDropListTable(this);
    patchTable->setModel(patchTableModel.get());
    addAndMakeVisible(patchTable);
    juce::TableHeaderComponent& patchHeader = patchTable->getHeader();
    patchHeader.addColumn("Image", kPatchImageColumn, 80, 40, 80, kAllColumnFlags);
    patchHeader.addColumn("#", kPatchNumberColumn, 20, 22, kNumberColumnMaxWidth, kAllColumnFlags);
    patchHeader.addColumn("Patch", kPatchNameColumn, 100, 30, kNoMaximum, kAllColumnFlags);
    patchHeader.addColumn("Author", kPatchAuthorColumn, 100, 30, kNoMaximum, kHiddenColumnFlags);
    patchHeader.setStretchToFitActive(true);
    // The patch header is set up the same way as the bank header: stretched to fit and listened to
    // for column changes.
    patchHeader.addListener(this);
    patchTable->getViewport()->setScrollBarsShown(true, false);
    patchTable->setRowHeight(kImageRowHeight);

    searchBar = new QLSearchBar("Search Metadata");
    addAndMakeVisible(searchBar);
    searchBar->addListener(this);

    bankEditor = new QLMetadataComponent(settings);
    // Edits made in the editor go to the model as a whole metadata record, read back from the
    // editor when the callback fires.
    bankEditor->setContentChangeCallback([this] { model->bankMetadataChanged(bankEditor->getMetaData()); });
    bankEditor->setResizeListener(this);
    bankEditor->setEmptyDisplayMessage("Select a single bank to display bank metadata in this space.");
    bankViewport = new juce::Viewport(juce::String());
    // Passing true makes the viewport delete the editor when it no longer needs it.
    bankViewport->setViewedComponent(bankEditor, true);
    // Added hidden: controlsChanged shows the viewport only while the model's bank-info flag is
    // set.
    addChildComponent(bankViewport);

    patchEditor = new QLMetadataComponent(settings);
    patchEditor->setContentChangeCallback([this] { model->patchMetadataChanged(patchEditor->getMetaData()); });
    patchEditor->setResizeListener(this);
    patchEditor->setEmptyDisplayMessage("Select a single bank and patch to display patch metadata in this space.");
    patchViewport = new juce::Viewport(juce::String());
    patchViewport->setViewedComponent(patchEditor, true);
    addChildComponent(patchViewport);

    // Buttons are told apart only by name, and getButton looks them up by that name, so each name
    // must be unique.
    addButton(kAddButton, "Add or Create Patch Bank");
    // A click unloads without asking: the tooltip says so, and that the files stay.
    addButton(kUnloadButton, "Unload the selected banks at once (their files stay on disk)");
    // The two info buttons toggle; their state mirrors the model's show-info flags and is restored
    // by setAppearanceXml.
    addButton(kBankInfoButton, "Show Patch Bank Metadata")->setClickingTogglesState(true);
    addButton(kMoveUpButton, "Move Selected Banks Up");
    addButton(kMoveDownButton, "Move Selected Banks Down");
    addButton(kPatchInfoButton, "Show Patch Metadata")->setClickingTogglesState(true);
    addButton(kHelpButton, "Context Help");
    addButton(kWebButton, "Web Resources");
    applyHelpButtonSetting();

    setWantsKeyboardFocus(true);
    // An untinted lock image until lookAndFeelChanged replaces it with a tinted copy.
    lockPicture = QLInterfaceLibGlobals::getInstance()->getImage(kImageLockAlpha);
    // Started only after the tables, editors and buttons exist, because the View methods the model
    // calls touch all of them.
    model->start();
    // Posted rather than called, so the colouring runs from the message loop once construction is
    // over.
    postCommandMessage(QL_CMD_LOOK_AND_FEEL_CHANGED);
}

QLBankMgrComponent::~QLBankMgrComponent()
{
    // The children go with the base class, after the models: detach them first.
    searchBar->removeListener(this);
    for (juce::ImageButton* button : buttons)
        button->removeListener(this);
    bankTable->getHeader().removeListener(this);
    patchTable->getHeader().removeListener(this);
    bankTable->setModel(nullptr);
    patchTable->setModel(nullptr);
    bankEditor->setResizeListener(nullptr);
    patchEditor->setResizeListener(nullptr);
    bankEditor->setContentChangeCallback(nullptr);
    patchEditor->setContentChangeCallback(nullptr);
    // The table models are released before the model they read through this component.
    bankTableModel.reset();
    patchTableModel.reset();
    // The model goes last, after nothing left can call into it.
    model.reset();
}

// Each button reports to buttonClicked and is kept in buttons, so getButton can find it again by
// name.
juce::ImageButton* QLBankMgrComponent::addButton(const char* name, const char* tooltip)
{
    auto* button = new juce::ImageButton(name);
    button->setTooltip(tooltip);
    button->addListener(this);
    addAndMakeVisible(button);
    buttons.add(button);
    return button;
}

// A linear search by name. It returns nullptr for an unknown name, but the callers dereference the
// result, so they only pass names registered in the constructor.
juce::ImageButton* QLBankMgrComponent::getButton(const juce::String& name) const
{
    for (juce::ImageButton* button : buttons)
        if (button->getName() == name)
            return button;
    return nullptr;
}

//==== what the main component uses ====

void QLBankMgrComponent::registerPushLoadNotify(QLBankLibrarianModel::PushLoad load)
{
    model->registerPushLoadNotify(std::move(load));
}

// A null element is ignored. Each child element is optional, and a missing one leaves its settings
// as they are.
void QLBankMgrComponent::setAppearanceXml(QLSmartPtr<QLXmlElement> xml)
{
    if (!xml)
        return;
    if (const QLSmartPtr<QLXmlElement> visibility = xml->getChildElement("metadata_visibility", 0))
    {
        const bool bank = visibility->getAttribBool("bank_meta_open");
        const bool patch = visibility->getAttribBool("patch_meta_open");
        model->setShowInfo(bank, patch);
        // dontSendNotification keeps the restore from reaching buttonClicked, which would flip the
        // model flag that was just set.
        getButton(kBankInfoButton)->setToggleState(bank, juce::dontSendNotification);
        getButton(kPatchInfoButton)->setToggleState(patch, juce::dontSendNotification);
    }
    auto setWidth = [](juce::TableListBox& table, int column, int width) {
        // A negative width leaves the column at its current width.
        if (width >= 0)
            table.getHeader().setColumnWidth(column, width);
    };
    if (const QLSmartPtr<QLXmlElement> bank = xml->getChildElement("bank_table", 0))
    {
        setWidth(*bankTable, kBankNameColumn, bank->getAttribInt32("title_width"));
        setWidth(*bankTable, kBankAuthorColumn, bank->getAttribInt32("auth_width"));
    }
    if (const QLSmartPtr<QLXmlElement> items = xml->getChildElement("item_table", 0))
    {
        setWidth(*patchTable, kPatchNumberColumn, items->getAttribInt32("num_width"));
        setWidth(*patchTable, kPatchNameColumn, items->getAttribInt32("title_width"));
        setWidth(*patchTable, kPatchAuthorColumn, items->getAttribInt32("auth_width"));
    }
    // Refreshes the controls at once, but posts the relayout, so resized runs from the message
    // loop.
    updateControlComponents();
    postCommandMessage(QL_CMD_RELAYOUT);
}

// Writes the same element and attribute names that setAppearanceXml reads. Flags are written as
// QL_TRUE or QL_FALSE, and the Image column widths are not saved. An example is <bank_table
// title_width="120" auth_width="100"></bank_table>.
juce::String QLBankMgrComponent::getAppearanceXmlText() const
{
    auto flag = [](bool on) { return juce::String(on ? "QL_TRUE" : "QL_FALSE"); };
    auto width = [](juce::TableListBox& table, int column) {
        return juce::String(table.getHeader().getColumnWidth(column));
    };
    return "<metadata_visibility bank_meta_open=\"" + flag(model->getShowBankInfo()) + "\" patch_meta_open=\""
           + flag(model->getShowPatchInfo()) + "\"></metadata_visibility>\n<bank_table title_width=\""
           + width(*bankTable, kBankNameColumn) + "\" auth_width=\"" + width(*bankTable, kBankAuthorColumn)
           + "\"></bank_table>\n<item_table num_width=\"" + width(*patchTable, kPatchNumberColumn) + "\" title_width=\""
           + width(*patchTable, kPatchNameColumn) + "\" auth_width=\"" + width(*patchTable, kPatchAuthorColumn)
           + "\"></item_table>\n";
}

// Does nothing when the bank and slot are unchanged. Otherwise both tables repaint, because the
// bold name, tint and bar move to the new row.
void QLBankMgrComponent::setLoadedPatch(const QLUniqueId& bankId, int slot)
{
    if (loadedBankId.isEqualTo(bankId) && loadedSlot == slot)
        return;
    loadedBankId = bankId;
    loadedSlot = slot;
    bankTable->repaint();
    patchTable->repaint();
}

// The slot is marked only when exactly one bank is selected, that bank is the loaded one, the slot
// matches and the slot holds a patch. For example, if bank 2 slot 5 is loaded, selecting bank 2
// alone marks row 5, while selecting banks 2 and 3 marks nothing.
bool QLBankMgrComponent::isLoadedSlot(int slot) const
{
    int bank = -1;
    const QLSmartPtr<QLBankFileManager>& banks = model->getBankFileManager();
    // A slot that holds nothing now (emptied, or its bank's file gone) plays nothing to mark.
    return slot >= 0 && slot == loadedSlot && banks->getSelectedBankCount(&bank) == 1
           && banks->getIndexForBankWithId(loadedBankId) == bank && banks->getPatchLoaded(slot) != 0;
}

// A load problem takes priority. Otherwise a note is returned only when another bank has the same
// name, and an absent metadata record counts as an empty name. The note is normally parent
// folder/file name; if that short form also collides, the full path is used.
juce::String QLBankMgrComponent::bankNote(int bank) const
{
    const QLSmartPtr<QLBankFileManager>& banks = model->getBankFileManager();
    const juce::String problem = banks->getBankProblem(bank);
    if (problem.isNotEmpty())
        return problem;
    const QLSmartPtr<QLMetaData> metadata = banks->getBankMetadata(bank);
    const juce::String name = metadata ? textOf(metadata->getName()) : juce::String();
    const juce::File file = banks->getFile(bank);
    const auto shortName = [](const juce::File& f) { return f.getParentDirectory().getFileName() + "/" + f.getFileName(); };
    bool shared = false;
    bool shortShared = false;
    for (int other = 0; other < banks->getFileCount(); ++other)
    {
        if (other == bank)
            continue;
        const QLSmartPtr<QLMetaData> otherMetadata = banks->getBankMetadata(other);
        if ((otherMetadata ? textOf(otherMetadata->getName()) : juce::String()) != name)
            continue;
        shared = true;
        // A single other bank with the same short form is enough to need the full path. For
        // example, two files both shown as Pads/Warm.bnk would both fall back to full paths.
        shortShared = shortShared || shortName(banks->getFile(other)) == shortName(file);
    }
    if (!shared)
        return {};
    return shortShared ? file.getFullPathName() : shortName(file);
}

//==== the model's operations ====

void QLBankMgrComponent::updateControlComponents(unsigned char unused)
{
    model->updateControlComponents(unused);
}

void QLBankMgrComponent::updateRowMaps()
{
    model->updateRowMaps();
}

int QLBankMgrComponent::getItemRowCount() const
{
    return model->getItemRowCount();
}

void QLBankMgrComponent::saveSelectedBank()
{
    model->saveSelectedBank();
}

//==== the model's view ====

void QLBankMgrComponent::showBankMetadata(QLSmartPtr<QLMetaData> record)
{
    bankEditor->setMetaData(record);
}

void QLBankMgrComponent::showPatchMetadata(QLSmartPtr<QLMetaData> record)
{
    patchEditor->setMetaData(record);
}

void QLBankMgrComponent::scrollBankTableToRow(int row)
{
    bankTable->scrollToEnsureRowIsOnscreen(row);
}

void QLBankMgrComponent::searchStopped()
{
    searchBar->setSearchMode(0);
}

// Only Unload, Move Up, Move Down and Web follow the model's enable flag; Add, Help and the info
// buttons stay enabled.
void QLBankMgrComponent::controlsChanged()
{
    const bool enabled = model->areBankButtonsEnabled();
    for (const char* name : {kUnloadButton, kMoveUpButton, kMoveDownButton, kWebButton})
        getButton(name)->setEnabled(enabled);
    bankViewport->setVisible(model->getShowBankInfo());
    patchViewport->setVisible(model->getShowPatchInfo());
    // The bank table rereads its rows and repaints.
    bankTable->updateContent();
    bankTable->repaint();
    // The row count follows the selected bank, so the patch table reads it again too.
    patchTable->updateContent();
    patchTable->repaint();
    // Relays out at once, because the layout depends on which metadata panes are shown.
    resized();
}

// Posted so that several requests end up in QL_CMD_REPAINT handling on the message loop rather
// than inside the model's call.
void QLBankMgrComponent::repaintRequested()
{
    postCommandMessage(QL_CMD_REPAINT);
}

void QLBankMgrComponent::patchEditorWidgetsChanged()
{
    patchEditor->updateWidgets();
}

void QLBankMgrComponent::metadataNotSaved(bool bank, const juce::String& reason)
{
    (bank ? bankEditor : patchEditor)->markNotSaved(reason);
}

// Both editors commit whatever is still being edited.
void QLBankMgrComponent::finishEdits()
{
    bankEditor->commitEdits();
    patchEditor->commitEdits();
}

//==== cells ====

void QLBankMgrComponent::drawPicture(juce::Graphics& g, const QLSmartPtr<QLMetaData>& record,
                                     juce::Rectangle<int> area, int width, int height) const
{
    const juce::Image picture = record ? ql_imageFromRiff(record->getImageRiff()) : juce::Image();
    if (picture.isValid())
        g.drawImageWithin(picture, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::RectanglePlacement::centred);
    else
        g.drawText("none", 2, 0, width - 4, height, juce::Justification::centred, true);
}

// Fills the row with the selection colour when getBankSelected(row) is nonzero, and with the
// background colour otherwise.
void QLBankMgrComponent::paintBankRowBackground(juce::Graphics& g, int row, int width, int height)
{
    const bool selected = model->getBankFileManager()->getBankSelected(row) != 0;
    g.setColour(findColour(selected ? QLLookAndFeel::kSelectionColourId : QLLookAndFeel::kBackgroundColourId));
    g.fillRect(0, 0, width, height);
}

void QLBankMgrComponent::paintBankCellBackground(juce::Graphics& g, int row, int column, int width, int height)
{
    // A row with no bank behind it (negative index) is left unpainted.
    const int bank = model->bankForRow(row);
    if (bank < 0)
        return;
    const QLSmartPtr<QLBankFileManager>& banks = model->getBankFileManager();
    const juce::Colour fill = findColour(banks->getBankSelected(bank) != 0 ? QLLookAndFeel::kSelectionColourId
                                                                           : QLLookAndFeel::kBackgroundColourId);
    g.setColour(fill);
    g.fillRect(0, 0, width, height);
    // Full contrast against the fill, so text stays readable on both selected and unselected rows.
    g.setColour(fill.contrasting(1.0f));
    const QLSmartPtr<QLMetaData> metadata = banks->getBankMetadata(bank);
    switch (column)
    {
    case kBankImageColumn:
        drawPicture(g, metadata, {0, 0, 80, 50}, width, height);
        break;
    case kBankNameColumn:
    {
        if (metadata && metadata->getLocked())
            g.drawImageWithin(lockPicture, 2, 2, 9, 11, juce::RectanglePlacement::centred);
        const juce::String name = metadata ? textOf(metadata->getName()) : juce::String();
        // Bold marks the bank holding the loaded patch, whether or not that bank is selected.
        if (banks->getIndexForBankWithId(loadedBankId) == bank && loadedSlot >= 0)
            g.setFont(g.getCurrentFont().boldened());
        // Which file the row is, when its name alone does not tell (or why it cannot be read).
        const juce::String note = bankNote(bank);
        if (note.isEmpty())
            g.drawText(name, 11, 0, width - 15, height, juce::Justification::centredLeft, true);
        else if (height >= kImageRowHeight)
        {
            g.drawText(name, 11, 0, width - 15, height / 2, juce::Justification::bottomLeft, true);
            g.setColour(fill.contrasting(0.6f));
            g.setFont(juce::Font(12.0f));
            g.drawText(note, 11, height / 2, width - 15, height / 2, juce::Justification::topLeft, true);
        }
        else
            g.drawText(name + "  (" + note + ")", 11, 0, width - 15, height, juce::Justification::centredLeft, true);
        break;
    }
    case kBankAuthorColumn:
        g.drawText(metadata ? textOf(metadata->getAuthor()) : juce::String(), 2, 0, width - 4, height,
                   juce::Justification::centredLeft, true);
        break;
    default:
        break;
    }
}

void QLBankMgrComponent::bankCellClicked(int row, int, const juce::MouseEvent& event)
{
    model->bankCellClicked(row, event.mods);
}

void QLBankMgrComponent::paintItemRowBackground(juce::Graphics& g, int row, int width, int height)
{
    const bool selected = model->getBankFileManager()->getPatchSelected(row) != 0;
    g.setColour(findColour(selected ? QLLookAndFeel::kSelectionColourId : QLLookAndFeel::kBackgroundColourId));
    g.fillRect(0, 0, width, height);
}

void QLBankMgrComponent::paintItemCellBackground(juce::Graphics& g, int row, int column, int width, int height)
{
    // A row with no slot behind it is left unpainted.
    const int slot = model->slotForRow(row);
    if (slot < 0)
        return;
    const QLSmartPtr<QLBankFileManager>& banks = model->getBankFileManager();
    // The patch the main window plays: a row tinted with the selection colour (unless it is
    // selected), its name in bold, and a bar at its left edge (drawn last, over the first
    // column's content).
    const bool playing = isLoadedSlot(slot);
    const bool selected = banks->getPatchSelected(slot) != 0;
    const juce::Colour background = findColour(QLLookAndFeel::kBackgroundColourId);
    // Selection wins over playing, and playing gets a background blended 35% toward the selection
    // colour.
    const juce::Colour fill = selected  ? findColour(QLLookAndFeel::kSelectionColourId)
                              : playing ? background.interpolatedWith(findColour(QLLookAndFeel::kSelectionColourId), 0.35f)
                                        : background;
    g.setColour(fill);
    g.fillRect(0, 0, width, height);
    const bool loaded = banks->getPatchLoaded(slot) != 0;
    const QLSmartPtr<QLMetaData> metadata = banks->getPatchMetadataAt(slot);
    // Without metadata only the fill is drawn; no text and no playing bar.
    if (!metadata)
        return;
    if (playing)
        g.setFont(g.getCurrentFont().boldened());
    // Empty slots draw their text at half contrast.
    g.setColour(fill.contrasting(loaded ? 1.0f : 0.5f));
    switch (column)
    {
    case kPatchNumberColumn:
        // The number shown is the slot index itself.
        g.drawText(juce::String(slot), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
        break;
    case kPatchImageColumn:
        drawPicture(g, metadata, {0, 0, 80, 50}, width, height);
        break;
    case kPatchNameColumn:
    {
        // An empty slot still shows its lock icon if it has one.
        const juce::String name = loaded ? textOf(metadata->getName()) : juce::String("--empty--");
        if (metadata->getLocked())
        {
            g.drawImageWithin(lockPicture, 2, 2, 9, 11, juce::RectanglePlacement::centred);
            g.drawText(name, 11, 0, width - 15, height, juce::Justification::centredLeft, true);
        }
        else
            g.drawText(name, 2, 0, width - 4, height, juce::Justification::centredLeft, true);
        break;
    }
    case kPatchAuthorColumn:
        if (loaded)
            g.drawText(textOf(metadata->getAuthor()), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
        break;
    default:
        break;
    }
    // Counting only visible columns, the bar goes into whichever column is leftmost now, so it
    // follows the columns when they are dragged or hidden.
    if (playing && patchTable->getHeader().getIndexOfColumnId(column, true) == 0)
    {
        g.setColour(findColour(QLLookAndFeel::kTraceColourId));
        g.fillRect(0, 0, kLoadedBarWidth, height);
    }
}

// The model builds the drag description for the selected rows.
juce::var QLBankMgrComponent::itemRowsDragged(const juce::SparseSet<int>& rows)
{
    return model->itemRowsDragged(rows);
}

void QLBankMgrComponent::itemCellClicked(int row, int, const juce::MouseEvent& event)
{
    model->itemCellClicked(row, event.mods);
}

void QLBankMgrComponent::itemCellDoubleClicked(int row, int, const juce::MouseEvent&)
{
    model->itemCellDoubleClicked(row);
}

//==== component overrides ====

void QLBankMgrComponent::lookAndFeelChanged()
{
    // The patch table is cast so that both tables fit in one list of TableListBox pointers.
    for (juce::TableListBox* table : {bankTable, static_cast<juce::TableListBox*>(patchTable)})
    {
        table->setColour(juce::ListBox::backgroundColourId, findColour(QLLookAndFeel::kBackgroundColourId));
        table->setColour(juce::ListBox::textColourId, findColour(QLLookAndFeel::kForegroundColourId));
        table->setColour(juce::ListBox::outlineColourId, findColour(QLLookAndFeel::kTraceColourId));
        for (juce::ScrollBar* bar : {&table->getVerticalScrollBar(), &table->getHorizontalScrollBar()})
        {
            bar->setColour(juce::ScrollBar::backgroundColourId, findColour(QLLookAndFeel::kFillColourId));
            bar->setColour(juce::ScrollBar::thumbColourId, findColour(QLLookAndFeel::kThumbColourId));
        }
    }
    for (juce::Viewport* viewport : {bankViewport, patchViewport})
    {
        viewport->getVerticalScrollBar().setColour(juce::ScrollBar::backgroundColourId, findColour(QLLookAndFeel::kFillColourId));
        viewport->getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, findColour(QLLookAndFeel::kThumbColourId));
    }

    const juce::Colour body = findColour(QLLookAndFeel::kAccentColourId);
    const juce::Colour secondBody = findColour(QLLookAndFeel::kSecondAccentColourId);
    // A strong contrast of the accent colour, used as the tint for the buttons' drawn detail.
    const juce::Colour accent = body.contrasting(0.8f);
    QLInterfaceLibGlobals* globals = QLInterfaceLibGlobals::getInstance();
    auto tinted = [&](unsigned int id, juce::Colour tint) {
        return QLLookAndFeel::getColorizedBWR(globals->getImage(id), accent, tint);
    };
    auto same = [&](const char* name, unsigned int id) {
        const juce::Image picture = tinted(id, body);
        setButtonImages(*getButton(name), picture, picture);
    };
    same(kAddButton, kImageAddButton);
    same(kUnloadButton, kImageRemoveButton);
    same(kMoveUpButton, kImageMoveUpButton);
    same(kMoveDownButton, kImageMoveDownButton);
    same(kHelpButton, kImageHelpButton);
    // The web button keeps its own picture, untinted.
    const juce::Image web = globals->getImage(kImageWebExportButton);
    setButtonImages(*getButton(kWebButton), web, web);
    for (const char* name : {kBankInfoButton, kPatchInfoButton})
        setButtonImages(*getButton(name), tinted(kImageInfoClosedButton, body), tinted(kImageInfoOpenButton, secondBody));
    lockPicture = tinted(kImageLockAlpha, body);

    // Each child is told to rebuild its colours as well.
    bankEditor->sendLookAndFeelChange();
    patchEditor->sendLookAndFeelChange();
    searchBar->sendLookAndFeelChange();
}

// Draws a filled rounded panel, gradient strips behind the BANKS header row and behind the PATCHES
// header just below the bank table, then a 2-pixel border.
void QLBankMgrComponent::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    g.setColour(findColour(QLLookAndFeel::kOutlineColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 10.0f);

    const float bankBottom = static_cast<float>(bankTable->getBottom());
    g.setGradientFill(juce::ColourGradient(juce::Colours::black, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false));
    g.fillRoundedRectangle(3.0f, 2.0f, w - 3.0f, 29.0f, 15.0f);
    g.fillRoundedRectangle(3.0f, bankBottom + 2.0f, w - 3.0f, 29.0f, 15.0f);

    g.setColour(juce::Colour(150, 150, 255));
    // The BANKS label starts just right of the Web button, so it moves with the button layout.
    g.drawFittedText("BANKS", getButton(kWebButton)->getRight() + 2, 3, 100, 27, juce::Justification::centredLeft, 1);
    g.drawFittedText("PATCHES", 12, bankTable->getBottom() + 3, 125, 27, juce::Justification::centredLeft, 1);

    g.setColour(findColour(QLLookAndFeel::kTraceColourId));
    g.drawRoundedRectangle(0.0f, 0.0f, w, h, 10.0f, 2.0f);
}

// Printable characters go to the model. Every key, even one with no character, is reported as
// handled, so none reaches parent components.
bool QLBankMgrComponent::keyPressed(const juce::KeyPress& key)
{
    const juce::juce_wchar character = key.getTextCharacter();
    if (character != 0)
        model->keyTyped(character);
    return true;
}

void QLBankMgrComponent::resized()
{
    // Layout is computed from size and the two show-info flags only, so it must be recomputed
    // whenever either flag changes.
    const QLBankLibrarianModel::Layout l =
        QLBankLibrarianModel::layout(getWidth(), getHeight(), model->getShowBankInfo(), model->getShowPatchInfo());
    for (juce::TableListBox* table : {bankTable, static_cast<juce::TableListBox*>(patchTable)})
    {
        // Header height and outline are reapplied on each layout.
        table->setHeaderHeight(kHeaderHeight);
        table->setOutlineThickness(kOutlineThickness);
    }
    bankTable->setBounds(l.bankTable);
    patchTable->setBounds(l.patchTable);

    // The editors sit inside their viewports, so their bounds are the viewports' own area.
    bankViewport->setBounds(l.bankViewport);
    // The editor lives inside the viewport, so its position is always 0,0.
    bankEditor->setBounds(0, 0, l.bankEditor.getWidth(), l.bankEditor.getHeight());
    patchViewport->setBounds(l.patchViewport);
    patchEditor->setBounds(0, 0, l.patchEditor.getWidth(), l.patchEditor.getHeight());
    // An editor taller than its viewport gets its advised height and is narrowed by the scroll
    // bar's thickness. For example, with a 200-pixel viewport and an advised height of 350, the
    // editor becomes 350 high and column minus thickness wide.
    for (auto [editor, viewport] : {std::pair{bankEditor, bankViewport}, std::pair{patchEditor, patchViewport}})
        if (editor->getAdvisedHeight() > viewport->getHeight())
            editor->setBounds(0, 0, l.column - viewport->getScrollBarThickness(), editor->getAdvisedHeight());

    getButton(kAddButton)->setBounds(l.addButton);
    getButton(kUnloadButton)->setBounds(l.unloadButton);
    getButton(kWebButton)->setBounds(l.webButton);
    getButton(kMoveDownButton)->setBounds(l.moveDownButton);
    getButton(kMoveUpButton)->setBounds(l.moveUpButton);
    getButton(kBankInfoButton)->setBounds(l.bankInfoButton);
    getButton(kHelpButton)->setBounds(l.helpButton);
    // The search bar is hidden when the layout has no room for it.
    searchBar->setVisible(l.searchBarVisible);
    if (l.searchBarVisible)
        searchBar->setBounds(l.searchBar);
    getButton(kPatchInfoButton)->setBounds(l.patchInfoButton);
}

// The scroll bar's width is subtracted only when the bar is really on screen. The editor is never
// shorter than the viewport, and never shrinks below its current height.
void QLBankMgrComponent::fitEditor(QLMetadataComponent& editor, juce::Viewport& viewport)
{
    const int bar = viewport.isVerticalScrollBarShown() && viewport.getVerticalScrollBar().isVisible()
                        ? viewport.getScrollBarThickness()
                        : 0;
    editor.setBounds(0, 0, viewport.getWidth() - bar, std::max(viewport.getHeight(), editor.getHeight()));
}

void QLBankMgrComponent::applyHelpButtonSetting()
{
    // With no settings object the help button stays hidden.
    getButton(kHelpButton)->setVisible(settings != nullptr && settings->getBoolForKey(QLAppPersistentProps::kShowHelpButtons));
}

void QLBankMgrComponent::handleCommandMessage(int commandId)
{
    switch (commandId)
    {
    case QL_CMD_RELAYOUT:
        resized();
        break;
    case QL_CMD_REPAINT:
        bankTable->repaint();
        patchTable->repaint();
        bankEditor->repaint();
        patchEditor->repaint();
        break;
    case QL_CMD_LOOK_AND_FEEL_CHANGED:
        lookAndFeelChanged();
        break;
    // The help setting is also posted to both editors, which handle it themselves.
    case QL_CMD_HELP_BUTTONS:
        applyHelpButtonSetting();
        bankEditor->postCommandMessage(QL_CMD_HELP_BUTTONS);
        patchEditor->postCommandMessage(QL_CMD_HELP_BUTTONS);
        break;
    case QL_CMD_FIT_METADATA:
        fitEditor(*bankEditor, *bankViewport);
        fitEditor(*patchEditor, *patchViewport);
        break;
    default:
        // Unknown ids go to the base class.
        QLDragDropContainerComponent::handleCommandMessage(commandId);
        break;
    }
}

// Dispatches by button name: Move Up moves the selection by -1 and Move Down by +1.
void QLBankMgrComponent::buttonClicked(juce::Button* button)
{
    const juce::String name = button->getName();
    if (name == kAddButton)
        model->addBank();
    else if (name == kUnloadButton)
        model->removeBanks();
    else if (name == kBankInfoButton)
        model->toggleBankInfo();
    else if (name == kPatchInfoButton)
        model->togglePatchInfo();
    else if (name == kMoveUpButton)
        model->moveSelectedBanks(-1);
    else if (name == kMoveDownButton)
        model->moveSelectedBanks(1);
    else if (name == kWebButton)
        model->openWebResources();
    else if (name == kHelpButton)
        model->openHelp();
}

void QLBankMgrComponent::searchRequestChanged(QLSearchBar* bar)
{
    // Sends both the search mode and the text to the model on each change.
    model->setSearch(bar->getSearchMode(), bar->getSearchString());
}

// Only drops over the patch table count. The position is converted to table-local coordinates, and
// the row is -1 when no row is there; the model then decides from the drag description and the
// row.
bool QLBankMgrComponent::isInterestedInDragSource(const SourceDetails& details)
{
    if (!patchTable->getBounds().contains(details.localPosition))
        return false;
    const int row = patchTable->getRowContainingPosition(details.localPosition.x - patchTable->getX(),
                                                         details.localPosition.y - patchTable->getY());
    return model->isInterestedInPatchDrag(details.description.toString(), row);
}

void QLBankMgrComponent::itemDropped(const SourceDetails& details)
{
    // Drops outside the patch table are ignored; the model gets no position here.
    if (patchTable->getBounds().contains(details.localPosition))
        model->patchDropped();
}

void QLBankMgrComponent::tableColumnsChanged(juce::TableHeaderComponent* header)
{
    // Hiding the Image column switches to text-height rows, and showing it again restores
    // image-height rows.
    if (header == &bankTable->getHeader())
        bankTable->setRowHeight(header->isColumnVisible(kBankImageColumn) ? kImageRowHeight : kTextRowHeight);
    else if (header == &patchTable->getHeader())
        patchTable->setRowHeight(header->isColumnVisible(kPatchImageColumn) ? kImageRowHeight : kTextRowHeight);
}

// Nothing to do: widths are stretched to fit and saved only when getAppearanceXmlText reads them.
void QLBankMgrComponent::tableColumnsResized(juce::TableHeaderComponent*)
{
}

// Nothing to do: no column is sortable, so the sort order never changes.
void QLBankMgrComponent::tableSortOrderChanged(juce::TableHeaderComponent*)
{
}

}   // namespace quorlane
