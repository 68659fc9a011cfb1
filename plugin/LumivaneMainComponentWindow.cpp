// The main component as a window: layout, drawing, menus, the visualiser, About and the
// logging keyword. The window's widgets and listeners are in LumivaneMainComponent.cpp, the
// controller it shows in LumivaneController*.cpp.

#include "plugin/LumivaneMainComponent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/QLLocker.h"
#include "core/QLLogger.h"
#include "engine/QLPatchAccessorProxy.h"
#include "interface/QLAboutComponent.h"
#include "interface/QLBankMgrComponent.h"
#include "interface/QLCommandIds.h"
#include "interface/QLDataAnimator.h"
#include "interface/QLDocumentWindow.h"
#include "interface/QLImageButton.h"
#include "interface/QLInterfaceLibGlobals.h"
#include "interface/QLMidiKeyboard.h"
#include "interface/QLPLLWaveformDisplay.h"
#include "interface/QLSignalMeterComponent.h"
#include "interface/QLSlider.h"
#include "interface/QLSpectrogram3d.h"
#include "interface/QLSpectrogramDisplay.h"
#include "interface/QLSpectrumDisplay.h"
#include "interface/QLStrangeAttractor.h"
#include "interface/QLWaveformDisplay.h"
#include "plugin/LumivaneBackground.h"
#include "storage/QLAppPersistentProps.h"
#include "storage/QLFileSystem.h"

#ifndef QL_LUMIVANE_VERSION
// Builds that define no version show "Version 0" in the About panel.
#define QL_LUMIVANE_VERSION "0"
#endif

namespace quorlane {

namespace {

constexpr int kVisualiserRate = 44100;   // the visualisers' rate, whatever the host runs at
#ifndef QL_MAKER_HOME_PAGE
// getMakerHomePage returns this string. When it is empty, openQuorlane shows an alert instead of
// opening anything, and the About credits leave the page line out.
#define QL_MAKER_HOME_PAGE ""
#endif
/** The maker's home page as the build configures it; empty when this build has none. */
constexpr const char* kMakerHomePage = QL_MAKER_HOME_PAGE;

// One View menu entry pairs the popup's item id with the thumbnail mode handed to
// setThumbDisplayMode. The ids are non-zero because a dismissed popup answers 0.
struct ViewMenuItem
{
    int menuId;
    const char* text;
    int mode;
};
// The menu ids are kept apart from the modes. visualiserTypeForMode maps every mode listed here
// except 0 to a visualiser type, and maps mode 0 to kDataVizNone.
constexpr ViewMenuItem kViewMenu[] = {
    {42, "Metadata Image", 0},
    {43, "Scroll Waveform", 1},
    {44, "Phase Lock Waveform", 2},
    {45, "Spectrum", 3},
    {46, "Spectrogram", 4},
    {47, "3d Spectrogram", 5},
    {48, "Strange Attractor", 7},
};

// Builds a new visualiser for a kDataViz type at the fixed visualiser rate, with per-type
// arguments passed as they stand. Any other type, kDataVizNone included, gives null, which
// setupAudioVisualizer takes to mean no visualiser.
std::unique_ptr<QLDataAnimator> makeVisualiser(int type, juce::Rectangle<int> area)
{
    switch (type)
    {
    case kDataVizWaveform: return std::make_unique<QLWaveformDisplay>(100, kVisualiserRate, 64);
    case kDataVizPllWaveform: return std::make_unique<QLPLLWaveformDisplay>(100, kVisualiserRate, 146);
    case kDataVizSpectrum: return std::make_unique<QLSpectrumDisplay>(100, kVisualiserRate, 512, kScaleLinear);
    case kDataVizSpectrogram:
        // Only the 2-D spectrogram is given the area when it is built.
        return std::make_unique<QLSpectrogramDisplay>(100, kVisualiserRate, 256, area, kScaleLog);
    case kDataVizSpectrogram3d: return std::make_unique<QLSpectrogram3d>(100, kVisualiserRate, 1024, kScaleLog);
    case kDataVizAttractor: return std::make_unique<QLStrangeAttractor>(12, kVisualiserRate, 256);
    default: return nullptr;
    }
}

/** The product logo: the name's outline, drawn in one colour wherever it is shown. */
std::unique_ptr<juce::DrawableComposite> makeLogoDrawable()
{
    juce::GlyphArrangement glyphs;
    // Built from the font's glyph outlines, so the logo needs no image resource and can be tinted
    // to any colour.
    glyphs.addLineOfText(juce::Font(60.0f, juce::Font::bold), "Lumivane", 0.0f, 60.0f);
    juce::Path outline;
    glyphs.createPath(outline);
    auto path = std::make_unique<juce::DrawablePath>();
    path->setPath(outline);
    path->setFill(juce::Colours::white);
    auto logo = std::make_unique<juce::DrawableComposite>();
    logo->addAndMakeVisible(path.release());
    // Fits the composite's bounds to the outline, so a later scale to the layout's logo area fits
    // the letters and not an empty margin.
    logo->resetContentAreaAndBoundingBoxToFitChildren();
    return logo;
}

/** The About panel's backdrop, drawn rather than shipped. */
juce::Image aboutBackground(int width, int height)
{
    // Each side is at least 1 pixel, because a component not yet laid out reports 0 by 0 and a
    // zero-sized image cannot be drawn into. The gradient still spans the raw sizes.
    juce::Image image(juce::Image::RGB, std::max(width, 1), std::max(height, 1), true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(20, 24, 40), 0.0f, 0.0f, juce::Colour(60, 70, 90),
                                           static_cast<float>(width), static_cast<float>(height), false));
    g.fillAll();
    return image;
}

}   // namespace

