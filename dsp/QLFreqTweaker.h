#pragma once
// FFT-based spectral processor: overlapping Hann-windowed frames, one of twelve bin algorithms,
// inverse transform and overlap-add.

#include <cstdint>
#include <vector>

#include "dsp/QLDspBase.h"
#include "dsp/QLFft.h"

namespace quorlane {

/** The bin algorithm of a QLFreqTweaker. These numbers are stored in operator records. */
enum QLFrequencyShiftType : std::int32_t
{
    kTweakStretch = 1,    // parameter: stretch factor, [0.01, 16]
    kTweakShift = 2,      // parameter: shift, wrapped into [-1, 1]
    kTweakConvolve = 3,   // second signal's spectrum
    kTweakConvolveSelf = 4,
    kTweakSwapPhases = 5,       // second signal's spectrum
    kTweakSwapMagnitudes = 6,   // second signal's spectrum
    kTweakReverse = 7,          // second spectrum is made but not read
    kTweakWrap = 8,             // parameter: wrap amount, wrapped into [0, 1]
    kTweakTwist = 9,            // parameter: width (of N / 2); second signal's first sample: centre
    kTweakAttract = 10,         // parameter: centre (of N); second signal's first sample: strength
    kTweakMorph = 11,           // second signal's spectrum; parameter: morph amount, wrapped into [0, 1]
    kTweakBlur = 12,            // parameter: feedback, [0, 1]; second signal's first sample: tilt
};

/** Spectral processor on blocks of N samples of one or two signals. Each tweak appends the new
    block to the block before, windows the F = 2N samples with the shared Hann table, transforms
    them as F complex values with the samples as real parts (so the spectrum is the frame's own:
    bin k is k x rate / F, bins F - k its negative frequencies), reshapes the spectrum with the
    selected bin algorithm, transforms back, keeps the real part, windows again and overlap-adds:
    N output samples per call, one block late. Every algorithm reads and writes true frequency
    bins, so none leaves an image of its input about half the rate. The level is not normalised
    (the transform pair scales by F and the two windows shape it); callers match it to their
    input. Phases are formed with the two-argument arctangent, so a bin comes back from the
    polar form where it was (with the one-argument one, a bin whose real part is negative came
    back turned by half a turn: a tone's bins turn by up to half a turn from frame to frame, and
    its frames, added back out of phase, beat at the frame rate).
    Life cycle: construct with N, setTweakFunc, init(1) (allocates), then tweak once per block;
    init(0) frees. Threads: tweak on the audio thread; every other call by the owner between
    blocks. No lock inside. */
class QLFreqTweaker : public QLDspBase
{
public:
    /** Block sizes the processor takes: powers of two from kMinBlockSize to kMaxBlockSize. */
    static constexpr int kMinBlockSize = 4;
    static constexpr int kMaxBlockSize = 65536;

    /** Whether blockSize is one the constructor takes. Any thread. Never allocates. */
    static bool isValidBlockSize(int blockSize) noexcept;

    /** blockSize N: a power of two from 4 to 65536; any other value is refused, and the processor
        then holds no block (getBlockSize() answers 0, init allocates nothing, tweak writes
        nothing). sampleRate has no effect. Stretch selected, second input unused; no buffers
        until init(1). Event thread. Never allocates. */
    QLFreqTweaker(int blockSize, double sampleRate);
    QLFreqTweaker(const QLFreqTweaker&) = default;
    QLFreqTweaker& operator=(const QLFreqTweaker&) = default;
    ~QLFreqTweaker() override = default;

    /** A copy with the same settings, buffers and history. Event thread. Allocates. */
    QLObject* ptrCopy() const override;
    /** "QLFreqTweaker". Any thread. Never allocates. */
    const char* getClassName() const override;
    /** When the buffers exist: clears both input frames, the overlap and both history buffers
        (morph and blur start empty). Owner, between blocks. Never allocates. */
    void reset() override;
    /** Records the state and frees every buffer; on != 0 then allocates them (frames, history and
        window of 2N doubles, spectra and output of 4N, overlap of N) and resets. Takes the shared
        Hann table. Event thread. Allocates. */
    void init(std::uint8_t on) override;

