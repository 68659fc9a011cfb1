#pragma once
// The 16 host parameters as the controller keeps them: which knob each stands for, the value
// hosts read, what the host was told, and the knobs a MIDI controller moved in the engine.

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "plugin/LumivaneStateBlock.h"

namespace quorlane {

class QLRenderEngine;

/** The host parameter map of LumivaneController, which owns it.

    Every host parameter stands for a knob: the patch's enabled knobs first, in order, then the
    others (all in order without a patch), so a host's value of any parameter is kept in the
    record and comes back with it. A knob's value as hosts read it is the host's own write, the
    window's, a restored record's at once, or a value that moved in the engine (a MIDI
    controller, a patch change): engine controls read back as of the last render, so a record
    applied, or a host's write made, since then is newer than what the control answers.

    Threads. read and write (the host's parameter calls) and the maps' readers come on any
    thread and are lock-free; the maps' writers and everything else run under the controller's
    lock (mapForPatch under the patch snapshot's patchLock as well). Calls that take an engine
    are made with it in use (a use of the engine slot, or under the controller's lock). */
class LumivaneHostParameters
{
public:
    static constexpr int kCount = LumivaneStateBlock::kKnobCount;
    static constexpr int kNone = -1;

    /** Parameter i stands for knob i; the host was told 0 of each (its default). renders
        (borrowed) counts the blocks the engine has rendered. */
    explicit LumivaneHostParameters(const std::atomic<std::uint64_t>& renders);

    //==== the maps ====
    /** Host parameter i stands for knob i (no patch, or none yet). */
    void mapInOrder();
    /** The patch's enabled knobs (enabled[k]) first, then the others. The map is published
        index by index: a host that reads meanwhile reads the old knob or the new one, never the
        0 of a parameter without a knob, which it would keep. */
    void mapForPatch(const std::array<bool, kCount>& enabled);
    /** The knob host parameter index stands for; kNone outside 0..15. Lock-free. */
    int knobOf(int index) const noexcept;
    /** The host parameter knob stands for; kNone outside 0..15. Lock-free. */
    int parameterOf(int knob) const noexcept;
    /** How many knobs the loaded patch enables (the first parameters). Lock-free. */
    int enabledCount() const noexcept { return enabled.load(); }
    bool isEnabled(int knob) const noexcept;

    //==== the knobs' engine controls ====
    /** Knob's engine control (0: none), bound at an engine's bring-up. */
    void bindControl(int knob, std::uint16_t id);
    /** No knob is bound (the engine goes), and no control value has been seen. */
    void unbindControls();
    std::uint16_t controlOf(int knob) const noexcept;
    /** The knob whose engine control is id; kNone for none. */
    int knobOfControl(std::uint16_t id) const noexcept;
    /** The knobs bound by the last bring-up: (control id, knob). Allocates. */
    std::vector<std::pair<std::uint16_t, int>> boundControls() const;
    /** Forgets the control values seen so far (a new engine's controls are all new). */
    void forgetSeenControls();

    //==== values ====
    /** The value hosts read for parameter index, 0..1; 0 outside 0..15. engine (null none) is
        asked for a knob a MIDI controller moved before the message thread looked. Lock-free. */
    float read(int index, QLRenderEngine* engine) const noexcept;
    /** A host's write to parameter index: engine's external parameter (engine null: none),
        the knob's value and the host's. A value that is no number is ignored. Lock-free. */
    void write(int index, float value, QLRenderEngine* engine) noexcept;
    /** The knob's value as hosts read it, from a record or the window. */
    void setKnobValue(int knob, double value);
    double knobValue(int knob) const;
    /** The window moved knob to value: the host, told of it now, knows it. Answers the knob's
        host parameter (kNone for none). */
    int setFromUser(int knob, double value);
    /** Knobs whose engine control moved since the last look take the control's value, unless
        a record or a host's write is newer than the last render. */
    void takeMovedControls(QLRenderEngine& engine);

    /** A record was applied: until the next render the engine's controls read older values. */
    void recordApplied();
    /** Whether the record applied last is still newer than what the engine's controls answer;
        a render since makes it not. */
    bool recordStillAhead();

    //==== telling the host ====
    /** The host knows values only from what it is told (an LV2 host). */
    void setLearnsOnlyTold(bool onlyTold) noexcept { learnsOnlyTold.store(onlyTold); }
    /** Values changed from inside (a record, a patch change, an engine): such a host is told
        every value at the next look. */
    void tellEveryValueNext() noexcept { tellEveryValue.store(true); }
    /** The parameters whose value (read) differs from what the host last gave or was told, or
        every one when such a host is owed every value: marked in tell with the value, and taken
        as told. */
    void collectTells(QLRenderEngine* engine, std::array<float, kCount>& values, std::array<bool, kCount>& tell);

private:
    /** Whether knob's engine control (host parameter hostIndex, or none) holds a value that no
        look has taken yet and that is newer than a record or a host's write: then answered in
        value. */
    bool controlAheadOfKnob(QLRenderEngine& engine, int knob, int hostIndex, double& value) const noexcept;
    std::uint64_t rendered() const noexcept { return renders.load(std::memory_order_acquire); }

    const std::atomic<std::uint64_t>& renders;

    // Written under the controller's lock, read anywhere.
    std::array<std::atomic<int>, kCount> knobForParameter;
    std::array<std::atomic<int>, kCount> parameterForKnob;
    std::array<std::atomic<bool>, kCount> knobEnabled{};
    std::atomic<int> enabled{0};
    std::array<std::atomic<std::uint16_t>, kCount> controls{};
    /** Per knob: its value as hosts read it. */
    std::array<std::atomic<double>, kCount> knobValues{};
    /** Per host parameter: the value the host last gave or was told (its default 0 at first). */
    std::array<std::atomic<float>, kCount> told{};
    /** Per knob: its engine control's value at the last look; NaN when none. */
    std::array<std::atomic<double>, kCount> controlSeen{};
    /** Per host parameter: the render its last write waits for. */
    std::array<std::atomic<std::uint64_t>, kCount> hostSetAtRender{};
    std::atomic<std::uint64_t> recordAppliedAtRender{0};
    std::atomic<bool> recordAhead{false};
    std::atomic<bool> learnsOnlyTold{false};
    /** The next look tells such a host every value: set at the start and by every change of
        values from inside. */
    std::atomic<bool> tellEveryValue{true};
};

}   // namespace quorlane
