/*
 * Draws the main window's background into one ARGB image of the requested size. It paints a
 * diagonal gradient, then fills and outlines the panels and the two shapes built from the layout,
 * then adds shadows, section titles, slider captions, the picture, the logo and the meter
 * backdrops. Last it draws each knob's name label bent onto a ring around its knob. The ring's
 * height and the names' angle depend on the knob count. ql_getConcentricWrappedImage does the
 * bending: it adds up supersampled source pixels into cells, then divides each cell's sums by the
 * sample count.
 */
#include "plugin/LumivaneBackground.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/QLNumeric.h"

namespace quorlane {

namespace {

// Shared by the two built paths and the rounded tabs and panel, so all their corners match.
constexpr float kCornerRadius = 6.0f;
// Passed as n to the wrap: each label pixel is sampled 6 x 6 = 36 times.
constexpr float kSupersampling = 6.0f;

// Starts at the middle of the logo frame's left edge and runs down to the window's last row (h -
// 1, so the stroke stays inside). It goes across to 5 left of the I/O panel, up to 4 above the
// visualiser, then curves around the logo frame's right side and along its top. It closes with a
// curve whose control point is the window origin.
juce::Path leftShape(const LumivaneBackground::Inputs& in)
{
    const juce::Rectangle<float>& l = in.layout.logoFrame;
    const auto vis = in.layout.visualiserArea.toFloat();
    const float h = static_cast<float>(in.height);
    const float ioX = in.layout.ioPanel.getX();
    juce::Path p;
    p.startNewSubPath(l.getX(), l.getY() + l.getHeight() / 2.0f);
    p.lineTo(l.getX(), h - 1.0f);
    p.lineTo(ioX - 5.0f, h - 1.0f);
    p.lineTo(ioX - 5.0f, vis.getY() - 4.0f);
    p.lineTo(l.getRight() + 35.0f, vis.getY() - 4.0f);
    p.quadraticTo(l.getRight(), l.getBottom() + 6.0f, l.getRight(), l.getY() + l.getHeight() / 2.0f);
    p.quadraticTo(l.getRight(), l.getY() + 4.0f, l.getRight() + 30.0f, l.getY());
    p.lineTo(l.getX() + 20.0f, l.getY());
    p.quadraticTo(0.0f, 0.0f, l.getX(), l.getY() + l.getHeight() / 2.0f);
    p.closeSubPath();
    return p.createPathWithRoundedCorners(kCornerRadius);
}

// The knob panel's rectangle, with the stretch of its top between the MIDI tab and the preset tab
// raised to 2 below the preset tab's top. The rise runs from 4 left of the preset tab to 4 right
// of the MIDI tab.
juce::Path knobPanelShape(const LumivaneBackground::Inputs& in)
{
    const juce::Rectangle<float>& k = in.layout.knobPanel;
    const juce::Rectangle<float>& m = in.layout.midiTab;
    const juce::Rectangle<float>& t = in.layout.presetTab;
    juce::Path p;
    p.startNewSubPath(k.getX(), k.getY());
    p.lineTo(k.getX(), k.getBottom());
    p.lineTo(k.getRight(), k.getBottom());
    p.lineTo(k.getRight(), k.getY());
    p.lineTo(t.getX() - 4.0f, k.getY());
    p.lineTo(t.getX() - 5.0f, t.getY() + 2.0f);
    p.lineTo(m.getRight() + 5.0f, m.getY() + 2.0f);
    p.lineTo(m.getRight() + 4.0f, k.getY());
    p.closeSubPath();
    return p.createPathWithRoundedCorners(kCornerRadius);
}

/** A rounded shadow 3 pixels inside the area's top-left corner, black fading to clear. */
void shadow(juce::Graphics& g, float x, float y, float w, float h, bool horizontal)
{
    // A zero or negative area draws nothing; draw clamps its sizes at 0 for this reason.
    if (w <= 0.0f || h <= 0.0f)
        return;
    const float x0 = x + 3.0f;
    const float y0 = y + 3.0f;
    // The fade runs across the width when horizontal, otherwise down the height.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black, x0, y0, juce::Colours::transparentBlack,
                                           horizontal ? x0 + w : x0, horizontal ? y0 : y0 + h, false));
    g.fillRoundedRectangle(x0, y0, w, h, 5.0f);
}

