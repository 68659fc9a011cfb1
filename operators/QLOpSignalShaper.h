#pragma once
// The signal shaper operator.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/QLSignalDistorter.h"
#include "operators/QLOperatorImpl.h"

namespace quorlane {

/** Maps its input through a transfer curve of 2 to 16 breakpoints (input -1 to 1 across the
    curve's keys 0 to 1, curve values 0 to 1 giving outputs -1 to 1). The input is scaled by the
    variable mapped to it (looked up at init(1), read once per block and ramped across it); its
    port scalar is not applied. */
class QLOpSignalShaper : public QLOperatorImpl<QLOpSignalShaper>
{
public:
    enum InPort
    {
        kInSignal,
        kInCount
    };
    enum OutPort
    {
        kOutSignal,
        kOutCount
    };
    enum Attribute
    {
        kAttrBreakpoints,
        kAttrCount
    };
    /** Class number; the class id is QLRenderEngineAttributes::kOperatorClassIdBase plus it. */
    static constexpr std::int32_t kClassNumber = 0x08;
    static constexpr std::int32_t kClassId = QLRenderEngineAttributes::kOperatorClassIdBase + kClassNumber;
    static constexpr const char* kClassName = "QLOpSignalShaper";
    static constexpr const char* kShortName = "Signal Shaper";
    // "distortortion" is the text users have always seen.
    static constexpr const char* kDescription = "A signal distortortion curve mapper.";
    static constexpr const char* kInputLabels[] = {"Input (index) Signal"};
    static constexpr const char* kOutputLabels[] = {"Distorted Output Signal"};
    static constexpr QLUnlabelledPort kUnlabelledPort = QLUnlabelledPort::kEmpty;
    static constexpr QLOperatorAnswers kAnswers{.enumCount = 0};
    /** Points a curve may hold. */
    static constexpr int kMaxPoints = 16;
    static constexpr int kMinPoints = 2;
    /** Point coordinates are stored in steps of 1/32767: 32767 stands for 1. */
    static constexpr std::int32_t kPointScale = 32767;

    /** One point of the stored curve, each coordinate 0 to 32767 (only the low 15 bits count). */
    struct Point
    {
        std::int32_t x;   ///< input position
        std::int32_t y;   ///< output value
    };
    /** The 'attr' record, stored byte for byte (132 bytes; records from 1.3.0 on). */
    struct Attributes
    {
        Point points[kMaxPoints];   ///< the first pointCount are the curve
        std::int32_t pointCount;    ///< 2 to 16
    };
    static_assert(sizeof(Attributes) == 132 && offsetof(Attributes, points) == 0
                      && offsetof(Attributes, pointCount) == 128,
                  "the 'attr' record is a stored format");

    /** One point of a record written before 1.3.0, in doubles. */
    struct OldPoint
    {
        double x;
        double y;
    };
    /** The record written before 0.9.3: count first, then the points in doubles that the
        converter scales by 1/32767 (264 bytes). */
    struct AttributesBefore093
    {
        std::int32_t pointCount;
        std::uint8_t unused[4];
        OldPoint points[kMaxPoints];
    };
    static_assert(sizeof(AttributesBefore093) == 264 && offsetof(AttributesBefore093, pointCount) == 0
                      && offsetof(AttributesBefore093, points) == 8,
                  "an older stored format");
    /** The record written from 0.9.3 up to 1.3.0: the points in doubles 0 to 1, then the count
        (264 bytes). */
    struct AttributesBefore130
    {
        OldPoint points[kMaxPoints];
        std::int32_t pointCount;
        std::uint8_t unused[4];
    };
    static_assert(sizeof(AttributesBefore130) == 264 && offsetof(AttributesBefore130, points) == 0
                      && offsetof(AttributesBefore130, pointCount) == 256,
                  "an older stored format");

    /** The default record: (0, 0) and (32767, 32767), the identity curve. */
    static const Attributes kDefaultAttributes;

    //==== construction and identity (event thread) ====
    /** The default record; 1 output, 1 input. From one 'op  ' chunk, the record read in the layout
        its version wrote (before 0.9.3, before 1.3.0, or the current one; a short 'attr' keeps the
        default curve's bytes it does not cover); 1 output, 1 input. Allocates. */
    explicit QLOpSignalShaper(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk = {});
    /** Same record, curve, ports and state; a distorter of its own. Allocates. */
    QLOpSignalShaper(const QLOpSignalShaper& other);
    ~QLOpSignalShaper() override;

    //==== life cycle (event thread) ====
    /** The control's ramp restarts from 0 (the binding stays). Never allocates. */
    void reset() override;
    using QLOperator::init;
    /** The base init; the distorter's init (1 builds its table from the curve, 0 frees it);
        with 1 the control of the input's variable bound (unbound with 0). Allocates. */
    void init(std::uint8_t state) override;
    /** Copies the 132-byte record, folds the count into 2 to 16 (1 gives 15, 0 gives 14, 17
        gives 3), forces the first point's x to 0 and the last's to 32767, masks every used
        coordinate to its low 15 bits, rebuilds the curve (points sorted by x, one per x) and
        writes it back into the record: the count becomes the curve's point count and each
        coordinate its truncated read-back (which can lower it by 1). Entries beyond the new
        count stay. Allocates. */
    void setFixedAttributeInfo(const void* record) override;

    //==== attributes (event thread) ====
    /** Attribute 0: *out := the curve as count (x, y) pairs of doubles 0 to 1, owned by the
        operator and valid until the record changes; answers the count. */
    int getAttributeBreakpointValues(int a, const double** out) override;
    /** Attribute 0: the first min(count, 16) pairs of xy (x0, y0, x1, y1, ..., each 0 to 1)
        become the record's points (truncated to steps of 1/32767) and the count; answers 1.
        17 for another attribute, or for a null xy with a positive count. */
    int setAttributeBreakptValues(int a, int count, const double* xy) override;

    /** Kept for the operator interface's breakpoint accessors: null. */
    virtual const void* getAttribBreakpointInfo(int a);
    virtual const void* getAttribBreakpointData(int a, const double* xy);

    /** Applies a record in the layout before 0.9.3 (null re-applies the own record): each
        double × 1/32767, truncated as an unsigned 64-bit integer with the low 32 bits kept.
        Allocates. */
    void setFixedAttributeInfo_pre_00_09_03(const void* old);
    /** Applies a record in the layout before 1.3.0 (null re-applies the own record): each
        double × 32767, truncated the same way. Allocates. */
    void setFixedAttributeInfo_pre_01_03_00(const void* old);

    //==== processing (audio thread; never allocates, never locks) ====
    /** Output 0 := the curve applied to input 0 × the control's ramp (1 when unbound).
        Silence before init(1). */
    void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept override;

private:
    friend class QLOperatorImpl<QLOpSignalShaper>;
    Attributes attributes{};
    /** The curve read back from the distorter: x and y alternating, 0 to 1. */
    std::array<double, 2 * kMaxPoints> curvePoints{};

    // owned DSP objects
    std::unique_ptr<QLSignalDistorter> distorter;   // made by the constructors, its curve rebuilt with the record

    // running state
    QLControlRecord inputControl;
};

}   // namespace quorlane
