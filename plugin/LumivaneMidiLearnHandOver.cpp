#include "plugin/LumivaneMidiLearnHandOver.h"

namespace quorlane {

void LumivaneMidiLearnHandOver::setLearner(Learner* next)
{
    learner = next;
    if (next == nullptr)
        setLearning(false);
}

void LumivaneMidiLearnHandOver::setLearning(bool on)
{
    learning.store(on);
    // A block kept for the mode before is not learnt from in this one.
    block.discard();
}

void LumivaneMidiLearnHandOver::handOver()
{
    QLByteMailbox<kMaxBytes>::Block bytes;
    const int count = block.take(bytes);
    if (count >= 0 && learner != nullptr && learning.load())
        learner->learnFromMidi(bytes.data(), count);
}

bool LumivaneMidiLearnHandOver::keep(const std::uint8_t* bytes, int count) noexcept
{
    if (!learning.load())
        return false;
    block.put(bytes, count);
    return true;
}

}   // namespace quorlane