//==== layout ====

void LumivaneMainComponent::setContentRectSizes(int width, int height)
{
    // The whole layout is recomputed from the size. Every bound used in resized,
    // drawBackgroundImage, paintOverChildren and setupAudioVisualizer comes from this one value.
    layout = LumivaneWindowLayout::forSize(width, height);
}

void LumivaneMainComponent::resized()
{
    setContentRectSizes(getWidth(), getHeight());
    const LumivaneWindowLayout& l = layout;

    // A button that shows its picture at the picture's own size is as large as the picture,
    // at its box's top-left corner (where the picture's size puts it in any case): its picture
    // never shows centred in the larger box first, and its hit area is where the picture is.
    const auto placeAtPictureSize = [](QLImageButton& button, juce::Rectangle<int> box) {
        // A button with no valid picture keeps the whole box.
        const juce::Image picture = button.getNormalImage();
        button.setBounds(picture.isValid() ? box.withSize(picture.getWidth(), picture.getHeight()) : box);
    };
    placeAtPictureSize(*showLibrarianButton, l.librarianButton);
    placeAtPictureSize(*helpButton, l.helpButton);
    placeAtPictureSize(*menuButton, l.menuButton);
    midiMeter->setBounds(l.midiMeter);
    mapMidiButton->setBounds(l.mapMidiButton);
    savePresetButton->setBounds(l.savePresetButton);
    savePresetAsButton->setBounds(l.savePresetAsButton);
    placeAtPictureSize(*clearMapButton, l.clearMapButton);
    presetCombo->setBounds(l.presetCombo);
    if (visualiser != nullptr)
        visualiser->setBounds(l.visualiserArea);

    // Both meter arrays hold exactly two entries, indexed 0 and 1, which are also the only indices
    // getInputMeter and getOutputMeter accept.
    for (std::size_t i = 0; i < 2; ++i)
    {
        inputMeters[i]->setBounds(l.inputMeters[i]);
        outputMeters[i]->setBounds(l.outputMeters[i]);
    }
    keyboard->setBounds(l.keyboard);
    keyboard->setKeyWidth(LumivaneWindowLayout::kKeyWidth);

    muteInputButton->setBounds(l.muteInputButton);
    bypassButton->setBounds(l.bypassButton);
    muteOutputButton->setBounds(l.muteOutputButton);
    resetButton->setBounds(l.resetButton);
    viewButton->setBounds(l.viewButton);

    preVolumeSlider->setBounds(l.preVolumeSlider);
    thresholdSlider->setBounds(l.thresholdSlider);
    rolloffSlider->setBounds(l.rolloffSlider);
    outputVolumeSlider->setBounds(l.outputVolumeSlider);

    // Only enabled knobs are placed. knobBounds returns one bound per enabled knob, and the k-th
    // enabled knob gets the k-th bound, so with knobs 0 and 2 enabled, knob 2 takes bound 1.
    // Disabled knobs keep their old bounds.
    std::vector<QLSlider*> enabled;
    for (int i = 0; i < LumivaneController::kKnobCount; ++i)
        if (knobEnabled[static_cast<std::size_t>(i)])
            enabled.push_back(knobs[static_cast<std::size_t>(i)].get());
    const auto bounds = LumivaneWindowLayout::knobBounds(l.knobPanel, static_cast<int>(enabled.size()));
    for (std::size_t i = 0; i < enabled.size(); ++i)
        enabled[i]->setBounds(bounds[i]);

    // Every layout change redraws the cached background (and sizes the buttons to their images).
    postCommandMessage(QL_CMD_LOOK_AND_FEEL_CHANGED);
}

