#pragma once
// An engine brought up as the plug-in brings it up, with host-side buffers and helpers that push
// and pull host blocks, load patches written by the voice's own writer, and read the output.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/QLTypes.h"
#include "engine/QLRenderEngine.h"
#include "network/QLControlManager.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpInput.h"
#include "operators/QLOpMidiKeyIn.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "operators/QLOpPassThrough.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane {

/** The host format the plug-in passes: the host rate for both rates, the host block size, two
    float channels in and out, one buffer per channel. */
inline QLRenderEngineMediaFormat hostFormat(double rate, int framesPerBuffer)
{
    QLRenderEngineMediaFormat f;
    f.inputRate = rate;
    f.engineRate = rate;
    f.framesPerBuffer = framesPerBuffer;
    return f;
}

/** Records the completion of a patch load; usable across threads. */
struct QLLoadCompletion
{
    std::mutex lock;
    std::condition_variable done;
    int calls = 0;
    QLRESULT result = QLRESULT_PENDING;

    static void complete(std::int64_t user, std::int64_t, std::int64_t, std::int64_t, QLRESULT r)
    {
        auto* self = reinterpret_cast<QLLoadCompletion*>(user);
        // Notified under the lock: once the waiter sees the call, this thread no longer
        // touches the record, so the waiter may destroy it at once.
        std::lock_guard<std::mutex> guard(self->lock);
        ++self->calls;
        self->result = r;
        self->done.notify_all();
    }
    bool finished()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls > 0;
    }
    /** Waits at most ms for the completion; a bound, not a timing target. */
    bool waitFor(double ms)
    {
        std::unique_lock<std::mutex> guard(lock);
        return done.wait_for(guard, std::chrono::duration<double, std::milli>(ms), [this] { return calls > 0; });
    }
};

/** A constant operator holding value; its node index. */
inline int addConstant(QLPatchBuilder& b, double value)
{
    const int constant = b.add(QLOpConstantPcm::kClassId);
    b.op(constant).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, value);
    return constant;
}

/** Patches for the engine tests, each written by the voice's own writer. */
struct QLEngineTestPatches
{
    /** Host input channel 0 into the Output's mono input. */
    static std::vector<std::uint8_t> passInput(const QLRenderEngineAttributes* engine)
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int in = b.add(QLOpInput::kClassId);
        b.connect(in, QLOpInput::kOutSignal, out, QLOpOutput::kInMono);
        return b.bytes();
    }
    /** A hz sine into the Output; its frequency input is mapped to variable 0 ("Pitch"), so the
        frequency is hz x the variable's value. */
    static std::vector<std::uint8_t> tone(const QLRenderEngineAttributes* engine, double hz)
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int osc = b.add(QLOpOscillator::kClassId);
        const int freq = b.add(QLOpConstantPcm::kClassId);
        b.op(freq).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, hz);
        b.connect(freq, QLOpConstantPcm::kOutValue, osc, QLOpOscillator::kInFrequency)
            .connect(osc, QLOpOscillator::kOutSignal, out, QLOpOutput::kInMono)
            .mapInput(osc, QLOpOscillator::kInFrequency, 0)
            .variable(0, "Pitch", "tone pitch");
        return b.bytes();
    }
    /** The MIDI key's pitch drives a sine into the Output. */
    static std::vector<std::uint8_t> midiKeyTone(const QLRenderEngineAttributes* engine)
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        const int osc = b.add(QLOpOscillator::kClassId);
        const int key = b.add(QLOpMidiKeyIn::kClassId);
        b.connect(key, QLOpMidiKeyIn::kOutPitch, osc, QLOpOscillator::kInFrequency)
            .connect(osc, QLOpOscillator::kOutSignal, out, QLOpOutput::kInMono);
        return b.bytes();
    }
    /** operators operators in all (at least 1): the Output alone; else a 220 Hz constant into a
        chain of oscillators, each modulating the next one's frequency, into the Output. */
    static std::vector<std::uint8_t> oscillatorChain(const QLRenderEngineAttributes* engine, int operators)
    {
        QLPatchBuilder b(engine);
        const int out = b.add(QLOpOutput::kClassId);
        if (operators >= 2)
        {
            const int freq = b.add(QLOpConstantPcm::kClassId);
            b.op(freq).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 220.0);
            int previous = freq;
            for (int k = 2; k < operators; ++k)
            {
                const int osc = b.add(QLOpOscillator::kClassId);
                b.connect(previous, 0, osc, QLOpOscillator::kInFrequency);
                previous = osc;
            }
            b.connect(previous, 0, out, QLOpOutput::kInMono);
        }
        return b.bytes();
    }
};

/** An engine brought up as the plug-in does it: host format, init(1), one renderer with
    `voices` voices (one unless given) at volume 1, the main gain at 1, the renderer started.
    Host buffers are float, one per channel. With withThread the event thread runs the loads;
    otherwise the test pumps the event work itself (pumpLoad). */
class QLEngineHarness
{
public:
    explicit QLEngineHarness(double rate = 48000.0, int framesPerBuffer = 256, bool withThread = false, int voices = 1)
        : engine(std::make_unique<QLRenderEngine>(withThread ? 1 : 0))
    {
        ok = engine->setIoFormat(hostFormat(rate, framesPerBuffer)) == QLRESULT_OK;
        engine->init(1);
        ok = ok && engine->newRenderer(0, voices, 1, &renderer) == QLRESULT_OK;
        std::uint16_t gain = 0;
        engine->getRendererGainControlHandle(renderer, &gain);
        engine->setControllerValue(gain, 1.0);
        std::uint16_t mainGain = 0;
        engine->getMainGainControlHandle(&mainGain);
        engine->setControllerValue(mainGain, 1.0);
        ok = ok && engine->startRendererAll(renderer) == QLRESULT_ACCEPTED;
    }

