#pragma once
// The operator base class: ports, typed attributes, the 'op  ' chunk, control inputs, voice
// hooks and signal extractors. Every operator of a patch derives from it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "core/QLCallbackInfo.h"
#include "core/QLList.h"
#include "core/QLRange.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLString.h"
#include "core/QLTypes.h"
#include "core/QLVector.h"
#include "network/QLNetNode.h"
#include "network/QLOpExecDesc.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

class QLControlValue;

//==== shared helpers of every operator ====

/** Widens a single-precision constant to double. Stored formats and outputs depend on the
    exact single-precision values (0.05f is 0.05000000074505806), so such constants are
    written as ql_widenFloat(0.05f), never as the shorter double literal. */
constexpr double ql_widenFloat(float value) noexcept
{
    return static_cast<double>(value);
}

/** Watches the blocks of one port: (user, operator handle, null, null, the port's block of
    doubles, frame count). Called on the audio thread from the operator's block call; it must
    not allocate, lock, or register or remove extractors. */
using QLSignalExtractorFunc = void (*)(void* user, std::int64_t handle, const void* unused1,
                                       const void* unused2, const void* samples, std::int32_t frames);

/** Folds a continuous value back into range (start s, span w; the ends s and s + w belong to
    it). NaN gives s; magnitudes above 2147483647 give the end s + w; values outside wrap around
    with the period |w|; in-range magnitudes below 1e-15 (single precision) become 0. A range of
    one value (w = 0) turns every value into s. Any thread. Never allocates. */
double wrapToRange(double value, const QLFRange& range) noexcept;

/** Folds an integer field or an enumeration key into lo = min(s, s + w) to hi = max(s, s + w),
    computed in 64-bit arithmetic: the smallest int32 gives the start; below lo gives
    hi - ((lo - v) mod (hi - lo)), above hi gives lo + ((v - hi) mod (hi - lo)). The period is
    hi - lo (keys 1 to 5: 6 gives 2, 0 gives 4); a range of one value turns every value into
    that value. Ends beyond int32 are clamped to it. Any thread. Never allocates. */
std::int32_t wrapToRange(std::int32_t value, const QLIRange& range) noexcept;

/** One row of an operator's attribute table: what the base's attribute getters answer.
    Each class keeps its rows in a static table in its .cpp. */
struct QLAttributeInfo
{
    const char* label = nullptr;         ///< static text
    const char* description = nullptr;   ///< static text, one line
    QLParameterType type = static_cast<QLParameterType>(0);
    double start = 0.0;                        ///< range start (continuous or integer)
    double span = 0.0;                         ///< range span; valid values start <= v < start + span
    const char* const* enumLabels = nullptr;   ///< enumeration: labels of indices 0 to enumCount - 1
    std::int32_t enumCount = 0;                ///< enumeration: number of values (keys 1 to n)
    bool skewed = false;                       ///< continuous: a control should use a non-linear scale
    double skewCenter = -1.0;                  ///< continuous: the value shown at a skewed control's middle
};

/** The input ports whose samples an operator multiplies by their port scalar (what
    getUsesPortScalar answers): the ports listed, or every port but the ones listed, ports past
    the class's inputs and negative ones included. Plain value type. */
class QLPortScalarUse
{
public:
    /** No port. */
    static constexpr QLPortScalarUse none() noexcept { return {0u, false}; }
    /** Every port. */
    static constexpr QLPortScalarUse all() noexcept { return {0u, true}; }
    /** The listed ports (each 0 to 31). */
    static constexpr QLPortScalarUse only(std::initializer_list<int> ports) noexcept { return {bits(ports), false}; }
    /** Every port but the listed ones (each 0 to 31). */
    static constexpr QLPortScalarUse allBut(std::initializer_list<int> ports) noexcept { return {bits(ports), true}; }

