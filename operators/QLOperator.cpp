/*
 * Provides the shared base for operators. It holds range folding helpers and reads the 'op  '
 * chunk into the handle, the evolve flag and the per-port scalars and parameter numbers; getRiff
 * writes that layout back. Attribute queries are answered from a static table plus the class's
 * answers. Fixed-point helpers, control-input scaling, a memo that lets uniform output blocks skip
 * rewrites, and per-port signal extractor lists complete it. Every derived processIO ends with
 * this processIO: it publishes the output marks that fillUniform set during the block, drops memos
 * for the other outputs, clears the marks and, if enabled, calls the extractors.
 */
#include "operators/QLOperator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/QLNumeric.h"
#include "core/QLVersionInfo.h"
#include "dsp/QLLinearRamp.h"
#include "network/QLControlValue.h"

namespace quorlane {

namespace {

// The continuous fold's constants are single-precision values: stored records fold bit for bit
// as they always have.
constexpr double kFoldHuge = 2147483647.0;
constexpr double kFoldScaleBound = ql_widenFloat(1e11f);    // 99999997952
constexpr double kFoldScaleDown = ql_widenFloat(0.0175f);   // 0.017500000074505806
constexpr double kFoldTiny = ql_widenFloat(1e-15f);         // 1.0000000036274937e-15
// The scale-down loop only runs for ranges that reach beyond 1e11; 0.0175 per step brings even
// the largest finite double below the bound in under 200 steps, so the cap never changes a
// finite result; it only keeps an infinite range end from looping forever.
constexpr int kFoldMaxScaleSteps = 256;

// removeSignalExtractor's answer when no registration matches.
constexpr int kNoSuchExtractor = 6;

// The int32 bounds held in 64 bits, so the clamps and sums in the integer wrap cannot overflow.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// x - trunc(x), the truncation going through a 64-bit integer as the stored formats expect.
double fractionalPart(double x) noexcept
{
    // Truncation goes toward zero, so the result keeps the sign of x. For example, 2.75 gives 0.75
    // and -2.75 gives -0.75.
    return x - static_cast<double>(ql_truncToInt64(x));
}

std::int64_t clampToInt32Range(std::int64_t v) noexcept
{
    // Brings a 64-bit value into int32 range. For example, 3000000000 becomes 2147483647.
    return std::clamp(v, kInt32Min, kInt32Max);
}

}   // namespace

//==== shared helpers ====

double wrapToRange(double value, const QLFRange& range) noexcept
{
    // The length may be negative, so the ends are ordered into lo and hi before any comparison.
    const double start = range.start;
    const double end = range.start + range.length;
    const double lo = std::min(start, end);
    const double hi = std::max(start, end);

    double v = value;
    // NaN cannot be folded and is replaced by the range start.
    if (std::isnan(v))
        v = start;
    // Huge magnitudes are replaced by the range end. For example, 3e9 with start 0 and length 10
    // becomes 10, which is inside the range and is returned as is.
    if (std::fabs(v) > kFoldHuge)
        v = end;
    for (int step = 0; step < kFoldMaxScaleSteps && std::fabs(v) > kFoldScaleBound; ++step)
        v *= kFoldScaleDown;

    const double period = hi - lo;
    if (!(period > 0.0))
        return start;   // a range of one value: the wrap below would divide by zero
    // With start 0 and length 10, -3 becomes 10 - 0.3 × 10 = 7 and 23 becomes 0 + 1.3's fraction ×
    // 10 = 3. A distance of a whole period, such as -10, lands on hi.
    if (v < lo)
        v = hi - fractionalPart((lo - v) / period) * period;
    else if (v > hi)
        v = lo + fractionalPart((v - hi) / period) * period;
    else if (v != 0.0 && std::fabs(v) < kFoldTiny)
        v = 0.0;   // an exact zero keeps its sign
    return v;
}

std::int32_t wrapToRange(std::int32_t value, const QLIRange& range) noexcept
{
    // Every step in 64 bits: hi - lo and the distances below cannot overflow.
    const std::int64_t start = clampToInt32Range(range.start);
    // The length is held to roughly twice the int32 span in either direction, so start + span
    // stays well inside int64 before it is clamped.
    const std::int64_t span = std::clamp<std::int64_t>(range.length, -(kInt32Max + 1) * 2, kInt32Max * 2);
    const std::int64_t end = clampToInt32Range(start + span);
    const std::int64_t lo = std::min(start, end);
    const std::int64_t hi = std::max(start, end);

    std::int64_t v = value;
    // The lowest int32 is replaced by the start, as NaN is in the double overload.
    if (v == kInt32Min)
        v = start;
    const std::int64_t period = hi - lo;
    // A range of one value returns that value; the modulo below would otherwise divide by zero.
    if (period == 0)
        return static_cast<std::int32_t>(lo);
    // With start 0 and length 10, -3 becomes 10 - 3 % 10 = 7, -13 also becomes 7, and 23 becomes 0
    // + 13 % 10 = 3.
    if (v < lo)
        v = hi - ((lo - v) % period);
    else if (v > hi)
        v = lo + ((v - hi) % period);
    return static_cast<std::int32_t>(v);
}

// Moves the current value to the previous one and reads a new current value. With no control both
// stay as they were.
void QLControlRecord::advance() noexcept
{
    if (control == nullptr)
        return;
    prevValue = currValue;
    currValue = control->getCurrValue();
}

//==== construction and identity ====

QLOperator::QLOperator(const QLRenderEngineAttributes* engineAttributes) : engine(engineAttributes) {}

QLOperator::QLOperator(const QLRenderEngineAttributes* engineAttributes, const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperator(engineAttributes)
{
    // Without a chunk the operator keeps its defaults: the drawn handle, the evolve flag, and the
    // ports as set later.
    if (!chunk)
        return;

    // A short 'guid' keeps the drawn handle's bytes that it does not cover.
    if (QLSmartPtr<QLRiffPacker> guid = chunk->getTaggedChild(kChunkGuid, 0))
    {
        std::int64_t storedHandle = getHandle();
        readChunkData(guid, &storedHandle, sizeof storedHandle);
        setHandle(storedHandle);
    }

    // readChunkData copies at most the flag's size, so a short or empty chunk leaves the default
    // bytes it does not cover.
    if (QLSmartPtr<QLRiffPacker> evolve = chunk->getTaggedChild(kChunkEvolve, 0))
        readChunkData(evolve, &evolveFlag, sizeof evolveFlag);

    // 'insc' and 'cmap' are counted separately: the i-th of each kind belongs to port i. One
    // walk over the children keeps a damaged chunk with many children linear. Entries past
    // any class's input count would be dropped by the class's port setter anyway.
    if (QLSmartPtr<QLRiffPacker> inputs = chunk->getTaggedChild(kChunkInputs, 0))
    {
        // At most 64 ports of each kind are taken from a chunk.
        constexpr int kMaxStoredPorts = 64;
        int scalarIndex = 0;
        int paramIndex = 0;
        const std::int32_t children = inputs->getChildCount();
        for (std::int32_t c = 0; c < children; ++c)
        {
            QLSmartPtr<QLRiffPacker> child = inputs->getChildAt(static_cast<std::uint32_t>(c));
            if (!child)
                continue;
            if (child->getId() == kChunkInputScalar && scalarIndex < kMaxStoredPorts)
            {
                // Stays 1.0 when the child has no data. A child shorter than a double overwrites
                // only its leading bytes.
                double scalar = 1.0;
                readChunkData(child, &scalar, sizeof scalar);
                setInputPortScalar(scalarIndex++, scalar);
            }
            else if (child->getId() == kChunkInputParam && paramIndex < kMaxStoredPorts)
            {
                // Stays -1, which maps no variable, when the child has no data.
                std::int32_t param = -1;
                readChunkData(child, &param, sizeof param);
                setInputPortParamNum(paramIndex++, param);
            }
        }
    }
}

// The atomics cannot be copied and are loaded explicitly. The memos and uniform marks are not
// listed here.
QLOperator::QLOperator(const QLOperator& other)
    : QLNetNode(other),
      engine(other.engine),
      evolveFlag(other.evolveFlag),
      partOff(other.partOff.load(std::memory_order_acquire)),
      outputExtractors(other.outputExtractors),
      inputExtractors(other.inputExtractors),
      variableControls(other.variableControls),
      callbacksEnabled(other.callbacksEnabled.load(std::memory_order_relaxed)),
      extractorCount(other.extractorCount.load(std::memory_order_relaxed)),
      attributeTable(other.attributeTable),
      attributeTableCount(other.attributeTableCount)
{
}

QLOperator::~QLOperator() = default;

// Derived classes override the name and id; the base answers "QLOperator" and 0.
const char* QLOperator::getClassName() const
{
    return "QLOperator";
}

std::int32_t QLOperator::getClassId() const
{
    return 0;
}

//==== life cycle ====

void QLOperator::init(std::uint8_t state)
{
    QLNetNode::init(state);
    // Clears the part-off flag, so an initialised node no longer reports its part as off.
    partOff.store(0, std::memory_order_release);
    uniformMemos = {};   // the voice makes new blocks for an initialised layer
}

// The base keeps no record, so getRiff writes an empty 'attr' chunk for it.
void* QLOperator::getStaticAttributes()
{
    return nullptr;
}

std::int32_t QLOperator::getStaticAttributesSize() const
{
    return 0;
}

//==== ports ====

QLSmartPtr<QLString> QLOperator::getPortLabel(QLIODIR, int) const
{
    return QLSmartPtr<QLString>();
}

// The base refuses outside changes to its port counts and answers 0; classes set their counts
// through setPortCounts.
int QLOperator::setPortCount(QLIODIR, int)
{
    return 0;
}

void QLOperator::setPortCounts(int outputs, int inputs)
{
    // Calls QLNetNode directly, so the refusing override above is bypassed.
    QLNetNode::setPortCount(QLIODIR_OUTPUT, outputs);
    QLNetNode::setPortCount(QLIODIR_INPUT, inputs);
}

//==== operator operations ====

const char* QLOperator::getOpShortName() const
{
    return "base-operator";
}

const char* QLOperator::getOpDescription() const
{
    return "no description";
}

void QLOperator::setFixedAttributeInfo(const void*) {}

void QLOperator::setVariableControlValues(QLVector<QLControlValue*>* controls)
{
    // Only the pointer is kept. getVariableControl reads the vector each time it is called.
    variableControls = controls;
}

void QLOperator::setActivePartIdentifier(int, double) {}

void QLOperator::setPitchControlValue(QLControlValue*) {}

void QLOperator::setPartIntensity(double) {}

void QLOperator::setPartOff()
{
    // Set to 1 here; only init clears it again.
    partOff.store(1, std::memory_order_release);
}

std::uint8_t QLOperator::getSustainCompleted()
{
    // The base has no sustain phase, so it always reports it completed.
    return 1;
}

QLSmartPtr<QLRiffPacker> QLOperator::getRiff()
{
    // Children are written in order: class, attr, guid, version, then inputs. For each port,
    // inputs holds a scalar followed by a parameter number. The constructor counts the two kinds
    // separately, so this interleaving reads back port by port.
    QLSmartPtr<QLRiffPacker> op(new QLRiffPacker(kChunkOp));

    const std::int32_t classId = getClassId();
    op->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kChunkClass, &classId, sizeof classId)));

    const void* record = getStaticAttributes();
    const std::int32_t recordSize = getStaticAttributesSize();
    // A null record or a size of 0 or less gives an empty 'attr' chunk.
    const std::uint32_t attrBytes = (record != nullptr && recordSize > 0) ? static_cast<std::uint32_t>(recordSize) : 0;
    op->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kChunkAttr, record, attrBytes)));

    const std::int64_t ownHandle = getHandle();
    op->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kChunkGuid, &ownHandle, sizeof ownHandle)));

    // The current version is stored so that chunkVersionNumber can read it back.
    const QLVersion version = QLVER_getVersion();
    op->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kChunkVersion, &version, sizeof version)));

    QLSmartPtr<QLRiffPacker> inputs(new QLRiffPacker(kChunkInputs));
    const int inputCount = getPortCount(QLIODIR_INPUT);
    for (int port = 0; port < inputCount; ++port)
    {
        const double scalar = getInputPortScalar(port);
        const std::int32_t param = getInputPortParamNum(port);
        inputs->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kChunkInputScalar, &scalar, sizeof scalar)));
        inputs->addChild(QLSmartPtr<QLRiffPacker>(new QLRiffPacker(kChunkInputParam, &param, sizeof param)));
    }
    op->addChild(inputs);
    return op;
}

