#pragma once
// Support for the bank librarian's tests: scripted popup menus and file choosers, a view that
// records what the model asks of it, and banks written by the bank writer into a scratch
// folder and listed by a real bank list.

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLMetaData.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "interface/QLBankLibrarianModel.h"
#include "interface/QLLibrarianDialogs.h"
#include "storage/QLBankFileManager.h"
#include "tests/storage/QLStorageTestSupport.h"
#include "tools/QLBankWriter.h"
#include "tools/QLDemoPatches.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane::test {

/** Answers each popup with the next scripted item id (0, dismissed, when the script is empty)
    and each file chooser with the next scripted file (juce::File(), cancelled, when empty);
    records what was asked. */
class QLScriptedLibrarianDialogs : public QLLibrarianDialogs
{
public:
    void choosePopupItem(const juce::StringArray& items, std::function<void(int)> done) override
    {
        menus.push_back(items);
        int answer = 0;
        if (!popupAnswers.empty())
        {
            answer = popupAnswers.front();
            popupAnswers.pop_front();
        }
        done(answer);
    }

    void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) override
    {
        fileRequests.push_back(request);
        juce::File answer;
        if (!fileAnswers.empty())
        {
            answer = fileAnswers.front();
            fileAnswers.pop_front();
        }
        done(answer);
    }

    std::deque<int> popupAnswers;
    std::deque<juce::File> fileAnswers;
    std::vector<juce::StringArray> menus;
    std::vector<FileRequest> fileRequests;
};

/** Keeps what the model last asked the view to show, and counts the rest. */
class QLRecordingLibrarianView : public QLBankLibrarianModel::View
{
public:
    void showBankMetadata(QLSmartPtr<QLMetaData> record) override { bankRecord = record; }
    void showPatchMetadata(QLSmartPtr<QLMetaData> record) override { patchRecord = record; }
    void scrollBankTableToRow(int row) override { scrolledTo = row; }
    void searchStopped() override { ++searchStops; }
    void controlsChanged() override { ++refreshes; }
    void repaintRequested() override { ++repaints; }
    void patchEditorWidgetsChanged() override { ++widgetUpdates; }
    void metadataNotSaved(bool bank, const juce::String& reason) override
    {
        notSaved.push_back({bank, reason.toStdString()});
    }

    QLSmartPtr<QLMetaData> bankRecord;
    QLSmartPtr<QLMetaData> patchRecord;
    int scrolledTo = -1;
    int searchStops = 0;
    int refreshes = 0;
    int repaints = 0;
    int widgetUpdates = 0;
    /** Each metadataNotSaved: which editor, and the reason. */
    std::vector<std::pair<bool, std::string>> notSaved;
};

/** The text of a metadata string ("" for none). */
inline std::string textOf(const QLSmartPtr<QLString>& s)
{
    return s && s->getStorage() != nullptr ? s->getStorage() : "";
}

/** The name of a record ("<none>" for an empty pointer). */
inline std::string nameOf(const QLSmartPtr<QLMetaData>& record)
{
    return record ? textOf(record->getName()) : "<none>";
}

/** Four banks written by the bank writer, "Alpha", "Beta", "Gamma" and "Delta" (authors
    "Ann", "Bob", "Cy", "Dee"), each with patches in slots 0 and 1 named "<bank> lead" and
    "<bank> pad"; Gamma's slot 2 holds "Needle", the only slot named so. Listed in that order by
    a real bank list whose files are in the scratch folder. */
class QLLibrarianBanks
{
public:
    static constexpr int kBankCount = 4;

    QLLibrarianBanks() : banks(new QLBankFileManager())
    {
        banks->setAutosavePath(scratch.file("Lumivane_Banks.ql_bankmgr").getFullPathName());
        EXPECT_TRUE(banks->loadAll());
        const char* names[kBankCount] = {"Alpha", "Beta", "Gamma", "Delta"};
        const char* authors[kBankCount] = {"Ann", "Bob", "Cy", "Dee"};
        for (int i = 0; i < kBankCount; ++i)
        {
            const juce::File file = scratch.file((std::string(names[i]) + ".ql_bnbank").c_str());
            writeBank(file, names[i], authors[i], i == 2);
            EXPECT_TRUE(banks->insertFile(i, file));
            files.push_back(file);
        }
    }

    /** Writes a bank with the two named patches (and "Needle" in slot 2 when asked). */
    void writeBank(const juce::File& file, const std::string& name, const std::string& author, bool needle)
    {
        QLBankWriter writer(name, author);
        writer.addSlot(0, name + " lead", "a bright lead", QLDemoPatches::oscillator(settings.get()));
        writer.addSlot(1, name + " pad", "a soft pad", QLDemoPatches::oscillator(settings.get()));
        if (needle)
            writer.addSlot(2, "Needle", "thin and sharp", QLDemoPatches::oscillator(settings.get()));
        std::string error;
        EXPECT_TRUE(writer.write(file, error)) << error;
    }

    /** The bank names in list order. */
    std::vector<std::string> listedNames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < banks->getFileCount(); ++i)
            names.push_back(nameOf(banks->getBankMetadata(i)));
        return names;
    }

    /** The selected bank indices in list order. */
    std::vector<int> selectedBanks() const
    {
        std::vector<int> selected;
        for (int i = 0; i < banks->getFileCount(); ++i)
            if (banks->getBankSelected(i) != 0)
                selected.push_back(i);
        return selected;
    }

    /** The selected slots of the single selected bank. */
    std::vector<int> selectedSlots() const
    {
        std::vector<int> selected;
        for (int i = 0; i < QLBankFileManager::kPatchCount; ++i)
            if (banks->getPatchSelected(i) != 0)
                selected.push_back(i);
        return selected;
    }

    QLScratchFolder scratch;
    QLScriptedPrompter prompter;   // records notices; a question nobody scripted fails the test
    QLPatchBuilderSettings settings;
    QLSmartPtr<QLBankFileManager> banks;
    std::vector<juce::File> files;
};

}   // namespace quorlane::test
