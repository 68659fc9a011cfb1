#include "interface/QLBankMgrComponent.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "interface/QLBankItemSelectComponent.h"
#include "interface/QLBankSelectComponent.h"
#include "interface/QLDropListTable.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLMetadataComponent.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLInterfaceTestDoubles.h"
#include "tests/interface/QLLibrarianTestSupport.h"
#include "tests/interface/QLWidgetTestSupport.h"

namespace quorlane::test {
namespace bank_mgr_component_test {

class QLBankMgrComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        librarian.setLookAndFeel(&lookAndFeel);
        librarian.setBounds(0, 0, 500, 600);
        pumpMessages();
    }

    void TearDown() override { librarian.setLookAndFeel(nullptr); }

    juce::DragAndDropTarget::SourceDetails drag(const juce::var& description, juce::Point<int> position)
    {
        return {description, &source, position};
    }

    QLLibrarianBanks fixture;
    QLLookAndFeel lookAndFeel{lumivaneColours.data(), static_cast<int>(lumivaneColours.size())};
    QLAppPersistentProps settings{"LumivaneLibrarianViewTest", "LumivaneLibrarianViewTest"};
    QLScriptedLibrarianDialogs dialogs;
    QLRecordingDesktop desktop;
    QLBankMgrComponent librarian{&settings, fixture.banks, &dialogs, &desktop};
    juce::Component source;
};

TEST_F(QLBankMgrComponentTest, StartsWithBankZeroShownAndTheEditorsHidden)
{
    EXPECT_EQ(librarian.getBankTable().getModel()->getNumRows(), QLLibrarianBanks::kBankCount);
    EXPECT_EQ(librarian.getPatchTable().getModel()->getNumRows(), 64);
    EXPECT_EQ(nameOf(librarian.getBankEditor().getMetaData()), "Alpha");
    EXPECT_FALSE(librarian.getPatchEditor().getMetaData());
    EXPECT_FALSE(librarian.getBankViewport().isVisible());
    EXPECT_FALSE(librarian.getPatchViewport().isVisible());
    EXPECT_FALSE(librarian.getButton(QLBankMgrComponent::kHelpButton)->isVisible());
    for (const char* name : {QLBankMgrComponent::kUnloadButton, QLBankMgrComponent::kMoveUpButton,
                             QLBankMgrComponent::kMoveDownButton, QLBankMgrComponent::kWebButton})
        EXPECT_TRUE(librarian.getButton(name)->isEnabled()) << name;
    EXPECT_EQ(librarian.getButton(QLBankMgrComponent::kAddButton)->getTooltip(), "Add or Create Patch Bank");
}

TEST_F(QLBankMgrComponentTest, LaysOutAtTheWindowSizeAndHidesTheSearchBarWhenNarrow)
{
    EXPECT_EQ(librarian.getBankTable().getBounds(), juce::Rectangle<int>(6, 33, 488, 267));
    EXPECT_EQ(librarian.getPatchTable().getBounds(), juce::Rectangle<int>(6, 333, 488, 261));
    EXPECT_EQ(librarian.getPatchTable().getTablePosition(), juce::Point<int>(6, 333));
    EXPECT_EQ(librarian.getBankTable().getHeaderHeight(), 24);
    EXPECT_EQ(librarian.getBankTable().getOutlineThickness(), 2);
    EXPECT_TRUE(librarian.getSearchBar().isVisible());
    EXPECT_EQ(librarian.getSearchBar().getBounds(), juce::Rectangle<int>(150, 4, 200, 27));
    EXPECT_EQ(librarian.getButton(QLBankMgrComponent::kMoveUpButton)->getPosition(), juce::Point<int>(469, 7));

    librarian.setSize(362, 600);
    EXPECT_FALSE(librarian.getSearchBar().isVisible());
    librarian.setSize(363, 600);
    EXPECT_TRUE(librarian.getSearchBar().isVisible());
    EXPECT_EQ(librarian.getSearchBar().getWidth(), 120);
}