    /** Whether port uses its scalar. */
    constexpr bool uses(int port) const noexcept
    {
        const bool listed = port >= 0 && port < 32 && (listedPorts & (1u << port)) != 0;
        return listed != othersUse;
    }

private:
    constexpr QLPortScalarUse(std::uint32_t listed, bool others) noexcept : listedPorts(listed), othersUse(others) {}
    static constexpr std::uint32_t bits(std::initializer_list<int> ports) noexcept
    {
        std::uint32_t mask = 0;
        for (int port : ports)
            mask |= 1u << port;
        return mask;
    }

    std::uint32_t listedPorts;   // the ports that answer the opposite of othersUse
    bool othersUse;
};

/** What an operator class answers where its attribute table has no row of the asked type, and
    what a setter answers that the class gives no behaviour. Classes have always differed here
    and callers see the difference, so each class states its answers as data (`kAnswers`, read
    by QLOperatorImpl); the defaults are the base class's answers. Plain value type. */
struct QLOperatorAnswers
{
    /** getUsesPortScalar. */
    QLPortScalarUse portScalars = QLPortScalarUse::none();
    /** getAttributeEnumCount of an index that is not an enumeration. */
    int enumCount = -1;
    /** getAttributeIntegerRange of an index that is not an integer: start integerRangeStart,
        span 0. */
    std::int64_t integerRangeStart = 0;
    /** getAttributeIntegerValue where the class holds no integer. */
    int integerValue = 0;
    /** What the setters of each type answer where the class gives them no behaviour: 17
        (refused), or 1 (taken, nothing changes) or 21 (not handled) where a class answers so. */
    int integerSetter = QLRESULT_REFUSED;
    int continuousSetter = QLRESULT_REFUSED;
    int booleanSetter = QLRESULT_REFUSED;
    int floatArraySetter = QLRESULT_REFUSED;
    /** false: getAttributeCount answers 0 although the table describes its rows (the getters
        still answer from them). */
    bool listsAttributes = true;
};

/** A control input bound to a variable control, ramped from block to block: the borrowed
    control (null when none), its value at the end of the current block and at the end of the
    block before. Members zero after construction. */
struct QLControlRecord
{
    QLControlValue* control = nullptr;   ///< borrowed from the voice
    double currValue = 0.0;
    double prevValue = 0.0;

    /** When bound: prevValue := currValue, currValue := the control's current value. Audio
        thread. Never allocates. */
    void advance() noexcept;
    /** Clears both values; the binding stays. Never allocates. */
    void clearValues() noexcept { currValue = prevValue = 0.0; }
};

//==== the base class ====

