#include "plugin/LumivaneSignalPath.h"

#include "engine/QLRenderEngine.h"
#include "plugin/LumivaneEngineSlot.h"

namespace quorlane {

void LumivaneSignalPath::midi(const std::uint8_t* bytes, int count) noexcept
{
    midiByteCounter.fetch_add(count);
    if (count <= 0 || bytes == nullptr)
        return;
    // In learn mode the block is kept for the learner, whom the message thread hands it to.
    if (learn.keep(bytes, count))
        return;
    const LumivaneEngineSlot::Use use(engines);
    if (use.get() == nullptr)
        return;
    followHostMode(*use.get());
    use.get()->processMidi(bytes, count);
}

void LumivaneSignalPath::input(float* const* channels, int channelCount, int frames) noexcept
{
    if (frames <= 0 || channels == nullptr)
        return;
    const LumivaneEngineSlot::Use use(engines);
    std::int32_t done = 0;
    if (use.get() == nullptr)
        return;
    followHostMode(*use.get());
    use.get()->pushInput(channels, channelCount, frames, &done);
}

void LumivaneSignalPath::output(float* const* channels, int channelCount, int frames) noexcept
{
    if (frames <= 0 || channels == nullptr)
        return;
    const LumivaneEngineSlot::Use use(engines);
    std::int32_t done = 0;
    if (use.get() != nullptr)
    {
        followHostMode(*use.get());
        use.get()->pullOutput(const_cast<float**>(channels), channelCount, frames, &done);
    }
    renderCount.fetch_add(1, std::memory_order_acq_rel);
}

void LumivaneSignalPath::followHostMode(QLRenderEngine& engine) noexcept
{
    const bool offline = nonRealtime.load();
    if (offline == streamOffline.load())
        return;
    streamOffline.store(offline);
    // A stream that has rendered nothing since it started is fresh already.
    if (renderCount.load(std::memory_order_acquire) != streamStartRender.load())
        engine.restartStream();
}

void LumivaneSignalPath::streamStarts() noexcept
{
    streamStartRender.store(renderCount.load(std::memory_order_acquire));
    streamOffline.store(nonRealtime.load());
}

bool LumivaneSignalPath::loadsInPlace() const noexcept
{
    // Before the first block of a stream (after a bring-up, or at a switch of mode whose fresh
    // stream the next block starts) nothing sounds that a fade would spare, and the host may be
    // about to bounce (an LV2 host says that it renders offline only from its first block on):
    // the patch is then in place for that block whatever the mode.
    return nonRealtime.load() || renderCount.load(std::memory_order_acquire) == streamStartRender.load()
           || nonRealtime.load() != streamOffline.load();
}

void LumivaneSignalPath::noteOn(int note, double velocity)
{
    const LumivaneEngineSlot::Use use(engines);
    if (use.get() != nullptr)
        use.get()->sendAllChanMidiNoteOn(note, velocity);
}

void LumivaneSignalPath::noteOff(int note)
{
    const LumivaneEngineSlot::Use use(engines);
    if (use.get() != nullptr)
        use.get()->sendAllChanMidiNoteOff(note);
}

double LumivaneSignalPath::level(std::int64_t source, int channel) const noexcept
{
    const LumivaneEngineSlot::Use use(engines);
    double value = 0.0;
    if (use.get() == nullptr || use.get()->getTrackedSignalLevel(source, channel, &value) != QLRESULT_OK)
        return 0.0;
    return value;
}

}   // namespace quorlane