TEST_F(QLBankMgrComponentTest, TheInfoButtonsShowTheEditorsBesideNarrowerTables)
{
    juce::ImageButton* bankInfo = librarian.getButton(QLBankMgrComponent::kBankInfoButton);
    bankInfo->setToggleState(true, juce::dontSendNotification);
    librarian.buttonClicked(bankInfo);
    EXPECT_TRUE(librarian.getBankViewport().isVisible());
    EXPECT_EQ(librarian.getBankTable().getWidth(), 240);
    EXPECT_EQ(librarian.getBankViewport().getBounds(), juce::Rectangle<int>(250, 33, 244, 267));
    EXPECT_EQ(nameOf(librarian.getBankEditor().getMetaData()), "Alpha");

    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kPatchInfoButton));
    EXPECT_TRUE(librarian.getPatchViewport().isVisible());
    EXPECT_EQ(librarian.getPatchTable().getWidth(), 240);
    EXPECT_EQ(librarian.getPatchViewport().getBounds(), juce::Rectangle<int>(250, 333, 244, 261));
    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kPatchInfoButton));
    EXPECT_FALSE(librarian.getPatchViewport().isVisible());
    EXPECT_EQ(librarian.getPatchTable().getWidth(), 488);
}

TEST_F(QLBankMgrComponentTest, HidingAnImageColumnMakesItsRowsTwentyHigh)
{
    for (juce::TableListBox* table : {&librarian.getBankTable(), static_cast<juce::TableListBox*>(&librarian.getPatchTable())})
    {
        const int image = table == &librarian.getBankTable() ? static_cast<int>(QLBankMgrComponent::kBankImageColumn)
                                                             : static_cast<int>(QLBankMgrComponent::kPatchImageColumn);
        EXPECT_EQ(table->getRowHeight(), 50);
        table->getHeader().setColumnVisible(image, false);
        pumpMessages();
        EXPECT_EQ(table->getRowHeight(), 20);
        table->getHeader().setColumnVisible(image, true);
        pumpMessages();
        EXPECT_EQ(table->getRowHeight(), 50);
    }
}

/** A load the librarian asked for, or a dragged patch: the listed bank's index (found by the id
    given) and the slot; {-2, -2} for a description that names no patch. */
using Choice = std::pair<int, int>;

Choice choiceOf(const QLBankFileManager& banks, const QLUniqueId& bank, int slot)
{
    return {banks.getIndexForBankWithId(bank), slot};
}

Choice draggedChoice(const QLBankFileManager& banks, const juce::var& description)
{
    QLUniqueId bank;
    int slot = -1;
    if (!QLBankLibrarianModel::readPatchDragDescription(description, bank, slot))
        return {-2, -2};
    return choiceOf(banks, bank, slot);
}

TEST_F(QLBankMgrComponentTest, ADoubleClickOnARowThroughTheTableAsksToLoadItsPatch)
{
    std::vector<Choice> loads;
    librarian.registerPushLoadNotify(
        [&](const QLUniqueId& bank, int slot) { loads.push_back(choiceOf(*fixture.banks, bank, slot)); });
    juce::TableListBox& table = librarian.getPatchTable();
    for (int row : {1, 5})   // Alpha's pad, then an empty slot
    {
        juce::Component* rowComponent = table.getComponentForRowNumber(row);
        ASSERT_NE(rowComponent, nullptr);
        rowComponent->mouseDoubleClick(mouseEventAt(*rowComponent, {100.0f, 10.0f}));
        EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{row});
    }
    EXPECT_EQ(loads, std::vector<Choice>{Choice(0, 1)});
}