/** The abstract node that every operator of a patch is made from. It adds to QLNetNode:
    - input and output ports carrying one block of doubles per call (processIO);
    - a fixed, typed attribute set per class held in one packed record (the 'attr' data),
      listed through a static QLAttributeInfo table and set through typed setters that answer
      1 (taken) or 17 (refused); stored records are never refused but folded (wrapToRange);
    - the control-input rule x × k × c (controlInputValue);
    - voice hooks (key and velocity, pitch control, part off, sustain completed);
    - signal extractors on any port;
    - the 'op  ' chunk (getRiff) and construction from one.

    How a class is written (every operator file has the same parts in the same order):
    1. `class QLOpX : public QLOperatorImpl<QLOpX>` (operators/QLOperatorImpl.h), which
       answers identity, ptrCopy, the record's address and size and the port labels from the
       class's static members: `kClassId`, `kClassName`, `kShortName`, `kDescription`,
       `kInputLabels`, `kOutputLabels`, `kUnlabelledPort`, and `kAnswers` (QLOperatorAnswers:
       the ports that use their scalar and the class's answers where its attribute table does
       not decide). The class overrides a getter or setter only where it has behaviour. A
       mixer whose record counts its inputs derives from QLVariableInputOperator<QLOpX>
       (operators/QLVariableInputOperator.h) instead, which adds the count and the ramped
       control record of each input.
    2. `enum InPort {..., kInCount}`, `enum OutPort {..., kOutCount}`; processIO never uses
       bare port numbers.
    3. `struct Attributes`, the 'attr' record, with static_asserts on size and offsets, and
       `kDefaultAttributes`; `kRecordSince` where records older than a version are not read.
    4. One constructor `QLOpX(engine, chunk = {})`: the base chunk constructor reads 'guid',
       'evol' and 'inpt' (a null chunk reads nothing); the class calls loadRecord(chunk), which
       applies the default record with the stored one read over it, or reads an older layout
       itself by chunkVersionNumber, then setPortCounts.
    5. A copy constructor that copies every owned object deeply (the copy shares no DSP object
       with its source); ptrCopy comes from the template.
    6. setFixedAttributeInfo: copyRecord, fold every field, rebuild derived state.
    7. Attribute rows in a static table given to setAttributeTable; value getters and setters.
    8. processIO last: compute the outputs, then call QLOperator::processIO.

    Rules every class keeps (the helpers below make each one a single call):
    - Stored chunks are untrusted: every child is read with readChildRecord / readChunkData,
      bounded by its real data length; a short child keeps the default bytes it does not cover.
    - Stored values are folded with wrapToRange, never refused; float-to-integer conversions go
      through core/QLNumeric.h (NaN and out-of-range give the smallest int32, without undefined
      behaviour).
    - Single-precision constants are written as ql_widenFloat(0.05f), so outputs match bit for bit.
    - ptrCopy shares no owned object with its source: DSP objects are cloned with cloneOwned,
      buffers reallocated and copied.
    - processIO allocates nothing, takes no lock and ends with QLOperator::processIO.

    Threads: construction, chunk reading and writing, attribute setting and init on the
    engine's event thread; processIO on the audio thread, never overlapping those (the voice
    and renderer keep them apart). Voice hooks may come from the thread that plays a note
    while processIO runs: what they write is atomic and read at the next block. No operator
    takes a lock; processIO never allocates. */
class QLOperator : public QLNetNode
{
public:
    /** Ports of one side that can carry signal extractors. */
    static constexpr int kMaxExtractorPorts = 16;
    /** Frames of the engine's blocks: the most processIO is ever given. */
    static constexpr int kBlockFrames = QLRenderEngineAttributes::kBlockFrames;
    /** The setters' answer when they refuse an index or a value. */
    static constexpr int kRefused = QLRESULT_REFUSED;
    /** A block of silence, read where an input is not connected. */
    static constexpr double kSilence[kBlockFrames] = {};
    /** The fixed-point fields' full scale: a fraction field f stands for f / kFractionScale. */
    static constexpr double kFractionScale = 2147483647.0;

    /** Version numbers (major × 100000 + minor × 1000 + patch × 100) at which stored records
        changed layout; classes choose how to read 'attr' by comparing against them. */
    static constexpr std::int64_t kVersion_0_9_3 = 9300;
    static constexpr std::int64_t kVersion_1_0_0 = 100000;
    static constexpr std::int64_t kVersion_1_0_1 = 100100;
    static constexpr std::int64_t kVersion_1_2_0 = 102000;
    static constexpr std::int64_t kVersion_1_3_0 = 103000;

    /** Chunk ids of the operator chunk and its children. */
    static constexpr std::uint32_t kChunkOp = ql_fourcc("op  ");
    static constexpr std::uint32_t kChunkClass = ql_fourcc("clas");
    static constexpr std::uint32_t kChunkAttr = ql_fourcc("attr");
    static constexpr std::uint32_t kChunkGuid = ql_fourcc("guid");
    static constexpr std::uint32_t kChunkVersion = ql_fourcc("ver ");
    static constexpr std::uint32_t kChunkInputs = ql_fourcc("inpt");
    static constexpr std::uint32_t kChunkInputScalar = ql_fourcc("insc");
    static constexpr std::uint32_t kChunkInputParam = ql_fourcc("cmap");
    static constexpr std::uint32_t kChunkEvolve = ql_fourcc("evol");

