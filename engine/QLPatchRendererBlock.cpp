// The renderer's block: the voices of the active parts run into the output blocks, which are
// DC-filtered, measured, handed to their mix observers and mixed into a send.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/QLDcFilter.h"
#include "dsp/QLPcmAnalyzer.h"
#include "engine/QLPatchRenderer.h"
#include "engine/QLPolyPatch.h"

namespace quorlane {

bool QLOutputSend::addsNothingFromSilence(int c, int frames) const noexcept
{
    // Every ramp value is then finite, so each product with +0.0 is +0.0 or -0.0, and either
    // added to +0.0 gives +0.0.
    constexpr double kLargeGain = 1e300;
    if (!(std::fabs(gainStart) < kLargeGain && std::fabs(gainEnd) < kLargeGain))
        return false;
    return c < 0 || c >= channels || targets[c] == nullptr || targetsHoldZero
           || QLDcFilter::isPositiveZeroBlock(targets[c], frames);
}

void QLOutputSend::mixChannel(int c, const double* source, int frames) const noexcept
{
    if (c >= 0 && c < channels && targets[c] != nullptr)
        QLOperator::rampMultiplyAdd(targets[c], source, frames, gainStart, gainEnd);
}

void QLOutputSend::mixUniformChannel(int c, double value, const double* source, int frames) const noexcept
{
    if (!(gainStart == gainEnd))
    {
        mixChannel(c, source, frames);
        return;
    }
    if (c < 0 || c >= channels || targets[c] == nullptr)
        return;
    const double product = value * gainStart;   // each frame's source x gain
    double* const target = targets[c];
    for (int t = 0; t < frames; ++t)
        target[t] += product;
}

void QLPatchRenderer::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* user) noexcept
{
    processIOAndSend(nIn, in, nOut, out, frames, user, QLOutputSend{});
}