    /** Consumes N samples of in (and of in2) and writes N samples to out; out may equal in or
        in2. A null in or in2 reads as silence. Before init(1) out is N zeros; a refused
        processor writes nothing. Audio thread. Never allocates. */
    virtual void tweak(double* out, const double* in, const double* in2, double parameter) noexcept;
    /** Selects the bin algorithm for the next tweak and whether it transforms in2. Any other
        value selects stretch and leaves the second-input flag as it was. Morph and blur first
        reset, so their history starts empty. Owner, between blocks. Never allocates. */
    virtual void setTweakFunc(QLFrequencyShiftType type) noexcept;

    /** The reshaping step of tweak, on spectra of F = 2N complex values (spectrumSize()
        interleaved doubles), the frame's bins in the usual order (H = F / 2 of them positive):
        clears out, then applies the selected bin algorithm to a (and b) with parameter. a and b
        are scratch: algorithms that work in polar form convert them in place. Algorithms that
        do not use the second spectrum read b[0] as a control (twist's centre, attract's
        strength, blur's tilt). Morph and blur keep history between calls. Before init(1) out is
        cleared and nothing else happens. out must not alias a or b. Audio thread. Never
        allocates. */
    void reshapeSpectrum(double* out, double* a, double* b, double parameter) noexcept;

    /** Morph's search around number index i of two magnitude spectra: for each, starting from
        i, every index lo, lo + 2, ... hi whose value is above the loudest found so far becomes
        the loudest (NaN never does; equal values keep the earlier one). Answers the two indexes
        in ia and ib. Any thread. Never allocates. */
    static void findLoudestNear(const double* a, const double* b, int i, int lo, int hi, int& ia, int& ib) noexcept;

    /** N; 0 for a refused block size. */
    int getBlockSize() const noexcept { return blockSize; }
    /** Doubles in a spectrum: F complex values (4N); 0 for a refused block size. */
    int spectrumSize() const noexcept { return 2 * frameSize; }
    QLFrequencyShiftType getTweakFunc() const noexcept { return selected; }
    /** Whether tweak transforms in2. */
    bool usesSecondInput() const noexcept { return secondInput; }

private:
    bool hasBuffers() const noexcept { return !overlap.empty(); }
    /** Windows frame (F samples) and transforms it into spectrum (F complex values). */
    void transformFrame(double* spectrum, const double* frame) const noexcept;

    // The bin algorithms: out cleared, a and b scratch spectra of F bins.
    void stretchBins(double* out, double* a, double factor) noexcept;
    void shiftBins(double* out, double* a, double shift) noexcept;
    void convolveBins(double* out, const double* a, const double* b) noexcept;
    void convolveSelf(double* out, const double* a) noexcept;
    void swapBinPhases(double* out, double* a, double* b) noexcept;
    void swapBinMagnitudes(double* out, double* a, double* b) noexcept;
    void reverseBins(double* out, const double* a) noexcept;
    void wrapBins(double* out, const double* a, double amount) noexcept;
    void twistBins(double* out, double* a, double control, double width) noexcept;
    void attractBins(double* out, const double* a, double control, double centre) noexcept;
    void weightedMorph(double* out, double* a, double* b, double amount) noexcept;
    void delayedBlur(double* out, double* a, double control, double feedback) noexcept;

    int blockSize = 0;   // N; 0 when the constructor refused it
    int frameSize = 0;   // F = 2N
    QLFrequencyShiftType selected = kTweakStretch;
    bool secondInput = false;

    // Every buffer is empty until init(1) and after init(0).
    std::vector<double> frameA;      // F raw samples: the previous block, then the new one
    std::vector<double> frameB;      // the same for the second signal
    std::vector<double> spectrumA;   // 2F: frame A windowed and transformed (then in polar form where used)
    std::vector<double> spectrumB;   // 2F: frame B's, or only its first entry (the second signal's first sample)
    std::vector<double> output;      // 2F: the reshaped spectrum, then the windowed resynthesis (first F)
    std::vector<double> overlap;     // N: the second half of the previous resynthesis
    std::vector<double> history1;    // F: morph's target positions of A, blur's magnitudes
    std::vector<double> history2;    // F: morph's target positions of B
    std::vector<double> window;      // F: the Hann table sampled at every 32768 / F entries
    QLFftTwiddles twiddles;          // the transforms' factors for F values, built with the buffers
};

}   // namespace quorlane