    //==== construction and identity (event thread) ====
    QLOperator& operator=(const QLOperator&) = delete;
    /** Destroys the extractor lists, then the node; borrowed pointers are not freed. */
    ~QLOperator() override;
    /** A new operator of the same class: new handle, same ports, port settings, engine and
        variable-control pointers, flags, extractor registrations (in lists of its own),
        attribute record and derived and running state, and no owned object shared with this
        one. QLOperatorImpl implements it as `new QLOpX(*this)`. Allocates. */
    QLOperator* ptrCopy() const override = 0;
    /** "QLOperator"; each class answers its own class-name string. */
    const char* getClassName() const override;
    /** 0; each class answers its class id (QLRenderEngineAttributes::kOperatorClassIdBase plus
        its number). */
    std::int32_t getClassId() const override;

    //==== life cycle (event thread) ====
    /** Records the state (the node's init), then clears the part-off flag. Classes allocate
        their working storage on 1 and free it on 0, and call this. Event thread. Allocates in
        the classes. */
    void init(std::uint8_t state) override;
    /** Null and 0: a class without attributes has no record. */
    void* getStaticAttributes() override;
    std::int32_t getStaticAttributesSize() const override;
    /** reset, and what reset keeps goes too, so that what the operator plays next depends on
        nothing it played before (a fresh start of the stream, a key after silence). Here
        reset alone; generators whose reset keeps what they last played clear that as well.
        Audio thread between blocks, or a caller holding the engine lock. Never allocates. */
    virtual void restartAfresh() noexcept { reset(); }
    /** A key struck after a note-off while the sound still rings (the voice takes the sound over
        instead of starting afresh): a generator of a pattern (a sequence of steps, a held value,
        a noise sequence) starts it again as from silence, so the new key's pattern starts on
        the key as a key after silence does; nothing else of the sound restarts. The base does
        nothing. Audio thread between blocks, or a caller holding the engine lock. Never
        allocates. */
    virtual void restartPattern() noexcept {}

    //==== ports ====
    /** Empty pointer; each class answers its labels, and for a port it does not label null or
        the empty string, as the class fixes. */
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override;
    /** Ignores the request and answers 0: classes set their own counts in their constructors;
        only the classes with a variable port count override it. */
    int setPortCount(QLIODIR dir, int count) override;