std::uint8_t QLOperator::getPortCountMalleable(QLIODIR)
{
    return 0;
}

//==== attributes answered from the table ====

const QLOperatorAnswers& QLOperator::answers() const noexcept
{
    // The answers used when a class does not override answers().
    static constexpr QLOperatorAnswers kBaseAnswers{};
    return kBaseAnswers;
}

void QLOperator::setAttributeTable(const QLAttributeInfo* table, int count) noexcept
{
    attributeTable = table;
    // A null table or a count of 0 or less leaves no rows, so every lookup below answers null.
    attributeTableCount = (table != nullptr && count > 0) ? count : 0;
}

const QLAttributeInfo* QLOperator::attributeInfo(int a) const noexcept
{
    // Rows are indexed from 0 to attributeTableCount - 1; anything else gives null.
    if (a < 0 || a >= attributeTableCount)
        return nullptr;
    return &attributeTable[a];
}

const QLAttributeInfo* QLOperator::attributeInfo(int a, QLParameterType type) const noexcept
{
    const QLAttributeInfo* row = attributeInfo(a);
    // The row must also have the asked type; a row of another type counts as absent.
    return (row != nullptr && row->type == type) ? row : nullptr;
}

// Truncates the row's start and span toward zero into an integer range.
QLIRange QLOperator::integerRangeOf(const QLAttributeInfo& row) noexcept
{
    // Integer rows hold whole numbers well inside int64.
    return QLIRange(ql_truncToInt64(row.start), ql_truncToInt64(row.span));
}

