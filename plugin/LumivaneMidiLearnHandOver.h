#pragma once
// The host's MIDI while MIDI learn is on: kept by the audio thread, handed to the learner (the
// window's MIDI-learn overlay) on the message thread.

#include <atomic>
#include <cstdint>

#include "core/QLByteMailbox.h"

namespace quorlane {

/** The learn mode of LumivaneController. While it is on, the host's MIDI goes to the learner,
    not to the engine. The audio thread never calls the learner and posts nothing (a post takes
    the message queue's lock): it keeps one block at a time in a mailbox (later ones are dropped
    until the block has been handed over), and the window's drain timer hands it over.

    Threads: keep on the audio thread (lock-free, never allocates); everything else on the
    message thread. */
class LumivaneMidiLearnHandOver
{
public:
    /** Most MIDI bytes of one host block kept (the processor hands on at most this many at a
        time). */
    static constexpr int kMaxBytes = 256;

    /** Where the MIDI of the learn mode goes: the window's MIDI-learn overlay. */
    class Learner
    {
    public:
        virtual ~Learner() = default;
        /** One host block's MIDI bytes (at most kMaxBytes) that came while learning was on.
            Message thread. */
        virtual void learnFromMidi(const std::uint8_t* bytes, int count) = 0;
    };

    /** The learner the blocks are handed to (null none: learning goes off). */
    void setLearner(Learner* learner);
    /** Learn mode on or off. A block kept for the mode before is dropped. */
    void setLearning(bool on);
    /** Hands the block kept, if any, to the learner. */
    void handOver();
    /** Keeps count bytes for the learner when learning is on (dropped while a block waits):
        false, nothing kept, when it is off. Audio thread. */
    bool keep(const std::uint8_t* bytes, int count) noexcept;

private:
    std::atomic<bool> learning{false};
    QLByteMailbox<kMaxBytes> block;
    Learner* learner = nullptr;
};

}   // namespace quorlane