    //==== operations added by the operator, in slot order ====
    /** The user-visible name of the class: "base-operator". Static text. */
    virtual const char* getOpShortName() const;
    /** "no description". Static text. */
    virtual const char* getOpDescription() const;
    /** The one path by which attribute values change: copy the class's record from record
        (when it is neither null nor the own record; overlap-safe), fold every field into
        range, recompute derived state and rebuild the DSP objects that depend on it. The base
        does nothing. Event thread. May allocate. */
    virtual void setFixedAttributeInfo(const void* record);
    /** One block: nIn input blocks, nOut output blocks of frames doubles (at most
        kBlockFrames). The base tells the readers of the outputs which of them the class marked
        uniform this block (markUniformOutput; execDesc, when given, is the QLOpExecDesc whose
        sets the voice handed over), then calls the signal extractors of the input ports, then
        of the output ports (ports below 16, in registration order) unless callbacks are
        disabled. Every class computes its outputs and ends by calling this. Audio thread.
        Never allocates, never locks. */
    virtual void processIO(int nIn, const double** in, int nOut, double** out, int frames, void* execDesc) noexcept;
    /** Stores the voice's variable controls (borrowed; indexed by an input port's parameter
        number); classes bind their control records at init. Event thread. Never allocates. */
    virtual void setVariableControlValues(QLVector<QLControlValue*>* controls);
    /** Note on (key, velocity) or note off for the voice's part. The base does nothing.
        Any thread that plays notes, lock-free: classes hand what they store over atomically. */
    virtual void setActivePartIdentifier(int key, double velocity);
    /** The voice's pitch control (borrowed). The base does nothing. Event thread. Never
        allocates. */
    virtual void setPitchControlValue(QLControlValue* control);
    /** The base does nothing; the output operator jumps its gain. Any thread, lock-free.
        Never allocates. */
    virtual void setPartIntensity(double intensity);
    /** The voice's part was released: sets the part-off flag. Any thread, lock-free. Never
        allocates. */
    virtual void setPartOff();
    /** Whether this operator's release has ended: the base answers 1. Audio thread. Never
        allocates. */
    virtual std::uint8_t getSustainCompleted();
    /** Frames by which the output follows the signal it is made from, beyond the block the
        engine runs (a spectral step's frame): the base answers 0. Any thread. Never allocates. */
    virtual int getAddedLatency() const noexcept { return 0; }
    /** A new 'op  ' chunk: 'clas' (int32 class id), 'attr' (the record byte for byte), 'guid'
        (int64 handle), 'ver ' (the program version, 16 bytes), 'inpt' (per input port an 'insc'
        double scalar followed by a 'cmap' int32 parameter number). Event thread. Allocates. */
    virtual QLSmartPtr<QLRiffPacker> getRiff();
    /** The number of rows of the class's attribute table (0 where its answers do not list
        them); 0 for the base. */
    virtual int getAttributeCount();
    /** 0: the port count of that side is fixed. */
    virtual std::uint8_t getPortCountMalleable(QLIODIR dir);

    // The getters below answer from the class's attribute table; an index that is not an
    // attribute of the asked type gets null, 0 or start 0 span 0, or the class's answer
    // (QLOperatorAnswers) where the class states one. Event thread. Never allocate.
    virtual const char* getAttributeLabel(int a);
    virtual const char* getAttributeDescription(int a);
    virtual QLParameterType getAttributeType(int a);
    virtual QLIRange getAttributeIntegerRange(int a);
    virtual QLFRange getAttributeFloatRange(int a);
    virtual std::uint8_t getAttribFloatSkewed(int a);
    virtual double getAttribFloatSkewCenter(int a);
    /** The number of values of an enumeration; the class's answer otherwise (-1 for the base). */
    virtual int getAttributeEnumCount(int a);
    /** Key i + 1 of enumeration a for an index i in range; 0 otherwise. */
    virtual int getAttributeEnumKey(int a, int i);
    virtual const char* getAttributeEnumLabel(int a, int i);

    // Value getters: the base answers 0 (the integer getter: the class's answer; the array
    // getters set *out to null). Event thread. Never allocate.
    virtual int getAttributeIntegerValue(int a);
    virtual double getAttributeFloatValue(int a);
    /** The stored key - 1. */
    virtual int getAttributeEnumValue(int a);
    virtual int getAttributeBreakpointValues(int a, const double** out);
    virtual int getAttributeFloatArrayValues(int a, const double** out);
    virtual std::uint8_t getAttributeBooleanValue(int a);

    // Setters: 1 when taken (the record is re-applied through setFixedAttributeInfo), 17
    // when refused (nothing changes). The base gives the class's answer for the integer,
    // continuous, boolean and float-array setters (17 unless the class states another) and
    // refuses the others. Event thread. May allocate (re-applying the record may rebuild DSP
    // objects).
    virtual int setAttributeIntegerValue(int a, int v);
    /** Takes start <= v < start + span; NaN is refused. */
    virtual int setAttributeContinuousValue(int a, double v);
    /** Takes an index 0 to n - 1 and stores key index + 1. */
    virtual int setAttributeEnumValue(int a, int index);
    virtual int setAttributeBreakptValues(int a, int count, const double* xy);
    virtual int setAttributeFloatArrayValues(int a, int count, const double* values);
    virtual int setAttributeBooleanValue(int a, std::uint8_t v);

