#pragma once
// Helpers shared by the tests of the control values, the control manager and the managers
// that write to controls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/QLEventHandler.h"
#include "core/QLTypes.h"
#include "network/QLControlManager.h"
#include "network/QLControlValue.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane::testing {

/** A written value as the pick-up sees it: scaled to fractions of 2147483647, truncated
    toward zero and divided back. Only for values inside [-1, 1]. */
inline double pickedUp(double v)
{
    return static_cast<double>(static_cast<std::int32_t>(v * QLControlValue::kValueScale))
           / QLControlValue::kValueScale;
}

/** The root of a handler tree that plays the event manager: it counts every mail post that
    reaches it and leaves the mail queued until the test walks it, as the audio thread does. */
class MailCountingRoot : public QLEventHandler
{
public:
    MailCountingRoot() : QLEventHandler(nullptr) {}
    void reset() override {}
    void handleQLMailMessage(int) override {}
    void activateMailService(QLThreadCategory category) override
    {
        if (category == QLTHREAD_AUDIO)
            audioPosts.fetch_add(1);
    }
    /** What the render call does first: the audio thread's mail walk. */
    void pumpAudioMail() { handleAllMessages(QLTHREAD_AUDIO); }

    std::atomic<int> audioPosts{0};
};

/** Base of the fixtures of the managers that write to controls: a real control manager of
    controlCount controls whose controls 1..heldCount are held, so each control's writes can
    be counted (handleChange answers the writes since the last count). */
class HeldControlsTest : public ::testing::Test
{
protected:
    HeldControlsTest(int heldCount, int controlCount)
    {
        controls.init(1, controlCount);
        for (int id = 1; id <= heldCount; ++id)
            held.push_back(controls.getControl(static_cast<std::uint16_t>(id)));
    }

    /** Writes to held control id since the last call. */
    int writes(int id) { return held[static_cast<std::size_t>(id - 1)]->handleChange(); }
    /** The current value of held control id. */
    double value(int id) const { return held[static_cast<std::size_t>(id - 1)]->getCurrValue(); }
    /** Writes to all held controls since the last call. */
    int totalWrites()
    {
        int n = 0;
        for (int id = 1; id <= static_cast<int>(held.size()); ++id)
            n += writes(id);
        return n;
    }

    MailCountingRoot root;
    QLRenderEngineAttributes attributes;
    QLControlManager controls{&root, &attributes};
    std::vector<QLControlValue*> held;
};

/** Records every callback: (user, id, value read through the address, last word). */
struct CallbackRecord
{
    void* user;
    std::uint16_t id;
    double value;
    std::uint64_t reserved;
};

struct CallbackRecorder
{
    std::vector<CallbackRecord> calls;

    static void record(void* user, std::uint16_t id, std::uint64_t valueAddress, std::uint64_t reserved)
    {
        auto* self = static_cast<CallbackRecorder*>(user);
        const double value = *reinterpret_cast<const double*>(valueAddress);
        self->calls.push_back(CallbackRecord{user, id, value, reserved});
    }
};

}   // namespace quorlane::testing
