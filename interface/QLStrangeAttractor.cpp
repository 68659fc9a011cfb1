/*
 * Draws each tick's samples as a phase plot into a persistent image: updateDisplayInfoCallback
 * fades what is there, then strokes lines through the points (sample i, sample n - 1 - i), and
 * paint only blits the image. The red, green and blue phases are members carried from tick to
 * tick, so the colours keep drifting. Until resized has created the image the callback still
 * advances the phases but draws nothing.
 */
#include "interface/QLStrangeAttractor.h"

#include <optional>

#include "core/QLNumeric.h"
#include "dsp/QLPcmAnalyzer.h"

namespace quorlane {

namespace {

// Kept in single precision: the colours must drift as they always have.
constexpr float kTraceFade = 0.999f;
constexpr double kRateScale = 5.0;
constexpr double kRedDrift = static_cast<double>(0.0001f);
constexpr double kBlueDrift = static_cast<double>(0.001f);
constexpr double kPositionDrift = static_cast<double>(0.00001f);
constexpr double kSampleDrift = static_cast<double>(0.01f);
constexpr float kLineThickness = 0.25f;

// A colour channel from a phase product: truncated (defined for any value), low 8 bits.
juce::uint8 wrappedChannel(double value)
{
    // 300.7 truncates to 300, whose low 8 bits give 44, so a growing phase wraps round the
    // channel.
    return static_cast<juce::uint8>(ql_truncToInt32(value) & 0xff);
}

}   // namespace

QLStrangeAttractor::QLStrangeAttractor(int intervalMs, int rate, int)
    : QLDataAnimator(intervalMs, static_cast<std::int64_t>(rate) * 8)
{
}

QLStrangeAttractor::~QLStrangeAttractor() = default;

void QLStrangeAttractor::updateDisplayInfoCallback(const void* data, int bytes)
{
    if (image.isValid())
        image.multiplyAllAlphas(kTraceFade);
    const int n = bytes / 8;
    if (n >= 1)
    {
        const auto* samples = static_cast<const double*>(data);
        // 100 crossings in 1000 samples give a = 0.5, k1 = 0.00005 and k2 = 0.0005.
        const double a = static_cast<double>(QLPcmAnalyzer::getZeroCrossingCount(samples, n)) / n * kRateScale;
        const double k1 = kRedDrift * a;
        const double k2 = kBlueDrift * a;
        // Integer halving: width 301 gives 150.
        const double halfWidth = getWidth() / 2;
        const double halfHeight = getHeight() / 2;
        std::optional<juce::Graphics> g;
        if (image.isValid())
            g.emplace(image);
        float previousX = 0.0f;
        float previousY = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            // Samples from -1 to 1 map to 0 to the width; 1.0 gives x = width, one past the last
            // pixel.
            const int x = ql_truncToInt32((samples[i] + 1.0) * halfWidth);
            const int y = ql_truncToInt32((samples[n - 1 - i] + 1.0) * halfHeight);
            // The colour is taken before the phases advance; red and green are scaled by a, blue
            // is not.
            const juce::Colour colour(wrappedChannel(red * a), wrappedChannel(green * a), wrappedChannel(blue));
            red += x * kPositionDrift + k1;
            green += y * kPositionDrift - k1 + samples[i] * kSampleDrift;
            blue += k2;
            // The first point only sets where the next line starts.
            if (i > 0 && g.has_value())
            {
                g->setColour(colour);
                g->drawLine(previousX, previousY, static_cast<float>(x), static_cast<float>(y), kLineThickness);
            }
            previousX = static_cast<float>(x);
            previousY = static_cast<float>(y);
        }
    }
    repaint();
}

void QLStrangeAttractor::paint(juce::Graphics& g)
{
    g.drawImageAt(image, 0, 0);
}

void QLStrangeAttractor::resized()
{
    if (!image.isValid())
    {
        if (getWidth() > 0 && getHeight() > 0)
            image = juce::Image(juce::Image::ARGB, getWidth(), getHeight(), true);
    }
    else
    {
        image.clear(image.getBounds());
    }
}

void QLStrangeAttractor::mouseDown(const juce::MouseEvent&)
{
}

}   // namespace quorlane