int QLOperator::getAttributeCount()
{
    // Only classes whose answers list attributes report their rows; labels and types are answered
    // either way.
    return answers().listsAttributes ? attributeTableCount : 0;
}

const char* QLOperator::getAttributeLabel(int a)
{
    const QLAttributeInfo* row = attributeInfo(a);
    return row != nullptr ? row->label : nullptr;
}

const char* QLOperator::getAttributeDescription(int a)
{
    const QLAttributeInfo* row = attributeInfo(a);
    return row != nullptr ? row->description : nullptr;
}

QLParameterType QLOperator::getAttributeType(int a)
{
    const QLAttributeInfo* row = attributeInfo(a);
    return row != nullptr ? row->type : static_cast<QLParameterType>(0);
}

QLIRange QLOperator::getAttributeIntegerRange(int a)
{
    const QLAttributeInfo* row = attributeInfo(a, QLPARAM_INTEGER);
    // A missing integer row gives an empty range that starts at the class's integerRangeStart.
    return row != nullptr ? integerRangeOf(*row) : QLIRange(answers().integerRangeStart, 0);
}

QLFRange QLOperator::getAttributeFloatRange(int a)
{
    const QLAttributeInfo* row = attributeInfo(a, QLPARAM_CONTINUOUS);
    return row != nullptr ? floatRangeOf(*row) : QLFRange(0.0, 0.0);
}

