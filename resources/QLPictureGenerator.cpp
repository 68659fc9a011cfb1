// Draws the plug-in's pictures and writes them as PNG files: ql_picture_generator <folder>.
// scripts/make-pictures runs it into resources/pictures/, whose files the build embeds. All the
// art is drawn here, from paths and gradients only (no fonts, so the output is the same on every
// machine), at the pixel sizes the interface's picture table expects.
//
// Button pictures are black/white/red templates, which the interface tints with two colours:
// white areas take the body colour, red ones the accent colour scaled by their red level, black
// stays black and transparency stays transparent.

#include <cstdio>
#include <functional>
#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace {

using juce::Colour;
namespace Colours = juce::Colours;
using juce::Graphics;
using juce::Path;
using juce::Rectangle;

// Arc and rotation angles below are in radians.
constexpr float kPi = juce::MathConstants<float>::pi;

// Fully opaque pure red is the template's accent channel; a glyph drawn at this level takes the
// full accent colour once tinted.
const Colour kRed(0xffff0000);

//==============================================================================
// Template pieces: a white face with a black rim, and glyphs in red.

void templateDisc(Graphics& g, Rectangle<float> area)
{
    // The rim grows with the width but is at least one pixel: a 48-wide area gets 2, and an
    // 18-wide area gets 0.75, which is clamped to 1.
    const float rim = std::max(1.0f, area.getWidth() / 24.0f);
    // The stroke is centred on the ellipse edge, so the disc is inset by half the rim plus half a
    // pixel to keep the outline inside the image. For rim 2 that inset is 1.5 on each side.
    const Rectangle<float> disc = area.reduced(rim * 0.5f + 0.5f);
    g.setColour(Colours::white);
    g.fillEllipse(disc);
    g.setColour(Colours::black);
    g.drawEllipse(disc, rim);
}

void templatePlate(Graphics& g, Rectangle<float> area, float corner)
{
    // The rim uses the shorter side so a wide, flat plate keeps a thin rim: for 41x25, 25/24 is
    // about 1.04.
    const float rim = std::max(1.0f, std::min(area.getWidth(), area.getHeight()) / 24.0f);
    const Rectangle<float> plate = area.reduced(rim * 0.5f + 0.5f);
    g.setColour(Colours::white);
    g.fillRoundedRectangle(plate, corner);
    g.setColour(Colours::black);
    g.drawRoundedRectangle(plate, corner, rim);
}

void glyph(Graphics& g, const Path& p)
{
    // Every filled glyph is pure red, so the interface tints it with the accent colour and leaves
    // the white face to the body colour.
    g.setColour(kRed);
    g.fillPath(p);
}

