#pragma once
// The mix controls beside the knobs: the output volume, the compressor's working values, the
// mutes and the bypass, as the window and the state record set them and the engine plays them.

#include <atomic>
#include <cstdint>

#include "plugin/LumivaneStateRecord.h"

namespace quorlane {

class LumivaneEngineSlot;
class QLRenderEngine;

/** The mix controls of LumivaneController, which owns them. The compressor's working values
    (threshold, roll-off, pre-compression volume) are kept here, written into the renderer, and
    taken from a patch that brings its own; the output volume lives in the engine's gain control
    (and the record); the mutes are written into every new engine; the bypass is read by the
    host's audio thread.

    Threads: the setters and the engine writes under the controller's lock, but the bypass's
    (any thread, lock-free); the reads on any thread, lock-free. */
class LumivaneMixControls
{
public:
    /** The sliders. */
    enum class Value
    {
        outputVolume,
        preVolume,
        rolloff,
        threshold,
    };
    /** The toggles. */
    enum class Switch
    {
        muteInput,
        muteOutput,
        bypass,
    };

    /** engines (borrowed): the engine the values are written into. */
    explicit LumivaneMixControls(const LumivaneEngineSlot& engines) noexcept : engines(engines) {}

    /** The window set which to value: kept, and written into the engine when there is one. */
    void set(Value which, double value);
    void set(Switch which, bool on);

    double threshold() const noexcept { return compressorThreshold.load(); }
    double rolloff() const noexcept { return compressorRolloff.load(); }
    double preVolume() const noexcept { return preCompressionVolume.load(); }
    /** The BYPASS toggle. Audio thread. */
    bool bypassed() const noexcept { return bypass.load(std::memory_order_relaxed); }
    /** The compressor's working values. */
    LumivaneCompressorValues compressor() const noexcept;
    /** A record's compressor values become the working ones (not written into the engine). */
    void setCompressor(const LumivaneCompressorValues& values) noexcept;

    /** The working compressor values into the renderer of engine. */
    void writeCompressor(QLRenderEngine& engine, std::int64_t renderer) const;
    /** The renderer's own compressor values (a patch that brings them), each clamped to its
        range, become the working ones; a value the renderer does not answer, or that is no
        number, stays. */
    void adoptCompressor(QLRenderEngine& engine, std::int64_t renderer);
    /** The mutes into engine (a new one). */
    void writeMutes(QLRenderEngine& engine) const;

private:
    const LumivaneEngineSlot& engines;
    std::atomic<double> compressorThreshold{LumivaneRecordLimits::kDefaultThreshold};
    std::atomic<double> compressorRolloff{LumivaneRecordLimits::kDefaultRolloff};
    std::atomic<double> preCompressionVolume{LumivaneRecordLimits::kDefaultPreVolume};
    std::atomic<bool> muteInput{false};
    std::atomic<bool> muteOutput{false};
    std::atomic<bool> bypass{false};
};

}   // namespace quorlane
