/*
 * Acts as the patch table's model by passing each query and event on to the librarian component,
 * so this class keeps no row state of its own. The row count, row and cell painting, clicks,
 * double-clicks and the drag description all come from QLBankMgrComponent; only the tooltip is
 * answered here, and the settings pointer is only stored.
 */
#include "interface/QLBankItemSelectComponent.h"

#include "interface/QLBankLibrarianModel.h"
#include "interface/QLBankMgrComponent.h"

namespace quorlane {

QLBankItemSelectComponent::QLBankItemSelectComponent(QLBankMgrComponent& librarian_, QLAppPersistentProps* settings_)
    : librarian(librarian_), settings(settings_)
{
}

QLBankItemSelectComponent::~QLBankItemSelectComponent() = default;

// The table asks this before it paints, so whatever the librarian counts is exactly how many rows
// get painted and can be clicked.
int QLBankItemSelectComponent::getNumRows()
{
    return librarian.getItemRowCount();
}

void QLBankItemSelectComponent::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool)
{
    librarian.paintItemRowBackground(g, row, width, height);
}

void QLBankItemSelectComponent::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool)
{
    librarian.paintItemCellBackground(g, row, column, width, height);
}

void QLBankItemSelectComponent::cellClicked(int row, int column, const juce::MouseEvent& event)
{
    librarian.itemCellClicked(row, column, event);
}

void QLBankItemSelectComponent::cellDoubleClicked(int row, int column, const juce::MouseEvent& event)
{
    librarian.itemCellDoubleClicked(row, column, event);
}

// Row and column are ignored, so every cell shows the same text.
juce::String QLBankItemSelectComponent::getCellTooltip(int, int)
{
    return "click to select patch, double-click to load";
}

juce::var QLBankItemSelectComponent::getDragSourceDescription(const juce::SparseSet<int>& rows)
{
    // The framework asks just before it starts the drag: the dragged row is what drops load.
    return librarian.itemRowsDragged(rows);
}

void QLBankItemSelectComponent::backgroundClicked(const juce::MouseEvent&)
{
}

void QLBankItemSelectComponent::selectedRowsChanged(int)
{
}

void QLBankItemSelectComponent::deleteKeyPressed(int)
{
}

}   // namespace quorlane