std::uint8_t QLOperator::getAttribFloatSkewed(int a)
{
    const QLAttributeInfo* row = attributeInfo(a, QLPARAM_CONTINUOUS);
    return (row != nullptr && row->skewed) ? 1 : 0;
}

double QLOperator::getAttribFloatSkewCenter(int a)
{
    const QLAttributeInfo* row = attributeInfo(a, QLPARAM_CONTINUOUS);
    // -1 is the answer for a row that is missing or not continuous.
    return row != nullptr ? row->skewCenter : -1.0;
}

int QLOperator::getAttributeEnumCount(int a)
{
    const QLAttributeInfo* row = attributeInfo(a, QLPARAM_ENUMERATION);
    // Non-enumeration attributes fall back to the class's enumCount.
    return row != nullptr ? row->enumCount : answers().enumCount;
}

int QLOperator::getAttributeEnumKey(int a, int i)
{
    // Keys are 1-based: index 0 gives key 1, and an index out of range gives 0.
    return acceptsEnumIndex(a, i) ? i + 1 : 0;
}

const char* QLOperator::getAttributeEnumLabel(int a, int i)
{
    if (!acceptsEnumIndex(a, i))
        return nullptr;
    const QLAttributeInfo* row = attributeInfo(a);
    // acceptsEnumIndex has already checked that the row exists and that i is below enumCount.
    return row->enumLabels != nullptr ? row->enumLabels[i] : nullptr;
}