    QLRenderEngine& e() { return *engine; }
    const QLRenderEngineAttributes* settings() { return &engine->getAttributes(); }

    /** Queues the load of bytes into slot 0 as the plug-in's window does: a sounding old patch
        fades (over one block); fade false: it is cut. */
    QLRESULT queueLoad(const std::vector<std::uint8_t>& bytes, QLLoadCompletion& completion, int slot = 0,
                       bool fade = true)
    {
        return engine->loadPatchDesc(bytes.data(), static_cast<std::int32_t>(bytes.size()), renderer, slot,
                                     fade ? kWindowFadeSeconds : 0.0, QLLoadCompletion::complete, &completion, 0,
                                     nullptr, nullptr);
    }

    /** The fade time the plug-in's window asks for. */
    static constexpr double kWindowFadeSeconds = 0.25;

    /** Loads bytes and runs the event work on this thread, rendering silent host blocks of
        `frames` between passes while the load waits for the audio thread; answers the load's
        result (QLRESULT_PENDING when it never completed within the bound). */
    QLRESULT pumpLoad(const std::vector<std::uint8_t>& bytes, int frames = 256, std::vector<float>* into = nullptr)
    {
        QLLoadCompletion completion;
        if (queueLoad(bytes, completion) != QLRESULT_ACCEPTED)
            return QLRESULT_FAILED;
        for (int pass = 0; pass < 1000 && !completion.finished(); ++pass)
        {
            engine->processEventThreadEvents();
            if (completion.finished())
                break;
            pushPull(std::vector<float>(static_cast<std::size_t>(frames), 0.0f), frames);
            if (into != nullptr)
                into->insert(into->end(), output[0].begin(), output[0].begin() + frames);
        }
        return completion.finished() ? completion.result : QLRESULT_PENDING;
    }

    /** Pushes in (channel 0; channel 1 silent) and pulls frames into the output buffers;
        answers pullOutput's result. */
    QLRESULT pushPull(const std::vector<float>& in, int frames)
    {
        ensure(frames);
        std::fill(input[1].begin(), input[1].end(), 0.0f);
        std::copy(in.begin(), in.begin() + std::min<std::ptrdiff_t>(frames, static_cast<std::ptrdiff_t>(in.size())),
                  input[0].begin());
        const void* inTable[2] = {input[0].data(), input[1].data()};
        void* outTable[2] = {output[0].data(), output[1].data()};
        std::int32_t done = 0;
        engine->pushInput(inTable, 2, frames, &done);
        return engine->pullOutput(outTable, 2, frames, &done);
    }

    /** Pushes silence and pulls `total` frames in host blocks of `frames`, appending channel 0
        of the output to `into`. */
    void render(int total, int frames, std::vector<float>& into)
    {
        const std::vector<float> silence(static_cast<std::size_t>(frames), 0.0f);
        into.reserve(into.size() + static_cast<std::size_t>(total) + static_cast<std::size_t>(frames));
        for (int done = 0; done < total; done += frames)
        {
            pushPull(silence, frames);
            into.insert(into.end(), output[0].begin(), output[0].begin() + frames);
        }
    }

    /** The id of the held control with that label (the renderer labels its controls), 0 when
        none. Only held controls are looked at, so none is reset by the look. */
    std::uint16_t findControl(const char* label)
    {
        QLControlManager* controls = engine->getControlManager();
        for (int id = 1; id <= controls->getControlCount(); ++id)
        {
            const auto cid = static_cast<std::uint16_t>(id);
            if (!controls->getIsControlUsed(cid))
                continue;
            QLControlValue* value = controls->getControl(cid);
            const bool match = value != nullptr && value->getLabel().compareTo(label) == 1;
            controls->releaseControl(cid);
            if (match)
                return cid;
        }
        return 0;
    }

    /** Grows the host buffers to frames per channel; call it before counting allocations. */
    void ensure(int frames)
    {
        for (auto& channel : input)
            if (static_cast<int>(channel.size()) < frames)
                channel.resize(static_cast<std::size_t>(frames));
        for (auto& channel : output)
            if (static_cast<int>(channel.size()) < frames)
                channel.resize(static_cast<std::size_t>(frames));
    }

    std::unique_ptr<QLRenderEngine> engine;
    std::int64_t renderer = 0;
    bool ok = false;
    std::vector<float> input[2];
    std::vector<float> output[2];
};

/** Sign changes from negative to non-negative in samples [begin, end). */
inline int upwardZeroCrossings(const std::vector<float>& s, std::size_t begin, std::size_t end)
{
    int n = 0;
    for (std::size_t i = begin + 1; i < end && i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
            ++n;
    return n;
}

/** Largest |sample| in [begin, end). */
inline float peakLevel(const std::vector<float>& s, std::size_t begin, std::size_t end)
{
    float p = 0.0f;
    for (std::size_t i = begin; i < end && i < s.size(); ++i)
        p = std::max(p, std::fabs(s[i]));
    return p;
}

}   // namespace quorlane
