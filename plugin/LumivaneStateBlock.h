#pragma once
// The host state block: the plug-in's whole state as one fixed little-endian record, held live
// by the main component and handed to the host (and written as a preset file) as it stands.

#include <cstddef>
#include <cstdint>

namespace quorlane {

/** The 320-byte host state record. Byte for byte what the host stores (little-endian, no
    header, no version); the layout is a file format and must not change.
    Threads: a plain value; the main component reads and writes it on the message thread. */
struct LumivaneStateBlock
{
    static constexpr int kKnobCount = 16;

    double compressorThreshold;                 ///< compressor activation threshold
    double compressorRolloff;                   ///< compressor roll-off time, seconds
    double preCompressionVolume;                ///< gain before the compressor
    double outputVolume;                        ///< the renderer's gain control value
    std::uint8_t bankId[16];                    ///< unique id of the bank of the loaded patch; all zero for none
    std::int32_t patchIndex;                    ///< slot of the loaded patch in that bank; -1 none
    std::uint8_t reserved[4];                   ///< zero when made here, copied through when restored
    double knobValues[kKnobCount];              ///< value of renderer variable i's control (knob i)
    std::int32_t midiControllers[kKnobCount];   ///< controller number mapped to knob i; -1 none
    std::int32_t midiChannels[kKnobCount];      ///< channel 0..15 of that mapping; -1 none
    std::int32_t visualiserMode;                ///< 0 metadata picture, 1..5 and 7 the visualisers
    std::int32_t presetIndex;                   ///< selected preset in the preset list; -1 none
};

static_assert(sizeof(LumivaneStateBlock) == 320);
static_assert(offsetof(LumivaneStateBlock, outputVolume) == 24);
static_assert(offsetof(LumivaneStateBlock, bankId) == 32);
static_assert(offsetof(LumivaneStateBlock, patchIndex) == 48);
static_assert(offsetof(LumivaneStateBlock, knobValues) == 56);
static_assert(offsetof(LumivaneStateBlock, midiControllers) == 184);
static_assert(offsetof(LumivaneStateBlock, midiChannels) == 248);
static_assert(offsetof(LumivaneStateBlock, visualiserMode) == 312);
static_assert(offsetof(LumivaneStateBlock, presetIndex) == 316);

}   // namespace quorlane
