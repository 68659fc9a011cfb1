/*
 * Builds the plug-in's look-and-feel: a default colour table, shared shape and shading helpers, a
 * process-wide record of which instances have been made the framework's default, colour loading,
 * image tinting and drawing overrides for the framework's widgets. Colours arrive either as
 * id/colour pairs through setColoursFromArray or as a colour map through setXmlDesc, and both
 * write through ql_setColour. makeDefault and releaseDefault share one static record, and the
 * destructor calls releaseDefault so the default is handed back when an instance goes.
 * drawGlassLozenge and drawShinyButtonShape both outline with createRoundedPath and are reused by
 * the combo box and menu bar drawing.
 */
#include "interface/QLLookAndFeel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "interface/QLColourMap.h"
#include "storage/QLAppPersistentProps.h"

namespace quorlane {

// Flat list of id, colour pairs, each colour a 0xAARRGGBB value as juce::Colour(uint32) reads it;
// setColoursFromArray walks it two entries at a time. The 174 entries are 24 plug-in pairs plus 63
// framework pairs, so adding or removing a pair means changing the array size by two.
const std::array<std::uint32_t, 174> lumivaneColours = {
    // The plug-in's own ids (none is defined for 0xbeef100b).
    0xbeef1001, 0xff000000,
    0xbeef1002, 0xffffffff,
    0xbeef1003, 0xff404640,
    0xbeef1004, 0xff506e50,
    0xbeef1005, 0xcc000000,
    0xbeef1006, 0xff00ff00,
    0xbeef1007, 0xffe49b0f,
    0xbeef1008, 0xccd0f0c0,
    0xbeef1009, 0xffffca27,
    0xbeef100a, 0xff87cefa,
    0xbeef100c, 0xff4d4d00,
    0xbeef100d, 0xff4d4d00,
    0xbeef100e, 0xffffd9b3,
    0xbeef100f, 0xffffff00,
    0xbeef1010, 0xffffff00,
    0xbeef1011, 0xffffff00,
    0xbeef1012, 0xffffff00,
    0xbeef1013, 0xffffff00,
    0xbeef1014, 0xffffff00,
    0xbeef1015, 0xffffff00,
    0xbeef1016, 0xffffff00,
    0xbeef1017, 0xffffff00,
    0xbeef1018, 0xffe69900,
    0xbeef1019, 0xff665200,
    // The framework's ids.
    0x1000100, 0xffffa800,   // TextButton button
    0x1000101, 0xff4444ff,   // TextButton button on
    0x1000103, 0xff000000,   // TextButton text on
    0x1000d00, 0xffbbbbff,   // ComboBox button
    0x1000c00, 0xb2808080,   // ComboBox outline
    0x1006501, 0xff000000,   // ToggleButton text
    0x1000200, 0xffffffff,   // TextEditor background
    0x1000201, 0xff000000,   // TextEditor text
    0x1000202, 0x401111ee,   // TextEditor highlight
    0x1000203, 0xff000000,   // TextEditor highlighted text
    0x1000205, 0x00000000,   // TextEditor outline
    0x1000206, 0xffffa800,   // TextEditor focused outline
    0x1000207, 0x38000000,   // TextEditor shadow
    0x1000280, 0x00000000,   // Label background
    0x1000281, 0xff000000,   // Label text
    0x1000282, 0x00000000,   // Label outline
    0x1000300, 0x00000000,   // ScrollBar background
    0x1000400, 0xffffffff,   // ScrollBar thumb
    0x1000401, 0xffffffff,   // ScrollBar track
    0x1000501, 0x4c000000,   // TreeView lines
    0x1000500, 0x00000000,   // TreeView background
    0x1000700, 0xff99ff00,   // PopupMenu background
    0x1000600, 0xff000000,   // PopupMenu text
    0x1000601, 0xff000000,   // PopupMenu header text
    0x1000800, 0xffffffff,   // PopupMenu highlighted text
    0x1000900, 0x991111aa,   // PopupMenu highlighted background
    0x1000a00, 0xff000000,   // ComboBox text
    0x1000b00, 0xffffffff,   // ComboBox background
    0x1000e00, 0x99000000,   // ComboBox arrow
    0x1002800, 0xffffffff,   // ListBox background
    0x1002810, 0xb2808080,   // ListBox outline
    0x1002820, 0xff000000,   // ListBox text
    0x1001200, 0x00000000,   // Slider background
    0x1001300, 0xffffa800,   // Slider thumb
    0x1001310, 0x7f0f1800,   // Slider track
    0x1001311, 0x7f0000ff,   // Slider rotary fill
    0x1001312, 0x66000000,   // Slider rotary outline
    0x1001400, 0xff000000,   // Slider text box text
    0x1001500, 0xffa50000,   // Slider text box background
    0x1001600, 0x401111ee,   // Slider text box highlight
    0x1001700, 0xb2808080,   // Slider text box outline
    0x1001800, 0xffededed,   // AlertWindow background
    0x1001810, 0xff000000,   // AlertWindow text
    0x1001820, 0xff666666,   // AlertWindow outline
    0x1001900, 0xffeeeeee,   // ProgressBar background
    0x1001a00, 0xffaaaaee,   // ProgressBar foreground
    0x1001b00, 0xffeeeebb,   // TooltipWindow background
    0x1001c00, 0xff000000,   // TooltipWindow text
    0x1001c10, 0x4c000000,   // TooltipWindow outline
    0x1003200, 0xfff6f8f9,   // Toolbar background
    0x1003210, 0x4c000000,   // Toolbar separator
    0x1003220, 0x4c0000ff,   // Toolbar button mouse-over background
    0x1003230, 0x800000ff,   // Toolbar button mouse-down background
    0x1003240, 0xff000000,   // Toolbar label text
    0x1003250, 0xffff0000,   // Toolbar editing-mode outline
    0x1001f00, 0xcc1111ee,   // HyperlinkButton text
    0x1005400, 0x66000000,   // GroupComponent outline
    0x1005410, 0xff000000,   // GroupComponent text
    0x1000540, 0x401111ee,   // DirectoryContentsDisplayComponent highlight
    0x1000541, 0xff000000,   // DirectoryContentsDisplayComponent text
    0x1000440, 0x66dddddd,   // LassoComponent fill
    0x1000441, 0x99111111,   // LassoComponent outline
    0x1004100, 0xffffffff,   // FileSearchPathListComponent background
};

namespace {

// Bits tested against the columnFlags passed to drawTableHeaderColumn: one for an ascending sort
// arrow, one for descending.
constexpr int kTableHeaderSortedForwards = 0x20;
constexpr int kTableHeaderSortedBackwards = 0x40;

// Channel c scaled by k and truncated, as the template tinting defines it.
juce::uint8 scaledChannel(juce::uint8 c, float k) noexcept
{
    // Goes through int so the product truncates rather than rounds: c 200 and k 0.5 give 100, c
    // 255 and k 0.6 give 153. Callers pass k no greater than 1, so the result fits a byte.
    return static_cast<juce::uint8>(static_cast<int>(static_cast<float>(c) * k));
}

}   // namespace

//==============================================================================
juce::Colour createBaseColour(juce::Colour colour, bool hasFocus, bool isMouseOver, bool isButtonDown) noexcept
{
    // Focus raises saturation by 1.3 and lack of focus lowers it by 0.9. A pressed button takes
    // the stronger contrast even when the mouse is also over it, because that case is tested
    // first.
    const juce::Colour base = colour.withMultipliedSaturation(hasFocus ? 1.3f : 0.9f);
    if (isButtonDown)
        return base.contrasting(0.2f);
    if (isMouseOver)
        return base.contrasting(0.1f);
    return base;
}

// Traces the rectangle clockwise from the top-left, giving each corner either a quarter arc of
// radius cornerSize or a sharp point. The caller keeps cornerSize within half the width and
// height. The path is cleared first, so an existing path can be reused.
void createRoundedPath(juce::Path& path, bool curveTopLeft, bool curveTopRight, bool curveBottomLeft,
                       bool curveBottomRight, float x, float y, float w, float h, float cornerSize)
{
    const float c = cornerSize;
    // Example: corner 3 at x 0 gives a 6 by 6 square at 0,0, and its arc runs from (0, 3) to (3,
    // 0).
    const float d = 2.0f * c;   // each arc is a quarter of the ellipse in a 2c square
    const float right = x + w;
    const float bottom = y + h;
    constexpr float quarter = juce::MathConstants<float>::halfPi;

    path.clear();
    // Angles follow the framework's convention, measured clockwise from twelve o'clock, so 3 to 4
    // quarters sweeps from the left edge up to the top edge.
    if (curveTopLeft)
    {
        path.startNewSubPath(x, y + c);
        path.addArc(x, y, d, d, 3.0f * quarter, 4.0f * quarter);
    }
    else
    {
        path.startNewSubPath(x, y);
    }
    if (curveTopRight)
    {
        path.lineTo(right - c, y);
        path.addArc(right - d, y, d, d, 0.0f, quarter);
    }
    else
    {
        path.lineTo(right, y);
    }
    if (curveBottomRight)
    {
        path.lineTo(right, bottom - c);
        path.addArc(right - d, bottom - d, d, d, quarter, 2.0f * quarter);
    }
    else
    {
        path.lineTo(right, bottom);
    }
    if (curveBottomLeft)
    {
        path.lineTo(x + c, bottom);
        path.addArc(x, bottom - d, d, d, 2.0f * quarter, 3.0f * quarter);
    }
    else
    {
        path.lineTo(x, bottom);
    }
    // Closing joins the bottom-left corner back to the start, so the left side needs no explicit
    // line.
    path.closeSubPath();
}

//==============================================================================
QLLookAndFeel::QLLookAndFeel(const std::uint32_t* pairs, int count)
{
    // Colours from the given pairs are applied over whatever the base class already sets; a null
    // array leaves those defaults.
    setColoursFromArray(pairs, count);
}

QLLookAndFeel::~QLLookAndFeel()
{
    // An instance still recorded as a default is removed here, so the framework's default is never
    // left pointing at a destroyed object.
    releaseDefault();
}

namespace {

// The instances made default, oldest first, and the default the first one replaced. Several
// plug-in windows may be open in one host process, each with its own look-and-feel.
struct DefaultLookAndFeels
{
    // Newest last. releaseDefault picks the back entry as the next default while any remain.
    std::vector<QLLookAndFeel*> instances;
    // A weak reference, so if the earlier default is destroyed while this family holds the role,
    // get() yields null rather than a dangling pointer.
    juce::WeakReference<juce::LookAndFeel> replaced;
};

// Function-local static, built on first use and shared by every instance in the process.
DefaultLookAndFeels& defaultLookAndFeels()
{
    static DefaultLookAndFeels defaults;
    return defaults;
}

}   // namespace

// The replaced default is captured only when the first instance registers; later calls must not
// record a sibling as the default to restore.
void QLLookAndFeel::makeDefault()
{
    DefaultLookAndFeels& defaults = defaultLookAndFeels();
    if (defaults.instances.empty())
        defaults.replaced = &juce::LookAndFeel::getDefaultLookAndFeel();
    // Removing any existing entry first means calling makeDefault twice moves the instance to the
    // back instead of listing it twice.
    defaults.instances.erase(std::remove(defaults.instances.begin(), defaults.instances.end(), this),
                             defaults.instances.end());
    defaults.instances.push_back(this);
    juce::LookAndFeel::setDefaultLookAndFeel(this);
}

// Undoes makeDefault for this instance. An instance that never registered, or has already
// released, returns without touching the framework's default.
void QLLookAndFeel::releaseDefault()
{
    DefaultLookAndFeels& defaults = defaultLookAndFeels();
    const auto found = std::find(defaults.instances.begin(), defaults.instances.end(), this);
    if (found == defaults.instances.end())
        return;
    defaults.instances.erase(found);
    // Only the default this family set is handed on; one set by someone else since stays.
    const bool isDefault = &juce::LookAndFeel::getDefaultLookAndFeel() == this;
    // While siblings remain, the newest of them takes over, but only if this instance actually
    // held the role.
    if (!defaults.instances.empty())
    {
        if (isDefault)
            juce::LookAndFeel::setDefaultLookAndFeel(defaults.instances.back());
        return;
    }
    // The last instance out clears the saved default whether or not it restores it, so a later
    // first makeDefault records afresh.
    juce::LookAndFeel* const previous = defaults.replaced.get();
    defaults.replaced = nullptr;
    if (isDefault)
        juce::LookAndFeel::setDefaultLookAndFeel(previous);
}

// count is the number of uint32 entries, not the number of pairs. An odd count drops the last
// entry: count 5 sets pairs 0-1 and 2-3 and ignores entry 4, and a count below 2 sets nothing.
void QLLookAndFeel::setColoursFromArray(const std::uint32_t* pairs, int count)
{
    if (pairs == nullptr)
        return;
    for (int i = 0; i + 1 < count; i += 2)
        ql_setColour(static_cast<int>(pairs[i]), juce::Colour(pairs[i + 1]));
}

// Every colour this class loads passes through here, from the pair array and from the colour map
// alike.
void QLLookAndFeel::ql_setColour(int id, const juce::Colour& colour)
{
    setColour(id, colour);
}

// Entries are applied in the order ql_readColourMap returns them, so a later entry for the same id
// replaces an earlier one.
void QLLookAndFeel::setXmlDesc(QLSmartPtr<QLXmlElement> desc)
{
    for (const QLColourMapEntry& entry : ql_readColourMap(desc))
        ql_setColour(static_cast<int>(entry.colourId), juce::Colour(entry.red, entry.green, entry.blue, entry.alpha));
}

// An empty lookup or an empty stored value leaves the current colours untouched, so the built-in
// table stays in force.
void QLLookAndFeel::applyColourMapFromSettings(const QLSettingsLookup& settings)
{
    if (!settings)
        return;
    const juce::String text = settings(QLAppPersistentProps::kCustomLookAndFeel);
    if (text.isEmpty())
        return;
    // The raw UTF-8 bytes and their byte count are handed on together, so the length comes from
    // the string's own size.
    const char* bytes = text.toRawUTF8();
    setXmlDesc(QLSmartPtr<QLXmlElement>(new QLXmlElement(bytes, text.getNumBytesAsUTF8())));
}

// Recolours a copy and leaves the source image unchanged. A grey pixel takes the body colour, a
// pixel whose green equals its blue but whose red differs takes the accent, and any other keeps
// its own colour. Each result is then darkened by the source red over 255 with the source alpha
// kept, so (128, 0, 0) becomes the accent at about half strength and (100, 200, 50) becomes (39,
// 78, 19). An invalid image gives a null image.
juce::Image QLLookAndFeel::getColorizedBWR(const juce::Image& image, juce::Colour accent, juce::Colour body)
{
    if (!image.isValid())
        return {};
    // Converting to ARGB ensures the BitmapData below has an alpha channel to carry the source
    // alpha into.
    juce::Image tinted = image.getFormat() == juce::Image::ARGB ? image.createCopy()
                                                                : image.convertedToFormat(juce::Image::ARGB);
    juce::Image::BitmapData pixels(tinted, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const juce::Colour source = pixels.getPixelColour(x, y);
            const juce::uint8 r = source.getRed();
            const juce::uint8 g = source.getGreen();
            const juce::uint8 b = source.getBlue();
            juce::Colour tint = source;
            if (r == g && g == b)
                tint = body;
            else if (g == b)
                tint = accent;
            // Red is the brightness for every class of pixel, including the ones that keep their
            // own colour.
            const float k = static_cast<float>(r) / 255.0f;
            pixels.setPixelColour(x, y, juce::Colour(scaledChannel(tint.getRed(), k), scaledChannel(tint.getGreen(), k), scaledChannel(tint.getBlue(), k), source.getAlpha()));
        }
    }
    return tinted;
}

