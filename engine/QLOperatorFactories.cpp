#include "engine/QLOperatorFactories.h"

#include "engine/QLOperatorClassFactory.h"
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

namespace {

template <class T>
void registerClass(QLRenderEngineAttributes& attributes)
{
    attributes.addOpFactory(T::kClassId, new QLOperatorClassFactory<T>());
}

constexpr std::int32_t kLastClassNumber = 0x1B;
constexpr std::int32_t kUnassignedClassNumber = 0x0A;

}   // namespace

void registerOperatorFactories(QLRenderEngineAttributes& attributes)
{
    // The engine's order of class numbers: 0x06, 0x05, 0x02, 0x09, 0x07, 0x03, 0x04, 0x08,
    // 0x01, then 0x0B upwards.
    registerClass<QLOpOutput>(attributes);                // 0x06
    registerClass<QLOpOscillator>(attributes);            // 0x05
    registerClass<QLOpConstantPcm>(attributes);           // 0x02
    registerClass<QLOpSum>(attributes);                   // 0x09
    registerClass<QLOpProduct>(attributes);               // 0x07
    registerClass<QLOpDelay>(attributes);                 // 0x03
    registerClass<QLOpMidiKeyIn>(attributes);             // 0x04
    registerClass<QLOpSignalShaper>(attributes);          // 0x08
    registerClass<QLOpAdsrEnvelope>(attributes);          // 0x01
    registerClass<QLOpPassThrough>(attributes);           // 0x0B
    registerClass<QLOpInput>(attributes);                 // 0x0C
    registerClass<QLOpEnvFollower>(attributes);           // 0x0D
    registerClass<QLOpPitchTracker>(attributes);          // 0x0E
    registerClass<QLOpBiquad>(attributes);                // 0x0F
    registerClass<QLOpExponential>(attributes);           // 0x10
    registerClass<QLOpSampler>(attributes);               // 0x11
    registerClass<QLOpNoise>(attributes);                 // 0x12
    registerClass<QLOpFreqTweaker>(attributes);           // 0x13
    registerClass<QLOpValueSequencer>(attributes);        // 0x14
    registerClass<QLOpTimeSequencer>(attributes);         // 0x15
    registerClass<QLOpSampleHold>(attributes);            // 0x16
    registerClass<QLOpPulseWidthModulator>(attributes);   // 0x17
    registerClass<QLOpRouter>(attributes);                // 0x18
    registerClass<QLOpQuethra>(attributes);               // 0x19
    registerClass<QLOpGate>(attributes);                  // 0x1A
    registerClass<QLOpSmoother>(attributes);              // 0x1B
}

std::int32_t ql_externalNodeType(std::int32_t classId) noexcept
{
    const std::int64_t number = std::int64_t(classId) - QLRenderEngineAttributes::kOperatorClassIdBase;
    if (number < 1 || number > kLastClassNumber || number == kUnassignedClassNumber)
        return 1;
    return number < kUnassignedClassNumber ? std::int32_t(number) + 1 : std::int32_t(number);
}

}   // namespace quorlane