void QLPatchRenderer::processIOAndSend(int nIn, const double** in, int nOut, double** out, int frames, void* user,
                                       const QLOutputSend& send) noexcept
{
    const int channels = std::min(outputChannelCount(), nOut);
    for (int c = 0; c < channels; ++c)
        std::fill(out[c], out[c] + frames, 0.0);

    bool partsChanged = false;
    bool voiceRan = false;   // whether anything was added into the output blocks since they were cleared
    const QLRenderMode currentMode = getMode();
    for (int p = static_cast<int>(parts.size()) - 1; p >= 0; --p)
    {
        QLRendererPartDesc& part = *parts[static_cast<std::size_t>(p)];
        QLPolyPatch* voice = getVoice(part.getSourceIndex());
        const QLRendererPartDesc::PlayState state = part.getPlayState();
        if (voice == nullptr)
            continue;
        if (state == QLRendererPartDesc::kPlayStateSounding || state == QLRendererPartDesc::kPlayStateSustaining
            || state == QLRendererPartDesc::kPlayStateTail)
        {
            if (currentMode == QLRENDERMODE_SINGLE_PART && restsInSilence(part, *voice, frames))
            {
                releasePeak = 0.0;
                continue;
            }
            voiceRan = voiceRan || voice->getRunsAnyLayer();   // a voice without a running layer writes nothing
            voice->processIO(nIn, in, nOut, out, frames, user);
            if (currentMode == QLRENDERMODE_SINGLE_PART)
            {
                // What a released key patch still sounds decides whether the next key starts
                // the voice afresh (startPartLocked); the scan runs only while no key is held.
                // Blocks nothing was added into since they were cleared hold +0.0: no peak.
                double peak = 1.0;
                if (part.getIntensity() <= 0.0)
                {
                    peak = 0.0;
                    for (int c = 0; c < channels && voiceRan && peak < kInaudiblePeak; ++c)
                        peak = std::max(peak, QLPcmAnalyzer::getPeakUpTo(out[c], frames, kInaudiblePeak));
                }
                releasePeak = peak;
            }
            if (state == QLRendererPartDesc::kPlayStateTail)
            {
                voice->setPartOff();
                if (voice->getSustainCompleted())
                    part.endTail();
            }
            else if (currentMode == QLRENDERMODE_ONE_SHOT)
            {
                voice->setPartOff();
                part.startTail();
            }
        }
        else if (state == QLRendererPartDesc::kPlayStateEnded || state == QLRendererPartDesc::kPlayStateStopped)
        {
            // The voice goes back to the free stack running every layer that holds a patch.
            // The staging layer is the exception: it holds only a patch that is being built or
            // an old one fading out, which an idle voice must not play and would never finish.
            voice->forceOffline();
            voice->setSubnetRunState(stagingLayer, PATCH_STATE_OFF);
            giveBackVoice(part.getSourceIndex());
            removePartAt(p);
            partsChanged = true;
        }
    }
    if (partsChanged)
        postPartsChanged();

    const bool tracking = outputTracking.load(std::memory_order_relaxed) != 0;
    const bool callbacks = callbacksEnabled.load(std::memory_order_relaxed) != 0;
    const int filtered = std::min(channels, dcFilters.getCount());
    auto& filters = dcFilters.getItems();
    // A pair's mix into the send is done inside its filters' loop where it can be.
    std::uint64_t sent = 0;   // bit c: channel c is mixed
    // Bit c: channel c was +0.0 throughout and its filter holds on silence, so the filter leaves
    // one value in every sample (held[c]) and its state as it was: at rest, +0.0 (silent), or
    // the last of a decayed tail. Such a block has its peak in that value, and a silent one adds
    // nothing to a send that holds +0.0 too.
    std::uint64_t uniform = 0;
    std::uint64_t silent = 0;
    double held[64];
    // Bit c: the filters' loop measured channel c's peak (measured[c]) for the level meter.
    std::uint64_t peakKnown = 0;
    double measured[64];
    const auto holdsOnSilence = [&](int c) {
        // The blocks were cleared above: unless a voice added into them, they are +0.0.
        return c < 64 && filters[static_cast<std::size_t>(c)]->holdsOnSilence(held[c])
               && (!voiceRan || QLDcFilter::isPositiveZeroBlock(out[c], frames));
    };
    const auto hold = [&](int c) {
        filters[static_cast<std::size_t>(c)]->holdOnSilence(out[c], frames);
        uniform |= std::uint64_t{1} << c;
        if (std::bit_cast<std::uint64_t>(held[c]) == 0)
            silent |= std::uint64_t{1} << c;
    };
    int paired = 0;
    for (; paired + 1 < filtered; paired += 2)
    {
        QLDcFilter& first = *filters[static_cast<std::size_t>(paired)];
        QLDcFilter& second = *filters[static_cast<std::size_t>(paired) + 1];
        if (holdsOnSilence(paired) && holdsOnSilence(paired + 1))
        {
            hold(paired);
            hold(paired + 1);
            continue;
        }
        const bool sendable = paired + 1 < send.channels && paired + 1 < 64;
        const bool measuring = tracking && paired + 1 < 64;
        double peaks[2];
        if (QLDcFilter::filterPairAndSend(first, out[paired], second, out[paired + 1], frames,
                                          sendable ? send.targets[paired] : nullptr,
                                          sendable ? send.targets[paired + 1] : nullptr, send.gainStart, send.gainEnd,
                                          measuring ? peaks : nullptr))
            sent |= std::uint64_t{3} << paired;
        for (int k = 0; k < 2 && measuring; ++k)
            if (!std::isnan(peaks[k]))
            {
                measured[paired + k] = peaks[k];
                peakKnown |= std::uint64_t{1} << (paired + k);
            }
    }
    if (paired < filtered)
    {
        if (holdsOnSilence(paired))
            hold(paired);
        else
            filters[static_cast<std::size_t>(paired)]->filterInPlace(out[paired], frames);
    }
    for (int c = 0; c < filtered; ++c)
    {
        if (tracking && c < kMaxOutputChannels)
        {
            LevelMeter& meter = levels[static_cast<std::size_t>(c)];
            const double peak = (uniform >> c & 1) != 0     ? std::fabs(held[c])
                                : (peakKnown >> c & 1) != 0 ? measured[c]
                                                            : QLPcmAnalyzer::getPeakValue(out[c], frames);
            if (peak > meter.maximum.load(std::memory_order_relaxed))
                meter.maximum.store(peak, std::memory_order_relaxed);
            meter.updated.store(1, std::memory_order_release);
        }
        if (callbacks && c < kMaxOutputChannels)
            for (auto link = mixObservers[static_cast<std::size_t>(c)].getHead(); link != nullptr; link = link->next)
                link->value.func(link->value.user, getHandle(), nullptr, nullptr, out[c],
                                 frames * static_cast<std::int32_t>(sizeof(double)));
    }
    for (int c = 0; c < send.channels; ++c)
    {
        if (c < 64 && (sent >> c & 1) != 0)
            continue;
        if (c < 64 && (silent >> c & 1) != 0 && send.addsNothingFromSilence(c, frames))
            continue;
        if (c < 64 && (uniform >> c & 1) != 0)
            send.mixUniformChannel(c, held[c], out[c], frames);
        else
            send.mixChannel(c, out[c], frames);
    }
}

bool QLPatchRenderer::restsInSilence(const QLRendererPartDesc& part, QLPolyPatch& voice, int frames) noexcept
{
    if (part.getIntensity() > 0.0 || !voice.getPlaysKeys() || !voice.getSustainCompleted())
    {
        silentFrames = 0;
        return false;
    }
    if (silentFrames < QLRenderEngineAttributes::kBlockFrames)
    {
        silentFrames += frames;
        return false;
    }
    return true;
}

}   // namespace quorlane