int QLOperator::getAttributeIntegerValue(int)
{
    return answers().integerValue;
}

double QLOperator::getAttributeFloatValue(int)
{
    return 0.0;
}

int QLOperator::getAttributeEnumValue(int)
{
    return 0;
}

int QLOperator::getAttributeBreakpointValues(int, const double** out)
{
    // Clears *out, so a caller never reads a stale pointer; the answer is 0 entries.
    if (out != nullptr)
        *out = nullptr;
    return 0;
}

int QLOperator::getAttributeFloatArrayValues(int, const double** out)
{
    if (out != nullptr)
        *out = nullptr;
    return 0;
}

std::uint8_t QLOperator::getAttributeBooleanValue(int)
{
    return 0;
}

int QLOperator::setAttributeIntegerValue(int, int)
{
    // The base setters answer the per-class results from answers() and change nothing.
    return answers().integerSetter;
}

int QLOperator::setAttributeContinuousValue(int, double)
{
    return answers().continuousSetter;
}

int QLOperator::setAttributeEnumValue(int, int)
{
    // Enumeration and breakpoint setters are always refused in the base.
    return kRefused;
}

int QLOperator::setAttributeBreakptValues(int, int, const double*)
{
    return kRefused;
}

int QLOperator::setAttributeFloatArrayValues(int, int, const double*)
{
    return answers().floatArraySetter;
}

int QLOperator::setAttributeBooleanValue(int, std::uint8_t)
{
    return answers().booleanSetter;
}

std::uint8_t QLOperator::getUsesPortScalar(int port)
{
    // Whether a port applies its scalar comes from the class's answers. For example, kAnswers with
    // no port scalars gives 0 for every port.
    return answers().portScalars.uses(port) ? 1 : 0;
}

void QLOperator::setCallbacksEnabled(std::uint8_t enabled)
{
    callbacksEnabled.store(enabled, std::memory_order_relaxed);
}

bool QLOperator::acceptsContinuous(int a, double v) const noexcept
{
    const QLAttributeInfo* row = attributeInfo(a, QLPARAM_CONTINUOUS);
    // The range is half-open: start ≤ v < start + span.
    return row != nullptr && v >= row->start && v < row->start + row->span;   // false for NaN
}

bool QLOperator::acceptsInteger(int a, std::int64_t v) const noexcept
{
    const QLAttributeInfo* row = attributeInfo(a, QLPARAM_INTEGER);
    if (row == nullptr)
        return false;
    const QLIRange range = integerRangeOf(*row);
    // For example, start 0 and span 4 accept 0 to 3 but not 4.
    return v >= range.start && v < range.start + range.length;
}