void title(juce::Graphics& g, const char* text, float x, float y, float w, juce::Justification justification)
{
    g.drawText(text, juce::Rectangle<float>(x, y, w, 14.0f), justification, false);
}

}   // namespace

juce::Image ql_getConcentricWrappedImage(const juce::Image& image, float a, float r, int n)
{
    if (!image.isValid() || n < 1)
        return {};
    const int w = image.getWidth();
    const int h = image.getHeight();
    // The outer radius; the top source row lies on it. For example, r = 25 and h = 17 give 42, a
    // square of side 84, with its centre at 42.
    const float outer = r + static_cast<float>(h);
    const int half = ql_truncToInt32(outer);
    const int side = 2 * half;
    if (half < 1)
        return {};

    std::vector<float> sums(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4u, 0.0f);
    const juce::Image::BitmapData src(image, juce::Image::BitmapData::readOnly);
    const float step = 1.0f / static_cast<float>(n);
    const float centre = outer;
    // v counts source rows from the top, so radius runs from outer (v = 0) down toward r at the
    // bottom row.
    for (int sv = 0; sv < h * n; ++sv)
    {
        const float v = static_cast<float>(sv) * step;
        const int py = std::min(sv / n, h - 1);
        const float radius = outer - v;
        for (int su = 0; su < w * n; ++su)
        {
            const float u = static_cast<float>(su) * step;
            const int px = std::min(su / n, w - 1);
            // The horizontal offset from the label's middle becomes an arc length on the outer
            // circle. With w = 60 and outer = 42, u = 0 gives a - 30/42, about a - 0.71 rad, and u
            // = 30 gives a.
            const float theta = a - (0.5f * static_cast<float>(w) - u) / outer;
            // Cells beyond the square (the circle may reach past 2 x int(R)) land on its edge.
            const int x = std::clamp(ql_truncToInt32(std::sin(theta) * radius + centre), 0, side - 1);
            const int y = std::clamp(ql_truncToInt32(centre - std::cos(theta) * radius), 0, side - 1);
            const juce::Colour c = src.getPixelColour(px, py);
            float* cell = &sums[(static_cast<std::size_t>(y) * static_cast<std::size_t>(side)
                                 + static_cast<std::size_t>(x))
                                * 4u];
            cell[0] += static_cast<float>(c.getRed());
            cell[1] += static_cast<float>(c.getGreen());
            cell[2] += static_cast<float>(c.getBlue());
            cell[3] += static_cast<float>(c.getAlpha());
        }
    }

    juce::Image result(juce::Image::ARGB, side, side, true);
    // The divisor is n x n whatever number of samples landed on the cell. A cell hit fewer times
    // comes out darker and more transparent.
    const float samples = static_cast<float>(n) * static_cast<float>(n);
    const juce::Image::BitmapData dst(result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const float* cell = &sums[(static_cast<std::size_t>(y) * static_cast<std::size_t>(side)
                                       + static_cast<std::size_t>(x))
                                      * 4u];
            // A cell whose alpha sum is 0 stays cleared. This covers a cell no sample reached and
            // a cell that got only fully transparent samples.
            if (cell[3] <= 0.0f)
                continue;
            // Several source pixels may land on one cell: the mean can exceed a channel's range.
            auto channel = [&](int i) {
                return static_cast<juce::uint8>(ql_clampToInt32(cell[i] / samples, 0, 255, 0));
            };
            dst.setPixelColour(x, y, juce::Colour(channel(0), channel(1), channel(2), channel(3)));
        }
    return result;
}