    /** Whether processIO multiplies input port by its port scalar: the class's answer
        (QLOperatorAnswers::portScalars; no port for the base). */
    virtual std::uint8_t getUsesPortScalar(int port);
    /** 0 stops processIO from calling signal extractors; 1 (the default) resumes at the next
        block. Any thread, lock-free. */
    virtual void setCallbacksEnabled(std::uint8_t enabled);

    //==== non-virtual operations ====
    /** Item paramNum of the variable controls (itself possibly null); null when none were
        given or paramNum is outside them. Any thread. Never allocates. */
    QLControlValue* getVariableControl(int paramNum) const noexcept;
    /** Appends {fn, user} to the extractors of port on side dir: 1, or 13 for a port outside
        the side's ports or at 16 or above (a side other than input or output has no ports).
        Event thread. Allocates. */
    int registerSignalExtractor(QLIODIR dir, int port, QLSignalExtractorFunc fn, void* user);
    /** Removes the first registration with this function and user pointer: 1, 13 for the
        ports refused above, 6 when none matches. Event thread. Never allocates. */
    int removeSignalExtractor(QLIODIR dir, int port, QLSignalExtractorFunc fn, void* user);

    /** The engine settings (borrowed). */
    const QLRenderEngineAttributes* getEngineAttributes() const noexcept { return engine; }
    /** The evolve flag read from the optional 'evol' chunk (0 by default). */
    std::uint8_t getEvolveFlag() const noexcept { return evolveFlag; }
    /** 1 after setPartOff until the next init. Any thread, lock-free. */
    std::uint8_t getPartOffFlag() const noexcept { return partOff.load(std::memory_order_acquire); }
    /** The callbacks-enabled flag. Any thread, lock-free. */
    std::uint8_t getCallbacksEnabled() const noexcept { return callbacksEnabled.load(std::memory_order_relaxed); }

    //==== reading stored chunks (untrusted: every read is bounded by the child's data) ====
    /** The version number of an operator chunk: major × 100000 + minor × 1000 + patch × 100
        from the first three int32 of its 'ver ' child (in 64-bit arithmetic, so damaged
        numbers cannot overflow); without one (or for an empty chunk), the running program's
        104000. Bytes a short 'ver ' child lacks are the running program's. Never allocates. */
    static std::int64_t chunkVersionNumber(const QLSmartPtr<QLRiffPacker>& chunk) noexcept;
    /** Overlays the data of the first child with that id onto the size bytes at dest: at most
        size bytes, at most the child's data length, so dest keeps the defaults that a short
        child does not cover. Answers whether the child exists. Never allocates. */
    static bool readChildRecord(const QLSmartPtr<QLRiffPacker>& chunk, std::uint32_t id, void* dest,
                                std::size_t size) noexcept;
    /** The same for one given child (null leaves dest unchanged and answers false). */
    static bool readChunkData(const QLSmartPtr<QLRiffPacker>& child, void* dest, std::size_t size) noexcept;

    //==== gain ramps across a block ====
    /** out[j] = in[j] × (a + j × (b - a) / frames); a plain multiply when a equals b. out may
        equal in. Audio thread. Never allocates. */
    static void rampMultiply(double* out, const double* in, int frames, double a, double b) noexcept;
    /** out[j] += in[j] × (a + j × (b - a) / frames), likewise. */
    static void rampMultiplyAdd(double* out, const double* in, int frames, double a, double b) noexcept;

