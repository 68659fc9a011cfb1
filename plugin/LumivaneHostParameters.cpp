#include "plugin/LumivaneHostParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/QLRenderEngine.h"

namespace quorlane {

namespace {

bool isKnob(int i)
{
    return i >= 0 && i < LumivaneHostParameters::kCount;
}

std::size_t at(int i)
{
    return static_cast<std::size_t>(i);
}

}   // namespace

LumivaneHostParameters::LumivaneHostParameters(const std::atomic<std::uint64_t>& rendersIn) : renders(rendersIn)
{
    mapInOrder();
    // A host starts from each parameter's default value.
    for (auto& value : told)
        value.store(0.0f);
    forgetSeenControls();
}

//==== the maps ====

void LumivaneHostParameters::mapInOrder()
{
    for (int i = 0; i < kCount; ++i)
    {
        knobForParameter[at(i)].store(i, std::memory_order_relaxed);
        parameterForKnob[at(i)].store(i);
    }
}

void LumivaneHostParameters::mapForPatch(const std::array<bool, kCount>& enabledKnobs)
{
    for (int j = 0; j < kCount; ++j)
        knobEnabled[at(j)].store(enabledKnobs[at(j)]);
    int enabledNow = 0;
    // The enabled knobs first, in order (a host lists the patch's knobs from its first
    // parameter on), then the others, so that every host parameter stands for a knob of its own
    // and keeps the value a host gives it, also beyond the patch's knobs and without a patch:
    // the record keeps it and a restore gives it back.
    std::array<int, kCount> hostMap{};
    int k = 0;
    for (const bool on : {true, false})
        for (int j = 0; j < kCount; ++j)
            if (enabledKnobs[at(j)] == on)
            {
                hostMap[at(k)] = j;
                parameterForKnob[at(j)].store(k);
                if (on)
                    enabledNow = k + 1;
                ++k;
            }
    enabled.store(enabledNow);
    for (std::size_t p = 0; p < hostMap.size(); ++p)
        knobForParameter[p].store(hostMap[p], std::memory_order_relaxed);
}

int LumivaneHostParameters::knobOf(int index) const noexcept
{
    return isKnob(index) ? knobForParameter[at(index)].load(std::memory_order_relaxed) : kNone;
}

int LumivaneHostParameters::parameterOf(int knob) const noexcept
{
    return isKnob(knob) ? parameterForKnob[at(knob)].load() : kNone;
}

bool LumivaneHostParameters::isEnabled(int knob) const noexcept
{
    return isKnob(knob) && knobEnabled[at(knob)].load();
}

//==== the knobs' engine controls ====

void LumivaneHostParameters::bindControl(int knob, std::uint16_t id)
{
    if (isKnob(knob))
        controls[at(knob)].store(id);
}

void LumivaneHostParameters::unbindControls()
{
    for (auto& id : controls)
        id.store(0);
}

std::uint16_t LumivaneHostParameters::controlOf(int knob) const noexcept
{
    return isKnob(knob) ? controls[at(knob)].load() : 0;
}

int LumivaneHostParameters::knobOfControl(std::uint16_t id) const noexcept
{
    for (int k = 0; k < kCount && id != 0; ++k)
        if (controls[at(k)].load() == id)
            return k;
    return kNone;
}

std::vector<std::pair<std::uint16_t, int>> LumivaneHostParameters::boundControls() const
{
    std::vector<std::pair<std::uint16_t, int>> bound;
    for (int k = 0; k < kCount; ++k)
        if (const std::uint16_t id = controlOf(k); id != 0)
            bound.emplace_back(id, k);
    return bound;
}

void LumivaneHostParameters::forgetSeenControls()
{
    for (auto& seen : controlSeen)
        seen.store(std::numeric_limits<double>::quiet_NaN());
}

//==== values ====

float LumivaneHostParameters::read(int index, QLRenderEngine* engine) const noexcept
{
    const int knob = knobOf(index);
    if (!isKnob(knob))
        return 0.0f;
    // Not the engine's control: it reads back as of the last render, so a host that restores
    // its state (or sets a preset) and reads at once would read the knob's old value.
    double value = knobValues[at(knob)].load();
    // A knob a MIDI controller moved reads its new value before the message thread looks.
    double moved = 0.0;
    if (engine != nullptr && controlAheadOfKnob(*engine, knob, index, moved))
        value = moved;
    return std::isfinite(value) ? static_cast<float>(std::clamp(value, 0.0, 1.0)) : 0.0f;
}

void LumivaneHostParameters::write(int index, float value, QLRenderEngine* engine) noexcept
{
    const int knob = knobOf(index);
    if (!isKnob(knob) || !std::isfinite(value))
        return;
    if (engine != nullptr)
        engine->setExternalParameterValue(knob, static_cast<double>(value));
    knobValues[at(knob)].store(static_cast<double>(value));
    told[at(index)].store(value);
    hostSetAtRender[at(index)].store(rendered() + 1, std::memory_order_release);
}

void LumivaneHostParameters::setKnobValue(int knob, double value)
{
    if (isKnob(knob))
        knobValues[at(knob)].store(value);
}

double LumivaneHostParameters::knobValue(int knob) const
{
    return isKnob(knob) ? knobValues[at(knob)].load() : 0.0;
}

int LumivaneHostParameters::setFromUser(int knob, double value)
{
    if (!isKnob(knob))
        return kNone;
    knobValues[at(knob)].store(value);
    const int hostIndex = parameterForKnob[at(knob)].load();
    if (isKnob(hostIndex))
        told[at(hostIndex)].store(static_cast<float>(value));
    return hostIndex;
}

void LumivaneHostParameters::takeMovedControls(QLRenderEngine& engine)
{
    for (int k = 0; k < kCount; ++k)
    {
        double value = 0.0;
        if (controlAheadOfKnob(engine, k, parameterForKnob[at(k)].load(), value))
            knobValues[at(k)].store(value);
        // Seen after the knob took it: a reader in between reads the control itself.
        const std::uint16_t id = controls[at(k)].load();
        if (id != 0 && engine.getControllerValue(id, &value) == QLRESULT_OK && std::isfinite(value))
            controlSeen[at(k)].store(value);
    }
}

bool LumivaneHostParameters::controlAheadOfKnob(QLRenderEngine& engine, int knob, int hostIndex,
                                                double& value) const noexcept
{
    const std::uint16_t id = controls[at(knob)].load(std::memory_order_relaxed);
    if (id == 0 || engine.getControllerValue(id, &value) != QLRESULT_OK || !std::isfinite(value)
        || value == controlSeen[at(knob)].load())
        return false;
    // Controls read back as of the last render: a record applied since then, or a host's
    // write not rendered yet, is newer than what the control answers.
    const std::uint64_t renderedNow = renders.load(std::memory_order_acquire);
    if (recordAhead.load() && renderedNow == recordAppliedAtRender.load())
        return false;
    return !(isKnob(hostIndex) && hostSetAtRender[at(hostIndex)].load(std::memory_order_acquire) == renderedNow + 1);
}

void LumivaneHostParameters::recordApplied()
{
    recordAhead = true;
    recordAppliedAtRender = rendered();
}

bool LumivaneHostParameters::recordStillAhead()
{
    if (recordAhead && rendered() != recordAppliedAtRender)
        recordAhead = false;
    return recordAhead;
}

//==== telling the host ====

void LumivaneHostParameters::collectTells(QLRenderEngine* engine, std::array<float, kCount>& values,
                                          std::array<bool, kCount>& tell)
{
    const bool every = learnsOnlyTold.load() && tellEveryValue.exchange(false);
    for (int p = 0; p < kCount; ++p)
    {
        const float value = read(p, engine);
        const float last = told[at(p)].load();
        if (value == last && !every)
            continue;
        told[at(p)].store(value);
        values[at(p)] = value;
        tell[at(p)] = true;
    }
}

}   // namespace quorlane