//==== look and drawing ====

void LumivaneMainComponent::applyButtonImages()
{
    // Icons are tinted with a strong contrast of the first accent colour; the bypass button's
    // pressed picture uses the second accent colour.
    const juce::Colour body = findColour(QLLookAndFeel::kAccentColourId);
    const juce::Colour secondBody = findColour(QLLookAndFeel::kSecondAccentColourId);
    const juce::Colour accent = body.contrasting(0.8f);
    QLInterfaceLibGlobals* globals = QLInterfaceLibGlobals::getInstance();
    constexpr int icon = LumivaneWindowLayout::kIconSide;
    // Recolours the source image against the body colour. With scale set, the image is resized to
    // a kIconSide square; otherwise it keeps its own size, and resized then fits those buttons
    // (librarian, menu, clear map, help) to it with placeAtPictureSize.
    auto tinted = [&](unsigned int id, juce::Colour tint, bool scale) {
        juce::Image image = QLLookAndFeel::getColorizedBWR(globals->getImage(id), tint, body);
        // An invalid image is returned unchanged rather than rescaled.
        return scale && image.isValid() ? image.rescaled(icon, icon) : image;
    };
    auto plain = [&](unsigned int id) {
        const juce::Image image = globals->getImage(id);
        return image.isValid() ? image.rescaled(icon, icon) : image;
    };
    // Normal and hover states share the normal picture; only the pressed state takes its own
    // picture, under a translucent red overlay.
    auto set = [](QLImageButton& button, const juce::Image& normal, const juce::Image& down) {
        button.setImages(true, false, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 1.0f,
                         juce::Colours::transparentBlack, down, 1.0f, juce::Colours::red.withAlpha(0.3f), 0.1f);
    };
    auto same = [&](QLImageButton& button, const juce::Image& image) { set(button, image, image); };

    same(*showLibrarianButton, tinted(kImageAddButton, accent, false));
    same(*mapMidiButton, tinted(kImageMidiMapCcButton, accent, true));
    same(*savePresetButton, tinted(kImageSaveButton, accent, true));
    same(*savePresetAsButton, tinted(kImageSaveAsButton, accent, true));
    same(*menuButton, tinted(kImagePopupMenuButton, accent, false));
    // The reset icon is always tinted pure red, whatever the theme's accent is.
    same(*resetButton, tinted(kImageResetButton, juce::Colour(255, 0, 0), true));
    same(*viewButton, plain(kImageViewOverlayButton));
    same(*clearMapButton, tinted(kImageClearContentButton, accent, false));
    set(*muteOutputButton, tinted(kImageAudioOutputButton, accent, true), tinted(kImageAntiAudioOutputButton, accent, true));
    set(*bypassButton, tinted(kImageBypassButton, accent, true), tinted(kImageBypassButton, secondBody, true));
    set(*muteInputButton, tinted(kImageAudioInputButton, accent, true), tinted(kImageAntiAudioInputButton, accent, true));
    same(*helpButton, tinted(kImageHelpButton, accent, false));

    // The combo box takes the theme's background, foreground and accent colours, so it follows
    // each look-and-feel change like the icons do.
    presetCombo->setColour(juce::ComboBox::backgroundColourId, findColour(QLLookAndFeel::kBackgroundColourId));
    presetCombo->setColour(juce::ComboBox::textColourId, findColour(QLLookAndFeel::kForegroundColourId));
    presetCombo->setColour(juce::ComboBox::buttonColourId, body);
    presetCombo->setColour(juce::ComboBox::arrowColourId, body.contrasting(0.4f));

    // The logo outline is built once and kept. Only its tinted raster is remade on each call, at
    // the current layout's logo size.
    if (logoDrawable == nullptr)
        logoDrawable = makeLogoDrawable();
    logoImage = ql_scaledColorImageFromDrawable(logoDrawable.get(), {layout.logo.getWidth(), layout.logo.getHeight()}, body);
}