// The framework asks the table for the drag's description just before it starts the drag: the
// description names the bank and the row the drag starts on, also when that row was shown
// selected already (no click came before the drag).
TEST_F(QLBankMgrComponentTest, ADragCarriesTheBankAndSlotOfTheRowItStartsOn)
{
    librarian.bankCellClicked(2, 1, mouseEventAt(librarian.getBankTable(), {100.0f, 10.0f}));   // Gamma
    ASSERT_EQ(fixture.selectedBanks(), std::vector<int>{2});
    juce::TableListBox& table = librarian.getPatchTable();
    const auto rowsOf = [](int first, int end) {
        juce::SparseSet<int> rows;
        rows.addRange({first, end});
        return rows;
    };

    juce::Component* row1 = table.getComponentForRowNumber(1);
    ASSERT_NE(row1, nullptr);
    row1->mouseDown(mouseEventAt(*row1, {100.0f, 10.0f}));
    row1->mouseDoubleClick(mouseEventAt(*row1, {100.0f, 10.0f}));
    table.updateContent();   // the rows take their selected look, as on the next repaint
    row1 = table.getComponentForRowNumber(1);
    ASSERT_NE(row1, nullptr);
    row1->mouseDown(mouseEventAt(*row1, {100.0f, 10.0f}));   // shown selected: no click
    EXPECT_EQ(draggedChoice(*fixture.banks, table.getModel()->getDragSourceDescription(table.getSelectedRows())),
              Choice(2, 1));

    // A drag from another row, whatever was selected before, takes that row alone.
    EXPECT_EQ(draggedChoice(*fixture.banks, table.getModel()->getDragSourceDescription(rowsOf(3, 4))), Choice(2, 3));
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{3});

    // Several rows dragged keep their selection and name no slot: the drop asks for one patch.
    EXPECT_EQ(draggedChoice(*fixture.banks, table.getModel()->getDragSourceDescription(rowsOf(0, 2))), Choice(2, -1));
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{3});
}

TEST_F(QLBankMgrComponentTest, PatchRowsDragOutWithTheirDescriptionAndBankRowsDoNot)
{
    juce::SparseSet<int> rows;
    rows.addRange({0, 2});
    QLUniqueId bank;
    int slot = 0;
    ASSERT_TRUE(QLBankLibrarianModel::readPatchDragDescription(
        librarian.getPatchTable().getModel()->getDragSourceDescription(rows), bank, slot));
    EXPECT_TRUE(bank.isEqualTo(fixture.banks->getUniqueIdForBankAt(0)));
    EXPECT_EQ(slot, -1);   // two rows
    EXPECT_TRUE(librarian.getBankTable().getModel()->getDragSourceDescription(rows).isVoid());
    EXPECT_EQ(librarian.getBankTable().getModel()->getCellTooltip(0, 1),
              "Click to select bank\n" + fixture.files[0].getFullPathName());
    EXPECT_EQ(librarian.getPatchTable().getModel()->getCellTooltip(0, 1), "click to select patch, double-click to load");
}

TEST_F(QLBankMgrComponentTest, ARendererPatchOverThePatchTableSelectsTheRowsSlotAndItsDropIsRefused)
{
    juce::TableListBox& table = librarian.getPatchTable();
    const int rowY = table.getY() + table.getHeaderHeight() + 50 + 25;   // the middle of row 1
    const juce::Point<int> overRow1(table.getX() + 40, rowY);

    // Its own patch rows dropped back onto it.
    EXPECT_FALSE(librarian.isInterestedInDragSource(
        drag(QLBankLibrarianModel::patchDragDescription(fixture.banks->getUniqueIdForBankAt(0), 0), overRow1)));
    EXPECT_FALSE(librarian.isInterestedInDragSource(drag("ql_renderer_patch", {40, 100})));   // over the bank table
    EXPECT_TRUE(fixture.selectedSlots().empty());

    EXPECT_TRUE(librarian.isInterestedInDragSource(drag("ql_renderer_patch", overRow1)));
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{1});
    EXPECT_EQ(nameOf(librarian.getPatchEditor().getMetaData()), "Alpha pad");

    const std::string before = fileBytes(fixture.files[0]);
    librarian.itemDropped(drag("ql_renderer_patch", overRow1));
    ASSERT_EQ(fixture.prompter.notices.size(), 1u);
    EXPECT_EQ(fixture.prompter.notices[0].title, "Cannot Drop");
    EXPECT_EQ(fileBytes(fixture.files[0]), before);
}

/** A drop table whose mouse is where the test puts it. */
class QLPlacedDropListTable : public QLDropListTable
{
public:
    using QLDropListTable::QLDropListTable;
    juce::Point<int> mouse;

protected:
    juce::Point<int> mouseScreenPosition() const override { return mouse; }
};

/** Records what reaches it and answers yes. */
class QLRecordingDropTarget : public juce::DragAndDropTarget
{
public:
    bool isInterestedInDragSource(const SourceDetails& details) override
    {
        asked.push_back(details.localPosition);
        descriptions.add(details.description.toString());
        return true;
    }
    void itemDropped(const SourceDetails& details) override { dropped.push_back(details.localPosition); }