bool QLOperator::acceptsEnumIndex(int a, int index) const noexcept
{
    const QLAttributeInfo* row = attributeInfo(a, QLPARAM_ENUMERATION);
    return row != nullptr && index >= 0 && index < row->enumCount;
}

//==== records and fixed point ====

void QLOperator::copyRecord(void* own, const void* src, std::size_t size) noexcept
{
    // Null pointers, a zero size and a copy onto itself do nothing. memmove also allows the two
    // areas to overlap.
    if (own == nullptr || src == nullptr || own == src || size == 0)
        return;
    std::memmove(own, src, size);   // overlap-safe in either direction
}

double QLOperator::fractionToValue(double fraction, const QLFRange& range) noexcept
{
    // Scales a fixed-point fraction to the range. valueToFraction below is its inverse, truncating
    // toward zero.
    return fraction / kFractionScale * range.length + range.start;
}

std::int32_t QLOperator::valueToFraction(double value, const QLFRange& range) noexcept
{
    return ql_truncToInt32((value - range.start) / range.length * kFractionScale);
}

//==== reading stored chunks ====

std::int64_t QLOperator::chunkVersionNumber(const QLSmartPtr<QLRiffPacker>& chunk) noexcept
{
    // A chunk without a version child counts as the running version.
    QLVersion version = QLVER_getVersion();
    if (chunk)
        readChildRecord(chunk, kChunkVersion, &version, sizeof version);
    // For example, version 2.3.1 gives 200000 + 3000 + 100 = 203100.
    return static_cast<std::int64_t>(version.major) * 100000 + static_cast<std::int64_t>(version.minor) * 1000
           + static_cast<std::int64_t>(version.patch) * 100;
}

bool QLOperator::readChildRecord(const QLSmartPtr<QLRiffPacker>& chunk, std::uint32_t id, void* dest,
                                 std::size_t size) noexcept
{
    if (!chunk)
        return false;
    // Only the first child with the id is read; a missing child answers false.
    return readChunkData(chunk->getTaggedChild(id, 0), dest, size);
}

bool QLOperator::readChunkData(const QLSmartPtr<QLRiffPacker>& child, void* dest, std::size_t size) noexcept
{
    if (!child)
        return false;
    // Copies min(size, available) bytes, so short data leaves the rest of dest unchanged. The
    // answer is true whenever the child exists, even if nothing was copied.
    const std::int32_t available = child->getDataByteCount();
    const std::uint8_t* data = child->getData();
    if (dest != nullptr && data != nullptr && available > 0)
        std::memcpy(dest, data, std::min(size, static_cast<std::size_t>(available)));
    return true;
}

//==== control inputs ====

QLControlValue* QLOperator::getVariableControl(int paramNum) const noexcept
{
    // A negative or out-of-range parameter number, such as the default -1, maps no control.
    if (variableControls == nullptr || paramNum < 0 || paramNum >= variableControls->getCount())
        return nullptr;
    return variableControls->itemAt(paramNum);
}

double QLOperator::controlFactor(int port) const noexcept
{
    // Port scalar times the mapped variable. variableFactor below leaves out the scalar and gives
    // 1 when no variable is mapped.
    double factor = getInputPortScalar(port);
    if (const QLControlValue* control = getVariableControl(getInputPortParamNum(port)))
        factor *= control->getCurrValue();
    return factor;
}

double QLOperator::variableFactor(int port) const noexcept
{
    const QLControlValue* control = getVariableControl(getInputPortParamNum(port));
    return control != nullptr ? control->getCurrValue() : 1.0;
}

// Each call advances the record once, so it belongs once per block. For example, scalar 2,
// previous 0.5 and current 1 give a ramp from 1 to 2; without a control the gain stays at the
// scalar.
QLOperator::GainRamp QLOperator::rampedControlGain(int port, QLControlRecord& record) const noexcept
{
    const double scalar = getInputPortScalar(port);
    if (record.control == nullptr)
        return {scalar, scalar};
    record.advance();
    return {scalar * record.prevValue, scalar * record.currValue};
}