void LumivaneMainComponent::lookAndFeelChanged()
{
    // Button images and the logo come first, because drawBackgroundImage copies logoImage into the
    // cached background.
    applyButtonImages();
    drawBackgroundImage();
    repaint();
    juce::Component::lookAndFeelChanged();
}

void LumivaneMainComponent::drawBackgroundImage()
{
    // Nothing is drawn at zero size; paint then finds backgroundImage still null and tries again
    // on a later paint.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    LumivaneBackground::Inputs in;
    in.width = getWidth();
    in.height = getHeight();
    in.layout = layout;
    in.panel = findColour(QLLookAndFeel::kOutlineColourId);
    in.outline = findColour(QLLookAndFeel::kTraceColourId);
    in.metadataPicture = metadataImage;
    in.logo = logoImage;
    in.visualiserShown = visualiser != nullptr;
    // Only knobs that are visible at a usable size (more than 5 pixels each way) get a place drawn
    // behind them.
    for (int i = 0; i < LumivaneController::kKnobCount; ++i)
    {
        const QLSlider& knob = *knobs[static_cast<std::size_t>(i)];
        if (knob.isVisible() && knob.getWidth() > 5 && knob.getHeight() > 5)
            in.knobs.push_back({knob.getBounds(), {}});
    }
    // A second pass with the same test fills in each place's knob name in the same order; next
    // stops the pass from running past the places that were collected.
    std::size_t next = 0;
    for (int i = 0; i < LumivaneController::kKnobCount && next < in.knobs.size(); ++i)
    {
        const QLSlider& knob = *knobs[static_cast<std::size_t>(i)];
        if (!(knob.isVisible() && knob.getWidth() > 5 && knob.getHeight() > 5))
            continue;
        const juce::String name = controller->knobText(i, false);
        // A knob with no name is drawn with dashes, so its place is never left unlabelled.
        in.knobs[next++].name = name.isNotEmpty() ? name : juce::String("-----");
    }
    backgroundImage = LumivaneBackground::draw(in);
}

void LumivaneMainComponent::paint(juce::Graphics& g)
{
    if (backgroundImage.isNull())
        drawBackgroundImage();
    // Black is filled only while no background has yet been drawn successfully, that is, at zero
    // size.
    if (backgroundImage.isValid())
        g.drawImageAt(backgroundImage, 0, 0);
    else
        g.fillAll(juce::Colours::black);
}

void LumivaneMainComponent::paintOverChildren(juce::Graphics& g)
{
    // The mapping layer draws first. While the About panel covers the window, nothing else is
    // drawn over it.
    QLMidiMappingComponent::paintOverChildren(g);
    if (aboutDialogShown)
        return;
    // When keyboardWanted is false, the keyboard is greyed out and shows a note about the loaded
    // patch.
    if (!keyboardWanted)
    {
        const juce::Rectangle<int> k = keyboard->getBounds();
        g.setColour(juce::Colour(150, 150, 150).withAlpha(0.5f));
        g.fillRect(k);
        g.setColour(juce::Colours::green);
        g.setFont(juce::Font(16.0f));
        g.drawSingleLineText("Loaded patch not keyboard enabled.", k.getX() + 10, k.getBottom() - 2);
    }
    const juce::Rectangle<float>& strip = layout.patchNameStrip;
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.fillRoundedRectangle(strip, 3.0f);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(12.0f));
    // The patch name is centred in the strip and shortened with an ellipsis when it is wider than
    // the strip.
    g.drawText(patchName, strip, juce::Justification::centred, true);
}