    std::vector<juce::Point<int>> asked;
    std::vector<juce::Point<int>> dropped;
    juce::StringArray descriptions;
};

TEST(QLDropListTableTest, ForwardsDragsInsideItWithPositionsInItsParent)
{
    QLRecordingDropTarget target;
    juce::Component parent;
    parent.setBounds(0, 0, 300, 300);
    QLPlacedDropListTable table(&target);
    parent.addAndMakeVisible(table);
    table.setBounds(20, 100, 200, 150);
    EXPECT_EQ(table.getTablePosition(), juce::Point<int>(20, 100));

    juce::Component source;
    const juce::Point<int> origin = table.getScreenPosition();
    table.mouse = origin + juce::Point<int>(5, 7);
    EXPECT_TRUE(table.isInterestedInDragSource({juce::var("ql_renderer_patch"), &source, {0, 0}}));
    ASSERT_EQ(target.asked.size(), 1u);
    EXPECT_EQ(target.asked[0], juce::Point<int>(25, 107));
    EXPECT_EQ(target.descriptions[0], "ql_renderer_patch");

    table.mouse = origin + juce::Point<int>(-1, 7);   // just outside
    EXPECT_FALSE(table.isInterestedInDragSource({juce::var("ql_renderer_patch"), &source, {0, 0}}));
    EXPECT_EQ(target.asked.size(), 1u);

    table.itemDropped({juce::var("ql_renderer_patch"), &source, {3, 4}});
    ASSERT_EQ(target.dropped.size(), 1u);
    EXPECT_EQ(target.dropped[0], juce::Point<int>(23, 104));

    table.setTopLeftPosition(40, 10);
    EXPECT_EQ(table.getTablePosition(), juce::Point<int>(40, 10));
}

TEST_F(QLBankMgrComponentTest, AppearanceSettingsOpenTheEditorsAndSetColumnWidths)
{
    QLSmartPtr<QLXmlElement> xml(new QLXmlElement(
        "<metadata_visibility bank_meta_open=\"QL_TRUE\" patch_meta_open=\"yes\"/>"
        "<bank_table title_width=\"90\"/>"
        "<item_table num_width=\"30\" auth_width=\"70\"/>"));
    librarian.setAppearanceXml(xml);
    pumpMessages();
    EXPECT_TRUE(librarian.getModel().getShowBankInfo());
    EXPECT_FALSE(librarian.getModel().getShowPatchInfo());   // only "QL_TRUE" is true
    EXPECT_TRUE(librarian.getButton(QLBankMgrComponent::kBankInfoButton)->getToggleState());
    EXPECT_TRUE(librarian.getBankViewport().isVisible());
    EXPECT_EQ(librarian.getBankTable().getHeader().getColumnWidth(QLBankMgrComponent::kBankAuthorColumn), 100);
    EXPECT_EQ(librarian.getPatchTable().getHeader().getColumnWidth(QLBankMgrComponent::kPatchAuthorColumn), 70);
}

TEST_F(QLBankMgrComponentTest, KeysTypedIntoTheLibrarianStartTheImportOnTheKeyword)
{
    auto type = [this](const char* text) {
        for (const char* c = text; *c != 0; ++c)
            EXPECT_TRUE(librarian.keyPressed(juce::KeyPress(*c, 0, *c)));
    };
    type("xquarnbelow");
    EXPECT_TRUE(dialogs.fileRequests.empty());
    type(".quarnbelow");
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_TRUE(librarian.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

TEST_F(QLBankMgrComponentTest, SearchFromTheBarAndAButtonThatStopsIt)
{
    QLSearchBar& bar = librarian.getSearchBar();
    auto* editor = findChild<juce::TextEditor>(bar);
    ASSERT_NE(editor, nullptr);
    editor->setText("needle", false);
    bar.textEditorReturnKeyPressed(*editor);
    EXPECT_EQ(librarian.getBankTable().getModel()->getNumRows(), 1);
    EXPECT_FALSE(librarian.getButton(QLBankMgrComponent::kUnloadButton)->isEnabled());

    dialogs.popupAnswers = {0};
    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kAddButton));
    EXPECT_EQ(bar.getSearchMode(), 0);
    EXPECT_EQ(librarian.getBankTable().getModel()->getNumRows(), QLLibrarianBanks::kBankCount);
    EXPECT_TRUE(librarian.getButton(QLBankMgrComponent::kUnloadButton)->isEnabled());
}

