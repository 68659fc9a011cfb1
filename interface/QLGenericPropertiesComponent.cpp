#include "interface/QLGenericPropertiesComponent.h"

#include <algorithm>

#include "interface/QLCommandIds.h"
#include "interface/QLFieldFocus.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLLookAndFeel.h"
#include "storage/QLAppPersistentProps.h"

namespace quorlane {

namespace {

constexpr int kLinePixels = 20;
constexpr int kRowPadding = 5;   // added to a row's lines
constexpr int kRowGap = 2;       // between laid-out rows
constexpr int kContentBottomMargin = 5;
constexpr int kTitleHeight = 25;
constexpr int kTitleTop = 2;
constexpr int kViewportGap = 5;   // between the title and the viewport
constexpr int kEditorX = 150;
constexpr int kButtonSize = 18;
constexpr float kCornerRadius = 10.0f;

int rowHeightFor(int lines)
{
    return lines * kLinePixels + kRowPadding;
}

void setButtonImages(juce::ImageButton& button, const juce::Image& normal, const juce::Image& down)
{
    button.setImages(false, true, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 1.0f,
                     juce::Colours::transparentBlack, down, 1.0f, juce::Colour(255, 0, 0).withAlpha(0.3f), 0.1f);
}

}   // namespace

QLChoiceInputter::QLChoiceInputter(const juce::String& labelText, int lines)
    : editor(labelText), label(labelText, labelText), rowHeight(rowHeightFor(lines))
{
}

QLChoiceInputter::~QLChoiceInputter() = default;

QLGenericPropertiesComponent::QLGenericPropertiesComponent(QLAppPersistentProps* store, const std::string& sheetTitle)
    : settings(store), title(juce::String::fromUTF8(sheetTitle.c_str()))
{
    // The pin is built but nothing in the plug-in shows it.
    pinButton.setTooltip("Stay put mode");
    pinButton.addListener(this);
    addChildComponent(pinButton);

    helpButton.setTooltip("Context Help");
    helpButton.addListener(this);
    addChildComponent(helpButton);
    helpButton.setVisible(helpButtonsWanted());

    titleLabel.setName(title);
    titleLabel.setText(title, juce::dontSendNotification);
    titleLabel.addMouseListener(this, false);
    addAndMakeVisible(titleLabel);

    viewport.setViewedComponent(&content, false);
    addAndMakeVisible(viewport);

    // Only the rows take the keyboard. A window manager activates a dialog a moment after it
    // shows, and the framework then focuses the window's first component that wants the keys:
    // that must be the first row, not the viewport or a button of the sheet before it.
    pinButton.setWantsKeyboardFocus(false);
    helpButton.setWantsKeyboardFocus(false);
    viewport.setWantsKeyboardFocus(false);
}

QLGenericPropertiesComponent::~QLGenericPropertiesComponent()
{
    for (const auto& row : rows.getItems())
    {
        row->editor.removeListener(this);
        row->editor.removeMouseListener(this);
    }
    rows.getItems().clear();
    titleLabel.removeMouseListener(this);
    pinButton.removeListener(this);
    helpButton.removeListener(this);
    viewport.setViewedComponent(nullptr, false);
}

int QLGenericPropertiesComponent::addTextInput(const char*, const char* label, int maxCharacters, int lines,
                                               const char* defaultText)
{
    const juce::String labelText = juce::String::fromUTF8(label != nullptr ? label : "");
    QLSmartPtr<QLChoiceInputter> row(new QLChoiceInputter(labelText, lines));

    juce::TextEditor& editor = row->editor;
    if (lines > 1)
    {
        editor.setMultiLine(true, true);
        editor.setReturnKeyStartsNewLine(true);
    }
    else
    {
        // Return and Escape in a one-line row belong to the dialog around the sheet (apply,
        // close), so the row lets them pass.
        editor.setEscapeAndReturnKeysConsumed(false);
    }
    editor.setText(juce::String::fromUTF8(defaultText != nullptr ? defaultText : ""), false);
    content.addAndMakeVisible(editor);
    editor.addListener(this);
    editor.addMouseListener(this, false);

    // White with black text from the start: a row added after the look-and-feel arrived reads
    // as well as the ones before it.
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
    editor.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::black);

