#pragma once
// A panel of labelled text rows in a scrolling viewport, under a title bar with a help button;
// the content of the preset-name dialog.

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLSmartPtr.h"
#include "core/QLVector.h"

namespace quorlane {

class QLAppPersistentProps;

/** One row of a property sheet: a text editor (named after the label text) and its label,
    with the row's place and size. The editors and labels are children of the sheet's content
    component while the row lives. */
class QLChoiceInputter
{
public:
    /** A row labelled labelText, lines text lines high (lines x 20 + 5 pixels). Message
        thread. Allocates. */
    QLChoiceInputter(const juce::String& labelText, int lines);
    virtual ~QLChoiceInputter();

    juce::TextEditor editor;
    juce::Label label;
    int rowY = 0;
    int rowWidth = 200;
    int rowHeight;

    JUCE_DECLARE_NON_COPYABLE(QLChoiceInputter)
};

/** A property sheet: a title label, a hidden push-pin button and a help button in the title
    bar, and below it a viewport over the rows (addTextInput), each a label and a text editor.
    The help button shows only while the settings store says show_help_buttons, checked at
    construction and at each QL_CMD_HELP_BUTTONS message; a click on it opens the help page of
    the sheet's help key (empty) through the interface globals.

    getPreferredHeight is the height at which every row shows, title bar included: a frame
    that wraps the sheet (such as the preset-name dialog) sizes itself from it.

    Threads: message thread only. */
class QLGenericPropertiesComponent : public juce::Component,
                                     public juce::TextEditor::Listener,
                                     public juce::Button::Listener,
                                     public juce::Slider::Listener,
                                     public juce::ComboBox::Listener,
                                     public juce::Label::Listener,
                                     public juce::ChangeListener
{
public:
    /** A sheet titled title, reading the settings from store (borrowed, may be null; must
        outlive the sheet). Message thread. Allocates; reads the settings file. */
    QLGenericPropertiesComponent(QLAppPersistentProps* store, const std::string& title);
    /** Deletes the rows and their widgets. Message thread. */
    ~QLGenericPropertiesComponent() override;

    //==== rows ====
    /** Adds a row below the others: label text label, a text editor that takes at most
        maxCharacters characters (any character; 0 or less for no limit), lines text lines
        high (multi-line with word wrap, Return starting a new line, when lines > 1), showing
        defaultText. Null texts count as empty; the key is not kept. Returns the row's index.
        Message thread. Allocates. */
    int addTextInput(const char* key, const char* label, int maxCharacters, int lines, const char* defaultText);
    /** The current text of the row, empty for an index past the last row. Message thread.
        Allocates. */
    juce::String getTextValue(unsigned row) const;
    /** The height that shows the title bar and every row: 32 + the rows' laid-out height.
        Message thread. Never allocates. */
    int getPreferredHeight() const;

    //==== component ====
    /** Fills and outlines the rounded panel and fills the title bar, in the panel colours.
        Message thread. */
    void paint(juce::Graphics& g) override;
    /** Rows from the top of the content (editor (150, y, W - 162, h), label (5, y + h/2 - 10,
        150, 20), 2 pixels apart); title (2, 2, W - 43, 25); content 300 wide below W = 310, else
        W - 10; viewport from 5 below the title to the bottom; pin (W - 23, 6, 18, 18), help
        (W - 43, 6, 18, 18). Message thread. */
    void resized() override;
    /** Text colours for the title and the labels (standing off what shows through the
        panel: the enclosing window's background), white editors with black text, and the
        tinted pictures of the pin and help buttons. One-line rows leave Return and Escape to
        the dialog around the sheet. Message thread. Allocates. */
    void lookAndFeelChanged() override;
    /** Repaints the parent. Message thread. */
    void visibilityChanged() override;
    /** The labels' colours follow the window the sheet now sits in. Message thread. */
    void parentHierarchyChanged() override;
    /** Gives the first row's editor the keyboard focus, as a dialog does when it opens, or as
        soon as the window gets the keyboard (ql_focusFieldWhenWindowActive); false without
        rows, while the sheet is not on screen, or until the window has the keyboard.
        Message thread. */
    bool focusFirstRow();
    /** Brings the sheet to the front (without taking the focus from an editor) and remembers
        where the press was. Message thread. */
    void mouseDown(const juce::MouseEvent& event) override;
    /** Moves the sheet with the mouse while dragging is enabled (it never is in this system).
        Message thread. */
    void mouseDrag(const juce::MouseEvent& event) override;
    /** HELP opens the help page of the help key. Message thread. */
    void buttonClicked(juce::Button* button) override;
    /** QL_CMD_HELP_BUTTONS shows or hides the help button as the settings say; other ids go to
        the framework. Message thread. Reads the settings file. */
    void handleCommandMessage(int commandId) override;

    //==== listeners: nothing is passed on ====
    void sliderValueChanged(juce::Slider* slider) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void labelTextChanged(juce::Label* label) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    bool helpButtonsWanted() const;
    int rowsLaidOutHeight() const;
    juce::Colour shownBackground() const;
    void applyTextColours();

    QLAppPersistentProps* settings;
    juce::String title;
    juce::ImageButton pinButton{"Stay put"};
    juce::ImageButton helpButton{"HELP"};
    juce::String helpKey;
    juce::Label titleLabel;
    juce::Viewport viewport;
    juce::Component content;
    QLVector<QLSmartPtr<QLChoiceInputter>> rows;
    int contentHeight = 32;
    int contentWidth = 0;
    juce::Colour fillColour = juce::Colours::transparentBlack;
    juce::Colour titleBarColour = juce::Colours::transparentBlack;
    juce::Colour outlineColour = juce::Colours::transparentBlack;
    juce::Point<int> mouseDownPosition;
    bool dragEnabled = false;

    JUCE_DECLARE_NON_COPYABLE(QLGenericPropertiesComponent)
};

}   // namespace quorlane
