#pragma once
// Helpers shared by the control value and control manager tests.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/QLEventHandler.h"
#include "core/QLTypes.h"
#include "network/QLControlValue.h"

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

/** Records every callback: (user, id, value read through the address, last word). */
struct CallbackRecord
{
    void* user;
    std::uint16_t id;
    double value;
    std::uint64_t unused;
};

struct CallbackRecorder
{
    std::vector<CallbackRecord> calls;

    static void record(void* user, std::uint16_t id, std::uint64_t valueAddress, std::uint64_t unused)
    {
        auto* self = static_cast<CallbackRecorder*>(user);
        const double value = *reinterpret_cast<const double*>(valueAddress);
        self->calls.push_back(CallbackRecord{user, id, value, unused});
    }
};

} // namespace quorlane::testing
