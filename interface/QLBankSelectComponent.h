#pragma once
// The bank table's model: one row per bank row of the librarian.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

class QLAppPersistentProps;
class QLBankMgrComponent;

/** The model of the librarian's bank table: the row count is the librarian's bank row count;
    row backgrounds, cells and clicks are the librarian's (paintBankRowBackground,
    paintBankCellBackground, bankCellClicked); every cell's tooltip is "Click to select bank";
    bank rows cannot be dragged. Threads: message thread only. */
class QLBankSelectComponent : public juce::TableListBoxModel
{
public:
    /** The librarian (borrowed; must outlive the model) and the settings store (borrowed, may
        be null). Message thread. */
    QLBankSelectComponent(QLBankMgrComponent& librarian, QLAppPersistentProps* settings);
    ~QLBankSelectComponent() override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool rowIsSelected) override;
    void cellClicked(int row, int column, const juce::MouseEvent& event) override;
    juce::String getCellTooltip(int row, int column) override;
    /** None: bank rows are not dragged. */
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;
    void backgroundClicked(const juce::MouseEvent& event) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void deleteKeyPressed(int lastRowSelected) override;

private:
    QLBankMgrComponent& librarian;
    QLAppPersistentProps* settings;

    JUCE_DECLARE_NON_COPYABLE(QLBankSelectComponent)
};

}   // namespace quorlane
