#pragma once
// The vocal formant operator.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLBiquadFilter.h"
#include "dsp/QLNoiseGenerator.h"
#include "dsp/QLPowerFollower.h"
#include "dsp/QLPulseWidthMod.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Turns a source into a vowel-like sound: four band-pass filters at the formant frequencies of
    one of twelve vowels, in series or summed in parallel (F0 - F1 + F2 - F3), followed by a power
    match that keeps the output as loud as the source, one block late. The vowel comes from a
    32 x 32 map addressed by inputs 1 (column) and 2 (row); reduction (input 4) pulls the formants
    towards the middle of the first two, shift (input 5) scales them and articulation (input 3)
    sets how fast the filters follow. These four and the map inputs are control inputs, read
    once per block from their first sample times their variable (only the shift's port scalar is
    applied). An unrouted source is replaced by an internal glottal pulse whose frequency is the
    shift input sample by sample, with optional breath noise. The attributes add a slow quaver of
    the filters and the breath level. Filters, generators and work blocks exist only between
    init(1) and init(0); before that the output is silence. */
class QLOpQuethra : public QLOperatorImpl<QLOpQuethra>
{
public:
    enum InPort
    {
        kInSource,
        kInMapX,
        kInMapY,
        kInArticulation,
        kInReduction,
        kInShift,
        kInCount
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    enum Attribute
    {
        kAttrTopology,
        kAttrQuaverDepth,
        kAttrQuaverRate,
        kAttrBreath,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x19;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpQuethra";
    static constexpr const char* kShortName = "Sound Color";
    static constexpr const char* kDescription = "A vocal filter.";
    static constexpr const char* kInputLabels[] = {"Glottal Source", "Formant Map X", "Formant Map Y",
                                                   "Articulation", "Reduction", "Formant Shift"};
    static constexpr const char* kOutputLabels[] = {"Vocalized Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kNull;
    /** The articulation and reduction inputs use their scalars (only the shift's is applied);
        no attribute is an integer, so every integer value reads -1; the boolean setter answers
        1 and changes nothing. */
    static constexpr QLOperatorAnswers kAnswers{.portScalars = QLPortScalarUse::only({kInArticulation, kInReduction}),
                                                .enumCount = 0,
                                                .integerValue = -1,
                                                .booleanSetter = QLRESULT_OK};
    // Records written before 1.2.0 are not read: such an operator starts from the defaults.
    static constexpr std::int64_t kRecordSince = kVersion_1_2_0;

    /** How the four formant filters are joined: the enumeration's keys. */
    enum TopologyKey : std::int32_t
    {
        kSeries = 1,
        kParallel = 2
    };
    /** Formant filters, vowels and the side of the vowel map. */
    static constexpr int kFormants = 4;
    static constexpr int kVowels = 12;
    static constexpr int kMapSize = 32;
    /** The vowel the filters are set to by init(1). */
    static constexpr int kInitialVowel = 6;
    /** Fixed-point scale of the three continuous fields (value x 32767; the rate over 16). */
    static constexpr double kFieldScale = 32767.0;

    /** The 'attr' record, stored byte for byte (16 bytes). The three continuous fields are kept
        as set, without a range test. */
    struct Attributes
    {
        std::int32_t topologyKey;    ///< TopologyKey, 1 or 2
        std::uint32_t quaverDepth;   ///< depth x 32767, depth 0 to 1
        std::uint32_t quaverRate;    ///< rate x 32767 / 16, rate 0 to 16 (Hz)
        std::uint32_t breathiness;   ///< breath x 32767, breath 0 to 1
    };
    static_assert(sizeof(Attributes) == 16 && offsetof(Attributes, topologyKey) == 0
                      && offsetof(Attributes, quaverDepth) == 4 && offsetof(Attributes, quaverRate) == 8
                      && offsetof(Attributes, breathiness) == 12,
                  "the 'attr' record is a stored format");

    /** The default record: series, no quaver, no breath. */
    static const Attributes kDefaultAttributes;
    /** Formant centre frequencies in Hz, by vowel and formant filter. */
    static const double kFormantFrequencies[kVowels][kFormants];

    /** The vowel at row (Y index) and column (X index) of the map, both 0 to 31. Any thread.
        Never allocates. */
    static int vowelAt(int row, int column) noexcept;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 6 inputs; takes the shared sine table. From one 'op  ' chunk:
        the stored record when the chunk was written by 1.2.0 or later (a short 'attr' keeps the
        default bytes it does not cover), the default record for older chunks; 1 output, 6 inputs.
        Allocates. */
    explicit QLOpQuethra(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, ports and state; filters, generators, follower and work blocks of its own
        when the source has them. Allocates. */
    QLOpQuethra(const QLOpQuethra& other);
    /** init(0), then the base. Frees. */
    ~QLOpQuethra() override;

    //==== life cycle (event thread) ====
    /** The base reset; each filter reset with its quaver phase at 0, the shift control's ramp
        cleared, the follower and the pulse reset. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init; frees the filters, generators, follower and blocks and unbinds the shift
        control; with 1 makes them at the engine rate, the filters at vowel 6 unshifted, and binds
        the control of the shift input's variable. Allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 16-byte record, folds the topology key into 1 to 2 (0 or less gives 2, 3 or
        more gives 1) and derives depth, rate and breath; once initialised, restarts the quaver of
        every filter. Never allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    /** Depth, rate and breath as the record gives them; 0.0 otherwise. */
    double getAttributeFloatValue(int a) override;
    /** Depth, rate and breath take any value: the field becomes the truncation of v x 32767
        (v x 0.0625 x 32767 for the rate) through the one conversion helper, kept as 32 bits;
        17 for other indices. */
    int setAttributeContinuousValue(int a, double v) override;

    //==== read-back for tests and the interface (owner) ====
    /** Formant filter k (0 to 3), null outside init(1). */
    const QLBiquadFilter* getFilter(int k) const noexcept;
    /** The vowel the filters were last set to. */
    int getAppliedVowel() const noexcept { return appliedVowel; }
    /** Quaver phase and increment of filter k (0 to 3), in sine-table entries. */
    double getQuaverPhase(int k) const noexcept;
    double getQuaverIncrement(int k) const noexcept;
    /** The power follower, null outside init(1). */
    const QLPowerFollower* getPowerFollower() const noexcept { return follower.get(); }

    //==== processing (audio thread; never allocates, never locks) ====
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpQuethra>;
    bool isPrepared() const noexcept;
    double sampleRate() const noexcept;
    /** Quaver phase and increment of every filter from the record, then each filter's quaver
        (k x depth x 0.05 around the rate, the depth ignored when restart is forced). */
    void restartQuaver(bool whateverTheDepth) noexcept;
    /** The applied vowel, shift, reduction and articulation as init(1) leaves the filters. */
    void forgetAppliedControls() noexcept;
    void applyArticulation(double articulation) noexcept;
    void applyFormants(int vowel, double reduction, double shift) noexcept;
    void advanceQuaver() noexcept;

    Attributes attributes{};

    // derived from the record
    double depth = 0.0;
    double rate = 0.0;   // Hz
    double breath = 0.0;

    // the shared sine table (read-only, borrowed from QLWaveforms)
    const double* sineTable = nullptr;
    int sineLength = 0;

    // owned DSP objects and work blocks, made by init(1)
    std::array<std::unique_ptr<QLBiquadFilter>, kFormants> filters;
    std::unique_ptr<QLPulseWidthMod> pulse;
    std::unique_ptr<QLNoiseGenerator> noise;
    std::unique_ptr<QLPowerFollower> follower;
    std::unique_ptr<double[]> blockA;
    std::unique_ptr<double[]> blockB;

    // running state
    std::array<double, kFormants> quaverPhase{};       // sine-table entries, in [0, length)
    std::array<double, kFormants> quaverIncrement{};   // entries per block
    int appliedVowel = kInitialVowel;
    double appliedShift = 0.25;   // the shift that leaves the table's frequencies unscaled
    double appliedReduction = 0.0;
    double appliedArticulation = 0.0;   // NaN while no articulation has been applied
    QLControlRecord shiftControl;
};

}   // namespace quorlane
