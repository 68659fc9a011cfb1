#pragma once
// The pitch tracker operator.

#include <array>
#include <cstdint>

#include "dsp/QLSpectrumAnalyzer.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Estimates the dominant frequency of its input and puts it out in hertz as a control signal.
    The input is collected in windows of 256 samples; each full window is weighted with the
    shared Hanning table, transformed in place as 128 complex values (even samples real, odd
    samples imaginary) and its loudest bin b turned into (128 - b) / 128 × half the sample rate.
    The output ramps across the block from the previous estimate to the new one, so it lags the
    input by one window. Silence has no loudest bin (b = -1) and gives 129/128 × half the rate. */
class QLOpPitchTracker : public QLOperatorImpl<QLOpPitchTracker>
{
public:
    enum InPort
    {
        kInSignal,
        kInCount
    };
    enum OutPort
    {
        kOutPitch,
        kOutCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x0E;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpPitchTracker";
    static constexpr const char* kShortName = "Pitch Tracker";
    // The run of 53 blanks is the text users have always seen.
    static constexpr const char* kDescription =
        "Performs a frequency analysis of PCM input signal and generates"
        "                                                     "
        "a control value to represent the dominant frequency in Hz.";
    static constexpr const char* kInputLabels[] = {"Input Signal"};
    static constexpr const char* kOutputLabels[] = {"Instant Pitch Value"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0};
    /** Samples in one analysis window. */
    static constexpr int kWindowLength = 256;

    //==== construction and identity (event thread) ====
    /** No attributes; 1 output, 1 input; the window zeroed. Looks up the shared Hanning table
        (building the shared tables if no one asked for them before). Allocates. From one 'op  '
        chunk (its 'attr' child is not used); as above. */
    explicit QLOpPitchTracker(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same ports and state, window and estimate included. Allocates. */
    QLOpPitchTracker(const QLOpPitchTracker& other);
    ~QLOpPitchTracker() override;

    //==== life cycle (event thread) ====
    /** A new window from the next sample, the estimate back to 0 (the next block ramps from 0),
        the sample rate taken afresh; then init with the current init state. Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The sample rate from the engine, a new window from the next sample (zeroed with 1), then
        the base init. Never allocates. */
    void init(std::uint8_t state) override;
    /** Nothing: the class has no record. */
    void setFixedAttributeInfo(const void* record) override;

    //==== processing (audio thread; never allocates, never locks) ====
    /** Collects input 0 into the window; when it completes, output 0 := the ramp from the last
        estimate to the new one. A block that completes no window (only blocks shorter than 256
        frames can) holds the last estimate. */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpPitchTracker>;
    /** Weights, transforms and analyses the full window; answers the estimate in hertz. */
    double analyseWindow() noexcept;

    // running state
    std::array<double, kWindowLength> window{};
    int fillPosition = 0;              // samples collected in the current window
    double lastPitch = 0.0;            // estimate of the previous window, Hz
    double sampleRate = 0.0;           // Hz, from the engine settings
    const double* hanning = nullptr;   // the shared table, borrowed; looked up by the constructors
    int hanningLength = 0;
    const QLSpectrumAnalyzer* analyzer = nullptr;   // the shared analyser, looked up by the constructors
};

}   // namespace quorlane