TEST_F(QLBankMgrComponentTest, EveryCellPaintsWithoutAFileAndTheLibrarianPaints)
{
    ASSERT_TRUE(fixture.files[0].deleteFile());   // bank 0, the selected one, goes away
    fixture.prompter.answerAlways(false);
    juce::Image cell(juce::Image::ARGB, 100, 50, true);
    juce::Graphics g(cell);
    for (int row = -1; row <= 64; ++row)
        for (int column = 0; column <= 4; ++column)
        {
            librarian.paintBankRowBackground(g, row, 100, 50);
            librarian.paintBankCellBackground(g, row, column, 100, 50);
            librarian.paintItemRowBackground(g, row, 100, 50);
            librarian.paintItemCellBackground(g, row, column, 100, 50);
        }
    const juce::Image painted = paintComponent(librarian);
    EXPECT_EQ(painted.getWidth(), 500);
}

//==== layout, marks and memory ====

// However wide the window, the "#" column stays narrow, and a click on a header marks no sort
// order (the rows keep the bank's slot order).
TEST_F(QLBankMgrComponentTest, TheNumberColumnStaysNarrowAndAHeaderClickMarksNoSortOrder)
{
    librarian.setBounds(0, 0, 1900, 1000);
    juce::TableHeaderComponent& header = librarian.getPatchTable().getHeader();
    EXPECT_LE(header.getColumnWidth(QLBankMgrComponent::kPatchNumberColumn), QLBankMgrComponent::kNumberColumnMaxWidth);
    EXPECT_GT(header.getColumnWidth(QLBankMgrComponent::kPatchNameColumn), 1000);
    // The columns fill the width: no horizontal scroll bar takes the height of the rows.
    for (const int width : {472, 1900})
    {
        librarian.setBounds(0, 0, width, 406);
        pumpMessages();
        EXPECT_FALSE(librarian.getPatchTable().getHorizontalScrollBar().isVisible()) << width;
    }

    const juce::Rectangle<int> patch = header.getColumnPosition(header.getIndexOfColumnId(QLBankMgrComponent::kPatchNameColumn, true));
    ASSERT_EQ(header.getColumnIdAtX(patch.getCentreX()), QLBankMgrComponent::kPatchNameColumn);
    const juce::Point<float> at(static_cast<float>(patch.getCentreX()), 10.0f);
    for (int click = 0; click < 2; ++click)
    {
        header.mouseDown(mouseEventAt(header, at));
        header.mouseUp(mouseEventAt(header, at));
        EXPECT_EQ(header.getSortColumnId(), 0) << "click " << click;
    }
}

/** The pixel at (x, y) of the patch table painted. */
juce::Colour patchTablePixel(QLBankMgrComponent& librarian, int x, int y)
{
    // Only that pixel is painted.
    return librarian.getPatchTable().createComponentSnapshot({x, y, 1, 1}).getPixelAt(0, 0);
}

