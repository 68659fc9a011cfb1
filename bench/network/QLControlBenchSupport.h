#pragma once
// The control manager as the engine sets it up, shared by the control and MIDI benchmarks.

#include "core/QLEventHandler.h"
#include "network/QLControlManager.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane::bench {

constexpr int kEngineControls = 353;   // the engine's table
constexpr int kVariables = 16;         // the engine's variables

/** Stands for the event manager: category-4 mail waits for the render side. */
class AudioMailRoot : public QLEventHandler
{
public:
    AudioMailRoot() : QLEventHandler(nullptr) {}
    void reset() override {}
    void handleQLMailMessage(int) override {}
    void activateMailService(QLThreadCategory) override {}
};

/** A control manager of the engine's kEngineControls controls under an AudioMailRoot. */
struct EngineControls
{
    EngineControls() { manager.init(1, kEngineControls); }

    AudioMailRoot root;
    QLRenderEngineAttributes attributes;
    QLControlManager manager{&root, &attributes};
};

}   // namespace quorlane::bench
