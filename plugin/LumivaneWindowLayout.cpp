#include "plugin/LumivaneWindowLayout.h"

#include <algorithm>

#include "core/QLNumeric.h"

namespace quorlane {

namespace {

/** The left edge of the knob panel and of the keyboard below it. */
constexpr int kRightColumnX = 305;
/** The left edge of the MIDI tab and of the I/O panel below it. */
constexpr float kMiddleColumnX = 225.0f;

int truncInt(float v) noexcept
{
    return ql_truncToInt32(v);
}

}   // namespace

LumivaneWindowLayout LumivaneWindowLayout::forSize(int width, int height) noexcept
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    constexpr int icon = kIconSide;
    constexpr auto iconF = static_cast<float>(kIconSide);
    LumivaneWindowLayout l;

    l.visualiserArea = {15, 73, 194, 122};
    l.midiTab = {kMiddleColumnX, 1.0f, 100.0f, 27.0f};
    l.presetTab = {w - 300.0f, 1.0f, 298.0f, 27.0f};
    l.logoFrame = {3.0f, 1.0f, 38.0f, 60.0f};
    l.ioPanel = {kMiddleColumnX, 32.0f, 75.0f, h - 35.0f};
    l.knobPanel = {static_cast<float>(kRightColumnX), 32.0f, w - 308.0f, h - 82.0f};
    l.logo = {46, 0, 175, 68};
    const juce::Rectangle<int>& vis = l.visualiserArea;
    l.patchNameStrip = {static_cast<float>(vis.getX() + 2), static_cast<float>(vis.getY() + 2),
                        static_cast<float>(std::max(vis.getWidth() - 29, 0)), 14.0f};

    l.librarianButton = {7, 6, 33, 33};
    l.helpButton = {13, 40, 33, 33};
    l.menuButton = {25, 45, 33, 33};
    l.clearMapButton = {width - 27, 3, icon, icon};

    const juce::Rectangle<float>& midi = l.midiTab;
    l.midiMeter = {truncInt(midi.getX() + 55.0f), truncInt(midi.getY() + 6.0f), 15, 15};
    l.mapMidiButton = {truncInt(midi.getX() + 75.0f), truncInt(midi.getY() + 2.0f), icon, icon};
    l.savePresetButton = {width - 244, 3, icon, icon};
    l.savePresetAsButton = {width - 222, 3, icon, icon};
    l.presetCombo = {width - 200, 3, 170, 22};
    l.resetButton = {truncInt(l.presetTab.getX() - 30.0f), 5, icon, icon};
    l.viewButton = {vis.getRight() - 23, vis.getY() + 1, icon, icon};

    const juce::Rectangle<float>& io = l.ioPanel;
    const int meterY = truncInt(io.getY() + io.getHeight() - 100.0f);
    l.inputMeters = {juce::Rectangle<int>(truncInt(io.getX() + 5.0f), meterY, 5, 73),
                     juce::Rectangle<int>(truncInt(io.getX() + 14.0f), meterY, 5, 73)};
    l.outputMeters = {juce::Rectangle<int>(truncInt(io.getRight() - 19.0f), meterY, 5, 73),
                      juce::Rectangle<int>(truncInt(io.getRight() - 10.0f), meterY, 5, 73)};
    const int buttonY = truncInt(io.getY() + io.getHeight() - 25.0f);
    l.muteInputButton = {truncInt(io.getX() + 2.0f), buttonY, icon, icon};
    l.bypassButton = {truncInt((io.getWidth() - iconF) * 0.5f + io.getX()), buttonY, icon, icon};
    l.muteOutputButton = {truncInt(io.getRight() - 25.0f), buttonY, icon, icon};
    const int sliderY = truncInt(io.getY() + 25.0f);
    l.preVolumeSlider = {truncInt(io.getX() + 2.0f), sliderY, 24, 24};
    l.thresholdSlider = {truncInt((io.getWidth() - 24.0f) * 0.5f + io.getX()), sliderY, 24, 24};
    l.rolloffSlider = {truncInt(io.getRight() - 27.0f), sliderY, 24, 24};
    l.outputVolumeSlider = {truncInt((io.getWidth() - 36.0f) * 0.5f + io.getX()), truncInt(io.getY() + 80.0f), 36, 36};

    l.keyboard = {kRightColumnX, height - 45, width - 310, 43};
    return l;
}

juce::Image LumivaneWindowLayout::fitPicture(const juce::Image& picture) const
{
    if (!picture.isValid() || picture.getWidth() <= 0 || picture.getHeight() <= 0)
        return {};
    const int w = picture.getWidth();
    const int h = picture.getHeight();
    const int areaWidth = visualiserArea.getWidth();
    const int areaHeight = visualiserArea.getHeight();
    const auto aspect = [](int width, int height) {
        return static_cast<int>(static_cast<double>(static_cast<float>(width) * 10.0f) / static_cast<double>(height));
    };
    const bool scale = h > areaHeight || w > areaWidth || aspect(areaWidth, areaHeight) == aspect(w, h);
    if (!scale)
        return picture;
    const double s = std::min(static_cast<double>(areaWidth) / w, static_cast<double>(areaHeight) / h);
    const int fittedWidth = std::max(1, static_cast<int>(w * s));
    const int fittedHeight = std::max(1, static_cast<int>(h * s));
    return picture.rescaled(fittedWidth, fittedHeight, juce::Graphics::mediumResamplingQuality);
}

