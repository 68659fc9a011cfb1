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
