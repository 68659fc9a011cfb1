#pragma once
// A search field with a button that switches searching on and off.

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/QLImageButton.h"

namespace quorlane {

/** A text editor and a search button in a framed bar, with a search mode (0 off, 1 on) that
    its listeners follow.

    Mode changes: Return in the editor sets mode 1 and notifies. An edit of the text while the
    mode is not 0 sets mode 0 and notifies (an edit in mode 0 notifies nothing). A click on the
    button sets mode 0 and notifies when the mode is not 0; otherwise it sets mode 1 and
    notifies when the text is not empty, and does nothing when it is empty. The button shows
    "on" only in mode 1 with a non-empty text. Listeners are called in turn with the bar; a
    listener that deletes the bar ends the calls.

    Threads: message thread only. */
class QLSearchBar : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::TextEditor::Listener,
                    public juce::Button::Listener
{
public:
    /** Told when the search mode changed through the bar's editor or button. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The bar's mode (getSearchMode) or text changed the search. Message thread. */
        virtual void searchRequestChanged(QLSearchBar* bar) = 0;
    };

    /** Editor (tooltip "Search string") and a pass-through search button whose tooltip is
        buttonTooltip; mode 0. Message thread. Allocates. */
    explicit QLSearchBar(const juce::String& buttonTooltip);
    ~QLSearchBar() override;

    /** The editor's text. Message thread. Allocates. */
    juce::String getSearchString() const;
    /** The search mode: 0 off, 1 on. Message thread. Never allocates. */
    std::uint8_t getSearchMode() const { return searchMode; }
    /** Stores the mode; the button's toggle (without notification) becomes on only for mode 1
        with a non-empty text; repaints. Tells no listener. Message thread. */
    void setSearchMode(std::uint8_t mode);

    /** Adds the listener (borrowed) once; null is ignored. A listener must be removed before
        it goes away. Message thread. Allocates. */
    void addListener(Listener* listener);
    /** Removes the listener; an unknown one is ignored. Message thread. */
    void removeListener(Listener* listener);

    /** Fills with kPanelColourId and frames the bar in kTraceColourId. Message thread. */
    void paint(juce::Graphics& g) override;
    /** Editor (2, 2, W - 28, 23), button (W - 26, 1, 25, 25). Message thread. */
    void resized() override;
    /** Tints the search picture for the button from kAccentColourId and kSecondAccentColourId
        and colours the editor with kBackgroundColourId and kForegroundColourId. Message thread.
        Allocates. */
    void lookAndFeelChanged() override;

    /** An edit while searching ends the search. Message thread. */
    void textEditorTextChanged(juce::TextEditor& editor) override;
    /** Return starts the search. Message thread. */
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    /** The button ends the search, or starts it when there is text. Message thread. */
    void buttonClicked(juce::Button* button) override;

private:
    void changeModeAndNotify(std::uint8_t mode);

    std::uint8_t searchMode = 0;
    juce::TextEditor editor;
    QLImageButton button;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE(QLSearchBar)
};

}   // namespace quorlane
