#include "interface/QLMetadataComponent.h"

#include <algorithm>

#include "core/QLLogger.h"
#include "core/QLString.h"
#include "interface/QLCommandIds.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLLookAndFeel.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLImageChunk.h"
#include "storage/QLOutsideText.h"

namespace quorlane {

namespace {

/** A record's text (bytes taken as UTF-8, ill-formed parts shown as U+FFFD), the empty text
    for none. */
juce::String toText(const QLSmartPtr<QLString>& text)
{
    return ql_textFromBytes(text);
}

QLString toRecordText(const juce::String& text)
{
    return QLString(text.toRawUTF8());
}

const juce::Colour kHelpDownOverlay = juce::Colour(255, 0, 0).withAlpha(0.3f);
const juce::Colour kNotSavedColour = juce::Colour(200, 0, 0);
constexpr float kHelpHitAlpha = 0.1f;

}   // namespace

QLMetadataComponent::QLMetadataComponent(QLAppPersistentProps* settingsStore) : settings(settingsStore)
{
    picture.setImagePlacement(juce::RectanglePlacement::stretchToFit);
    picture.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(picture);

    for (juce::Label* label : {&nameLabel, &authorLabel})
    {
        label->setEditable(true, false, false);
        label->addListener(this);
        addChildComponent(label);
    }
    addChildComponent(dateLabel);

    description.setMultiLine(true, true);
    description.setScrollbarsShown(false);
    description.setReturnKeyStartsNewLine(true);
    description.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    description.setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    description.setInterceptsMouseClicks(false, false);   // until a click on it activates it
    description.addListener(this);
    addChildComponent(description);

    helpButton.setTooltip("Context Help");
    helpButton.addListener(this);
    addChildComponent(helpButton);
    helpButton.setVisible(settings != nullptr && settings->getBoolForKey(QLAppPersistentProps::kShowHelpButtons));

    record = QLSmartPtr<QLMetaData>(new QLMetaData());
    const juce::String author =
        settings != nullptr ? settings->getStringForKey(QLAppPersistentProps::kDefaultMetaAuthor) : juce::String();
    record->setAuthor(toRecordText(author));
    authorLabel.setText(author, juce::dontSendNotification);
    record->setName(QLString("(unnamed)"));
    nameLabel.setText("(unnamed)", juce::dontSendNotification);

    setBufferedToImage(true);
}

QLMetadataComponent::~QLMetadataComponent()
{
    nameLabel.removeListener(this);
    authorLabel.removeListener(this);
    description.removeListener(this);
    helpButton.removeListener(this);
}

//==== record ====

void QLMetadataComponent::setMetaData(QLSmartPtr<QLMetaData> newRecord)
{
    // What was typed into the record shown goes into it before anything else is shown: the
    // lost focus that would end the edit arrives only after the click that led here.
    commitEdits();
    // The record whose edit could not be saved, shown again: the user's unsaved text stays.
    if (notSavedReason.isNotEmpty() && newRecord.get() != nullptr && newRecord.get() == record.get())
    {
        postCommandMessage(QL_CMD_UPDATE_WIDGETS);
        postCommandMessage(QL_CMD_REPAINT);
        return;
    }
    notSavedReason.clear();
    beforeEdit = QLSmartPtr<QLMetaData>();
    picture.setImage(juce::Image());
    for (juce::Label* label : {&nameLabel, &authorLabel, &dateLabel})
        label->setText({}, juce::dontSendNotification);
    description.setText({}, true);
    hasPicture = 0;
    record = newRecord;
    submittedDescription = record.get() != nullptr ? toText(record->getDescription()) : juce::String();

    if (record.get() != nullptr)
    {
        picture.setVisible(true);
        if (record->getImageRiff().get() != nullptr)
        {
            // A picture that does not decode shows as an empty picture.
            picture.setImage(ql_imageFromRiff(record->getImageRiff()));
            hasPicture = 1;
        }
        else
        {
            picture.setImage(QLInterfaceLibGlobals::getInstance()->getImage(kImageNoImage));
        }
        nameLabel.setText(toText(record->getName()), juce::dontSendNotification);
        authorLabel.setText(toText(record->getAuthor()), juce::dontSendNotification);
        description.setText(toText(record->getDescription()), true);
        dateLabel.setText(toText(record->getLastModDate()), juce::dontSendNotification);
        for (juce::Component* child : {static_cast<juce::Component*>(&nameLabel),
                                       static_cast<juce::Component*>(&authorLabel),
                                       static_cast<juce::Component*>(&description),
                                       static_cast<juce::Component*>(&dateLabel)})
            child->setVisible(true);
    }
    else
    {
        for (juce::Component* child : {static_cast<juce::Component*>(&picture),
                                       static_cast<juce::Component*>(&nameLabel),
                                       static_cast<juce::Component*>(&authorLabel),
                                       static_cast<juce::Component*>(&description),
                                       static_cast<juce::Component*>(&dateLabel)})
            child->setVisible(false);
    }

    postCommandMessage(QL_CMD_UPDATE_WIDGETS);
    postCommandMessage(QL_CMD_REPAINT);
    if (record.get() != nullptr)
        resized();
}

QLSmartPtr<QLMetaData> QLMetadataComponent::getMetaData() const
{
    return record;
}

bool QLMetadataComponent::isLocked() const
{
    return record.get() != nullptr && record->getLocked();
}

//==== owner ====

void QLMetadataComponent::setContentChangeCallback(ContentChange changed)
{
    contentChanged = std::move(changed);
}

void QLMetadataComponent::setResizeListener(juce::Component* listener)
{
    resizeListener = listener;
}

void QLMetadataComponent::setEmptyDisplayMessage(const juce::String& text)
{
    emptyDisplayMessage = text;
}

void QLMetadataComponent::setColors(juce::Colour background, juce::Colour text)
{
    backgroundColour = background;
    textColour = text;
    for (juce::Label* label : {&nameLabel, &authorLabel, &dateLabel})
        label->setColour(juce::Label::textColourId, text);
    description.setColour(juce::TextEditor::textColourId, text);
    description.applyColourToAllText(text, true);
    description.applyFontToAllText(juce::Font(), true);
}

int QLMetadataComponent::getAdvisedHeight() const
{
    return description.getBottom();
}

void QLMetadataComponent::updateWidgets()
{
    const juce::Colour body = findColour(QLLookAndFeel::kAccentColourId);
    const juce::Colour accent = body.contrasting(0.8f);
    if (record.get() != nullptr)
    {
        const bool locked = record->getLocked();
        nameLabel.setEditable(!locked, false, false);
        authorLabel.setEditable(!locked, false, false);
        description.setReadOnly(locked);
        const juce::Image help = QLLookAndFeel::getColorizedBWR(
            QLInterfaceLibGlobals::getInstance()->getImage(kImageHelpButton), accent, body);
        helpButton.setImages(true, false, true, help, 1.0f, juce::Colours::transparentBlack, help, 1.0f,
                             juce::Colours::transparentBlack, help, 1.0f, kHelpDownOverlay, kHelpHitAlpha);
    }
    setColors(body, body.contrasting(0.9f));
}

//==== layout and drawing ====

void QLMetadataComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const bool locked = isLocked();
    const bool shown = record.get() != nullptr;