// The patch the main window plays is marked in its row, and only while its bank is shown.
TEST_F(QLBankMgrComponentTest, TheLoadedPatchIsMarked)
{
    const juce::Colour mark = librarian.findColour(QLLookAndFeel::kTraceColourId).withAlpha(1.0f);
    // Row 1's middle, under the header and the table's outline; x inside the mark's width.
    const int rowY = librarian.getPatchTable().getHeaderHeight() + 2 + 50 + 25;
    const auto marked = [&](int y) {
        const juce::Colour c = patchTablePixel(librarian, 4, y);
        return std::abs(c.getRed() - mark.getRed()) + std::abs(c.getGreen() - mark.getGreen())
                   + std::abs(c.getBlue() - mark.getBlue())
               < 12;
    };
    EXPECT_FALSE(marked(rowY));

    librarian.setLoadedPatch(fixture.banks->getUniqueIdForBankAt(0), 1);
    EXPECT_TRUE(librarian.isLoadedSlot(1));
    EXPECT_FALSE(librarian.isLoadedSlot(0));
    EXPECT_TRUE(marked(rowY)) << "row 1 carries the mark";
    EXPECT_FALSE(marked(rowY - 50)) << "row 0 does not";

    librarian.getModel().bankCellClicked(1, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(librarian.isLoadedSlot(1)) << "another bank's slot 1";
    EXPECT_FALSE(marked(rowY));

    // A slot that holds no patch (here an empty one; likewise every slot of a bank whose file
    // is gone) is not marked, whatever the main window's record names.
    librarian.setLoadedPatch(fixture.banks->getUniqueIdForBankAt(1), 5);
    EXPECT_FALSE(librarian.isLoadedSlot(5));
}

// Two banks of one name are told apart by their files, which the rows and tooltips show; a bank
// that cannot be read says why in its row.
TEST_F(QLBankMgrComponentTest, TwoBanksOfOneNameShowTheirFiles)
{
    EXPECT_EQ(librarian.bankNote(0), "");
    fixture.banks->getBankMetadata(1)->setName("Alpha");
    const auto shortName = [](const juce::File& f) { return f.getParentDirectory().getFileName() + "/" + f.getFileName(); };
    EXPECT_EQ(librarian.bankNote(0), shortName(fixture.files[0]));
    EXPECT_EQ(librarian.bankNote(1), shortName(fixture.files[1]));
    EXPECT_EQ(librarian.bankNote(2), "");
    QLBankSelectComponent* rows = dynamic_cast<QLBankSelectComponent*>(librarian.getBankTable().getModel());
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(rows->getCellTooltip(1, QLBankMgrComponent::kBankNameColumn).contains(fixture.files[1].getFullPathName()));

    // The name cell draws the file under the name: more ink than the name alone.
    const auto ink = [&](int bank) {
        juce::Image cell(juce::Image::ARGB, 300, 50, true);
        juce::Graphics g(cell);
        librarian.paintBankCellBackground(g, bank, QLBankMgrComponent::kBankNameColumn, 300, 50);
        const juce::Colour fill = cell.getPixelAt(299, 49);
        int count = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 300; ++x)
                count += cell.getPixelAt(x, y) != fill ? 1 : 0;
        return count;
    };
    EXPECT_GT(ink(1), ink(2) * 2);

    fixture.prompter.answerAlways(false);
    ASSERT_TRUE(fixture.files[3].deleteFile());
    librarian.getModel().bankCellClicked(3, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE(librarian.bankNote(3).contains("does not exist"));
}

// The panels and column widths go out as the librarian's appearance XML and come back through it.
TEST_F(QLBankMgrComponentTest, ItsAppearanceComesBackFromItsOwnXml)
{
    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kPatchInfoButton));
    librarian.getPatchTable().getHeader().setColumnWidth(QLBankMgrComponent::kPatchNumberColumn, 33);
    const juce::String text = librarian.getAppearanceXmlText();

    QLBankMgrComponent again{&settings, fixture.banks, &dialogs, &desktop};
    again.setBounds(0, 0, 500, 600);
    EXPECT_FALSE(again.getModel().getShowPatchInfo());
    again.setAppearanceXml(QLSmartPtr<QLXmlElement>(new QLXmlElement(text.toRawUTF8())));
    EXPECT_TRUE(again.getModel().getShowPatchInfo());
    EXPECT_FALSE(again.getModel().getShowBankInfo());
    EXPECT_TRUE(again.getButton(QLBankMgrComponent::kPatchInfoButton)->getToggleState());
    EXPECT_EQ(again.getPatchTable().getHeader().getColumnWidth(QLBankMgrComponent::kPatchNumberColumn), 33);
}