// 4 or fewer knobs (0 included) give 25, 5 to 7 give 17, 8 or more give 14.
int LumivaneBackground::ringForKnobCount(int count) noexcept
{
    if (count <= 4)
        return 25;
    return count <= 7 ? 17 : 14;
}

// The tilt is -pi/4, an eighth turn anticlockwise. For example, 6 and 8 knobs tilt, while 4 and 7
// do not.
float LumivaneBackground::startAngleForKnobCount(int count) noexcept
{
    // Two even rows are shifted; tilting the names keeps neighbours' labels apart.
    return count % 2 == 0 && count > 5 ? -0.7853981852531433f : 0.0f;
}

// The font is 0.8 of the ring, so ring 25 gives 20. The width is the name's width plus 10 for
// padding, and the text sits 1 pixel inside the outline.
juce::Image LumivaneBackground::nameLabel(const juce::String& name, int ring, juce::Colour outline)
{
    const auto c = static_cast<float>(ring);
    const juce::Font font(0.8f * c);
    const int width = ql_truncToInt32(font.getStringWidthFloat(name)) + 10;
    juce::Image label(juce::Image::ARGB, width, ring, true);
    juce::Graphics g(label);
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), c, 7.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), c, 7.0f, 1.8f);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText(name, juce::Rectangle<float>(1.0f, 1.0f, static_cast<float>(width) - 2.0f, c - 2.0f),
               juce::Justification::centred, false);
    return label;
}

