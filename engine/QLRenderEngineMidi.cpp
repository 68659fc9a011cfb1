// The engine's MIDI: host MIDI bytes, controller and key maps, MIDI learn from a byte stream,
// and notes sent to every renderer.

#include "core/QLList.h"
#include "core/QLLogger.h"
#include "core/QLRange.h"
#include "engine/QLRenderEngine.h"
#include "engine/QLRendererManager.h"
#include "network/QLControlManager.h"
#include "network/QLMidiManager.h"
#include "network/QLParameterManager.h"

namespace quorlane {

namespace {

// Connects host MIDI to the MIDI manager. processMidi forwards raw bytes, while the mapping calls
// range-check a channel, controller or key span before binding it to a control value id or to a
// renderer. The learn calls tokenize a byte stream and map from the first suitable event. Most
// mapping calls end with midiManager->reset(), on failure as well as success.
constexpr int kMidiChannels = 16;
constexpr int kMidiKeyMax = 127;
// Controller numbers 0 through 255 pass the range checks.
constexpr int kMidiControllerMax = 255;
constexpr int kMidiControlChange = 0xB0;
constexpr int kMidiNoteOn = 0x90;
constexpr int kMidiNoteOff = 0x80;

}   // namespace

//==== MIDI ====

QLRESULT QLRenderEngine::processMidi(const void* bytes, std::int32_t count) noexcept
{
    // Returns SUCCESS whatever the manager does with the bytes.
    midiManager->processMidiDataBuffer(bytes, count, 1);
    return QLRESULT_SUCCESS;
}

// Same checks as the add variant below; the second argument is not read.
QLRESULT QLRenderEngine::midiMapSetCCToControlValue(std::uint16_t id, std::int32_t, std::int32_t channel,
                                                    std::int32_t controller)
{
    QLRESULT answer = QLRESULT_OK;
    if (channel < 0 || channel >= kMidiChannels || controller < 0 || controller > kMidiControllerMax)
        answer = QLRESULT_OUT_OF_RANGE;
    else if (!midiManager->setMidiControlToValueId(channel, controller, id))
        answer = QLRESULT_FAILED;
    // Runs on every path, the out-of-range and failed ones included.
    midiManager->reset();
    return answer;
}

QLRESULT QLRenderEngine::midiMapAddCCToControlValue(std::uint16_t id, std::int32_t, std::int32_t channel,
                                                    std::int32_t controller)
{
    QL_LOG("RNDR_API", "midiMapAddCCToControlValue", "adding chan %d cc %d to control var %d", channel, controller,
           static_cast<int>(id));
    QLRESULT answer = QLRESULT_OK;
    if (channel < 0 || channel >= kMidiChannels || controller < 0 || controller > kMidiControllerMax)
        answer = QLRESULT_OUT_OF_RANGE;
    else if (!midiManager->addMidiControlToValueId(channel, controller, id))
        answer = QLRESULT_FAILED;
    midiManager->reset();
    return answer;
}

QLRESULT QLRenderEngine::midiUnmapAllCCFromControlValue(std::uint16_t id)
{
    // An id that no control uses is refused before the manager is touched.
    if (!controlManager->getIsControlUsed(id))
        return QLRESULT_INVALID_HANDLE;
    midiManager->unmapControlValueId(id);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::midiMapAddKeysToRenderer(std::int32_t channel, std::int32_t lowKey, std::int32_t highKey,
                                                  std::int64_t renderer)
{
    QLRESULT answer = QLRESULT_OK;
    if (channel < 0 || channel >= kMidiChannels || lowKey < 0 || highKey > kMidiKeyMax)
        answer = QLRESULT_OUT_OF_RANGE;
    else if (!rendererManager->isRendererHandleValid(renderer))
        answer = QLRESULT_INVALID_HANDLE;
    else
    {
        // The range is a start and a length: keys 36 to 48 give QLIRange(36, 12), and a high key
        // below the low key gives length 0.
        const std::int64_t span = highKey < lowKey ? 0 : static_cast<std::int64_t>(highKey) - lowKey;
        if (!midiManager->addMidiKeyRangeToRenderer(channel, QLIRange(lowKey, span), renderer))
            answer = QLRESULT_OUT_OF_RANGE;   // a low key above 127 with no high key to bound it
    }
    midiManager->reset();
    return answer;
}

QLRESULT QLRenderEngine::midiUnmapAllKeysFromRenderer(std::int64_t renderer)
{
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_INVALID_HANDLE;
    midiManager->unmapRendererKeys(renderer);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::midiPromiscuousMapToRenderer(std::int64_t renderer)
{
    if (!rendererManager->isRendererHandleValid(renderer))
        return QLRESULT_INVALID_HANDLE;
    // Variable index i becomes controller number i on all 16 channels, and every key 0 to 127 goes
    // to the renderer. No reset follows here.
    const int variables = rendererManager->getVariableCount(renderer);
    for (int channel = 0; channel < kMidiChannels; ++channel)
    {
        for (int i = 0; i < variables; ++i)
            midiManager->addMidiControlToValueId(channel, i, rendererManager->getVariableControl(renderer, i));
        midiManager->addMidiKeyRangeToRenderer(channel, QLIRange(0, kMidiKeyMax), renderer);
    }
    // Only the first kExternalParameterCount variables also get external parameters.
    for (int i = 0; i < variables && i < kExternalParameterCount; ++i)
        parameterManager->addExternalParameterToValue(i, rendererManager->getVariableControl(renderer, i));
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::getMidiCCMappedTo(std::uint16_t id, std::int32_t* channel, std::int32_t* controller)
{
    if (channel == nullptr || controller == nullptr)
        return QLRESULT_BAD_ARGUMENT;
    // INVALID_HANDLE when the id has no controller mapped.
    return midiManager->getCCMappedTo(id, *channel, *controller) ? QLRESULT_OK : QLRESULT_INVALID_HANDLE;
}

QLRESULT QLRenderEngine::mapMidiContinousControllerFromData(std::uint16_t id, const void* bytes, std::int32_t count,
                                                            std::int32_t* third, std::int32_t* channel,
                                                            std::int32_t* controller, std::int32_t* consumed)
{
    QLList<QLMidiEvent> tokens;
    // Stays ACCEPTED until a mapping succeeds; a failed mapping leaves it non-OK, so the next
    // control change is tried.
    QLRESULT answer = QLRESULT_ACCEPTED;
    if (midiManager->tokenizeMidiData(bytes, count, 1, &tokens))
    {
        QL_LOG("RNDR_API", "mapMidiContinousControllerFromData", "%d midi events found for CC mapping",
               tokens.getCount());
        std::int32_t reportedThird = -1;
        std::int32_t reportedChannel = -1;
        std::int32_t reportedController = -1;
        std::int32_t used = 0;
        for (auto link = tokens.getHead(); link != nullptr; link = link->next)
        {
            const QLMidiEvent& token = link->value;
            // Only control changes count, and All Notes Off is never learned.
            if (token.type != kMidiControlChange || token.data1 == QLMidiManager::kControllerAllNotesOff)
                continue;
            if (answer != QLRESULT_OK && controlManager->getIsControlUsed(id))
            {
                QL_LOG("RNDR_API", "mapMidiContinousControllerFromData",
                       "from midi data stream, mapping chan %d cc %d to var id %d", token.channel, token.data1,
                       static_cast<int>(id));
                // Only the first successful event is mapped. Later events are counted while they
                // repeat its channel, controller and third value, and reading stops at the first
                // one that differs.
                answer = midiMapAddCCToControlValue(id, 0, token.channel, token.data1);
                if (third != nullptr)
                    reportedThird = token.extra;
                if (channel != nullptr)
                    reportedChannel = token.channel;
                if (controller != nullptr)
                    reportedController = token.data1;
            }
            if (answer == QLRESULT_OK)
            {
                if (token.extra != reportedThird || token.channel != reportedChannel
                    || token.data1 != reportedController)
                    break;
                used += token.byteSize;
            }
            else
            {
                used += token.byteSize;
            }
        }
        // consumed is the byte total of the events read before any stop; with no mapping made,
        // that is every event.
        if (consumed != nullptr)
            *consumed = used;
        if (third != nullptr)
            *third = reportedThird;
        if (channel != nullptr)
            *channel = reportedChannel;
        if (controller != nullptr)
            *controller = reportedController;
    }
    midiManager->reset();
    return answer;
}

QLRESULT QLRenderEngine::mapMidiKeysTo(std::int64_t renderer, const void* bytes, std::int32_t count)
{
    QLList<QLMidiEvent> tokens;
    // PENDING means no usable note yet, and the caller may send more bytes.
    if (!midiManager->tokenizeMidiData(bytes, count, 1, &tokens) || tokens.getCount() == 0)
        return QLRESULT_PENDING;
    for (auto link = tokens.getHead(); link != nullptr; link = link->next)
    {
        const QLMidiEvent& token = link->value;
        // Only the first note event decides. A note-off maps that single key.
        if (token.type == kMidiNoteOff)
            return midiMapAddKeysToRenderer(token.channel, token.data1, token.data1, renderer);
        if (token.type == kMidiNoteOn)
        {
            // A note-on maps the range of notes held on its channel, from start to start + length;
            // held notes starting at 40 with length 5 map keys 40 to 45.
            const QLIRange held = midiManager->getActiveNoteRange(token.channel);
            if (held.start < 0 || held.length < 2)
                return QLRESULT_PENDING;
            const auto low = static_cast<std::int32_t>(held.start);
            return midiMapAddKeysToRenderer(token.channel, low, static_cast<std::int32_t>(held.start + held.length),
                                            renderer);
        }
    }
    return QLRESULT_PENDING;
}

QLRESULT QLRenderEngine::sendAllChanMidiNoteOn(std::int32_t key, double velocity)
{
    // Goes to every renderer, without regard to MIDI channel.
    rendererManager->sendAllMidiKeyOn(key, velocity);
    return QLRESULT_OK;
}

QLRESULT QLRenderEngine::sendAllChanMidiNoteOff(std::int32_t key)
{
    // Same fan-out as the note-on above.
    rendererManager->sendAllMidiKeyOff(key);
    return QLRESULT_OK;
}

}   // namespace quorlane