juce::Rectangle<int> LumivaneWindowLayout::librarianBounds(juce::Rectangle<int> main, juce::Rectangle<int> screen,
                                                           juce::Rectangle<int> remembered) noexcept
{
    // A remembered place is kept while its title bar can still be grabbed.
    constexpr int kGrabbable = 40;
    if (remembered.getWidth() >= kLibrarianLeastWidth && remembered.getHeight() >= kLibrarianLeastHeight
        && screen.getIntersection(remembered.withHeight(std::min(remembered.getHeight(), 24))).getWidth() >= kGrabbable)
        return remembered;

    const int gap = kLibrarianGap;
    // Each side of the main window, with the room it leaves on the screen.
    struct Side
    {
        int room;
        bool horizontal;   // to the right or left
        bool after;        // right of or below the main window
    };
    const Side sides[] = {{screen.getRight() - main.getRight() - gap, true, true},
                          {main.getX() - screen.getX() - gap, true, false},
                          {screen.getBottom() - main.getBottom() - gap, false, true},
                          {main.getY() - screen.getY() - gap, false, false}};
    // Beside the main window on that side, slid along the screen's edge where it reaches past
    // it (over the main window when the side has too little room).
    const int w = std::min(kLibrarianWidth, screen.getWidth());
    const int h = std::min(kLibrarianHeight, screen.getHeight());
    const auto place = [&](const Side& side) {
        int x = side.horizontal ? (side.after ? main.getRight() + gap : main.getX() - gap - w) : main.getX();
        int y = side.horizontal ? main.getY() : (side.after ? main.getBottom() + gap : main.getY() - gap - h);
        x = std::clamp(x, screen.getX(), std::max(screen.getX(), screen.getRight() - w));
        y = std::clamp(y, screen.getY(), std::max(screen.getY(), screen.getBottom() - h));
        return juce::Rectangle<int>(x, y, w, h);
    };
    for (const Side& side : sides)
        if (side.room >= (side.horizontal ? w : h))
            return place(side);
    // No side has the room: a shorter window would show too few patches, so it goes over as
    // little of the main window as can be; over its picture and levels (left) or its title bar
    // (top) rather than its knobs (right) or keyboard (bottom) when they cover as much.
    juce::Rectangle<int> best;
    int bestCover = -1;
    for (const int s : {1, 3, 0, 2})
    {
        const juce::Rectangle<int> r = place(sides[s]);
        const juce::Rectangle<int> covered = r.getIntersection(main);
        const int cover = covered.getWidth() * covered.getHeight();
        if (bestCover < 0 || cover < bestCover)
        {
            best = r;
            bestCover = cover;
        }
    }
    return best;
}

std::vector<juce::Rectangle<int>> LumivaneWindowLayout::knobBounds(const juce::Rectangle<float>& panel, int n)
{
    std::vector<juce::Rectangle<int>> bounds;
    if (n <= 0)
        return bounds;
    bounds.reserve(static_cast<std::size_t>(n));
    const int panelWidth = ql_truncToInt32(panel.getWidth());
    const int panelX = ql_truncToInt32(panel.getX());
    if (n <= 4)
    {
        const int pitch = panelWidth / n;
        const int size = std::min(ql_truncToInt32(panel.getHeight() * 0.6), pitch);
        const int side = ql_truncToInt32(size * 0.9);
        const int y = ql_truncToInt32(panel.getY() + 40.0f);
        int x = ((pitch - size) >> 1) + panelX;
        for (int i = 0; i < n; ++i, x += pitch)
            bounds.emplace_back(x, y, side, side);
        return bounds;
    }
    const int firstRow = (n + 1) / 2;
    const int pitch = panelWidth / firstRow;
    const int depth = ql_truncToInt32(panel.getHeight() * 0.4);
    const int size = std::min(depth, pitch);
    const int offset = (pitch - size) >> 1;
    // An even count shifts both rows right so the second row, as long as the first, does not
    // sit exactly under it.
    const float shift = n % 2 == 0 ? 10.0f : 0.0f;
    const float top = panel.getY() + 20.0f;
    const int side = ql_truncToInt32(size * 0.9);
    int x = offset + ql_truncToInt32(panel.getX() + shift);
    for (int i = 0; i < firstRow; ++i, x += pitch)
        bounds.emplace_back(x, ql_truncToInt32(top), side, side);
    x = ql_truncToInt32(shift + static_cast<float>(offset) + panel.getX()
                        + static_cast<float>((n % 2) * (pitch >> 1)));
    const int secondY = depth + ql_truncToInt32(top) + 5;
    for (int i = firstRow; i < n; ++i, x += pitch)
        bounds.emplace_back(x, secondY, side, side);
    return bounds;
}

}   // namespace quorlane