    helpButton.setBounds(w - 41, 0, 19, 19);
    const int line = w > kNarrowWidth ? kLineHeight : w / 10;
    const juce::Font baseFont(static_cast<float>(line - 2));

    // The picture: at most half the width, then at most half the height, proportions kept.
    int pictureHeight = 0;
    int column = 0;
    if (locked && hasPicture == 0)
    {
        picture.setVisible(false);
    }
    else
    {
        const juce::Image image = picture.getImage();
        const int pw = image.getWidth();
        const int ph = image.getHeight();
        const double aspect = ph > 0 ? static_cast<double>(pw) / ph : 0.0;
        int width = pw;
        int height = ph;
        if (pw > w / 2)
        {
            width = w / 2;
            height = aspect > 0.0 ? static_cast<int>((w / 2) / aspect) : 0;
        }
        if (height > h / 2)
        {
            height = h / 2;
            width = static_cast<int>((h / 2) * aspect);
        }
        picture.setBounds(0, 0, width, height);
        picture.setVisible(shown);
        pictureHeight = height;
        column = width + 2;
    }
    auto rowX = [&](int top) { return top >= pictureHeight ? 0 : column; };

    int y = 0;
    if (!locked || nameLabel.getText().isNotEmpty())
    {
        // Each row ends at the right edge: a wider one runs its editor off the component
        // while the name is being typed.
        nameLabel.setBounds(column, 0, std::max(0, w - column), line + 3);
        nameLabel.setFont(baseFont.withHeight(static_cast<float>(line + 1)).boldened());
        nameLabel.setVisible(shown);
        y = line + 3;
    }
    else
    {
        nameLabel.setVisible(false);
    }