double QLOperator::controlInputValue(int port, int nIn, const double* const* in) const noexcept
{
    if (port < 0 || port >= nIn || in == nullptr || in[port] == nullptr)
        return 0.0;   // what an unconnected input (the silence block) would give
    // The first sample times the scalar and the mapped variable.
    return in[port][0] * controlFactor(port);
}

void QLOperator::copyFinite(double* out, const double* in, int frames) noexcept
{
    // A null input writes zeros; a frame count of 0 or less writes nothing.
    if (in == nullptr)
    {
        std::fill_n(out, std::max(frames, 0), 0.0);
        return;
    }
    for (int j = 0; j < frames; ++j)
        out[j] = std::isfinite(in[j]) ? in[j] : 0.0;
}

void QLOperator::rampMultiply(double* out, const double* in, int frames, double a, double b) noexcept
{
    if (frames <= 0)
        return;
    // Equal ends need no ramp: one constant gain for every frame.
    if (a == b)
    {
        for (int j = 0; j < frames; ++j)
            out[j] = in[j] * a;
        return;
    }
    // The gain for frame j comes from the ramp built across a and b over the block.
    const QLIndexedRamp gain = QLIndexedRamp::across(a, b, frames);
    for (int j = 0; j < frames; ++j)
        out[j] = in[j] * gain.at(j);
}

// Same as rampMultiply, but it adds into out instead of overwriting it.
void QLOperator::rampMultiplyAdd(double* out, const double* in, int frames, double a, double b) noexcept
{
    if (frames <= 0)
        return;
    if (a == b)
    {
        for (int j = 0; j < frames; ++j)
            out[j] += in[j] * a;
        return;
    }
    const QLIndexedRamp gain = QLIndexedRamp::across(a, b, frames);
    for (int j = 0; j < frames; ++j)
        out[j] += in[j] * gain.at(j);
}

//==== uniform blocks ====

void QLOperator::fillUniform(int port, double* block, int frames, double value) noexcept
{
    if (block == nullptr || frames <= 0)
        return;
    // The port is marked uniform even when the write below is skipped.
    markUniformOutput(port);
    std::uint64_t valueBits;
    // Values are compared as bits, so -0.0 and +0.0 differ and a NaN matches itself.
    std::memcpy(&valueBits, &value, sizeof valueBits);
    const auto write = [&] {
        if (valueBits == 0)
            std::fill_n(block, frames, 0.0);   // +0.0: the library's clearing, far quicker than a loop
        else
            std::fill_n(block, frames, value);
    };
    // Ports beyond the memo slots are always written.
    if (port < 0 || port >= kUniformMemoPorts)
    {
        write();
        return;
    }
    // Each port remembers two blocks, filled in turn, so two blocks used alternately both keep
    // their memos.
    UniformMemo& memo = uniformMemos[static_cast<std::size_t>(port)];
    const auto holds = [&](double sample) {
        std::uint64_t sampleBits;
        std::memcpy(&sampleBits, &sample, sizeof sampleBits);
        return sampleBits == valueBits;
    };
    // Between two fills of a block nothing but the voice writes it, which may zero it (a reset):
    // the ends show that, unless the value is +0.0, and then the zeros are the value.
    for (int i = 0; i < 2; ++i)
        if (memo.blocks[i] == block)
        {
            // The write is skipped only when the bits and length match and both end samples still
            // hold the value.
            if (memo.bits[i] == valueBits && memo.lengths[i] == frames && holds(block[0]) && holds(block[frames - 1]))
                return;
            write();
            memo.bits[i] = valueBits;
            memo.lengths[i] = frames;
            return;
        }
    write();
    // An unknown block replaces the older of the two slots, and next flips between them.
    memo.blocks[memo.next] = block;
    memo.bits[memo.next] = valueBits;
    memo.lengths[memo.next] = frames;
    memo.next ^= 1;
}