//==== mouse and keys ====

void LumivaneMainComponent::mouseDown(const juce::MouseEvent&)
{
    // A click makes the window take keys, so typed characters reach keyPressed and the logging
    // keyword can be entered.
    setWantsKeyboardFocus(true);
    grabKeyboardFocus();
}

bool LumivaneMainComponent::keyPressed(const juce::KeyPress& key)
{
    // Only keys that produce a text character are added to the buffer.
    const juce::juce_wchar c = key.getTextCharacter();
    if (c != 0)
        keywordBuffer += juce::String::charToString(c);
    // The buffer grows to at most 10 characters: an 11th character clears it, and so does a '.'.
    // The keyword can therefore match only if it is 10 characters or fewer and contains no '.'.
    if (keywordBuffer.length() > 10 || c == '.')
        keywordBuffer.clear();
    // A match starts logging but leaves the buffer as it is; the next character makes the buffer
    // differ from the keyword again.
    if (keywordBuffer == kLoggingKeyword)
        startLoggingToSettingsFolder();
    // Every key is reported as handled, so no key press goes on to the parent component.
    return true;
}

bool LumivaneMainComponent::startLoggingToSettingsFolder()
{
    // The log is written beside the settings file, and that folder is created first if it does not
    // exist.
    const juce::File folder = controller->getSettingsStore()->getSettingsFile().getParentDirectory();
    if (!QLFileSystem::makeFolder(folder))
        return false;
    const juce::File file = folder.getChildFile(kLogFileName);
    // The name is fixed and the folder is the user's, but a link planted there must not turn the
    // log into a write to another file: the last component is never followed, and only a plain
    // file is written to.
    const int fd = ::open(file.getFullPathName().toRawUTF8(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    // The 0600 mode applies only when the file is created; an existing file keeps its own
    // permissions.
    if (fd < 0)
        return false;
    struct stat info
    {};
    // Because of O_NONBLOCK, opening a FIFO planted under the name cannot stall. fstat then
    // rejects anything that is not a regular file. Only after that check is the file emptied and
    // blocking mode restored.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0
        || ::fcntl(fd, F_SETFL, 0) != 0)
    {
        ::close(fd);
        return false;
    }
    // Once fdopen succeeds, the stream owns fd; on failure, fd is closed here by hand.
    std::FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr)
    {
        ::close(fd);
        return false;
    }
    // The stream is handed to the logger and is not closed here.
    QL_LOG_TO_STREAM(stream);
    return true;
}

//==== buttons and menus ====

bool LumivaneMainComponent::handleWindowButton(juce::Button* button)
{
    if (button == showLibrarianButton.get())
    {
        // The window is made on the first show: a document window needs a display, and the
        // component must also come up without one (hosts scanning plug-ins, the tests).
        if (librarianWindow == nullptr && librarian != nullptr)
        {
            librarianWindow = std::make_unique<QLDocumentWindow>("Bank Librarian", this);
            librarianWindow->setIndestructible(true);
            librarianWindow->setResizable(true, false);
            librarianWindow->setResizeLimits(LumivaneWindowLayout::kLibrarianLeastWidth,
                                             LumivaneWindowLayout::kLibrarianLeastHeight, 1 << 15, 1 << 15);
            // The window does not own the librarian; the librarian stays owned by the librarian
            // member.
            librarianWindow->setContentNonOwned(librarian.get(), true);
            librarianWindow->setHideOnFocusLost(true);
            // Beside this window, not over its knobs and keyboard, or where the user left it.
            librarianWindow->setBounds(librarianPlacement());
        }
        if (librarianWindow != nullptr)
        {
            // Each press shows the same window again, and a window that was hidden keeps its
            // bounds.
            librarianWindow->setVisible(true);
            if (juce::Component* content = librarianWindow->getContentComponent())
            {
                // The content is brought to the front and given keyboard focus, so the librarian
                // answers keys at once.
                content->toFront(true);
                content->grabKeyboardFocus();
            }
        }
        // The press counts as handled even when there is no librarian and nothing opens.
        return true;
    }
    if (button == menuButton.get())
        return true;
    if (button == viewButton.get())
    {
        showViewMenu();
        return true;
    }
    if (button == helpButton.get())
    {
        showInfoMenu();
        return true;
    }
    // false tells the caller that the button is not one of those handled here.
    return false;
}