    content.addAndMakeVisible(row->label);
    editor.setInputRestrictions(std::max(0, maxCharacters));

    row->rowY = contentHeight;
    row->label.setBounds(10, row->rowY, 150, row->rowHeight);
    editor.setBounds(kEditorX, row->rowY, row->rowWidth, row->rowHeight);
    contentWidth = std::max(contentWidth, 350);
    contentHeight += row->rowHeight + kRowPadding;
    content.setSize(contentWidth, contentHeight);

    rows.getItems().push_back(row);
    applyTextColours();
    return rows.getCount() - 1;
}

juce::String QLGenericPropertiesComponent::getTextValue(unsigned row) const
{
    if (row >= static_cast<unsigned>(rows.getCount()))
        return {};
    return rows.getItems()[row]->editor.getText();
}

int QLGenericPropertiesComponent::rowsLaidOutHeight() const
{
    if (rows.getCount() == 0)
        return 0;
    int y = 0;
    for (const auto& row : rows.getItems())
        y += row->rowHeight + kRowGap;
    return y - kRowGap + kContentBottomMargin;
}

int QLGenericPropertiesComponent::getPreferredHeight() const
{
    return kTitleTop + kTitleHeight + kViewportGap + rowsLaidOutHeight();
}

void QLGenericPropertiesComponent::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> panel = getLocalBounds().toFloat();
    g.setColour(fillColour);
    g.fillRoundedRectangle(panel, kCornerRadius);
    g.setColour(outlineColour);
    g.drawRoundedRectangle(panel, kCornerRadius, 3.0f);
    g.setColour(titleBarColour);
    g.fillRoundedRectangle(4.0f, 4.0f, static_cast<float>(getWidth() - 8), static_cast<float>(kTitleHeight), 5.0f);
}

void QLGenericPropertiesComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();

    int y = 0;
    for (const auto& row : rows.getItems())
    {
        const int h = row->rowHeight;
        row->rowY = y;
        row->editor.setBounds(kEditorX, y, width - 162, h);
        row->label.setBounds(5, y + h / 2 - 10, 150, 20);
        y += h + kRowGap;
    }
    if (rows.getCount() > 0)
        contentHeight = rowsLaidOutHeight();

    titleLabel.setText(title, juce::dontSendNotification);
    titleLabel.setBounds(kTitleTop, kTitleTop, width - 43, kTitleHeight);
    content.setBounds(0, 0, width < 310 ? 300 : width - 10, contentHeight);
    // The viewport ends at the sheet's bottom, so it can scroll its last rows into view.
    const int viewportY = titleLabel.getBottom() + kViewportGap;
    viewport.setBounds(0, viewportY, width, std::max(0, height - viewportY));
    pinButton.setBounds(width - 23, 6, kButtonSize, kButtonSize);
    helpButton.setBounds(width - 43, 6, kButtonSize, kButtonSize);
}

void QLGenericPropertiesComponent::lookAndFeelChanged()
{
    const juce::Colour body = findColour(QLLookAndFeel::kAccentColourId);
    const juce::Colour secondBody = findColour(QLLookAndFeel::kSecondAccentColourId);
    const juce::Colour accent = body.contrasting(0.8f);

    applyTextColours();
    for (const auto& row : rows.getItems())
    {
        row->editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
        row->editor.setColour(juce::TextEditor::textColourId, juce::Colours::black);
        row->editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::black);
        row->editor.applyColourToAllText(juce::Colours::black, true);
    }

    QLInterfaceLibGlobals& globals = *QLInterfaceLibGlobals::getInstance();
    const juce::Image pinUp = globals.getImage(kImagePushPinUp);
    setButtonImages(pinButton, QLLookAndFeel::getColorizedBWR(pinUp, accent, body),
                    QLLookAndFeel::getColorizedBWR(globals.getImage(kImagePushPinDown), accent, secondBody));
    const juce::Image help = QLLookAndFeel::getColorizedBWR(globals.getImage(kImageHelpButton), accent, body);
    setButtonImages(helpButton, help, help);
}

