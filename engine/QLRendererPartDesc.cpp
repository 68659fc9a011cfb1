/*
 * Implements the part record over four atomic fields: the play state is stored with release and
 * loaded with acquire, while the voice index, part code and intensity use relaxed order. Because
 * restart writes the three data fields before it publishes the sounding state, a thread that sees
 * that state through getPlayState also sees the new fields. Intensity is narrowed to float on
 * every store and widened to double on every read.
 */
#include "engine/QLRendererPartDesc.h"

namespace quorlane {

QLRendererPartDesc::QLRendererPartDesc(std::int32_t code, double value, std::int32_t voice)
    : voiceIndex(voice), partCode(code), intensity(static_cast<float>(value))
{
}

QLRendererPartDesc::~QLRendererPartDesc() = default;

const char* QLRendererPartDesc::getClassName() const
{
    return "QLRendererPartDesc";
}

QLRendererPartDesc::PlayState QLRendererPartDesc::getPlayState() const
{
    return static_cast<PlayState>(playState.load(std::memory_order_acquire));
}

std::int32_t QLRendererPartDesc::getSourceIndex() const
{
    return voiceIndex.load(std::memory_order_relaxed);
}

double QLRendererPartDesc::getIntensity() const
{
    return static_cast<double>(intensity.load(std::memory_order_relaxed));
}

std::int32_t QLRendererPartDesc::getPartCode() const
{
    return partCode.load(std::memory_order_relaxed);
}

void QLRendererPartDesc::setDynamicIntensity(double value)
{
    // Narrowing loses precision: 0.1 is stored as a float and reads back as about 0.100000001.
    intensity.store(static_cast<float>(value), std::memory_order_relaxed);
}

void QLRendererPartDesc::setDynamicPartCode(int code)
{
    partCode.store(code, std::memory_order_relaxed);
}

void QLRendererPartDesc::startTail()
{
    playState.store(kPlayStateTail, std::memory_order_release);
}

void QLRendererPartDesc::endTail()
{
    playState.store(kPlayStateEnded, std::memory_order_release);
}

void QLRendererPartDesc::restart(std::int32_t code, double value, std::int32_t voice)
{
    voiceIndex.store(voice, std::memory_order_relaxed);
    partCode.store(code, std::memory_order_relaxed);
    intensity.store(static_cast<float>(value), std::memory_order_relaxed);
    // The release store comes last so that the relaxed stores above are visible to any thread that
    // acquires the sounding state.
    playState.store(kPlayStateSounding, std::memory_order_release);
}

}   // namespace quorlane
