#pragma once
// The process-wide finder of a spectrum's loudest bin.

#include "core/QLSingletonHolder.h"
#include "dsp/QLDspBase.h"

namespace quorlane {

/** Finds the loudest bin of a spectrum held as interleaved complex values (re, im). It has no
    fields: one process-wide instance serves every caller. Ask for it on an initialisation path
    (an operator's init), never first on the audio thread. */
class QLSpectrumAnalyzer : public QLDspBase
{
public:
    ~QLSpectrumAnalyzer() override = default;

    /** The instance; the first call makes it. Any thread. Lock-free after the first call; the
        first call locks and allocates. */
    static QLSpectrumAnalyzer* getInstance();

    /** A new analyser: it holds no state, so every instance answers alike. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLSpectrumAnalyzer". Any thread. Never allocates. */
    const char* getClassName() const override;

    /** The index of the complex value with the largest re^2 + im^2 among the first n / 2 values
        of spectrum (n doubles), the first of equal ones; -1 when none is above 0 (also for a
        null spectrum or n below 2). Any thread. Never allocates. */
    int getUnderNyquistMax(const double* spectrum, int n) const noexcept;

private:
    QLSpectrumAnalyzer() = default;

    static QLSingletonHolder<QLSpectrumAnalyzer> gmSingletonInstance;
};

}   // namespace quorlane
