#pragma once
// The settings record of one render engine, lent by pointer to everything the engine owns.

#include <cstdint>

#include "core/QLLocker.h"
#include "core/QLMap.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "network/QLVirtualOperatorFactory.h"

namespace quorlane {

class QLOperator;

/** The engine's settings: rendering rate, channel counts, the number of patch variables and
    of layers, a silent and a scratch block of 256 doubles, the engine lock, and the registry
    of operator factories with one reference operator per class.

    The engine holds the record by value and lends its address to the control manager, the
    renderer manager, every renderer, voice and operator; none of them may outlive it.
    Threads: the fields are written only while the engine is built and by its I/O-format
    change, which holds engineLock; everyone else only reads them. The factory registry is
    filled while the engine is built and only read afterwards. The record is not copied. */
class QLRenderEngineAttributes
{
public:
    /** Frames in one engine block, the length of the silence and scratch buffers. */
    static constexpr int kBlockFrames = 256;
    /** Operator class ids are this base plus the class number (1 to 0x1B); a 'clas' chunk
        contributes only its low 16 bits. */
    static constexpr std::int32_t kOperatorClassIdBase = 0x7B0000;

    //==== construction and identity (the engine's thread) ====
    /** The defaults: 44100 Hz, rate ratio 1, 2 input and 2 output channels (the engine's
        default format), 16 variables, 4 layers, a zeroed silence buffer, no factories.
        Never allocates beyond the lock. */
    QLRenderEngineAttributes();
    /** Destroys every reference operator (through the factory that made it), then every
        factory. */
    virtual ~QLRenderEngineAttributes();
    QLRenderEngineAttributes(const QLRenderEngineAttributes&) = delete;
    QLRenderEngineAttributes& operator=(const QLRenderEngineAttributes&) = delete;

    /** "QLRenderEngineAttributes". Any thread. Never allocates. */
    virtual const char* getClassName() const;

    //==== operator factory registry ====
    /** Registers factory under classId and makes the class's reference operator with
        default settings. The record owns the factory from now on: a null factory is
        ignored, and a factory for an id that already has one is destroyed at once (the
        first registration stays). Engine construction. Allocates. */
    virtual void addOpFactory(std::int32_t classId, QLVirtualOperatorFactory* factory);
    /** A new operator (owned by the caller) made from one 'op  ' chunk by the factory of the
        class its first 'clas' child names, or null: no chunk, no 'clas' child, fewer than
        two data bytes in it, or no factory for the class. Untrusted input: the chunk is only
        read within its data. Event thread. Allocates. */
    virtual QLOperator* getOpInstance(QLSmartPtr<QLRiffPacker> chunk) const;
    /** The reference operator of classId, kept by the record; null when the id has none.
        Any thread. Never allocates. */
    virtual QLOperator* getReferenceOpInstance(std::int32_t classId) const;

    //==== buffers ====
    /** Zeroes the silence buffer in place. The engine calls it on every I/O-format change
        instead of replacing the buffer: descriptors and voices keep its address, so the
        block must never move or be freed while the record lives. Caller holds engineLock.
        Never allocates. */
    void clearSilenceBuffer() noexcept;

    //==== fields ====
    double sampleRate = 44100.0;       ///< engine rendering rate, Hz
    double rateRatio = 1.0;            ///< host input rate / engine rate: the input resampler's step
    std::int32_t outputChannels = 2;   ///< host output channels; set by the engine's I/O format
    std::int32_t inputChannels = 2;    ///< host input channels; set by the engine's I/O format
    std::int32_t variableCount = 16;   ///< patch variables per renderer
    std::int32_t layerCount = 4;       ///< layers of a voice's network
    /** 256 zeros, read by every unconnected operator input and by the renderers while the
        host input is muted. Its address is fixed for the record's life. */
    alignas(64) double silenceBuffer[kBlockFrames] = {};
    /** A spare block for the renderer manager; not cleared. */
    alignas(64) double scratchBuffer[kBlockFrames];
    /** The engine lock: held by the render call for its whole length and by the engine and
        control-manager operations that say so. */
    QLLocker engineLock;

private:
    QLMap<std::int32_t, QLVirtualOperatorFactory*> opFactories;   // owned
    QLMap<std::int32_t, QLOperator*> referenceOps;                // owned; destroyed by their factory
};

}   // namespace quorlane