    //==== state that outlives the block ====
    /** out[j] = in[j], with NaN and infinities as 0 (a null in gives zeros). For what an
        operator keeps beyond the block (a delay line, a recording, a spectral queue, a held
        value): such a value would come out again long after its input is finite. out may equal
        in. Audio thread. Never allocates. */
    static void copyFinite(double* out, const double* in, int frames) noexcept;

protected:
    /** Default construction: no ports yet, evolve 0, part-off 0, no extractors, no variable
        controls, callbacks enabled. engine is borrowed and must outlive the operator. */
    explicit QLOperator(const QLRenderEngineAttributes* engine);
    /** Construction from one 'op  ' chunk: as above, then the handle from 'guid', the evolve
        flag from 'evol' and, from 'inpt', the scalars ('insc') and parameter numbers ('cmap')
        of the first ports. The class sets its port counts afterwards, which drops stored
        entries beyond its input count and gives further ports 1.0 and -1. */
    QLOperator(const QLRenderEngineAttributes* engine, const QLSmartPtr<QLRiffPacker>& chunk);
    /** The base part of ptrCopy (see there). */
    QLOperator(const QLOperator& other);

    //==== helpers for the classes ====
    /** The class's answers where its attribute table does not decide; QLOperatorImpl answers
        the class's `kAnswers`. The base answers the defaults. Any thread. Never allocates. */
    virtual const QLOperatorAnswers& answers() const noexcept;
    /** Sets the output count, then the input count, with the node's setter. */
    void setPortCounts(int outputs, int inputs);
    /** The class's attribute rows (a static table); the base getters answer from them. */
    void setAttributeTable(const QLAttributeInfo* table, int count) noexcept;
    /** Row a of the table, or null when a is not an attribute. */
    const QLAttributeInfo* attributeInfo(int a) const noexcept;
    /** Row a when it has the given type, else null. */
    const QLAttributeInfo* attributeInfo(int a, QLParameterType type) const noexcept;
    /** The range of a row as the value type. */
    static QLFRange floatRangeOf(const QLAttributeInfo& row) noexcept { return QLFRange(row.start, row.span); }
    static QLIRange integerRangeOf(const QLAttributeInfo& row) noexcept;
    /** Whether a continuous setter takes v for row a: start <= v < start + span (NaN never). */
    bool acceptsContinuous(int a, double v) const noexcept;
    /** Whether an integer setter takes v for row a: start <= v < start + span. */
    bool acceptsInteger(int a, std::int64_t v) const noexcept;
    /** Whether an enumeration setter takes index i for row a: 0 <= i < n. */
    bool acceptsEnumIndex(int a, int index) const noexcept;

    /** The one rule by which a copy gets its owned DSP objects: each is cloned through its own
        ptrCopy (settings and state), so source and copy never share one. Null stays null.
        Allocates. */
    template <class T>
    static std::unique_ptr<T> cloneOwned(const std::unique_ptr<T>& source)
    {
        if (!source)
            return nullptr;
        QLObject* copy = source->ptrCopy();
        if (T* typed = dynamic_cast<T*>(copy))
            return std::unique_ptr<T>(typed);
        delete copy;   // a ptrCopy of another class would be a fault of that class
        return nullptr;
    }

    /** Copies size bytes of a record into own unless src is null or own; overlap-safe. */
    static void copyRecord(void* own, const void* src, std::size_t size) noexcept;
    /** The value a fixed-point field stands for: start + fraction / 2147483647 × span. */
    static double fractionToValue(double fraction, const QLFRange& range) noexcept;
    /** The field that stands for v: trunc((v - start) / span × 2147483647), through the one
        conversion helper (NaN or out of range give the smallest int32). */
    static std::int32_t valueToFraction(double value, const QLFRange& range) noexcept;