juce::Image LumivaneBackground::draw(const Inputs& in)
{
    if (in.width < 1 || in.height < 1)
        return {};
    const LumivaneWindowLayout& l = in.layout;
    juce::Image image(juce::Image::ARGB, in.width, in.height, true);
    juce::Graphics g(image);

    // A radial gradient (the last argument is true) from black at (100, 30) out to grey-green at
    // the far corner.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black, 100.0f, 30.0f, juce::Colour(80, 90, 80),
                                           static_cast<float>(in.width), static_cast<float>(in.height), true));
    g.fillAll();

    const juce::Path left = leftShape(in);
    const juce::Path knobs = knobPanelShape(in);
    g.setColour(in.panel);
    // All fills come before all outlines, so no panel's fill covers a neighbour's stroke.
    for (const juce::Rectangle<float>* r : {&l.midiTab, &l.presetTab, &l.ioPanel})
        g.fillRoundedRectangle(*r, kCornerRadius);
    g.fillPath(left);
    g.fillPath(knobs);
    g.setColour(in.outline);
    for (const juce::Rectangle<float>* r : {&l.midiTab, &l.presetTab, &l.ioPanel})
        g.drawRoundedRectangle(*r, kCornerRadius, 0.8f);
    g.strokePath(knobs, juce::PathStrokeType(0.8f));
    g.strokePath(left, juce::PathStrokeType(1.3f));

    // Darkens the left shape from black at its top to the panel colour by y = 40.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black, 30.0f, 0.0f, in.panel, 30.0f, 40.0f, false));
    g.fillPath(left);
    const juce::Rectangle<float>& m = l.midiTab;
    const juce::Rectangle<float>& t = l.presetTab;
    const juce::Rectangle<float>& io = l.ioPanel;
    // Shadow widths are fractions of the tab's inner width, floored. For example, a 100-wide MIDI
    // tab gives floor(94 x 0.66) = 62.
    shadow(g, m.getX(), m.getY(), std::floor(std::max(m.getWidth() - 6.0f, 0.0f) * 0.66f),
           std::max(m.getHeight() - 6.0f, 0.0f), true);
    shadow(g, t.getX(), t.getY(), std::floor(std::max(t.getWidth() - 6.0f, 0.0f) * 0.25f),
           std::max(t.getHeight() - 6.0f, 0.0f), true);
    const float ioShadow = std::max(io.getWidth() - 6.0f, 0.0f);
    shadow(g, io.getX(), io.getY(), ioShadow, std::floor(ioShadow * 0.33f), false);
    // A vertical shadow 110 wide under the PARAMETERS title, 8 to the right of the MIDI tab.
    shadow(g, m.getRight() + 8.0f, m.getY(), 110.0f, std::max(1.2f * m.getHeight() - 6.0f, 0.0f), false);

    g.setColour(juce::Colour(150, 150, 255));
    g.setFont(juce::Font(14.0f));
    title(g, "MIDI IN", m.getX() + 8.0f, m.getY() + 7.0f, 50.0f, juce::Justification::centredLeft);
    title(g, "PARAMETERS", m.getRight() + 5.0f, m.getY() + 7.0f, 95.0f, juce::Justification::centred);
    title(g, "PRESET", t.getX() + 6.0f, t.getY() + 7.0f, 75.0f, juce::Justification::centredLeft);
    title(g, "I/O LEVELS", io.getX(), io.getY() + 7.0f, io.getWidth(), juce::Justification::centred);

    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(10.0f));
    // Each caption goes in an 8-pixel band that starts 2 above its slider's bottom.
    const std::pair<const juce::Rectangle<int>*, const char*> captions[] = {
        {&l.thresholdSlider, "THR"}, {&l.rolloffSlider, "R O"}, {&l.preVolumeSlider, "PRE"}, {&l.outputVolumeSlider, "VOL"}};
    for (const auto& [slider, text] : captions)
        g.drawText(text, juce::Rectangle<int>(slider->getX(), slider->getBottom() - 2, slider->getWidth(), 8),
                   juce::Justification::centred, false);

    // The area is blacked before the picture, so a picture that does not fill it keeps black
    // margins.
    g.setColour(juce::Colours::black);
    g.fillRect(l.visualiserArea);
    if (in.metadataPicture.isValid())
        g.drawImageWithin(in.metadataPicture, l.visualiserArea.getX(), l.visualiserArea.getY(),
                          l.visualiserArea.getWidth(), l.visualiserArea.getHeight(), juce::RectanglePlacement::centred);
    if (in.logo.isValid())
        g.drawImageAt(in.logo, l.logo.getX(), l.logo.getY());
    // A shown visualiser covers the picture: the area is blacked again.
    if (in.visualiserShown)
    {
        g.setColour(juce::Colours::black);
        g.fillRect(l.visualiserArea);
    }

    const int count = static_cast<int>(in.knobs.size());
    // With no knobs, the message replaces the meter backdrops and the name labels, and the image
    // is answered early.
    if (count == 0)
    {
        g.setColour(in.outline);
        g.setFont(juce::Font(25.0f));
        g.drawText("(No Parameters)", l.knobPanel, juce::Justification::centred, false);
        return image;
    }
    const int ring = ringForKnobCount(count);
    const float angle = startAngleForKnobCount(count);
    // Only the first input meter and the first output meter get a backdrop: 18 wide, 2 out from
    // the meter, 10 taller.
    g.setColour(juce::Colour::fromHSV(0.2f, 0.2f, 0.2f, 0.6f));
    for (const juce::Rectangle<int>& meter : {l.inputMeters[0], l.outputMeters[0]})
        g.fillRoundedRectangle(static_cast<float>(meter.getX() - 2), static_cast<float>(meter.getY() - 2), 18.0f,
                               static_cast<float>(meter.getHeight() + 10), 4.0f);
    for (const Knob& knob : in.knobs)
    {
        const juce::Image label = nameLabel(knob.name, ring, in.outline);
        // The radius is half the knob's width, so the label's bottom row lies on the knob's edge
        // and the ring reaches out by ring pixels.
        const juce::Image wrapped = ql_getConcentricWrappedImage(
            label, angle, static_cast<float>(knob.bounds.getWidth()) / 2.0f, static_cast<int>(kSupersampling));
        if (wrapped.isValid())
            g.drawImageAt(wrapped, knob.bounds.getX() - ring, knob.bounds.getY() - ring);
    }
    return image;
}

}   // namespace quorlane
