#pragma once
// Banks the controller targets and their seeds share, written by the bank writer: a patch whose
// slot and variable names are plain, and the same with names that are not well-formed UTF-8
// (overlong forms, a surrogate half, a sequence cut short), as a bank passed between users may
// hold them.

#include <cstdint>
#include <string>

#include "network/QLRenderEngineAttributes.h"
#include "operators/QLOpConstantPcm.h"
#include "operators/QLOpOscillator.h"
#include "operators/QLOpOutput.h"
#include "tools/QLBankWriter.h"
#include "tools/QLPatchBuilder.h"

namespace quorlane::fuzz {

/** The id under which a kept host session names the bank of ill-formed names (its bytes as the
    state block stores them). */
inline constexpr std::uint8_t kSessionBankId[16] = {0xFB, 0x82, 0x55, 0x07, 0x0F, 0x82, 0x46, 0xCD,
                                                    0xA7, 0x44, 0x38, 0x6D, 0xA3, 0x94, 0xAA, 0xA1};

/** Slot 0: a tone whose frequency is variable 0, named name, variable 1 unnamed; slot 1 empty. */
inline QLBankWriter namedBank(const QLRenderEngineAttributes* engine, const std::string& name, const char* variableName,
                              const char* variableText)
{
    QLPatchBuilder b(engine);
    const int out = b.add(QLOpOutput::kClassId);
    const int osc = b.add(QLOpOscillator::kClassId);
    const int freq = b.add(QLOpConstantPcm::kClassId);
    b.op(freq).setAttributeContinuousValue(QLOpConstantPcm::kAttrValue, 440.0);
    b.connect(freq, 0, osc, QLOpOscillator::kInFrequency).connect(osc, 0, out, QLOpOutput::kInMono);
    b.mapInput(osc, QLOpOscillator::kInFrequency, 0).variable(0, variableName, variableText);
    const int spare = b.add(QLOpOscillator::kClassId);
    b.mapInput(spare, QLOpOscillator::kInFrequency, 1).variable(1, "", variableText);
    QLBankWriter bank(name + " bank", name);
    bank.addSlot(0, name, variableText, b.tree(), variableName);
    return bank;
}

inline QLBankWriter plainNamesBank(const QLRenderEngineAttributes* engine)
{
    return namedBank(engine, "B\xC3\xA4sse \xE2\x82\xAC", "Tonh\xC3\xB6he", "the tone's pitch \xF0\x9F\x8E\xB5");
}

inline QLBankWriter illFormedNamesBank(const QLRenderEngineAttributes* engine)
{
    // Enough overlong letters that a copy sized by their decoded length would run well past its
    // buffer, beyond any rounding of the allocation.
    std::string name = "Pad ";
    for (int i = 0; i < 16; ++i)
        name += "\xE0\x81\x99";
    return namedBank(engine, name + " \xC0\xAF", "P\xED\xA0\x80tch", "cut \xE2\x82");
}

}   // namespace quorlane::fuzz
