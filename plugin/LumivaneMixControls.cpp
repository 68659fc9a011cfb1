/*
 * Keeps the mix controls in atomics and forwards each change to the engine held by the slot, when
 * there is one. set picks the control by slider or toggle. Compressor values are stored before
 * they reach the engine, so writeCompressor can replay them into a later renderer. adoptCompressor
 * goes the other way: it takes the renderer's own values, clamped to the record limits. writeMutes
 * replays the mutes into a new engine. The bypass is only stored here and never reaches the
 * engine.
 */
#include "plugin/LumivaneMixControls.h"

#include <algorithm>
#include <cmath>

#include "engine/QLRenderEngine.h"
#include "plugin/LumivaneEngineSlot.h"

namespace quorlane {

namespace {

/** Reads one of the renderer's compressor values into working, clamped to range; a value it
    does not answer, or that is no number, leaves working as it is. */
template <typename Getter>
void adoptValue(Getter get, const LumivaneRecordRange& range, std::atomic<double>& working)
{
    // The 0.0 is never used unless get reports OK. A NaN or infinite answer is refused here,
    // because std::clamp cannot bring it into range.
    double value = 0.0;
    if (get(&value) == QLRESULT_OK && std::isfinite(value))
        working.store(std::clamp(value, range.low, range.high));
}

}   // namespace

void LumivaneMixControls::set(Value which, double value)
{
    // The slot may hold no engine yet. Compressor values and mutes are still stored, so a later
    // engine receives them through writeCompressor and writeMutes.
    QLRenderEngine* const e = engines.get();
    const std::int64_t renderer = engines.renderer();
    // A compressor value is kept (a patch swapped in later gets it) and given to the engine.
    const auto keep = [&](std::atomic<double>& working, auto setter) {
        working.store(value);
        if (e != nullptr)
            (e->*setter)(renderer, value);
    };
    switch (which)
    {
    // The output volume is held only by the engine's gain control, so nothing is stored for it in
    // this class.
    case Value::outputVolume:
        if (e != nullptr)
            e->setControllerValue(engines.gainControl(), value);
        break;
    case Value::preVolume: keep(preCompressionVolume, &QLRenderEngine::setRendererCompressorPreVolume); break;
    case Value::rolloff: keep(compressorRolloff, &QLRenderEngine::setRendererCompressorRolloff); break;
    case Value::threshold: keep(compressorThreshold, &QLRenderEngine::setRendererCompressorThreshold); break;
    }
}

void LumivaneMixControls::set(Switch which, bool on)
{
    // The bypass goes to no engine; the host's audio thread reads it through bypassed().
    if (which == Switch::bypass)
    {
        bypass.store(on);
        return;
    }
    // Since the bypass returned above, any switch other than muteInput here is muteOutput.
    std::atomic<bool>& mute = which == Switch::muteInput ? muteInput : muteOutput;
    mute.store(on);
    if (QLRenderEngine* const e = engines.get())
    {
        if (which == Switch::muteInput)
            e->setMutedAudioInput(on ? 1 : 0);
        else
            e->setMutedAudioOutput(on ? 1 : 0);
    }
}

LumivaneCompressorValues LumivaneMixControls::compressor() const noexcept
{
    return {compressorThreshold.load(), compressorRolloff.load(), preCompressionVolume.load()};
}

void LumivaneMixControls::setCompressor(const LumivaneCompressorValues& values) noexcept
{
    preCompressionVolume.store(values.preVolume);
    compressorThreshold.store(values.threshold);
    compressorRolloff.store(values.rolloff);
}

void LumivaneMixControls::writeCompressor(QLRenderEngine& engine, std::int64_t renderer) const
{
    engine.setRendererCompressorPreVolume(renderer, preCompressionVolume.load());
    engine.setRendererCompressorRolloff(renderer, compressorRolloff.load());
    engine.setRendererCompressorThreshold(renderer, compressorThreshold.load());
}

void LumivaneMixControls::adoptCompressor(QLRenderEngine& engine, std::int64_t renderer)
{
    // Each value is clamped to its own limits. For example, a threshold answered above
    // kThreshold.high is stored as kThreshold.high.
    adoptValue([&](double* value) { return engine.getRendererCompressorPreVolume(renderer, value); },
               LumivaneRecordLimits::kPreVolume, preCompressionVolume);
    adoptValue([&](double* value) { return engine.getRendererCompressorRolloff(renderer, value); },
               LumivaneRecordLimits::kRolloff, compressorRolloff);
    adoptValue([&](double* value) { return engine.getRendererCompressorThreshold(renderer, value); },
               LumivaneRecordLimits::kThreshold, compressorThreshold);
}

void LumivaneMixControls::writeMutes(QLRenderEngine& engine) const
{
    engine.setMutedAudioInput(muteInput.load() ? 1 : 0);
    engine.setMutedAudioOutput(muteOutput.load() ? 1 : 0);
}

}   // namespace quorlane