//==============================================================================
void QLLookAndFeel::drawGlassLozenge(juce::Graphics& g, float x, float y, float width, float height,
                                     const juce::Colour& colour, float outlineThickness, float cornerSize,
                                     bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom) noexcept
{
    // Too small to fit its own outline; nothing is drawn.
    if (width <= outlineThickness || height <= outlineThickness)
        return;

    const int intX = static_cast<int>(x);
    const int intY = static_cast<int>(y);
    const int intW = static_cast<int>(width);
    const int intH = static_cast<int>(height);

    // A negative corner size means fully rounded ends: half the smaller side, so a 40 by 20
    // lozenge gets corner 10.
    const float cs = cornerSize < 0 ? std::min(width * 0.5f, height * 0.5f) : cornerSize;
    // Sets how far the end shading reaches inward. Height 20 with corner 10 gives 15 + 0 = 15,
    // while a smaller corner lengthens it.
    const float edgeBlurRadius = height * 0.75f + (height - cs * 2.0f);
    const int intEdge = static_cast<int>(edgeBlurRadius);

    juce::Path outline;
    // A corner is rounded only when neither side meeting at it is flat, and the highlight below
    // repeats this rule.
    createRoundedPath(outline, !(flatOnLeft || flatOnTop), !(flatOnRight || flatOnTop), !(flatOnLeft || flatOnBottom),
                      !(flatOnRight || flatOnBottom), x, y, width, height, cs);

    {
        // The body shades vertically: darker at both edges, faded to 30% alpha just inside them
        // and at full colour at 0.4 of the height.
        juce::ColourGradient cg(colour.darker(0.2f), 0, y, colour.darker(0.2f), 0, y + height, false);
        cg.addColour(0.03, colour.withMultipliedAlpha(0.3f));
        cg.addColour(0.4, colour);
        cg.addColour(0.97, colour.withMultipliedAlpha(0.3f));
        g.setGradientFill(cg);
        g.fillPath(outline);
    }

    // A radial gradient centred one blur radius in from the left end, reaching the darkened colour
    // at the left edge.
    juce::ColourGradient cg(juce::Colours::transparentBlack, x + edgeBlurRadius, y + height * 0.5f, colour.darker(0.2f),
                            x, y + height * 0.5f, true);
    // The stops keep the shading clear until near the edge. With radius 15 and corner 10 it stays
    // transparent to 0.667 and reaches 30% darkened by 0.833. jlimit keeps the stops inside 0 to 1
    // when the corner is large against the radius.
    cg.addColour(juce::jlimit(0.0, 1.0, 1.0 - (cs * 0.5f) / edgeBlurRadius), juce::Colours::transparentBlack);
    cg.addColour(juce::jlimit(0.0, 1.0, 1.0 - (cs * 0.25f) / edgeBlurRadius),
                 colour.darker(0.2f).withMultipliedAlpha(0.3f));

    // End shading is drawn only on an end whose left, top and bottom are all rounded, clipped to a
    // strip one blur radius wide.
    if (!(flatOnLeft || flatOnTop || flatOnBottom))
    {
        juce::Graphics::ScopedSaveState state(g);
        g.setGradientFill(cg);
        g.reduceClipRegion(intX, intY, intEdge, intH);
        g.fillPath(outline);
    }

    if (!(flatOnRight || flatOnTop || flatOnBottom))
    {
        // The same gradient is moved to the right end, so the left end must be drawn first. The
        // extra 2 px in the clip width covers what the int truncation of x and width can lose.
        cg.point1.setX(x + width - edgeBlurRadius);
        cg.point2.setX(x + width);
        juce::Graphics::ScopedSaveState state(g);
        g.setGradientFill(cg);
        g.reduceClipRegion(intX + intW - intEdge, intY, 2 + intEdge, intH);
        g.fillPath(outline);
    }

    {
        // The highlight is pulled in from the rounded ends by 0.4 of the corner size, so it sits
        // inside the curve.
        const float leftIndent = (flatOnTop || flatOnLeft) ? 0.0f : cs * 0.4f;
        const float rightIndent = (flatOnTop || flatOnRight) ? 0.0f : cs * 0.4f;
        juce::Path highlight;
        createRoundedPath(highlight, !(flatOnLeft || flatOnTop), !(flatOnRight || flatOnTop),
                          !(flatOnLeft || flatOnBottom), !(flatOnRight || flatOnBottom), x + leftIndent, y + cs * 0.1f,
                          width - (leftIndent + rightIndent), height * 0.4f, cs * 0.4f);
        // brighter(10) pushes the colour close to white at the top, fading to clear by 0.4 of the
        // height.
        g.setGradientFill(juce::ColourGradient(colour.brighter(10.0f), 0, y + height * 0.06f,
                                               juce::Colours::transparentWhite, 0, y + height * 0.4f, false));
        g.fillPath(highlight);
    }

    // The outline is stroked last so it sits above every fill.
    g.setColour(colour.darker().withMultipliedAlpha(1.5f));
    g.strokePath(outline, juce::PathStrokeType(outlineThickness));
}