    /** The control-input rule for one block: x × k × c, with x the first sample of input port,
        k its port scalar and c the current value of the variable control mapped to it (left
        out when there is none). 0 for a port at or past nIn. Audio thread. Never allocates. */
    double controlInputValue(int port, int nIn, const double* const* in) const noexcept;
    /** Whether input port's block holds one value in every frame (bit for bit), as its writer
        declared through the execution descriptor (QLOpExecDesc) that the voice hands over;
        false when that is not known. A class may then work on the block's first sample alone.
        Audio thread. Never allocates. */
    static bool inputIsUniform(const void* execDesc, const double* const* in, int port) noexcept
    {
        return execDesc != nullptr && static_cast<const QLOpExecDesc*>(execDesc)->inputIsUniform(in, port);
    }
    /** Declares that output port's block, as written in this block, holds one value in every
        frame; the base's processIO passes it on to the readers. Ports 0 to 31. */
    void markUniformOutput(int port) noexcept { uniformOutputs |= 1u << (port & 31); }
    /** block[0, frames) := value, and the port marked uniform (markUniformOutput). Of the first
        kUniformMemoPorts outputs the value each of the port's two blocks (one per block parity)
        holds is remembered, and a value that stays is not written again block after block.
        The base's processIO forgets a port's blocks whenever the port is not marked uniform in
        a block, so a class may write them in any other way as well. Audio thread. Never
        allocates. */
    void fillUniform(int port, double* block, int frames, double value) noexcept;
    /** The block of input port, or null for a port at or past nIn (or no input table). */
    static const double* inputOrNull(int port, int nIn, const double* const* in) noexcept
    {
        return (in != nullptr && port < nIn) ? in[port] : nullptr;
    }
    /** k × c of the rule above, for classes that ramp or apply it per sample. */
    double controlFactor(int port) const noexcept;
    /** c alone: the current value of the variable control mapped to input port, or 1 when
        there is none; for inputs whose port scalar is not applied. Audio thread. Never
        allocates. */
    double variableFactor(int port) const noexcept;
    /** The gain of input port for one block, ramped from start to end: k × the record's
        previous value to k × its current value after advancing it (k the port scalar), or k
        for both when the record is unbound. Audio thread. Never allocates. */
    struct GainRamp
    {
        double start;
        double end;
    };
    GainRamp rampedControlGain(int port, QLControlRecord& record) const noexcept;

    const QLRenderEngineAttributes* engine;   // borrowed, never freed
    std::uint8_t evolveFlag = 0;
    std::atomic<std::uint8_t> partOff{0};   // written by the voice hooks, read by the block
    using ExtractorList = QLList<QLCallbackInfo<QLSignalExtractorFunc>>;
    std::array<ExtractorList, kMaxExtractorPorts> outputExtractors;
    std::array<ExtractorList, kMaxExtractorPorts> inputExtractors;
    QLVector<QLControlValue*>* variableControls = nullptr;   // borrowed from the voice
    std::atomic<std::uint8_t> callbacksEnabled{1};

private:
    /** Outputs whose uniform blocks fillUniform remembers. */
    static constexpr int kUniformMemoPorts = 4;
    /** The two blocks of one output that fillUniform wrote last, and what they hold. */
    struct UniformMemo
    {
        double* blocks[2] = {nullptr, nullptr};
        std::uint64_t bits[2] = {0, 0};
        int lengths[2] = {0, 0};
        int next = 0;

        void forget(const double* block) noexcept
        {
            for (double*& b : blocks)
                if (b == block)
                    b = nullptr;
        }
    };
    /** After a block: forgets the remembered blocks of every output that is not uniform now. */
    void forgetChangedBlocks(int nOut, double* const* out) noexcept;

    std::array<UniformMemo, kUniformMemoPorts> uniformMemos{};
    std::uint32_t uniformOutputs = 0;              // markUniformOutput's bits of this block
    std::atomic<std::int32_t> extractorCount{0};   // signal extractors registered, both sides
    ExtractorList* extractorList(QLIODIR dir, int port) noexcept;
    static void callExtractors(const ExtractorList& list, std::int64_t handle, const double* samples,
                               int frames) noexcept;

    const QLAttributeInfo* attributeTable = nullptr;   // static, owned by the class's .cpp
    int attributeTableCount = 0;
};

}   // namespace quorlane