void LumivaneMainComponent::showViewMenu()
{
    juce::PopupMenu menu;
    for (const ViewMenuItem& item : kViewMenu)
        menu.addItem(item.menuId, item.text);
    juce::Component::SafePointer<LumivaneMainComponent> self(this);
    // The SafePointer makes an answer that arrives after the component is deleted do nothing.
    menu.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
        if (self != nullptr)
            self->applyViewMenuChoice(result);
    });
}

// An id not in the table, including the 0 of a dismissed menu, changes nothing.
void LumivaneMainComponent::applyViewMenuChoice(int menuId)
{
    for (const ViewMenuItem& item : kViewMenu)
        if (item.menuId == menuId)
        {
            setThumbDisplayMode(item.mode);
            return;
        }
}

// Mode 0, and any mode without a case such as 6, gives kDataVizNone.
int LumivaneMainComponent::visualiserTypeForMode(int mode) noexcept
{
    switch (mode)
    {
    case 1: return kDataVizWaveform;
    case 2: return kDataVizPllWaveform;
    case 3: return kDataVizSpectrum;
    case 4: return kDataVizSpectrogram;
    case 5: return kDataVizSpectrogram3d;
    case 7: return kDataVizAttractor;
    default: return kDataVizNone;
    }
}

void LumivaneMainComponent::setupAudioVisualizer(int type)
{
    // The engine lent to this window (kept alive by the controller until it takes the next).
    QLRenderEngine* engine = shownEngine;
    // Teardown runs in this order: the feed is detached, the extractor is unregistered, the
    // visualiser is stopped with init(0), and only then is it removed and deleted.
    if (visualiser != nullptr)
    {
        // The feed lets go first and waits out a block being pushed, so the audio thread can
        // never write into the visualiser deleted below.
        visualiserFeed.setAnimator(nullptr);
        if (engine != nullptr)
            engine->unregisterInternalSignalExtractor(shownRenderer, -1, -1, QLIODIR_OUTPUT, 0,
                                                      &LumivaneMainComponent::rendererMixExtract, this);
        visualiser->init(0);
        removeChildComponent(visualiser.get());
        visualiser.reset();
    }
    // The visualiser is built with the current layout's area, so the layout must already match the
    // component's size.
    visualiser = makeVisualiser(type, layout.visualiserArea);
    if (visualiser == nullptr)
    {
        // The cached background filled the old visualiser's place black: drawn again, it shows
        // the metadata picture there at once.
        drawBackgroundImage();
        repaint();
        return;
    }
    // Started with init(1) before the feed and the extractor are attached, the reverse of the
    // teardown order.
    visualiser->init(1);
    addAndMakeVisible(*visualiser);
    // Placed behind the other children, so meters and buttons that overlap its area stay on top.
    visualiser->toBack();
    visualiser->setPlayMode(1);
    visualiserFeed.setAnimator(visualiser.get());
    // With no engine lent yet, nothing is registered here, so the visualiser shows but receives no
    // audio from this call.
    if (engine != nullptr)
        engine->registerInternalSignalExtractor(shownRenderer, -1, -1, QLIODIR_OUTPUT, 0,
                                                &LumivaneMainComponent::rendererMixExtract, this);
    // resized places the new visualiser and posts the background redraw.
    resized();
}

