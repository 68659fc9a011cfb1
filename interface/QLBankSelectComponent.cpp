/*
 * Passes the bank table's row count, painting and clicks straight to the librarian and its model,
 * so the table always shows the model's current bank rows. The framework's selected-row flag is
 * dropped, so the librarian's painting alone decides how a row looks. Only the tooltip adds
 * anything of its own, the bank's file path. Drags, background clicks, selection changes and the
 * delete key do nothing.
 */
#include "interface/QLBankSelectComponent.h"

#include "interface/QLBankMgrComponent.h"

namespace quorlane {

QLBankSelectComponent::QLBankSelectComponent(QLBankMgrComponent& librarian_, QLAppPersistentProps* settings_)
    : librarian(librarian_), settings(settings_)
{
}

QLBankSelectComponent::~QLBankSelectComponent() = default;

int QLBankSelectComponent::getNumRows()
{
    return librarian.getModel().getBankRowCount();
}

void QLBankSelectComponent::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool)
{
    librarian.paintBankRowBackground(g, row, width, height);
}

void QLBankSelectComponent::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool)
{
    librarian.paintBankCellBackground(g, row, column, width, height);
}

void QLBankSelectComponent::cellClicked(int row, int column, const juce::MouseEvent& event)
{
    librarian.bankCellClicked(row, column, event);
}

juce::String QLBankSelectComponent::getCellTooltip(int row, int)
{
    // The file too: two banks may share a name.
    const int bank = librarian.getModel().bankForRow(row);
    const juce::File file = librarian.getBankFileManager()->getFile(bank);
    // A row with no bank (negative index) or a bank with an empty path gets the plain text alone.
    if (bank < 0 || file.getFullPathName().isEmpty())
        return "Click to select bank";
    return "Click to select bank\n" + file.getFullPathName();
}

juce::var QLBankSelectComponent::getDragSourceDescription(const juce::SparseSet<int>&)
{
    // An empty var tells the framework not to start a drag, so bank rows never drag out.
    return {};
}

// Clicks reach the librarian only through cellClicked; a click below the rows is ignored.
void QLBankSelectComponent::backgroundClicked(const juce::MouseEvent&)
{
}

// Selection changes and the delete key are ignored here.
void QLBankSelectComponent::selectedRowsChanged(int)
{
}

void QLBankSelectComponent::deleteKeyPressed(int)
{
}

}   // namespace quorlane