// An edit of a read-only bank is not written: the notice says so, and the editor keeps the text,
// marked not saved, while the record keeps what the file has, its date included.
TEST_F(QLBankMgrComponentTest, AnEditOfAReadOnlyBankIsKeptInTheEditorMarkedNotSaved)
{
    librarian.getModel().itemCellClicked(0, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kPatchInfoButton));
    QLMetadataComponent& editor = librarian.getPatchEditor();
    const QLSmartPtr<QLMetaData> record = editor.getMetaData();
    ASSERT_TRUE(record);
    const std::string date = textOf(record->getLastModDate());
    ASSERT_EQ(::chmod(fixture.files[0].getFullPathName().toRawUTF8(), 0444), 0);
    const std::string bytes = fileBytes(fixture.files[0]);

    juce::Label* name = findChild<juce::Label>(editor);
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(name->getText(), "Alpha lead");
    name->setText("Typed name", juce::sendNotificationSync);

    ASSERT_FALSE(fixture.prompter.notices.empty());
    EXPECT_EQ(fixture.prompter.notices.back().title, "File I/O Exception");
    EXPECT_NE(fixture.prompter.notices.back().message.find("read-only"), std::string::npos);
    EXPECT_NE(fixture.prompter.notices.back().message.find(fixture.files[0].getFullPathName().toStdString()),
              std::string::npos);
    EXPECT_EQ(name->getText(), "Typed name") << "the editor keeps the text";
    EXPECT_TRUE(editor.getNotSavedReason().contains("read-only"));
    EXPECT_EQ(nameOf(record), "Alpha lead") << "the record keeps what the file has";
    EXPECT_EQ(textOf(record->getLastModDate()), date) << "and its date";
    paintComponent(editor);
    juce::Label* dateLabel = findChild<juce::Label>(editor, 2);
    ASSERT_NE(dateLabel, nullptr);
    EXPECT_TRUE(dateLabel->getText().startsWith("Not saved")) << dateLabel->getText();

    // Shown again (a click on its row), it still holds the unsaved text; another record clears it.
    librarian.getModel().itemCellClicked(0, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(name->getText(), "Typed name");
    librarian.getModel().itemCellClicked(1, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(editor.getNotSavedReason(), "");
    EXPECT_EQ(name->getText(), "Alpha pad");
    EXPECT_TRUE(fileBytes(fixture.files[0]) == bytes) << "the file is as it was";
    ::chmod(fixture.files[0].getFullPathName().toRawUTF8(), 0644);
}

/** The records bank file holds, as read back from it: the bank's (slot -1) or slot's. */
QLSmartPtr<QLMetaData> stored(const juce::File& file, int slot)
{
    QLBankFile bank;
    EXPECT_EQ(bank.loadFile(file, 1), QLRESULT_OK);
    return slot < 0 ? bank.getBankMetadata() : bank.getPatchMetadata(slot);
}

std::string descriptionOf(const QLSmartPtr<QLMetaData>& record)
{
    return record ? textOf(record->getDescription()) : "<none>";
}

const juce::ModifierKeys kClick(juce::ModifierKeys::leftButtonModifier);

// The framework reports a lost focus only after the click that took it has been handled: a
// description typed and ended by a click on another row, or on another bank, goes into the
// record it was typed in and into that record's place in the bank file, and nowhere else.
TEST_F(QLBankMgrComponentTest, ADescriptionEndedByAClickElsewhereGoesIntoTheRecordItWasTypedIn)
{
    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kBankInfoButton));
    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kPatchInfoButton));
    QLMetadataComponent& patchEditor = librarian.getPatchEditor();
    QLMetadataComponent& bankEditor = librarian.getBankEditor();
    juce::TextEditor* patchText = findChild<juce::TextEditor>(patchEditor);
    juce::TextEditor* bankText = findChild<juce::TextEditor>(bankEditor);
    ASSERT_NE(patchText, nullptr);
    ASSERT_NE(bankText, nullptr);

    // Slot 0's description, then a click on slot 1's row, then the lost focus.
    librarian.getModel().itemCellClicked(0, kClick);
    const QLSmartPtr<QLMetaData> slotZero = patchEditor.getMetaData();
    ASSERT_EQ(nameOf(slotZero), "Alpha lead");
    patchText->setText("typed into slot 0", false);
    librarian.getModel().itemCellClicked(1, kClick);
    patchEditor.textEditorFocusLost(*patchText);
    EXPECT_EQ(nameOf(patchEditor.getMetaData()), "Alpha pad");
    EXPECT_EQ(descriptionOf(slotZero), "typed into slot 0");
    EXPECT_EQ(descriptionOf(stored(fixture.files[0], 0)), "typed into slot 0");
    EXPECT_EQ(descriptionOf(stored(fixture.files[0], 1)), "a soft pad") << "nothing went into the slot clicked";
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{1});
    librarian.getModel().itemCellClicked(0, kClick);
    EXPECT_EQ(patchText->getText(), "typed into slot 0");

    // Slot 0's description again, ended by a click on another bank.
    patchText->setText("typed again", false);
    librarian.getModel().bankCellClicked(2, kClick);
    patchEditor.textEditorFocusLost(*patchText);
    EXPECT_EQ(descriptionOf(stored(fixture.files[0], 0)), "typed again");
    EXPECT_EQ(descriptionOf(stored(fixture.files[2], 0)), "a bright lead");

    // The bank's own description (Gamma's), ended by a click on Beta.
    ASSERT_EQ(nameOf(bankEditor.getMetaData()), "Gamma");
    bankText->setText("typed into Gamma", false);
    librarian.getModel().bankCellClicked(1, kClick);
    bankEditor.textEditorFocusLost(*bankText);
    EXPECT_EQ(nameOf(bankEditor.getMetaData()), "Beta");
    EXPECT_EQ(descriptionOf(stored(fixture.files[2], -1)), "typed into Gamma");
    EXPECT_NE(descriptionOf(stored(fixture.files[1], -1)), "typed into Gamma");
    EXPECT_TRUE(fixture.prompter.notices.empty());
}

