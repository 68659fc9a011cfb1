/*
 * Drives the bank librarian model against a fixture of four listed banks of 64 slots each. It uses
 * a recording view, scripted menus and file choosers, and a recording desktop, so every effect can
 * be read back as data. SetUp calls start, which builds the row maps. Each later call goes through
 * the model and is checked against the bank manager's selection, the view's records, the dialogs'
 * requests or the bank files on disk. The tests cover searching, selection clicks, push loads,
 * drag descriptions, unloading, moving and adding banks, revealing a file, writing metadata back,
 * importing pictures, missing or damaged files, and the pure layout function.
 */
#include "interface/QLBankLibrarianModel.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interface/QLXdgDesktopServices.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLBankFile.h"
#include "storage/QLImageChunk.h"
#include "tests/interface/QLGuiTestHarness.h"
#include "tests/interface/QLInterfaceTestDoubles.h"
#include "tests/interface/QLLibrarianTestSupport.h"

namespace quorlane::test {
namespace bank_librarian_model_test {

// Every plain, shift and ctrl click carries the left button; the right click carries only the
// right button.
const juce::ModifierKeys kPlain(juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys kShift(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys kCtrl(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
const juce::ModifierKeys kRight(juce::ModifierKeys::rightButtonModifier);

/** Each load the push-load callback asked for: the listed bank's index (found by the id it was
    given) and the slot. */
using Loads = std::vector<std::pair<int, int>>;

// The bank manager is captured by value and `loads` by reference, so the vector must outlive any
// double-click made after registration. Ids are turned back into list indexes so that expectations
// read as numbers.
QLBankLibrarianModel::PushLoad recordLoads(const QLSmartPtr<QLBankFileManager>& banks, Loads& loads)
{
    return [banks, &loads](const QLUniqueId& bank, int slot) {
        loads.emplace_back(banks->getIndexForBankWithId(bank), slot);
    };
}

class QLBankLibrarianModelTest : public ::testing::Test
{
protected:
    // Without start the model has built no rows, and every row count would be zero.
    void SetUp() override { model.start(); }

    /** The record of slot i of bank file as stored on disk. */
    static QLSmartPtr<QLMetaData> storedSlot(const juce::File& file, int i)
    {
        // Loads the file afresh, so the test sees what reached the disk and not the manager's
        // cached records. The tests take 1 from loadFile as success.
        QLBankFile bank;
        EXPECT_EQ(bank.loadFile(file, 0), 1);
        return bank.getPatchMetadata(i);
    }

    // Lists the bank shown on each row, in display order.
    std::vector<int> bankRows()
    {
        std::vector<int> rows;
        for (int r = 0; r < model.getBankRowCount(); ++r)
            rows.push_back(model.bankForRow(r));
        return rows;
    }

    // Lists the slot shown on each row, in display order.
    std::vector<int> slotRows()
    {
        std::vector<int> rows;
        for (int r = 0; r < model.getItemRowCount(); ++r)
            rows.push_back(model.slotForRow(r));
        return rows;
    }

    QLLibrarianBanks fixture;
    QLAppPersistentProps settings{"LumivaneLibrarianTest", "LumivaneLibrarianTest"};
    QLRecordingLibrarianView view;
    QLScriptedLibrarianDialogs dialogs;
    QLRecordingDesktop desktop;
    // Declared after every collaborator it takes, so it is constructed after them and destroyed
    // before them.
    QLBankLibrarianModel model{fixture.banks, &settings, view, &dialogs, &desktop};
};

//==== row maps and search ====

TEST_F(QLBankLibrarianModelTest, WithoutSearchEveryBankAndSlotHasItsRowAndBankZeroIsSelected)
{
    EXPECT_EQ(bankRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(fixture.selectedBanks(), std::vector<int>{0});
    ASSERT_EQ(model.getItemRowCount(), 64);
    for (int r = 0; r < 64; ++r)
        EXPECT_EQ(model.slotForRow(r), r);
    // The first row past the end maps to -1, both for banks and for slots.
    EXPECT_EQ(model.bankForRow(4), -1);
    EXPECT_EQ(model.slotForRow(64), -1);
    EXPECT_EQ(nameOf(view.bankRecord), "Alpha");
    EXPECT_FALSE(view.patchRecord);
    EXPECT_TRUE(model.areBankButtonsEnabled());
}

TEST_F(QLBankLibrarianModelTest, ASearchMatchingOneSlotOfTheThirdBankShowsThatBankAndSlotOnly)
{
    model.setSearch(1, "needle");
    // Only slot 2 of Gamma holds the word, so Gamma is the one listed bank.
    EXPECT_EQ(bankRows(), std::vector<int>{2});
    // Bank 0 is selected after every rebuild, and it has no matching slot.
    EXPECT_EQ(fixture.selectedBanks(), std::vector<int>{0});
    EXPECT_EQ(model.getItemRowCount(), 0);
    EXPECT_FALSE(model.areBankButtonsEnabled());

    // While searching, row 0 shows bank 2, so a click on row 0 selects bank 2.
    model.bankCellClicked(0, kPlain);
    EXPECT_EQ(fixture.selectedBanks(), std::vector<int>{2});
    EXPECT_EQ(slotRows(), std::vector<int>{2});
    EXPECT_EQ(nameOf(view.bankRecord), "Gamma");

    // Mode 0 ends the search and lists every bank again.
    model.setSearch(0, "needle");
    EXPECT_EQ(bankRows(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(model.areBankButtonsEnabled());
}

TEST_F(QLBankLibrarianModelTest, SearchRowsFollowBankAndSlotMetadata)
{
    // Only the cached bank record knows this description: the bank matches, none of its slots.
    fixture.banks->getBankMetadata(3)->setDescription("vintage");
    struct Case
    {
        const char* text;
        std::vector<int> banks;
        int clicked;              // a listed bank to click
        std::vector<int> slots;   // its rows' slots then
    };
    const Case cases[] = {
        {"BETA", {1}, 1, {0, 1}},   // the bank's name and both its patch names, in any case
        {"vintage", {3}, 3, {}},
        {"soft pad", {0, 1, 2, 3}, 1, {1}},
        {"nothing like it", {}, -1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        model.setSearch(1, c.text);
        EXPECT_EQ(bankRows(), c.banks);
        // Row numbers differ from bank numbers while searching, so the row showing the bank to
        // click is looked up first.
        for (int r = 0; r < model.getBankRowCount(); ++r)
            if (model.bankForRow(r) == c.clicked)
            {
                model.bankCellClicked(r, kPlain);
                EXPECT_EQ(slotRows(), c.slots);
            }
    }
}

//==== selection ====

/** A click on a row with modifiers, from a selection before to the selection after. */
struct ClickCase
{
    const char* name;
    std::vector<int> before;
    int row;
    juce::ModifierKeys mods;
    std::vector<int> after;
};

TEST_F(QLBankLibrarianModelTest, BankClicksSelectAloneExtendWithShiftAndToggleWithCtrl)
{
    // Shift extends from the one selected bank to the clicked row, inclusive, in either direction.
    // With two banks selected it acts as a plain click. Ctrl toggles only the clicked bank.
    const ClickCase cases[] = {
        {"plain", {0, 2}, 3, kPlain, {3}},
        {"shift down", {1}, 3, kShift, {1, 2, 3}},
        {"shift up", {3}, 0, kShift, {0, 1, 2, 3}},
        {"shift on the selected bank", {2}, 2, kShift, {2}},
        {"shift with two selected is a plain click", {0, 2}, 3, kShift, {3}},
        {"ctrl adds", {1}, 3, kCtrl, {1, 3}},
        {"ctrl removes", {1, 3}, 3, kCtrl, {1}},
    };
    for (const ClickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from its own selection, so the cases do not depend on each other.
        fixture.banks->clearBankSelection();
        for (int b : c.before)
            fixture.banks->setSelectedBank(b, 1, 0);
        model.bankCellClicked(c.row, c.mods);
        EXPECT_EQ(fixture.selectedBanks(), c.after);
        // The last clicked bank is the clicked row.
        EXPECT_EQ(model.getLastClickedBank(), c.row);
        // One bank: its metadata and its slots; several: empty editors and no slot rows.
        if (c.after.size() == 1)
        {
            EXPECT_EQ(nameOf(view.bankRecord), fixture.listedNames()[static_cast<std::size_t>(c.after[0])]);
            EXPECT_EQ(model.getItemRowCount(), 64);
        }
        else
        {
            EXPECT_FALSE(view.bankRecord);
            EXPECT_EQ(model.getItemRowCount(), 0);
        }
    }
}

TEST_F(QLBankLibrarianModelTest, ARightClickOffersTheFileLocationAndChangesNoSelection)
{
    // The first right click picks menu item 1, "Show file location"; the second dismisses the menu
    // with 0.
    dialogs.popupAnswers = {1, 0};
    model.bankCellClicked(2, kRight);
    ASSERT_EQ(dialogs.menus.size(), 1u);
    EXPECT_EQ(dialogs.menus[0], juce::StringArray{"Show file location"});
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0], (QLRecordingDesktop::Request{"reveal", fixture.files[2].getFullPathName()}));
    // A right click never changes the selection: bank 0 stays selected from the start.
    EXPECT_EQ(fixture.selectedBanks(), std::vector<int>{0});

    model.bankCellClicked(2, kRight);   // dismissed
    EXPECT_EQ(desktop.requests.size(), 1u);
}

TEST_F(QLBankLibrarianModelTest, PatchClicksSelectExtendAndToggleAndAreSingleWhileSearching)
{
    // Shift fills from the one selected slot to the clicked row, for example 2 to 5 gives 2, 3, 4
    // and 5. Ctrl adds or removes a single slot.
    const ClickCase cases[] = {
        {"plain", {1, 4}, 6, kPlain, {6}},
        {"shift down", {2}, 5, kShift, {2, 3, 4, 5}},
        {"shift up", {5}, 3, kShift, {3, 4, 5}},
        {"ctrl adds", {0}, 63, kCtrl, {0, 63}},
        {"ctrl removes", {0, 63}, 0, kCtrl, {63}},
    };
    for (const ClickCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        fixture.banks->clearPatchSelection();
        for (int s : c.before)
            fixture.banks->setSelectedPatch(s, 1);
        model.itemCellClicked(c.row, c.mods);
        EXPECT_EQ(fixture.selectedSlots(), c.after);
        EXPECT_EQ(model.getLastClickedSlot(), c.row);
    }

    // While searching, a shift click selects only the clicked slot and does not extend to a range.
    model.setSearch(1, "alpha");   // Alpha's two patches
    model.itemCellClicked(0, kPlain);
    model.itemCellClicked(1, kShift);
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{1});
}

TEST_F(QLBankLibrarianModelTest, APatchClickShowsALoadedSlotAndEmptiesTheEditorForAnEmptyOne)
{
    // Slot 1 holds a patch, so its record is shown. Slot 5 is empty and clears the editor, and so
    // does a selection of two slots.
    model.itemCellClicked(1, kPlain);
    EXPECT_EQ(nameOf(view.patchRecord), "Alpha pad");
    model.itemCellClicked(5, kPlain);
    EXPECT_FALSE(view.patchRecord);
    model.itemCellClicked(1, kPlain);
    model.itemCellClicked(0, kCtrl);   // two selected
    EXPECT_FALSE(view.patchRecord);
}

// The load asked for names the bank by its id and the slot the row shows, which differ from the
// rows' numbers while searching.
TEST_F(QLBankLibrarianModelTest, ADoubleClickOnALoadedSlotAsksTheMainComponentToLoadIt)
{
    Loads loads;
    model.registerPushLoadNotify(recordLoads(fixture.banks, loads));

    model.itemCellDoubleClicked(1);
    // Bank 0 is the list's first bank and slot 1 is the double-clicked row.
    EXPECT_EQ(loads, (Loads{{0, 1}}));
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{1});
    // An empty slot holds only the one-byte placeholder: selected, never loaded.
    model.itemCellDoubleClicked(7);
    EXPECT_EQ(loads.size(), 1U);
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{7});
    EXPECT_EQ(model.getLastClickedSlot(), 7);

    // Row 0 now shows slot 2 of bank 2, so the load asks for {2, 2} and not {0, 0}.
    model.setSearch(1, "needle");   // Gamma's slot 2 alone
    model.bankCellClicked(0, kPlain);
    ASSERT_EQ(bankRows(), std::vector<int>{2});
    ASSERT_EQ(slotRows(), std::vector<int>{2});
    model.itemCellDoubleClicked(0);
    EXPECT_EQ(loads, (Loads{{0, 1}, {2, 2}}));
    // A row that does not exist loads nothing, clears the slot selection and resets the last
    // clicked slot to -1.
    model.itemCellDoubleClicked(5);   // no such row
    EXPECT_EQ(loads.size(), 2U);
    EXPECT_TRUE(fixture.selectedSlots().empty());
    EXPECT_EQ(model.getLastClickedSlot(), -1);
}

// A patch drag's description reads back as the bank and slot it was made with; anything else is
// no patch drag and leaves both as they were.
TEST_F(QLBankLibrarianModelTest, APatchDragDescriptionReadsBackAndNothingElseDoes)
{
    const QLUniqueId gamma = fixture.banks->getUniqueIdForBankAt(2);
    QLUniqueId bank = fixture.banks->getUniqueIdForBankAt(0);
    // Both outputs start at values the read must overwrite, so a read that leaves them alone would
    // fail the test.
    int slot = 99;
    ASSERT_TRUE(QLBankLibrarianModel::readPatchDragDescription(QLBankLibrarianModel::patchDragDescription(gamma, 63),
                                                               bank, slot));
    EXPECT_TRUE(bank.isEqualTo(gamma));
    EXPECT_EQ(slot, 63);

    // Wraps the given items into a var array, the shape a drag description has.
    const auto parts = [](std::initializer_list<juce::var> items) { return juce::var(juce::Array<juce::var>(items)); };
    const juce::var tag(QLBankLibrarianModel::kPatchDragDescription);
    const juce::var id(juce::MemoryBlock(gamma.getBytes(), sizeof(QLUniqueId)));
    const juce::var shortId(juce::MemoryBlock(gamma.getBytes(), sizeof(QLUniqueId) - 1));
    // Each value differs from a valid description in one way: the wrong type, a missing or extra
    // part, another name, a short id, or text where bytes or a number belong.
    const juce::var others[] = {
        tag,   // the bare name
        juce::var(QLBankLibrarianModel::kRendererPatchDescription),
        juce::var(),
        parts({tag, id}),                                 // no slot
        parts({tag, id, 1, 1}),                           // one too many
        parts({juce::var("another"), id, 1}),             // another name
        parts({tag, shortId, 1}),                         // an id one byte short
        parts({tag, juce::var("0123456789abcdef"), 1}),   // an id as text
        parts({tag, id, juce::var("1")}),                 // a slot as text
    };
    for (const juce::var& other : others)
    {
        // Known starting values show whether a failed read left both outputs as they were.
        QLUniqueId untouched = fixture.banks->getUniqueIdForBankAt(1);
        int kept = 7;
        EXPECT_FALSE(QLBankLibrarianModel::readPatchDragDescription(other, untouched, kept)) << other.toString();
        EXPECT_TRUE(untouched.isEqualTo(fixture.banks->getUniqueIdForBankAt(1)));
        EXPECT_EQ(kept, 7);
    }
}

//==== unloading, moving and adding banks ====

TEST_F(QLBankLibrarianModelTest, UnloadingBanksOneAndThreeKeepsTheOthersAndTheirFiles)
{
    fixture.banks->clearBankSelection();
    fixture.banks->setSelectedBank(1, 1, 0);
    fixture.banks->setSelectedBank(3, 1, 0);
    // Unloading banks 1 and 3 leaves Alpha and Gamma, reselects bank 0 and scrolls to the top.
    // Their files stay on disk.
    model.removeBanks();
    EXPECT_EQ(fixture.listedNames(), (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_EQ(fixture.selectedBanks(), std::vector<int>{0});
    EXPECT_EQ(view.scrolledTo, 0);
    EXPECT_EQ(bankRows(), (std::vector<int>{0, 1}));
    for (const juce::File& file : fixture.files)
        EXPECT_TRUE(file.existsAsFile());

    // The list file was saved: a new list reads the same two banks.
    QLBankFileManager reread;
    // A fresh manager that reads the saved list must find the same two banks, which shows the list
    // was written.
    reread.setAutosavePath(fixture.banks->getAutosaveFile().getFullPathName());
    EXPECT_TRUE(reread.loadAll());
    EXPECT_EQ(reread.getFileCount(), 2);
}

TEST_F(QLBankLibrarianModelTest, UnloadingTheLastBanksLeavesAnEmptyLibrarian)
{
    fixture.banks->clearBankSelection();
    // Selects every listed bank, so the unload leaves none.
    for (int b = 0; b < QLLibrarianBanks::kBankCount; ++b)
        fixture.banks->setSelectedBank(b, 1, 0);
    model.removeBanks();
    EXPECT_EQ(fixture.banks->getFileCount(), 0);
    EXPECT_EQ(model.getBankRowCount(), 0);
    EXPECT_EQ(model.getItemRowCount(), 0);
    EXPECT_FALSE(model.areBankButtonsEnabled());
    // With nothing listed, these calls have no row to act on and must return without failing.
    model.bankCellClicked(0, kPlain);
    model.itemCellDoubleClicked(0);
}

TEST_F(QLBankLibrarianModelTest, UnloadWhileSearchingOnlyStopsTheSearch)
{
    model.setSearch(1, "needle");
    model.bankCellClicked(0, kPlain);   // Gamma
    // While searching, an unload only ends the search: all four banks stay listed.
    model.removeBanks();
    EXPECT_EQ(model.getSearchMode(), 0);
    EXPECT_EQ(view.searchStops, 1);
    EXPECT_EQ(fixture.banks->getFileCount(), QLLibrarianBanks::kBankCount);
}

TEST_F(QLBankLibrarianModelTest, MovingSelectedBanksKeepsThemSelected)
{
    fixture.banks->clearBankSelection();
    fixture.banks->setSelectedBank(1, 1, 0);
    fixture.banks->setSelectedBank(2, 1, 0);
    // Moving by -1 shifts each selected bank up one: Beta, Gamma, Alpha, Delta, with rows 0 and 1
    // selected. Two moves by +1 then give Alpha, Beta, Gamma, Delta and then Alpha, Delta, Beta,
    // Gamma.
    model.moveSelectedBanks(-1);
    EXPECT_EQ(fixture.listedNames(), (std::vector<std::string>{"Beta", "Gamma", "Alpha", "Delta"}));
    EXPECT_EQ(fixture.selectedBanks(), (std::vector<int>{0, 1}));
    model.moveSelectedBanks(1);
    model.moveSelectedBanks(1);
    EXPECT_EQ(fixture.listedNames(), (std::vector<std::string>{"Alpha", "Delta", "Beta", "Gamma"}));
    EXPECT_GE(view.repaints, 3);
}

TEST_F(QLBankLibrarianModelTest, AddingABankLoadsOrCreatesTheChosenFileAndRemembersItsFolder)
{
    const juce::File other = fixture.scratch.file("more/Epsilon.ql_bnbank");
    ASSERT_TRUE(other.getParentDirectory().createDirectory());
    fixture.writeBank(other, "Epsilon", "Eve", false);

    // Menu item 1 loads a bank, and the scripted chooser answers with the Epsilon file.
    dialogs.popupAnswers = {1};
    dialogs.fileAnswers = {other};
    model.addBank();
    ASSERT_EQ(dialogs.menus.size(), 1u);
    EXPECT_EQ(dialogs.menus[0], (juce::StringArray{"Load Bank File...", "Create New Bank..."}));
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Choose a Brennoval bank file to load");
    EXPECT_EQ(dialogs.fileRequests[0].patterns, "*.ql_bnbank");
    EXPECT_FALSE(dialogs.fileRequests[0].create);
    // Nothing is remembered and no default folder is set, so the chooser starts in the working
    // directory.
    EXPECT_EQ(dialogs.fileRequests[0].startFolder, juce::File::getCurrentWorkingDirectory());
    EXPECT_EQ(fixture.listedNames().back(), "Epsilon");
    // A successful add remembers the chosen file's folder for the next chooser.
    EXPECT_EQ(settings.getStringForKey(QLAppPersistentProps::kDefaultBankFilePath), other.getParentDirectory().getFullPathName());
    EXPECT_EQ(fixture.selectedBanks(), std::vector<int>{0});   // the rebuild selects bank 0

    // Create, without an extension: the bank gets it and is named after the file.
    dialogs.popupAnswers = {2};
    dialogs.fileAnswers = {fixture.scratch.file("more/Zeta")};
    model.addBank();
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(dialogs.fileRequests[1].title, "Choose a Brennoval bank file to create");
    EXPECT_TRUE(dialogs.fileRequests[1].create);
    // The second chooser opens in the folder remembered from the first add.
    EXPECT_EQ(dialogs.fileRequests[1].startFolder, other.getParentDirectory());
    EXPECT_TRUE(fixture.scratch.file("more/Zeta.ql_bnbank").existsAsFile());
    EXPECT_EQ(fixture.listedNames().back(), "Zeta");
    EXPECT_EQ(model.getBankRowCount(), 6);
    EXPECT_TRUE(fixture.prompter.notices.empty());
}

// The banks the plug-in brings are copied into a hidden folder (~/.local/share/Lumivane) that a
// chooser started elsewhere cannot show: with no folder remembered (or one that is gone), the
// choosers open in the user's bank folder, so an unloaded bank can be found again.
TEST_F(QLBankLibrarianModelTest, WithNoFolderRememberedTheChoosersOpenInTheUsersBankFolder)
{
    const juce::File userFolder = fixture.scratch.file(".local/share/Lumivane");
    ASSERT_TRUE(userFolder.createDirectory());
    const juce::File chosenBefore = fixture.scratch.file("elsewhere");
    ASSERT_TRUE(chosenBefore.createDirectory());
    model.setDefaultBankFolder(userFolder);
    // Stores a remembered folder and answers the menu. No file answer is queued, so the chooser is
    // cancelled. The lambda returns the last chooser's start folder, or an empty File if none was
    // opened.
    auto startFolder = [this](const juce::String& remembered, int item) {
        settings.setKeyString(QLAppPersistentProps::kDefaultBankFilePath, remembered);
        dialogs.popupAnswers = {item};   // the chooser is cancelled: nothing changes
        model.addBank();
        return dialogs.fileRequests.empty() ? juce::File() : dialogs.fileRequests.back().startFolder;
    };

    EXPECT_EQ(startFolder("", 1), userFolder);
    EXPECT_EQ(startFolder("", 2), userFolder);
    // A remembered folder that no longer exists falls back to the user's bank folder.
    EXPECT_EQ(startFolder(fixture.scratch.file("gone").getFullPathName(), 1), userFolder);
    EXPECT_EQ(startFolder(chosenBefore.getFullPathName(), 1), chosenBefore) << "a folder chosen before comes first";
    // A default folder that does not exist is passed over as well, which leaves the working
    // directory.
    model.setDefaultBankFolder(fixture.scratch.file("not made yet"));
    EXPECT_EQ(startFolder("", 1), juce::File::getCurrentWorkingDirectory());
    // Clears the remembered folder so that it does not carry over to other tests.
    settings.setKeyString(QLAppPersistentProps::kDefaultBankFilePath, "");
    EXPECT_EQ(fixture.banks->getFileCount(), QLLibrarianBanks::kBankCount);
}

TEST_F(QLBankLibrarianModelTest, AddingAListedFileIsAbortedAndCancelsChangeNothing)
{
    dialogs.popupAnswers = {1};
    dialogs.fileAnswers = {fixture.files[1]};
    model.addBank();
    // Loading a file that is already listed is refused with a notice, and nothing is added.
    ASSERT_EQ(fixture.prompter.notices.size(), 1u);
    EXPECT_EQ(fixture.prompter.notices[0].title, "Operation aborted");
    EXPECT_EQ(fixture.prompter.notices[0].message, "The bank file you selected is already loaded");

    // Creating over a listed bank is refused the same way and leaves its file whole.
    const std::string before = fileBytes(fixture.files[2]);
    dialogs.popupAnswers = {2};
    dialogs.fileAnswers = {fixture.files[2]};
    model.addBank();
    EXPECT_EQ(fixture.prompter.notices.size(), 2u);
    // The refused create leaves the listed file's bytes unchanged.
    EXPECT_EQ(fileBytes(fixture.files[2]), before);

    // A dismissed menu opens no chooser, while a cancelled chooser was opened. That gives three
    // requests in all: the load, the refused create and this cancelled one.
    dialogs.popupAnswers = {0};   // menu dismissed
    model.addBank();
    dialogs.popupAnswers = {1};   // chooser cancelled
    model.addBank();
    EXPECT_EQ(fixture.banks->getFileCount(), QLLibrarianBanks::kBankCount);
    EXPECT_EQ(dialogs.fileRequests.size(), 3u);
}

TEST_F(QLBankLibrarianModelTest, AddingWhileSearchingStopsTheSearchFirst)
{
    model.setSearch(1, "needle");
    // The search ends before the menu opens, even when the menu is then dismissed.
    dialogs.popupAnswers = {0};
    model.addBank();
    EXPECT_EQ(model.getSearchMode(), 0);
    EXPECT_EQ(view.searchStops, 1);
    EXPECT_EQ(model.getBankRowCount(), QLLibrarianBanks::kBankCount);
}

//==== show-file-location through the desktop ====

class QLBankLibrarianRevealTest : public QLBankLibrarianModelTest
{
protected:
    void SetUp() override
    {
        QLBankLibrarianModelTest::SetUp();
        bin = fixture.scratch.file("bin");
        ASSERT_TRUE(bin.createDirectory());
        const juce::File opener = bin.getChildFile("xdg-open");
        ASSERT_TRUE(opener.replaceWithText("#!/bin/sh\n"
                                           "printf '%s\\n' \"$#\" > \"$QL_TEST_OPENER_LOG.tmp\"\n"
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$QL_TEST_OPENER_LOG.tmp\"; done\n"
                                           "mv \"$QL_TEST_OPENER_LOG.tmp\" \"$QL_TEST_OPENER_LOG\"\n",
                                           false, false, "\n"));
        ASSERT_TRUE(opener.setExecutePermission(true));
        log = fixture.scratch.file("opener.log");
        const char* path = std::getenv("PATH");
        // PATH may be unset; then an empty string is saved and restored.
        savedPath = path != nullptr ? path : "";
        ::setenv("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
        ::setenv("QL_TEST_OPENER_LOG", log.getFullPathName().toRawUTF8(), 1);
    }

    // Restores PATH and drops the log variable, so later tests run with the real environment.
    void TearDown() override
    {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("QL_TEST_OPENER_LOG");
    }

    juce::File bin;
    juce::File log;
    std::string savedPath;
};

TEST_F(QLBankLibrarianRevealTest, AFolderNamedLikeShellCodeReachesTheOpenerAsOneArgumentAndRunsNothing)
{
    // The folder name holds command substitution, backticks and a semicolon. If a shell ever ran
    // the name, files named pwned, pwned2 or pwned3 would appear.
    const juce::File folder = fixture.scratch.file("$(touch pwned) `touch pwned2`; touch pwned3");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File bank = folder.getChildFile("Odd.ql_bnbank");
    fixture.writeBank(bank, "Odd", "Oz", false);
    // Index 4 places the bank after the four fixture banks.
    ASSERT_TRUE(fixture.banks->insertFile(4, bank));

    QLXdgDesktopServices xdg;
    // A second model uses the real desktop services, so that the opener is actually launched.
    QLBankLibrarianModel real(fixture.banks, &settings, view, &dialogs, &xdg);
    real.start();
    dialogs.popupAnswers = {1};
    real.bankCellClicked(4, kRight);

    ASSERT_TRUE(pumpMessagesUntil([this] { return log.existsAsFile(); }));
    juce::StringArray lines;
    lines.addLines(log.loadFileAsString());
    lines.removeEmptyStrings(false);
    // Exactly one argument arrives, and it equals the folder's full path.
    EXPECT_EQ(lines, (juce::StringArray{"1", folder.getFullPathName()}));
    // Both the scratch folder and the working directory are checked, since the embedded commands
    // could have run in either one.
    for (const char* name : {"pwned", "pwned2", "pwned3"})
    {
        EXPECT_FALSE(fixture.scratch.file(name).exists()) << name;
        EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile(name).exists()) << name;
    }
}

//==== metadata write-back ====

TEST_F(QLBankLibrarianModelTest, EditedBankAndPatchMetadataReachTheBankFile)
{
    model.bankCellClicked(1, kPlain);
    view.bankRecord->setName("Beta renamed");
    // The renamed bank must reach both the manager's cache and the file on disk.
    model.bankMetadataChanged(view.bankRecord);
    EXPECT_EQ(nameOf(fixture.banks->getBankMetadata(1)), "Beta renamed");
    {
        QLBankFile bank;
        ASSERT_EQ(bank.loadFile(fixture.files[1], 0), 1);
        EXPECT_EQ(nameOf(bank.getBankMetadata()), "Beta renamed");
    }

    model.itemCellClicked(0, kPlain);
    ASSERT_TRUE(view.patchRecord);
    view.patchRecord->setAuthor("New author");
    // The patch author is checked in a fresh read of slot 0 from the file. There is at least one
    // widget update per edit.
    model.patchMetadataChanged(view.patchRecord);
    EXPECT_EQ(textOf(storedSlot(fixture.files[1], 0)->getAuthor()), "New author");
    EXPECT_GE(view.widgetUpdates, 2);
}

TEST_F(QLBankLibrarianModelTest, ALockedBankLocksTheSlotShownAfterABankEdit)
{
    model.itemCellClicked(0, kPlain);
    fixture.banks->getBankMetadata(0)->setLocked(1, "secret");
    // After the bank is locked and its edit is reported, the slot record shown again is locked as
    // well.
    model.bankMetadataChanged(fixture.banks->getBankMetadata(0));
    ASSERT_TRUE(view.patchRecord);
    EXPECT_TRUE(view.patchRecord->getLocked());
}

//==== drag and drop ====

TEST_F(QLBankLibrarianModelTest, ARendererPatchDraggedOverARowSelectsItsSlotAndIsRefusedOnDrop)
{
    // The model is interested only in renderer patches. A librarian patch drag or files neither
    // count nor change the selection.
    EXPECT_FALSE(model.isInterestedInPatchDrag(QLBankLibrarianModel::kPatchDragDescription, 1));
    EXPECT_FALSE(model.isInterestedInPatchDrag("files", 1));
    EXPECT_TRUE(fixture.selectedSlots().empty());

    // Hovering row 1 selects slot 1 and shows its record. A row of -1 keeps the selection as it
    // was.
    EXPECT_TRUE(model.isInterestedInPatchDrag(QLBankLibrarianModel::kRendererPatchDescription, 1));
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{1});
    EXPECT_EQ(nameOf(view.patchRecord), "Alpha pad");
    EXPECT_TRUE(model.isInterestedInPatchDrag(QLBankLibrarianModel::kRendererPatchDescription, -1));
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{1});

    model.setSearch(1, "lead");
    const std::string before = fileBytes(fixture.files[0]);
    // A drop ends the search and is refused with a notice, and the bank file keeps its bytes.
    model.patchDropped();
    EXPECT_EQ(model.getSearchMode(), 0);
    ASSERT_EQ(fixture.prompter.notices.size(), 1u);
    EXPECT_EQ(fixture.prompter.notices[0].title, "Cannot Drop");
    EXPECT_EQ(fixture.prompter.notices[0].message, "Sorry, this application does not allow bank changes.");
    EXPECT_EQ(fileBytes(fixture.files[0]), before);
    EXPECT_EQ(fixture.banks->getFileCount(), QLLibrarianBanks::kBankCount);
}

//==== picture import ====

juce::Image stripedPicture(int width, int height)
{
    // Strip i (rows 100 i to 100 i + 99 of a 6400-row picture) is grey level 4 i.
    juce::Image picture(juce::Image::RGB, width, height, true);
    for (int y = 0; y < height; ++y)
    {
        // Integer division gives 64 strips. For example, with 640 rows, row 95 gives 95 × 64 / 640
        // = 9, which is level 36.
        const auto level = static_cast<juce::uint8>(4 * (y * 64 / height));
        for (int x = 0; x < width; ++x)
            picture.setPixelAt(x, y, juce::Colour(level, level, level));
    }
    return picture;
}

TEST_F(QLBankLibrarianModelTest, AnImportedPictureGivesEachUnlockedSlotItsStrip)
{
    // Slot 5 is locked so that the import must skip it.
    const QLSmartPtr<QLMetaData> locked = fixture.banks->getPatchMetadataAt(5);
    locked->setLocked(1, "");
    ASSERT_EQ(fixture.banks->setPatchMetadataAt(5, locked), 1);
    fixture.banks->setSelectedBank(0, 1, 1);
    model.itemCellClicked(1, kPlain);

    // 6400 rows give 100 rows per slot. Each stored thumbnail is 142 × 89, and its centre pixel
    // (70, 44) carries level 4 × slot, which is 252 for slot 63.
    ASSERT_TRUE(model.importPicture(stripedPicture(640, 6400)));
    for (int slot : {0, 1, 2, 33, 63})
    {
        SCOPED_TRACE(slot);
        const juce::Image stored = ql_imageFromRiff(storedSlot(fixture.files[0], slot)->getImageRiff());
        ASSERT_EQ(stored.getWidth(), 142);
        ASSERT_EQ(stored.getHeight(), 89);
        EXPECT_EQ(stored.getPixelAt(70, 44).getRed(), 4 * slot);
    }
    // The locked slot gets no picture.
    EXPECT_FALSE(storedSlot(fixture.files[0], 5)->getImageRiff());
    // Empty slots stay empty and the user's slot selection is kept.
    EXPECT_EQ(fixture.banks->getPatchLoaded(7), 0);
    EXPECT_EQ(fixture.banks->getPatchLoaded(1), 1);
    EXPECT_EQ(fixture.selectedSlots(), std::vector<int>{1});
}

TEST_F(QLBankLibrarianModelTest, APictureThatDoesNotDecodeOrIsTooShortIsRefusedAndNoThumbnailChanges)
{
    // Slot 0 gets a thumbnail first, so that any change to it would show in the file's bytes.
    QLSmartPtr<QLMetaData> pictured = fixture.banks->getPatchMetadataAt(0);
    pictured->setImageRiff(ql_riffFromImage(stripedPicture(142, 89)));
    ASSERT_EQ(fixture.banks->setPatchMetadataAt(0, pictured), 1);
    const std::string before = fileBytes(fixture.files[0]);

    struct Case
    {
        const char* name;
        juce::Image picture;
    };
    // A null image is refused, and so is one with 63 rows, fewer than one row for each of the 64
    // slots.
    const Case cases[] = {
        {"null", juce::Image()},
        {"63 rows", stripedPicture(640, 63)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(model.importPicture(c.picture));
        EXPECT_EQ(fileBytes(fixture.files[0]), before);
    }
    // Each refused picture gives one notice.
    EXPECT_EQ(fixture.prompter.notices.size(), 2u);

    // Through the chooser: a file that is no picture.
    const juce::File junk = fixture.scratch.file("junk.png");
    writeFileBytes(junk, "not a picture at all");
    dialogs.fileAnswers = {junk};
    model.importSharedMetadataImage();
    EXPECT_EQ(fileBytes(fixture.files[0]), before);
    EXPECT_EQ(fixture.prompter.notices.size(), 3u);

    // Once a second bank is selected, the import is refused.
    fixture.banks->setSelectedBank(2, 1, 0);   // two banks selected
    EXPECT_FALSE(model.importPicture(stripedPicture(64, 64)));
}

TEST_F(QLBankLibrarianModelTest, TheKeywordStartsTheImportOnlyWhenTypedFromAnEmptyBuffer)
{
    // Feeds the text to the model one character at a time, as key presses.
    auto type = [this](const char* text) {
        for (const char* c = text; *c != 0; ++c)
            model.keyTyped(*c);
    };
    // Typed after another letter, the word starts nothing.
    type("xquarnbelow");
    EXPECT_TRUE(dialogs.fileRequests.empty());
    type(".quarnbelow");
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Choose an image file to subdivide");
    EXPECT_EQ(dialogs.fileRequests[0].patterns, "*.png;*.jpg;*.jpeg;*.gif");
    EXPECT_EQ(dialogs.fileRequests[0].startFolder, juce::File());

    // A real picture file through the chooser.
    const juce::File png = fixture.scratch.file("strips.png");
    {
        juce::FileOutputStream out(png);
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(stripedPicture(64, 640), out));
    }
    dialogs.fileAnswers = {png};
    type(".quarnbelow");
    EXPECT_EQ(ql_imageFromRiff(storedSlot(fixture.files[0], 9)->getImageRiff()).getPixelAt(10, 10).getRed(), 36);
}

//==== files that go away or are damaged while listed ====

TEST_F(QLBankLibrarianModelTest, ABankFileThatDisappearsIsShownEmptyAndNothingFails)
{
    model.bankCellClicked(2, kPlain);
    // The file is deleted after bank 2 is shown. The prompter answers No to any question.
    ASSERT_TRUE(fixture.files[2].deleteFile());
    fixture.prompter.answerAlways(false);

    // Only bank 2 held the word, and its file is gone, so no bank is listed.
    model.setSearch(1, "needle");
    EXPECT_TRUE(bankRows().empty());
    model.setSearch(0, "");
    model.bankCellClicked(2, kPlain);
    model.itemCellClicked(2, kPlain);
    Loads loads;
    model.registerPushLoadNotify(recordLoads(fixture.banks, loads));
    model.itemCellDoubleClicked(2);
    EXPECT_TRUE(loads.empty());
    EXPECT_FALSE(view.patchRecord);
    // The missing bank stays listed, but loads nothing, shows no patch and refuses a picture
    // import.
    EXPECT_FALSE(model.importPicture(stripedPicture(64, 64)));
    EXPECT_EQ(fixture.banks->getFileCount(), QLLibrarianBanks::kBankCount);
}

TEST_F(QLBankLibrarianModelTest, ADamagedBankAsksAtMostOnceASearchAndIsSkipped)
{
    // Cut the file short: its table is gone.
    const std::string bytes = fileBytes(fixture.files[3]);
    // Only the first half of the bank file is kept.
    writeFileBytes(fixture.files[3], bytes.substr(0, bytes.size() / 2));
    fixture.prompter.answerAlways(false);
    // Counts the questions already asked, so that only this search's questions are compared.
    const std::size_t asked = fixture.prompter.questions.size();

    model.setSearch(1, "a");
    EXPECT_LE(fixture.prompter.questions.size(), asked + 1);
    EXPECT_EQ(bankRows(), (std::vector<int>{0, 1, 2, 3}));   // Delta still matches by its cached name
    model.bankCellClicked(3, kPlain);
    // A skipped bank shows no slot rows.
    EXPECT_EQ(model.getItemRowCount(), 0);
}

// The demo bank cut to its first 500,000 bytes, added by the user: a damaged bank, not another
// kind of file. The question names the file and the damage; "Yes" lists it with every patch
// that was whole before the cut.
TEST_F(QLBankLibrarianModelTest, ADemoBankCutShortIsOfferedItsRepairAndKeepsItsWholePatches)
{
    const juce::File file = fixture.scratch.file("Lumivane_Demo.ql_bnbank");
    std::ostringstream out, err;
    // The bank writer's command line builds the demo bank that is then cut short.
    ASSERT_EQ(QLBankWriter::runCommandLine({"ql_bank_writer", file.getFullPathName().toStdString(), "Lumivane Demo"}, out, err), 0)
        << err.str();
    const std::string whole = fileBytes(file);
    ASSERT_GT(whole.size(), 500000u);
    writeFileBytes(file, whole.substr(0, 500000));

    // Yes to the repair question; the menu loads the cut file.
    fixture.prompter.answer(true);
    dialogs.popupAnswers = {1};
    dialogs.fileAnswers = {file};
    model.addBank();
    ASSERT_EQ(fixture.prompter.questions.size(), 1u);
    const QLScriptedPrompter::Prompt& question = fixture.prompter.questions[0];
    EXPECT_EQ(question.title, "Bank File Damaged");
    EXPECT_NE(question.message.find(file.getFullPathName().toStdString()), std::string::npos) << question.message;
    EXPECT_NE(question.message.find("cut short"), std::string::npos) << question.message;
    // No notice may call the file something other than a bank.
    for (const QLScriptedPrompter::Prompt& notice : fixture.prompter.notices)
        EXPECT_EQ(notice.message.find("Not a bank file"), std::string::npos) << notice.message;

    // The repaired bank is listed after the four fixture banks.
    ASSERT_EQ(fixture.banks->getFileCount(), QLLibrarianBanks::kBankCount + 1);
    const int bank = QLLibrarianBanks::kBankCount;
    EXPECT_EQ(nameOf(fixture.banks->getBankMetadata(bank)), "Lumivane Demo");
    model.bankCellClicked(bank, kPlain);
    int loaded = 0;
    for (int slot = 0; slot < 64; ++slot)
        loaded += fixture.banks->getPatchLoaded(slot);
    EXPECT_GE(loaded, 5) << "the patches before the cut";
    EXPECT_EQ(fixture.banks->getPatchLoaded(0), 1);
    EXPECT_NE(nameOf(fixture.banks->getPatchMetadataAt(0)), "");
}

//==== layout ====

TEST(QLBankLibrarianLayoutTest, ChildrenGoWhereTheSizesSay)
{
    using L = QLBankLibrarianModel;
    const L::Layout both = L::layout(500, 600, true, true);
    // (500 − 12) / 2 = 244 per column. Each table is 4 narrower than the column and starts at x 6.
    // The bank table runs from y 33 to half the height, 300. The patch table starts 33 below that
    // and ends 6 above the bottom: 600 − 333 − 6 = 261.
    EXPECT_EQ(both.column, 244);
    EXPECT_EQ(both.bankTable, juce::Rectangle<int>(6, 33, 240, 267));
    EXPECT_EQ(both.patchTable, juce::Rectangle<int>(6, 333, 240, 261));
    EXPECT_EQ(both.bankViewport, juce::Rectangle<int>(250, 33, 244, 267));
    EXPECT_EQ(both.patchViewport, juce::Rectangle<int>(250, 333, 244, 261));
    EXPECT_EQ(both.patchEditor, juce::Rectangle<int>(250, 333, 240, 261));
    EXPECT_EQ(both.addButton, juce::Rectangle<int>(3, 2, 29, 29));
    EXPECT_EQ(both.unloadButton, juce::Rectangle<int>(33, 2, 29, 29));
    EXPECT_EQ(both.webButton, juce::Rectangle<int>(63, 2, 29, 29));
    EXPECT_EQ(both.moveDownButton, juce::Rectangle<int>(469, 20, 25, 11));
    EXPECT_EQ(both.moveUpButton, juce::Rectangle<int>(469, 7, 25, 11));
    EXPECT_EQ(both.bankInfoButton, juce::Rectangle<int>(433, 6, 33, 25));
    EXPECT_EQ(both.helpButton, juce::Rectangle<int>(412, 6, 19, 19));
    EXPECT_EQ(both.patchInfoButton, juce::Rectangle<int>(461, 305, 33, 25));
    EXPECT_TRUE(both.searchBarVisible);
    EXPECT_EQ(both.searchBar, juce::Rectangle<int>(150, 4, 200, 27));

    // With neither side panel, each table spans 500 − 12 = 488.
    const L::Layout neither = L::layout(500, 601, false, false);
    EXPECT_EQ(neither.bankTable, juce::Rectangle<int>(6, 33, 488, 267));   // 300.5 - 33, truncated
    EXPECT_EQ(neither.patchTable, juce::Rectangle<int>(6, 333, 488, 261));

    struct Width
    {
        int w;
        bool visible;
        int barWidth;
    };
    // The bar is the width minus 243, capped at 200, and shown only from 120 upward. For example,
    // 362 − 243 = 119 hides it, 363 gives 120, and 443 reaches the cap of 200.
    for (const Width& c : {Width{362, false, 119}, Width{363, true, 120}, Width{400, true, 157}, Width{443, true, 200},
                           Width{900, true, 200}})
    {
        SCOPED_TRACE(c.w);
        const L::Layout l = L::layout(c.w, 600, false, false);
        EXPECT_EQ(l.searchBarVisible, c.visible);
        if (c.visible)
        {
            EXPECT_EQ(l.searchBar.getWidth(), c.barWidth);
        }
    }
}

}   // namespace bank_librarian_model_test
}   // namespace quorlane::test