void QLLookAndFeel::drawGlassSphere(juce::Graphics& g, float x, float y, float diameter, const juce::Colour& colour,
                                    float outlineThickness) noexcept
{
    // Uses LookAndFeel_V2's sphere unchanged. drawLinearSlider reaches it through this class's own
    // member.
    juce::LookAndFeel_V2::drawGlassSphere(g, x, y, diameter, colour, outlineThickness);
}

void QLLookAndFeel::drawGlassPointer(juce::Graphics& g, float x, float y, float diameter, const juce::Colour& colour,
                                     float outlineThickness, int direction) noexcept
{
    // Uses LookAndFeel_V2's pointer unchanged, as the sphere does.
    juce::LookAndFeel_V2::drawGlassPointer(g, x, y, diameter, colour, outlineThickness, direction);
}

void QLLookAndFeel::drawShinyButtonShape(juce::Graphics& g, float x, float y, float w, float h, float maxCornerSize,
                                         const juce::Colour& baseColour, float strokeWidth, bool flatOnLeft,
                                         bool flatOnRight, bool flatOnTop, bool flatOnBottom) noexcept
{
    // Skipped when the shape is barely wider or taller than its stroke.
    if (w <= strokeWidth * 1.1f || h <= strokeWidth * 1.1f)
        return;

    // The corner is clamped to half of each side, so a small button still gets a valid outline.
    const float cs = std::min({maxCornerSize, w * 0.5f, h * 0.5f});
    juce::Path outline;
    createRoundedPath(outline, !(flatOnLeft || flatOnTop), !(flatOnRight || flatOnTop), !(flatOnLeft || flatOnBottom),
                      !(flatOnRight || flatOnBottom), x, y, w, h, cs);

    // A hard step between 0.5 and 0.51 splits the fill into a whitened upper half and a
    // blue-tinted lower half, giving the shiny look.
    juce::ColourGradient cg(baseColour, 0.0f, y, baseColour.overlaidWith(juce::Colours::blue.withAlpha(0.03f)), 0.0f,
                            y + h, false);
    cg.addColour(0.5, baseColour.overlaidWith(juce::Colours::white.withAlpha(0.2f)));
    cg.addColour(0.51, baseColour.overlaidWith(juce::Colours::blue.withAlpha(0.07f)));
    g.setGradientFill(cg);
    g.fillPath(outline);

    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.strokePath(outline, juce::PathStrokeType(strokeWidth));
}

