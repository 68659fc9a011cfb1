#pragma once
// The patch table's model: one row per slot row of the single selected bank.

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorlane {

class QLAppPersistentProps;
class QLBankMgrComponent;

/** The model of the librarian's patch table (a component that is never shown): the row count
    is the librarian's getItemRowCount; row backgrounds, cells, clicks and double-clicks are the
    librarian's; every cell's tooltip is "click to select patch, double-click to load"; dragged
    rows carry "QLBankItemSelectComponent_patchData" with their bank and slot, which the main
    window accepts.
    Threads: message thread only. */
class QLBankItemSelectComponent : public juce::Component, public juce::TableListBoxModel
{
public:
    /** The librarian (borrowed; must outlive the model) and the settings store (borrowed, may
        be null). Message thread. */
    QLBankItemSelectComponent(QLBankMgrComponent& librarian, QLAppPersistentProps* settings);
    ~QLBankItemSelectComponent() override;

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool rowIsSelected) override;
    void cellClicked(int row, int column, const juce::MouseEvent& event) override;
    void cellDoubleClicked(int row, int column, const juce::MouseEvent& event) override;
    juce::String getCellTooltip(int row, int column) override;
    /** The librarian's description of the rows (QLBankMgrComponent::itemRowsDragged). */
    juce::var getDragSourceDescription(const juce::SparseSet<int>& rows) override;
    void backgroundClicked(const juce::MouseEvent& event) override;
    void selectedRowsChanged(int lastRowSelected) override;
    void deleteKeyPressed(int lastRowSelected) override;

private:
    QLBankMgrComponent& librarian;
    QLAppPersistentProps* settings;

    JUCE_DECLARE_NON_COPYABLE(QLBankItemSelectComponent)
};

}   // namespace quorlane
