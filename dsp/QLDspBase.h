#pragma once
// The common base of the DSP primitives.

#include "core/QLObject.h"

namespace quorlane {

/** Base of the DSP classes that work on blocks of 64-bit floats. It adds no fields and no
    behaviour of its own; it fixes the life cycle every DSP class follows:
    - construction with the fixed parameters (event thread, may allocate);
    - a second `init(std::uint8_t on, double sampleRate)` where a class needs the rate: stores
      it and derives the rate-dependent constants; each class's init says which running state
      it also clears (event thread, may allocate);
    - setters between blocks, which clamp and never refuse (never allocate);
    - block calls on the audio thread: `noexcept`, bounded, no lock, no allocation;
    - `reset()`: clears running state, keeps storage and settings (never allocates);
    - `ptrCopy()`: a new heap copy with the same settings; `getClassName()`: the class name.
    The one-argument `init(std::uint8_t)` of `QLObject` records the state; a subclass that adds
    its own `init` writes `using QLDspBase::init;` to keep it visible. */
class QLDspBase : public QLObject
{
public:
    QLDspBase() = default;
    QLDspBase(const QLDspBase&) = default;
    QLDspBase& operator=(const QLDspBase&) = default;
    ~QLDspBase() override = default;
};

}   // namespace quorlane
