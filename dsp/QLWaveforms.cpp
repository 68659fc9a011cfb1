#include "dsp/QLWaveforms.h"

#include <algorithm>
#include <cmath>

namespace quorlane {

namespace {

constexpr int kN = QLWaveforms::kTableLength;
// Several constants are single-precision values widened to double: the tables must hold the
// same numbers they always held, because patches are expected to render bit for bit as before.
constexpr double kTwoPiSingle = 6.2831854820251465;   // 2 pi in single precision
constexpr float kTwoPiFloat = 6.2831854820251465f;
constexpr double kPiSingle = 3.1415927410125732;
constexpr double kEdgeStep = 0.0030517578125;            // 100 / 32768: slope of the square's edges
constexpr double kPlateau = 0.9990000128746033;          // 0.999 in single precision
constexpr double kHanningStep = 0.0001917476038215682;   // single-precision 2 pi / 32768

void makeSine(double* t)
{
    for (int i = 0; i < kN; ++i)
        t[i] = std::sin(i * kTwoPiSingle / kN);
}

void makeSquare(double* t)
{
    for (int i = 0; i <= 326; ++i)
        t[i] = i * kEdgeStep;
    for (int i = 327; i <= 16055; ++i)
        t[i] = kPlateau;
    for (int i = 16056; i <= 16710; ++i)
        t[i] = (327 - (i - 16056)) * kEdgeStep;
    for (int i = 16711; i <= 32439; ++i)
        t[i] = -kPlateau;
    for (int i = 32440; i < kN; ++i)
        t[i] = (i - 32440 - 328) * kEdgeStep;
}

void makeTriangle(double* t)
{
    for (int i = 0; i < kN; ++i)
        t[i] = i < 16384 ? -1.0 + i * 0x1p-13 : 1.0 - (i - 16383) * 0x1p-13;
}

void makeSawtooth(double* t)
{
    for (int i = 0; i < kN; ++i)
        t[i] = -1.0 + i * 0x1p-14;
}

void makeHanning(double* t)
{
    double theta = 0.0;   // accumulated by repeated addition, as the stored sound expects
    for (int i = 0; i < kN; ++i)
    {
        t[i] = (1.0 - std::cos(theta)) * 0.5;
        theta += kHanningStep;
    }
}

// Rises like the square, holds, then falls with the mirror of its rise, so the table is
// symmetric (entry i equals entry 32767 - i) and ends at 0 where it starts.
void makeSqrPulse(double* t)
{
    for (int i = 0; i <= 326; ++i)
        t[i] = i * kEdgeStep;
    for (int i = 327; i <= 32111; ++i)
        t[i] = kPlateau;
    for (int i = 32112; i < kN; ++i)
        t[i] = t[kN - 1 - i];
}

void makeParabolic(double* t)
{
    for (int i = 0; i < kN; ++i)
    {
        const double x = -4.0 + i * 0x1p-12;
        t[i] = 1.0 - x * x * 0.0625;
    }
}

void makeGlottal(double* t)
{
    for (int i = 0; i < kN; ++i)
    {
        const double time = i * 0x1p-15;
        const float phi = static_cast<float>(time * time) * kTwoPiFloat;   // formed in single precision
        t[i] = (1.0 - std::cos(static_cast<double>(phi))) * 0.5;
    }
}

void makeInvGlottal(double* t, const double* glottal)
{
    for (int i = 0; i < kN; ++i)
        t[i] = glottal[kN - 1 - i];
}

void makeSinc(double* t)
{
    for (int i = 0; i < kN; ++i)
    {
        const double x = (-20.0 + i * 0.001220703125) * kPiSingle;
        t[i] = x == 0.0 ? 1.0 : std::sin(x) / x;
    }
}

void makeGlottalDeriv(double* t, const double* glottal)
{
    double largest = 0.0;
    for (int i = 0; i < kN - 1; ++i)
    {
        t[i] = glottal[i + 1] - glottal[i];
        largest = std::max(largest, std::abs(t[i]));
    }
    t[kN - 1] = t[kN - 2];
    if (largest > 0.0)
        for (int i = 0; i < kN; ++i)
            t[i] /= largest;
}

}   // namespace

QLSingletonHolder<QLWaveforms> QLWaveforms::gmSingletonInstance;

QLWaveforms::QLWaveforms()
{
    for (auto& table : tables)
        table = std::make_unique<double[]>(kN);
    makeSine(tables[kWaveSine - 1].get());
    makeSquare(tables[kWaveSquare - 1].get());
    makeTriangle(tables[kWaveTriangle - 1].get());
    makeSawtooth(tables[kWaveSawtooth - 1].get());
    makeHanning(tables[kWaveHanning - 1].get());
    makeSqrPulse(tables[kWaveSqrPulse - 1].get());
    makeParabolic(tables[kWaveParabolic - 1].get());
    makeGlottal(tables[kWaveGlottal - 1].get());
    makeInvGlottal(tables[kWaveInvGlottal - 1].get(), tables[kWaveGlottal - 1].get());
    makeSinc(tables[kWaveSinc - 1].get());
    makeGlottalDeriv(tables[kWaveGlottalDeriv - 1].get(), tables[kWaveGlottal - 1].get());
}

QLWaveforms::~QLWaveforms() = default;

QLWaveforms* QLWaveforms::getInstance()
{
    return gmSingletonInstance.getOrCreate([] { return new QLWaveforms(); });
}

const double* QLWaveforms::getWavetable(int& length, QLWavetableType type) const noexcept
{
    length = kTableLength;
    if (type < 1 || type > kTableCount)
        return nullptr;
    return tables[type - 1].get();
}

}   // namespace quorlane