    if (!locked || authorLabel.getText().isNotEmpty())
    {
        authorLabel.setBounds(rowX(y), y, std::max(0, w - rowX(y)), line);
        authorLabel.setFont(baseFont.italicised());
        authorLabel.setVisible(shown);
        y += line;
    }
    else
    {
        authorLabel.setVisible(false);
    }

    dateLabel.setBounds(rowX(y), y, std::max(0, w - rowX(y)), line / 2);
    dateLabel.setFont(baseFont.withHeight(static_cast<float>(line / 2)));
    dateLabel.setVisible(shown);
    y += line / 2;

    const int top = std::max(y, pictureHeight + 2);
    if (locked && description.isEmpty())
    {
        description.setVisible(false);
    }
    else
    {
        description.applyFontToAllText(baseFont, true);
        description.setBounds(0, top, w - kDescriptionMargin, line);
        // The text's height leaves out the field's border: without it the last row is cut.
        description.setBounds(0, top, w - kDescriptionMargin,
                              description.getTextHeight() + description.getBorder().getTopAndBottom());
        description.setVisible(shown);
    }

    // Only grows: the owner's viewport scrolls the rest.
    if (getHeight() < description.getBottom())
        setSize(w, description.getBottom() + 5);
}

void QLMetadataComponent::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> area = getLocalBounds().toFloat();
    g.setColour(backgroundColour);
    g.fillRoundedRectangle(area, 4.0f);
    // Unsaved text is framed in red, not in the editor's own colour.
    g.setColour(notSavedReason.isNotEmpty() && record.get() != nullptr
                    ? kNotSavedColour
                    : findColour(QLLookAndFeel::kMetadataColourId).withAlpha(1.0f));
    g.drawRoundedRectangle(area, 2.0f, 4.0f);

    if (record.get() != nullptr)
    {
        if (notSavedReason.isNotEmpty())
        {
            // The text shown is not the record's: it says so where the date goes, and in red.
            dateLabel.setText("Not saved: " + notSavedReason, juce::dontSendNotification);
            dateLabel.setColour(juce::Label::textColourId, kNotSavedColour);
            dateLabel.setFont(dateLabel.getFont().boldened());
        }
        else
        {
            dateLabel.setText(toText(record->getLastModDate()), juce::dontSendNotification);
            dateLabel.setColour(juce::Label::textColourId, textColour);
        }
        // The fields' backdrops first, so the placeholders show on them.
        g.setColour(backgroundColour.contrasting(0.1f));
        g.fillRoundedRectangle(description.getBounds().toFloat(), 5.0f);
        const float nameWidth = nameLabel.getFont().getStringWidthFloat(nameLabel.getText()) + 10.0f;
        g.fillRoundedRectangle(nameLabel.getBounds().toFloat().withWidth(nameWidth), 5.0f);

        if (!record->getLocked())
        {
            g.setColour(backgroundColour.contrasting(0.5f).withAlpha(0.5f));
            if (nameLabel.getText().isEmpty() && !nameLabel.isBeingEdited())
                g.drawText("(no title)", nameLabel.getBounds(), juce::Justification::centredLeft, true);
            if (authorLabel.getText().isEmpty() && !authorLabel.isBeingEdited())
                g.drawText("(no author)", authorLabel.getBounds(), juce::Justification::centredLeft, true);
            if (description.isEmpty() && !description.hasKeyboardFocus(true))
                g.drawText("(no description)", description.getBounds(), juce::Justification::centredLeft, true);
        }
    }
    else
    {
        const int boxWidth = juce::roundToInt(getWidth() / 2.0);
        const int boxHeight = juce::roundToInt(getHeight() / 2.0);
        g.setColour(backgroundColour.contrasting(1.0f));
        g.drawFittedText(emptyDisplayMessage, {(getWidth() - boxWidth) / 2, 20, boxWidth, boxHeight},
                         juce::Justification::centred, 4);
    }
    lastPaintClip = g.getClipBounds();
}