void strokeGlyph(Graphics& g, const Path& p, float width)
{
    g.setColour(kRed);
    // Rounded caps and curved joints keep open strokes such as the bypass route smooth at small
    // sizes.
    g.strokePath(p, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

Path plus(Rectangle<float> c, float thickness)
{
    Path p;
    // Two bars of the given thickness cross at the centre, each spanning the full height or width
    // of the area.
    p.addRectangle(c.getCentreX() - thickness * 0.5f, c.getY(), thickness, c.getHeight());
    p.addRectangle(c.getX(), c.getCentreY() - thickness * 0.5f, c.getWidth(), thickness);
    return p;
}

Path arrow(float x1, float y1, float x2, float y2, float thickness)
{
    Path p;
    // The line is thickness wide, and the head is three times the thickness wide and 2.5 times it
    // long. With thickness 0.16 of a 23.5-wide area, that is about a 3.8 line and an 11.3 head.
    p.addArrow({x1, y1, x2, y2}, thickness, thickness * 3.0f, thickness * 2.5f);
    return p;
}

Path diskShape(Rectangle<float> c)
{
    // A storage disk: a square with a cut corner, a label window and a shutter.
    Path p;
    // All offsets scale with the width only, including the vertical ones.
    const float s = c.getWidth();
    p.startNewSubPath(c.getX(), c.getY());
    p.lineTo(c.getRight() - s * 0.2f, c.getY());
    p.lineTo(c.getRight(), c.getY() + s * 0.2f);
    p.lineTo(c.getRight(), c.getBottom());
    p.lineTo(c.getX(), c.getBottom());
    p.closeSubPath();
    p.addRectangle(c.getX() + s * 0.22f, c.getY() + s * 0.08f, s * 0.46f, s * 0.26f);
    p.addRectangle(c.getX() + s * 0.18f, c.getY() + s * 0.55f, s * 0.64f, s * 0.35f);
    // Even-odd filling turns the two inner rectangles into holes in the outer outline, so the
    // label window and shutter show the white face underneath.
    p.setUsingNonZeroWinding(false);
    return p;
}

Path circularArrow(Rectangle<float> c, float thickness)
{
    Path arc;
    // The arc runs clockwise from 0.35π to 1.85π, measured from twelve o'clock. That is 1.5π of
    // turn, leaving a quarter-turn gap near the top right.
    arc.addCentredArc(c.getCentreX(), c.getCentreY(), c.getWidth() * 0.5f, c.getHeight() * 0.5f, 0.0f, 0.35f * kPi,
                      1.85f * kPi, true);
    Path stroked;
    // The arc is turned into a fillable outline so glyph() can fill it like the closed shapes.
    juce::PathStrokeType(thickness).createStrokedPath(stroked, arc);
    // The arrowhead sits at the arc's far end, 1.85π.
    const juce::Point<float> tip = arc.getPointAlongPath(arc.getLength());
    const float h = thickness * 1.8f;
    // The triangle has a fixed orientation and is sized from the stroke. With thickness 2.2, h is
    // 3.96, so the head is 7.92 wide.
    stroked.addTriangle(tip.x - h, tip.y - h * 0.9f, tip.x + h, tip.y - h * 0.9f, tip.x + h * 0.2f, tip.y + h);
    return stroked;
}

Path padlock(Rectangle<float> c, bool open)
{
    Path p;
    // The body fills the lower 55 % of the area; the shackle rises above it.
    const Rectangle<float> body(c.getX(), c.getY() + c.getHeight() * 0.45f, c.getWidth(), c.getHeight() * 0.55f);
    p.addRoundedRectangle(body, c.getWidth() * 0.1f);
    Path shackle;
    const float sw = c.getWidth() * 0.64f;
    // Opening moves the shackle right by 30 % of the width. For width 10 with centre 5, sx goes
    // from 1.8 to 4.8.
    const float sx = c.getCentreX() - sw * 0.5f + (open ? c.getWidth() * 0.3f : 0.0f);
    shackle.startNewSubPath(sx, body.getY());
    shackle.lineTo(sx, c.getY() + sw * 0.5f);
    // The arc runs from nine o'clock through twelve to three o'clock, a half circle of diameter sw
    // whose top touches the area's top edge. It joins the left leg because no new subpath is
    // started.
    shackle.addCentredArc(sx + sw * 0.5f, c.getY() + sw * 0.5f, sw * 0.5f, sw * 0.5f, 0.0f, -0.5f * kPi, 0.5f * kPi);
    // When open, the right leg stops at 35 % of the height, above the body top at 45 %, so it
    // shows lifted out.
    shackle.lineTo(sx + sw, open ? c.getY() + c.getHeight() * 0.35f : body.getY());
    Path stroked;
    // The shackle is stroked at 16 % of the width, never thinner than one pixel, and then merged
    // into the body's path.
    juce::PathStrokeType(std::max(1.0f, c.getWidth() * 0.16f)).createStrokedPath(stroked, shackle);
    p.addPath(stroked);
    return p;
}

Path questionMark(Rectangle<float> c, float thickness)
{
    Path hook;
    const float r = c.getWidth() * 0.3f;
    // The hook starts at nine o'clock and turns clockwise to 0.75π, between three and six o'clock.
    // A straight line then runs to the centre at 72 % of the height.
    hook.addCentredArc(c.getCentreX(), c.getY() + r, r, r, 0.0f, -0.5f * kPi, 0.75f * kPi, true);
    hook.lineTo(c.getCentreX(), c.getY() + c.getHeight() * 0.72f);
    Path stroked;
    juce::PathStrokeType(thickness).createStrokedPath(stroked, hook);
    // The dot is 1.2 thicknesses across, centred horizontally and resting on the area's bottom
    // edge below the stroke.
    stroked.addEllipse(c.getCentreX() - thickness * 0.6f, c.getBottom() - thickness * 1.2f, thickness * 1.2f,
                       thickness * 1.2f);
    return stroked;
}

Path slash(Rectangle<float> c, float thickness)
{
    Path line;
    // The slash runs from the bottom-left to the top-right corner of the area.
    line.startNewSubPath(c.getX(), c.getBottom());
    line.lineTo(c.getRight(), c.getY());
    Path stroked;
    juce::PathStrokeType(thickness).createStrokedPath(stroked, line);
    return stroked;
}

Path speaker(Rectangle<float> c)
{
    Path p;
    const float w = c.getWidth();
    const float h = c.getHeight();
    // The speaker is a box in the left 25 % of the width, 30 % tall and vertically centred. A cone
    // opens from the box edge to 55 % of the width, spanning 10 % to 90 % of the height.
    p.addRectangle(c.getX(), c.getY() + h * 0.35f, w * 0.25f, h * 0.3f);
    p.startNewSubPath(c.getX() + w * 0.25f, c.getY() + h * 0.35f);
    p.lineTo(c.getX() + w * 0.55f, c.getY() + h * 0.1f);
    p.lineTo(c.getX() + w * 0.55f, c.getY() + h * 0.9f);
    p.lineTo(c.getX() + w * 0.25f, c.getY() + h * 0.65f);
    p.closeSubPath();
    return p;
}

Path waves(Rectangle<float> c, float thickness)
{
    Path arcs;
    for (int i = 1; i <= 2; ++i)
    {
        // Two arcs have radii of 22 % and 44 % of the width. They run from 0.2π to 0.8π, so they
        // face right around three o'clock, centred on the area's horizontal middle.
        const float r = c.getWidth() * 0.22f * static_cast<float>(i);
        arcs.addCentredArc(c.getX() + c.getWidth() * 0.5f, c.getCentreY(), r, r, 0.0f, 0.2f * kPi, 0.8f * kPi, true);
    }
    Path stroked;
    juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath(stroked, arcs);
    return stroked;
}

Path magnifier(Rectangle<float> c, float thickness)
{
    Path p;
    // The lens radius is 32 % of the width, and the circle is inset 8 % from the top-left corner.
    const float r = c.getWidth() * 0.32f;
    p.addEllipse(c.getX() + c.getWidth() * 0.08f, c.getY() + c.getHeight() * 0.08f, 2.0f * r, 2.0f * r);
    // The handle starts at 1.7r from the lens box origin. The lens centre is at r, so this point
    // lies about 0.99r from the centre along the diagonal, on the rim. From there it runs to the
    // bottom-right corner.
    p.startNewSubPath(c.getX() + c.getWidth() * 0.08f + 1.7f * r, c.getY() + c.getHeight() * 0.08f + 1.7f * r);
    p.lineTo(c.getRight(), c.getBottom());
    Path stroked;
    juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath(stroked, p);
    return stroked;
}

Path chevron(Rectangle<float> c, bool up, float thickness)
{
    Path p;
    if (up)
    {
        p.startNewSubPath(c.getX(), c.getBottom());
        p.lineTo(c.getCentreX(), c.getY());
        p.lineTo(c.getRight(), c.getBottom());
    }
    else
    {
        p.startNewSubPath(c.getX(), c.getY());
        p.lineTo(c.getCentreX(), c.getBottom());
        p.lineTo(c.getRight(), c.getY());
    }
    Path stroked;
    // Mitered joints keep the chevron's tip sharp instead of rounded.
    juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded).createStrokedPath(stroked, p);
    return stroked;
}

Path pin(Rectangle<float> c, bool down)
{
    // A push pin seen from the side: head, collar and needle; pressed in, it stands upright.
    Path p;
    const float w = c.getWidth();
    const float h = c.getHeight();
    // The four pieces stack down the full height: head 18 %, shaft 30 %, collar 12 % and needle 40
    // %, which adds up to 100 %.
    p.addRoundedRectangle(c.getX() + w * 0.3f, c.getY(), w * 0.4f, h * 0.18f, w * 0.05f);
    p.addRectangle(c.getX() + w * 0.38f, c.getY() + h * 0.18f, w * 0.24f, h * 0.3f);
    p.addRoundedRectangle(c.getX() + w * 0.2f, c.getY() + h * 0.48f, w * 0.6f, h * 0.12f, w * 0.05f);
    p.addRectangle(c.getCentreX() - w * 0.04f, c.getY() + h * 0.6f, w * 0.08f, h * 0.4f);
    if (!down)
        p.applyTransform(juce::AffineTransform::rotation(-0.25f * kPi, c.getCentreX(), c.getCentreY()));
    return p;
}

//==============================================================================
// Colour art: the emblem (a vane over a wave), logos, meter and colour scale.

void emblem(Graphics& g, Rectangle<float> c)
{
    // The emblem is a circle of half the shorter side, so it fits a non-square area centred.
    const float r = std::min(c.getWidth(), c.getHeight()) * 0.5f;
    const juce::Point<float> centre = c.getCentre();
    // A vertical gradient runs from the disc's top to its bottom.
    g.setGradientFill(juce::ColourGradient(Colour(0xff2a1f5c), centre.x, centre.y - r, Colour(0xff0d5c63), centre.x,
                                           centre.y + r, false));
    g.fillEllipse(centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    g.setColour(Colour(0xffffca27));
    // The gold ring is inset 4 % and drawn 5 % of the radius wide, so it stays inside the filled
    // disc.
    g.drawEllipse(centre.x - r * 0.96f, centre.y - r * 0.96f, r * 1.92f, r * 1.92f, r * 0.05f);

    // Four vane blades turning about the centre.
    for (int i = 0; i < 4; ++i)
    {
        Path blade;
        // Each blade is built at the origin pointing right. It is rotated by i quarter turns and
        // then moved to the centre, so the four blades share one shape.
        blade.startNewSubPath(0.0f, 0.0f);
        blade.cubicTo(r * 0.15f, -r * 0.25f, r * 0.55f, -r * 0.35f, r * 0.78f, -r * 0.1f);
        blade.cubicTo(r * 0.5f, -r * 0.05f, r * 0.2f, 0.02f * r, 0.0f, 0.0f);
        blade.closeSubPath();
        blade.applyTransform(juce::AffineTransform::rotation(static_cast<float>(i) * 0.5f * kPi).translated(centre));
        // Each blade's hue is shifted 0.04 further than the one before, giving four close shades
        // of the same orange.
        g.setColour(Colour(0xffe49b0f).withRotatedHue(0.04f * static_cast<float>(i)));
        g.fillPath(blade);
    }

    // A sine wave across the disc.
    Path wave;
    // The wave uses 65 points over 1.5 sine periods. It spans 1.6r across, sits 0.45r below the
    // centre and has an amplitude of 0.12r.
    const int steps = 64;
    for (int i = 0; i <= steps; ++i)
    {
        const float u = static_cast<float>(i) / static_cast<float>(steps);
        const float x = centre.x - r * 0.8f + u * r * 1.6f;
        const float y = centre.y + r * 0.45f + std::sin(u * 2.0f * kPi * 1.5f) * r * 0.12f;
        if (i == 0)
            wave.startNewSubPath(x, y);
        else
            wave.lineTo(x, y);
    }
    g.setColour(Colour(0xff87cefa));
    g.strokePath(wave, juce::PathStrokeType(r * 0.05f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(Colours::white);
    // A small white hub covers the point where the blades meet.
    g.fillEllipse(centre.x - r * 0.07f, centre.y - r * 0.07f, r * 0.14f, r * 0.14f);
}

void logo(Graphics& g, Rectangle<float> c)
{
    g.setGradientFill(juce::ColourGradient(Colour(0xff10122a), c.getX(), c.getY(), Colour(0xff3a2a10), c.getRight(),
                                           c.getBottom(), false));
    g.fillRect(c);
    const float h = c.getHeight();
    // The emblem is a square 0.8 of the height, inset 0.1 of the height, so it takes the left end
    // of a wide logo.
    emblem(g, {c.getX() + h * 0.1f, c.getY() + h * 0.1f, h * 0.8f, h * 0.8f});

    // Beside the emblem, a row of bars rising and falling like a spectrum.
    const float left = c.getX() + h * 1.05f;
    const float right = c.getRight() - h * 0.1f;
    const int bars = 24;
    const float step = (right - left) / static_cast<float>(bars);
    for (int i = 0; i < bars; ++i)
    {
        // Dividing by bars-1 makes u reach exactly 1 at the last bar. The level stays between 0.25
        // and 0.9 of the 70 % band.
        const float u = static_cast<float>(i) / static_cast<float>(bars - 1);
        const float level = 0.25f + 0.65f * std::abs(std::sin(u * kPi * 2.2f + 0.4f));
        const float barH = h * 0.7f * level;
        // Every bar stands on 0.85 of the height and fills 70 % of its slot with 15 % margins. For
        // the 1500-wide logo, a bar is about 23.6 wide.
        const Rectangle<float> bar(left + static_cast<float>(i) * step + step * 0.15f, c.getY() + h * 0.85f - barH,
                                   step * 0.7f, barH);
        // Only the y coordinates matter for this vertical gradient, so the x values are left at 0.
        // Gold sits at the bar's foot and orange at its top.
        g.setGradientFill(juce::ColourGradient(Colour(0xffffca27), 0.0f, bar.getBottom(), Colour(0xffe69900), 0.0f,
                                               bar.getY(), false));
        g.fillRoundedRectangle(bar, step * 0.2f);
    }
    g.setColour(Colour(0xff87cefa));
    // The baseline line lies just under the bars and is at least one pixel tall, even in the
    // 40-high window icon.
    g.fillRect(left, c.getY() + h * 0.88f, right - left, std::max(1.0f, h * 0.02f));
}

void spectralScale(Graphics& g, Rectangle<float> c)
{
    // The gradient is horizontal, from black at the left to white at the right, with stops
    // between. Drawn into the 100x1 picture, each pixel is one step of the scale.
    juce::ColourGradient scale(Colours::black, c.getX(), 0.0f, Colours::white, c.getRight(), 0.0f, false);
    scale.addColour(0.2, Colour(0xff1010a0));
    scale.addColour(0.4, Colour(0xff00b0c0));
    scale.addColour(0.6, Colour(0xff20c020));
    scale.addColour(0.8, Colour(0xffffd000));
    scale.addColour(0.92, Colour(0xffff2000));
    g.setGradientFill(scale);
    g.fillRect(c);
}

void levelMeter(Graphics& g, Rectangle<float> c)
{
    g.setColour(Colour(0xff101010));
    g.fillRect(c);
    const int segments = 25;
    const float step = c.getHeight() / static_cast<float>(segments);
    for (int i = 0; i < segments; ++i)
    {
        // With u = i/24, segments 21–24 are red (u above 0.85), 15–20 are yellow and 0–14 are
        // green: 4, 6 and 15 segments.
        const float u = static_cast<float>(i) / static_cast<float>(segments - 1);   // 0 at the bottom
        const Colour colour = u > 0.85f ? Colour(0xffff2010) : (u > 0.6f ? Colour(0xffffd000) : Colour(0xff20e040));
        g.setColour(colour);
        // On the 20x200 meter, each segment gets an 8-pixel slot. Insets of 2 pixels at the sides
        // and 1 pixel above and below leave a 16x6 light.
        g.fillRect(c.getX() + 2.0f, c.getBottom() - static_cast<float>(i + 1) * step + 1.0f, c.getWidth() - 4.0f,
                   step - 2.0f);
    }
}

void frameworkBadge(Graphics& g, Rectangle<float> c)
{
    // A plain "built with" badge: a rounded plate with a gear-like ring of teeth.
    g.setColour(Colour(0xff303840));
    g.fillRoundedRectangle(c.reduced(1.0f), 8.0f);
    const juce::Point<float> centre = c.getCentre();
    const float r = c.getHeight() * 0.32f;
    Path gear;
    for (int i = 0; i < 12; ++i)
    {
        // Each pass adds a tooth at twelve o'clock and then rotates everything so far by 30°.
        // After 12 passes the teeth are evenly spaced, and the first one has turned a full circle
        // back to the top.
        gear.addRectangle(-r * 0.12f, -r * 1.25f, r * 0.24f, r * 0.4f);
        gear.applyTransform(juce::AffineTransform::rotation(kPi / 6.0f));
    }
    // The ring is built around the origin like the teeth, and one translation then moves the whole
    // gear to the centre.
    gear.addEllipse(-r, -r, 2.0f * r, 2.0f * r);
    gear.applyTransform(juce::AffineTransform::translation(centre));
    g.setColour(Colour(0xff8fd0a0));
    g.fillPath(gear);
    g.setColour(Colour(0xff303840));
    // A dark hole in the plate colour is painted over the gear's middle.
    g.fillEllipse(centre.x - r * 0.45f, centre.y - r * 0.45f, r * 0.9f, r * 0.9f);
}

//==============================================================================
struct Picture
{
    // The file name written into the output folder.
    const char* file;   // the embedded resource is named after it ("qllogo.png" -> qllogo_png)
    // The width and height are the image's pixel size; the draw function gets the whole image
    // bounds.
    int width;
    int height;
    std::function<void(Graphics&, Rectangle<float>)> draw;
};

// A round template button with a glyph drawn inside the given inner area.
std::function<void(Graphics&, Rectangle<float>)> roundButton(std::function<void(Graphics&, Rectangle<float>)> inner)
{
    // The inner function is captured by value. The disc is drawn first, and the glyph area is
    // inset 26 % of the width on each side: for 49 wide, about 12.7, leaving a 23.5 square.
    return [inner](Graphics& g, Rectangle<float> c) {
        templateDisc(g, c);
        inner(g, c.reduced(c.getWidth() * 0.26f));
    };
}

std::function<void(Graphics&, Rectangle<float>)> plateButton(std::function<void(Graphics&, Rectangle<float>)> inner)
{
    return [inner](Graphics& g, Rectangle<float> c) {
        // The corner and inset both come from the shorter side. For 41x25, the corner is 5 and the
        // inset is 6, so the glyph gets a 29x13 area.
        templatePlate(g, c, std::min(c.getWidth(), c.getHeight()) * 0.2f);
        inner(g, c.reduced(std::min(c.getWidth(), c.getHeight()) * 0.24f));
    };
}

void audioGlyph(Graphics& g, Rectangle<float> c, bool output, bool crossed)
{
    glyph(g, speaker(c));
    // The stroke thickness is 10 % of the glyph width, at least one pixel, so the 18-pixel mini
    // buttons stay visible.
    const float t = std::max(1.0f, c.getWidth() * 0.1f);
    if (output)
        glyph(g, waves(c.withTrimmedLeft(c.getWidth() * 0.45f), t));
    else
        glyph(g, arrow(c.getRight(), c.getCentreY(), c.getX() + c.getWidth() * 0.6f, c.getCentreY(), t));
    if (crossed)
    {
        // The slash is black, not red, so the interface does not tint it and it reads over the
        // glyph.
        g.setColour(Colours::black);
        g.fillPath(slash(c, t * 1.2f));
    }
}

std::vector<Picture> pictures()
{
    using G = Graphics;
    using R = Rectangle<float>;
    return {
        {"qllogo.png", 1500, 600, [](G& g, R c) { logo(g, c); }},
        {"spectral_gradient.png", 100, 1, [](G& g, R c) { spectralScale(g, c); }},
        {"qllogo_color.png", 270, 109, [](G& g, R c) { logo(g, c); }},
        {"level_meter_01.png", 20, 200, [](G& g, R c) { levelMeter(g, c); }},
        {"juce.png", 140, 86, [](G& g, R c) { frameworkBadge(g, c); }},
        {"big_ql.png", 140, 145, [](G& g, R c) { emblem(g, c.withSizeKeepingCentre(136.0f, 136.0f)); }},
        {"window_icon.png", 190, 40, [](G& g, R c) { logo(g, c); }},
        {"qlplay_button.png", 49, 49, roundButton([](G& g, R c) {
             Path p;
             p.addTriangle(c.getX() + c.getWidth() * 0.15f, c.getY(), c.getRight(), c.getCentreY(),
                           c.getX() + c.getWidth() * 0.15f, c.getBottom());
             glyph(g, p);
         })},
        {"qlstop_button.png", 47, 47, roundButton([](G& g, R c) {
             Path p;
             p.addRectangle(c.reduced(c.getWidth() * 0.08f));
             glyph(g, p);
         })},
        {"qlpatch_load_button.png", 46, 46, roundButton([](G& g, R c) {
             glyph(g, arrow(c.getCentreX(), c.getY(), c.getCentreX(), c.getBottom() - c.getHeight() * 0.2f,
                            c.getWidth() * 0.16f));
             Path tray;
             tray.addRectangle(c.getX(), c.getBottom() - c.getHeight() * 0.12f, c.getWidth(), c.getHeight() * 0.12f);
             glyph(g, tray);
         })},
        {"qlpatch_unload_button.png", 41, 25, plateButton([](G& g, R c) {
             Path p;
             p.addTriangle(c.getX() + c.getWidth() * 0.2f, c.getY() + c.getHeight() * 0.6f, c.getCentreX(), c.getY(),
                           c.getRight() - c.getWidth() * 0.2f, c.getY() + c.getHeight() * 0.6f);
             p.addRectangle(c.getX() + c.getWidth() * 0.2f, c.getY() + c.getHeight() * 0.75f, c.getWidth() * 0.6f,
                            c.getHeight() * 0.25f);
             glyph(g, p);
         })},
        {"qlpatch_save_button.png", 46, 46, roundButton([](G& g, R c) { glyph(g, diskShape(c)); })},
        {"qlpopup_menu_button.png", 20, 20, roundButton([](G& g, R c) {
             Path p;
             const float bar = std::max(1.0f, c.getHeight() * 0.2f);
             for (int i = 0; i < 3; ++i)
                 p.addRectangle(c.getX(), c.getY() + static_cast<float>(i) * (c.getHeight() - bar) * 0.5f, c.getWidth(), bar);
             glyph(g, p);
         })},
        {"fornicate_button.png", 51, 49, roundButton([](G& g, R c) {
             Path rings;
             const float r = c.getWidth() * 0.32f;
             rings.addEllipse(c.getX(), c.getCentreY() - r, 2.0f * r, 2.0f * r);
             rings.addEllipse(c.getRight() - 2.0f * r, c.getCentreY() - r, 2.0f * r, 2.0f * r);
             Path stroked;
             juce::PathStrokeType(c.getWidth() * 0.1f).createStrokedPath(stroked, rings);
             glyph(g, stroked);
         })},
        {"pop_death_button.png", 34, 33, roundButton([](G& g, R c) {
             // The plus is rotated 45° about the centre to make an X.
             Path cross = plus(c, c.getWidth() * 0.22f);
             cross.applyTransform(juce::AffineTransform::rotation(0.25f * kPi, c.getCentreX(), c.getCentreY()));
             glyph(g, cross);
         })},
        {"pop_save_button.png", 33, 35, roundButton([](G& g, R c) {
             glyph(g, arrow(c.getCentreX(), c.getY(), c.getCentreX(), c.getBottom() - c.getHeight() * 0.25f,
                            c.getWidth() * 0.18f));
             Path tray;
             tray.addRectangle(c.getX(), c.getBottom() - c.getHeight() * 0.15f, c.getWidth(), c.getHeight() * 0.15f);
             glyph(g, tray);
         })},
        {"genotype_strip.png", 36, 94, [](G& g, R c) {
             templatePlate(g, c, 6.0f);
             Path bands;
             // Eight bands sit 10 pixels apart from y+8, with heights cycling 4, 5, 6 by i%3. On
             // the 94-high strip, the last band spans 78 to 83.
             for (int i = 0; i < 8; ++i)
                 bands.addRectangle(c.getX() + 6.0f, c.getY() + 8.0f + static_cast<float>(i) * 10.0f,
                                    c.getWidth() - 12.0f, 4.0f + static_cast<float>(i % 3));
             glyph(g, bands);
         }},
        {"circular_add_button.png", 29, 29, roundButton([](G& g, R c) { glyph(g, plus(c, c.getWidth() * 0.24f)); })},
        {"circular_remove_button.png", 29, 29, roundButton([](G& g, R c) {
             Path p;
             p.addRectangle(c.getX(), c.getCentreY() - c.getHeight() * 0.12f, c.getWidth(), c.getHeight() * 0.24f);
             glyph(g, p);
         })},
        {"circular_load_button.png", 29, 29, roundButton([](G& g, R c) {
             glyph(g, arrow(c.getCentreX(), c.getY(), c.getCentreX(), c.getBottom(), c.getWidth() * 0.2f));
         })},
        {"circular_save_button.png", 29, 29, roundButton([](G& g, R c) { glyph(g, diskShape(c)); })},
        {"circular_save_as_button.png", 29, 29, roundButton([](G& g, R c) {
             glyph(g, diskShape(c.withTrimmedRight(c.getWidth() * 0.2f).withTrimmedTop(c.getHeight() * 0.2f)));
             glyph(g, plus(c.withTrimmedLeft(c.getWidth() * 0.55f).withTrimmedBottom(c.getHeight() * 0.55f),
                           c.getWidth() * 0.12f));
         })},
        {"circular_help_button.png", 18, 18, roundButton([](G& g, R c) {
             // The 18-pixel button leaves an inner area about 8.6 wide; growing it by a pixel each
             // way gives the question mark more room.
             glyph(g, questionMark(c.expanded(1.0f), 1.6f));
         })},
        {"circular_reset_button_mini.png", 18, 18, roundButton([](G& g, R c) {
             glyph(g, circularArrow(c, 1.4f));
         })},
        {"circular_reset_button.png", 29, 29, roundButton([](G& g, R c) { glyph(g, circularArrow(c, 2.2f)); })},
        {"view_overlay_button.png", 29, 29, roundButton([](G& g, R c) {
             Path eye;
             eye.startNewSubPath(c.getX(), c.getCentreY());
             // The control points lie 20 % above and below the area, so the lid curves bulge past
             // the centre line without reaching the control points.
             eye.quadraticTo(c.getCentreX(), c.getY() - c.getHeight() * 0.2f, c.getRight(), c.getCentreY());
             eye.quadraticTo(c.getCentreX(), c.getBottom() + c.getHeight() * 0.2f, c.getX(), c.getCentreY());
             eye.closeSubPath();
             glyph(g, eye);
             g.setColour(Colours::black);
             // The black pupil covers the centre 36 % of the eye and stays untinted.
             g.fillEllipse(c.withSizeKeepingCentre(c.getWidth() * 0.36f, c.getHeight() * 0.36f));
         })},
        {"audio_input_button.png", 29, 29, roundButton([](G& g, R c) { audioGlyph(g, c, false, false); })},
        {"audio_input_mini_button.png", 18, 18, roundButton([](G& g, R c) { audioGlyph(g, c, false, false); })},
        {"audio_output_button.png", 29, 29, roundButton([](G& g, R c) { audioGlyph(g, c, true, false); })},
        {"audio_output_mini_button.png", 18, 18, roundButton([](G& g, R c) { audioGlyph(g, c, true, false); })},
        {"anti_audio_input_button.png", 29, 29, roundButton([](G& g, R c) { audioGlyph(g, c, false, true); })},
        {"anti_audio_input_mini_button.png", 18, 18, roundButton([](G& g, R c) { audioGlyph(g, c, false, true); })},
        {"anti_audio_output_button.png", 29, 29, roundButton([](G& g, R c) { audioGlyph(g, c, true, true); })},
        {"anti_audio_output_mini_button.png", 18, 18, roundButton([](G& g, R c) { audioGlyph(g, c, true, true); })},
        {"info_open_button.png", 35, 27, plateButton([](G& g, R c) {
             Path p;
             // A downward triangle on the left, beside the i-shaped stem and dot on the right.
             p.addTriangle(c.getX(), c.getY() + c.getHeight() * 0.3f, c.getX() + c.getWidth() * 0.4f,
                           c.getY() + c.getHeight() * 0.3f, c.getX() + c.getWidth() * 0.2f, c.getBottom() - c.getHeight() * 0.2f);
             p.addRectangle(c.getRight() - c.getWidth() * 0.3f, c.getY() + c.getHeight() * 0.4f, c.getWidth() * 0.14f,
                            c.getHeight() * 0.6f);
             p.addEllipse(c.getRight() - c.getWidth() * 0.3f, c.getY(), c.getWidth() * 0.14f, c.getWidth() * 0.14f);
             glyph(g, p);
         })},
        {"info_closed_button.png", 35, 27, plateButton([](G& g, R c) {
             Path p;
             // The triangle points right where the open variant points down; the i on the right is
             // the same.
             p.addTriangle(c.getX(), c.getY() + c.getHeight() * 0.1f, c.getX() + c.getWidth() * 0.35f, c.getCentreY(),
                           c.getX(), c.getBottom() - c.getHeight() * 0.1f);
             p.addRectangle(c.getRight() - c.getWidth() * 0.3f, c.getY() + c.getHeight() * 0.4f, c.getWidth() * 0.14f,
                            c.getHeight() * 0.6f);
             p.addEllipse(c.getRight() - c.getWidth() * 0.3f, c.getY(), c.getWidth() * 0.14f, c.getWidth() * 0.14f);
             glyph(g, p);
         })},
        {"move_down_button.png", 27, 13, plateButton([](G& g, R c) { glyph(g, chevron(c, false, 2.0f)); })},
        {"move_up_button.png", 27, 13, plateButton([](G& g, R c) { glyph(g, chevron(c, true, 2.0f)); })},
        {"square_lock_button.png", 25, 25, plateButton([](G& g, R c) { glyph(g, padlock(c, false)); })},
        {"square_unlock_button.png", 25, 25, plateButton([](G& g, R c) { glyph(g, padlock(c, true)); })},
        {"no_image.png", 66, 25, [](G& g, R c) {
             g.setColour(Colour(0xff505050));
             g.fillRect(c);
             g.setColour(Colour(0xffa0a0a0));
             g.drawRect(c, 1.0f);
             g.drawLine(c.getX(), c.getY(), c.getRight(), c.getBottom(), 1.0f);
             g.drawLine(c.getX(), c.getBottom(), c.getRight(), c.getY(), 1.0f);
         }},
        {"zoom_button.png", 25, 60, [](G& g, R c) {
             templatePlate(g, c, 8.0f);
             // The plus is a square as wide as the plate minus 12 pixels, 13 on the 25-wide plate,
             // placed 7 pixels below the top.
             glyph(g, plus(R(c.getX() + 6.0f, c.getY() + 7.0f, c.getWidth() - 12.0f, c.getWidth() - 12.0f), 3.0f));
             Path minus;
             // The 3-pixel minus is centred 7 + 6.5 pixels above the bottom, mirroring the plus's
             // centre at 7 + 6.5 below the top.
             minus.addRectangle(c.getX() + 6.0f, c.getBottom() - 7.0f - (c.getWidth() - 12.0f) * 0.5f - 1.5f,
                                c.getWidth() - 12.0f, 3.0f);
             glyph(g, minus);
         }},
        {"lock_alpha.png", 9, 11, [](G& g, R c) {
             // This is not a template: a plain black padlock at 85 % opacity.
             g.setColour(Colours::black.withAlpha(0.85f));
             g.fillPath(padlock(c.reduced(0.5f), false));
         }},
        {"clear_content_button.png", 21, 21, roundButton([](G& g, R c) {
             // The cross is built in a slightly enlarged area with 2-pixel bars, then turned 45°
             // into an X.
             Path cross = plus(c.expanded(1.0f), 2.0f);
             cross.applyTransform(juce::AffineTransform::rotation(0.25f * kPi, c.getCentreX(), c.getCentreY()));
             glyph(g, cross);
         })},
        {"push_pin_up.png", 18, 18, [](G& g, R c) {
             templateDisc(g, c);
             glyph(g, pin(c.reduced(3.0f), false));
         }},
        {"push_pin_down.png", 18, 18, [](G& g, R c) {
             templateDisc(g, c);
             glyph(g, pin(c.reduced(3.0f), true));
         }},
        {"www_export_button.png", 29, 29, roundButton([](G& g, R c) {
             Path globe;
             globe.addEllipse(c);
             // A narrow meridian ellipse 45 % wide and an equator line sit inside the outline. All
             // three are stroked at 1.4 so the globe is line art.
             globe.addEllipse(c.withSizeKeepingCentre(c.getWidth() * 0.45f, c.getHeight()));
             globe.startNewSubPath(c.getX(), c.getCentreY());
             globe.lineTo(c.getRight(), c.getCentreY());
             Path stroked;
             juce::PathStrokeType(1.4f).createStrokedPath(stroked, globe);
             glyph(g, stroked);
         })},
        {"midi_map_cc_button.png", 29, 29, roundButton([](G& g, R c) {
             Path knob;
             knob.addEllipse(c);
             Path stroked;
             juce::PathStrokeType(2.0f).createStrokedPath(stroked, knob);
             // The knob's pointer runs from the top of the ring to the centre.
             stroked.addRectangle(c.getCentreX() - 1.0f, c.getY(), 2.0f, c.getHeight() * 0.5f);
             glyph(g, stroked);
         })},
        {"midi_map_key_button.png", 29, 29, roundButton([](G& g, R c) {
             Path keys;
             const float w = c.getWidth() / 3.0f;
             for (int i = 0; i < 3; ++i)
                 keys.addRectangle(c.getX() + static_cast<float>(i) * w + 0.5f, c.getY(), w - 1.0f, c.getHeight());
             glyph(g, keys);
             g.setColour(Colours::black);
             g.fillRect(c.getX() + w * 0.65f, c.getY(), w * 0.7f, c.getHeight() * 0.55f);
             g.fillRect(c.getX() + w * 1.65f, c.getY(), w * 0.7f, c.getHeight() * 0.55f);
         })},
        {"midi_map_stop_button.png", 60, 29, plateButton([](G& g, R c) {
             Path p;
             // A square of the inner height, centred in the wide plate.
             p.addRectangle(c.withSizeKeepingCentre(c.getHeight(), c.getHeight()));
             glyph(g, p);
         })},
        {"search_icon.png", 25, 25, [](G& g, R c) {
             templateDisc(g, c);
             glyph(g, magnifier(c.reduced(6.0f), 2.0f));
         }},
        {"bypass_button.png", 29, 29, roundButton([](G& g, R c) {
             Path route;
             // The route leaves the left side at 80 % of the height, rises to the top centre and
             // comes back down to the right at the same height.
             route.startNewSubPath(c.getX(), c.getBottom() - c.getHeight() * 0.2f);
             route.cubicTo(c.getX() + c.getWidth() * 0.4f, c.getBottom() - c.getHeight() * 0.2f,
                           c.getX() + c.getWidth() * 0.3f, c.getY(), c.getCentreX(), c.getY());
             route.cubicTo(c.getX() + c.getWidth() * 0.7f, c.getY(), c.getX() + c.getWidth() * 0.6f,
                           c.getBottom() - c.getHeight() * 0.2f, c.getRight(), c.getBottom() - c.getHeight() * 0.2f);
             strokeGlyph(g, route, 2.2f);
         })},
        {"controls_button.png", 47, 47, roundButton([](G& g, R c) {
             Path sliders;
             for (int i = 0; i < 3; ++i)
             {
                 const float x = c.getX() + c.getWidth() * (0.15f + 0.35f * static_cast<float>(i));
                 sliders.addRectangle(x - 1.0f, c.getY(), 2.0f, c.getHeight());
                 // The knobs sit at 20 %, 50 % and 80 % of the height; i%3 equals i for these
                 // three sliders.
                 const float knobY = c.getY() + c.getHeight() * (0.2f + 0.3f * static_cast<float>(i % 3));
                 sliders.addRoundedRectangle(x - 3.5f, knobY, 7.0f, 5.0f, 1.5f);
             }
             glyph(g, sliders);
         })},
    };
}

bool writePicture(const Picture& picture, const juce::File& folder)
{
    // The ARGB image starts cleared to transparent, so undrawn areas stay transparent in the PNG.
    // It is a software image, so drawing does not depend on a graphics backend.
    juce::Image image(juce::Image::ARGB, picture.width, picture.height, true, juce::SoftwareImageType());
    {
        // The context lives only in this block, so drawing is finished before the image is
        // encoded.
        Graphics g(image);
        picture.draw(g, image.getBounds().toFloat());
    }
    const juce::File file = folder.getChildFile(picture.file);
    // JUCE's FileOutputStream appends to an existing file, so the old file is removed first to
    // make the PNG replace it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    // The write fails if the file could not be opened or the encoder reports an error.
    return out.openedOk() && png.writeImageToStream(image, out);
}

}   // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage and 1 means a file could not be made or written.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: ql_picture_generator <output folder>\n");
        return 2;
    }
    // A relative argument is taken from the working directory; an absolute one is used as given.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // createDirectory also succeeds when the folder already exists, so the tool can run again over
    // its own output.
    if (!folder.createDirectory())
    {
        std::fprintf(stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    int failures = 0;
    // A failed picture does not stop the loop: every picture is attempted, and any failure makes
    // the exit code 1.
    for (const Picture& picture : pictures())
    {
        if (!writePicture(picture, folder))
        {
            std::fprintf(stderr, "cannot write %s\n", picture.file);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