void QLGenericPropertiesComponent::parentHierarchyChanged()
{
    // The window behind the transparent panel may have changed, and the labels must stand off it.
    applyTextColours();
}

juce::Colour QLGenericPropertiesComponent::shownBackground() const
{
    // The panel colours are transparent: what shows through is the enclosing window's
    // background, or the look-and-feel's window background while there is no window yet.
    const auto* window = findParentComponentOfClass<juce::ResizableWindow>();
    const juce::Colour behind = window != nullptr ? window->getBackgroundColour()
                                                  : findColour(juce::ResizableWindow::backgroundColourId);
    return behind.withAlpha(1.0f);
}

void QLGenericPropertiesComponent::applyTextColours()
{
    const juce::Colour behind = shownBackground();
    titleLabel.setColour(juce::Label::textColourId,
                         behind.overlaidWith(titleBarColour).contrasting(juce::Colours::black, 0.35f));
    const juce::Colour labelText = behind.overlaidWith(fillColour).contrasting(juce::Colours::black, 0.35f);
    for (const auto& row : rows.getItems())
        row->label.setColour(juce::Label::textColourId, labelText);
}

bool QLGenericPropertiesComponent::focusFirstRow()
{
    if (rows.getCount() == 0)
        return false;
    juce::TextEditor& editor = rows.getItems().front()->editor;
    if (!editor.isShowing())
        return false;
    // A window that has just opened is not on the screen yet, and the display gives it the
    // keyboard only once it is: the field then takes it.
    ql_focusFieldWhenWindowActive(editor);
    return editor.hasKeyboardFocus(false);
}

void QLGenericPropertiesComponent::visibilityChanged()
{
    if (juce::Component* parent = getParentComponent())
        parent->repaint();
}

void QLGenericPropertiesComponent::mouseDown(const juce::MouseEvent& event)
{
    // A press in an editor reaches the sheet too: taking the focus here would move it away
    // from the editor the user clicked.
    toFront(false);
    mouseDownPosition = event.getEventRelativeTo(this).getPosition();
}

void QLGenericPropertiesComponent::mouseDrag(const juce::MouseEvent& event)
{
    juce::Component* parent = getParentComponent();
    if (!dragEnabled || parent == nullptr)
        return;
    const juce::Point<int> mouse = event.getEventRelativeTo(parent).getPosition();
    setTopLeftPosition(mouse - mouseDownPosition);
}

void QLGenericPropertiesComponent::buttonClicked(juce::Button* button)
{
    if (button == &helpButton)
        QLInterfaceLibGlobals::getInstance()->openContextUrlByKey(helpKey);
}

void QLGenericPropertiesComponent::handleCommandMessage(int commandId)
{
    if (commandId == QL_CMD_HELP_BUTTONS)
        helpButton.setVisible(helpButtonsWanted());
    else
        juce::Component::handleCommandMessage(commandId);
}

void QLGenericPropertiesComponent::sliderValueChanged(juce::Slider*)
{
}

void QLGenericPropertiesComponent::comboBoxChanged(juce::ComboBox*)
{
}

void QLGenericPropertiesComponent::labelTextChanged(juce::Label*)
{
}

void QLGenericPropertiesComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
}

bool QLGenericPropertiesComponent::helpButtonsWanted() const
{
    return settings != nullptr && settings->getBoolForKey(QLAppPersistentProps::kShowHelpButtons);
}

}   // namespace quorlane
