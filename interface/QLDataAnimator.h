#pragma once
// The base of the visualisers: a component that takes sample blocks from the audio thread
// through a ring and turns them into pictures on its timer.

#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLReaderGate.h"
#include "dsp/QLCircularBuffer.h"

namespace quorlane {

class QLDataAnimatorFeed;

/** The visualiser kinds the main window chooses from (7 is not used). */
enum QLDataVizType : int
{
    kDataVizNone = 1,            ///< no visualiser: the patch's metadata picture
    kDataVizWaveform = 2,        ///< QLWaveformDisplay
    kDataVizPllWaveform = 3,     ///< QLPLLWaveformDisplay
    kDataVizSpectrum = 4,        ///< QLSpectrumDisplay
    kDataVizSpectrogram = 5,     ///< QLSpectrogramDisplay
    kDataVizSpectrogram3d = 6,   ///< QLSpectrogram3d
    kDataVizAttractor = 8,       ///< QLStrangeAttractor
};

/** The frequency axis of the spectral visualisers. */
enum QLSCALE : int
{
    kScaleLinear = 1,
    kScaleLog = 2,
};

/** A component that receives blocks of 64-bit samples from the audio thread without locking,
    keeps them in a byte ring, and on each tick of its timer hands everything that has arrived
    to its subclass, which turns it into a picture. It paints nothing itself and lets clicks
    through to its children.

    Samples reach the subclass whole and finite: the audio side stores whole samples only, a
    tick takes whole samples only, copied out of the ring into an aligned array (so a sample
    split by the end of the ring comes back as written), with every non-finite sample replaced
    by 0 (silence) and magnitudes above kSampleLimit clamped, so every coordinate a visualiser
    forms stays finite.

    Threads: pushData on the audio thread (one at a time); everything else on the message
    thread. The audio side is entered only while the play mode is set; setPlayMode(0) and init
    clear it and wait until a push in progress has left, so the ring's storage is never freed
    under the audio thread. A feed (QLDataAnimatorFeed) lets the main window switch and delete
    visualisers while the audio thread feeds them. */
class QLDataAnimator : public juce::Component, public juce::Timer
{
public:
    /** The largest sample magnitude a visualiser sees (120 dB above full scale). */
    static constexpr double kSampleLimit = 1.0e6;

    /** interval: timer period in milliseconds; rate: bytes per second that the ring must hold
        for two intervals (the visualisers pass 8 x the sample rate). Ring capacity in bytes =
        rate x interval x 2 / 1000 in 64-bit integers, truncated (0 when negative, at most
        the largest int). No storage yet: init(1). Message thread. Allocates. */
    QLDataAnimator(int interval, std::int64_t rate);
    /** Unregisters from its feed, init(0). Message thread. */
    ~QLDataAnimator() override;

    /** Play mode 0 (timer stopped, no push inside), then on != 0 allocates the ring and the
        array a tick hands over, on == 0 frees them. Subclasses then reset their pictures.
        Message thread. Allocates. */
    virtual void init(std::uint8_t on);
    /** The subclass's picture step: bytes (a multiple of 8, possibly 0) of whole finite
        samples that arrived since the last tick. Message thread. */
    virtual void updateDisplayInfoCallback(const void* data, int bytes) = 0;
    /** One tick: every whole sample in the ring, in one call of updateDisplayInfoCallback
        (also when there is none), then the ring is released. Message thread. Allocates
        nothing here; the subclass may. */
    void timerCallback() override;
    /** Non-zero: data is accepted and the timer runs with the interval. Zero: the timer stops,
        and the call returns once no push is inside (a push that comes later does nothing).
        Message thread. */
    virtual void setPlayMode(std::uint8_t mode);

    /** Copies the whole samples of the block (bytes / 8 of them) into the ring while the play
        mode is set, as many as fit; the rest of the block is dropped. Never blocks.
        Audio thread, lock-free. Never allocates. */
    void pushData(const void* data, int bytes) noexcept;

    /** The play mode. Any thread, lock-free. */
    bool getPlayMode() const noexcept { return playMode.load(std::memory_order_acquire); }
    /** The timer period in milliseconds. Any thread. */
    int getInterval() const noexcept { return interval; }
    /** The ring's capacity in bytes. Any thread. */
    int getRingCapacity() const noexcept { return ring.getCapacity(); }
    /** The feed this visualiser is registered with, null for none. Message thread. */
    QLDataAnimatorFeed* getFeed() const noexcept { return feed; }

    //==============================================================================
    /** The first rising zero crossing of n samples: the first k >= 1 with x[k - 1] <= 0 and
        x[k] > 0; n when there is none (so n - k samples follow it). Any thread. Never
        allocates. */
    static int findRisingZeroCrossing(const double* x, int n) noexcept;

    /** The spectral steps of the spectral visualisers, on work (fftSize doubles): fftSize / 2
        samples as complex values (imaginary 0), every one of the fftSize doubles multiplied by
        the shared Hanning table at int(k x L / fftSize), a forward transform of fftSize / 2
        points, then work[i] = |bin i| for i < fftSize / 2. Answers the largest magnitude.
        fftSize is a power of two, at least 4. Message thread (the Hanning table must exist:
        any visualiser's constructor makes it). Never allocates. */
    static double computeMagnitudes(double* work, const double* samples, int fftSize) noexcept;

    /** fftSize rounded down to a power of two in [4, 65536] (4 for anything smaller). Any
        thread. Never allocates. */
    static int clampFftSize(int fftSize) noexcept;

private:
    friend class QLDataAnimatorFeed;

    int interval;
    std::atomic<bool> playMode{false};
    QLReaderGate inUse;                      // the audio side inside pushData
    QLCircularBuffer ring;                   // plain ring, storage from init(1)
    std::unique_ptr<double[]> tickSamples;   // capacity / 8 doubles, from init(1)
    QLDataAnimatorFeed* feed = nullptr;      // message thread's; the feed keeps it current

    static_assert(std::atomic<bool>::is_always_lock_free);
};

}   // namespace quorlane
