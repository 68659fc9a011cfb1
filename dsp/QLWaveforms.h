#pragma once
// The process-wide store of the shared waveform tables.

#include <cstdint>
#include <memory>

#include "core/QLSingletonHolder.h"

namespace quorlane {

/** Table number, 1 to 11, named after the shape each table holds. Stored records carry these
    numbers, so the values are fixed. */
enum QLWavetableType : std::int32_t
{
    kWaveSine = 1,
    kWaveSquare = 2,   // trapezoid with short linear edges
    kWaveTriangle = 3,
    kWaveSawtooth = 4,
    kWaveHanning = 5,
    kWaveSqrPulse = 6,   // one positive pulse with linear edges
    kWaveParabolic = 7,
    kWaveGlottal = 8,
    kWaveInvGlottal = 9,
    kWaveSinc = 10,
    kWaveGlottalDeriv = 11,
};

/** The eleven shared read-only tables of 32768 doubles. All of them are built together when the
    store is first asked for (exactly once, even when two threads ask first) and live until the
    process ends; from then on every thread may read them without a lock. Ask for the store on
    an initialisation path (an operator's or filter's init), never first on the audio thread. */
class QLWaveforms
{
public:
    static constexpr int kTableLength = 32768;

    QLWaveforms(const QLWaveforms&) = delete;
    QLWaveforms& operator=(const QLWaveforms&) = delete;
    virtual ~QLWaveforms();

    /** The store; the first call builds every table. Any thread. Lock-free after the first
        call; the first call locks and allocates. */
    static QLWaveforms* getInstance();

    /** Table `type` (1 to 11), read-only and owned by the store; null for any other type.
        length is set to 32768 for every type. Any thread, lock-free. Never allocates. */
    const double* getWavetable(int& length, QLWavetableType type) const noexcept;

private:
    QLWaveforms();

    static constexpr int kTableCount = 11;
    std::unique_ptr<double[]> tables[kTableCount];   // index type - 1; all built by the constructor

    static QLSingletonHolder<QLWaveforms> gmSingletonInstance;
};

}   // namespace quorlane