void QLOperator::forgetChangedBlocks(int nOut, double* const* out) noexcept
{
    if (out == nullptr)
        return;
    // Outputs not marked uniform this block were written some other way, so their memos must not
    // vouch for the block's contents.
    const int ports = std::min(nOut, kUniformMemoPorts);
    for (int k = 0; k < ports; ++k)
        if ((uniformOutputs >> k & 1u) == 0)
            uniformMemos[static_cast<std::size_t>(k)].forget(out[k]);
}

//==== signal extractors ====

QLOperator::ExtractorList* QLOperator::extractorList(QLIODIR dir, int port) noexcept
{
    // The port must be below both the extractor limit and the current port count.
    if (port < 0 || port >= kMaxExtractorPorts || port >= getPortCount(dir))
        return nullptr;
    if (dir == QLIODIR_INPUT)
        return &inputExtractors[static_cast<std::size_t>(port)];
    if (dir == QLIODIR_OUTPUT)
        return &outputExtractors[static_cast<std::size_t>(port)];
    return nullptr;
}

int QLOperator::registerSignalExtractor(QLIODIR dir, int port, QLSignalExtractorFunc fn, void* user)
{
    ExtractorList* list = extractorList(dir, port);
    if (list == nullptr)
        return QLRESULT_OUT_OF_RANGE;
    // Every call appends an entry, so one function and user pair may be registered more than once;
    // each removal deletes only the first match.
    list->appendItem(QLCallbackInfo<QLSignalExtractorFunc>{fn, user, -1, false, nullptr});
    // The counter lets processIO skip the lists when none are registered.
    extractorCount.fetch_add(1, std::memory_order_release);
    return QLRESULT_OK;
}

int QLOperator::removeSignalExtractor(QLIODIR dir, int port, QLSignalExtractorFunc fn, void* user)
{
    ExtractorList* list = extractorList(dir, port);
    if (list == nullptr)
        return QLRESULT_OUT_OF_RANGE;
    for (ExtractorList::ql_list_iterator it = list->getHead(); it != nullptr; it = it->next)
    {
        if (it->value.func == fn && it->value.user == user)
        {
            list->deleteIterator(it);
            extractorCount.fetch_sub(1, std::memory_order_release);
            return QLRESULT_OK;
        }
    }
    // Answers 6 when no registration has this function and user.
    return kNoSuchExtractor;
}

void QLOperator::callExtractors(const ExtractorList& list, std::int64_t ownHandle, const double* samples,
                                int frames) noexcept
{
    // Entries with a null function are skipped. Each call gets the operator's handle, the block
    // and its frame count.
    for (ExtractorList::ql_list_iterator it = list.getHead(); it != nullptr; it = it->next)
        if (it->value.func != nullptr)
            it->value.func(it->value.user, ownHandle, nullptr, nullptr, samples, frames);
}

void QLOperator::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // The outputs this block marked uniform, and only those, say so to their readers.
    if (execDesc != nullptr)
        static_cast<QLOpExecDesc*>(execDesc)->publishUniformOutputs(out, uniformOutputs);
    forgetChangedBlocks(nOut, out);
    // Cleared so that the next block's fillUniform calls start from no marks.
    uniformOutputs = 0;
    // With callbacks off or no registrations, no extractor list is walked.
    if (callbacksEnabled.load(std::memory_order_relaxed) == 0 || extractorCount.load(std::memory_order_acquire) == 0)
        return;
    const std::int64_t ownHandle = getHandle();
    const int inputs = std::min(nIn, kMaxExtractorPorts);
    // Input extractors run first, then output extractors, each limited to the ports that can hold
    // lists.
    for (int p = 0; p < inputs && in != nullptr; ++p)
        callExtractors(inputExtractors[static_cast<std::size_t>(p)], ownHandle, in[p], frames);
    const int outputs = std::min(nOut, kMaxExtractorPorts);
    for (int p = 0; p < outputs && out != nullptr; ++p)
        callExtractors(outputExtractors[static_cast<std::size_t>(p)], ownHandle, out[p], frames);
}

}   // namespace quorlane