void QLMetadataComponent::lookAndFeelChanged()
{
    updateWidgets();
}

void QLMetadataComponent::handleCommandMessage(int commandId)
{
    switch (commandId)
    {
    case QL_CMD_RELAYOUT:
        resized();
        break;
    case QL_CMD_REPAINT:
        repaint();
        break;
    case QL_CMD_LOOK_AND_FEEL_CHANGED:
        lookAndFeelChanged();
        break;
    case QL_CMD_UPDATE_WIDGETS:
        updateWidgets();
        break;
    case QL_CMD_HELP_BUTTONS:
        helpButton.setVisible(settings != nullptr
                              && settings->getBoolForKey(QLAppPersistentProps::kShowHelpButtons));
        break;
    default:
        break;
    }
}

//==== editing ====

void QLMetadataComponent::mouseDown(const juce::MouseEvent& event)
{
    if (!description.getBounds().contains(event.getEventRelativeTo(this).getPosition()))
        return;
    description.setInterceptsMouseClicks(true, true);
    // Down to the bottom of what was last drawn, and at least of the component: the last
    // paint may have been a small repaint (a caret, a date), which would leave the field too
    // short to show what is typed.
    const int bottom = std::max(lastPaintClip.getBottom(), getHeight());
    description.setSize(description.getWidth(), std::max(0, bottom - description.getY()));
    description.setScrollToShowCursor(true);
    // The click that opens the description also puts the caret where it landed, so typing
    // works at once instead of after a second click.
    if (!description.isReadOnly() && description.isShowing())
    {
        const juce::Point<int> at = event.getEventRelativeTo(&description).getPosition();
        description.grabKeyboardFocus();
        description.setCaretPosition(description.getTextIndexAt(at.x, at.y));
    }
}

void QLMetadataComponent::mouseDrag(const juce::MouseEvent&) {}

void QLMetadataComponent::mouseDoubleClick(const juce::MouseEvent&) {}

void QLMetadataComponent::textEditorTextChanged(juce::TextEditor&) {}

void QLMetadataComponent::textEditorEscapeKeyPressed(juce::TextEditor& editor)
{
    if (&editor == &description)
        finishDescriptionEdit();
}

void QLMetadataComponent::textEditorFocusLost(juce::TextEditor& editor)
{
    if (&editor == &description)
        finishDescriptionEdit();
}

bool QLMetadataComponent::descriptionPending() const
{
    if (record.get() == nullptr)
        return false;
    // While an edit is not saved the record holds what the file has, not what is shown: only
    // text typed since the last try is a new edit (so one failed write is reported once).
    const juce::String given = notSavedReason.isNotEmpty() ? submittedDescription : toText(record->getDescription());
    return description.getText() != given;
}