//==============================================================================
void QLLookAndFeel::drawScrollbarButton(juce::Graphics& g, juce::ScrollBar& scrollbar, int width, int height,
                                        int buttonDirection, bool, bool, bool isButtonDown)
{
    // Direction 0 points the arrow up, 1 right, 2 down and any other value left, as the apex of
    // each triangle shows.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    juce::Path p;
    switch (buttonDirection)
    {
    case 0: p.addTriangle(0.5f * w, 0.2f * h, 0.1f * w, 0.7f * h, 0.9f * w, 0.7f * h); break;
    case 1: p.addTriangle(0.8f * w, 0.5f * h, 0.3f * w, 0.1f * h, 0.3f * w, 0.9f * h); break;
    case 2: p.addTriangle(0.5f * w, 0.8f * h, 0.1f * w, 0.3f * h, 0.9f * w, 0.3f * h); break;
    default: p.addTriangle(0.2f * w, 0.5f * h, 0.7f * w, 0.1f * h, 0.7f * w, 0.9f * h); break;
    }
    const juce::Colour thumb = scrollbar.findColour(juce::ScrollBar::thumbColourId);
    // The arrow uses the thumb colour and shifts it by contrasting while pressed.
    g.setColour(isButtonDown ? thumb.contrasting(0.2f) : thumb);
    g.fillPath(p);
    g.setColour(juce::Colours::black.withAlpha(0.5f));
    g.strokePath(p, juce::PathStrokeType(0.5f));
}

void QLLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                  bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    // A bar thicker than 15 px gets a 1 px track inset and a 2 px thumb inset; a thinner one gets
    // 0 and 1. At width 16 the vertical track is 14 wide with corner 7, and a 40 px thumb becomes
    // 12 by 36.
    const int s = std::min(width, height) > 15 ? 1 : 0;
    const int t = s + 1;
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const float fw = static_cast<float>(width);
    const float fh = static_cast<float>(height);

    juce::Path track;
    const float trackW = static_cast<float>(width - 2 * s);
    const float trackH = static_cast<float>(height - 2 * s);
    // The radius is half the bar's thickness, so both ends of the track are fully round.
    const float trackCorner = (isScrollbarVertical ? trackW : trackH) * 0.5f;
    track.addRoundedRectangle(static_cast<float>(x + s), static_cast<float>(y + s), trackW, trackH, trackCorner);

    juce::Path thumb;
    // With no thumb the path stays empty, and the thumb drawing below is skipped.
    if (thumbSize > 0)
    {
        if (isScrollbarVertical)
        {
            const float thumbW = static_cast<float>(width - 2 * t);
            thumb.addRoundedRectangle(static_cast<float>(x + t), static_cast<float>(thumbStartPosition + t), thumbW,
                                      static_cast<float>(thumbSize - 2 * t), thumbW * 0.5f);
        }
        else
        {
            const float thumbH = static_cast<float>(height - 2 * t);
            thumb.addRoundedRectangle(static_cast<float>(thumbStartPosition + t), static_cast<float>(y + t),
                                      static_cast<float>(thumbSize - 2 * t), thumbH, thumbH * 0.5f);
        }
    }

    const juce::Colour thumbColour = scrollbar.findColour(juce::ScrollBar::thumbColourId);
    const juce::Colour trackColour = scrollbar.findColour(kTrackColourId);
    // The track blends from a darkened thumb colour to a darkened track colour across 0.7 of its
    // thickness.
    const juce::Colour trackStart = thumbColour.overlaidWith(juce::Colours::black.withAlpha(0.27f));
    const juce::Colour trackEnd = trackColour.overlaidWith(juce::Colours::black.withAlpha(0.1f));

    // Gradients run across the bar; the shading spans from 0.6 of its cross size to the far edge.
    juce::Point<float> across0, across1, shade0, shade1;
    juce::Rectangle<int> farHalf;
    if (isScrollbarVertical)
    {
        across0 = {fx, 0.0f};
        across1 = {fx + fw * 0.7f, 0.0f};
        shade0 = {fx + fw * 0.6f, 0.0f};
        shade1 = {fx + fw, 0.0f};
        // Integer halving gives the odd pixel to the far half: width 15 starts at x + 7 and spans
        // 8.
        farHalf = {x + width / 2, y, width - width / 2, height};
    }
    else
    {
        across0 = {0.0f, fy};
        across1 = {0.0f, fy + fh * 0.7f};
        shade0 = {0.0f, fy + fh * 0.6f};
        shade1 = {0.0f, fy + fh};
        farHalf = {x, y + height / 2, width, height - height / 2};
    }

    g.setGradientFill(juce::ColourGradient(trackStart, across0, trackEnd, across1, false));
    g.fillPath(track);
    // A second pass darkens the far 0.4 of the track's thickness.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.0f), shade0,
                                           juce::Colours::black.withAlpha(0.1f), shade1, false));
    g.fillPath(track);

    if (!thumb.isEmpty())
    {
        g.setColour(thumbColour);
        g.fillPath(thumb);
        {
            // The thumb's shade is confined to its far half, so the near half keeps its flat
            // colour.
            juce::Graphics::ScopedSaveState state(g);
            g.reduceClipRegion(farHalf);
            g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.05f), shade0,
                                                   juce::Colours::black.withAlpha(0.0f), shade1, false));
            g.fillPath(thumb);
        }
        g.setColour(juce::Colours::black.withAlpha(0.3f));
        g.strokePath(thumb, juce::PathStrokeType(0.4f));
    }
}

juce::ImageEffectFilter* QLLookAndFeel::getScrollbarEffect()
{
    // No image effect is applied to scrollbars.
    return nullptr;
}

void QLLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                         bool isMouseOver, bool isButtonDown)
{
    const bool enabled = button.isEnabled();
    // The inset is 0.2 when disabled, 0.6 while hovered or pressed and 0.35 otherwise. A side
    // joined to another button uses 0.1 instead, so neighbours nearly meet.
    const float d = !enabled ? 0.2f : ((isMouseOver || isButtonDown) ? 0.6f : 0.35f);
    constexpr float connected = 0.1f;
    const float left = button.isConnectedOnLeft() ? connected : d;
    const float right = button.isConnectedOnRight() ? connected : d;
    const float top = button.isConnectedOnTop() ? connected : d;
    const float bottom = button.isConnectedOnBottom() ? connected : d;
    const juce::Rectangle<float> area(left, top, static_cast<float>(button.getWidth()) - left - right,
                                      static_cast<float>(button.getHeight()) - top - bottom);

    // A button left at the default text-button colour takes the plug-in's accent instead.
    const juce::Colour colour = backgroundColour == findColour(juce::TextButton::buttonColourId)
                                    ? findColour(kAccentColourId)
                                    : backgroundColour;
    // Focus counts when a child holds it too. A disabled button is drawn at half alpha.
    const juce::Colour base = createBaseColour(colour, button.hasKeyboardFocus(true), isMouseOver, isButtonDown)
                                  .withMultipliedAlpha(enabled ? 1.0f : 0.5f);
    g.setColour(base);
    g.fillRoundedRectangle(area, 3.0f);
    // The 2 px outline is the fill colour contrasted halfway, so it shows on light and dark fills
    // alike.
    g.setColour(base.contrasting(0.5f));
    g.drawRoundedRectangle(area, 3.0f, 2.0f);
}

void QLLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // Every third row gets a 1 px tinted stripe: a 10 px menu stripes rows 0, 3, 6 and 9. The
    // border uses the menu text colour at 60%.
    const juce::Colour background = findColour(kPopupMenuColourId);
    g.fillAll(background);
    g.setColour(background.overlaidWith(juce::Colours::lightblue.withAlpha(0.17f)));
    for (int y = 0; y < height; y += 3)
        g.fillRect(0, y, width, 1);
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.6f));
    g.drawRect(0, 0, width, height);
}

void QLLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool,
                                          juce::MenuBarComponent& menuBar)
{
    // When enabled, the shiny shape extends 4 px past each side, with all sides flat and corner 0,
    // so only the top and bottom edges of its outline show.
    const juce::Colour base = menuBar.findColour(kPanelColourId).withMultipliedSaturation(0.9f);
    if (menuBar.isEnabled())
        drawShinyButtonShape(g, -4.0f, 0.0f, static_cast<float>(width) + 8.0f, static_cast<float>(height), 0.0f, base,
                             0.4f, true, true, true, true);
    else
        g.fillAll(base);
}

void QLLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                                 int buttonW, int buttonH, juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();
    // The outline takes the text-button colour while the box is enabled and focused, and the
    // outline colour otherwise.
    g.fillAll(box.findColour(juce::ComboBox::backgroundColourId));
    g.setColour(enabled && box.hasKeyboardFocus(false) ? box.findColour(juce::TextButton::buttonColourId)
                                                       : box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 4.0f, 2.0f);

    // One value serves as both the lozenge's inset and its outline thickness: 0.3 when disabled,
    // 1.2 when pressed, 0.5 otherwise.
    const float o = !enabled ? 0.3f : (isButtonDown ? 1.2f : 0.5f);
    const float bx = static_cast<float>(buttonX);
    const float by = static_cast<float>(buttonY);
    const float bw = static_cast<float>(buttonW);
    const float bh = static_cast<float>(buttonH);
    const juce::Colour base = createBaseColour(box.findColour(juce::ComboBox::buttonColourId),
                                               box.hasKeyboardFocus(true), false, isButtonDown)
                                  .withMultipliedAlpha(enabled ? 1.0f : 0.5f);
    // With all four sides flat the lozenge has square corners and skips its end shading. The -1
    // corner size still sets its blur stops and highlight height.
    drawGlassLozenge(g, bx + o, by + o, bw - 2.0f * o, bh - 2.0f * o, base, o, -1.0f, true, true, true, true);

    if (enabled)
    {
        juce::Path arrows;
        // Two triangles centred on the button, one pointing up and one pointing down, drawn only
        // when enabled.
        arrows.addTriangle(bx + 0.5f * bw, by + 0.25f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw,
                           by + 0.45f * bh);
        arrows.addTriangle(bx + 0.5f * bw, by + 0.75f * bh, bx + 0.7f * bw, by + 0.55f * bh, bx + 0.3f * bw,
                           by + 0.55f * bh);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.fillPath(arrows);
    }
}

int QLLookAndFeel::getSliderThumbRadius(juce::Slider& slider)
{
    // At most 7 and never more than half the slider's height or width: a 200 by 10 slider gets 5.
    return std::min({7, slider.getHeight() / 2, slider.getWidth() / 2});
}

void QLLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                     juce::Slider& slider)
{
    g.fillAll(slider.findColour(juce::Slider::backgroundColourId));

    const bool enabled = slider.isEnabled();
    const bool horizontal = slider.isHorizontal();
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    // The position as a fraction of the length, capped at 1. Horizontally x is subtracted first: x
    // 10, width 100 and position 60 give 0.5. Vertically the position is divided by the height
    // alone.
    const float p = horizontal ? std::min(1.0f, (sliderPos - fx) / static_cast<float>(width))
                               : std::min(1.0f, sliderPos / static_cast<float>(height));
    // Without a text box the whole component is used from its origin; otherwise the given area is
    // used.
    const bool noTextBox = slider.getTextBoxPosition() == juce::Slider::NoTextBox;
    const float x0 = noTextBox ? 0.0f : fx;
    const float W = static_cast<float>(noTextBox ? slider.getWidth() : width);
    const float H = static_cast<float>(noTextBox ? slider.getHeight() : height);

    // The bar style fills up to the position in the opaque thumb colour and draws nothing more.
    if (style == juce::Slider::LinearBar)
    {
        g.setColour(slider.findColour(kThumbColourId).withAlpha(1.0f));
        g.fillRoundedRectangle(fx, fy, p * W - fx, H, 2.0f);
        return;
    }

    const float r = static_cast<float>(getSliderThumbRadius(slider));
    const float alpha = enabled ? 1.0f : 0.2f;
    const juce::Colour fill = slider.findColour(kFillColourId).withAlpha(alpha);
    const juce::Colour track = slider.findColour(kTrackColourId).withAlpha(alpha);

    float L = 0.0f;
    juce::Path second;
    if (horizontal)
    {
        // The split point, kept half a thumb from each end: W 100, r 7 and p 0.5 give 50, while p
        // 0 gives 3.5 and p 1 gives 96.5.
        L = (W - r) * p + r * 0.5f;
        const float c = fy + H * 0.5f - r * 0.5f;
        juce::Path first;
        first.addRoundedRectangle(x0, 0.0f, L, H, 1.0f);
        // The filled part grades from the fill colour at the left to the track colour beyond the
        // right end; the rest is plain track.
        g.setGradientFill(juce::ColourGradient(track, W + r, c + r, fill, 0.0f, c, false));
        g.fillPath(first);
        second.addRoundedRectangle(x0 + L, 0.0f, W - L, H, 1.0f);
        g.setColour(track);
        g.fillPath(second);
    }
    else
    {
        // The same split vertically: the upper part is plain track and the lower part carries the
        // gradient.
        L = (H - r) * p + r * 0.5f;
        g.setColour(track);
        g.fillRect(juce::Rectangle<float>(x0, fy, W, L));
        second.addRectangle(x0, L, W, H - L);
        // The lower part's gradient starts at row 0, with or without a text box.
        g.setGradientFill(juce::ColourGradient(track, 0.0f, 0.0f, fill, 0.0f, H, false));
        g.fillPath(second);
    }
    // Only the second part gets the thin outline.
    g.setColour(juce::Colours::black.withAlpha(0.3f));
    g.strokePath(second, juce::PathStrokeType(0.5f));

    // The vertical bar style stops after the track and draws no thumb.
    if (style == juce::Slider::LinearBarVertical)
        return;

    // The thumb colour is forced opaque, and focus, hover and press count only while the slider is
    // enabled.
    const juce::Colour k = createBaseColour(slider.findColour(kThumbColourId).withAlpha(1.0f),
                                            slider.hasKeyboardFocus(false) && enabled,
                                            slider.isMouseOverOrDragging() && enabled,
                                            slider.isMouseButtonDown() && enabled);

    // The plain linear styles get a rounded bar r wide, centred on the split point.
    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearVertical)
    {
        const juce::Rectangle<float> thumb = horizontal ? juce::Rectangle<float>(x0 + L - r * 0.5f, fy, r, H)
                                                        : juce::Rectangle<float>(x0, L - r * 0.5f, W, r);
        g.setColour(k);
        g.fillRoundedRectangle(thumb, 2.0f);
        g.setColour(k.contrasting(0.8f));
        g.drawRoundedRectangle(thumb, 2.0f, 2.0f);
        return;
    }

    // The remaining styles get glass pointers at the min and max positions, plus a sphere for the
    // three-value styles; the outlines thin when disabled.
    const float thickness = enabled ? 0.8f : 0.3f;
    const bool threeValue = style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
    if (horizontal)
    {
        // The sphere's place follows the track width, as for the other horizontal shapes.
        if (threeValue)
            drawGlassSphere(g, p * W - r, fy + H * 0.5f - r, 2.0f * r, k, thickness);
        drawGlassPointer(g, minSliderPos - std::min(0.4f * H, r), std::max(0.0f, fy + H * 0.5f - 2.0f * r), 2.0f * r,
                         k, thickness, 2);
        drawGlassPointer(g, maxSliderPos - r, std::min(fy + H * 0.5f, fy + H - 2.0f * r), 2.0f * r, k, thickness, 4);
    }
    else
    {
        // The vertical sphere's top is p x W - r, the track width as the horizontal one uses.
        if (threeValue)
            drawGlassSphere(g, x0 + W * 0.5f - r, p * W - r, 2.0f * r, k, thickness);
        drawGlassPointer(g, std::max(0.0f, x0 + W * 0.5f - 2.0f * r), minSliderPos - r, 2.0f * r, k, thickness, 1);
        drawGlassPointer(g, std::min(x0 + W * 0.5f, fx + W - 2.0f * r), maxSliderPos - std::min(0.4f * W, r), 2.0f * r,
                         k, thickness, 3);
    }
}

void QLLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const float alpha = slider.isEnabled() ? 1.0f : 0.2f;
    const juce::Colour dot = slider.findColour(kThumbColourId);
    const juce::Colour fill = slider.findColour(kFillColourId).withAlpha(alpha);
    const juce::Colour ring = slider.findColour(kTrackColourId).withAlpha(alpha);

    // The radius is half the smaller side less 2 px, and the inner disc is inset by t, a fifth of
    // it. A 60 by 60 knob gives R 28 and t 5.6.
    const float R = static_cast<float>(std::min(width / 2, height / 2) - 2);
    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    // sliderPos is used as a 0 to 1 proportion, which the angle, the brightness below and the dot
    // all rely on.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float t = 0.2f * R;

    // Knobs with a radius of 13 px or more get a disc whose brightness follows the value, inside a
    // ring spanning the whole rotary range. Smaller knobs are a plain ring-coloured disc.
    if (R >= 13.0f)
    {
        g.setColour(fill.withBrightness(sliderPos));
        g.fillEllipse(cx - (R - t), cy - (R - t), (R - t) * 2.0f, (R - t) * 2.0f);
        juce::Path ringPath;
        ringPath.addPieSegment(cx - R, cy - R, 2.0f * R, 2.0f * R, rotaryStartAngle, rotaryEndAngle, 0.6f);
        g.setColour(ring);
        g.fillPath(ringPath);
    }
    else
    {
        g.setColour(ring);
        g.fillEllipse(cx - R, cy - R, 2.0f * R, 2.0f * R);
    }

    // The dot is laid out at the top of a circle centred on the origin, then rotated by the
    // value's angle and moved to the knob centre. At R 28 it spans 9.52 px just inside the rim.
    const float s = 1.7f * t;
    juce::Path dotPath;
    dotPath.addEllipse(-s, -R, s, s);
    g.setColour(dot);
    g.fillPath(dotPath, juce::AffineTransform::rotation(angle).translated(cx, cy));
}

juce::Label* QLLookAndFeel::createSliderTextBox(juce::Slider&)
{
    // Returned as a new raw pointer for the framework to own. The TextEditor ids are set on the
    // label as well, for its edit field.
    auto* label = new juce::Label("n", {});
    label->setJustificationType(juce::Justification::centred);
    const juce::Colour outline = findColour(kOutlineColourId);
    label->setColour(juce::Label::textColourId, juce::Colours::black);
    label->setColour(juce::Label::backgroundColourId, juce::Colours::white);
    label->setColour(juce::Label::outlineColourId, outline);
    label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
    label->setColour(juce::TextEditor::outlineColourId, outline);
    return label;
}

void QLLookAndFeel::drawCornerResizer(juce::Graphics& g, int w, int h, bool, bool)
{
    const float fw = static_cast<float>(w);
    const float fh = static_cast<float>(h);
    // The line thickness is 7.5% of the smaller side: 1.5 at 20 by 20.
    const float l = 0.075f * std::min(fw, fh);
    // Steps 0, 0.3, 0.6 and 0.9 give four pairs. Each pair is a light line and a dark line offset
    // by the thickness, running from the bottom edge to the right edge and ending 1 px past both.
    for (float i = 0.0f; i < 1.0f; i += 0.3f)
    {
        g.setColour(juce::Colours::lightgrey);
        g.drawLine(fw * i, fh + 1.0f, fw + 1.0f, fh * i, l);
        g.setColour(juce::Colours::darkgrey);
        g.drawLine(fw * i + l, fh + 1.0f, fw + 1.0f, fh * i + l, l);
    }
}

void QLLookAndFeel::positionDocumentWindowButtons(juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                  int titleBarH, juce::Button* minimiseButton,
                                                  juce::Button* maximiseButton, juce::Button* closeButton,
                                                  bool positionTitleBarButtonsOnLeft)
{
    // A button is the title height less an eighth: 24 gives 21. On the right the row starts a
    // quarter button in from the edge.
    const int bw = titleBarH - titleBarH / 8;
    int x = positionTitleBarButtonsOnLeft ? titleBarX + 4 : titleBarX + titleBarW - bw - bw / 4;

    if (closeButton != nullptr)
    {
        closeButton->setBounds(x, titleBarY, bw, titleBarH);
        // Moving right-to-left, the close button is followed by a quarter-button gap. Moving
        // left-to-right there is none.
        x += positionTitleBarButtonsOnLeft ? bw : -(bw + bw / 4);
    }
    if (positionTitleBarButtonsOnLeft)
        std::swap(minimiseButton, maximiseButton);
    // A missing button takes no slot, so the next one moves into its place.
    if (maximiseButton != nullptr)
    {
        maximiseButton->setBounds(x, titleBarY, bw, titleBarH);
        x += positionTitleBarButtonsOnLeft ? bw : -bw;
    }
    if (minimiseButton != nullptr)
        minimiseButton->setBounds(x, titleBarY, bw, titleBarH);
}

void QLLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                          const juce::String& columnName, int, int width, int height, bool isMouseOver,
                                          bool isMouseDown, int columnFlags)
{
    // Hover or press switches the cell to the selection colour; otherwise it uses the panel
    // colour. Text and arrow use its full contrast.
    const juce::Colour background = header.findColour(isMouseOver || isMouseDown ? kSelectionColourId : kPanelColourId);
    g.fillAll(background);
    const juce::Colour ink = background.contrasting(1.0f);
    g.setColour(ink);

    const float h = static_cast<float>(height);
    float e = static_cast<float>(width - 4);
    // The arrow is half the height wide, with its left edge 1.25 arrow widths before the right
    // limit. Ascending points up (apex at 0.35 of the height) and descending points down. At
    // height 20 and width 100 the arrow starts at 83.5 and the text gets 79 px.
    if ((columnFlags & (kTableHeaderSortedForwards | kTableHeaderSortedBackwards)) != 0)
    {
        const float a = h * 0.5f;
        const float ax = e - 1.25f * a;
        const float top = h * ((columnFlags & kTableHeaderSortedForwards) != 0 ? 0.35f : 0.65f);
        const float bottom = h - top;
        juce::Path arrow;
        arrow.addTriangle(ax, bottom, ax + a * 0.5f, top, ax + a, bottom);
        g.fillPath(arrow);
        e = ax;
    }

    g.setFont(juce::Font(h * 0.5f, juce::Font::bold));
    const int textRight = static_cast<int>(e);
    // The text runs from 4 px to the arrow or right limit on one line, kept at least 1 px wide and
    // high so a narrow column still gets a valid box.
    g.drawFittedText(columnName, 4, 0, std::max(1, textRight - 4), std::max(1, height),
                     juce::Justification::centredLeft, 1);
}

}   // namespace quorlane
