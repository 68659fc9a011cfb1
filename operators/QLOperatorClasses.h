#pragma once
// The one list of the operator classes. The engine's factory registers what it names; the
// factory, conformance and stored-record tests and the classes benchmark take every class from
// it. Adding a class: the recipe in operators/QLOperator.h.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "operators/QLOpAdsrEnvelope.h"
#include "operators/QLOpBiquad.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpDelay.h"
#include "operators/QLOpEnvFollower.h"
#include "operators/QLOpExponential.h"
#include "operators/QLOpFreqTweaker.h"
#include "operators/QLOpGate.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpNoise.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpPassThrough.h"
#include "operators/QLOpPitchTracker.h"
#include "operators/QLOpProduct.h"
#include "operators/QLOpPulseWidthModulator.h"
#include "operators/QLOpQuethra.h"
#include "operators/QLOpRouter.h"
#include "operators/QLOpSampleHold.h"
#include "operators/QLOpSampler.h"
#include "operators/QLOpSignalShaper.h"
#include "operators/QLOpSmoother.h"
#include "operators/QLOpSum.h"
#include "operators/QLOpTimeSequencer.h"
#include "operators/QLOpValueSequencer.h"

namespace quorlane {

/** A list of operator classes. Compile-time only. */
template <class... Classes>
struct QLOperatorClassList
{
    static constexpr std::size_t kCount = sizeof...(Classes);

    /** Calls f(std::type_identity<C>{}) for each class C, in the list's order. */
    template <class F>
    static constexpr void forEach(F&& f)
    {
        (f(std::type_identity<Classes>{}), ...);
    }

    /** Whether a class of the list has this class number. */
    static constexpr bool hasClassNumber(std::int64_t number) noexcept
    {
        return ((Classes::kClassNumber == number) || ...);
    }

    /** Whether no two classes share a class number, and each class id is the base plus its
        number. */
    static constexpr bool numbersAreSound() noexcept
    {
        constexpr std::int32_t numbers[] = {Classes::kClassNumber...};
        for (std::size_t i = 0; i < kCount; ++i)
            for (std::size_t j = i + 1; j < kCount; ++j)
                if (numbers[i] == numbers[j])
                    return false;
        return ((Classes::kClassId == QLRenderEngineAttributes::kOperatorClassIdBase + Classes::kClassNumber) && ...);
    }
};

/** Every operator class, in the order in which the engine registers their factories: class
    numbers 0x06, 0x05, 0x02, 0x09, 0x07, 0x03, 0x04, 0x08, 0x01, then 0x0B upwards (0x0A is
    not assigned). A new class goes at the end. */
using QLOperatorClasses =
    QLOperatorClassList<QLOpOutput, QLOpOscillator, QLOpConstantPcm, QLOpSum, QLOpProduct, QLOpDelay, QLOpMidiKeyIn,
                        QLOpSignalShaper, QLOpAdsrEnvelope, QLOpPassThrough, QLOpInput, QLOpEnvFollower,
                        QLOpPitchTracker, QLOpBiquad, QLOpExponential, QLOpSampler, QLOpNoise, QLOpFreqTweaker,
                        QLOpValueSequencer, QLOpTimeSequencer, QLOpSampleHold, QLOpPulseWidthModulator, QLOpRouter,
                        QLOpQuethra, QLOpGate, QLOpSmoother>;

static_assert(QLOperatorClasses::numbersAreSound(), "each class has a number of its own");

}   // namespace quorlane