// The bank list reads a bank's slots again when a bank could not be added; the record the
// editor shows is then no longer the one in the list, and an edit of it still goes into its slot.
TEST_F(QLBankMgrComponentTest, AnEditAfterTheSlotsWereReadAgainStillGoesIntoItsSlot)
{
    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kPatchInfoButton));
    librarian.getModel().itemCellClicked(0, kClick);
    QLMetadataComponent& editor = librarian.getPatchEditor();
    juce::TextEditor* description = findChild<juce::TextEditor>(editor);
    ASSERT_NE(description, nullptr);
    const juce::File notABank = fixture.scratch.file("notes.ql_bnbank");
    writeFileBytes(notABank, "no bank at all, only some words in a file long enough to have a header");
    dialogs.popupAnswers = {1};
    dialogs.fileAnswers = {notABank};
    librarian.getModel().addBank();
    ASSERT_FALSE(fixture.prompter.notices.empty());
    EXPECT_EQ(fixture.prompter.notices.back().title, "Bank Load Failure");

    description->setText("typed after a failed add", false);
    editor.textEditorFocusLost(*description);
    EXPECT_EQ(descriptionOf(stored(fixture.files[0], 0)), "typed after a failed add");
    EXPECT_EQ(editor.getNotSavedReason(), "");
}

// An edit of a read-only bank is reported once: Escape ends it (one notice), and the notice
// taking the keyboard makes the description lose its focus too, which is no new edit.
TEST_F(QLBankMgrComponentTest, AnEditOfAReadOnlyBankIsReportedOnceHoweverItEnds)
{
    librarian.buttonClicked(librarian.getButton(QLBankMgrComponent::kPatchInfoButton));
    librarian.getModel().itemCellClicked(0, kClick);
    QLMetadataComponent& editor = librarian.getPatchEditor();
    juce::TextEditor* description = findChild<juce::TextEditor>(editor);
    ASSERT_NE(description, nullptr);
    ASSERT_EQ(::chmod(fixture.files[0].getFullPathName().toRawUTF8(), 0444), 0);
    const std::string bytes = fileBytes(fixture.files[0]);
    auto notices = [this] {
        return std::count_if(fixture.prompter.notices.begin(), fixture.prompter.notices.end(),
                             [](const QLScriptedPrompter::Prompt& p) { return p.title == "File I/O Exception"; });
    };

    description->setText("typed", false);
    editor.textEditorEscapeKeyPressed(*description);
    editor.textEditorFocusLost(*description);
    EXPECT_EQ(notices(), 1);
    EXPECT_TRUE(editor.getNotSavedReason().contains("read-only"));
    EXPECT_EQ(description->getText(), "typed");

    // Typed on, and ended by a click on another row: once more, once.
    description->setText("typed on", false);
    librarian.getModel().itemCellClicked(1, kClick);
    editor.textEditorFocusLost(*description);
    EXPECT_EQ(notices(), 2);
    EXPECT_TRUE(fileBytes(fixture.files[0]) == bytes) << "the file is as it was";
    ::chmod(fixture.files[0].getFullPathName().toRawUTF8(), 0644);
}

}   // namespace bank_mgr_component_test
}   // namespace quorlane::test
