#include "operators/QLOpSignalShaper.h"

#include <algorithm>

#include "core/QLNumeric.h"

namespace quorlane {

namespace {

constexpr QLAttributeInfo kSignalShaperAttributes[QLOpSignalShaper::kAttrCount] = {
    {"Breakpoints", "Segment Breakpoint Editor", QLPARAM_BREAKPOINTS},
};

const QLIRange kPointCountRange(QLOpSignalShaper::kMinPoints, QLOpSignalShaper::kMaxPoints - QLOpSignalShaper::kMinPoints);

// One step of a stored coordinate.
constexpr double kUnit = 1.0 / QLOpSignalShaper::kPointScale;   // 3.051850947599719e-05
// Only the low 15 bits of a stored coordinate count.
constexpr std::int32_t kCoordinateMask = 0x7FFF;

// The older records' converters truncated each scaled double to an unsigned 64-bit integer and
// kept its low 32 bits. Converting a negative double to unsigned is undefined in C++; on the
// machines those files came from it gave the two's complement of the signed truncation (and 0
// for NaN and for magnitudes beyond the 64-bit range), which this reproduces through the
// defined signed helper.
std::int32_t lowWordOfUnsignedTruncation(double value) noexcept
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    std::uint64_t whole = 0;
    if (value >= kTwoTo63 && value < 2.0 * kTwoTo63)
        whole = static_cast<std::uint64_t>(ql_truncToInt64(value - kTwoTo63)) + (std::uint64_t{1} << 63);
    else
        whole = static_cast<std::uint64_t>(ql_truncToInt64(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
}

// The older layouts' images of the default curve: the bytes a short stored record lacks.
QLOpSignalShaper::AttributesBefore093 defaultBefore093() noexcept
{
    constexpr double kEnd = static_cast<double>(QLOpSignalShaper::kPointScale) * QLOpSignalShaper::kPointScale;
    QLOpSignalShaper::AttributesBefore093 record{};
    record.pointCount = 2;
    record.points[1] = {kEnd, kEnd};   // × 1/32767 gives 32767
    return record;
}

QLOpSignalShaper::AttributesBefore130 defaultBefore130() noexcept
{
    QLOpSignalShaper::AttributesBefore130 record{};
    record.points[1] = {1.0, 1.0};
    record.pointCount = 2;
    return record;
}

}   // namespace

const QLOpSignalShaper::Attributes QLOpSignalShaper::kDefaultAttributes = {{{0, 0}, {kPointScale, kPointScale}}, 2};

//==== construction and identity ====

QLOpSignalShaper::QLOpSignalShaper(const QLRenderEngineAttributes* engineAttributes,
                                   const QLSmartPtr<QLRiffPacker>& chunk)
    : QLOperatorImpl(engineAttributes, chunk),
      distorter(std::make_unique<QLSignalDistorter>(kDistortionBreakPoint, 1.0))
{
    setAttributeTable(kSignalShaperAttributes, kAttrCount);
    const std::int64_t version = chunkVersionNumber(chunk);
    if (version < kVersion_0_9_3)
    {
        AttributesBefore093 stored = defaultBefore093();
        readChildRecord(chunk, kChunkAttr, &stored, sizeof stored);
        setFixedAttributeInfo_pre_00_09_03(&stored);
    }
    else if (version < kVersion_1_3_0)
    {
        AttributesBefore130 stored = defaultBefore130();
        readChildRecord(chunk, kChunkAttr, &stored, sizeof stored);
        setFixedAttributeInfo_pre_01_03_00(&stored);
    }
    else
    {
        loadRecord(chunk);
    }
    setPortCounts(kOutCount, kInCount);
}

QLOpSignalShaper::QLOpSignalShaper(const QLOpSignalShaper& other)
    : QLOperatorImpl(other),
      attributes(other.attributes),
      curvePoints(other.curvePoints),
      distorter(std::make_unique<QLSignalDistorter>(kDistortionBreakPoint, 1.0)),
      inputControl(other.inputControl)
{
    // The curve is rebuilt from the read-back points rather than from the record: applying a
    // record can lower a coordinate by one step, and the copy must shape exactly as its source.
    for (int i = 0; i < attributes.pointCount; ++i)
        distorter->setBreakPoint(curvePoints[static_cast<std::size_t>(2 * i)],
                                 curvePoints[static_cast<std::size_t>(2 * i + 1)]);
    distorter->init(getInitState());
}

QLOpSignalShaper::~QLOpSignalShaper() = default;

//==== life cycle ====

void QLOpSignalShaper::reset()
{
    QLOperator::reset();
    inputControl.clearValues();
    distorter->reset();
}

void QLOpSignalShaper::init(std::uint8_t state)
{
    QLOperator::init(state);
    distorter->init(state);
    inputControl.control = state != 0 ? getVariableControl(getInputPortParamNum(kInSignal)) : nullptr;
}

void QLOpSignalShaper::setFixedAttributeInfo(const void* record)
{
    copyRecord(&attributes, record, sizeof attributes);
    attributes.pointCount = wrapToRange(attributes.pointCount, kPointCountRange);

    // The curve always spans the whole input: its ends are pinned to keys 0 and 1.
    distorter->clear();
    const int count = attributes.pointCount;
    attributes.points[0].x = 0;
    attributes.points[count - 1].x = kPointScale;
    for (int i = 0; i < count; ++i)
    {
        Point& point = attributes.points[i];
        point.x &= kCoordinateMask;
        point.y &= kCoordinateMask;
        distorter->setBreakPoint(point.x * kUnit, point.y * kUnit);
    }

    // The curve keeps one point per key in ascending order; the record takes its shape back.
    attributes.pointCount = std::min(distorter->getBreakPointCount(), static_cast<int>(kMaxPoints));
    for (int i = 0; i < attributes.pointCount; ++i)
    {
        double x = 0.0;
        double y = 0.0;
        distorter->getBreakPoint(i, x, y);
        curvePoints[static_cast<std::size_t>(2 * i)] = x;
        curvePoints[static_cast<std::size_t>(2 * i + 1)] = y;
        attributes.points[i].x = ql_truncToInt32(x * kPointScale);
        attributes.points[i].y = ql_truncToInt32(y * kPointScale);
    }
    distorter->init(getInitState());
}

void QLOpSignalShaper::setFixedAttributeInfo_pre_00_09_03(const void* old)
{
    if (old == nullptr)
    {
        setFixedAttributeInfo(nullptr);
        return;
    }
    AttributesBefore093 stored{};
    copyRecord(&stored, old, sizeof stored);
    // Kept as those files were always read, although the scale turns every stored coordinate
    // into 0 or a few steps: stored files decide, not a guess at what was meant.
    Attributes converted{};
    converted.pointCount = stored.pointCount;
    for (int i = 0; i < kMaxPoints; ++i)
    {
        converted.points[i].x = lowWordOfUnsignedTruncation(stored.points[i].x * kUnit);
        converted.points[i].y = lowWordOfUnsignedTruncation(stored.points[i].y * kUnit);
    }
    setFixedAttributeInfo(&converted);
}

void QLOpSignalShaper::setFixedAttributeInfo_pre_01_03_00(const void* old)
{
    if (old == nullptr)
    {
        setFixedAttributeInfo(nullptr);
        return;
    }
    AttributesBefore130 stored{};
    copyRecord(&stored, old, sizeof stored);
    Attributes converted{};
    converted.pointCount = stored.pointCount;
    for (int i = 0; i < kMaxPoints; ++i)
    {
        converted.points[i].x = lowWordOfUnsignedTruncation(stored.points[i].x * kPointScale);
        converted.points[i].y = lowWordOfUnsignedTruncation(stored.points[i].y * kPointScale);
    }
    setFixedAttributeInfo(&converted);
}

//==== attributes ====

int QLOpSignalShaper::getAttributeBreakpointValues(int a, const double** out)
{
    if (attributeInfo(a, QLPARAM_BREAKPOINTS) == nullptr || attributes.pointCount < 0)
        return QLOperator::getAttributeBreakpointValues(a, out);
    if (out != nullptr)
        *out = curvePoints.data();
    return attributes.pointCount;
}

int QLOpSignalShaper::setAttributeBreakptValues(int a, int count, const double* xy)
{
    if (a != kAttrBreakpoints || (xy == nullptr && count > 0))
        return kRefused;
    const int n = std::min(count, static_cast<int>(kMaxPoints));
    for (int i = 0; i < n; ++i)
    {
        attributes.points[i].x = ql_truncToInt32(xy[2 * i] * kPointScale);
        attributes.points[i].y = ql_truncToInt32(xy[2 * i + 1] * kPointScale);
    }
    attributes.pointCount = n;
    setFixedAttributeInfo(&attributes);
    return QLRESULT_OK;
}

const void* QLOpSignalShaper::getAttribBreakpointInfo(int)
{
    return nullptr;
}

const void* QLOpSignalShaper::getAttribBreakpointData(int, const double*)
{
    return nullptr;
}

//==== processing ====

void QLOpSignalShaper::processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept
{
    // The variable scales the input without the port scalar.
    double gainStart = 1.0;
    double gainEnd = 1.0;
    if (inputControl.control != nullptr)
    {
        inputControl.advance();
        gainStart = inputControl.prevValue;
        gainEnd = inputControl.currValue;
    }
    if (nOut > kOutSignal && out != nullptr && frames > 0)
    {
        const double* signal = (nIn > kInSignal && in != nullptr) ? in[kInSignal] : nullptr;
        double shaped = 0.0;
        if (signal == nullptr)
            std::fill_n(out[kOutSignal], frames, 0.0);
        else if (inputIsUniform(execDesc, in, kInSignal)
                 && distorter->distortsUniformly(signal[0], frames, gainStart, gainEnd, &shaped))
        {
            fillUniform(kOutSignal, out[kOutSignal], frames, shaped);
        }
        else
            distorter->calcDistortion(out[kOutSignal], signal, frames, gainStart, gainEnd);
    }
    QLOperator::processIO(nIn, in, nOut, out, frames, execDesc);
}

}   // namespace quorlane