void QLMetadataComponent::commitEdits()
{
    if (committing || record.get() == nullptr)
        return;
    const juce::ScopedValueSetter<bool> guard(committing, true);
    for (juce::Label* label : {&nameLabel, &authorLabel})
        if (label->isBeingEdited())
            label->hideEditor(false);   // reports a changed text (labelTextChanged) at once
    if (descriptionPending())
        finishDescriptionEdit();
}

void QLMetadataComponent::finishDescriptionEdit()
{
    if (record.get() != nullptr)
    {
        // Back to the top before the field shrinks to its text: a field scrolled while typing
        // would otherwise keep its first rows above and its last row below what it shows.
        description.moveCaretToTop(false);
        description.setScrollToShowCursor(false);
        description.setInterceptsMouseClicks(false, false);
        const juce::String text = description.getText();
        const bool changed = descriptionPending();
        if (changed)
        {
            keepRecordBeforeEdit();
            record->setDescription(toRecordText(text));
        }
        const int textHeight = description.getTextHeight();
        description.setSize(description.getWidth(), textHeight + 10);
        setSize(getWidth(), textHeight + description.getY() + 20);
        // Only a real change is written back: a locked record keeps its date and the bank
        // file stays untouched.
        if (changed)
        {
            record->setLastModDate();
            notifyContentChanged();
        }
    }
    postCommandMessage(QL_CMD_RELAYOUT);
    if (resizeListener != nullptr)
        resizeListener->postCommandMessage(QL_CMD_FIT_METADATA);
}

void QLMetadataComponent::labelTextChanged(juce::Label* label)
{
    if (record.get() == nullptr)
        return;
    const juce::String text = label->getText();
    if (label == &nameLabel)
    {
        if (text == toText(record->getName()) && notSavedReason.isEmpty())
            return;
        keepRecordBeforeEdit();
        record->setName(toRecordText(text));
    }
    else if (label == &authorLabel)
    {
        if (text == toText(record->getAuthor()) && notSavedReason.isEmpty())
            return;
        keepRecordBeforeEdit();
        record->setAuthor(toRecordText(text));
        if (settings != nullptr && !settings->setKeyString(QLAppPersistentProps::kDefaultMetaAuthor, text))
            QL_LOG("ERROR", "QLMetadataComponent::labelTextChanged", "the default author could not be stored");
    }
    else
    {
        return;
    }
    record->setLastModDate();
    notifyContentChanged();
}

void QLMetadataComponent::buttonClicked(juce::Button*) {}

void QLMetadataComponent::notifyContentChanged()
{
    // This edit carries the unsaved text too; the owner marks it again when it cannot save it.
    notSavedReason.clear();
    submittedDescription = description.getText();
    if (contentChanged)
        contentChanged();
}

void QLMetadataComponent::keepRecordBeforeEdit()
{
    // While an earlier edit is unsaved, the record is still as it was before that one; the
    // edit now carries every field the editor shows, so that none of the unsaved text is lost.
    if (notSavedReason.isEmpty())
    {
        beforeEdit = QLSmartPtr<QLMetaData>(record->ptrCopy());
        return;
    }
    record->setName(toRecordText(nameLabel.getText()));
    record->setAuthor(toRecordText(authorLabel.getText()));
    record->setDescription(toRecordText(description.getText()));
}

void QLMetadataComponent::markNotSaved(const juce::String& reason)
{
    if (record.get() == nullptr)
        return;
    // The record goes back to what it was before the edit (its date included): it is shared
    // with the owner, who shows and keeps it as the file has it. The editor keeps the text.
    if (beforeEdit.get() != nullptr)
        record->setRiff(beforeEdit->getRiff());
    notSavedReason = reason.isNotEmpty() ? reason : juce::String("the change could not be written");
    repaint();
}

}   // namespace quorlane