void LumivaneMainComponent::showInfoMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "Online User Guide");
    menu.addItem(2, "Visit Quorlane");
    menu.addItem(3, "About");
    juce::Component::SafePointer<LumivaneMainComponent> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
        if (self == nullptr)
            return;
        if (result == 1)
            self->openHelp();
        else if (result == 2)
            self->openQuorlane();
        else if (result == 3)
            self->openAboutDialog();
    });
}

void LumivaneMainComponent::openHelp()
{
    QLInterfaceLibGlobals::getInstance()->openContextUrlByKey("user_guide");
}

juce::String LumivaneMainComponent::getMakerHomePage()
{
    return kMakerHomePage;
}

void LumivaneMainComponent::openQuorlane()
{
    // Through the interface's desktop services: the framework's own launcher hands the address
    // to a shell.
    const juce::String page = getMakerHomePage();
    // An empty page gives an alert without trying to open anything; a failed open also gives an
    // alert.
    if (page.isEmpty())
        showAlert("Open", "This build of Lumivane has no web page to visit.");
    else if (!QLInterfaceLibGlobals::getInstance()->openWebAddress(page))
        showAlert("Open", "Could not open.");
}

void LumivaneMainComponent::openAboutDialog()
{
    // Only one panel exists at a time; a request while one is up does nothing.
    if (aboutPanel != nullptr)
        return;
    // Set first, so paintOverChildren stops drawing the keyboard note and patch name over the
    // panel.
    aboutDialogShown = true;
    const juce::String credits = juce::String("A player for patches developed using the Brennoval Modular Synth Evolver.\n\n")
                                 + "Written by the Lumivane developers.\n"
                                 + "All rights reserved.\n"
                                 + "All trademarks belong to their owners.\n"
                                 + (getMakerHomePage().isEmpty() ? juce::String() : getMakerHomePage() + "\n");
    // The panel covers the whole window and uses a backdrop drawn at the window's size.
    aboutPanel = std::make_unique<QLAboutComponent>(aboutBackground(getWidth(), getHeight()), "Lumivane", credits,
                                                    juce::String("Version ") + QL_LUMIVANE_VERSION, 0.3);
    addAndMakeVisible(*aboutPanel);
    aboutPanel->setBounds(0, 0, getWidth(), getHeight());
    // The panel gets the shared logo drawable, which stays owned by logoDrawable.
    aboutPanel->setAppLogoDrawable(logoDrawable.get());
    juce::Component::SafePointer<LumivaneMainComponent> self(this);
    aboutPanel->runModal([self](int) {
        // A panel that is already gone means this answer came after the panel was torn down.
        if (self == nullptr || self->aboutPanel == nullptr)
            return;
        // Deleted after the panel's own click handling has returned.
        juce::MessageManager::callAsync([self] {
            if (self == nullptr)
                return;
            self->removeChildComponent(self->aboutPanel.get());
            self->aboutPanel.reset();
            // Cleared only once the panel is deleted, so the keyboard note and name strip return
            // with this repaint.
            self->aboutDialogShown = false;
            self->repaint();
        });
    });
}

//==== read-outs ====

QLImageButton* LumivaneMainComponent::getButton(const juce::String& name) const
{
    // Looks the name up among the twelve buttons listed; the first match wins, and no match gives
    // null.
    for (QLImageButton* b : {clearMapButton.get(), showLibrarianButton.get(), mapMidiButton.get(),
                             savePresetButton.get(), savePresetAsButton.get(), menuButton.get(), resetButton.get(),
                             viewButton.get(), muteOutputButton.get(), bypassButton.get(), muteInputButton.get(),
                             helpButton.get()})
        if (b->getName() == name)
            return b;
    return nullptr;
}

QLSignalMeterComponent* LumivaneMainComponent::getInputMeter(int i) const
{
    // Only indices 0 and 1 exist; any other index gives null rather than reading past the two
    // meters.
    return i == 0 || i == 1 ? inputMeters[static_cast<std::size_t>(i)].get() : nullptr;
}

QLSignalMeterComponent* LumivaneMainComponent::getOutputMeter(int i) const
{
    return i == 0 || i == 1 ? outputMeters[static_cast<std::size_t>(i)].get() : nullptr;
}

}   // namespace quorlane
