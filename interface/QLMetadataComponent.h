#pragma once
// The metadata editor: one bank's or patch slot's metadata record, with its picture, edited in
// place.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLMetaData.h"
#include "core/QLSmartPtr.h"

namespace quorlane {

class QLAppPersistentProps;

/** Shows one metadata record (shared with the owner) with its picture, and lets the user edit
    its name, author and description in place unless the record is locked. An edit that
    changes a field sets the record's last-modified date and calls the owner's callback, which
    writes the record back; a focus change or a label left as it was writes nothing. An edit
    always goes into the record it was made in: one still open when another record is shown
    (or when the owner calls commitEdits) is ended first, since the framework reports the lost
    focus only after the click that took it has been handled. When the
    owner cannot write it (markNotSaved), the record is put back and the editor keeps the
    unsaved text, marked so; the same text is not given again until it changes. The
    component grows in height to fit its description, so that the owner can scroll it in a
    viewport, and tells its resize listener (QL_CMD_FIT_METADATA) after the description was
    edited.

    Layout, for a width w: line height L = 18 (w / 10 when w is 189 or less); the picture at the
    top left, at most half the width and half the height, its proportions kept; name (bold),
    author (italic) and date (small) rows beside it, each moving to x = 0 once it starts below
    the picture; the description below them, 35 pixels narrower than the component.

    Threads: message thread only. */
class QLMetadataComponent : public juce::Component,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener,
                            public juce::Label::Listener
{
public:
    /** Called after each edit. */
    using ContentChange = std::function<void()>;

    /** The line height of a component wider than kNarrowWidth, and the right margin of the
        description. */
    static constexpr int kLineHeight = 18;
    static constexpr int kNarrowWidth = 189;
    static constexpr int kDescriptionMargin = 35;

    /** Builds the children and shows nothing yet; the record held is a fresh one named
        "(unnamed)" whose author is the settings' default author (ql_meta_default_author).
        settings (borrowed, may be null) gives the default author and the help button's
        visibility and takes the author last typed. Message thread. Allocates. */
    explicit QLMetadataComponent(QLAppPersistentProps* settings);
    ~QLMetadataComponent() override;

    //==== record ====
    /** Shows a record (null shows the empty-display message): its picture (image 41 when it
        has none; an empty picture when its picture does not decode), name, author, description
        and date; lays out at once and posts QL_CMD_UPDATE_WIDGETS and QL_CMD_REPAINT to itself.
        Message thread. Allocates. */
    void setMetaData(QLSmartPtr<QLMetaData> record);
    /** The record shown (shared), empty when none. Message thread. */
    QLSmartPtr<QLMetaData> getMetaData() const;

    //==== owner ====
    /** Keeps the callback run after each edit (empty for none). Message thread. */
    void setContentChangeCallback(ContentChange changed);
    /** The component (not owned; null for none) that receives QL_CMD_FIT_METADATA. Message
        thread. */
    void setResizeListener(juce::Component* listener);
    /** The text shown when there is no record. Message thread. */
    void setEmptyDisplayMessage(const juce::String& text);
    /** Keeps both colours; the text colour goes to the labels and to all the description's
        text, which takes the default font again. Message thread. */
    void setColors(juce::Colour background, juce::Colour text);
    /** The bottom edge of the description: the height the component needs. Message thread. */
    int getAdvisedHeight() const;
    /** Applies the record's lock to the labels and the description, sets the help button's
        pictures (with a record) and the colours from the look-and-feel. Message thread. */
    void updateWidgets();
    /** The owner could not save the last edit (a read-only file): the record goes back to what
        it was before that edit, its date included, while the editor keeps the text typed and
        shows "Not saved: " and reason in red where the date goes. Until another record is
        shown, the mark stays (also when the same record is shown again) and each further edit
        carries every field the editor shows. Message thread. Allocates. */
    void markNotSaved(const juce::String& reason);
    /** The reason given to markNotSaved while its mark shows, else "". Message thread. */
    const juce::String& getNotSavedReason() const { return notSavedReason; }
    /** Ends the edit under way, if any, into the record shown, at once: a name or author
        label being edited, and a description whose text differs from what was last given to
        the owner, go into the record and the callback runs, as when they lose the focus. The
        owner calls it before it shows another record or changes what the record belongs to,
        since the framework reports a lost focus only later. setMetaData does it first too.
        Message thread. Allocates. */
    void commitEdits();

    //==== component and listener overrides (message thread) ====
    /** A click inside the description lets it take clicks and stretches it to the last painted
        area's height. */
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    /** QL_CMD_RELAYOUT, QL_CMD_REPAINT, QL_CMD_LOOK_AND_FEEL_CHANGED, QL_CMD_UPDATE_WIDGETS and
        QL_CMD_HELP_BUTTONS. */
    void handleCommandMessage(int commandId) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    /** As textEditorFocusLost. */
    void textEditorEscapeKeyPressed(juce::TextEditor& editor) override;
    /** The description is taken into the record when it changed (date set, callback called);
        the description stops taking clicks and the component fits its text again. */
    void textEditorFocusLost(juce::TextEditor& editor) override;
    /** A changed name or author goes into the record (date set, callback called); the author
        also becomes the settings' default author. */
    void labelTextChanged(juce::Label* label) override;
    /** The help button does nothing. */
    void buttonClicked(juce::Button* button) override;

private:
    /** Whether the record shown is locked (false without a record). */
    bool isLocked() const;
    /** Calls the owner's callback. */
    void notifyContentChanged();
    /** Ends an edit of the description (focus lost or Escape). */
    void finishDescriptionEdit();
    /** True when the description holds text not yet given to the owner: other than the
        record's, or, while an edit is not saved, other than the text last given. */
    bool descriptionPending() const;
    /** Before an edit changes the record: keeps a copy to go back to (markNotSaved), or, while
        an earlier edit is unsaved, puts every field the editor shows into the record. */
    void keepRecordBeforeEdit();

    juce::ImageComponent picture;
    juce::Label nameLabel{"(no name)"};
    juce::Label authorLabel{"(no author)"};
    juce::TextEditor description;
    juce::Label dateLabel{"(no source)"};
    juce::ImageButton helpButton;

    QLSmartPtr<QLMetaData> record;
    std::uint8_t hasPicture = 0;   // the record had a picture of its own
    juce::String emptyDisplayMessage;
    juce::Colour backgroundColour = juce::Colours::transparentBlack;
    juce::Colour textColour;
    QLAppPersistentProps* settings = nullptr;    // borrowed
    juce::Component* resizeListener = nullptr;   // borrowed
    ContentChange contentChanged;
    juce::Rectangle<int> lastPaintClip;
    /** The record as it was before the last edit, and why that edit is not saved ("" when
        nothing is unsaved). */
    QLSmartPtr<QLMetaData> beforeEdit;
    juce::String notSavedReason;
    /** The description as the editor showed it at the last edit given to the owner. */
    juce::String submittedDescription;
    /** True while commitEdits runs (the owner's callback may show a record again). */
    bool committing = false;

    JUCE_DECLARE_NON_COPYABLE(QLMetadataComponent)
};

}   // namespace quorlane
