#include "plugin/LumivaneWindowLayout.h"

#include <algorithm>

#include "core/QLNumeric.h"

namespace quorlane {

LumivaneWindowLayout LumivaneWindowLayout::forSize(int width, int height) noexcept
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    LumivaneWindowLayout layout;
    layout.midiTab = {225.0f, 1.0f, 100.0f, 27.0f};
    layout.presetTab = {w - 300.0f, 1.0f, 298.0f, 27.0f};
    layout.ioPanel = {225.0f, 32.0f, 75.0f, h - 35.0f};
    layout.knobPanel = {305.0f, 32.0f, w - 308.0f, h - 82.0f};
    return layout;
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
