#pragma once
// The part of every operator class that is the same in all of them, written once: identity,
// copying, the record's address and size, reading the stored record, the port labels and the
// class's answers where its attribute table does not decide.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "operators/QLOperator.h"

namespace quorlane {

/** What a class answers for the label of a port it does not label: classes have always differed
    here, and hosts of their labels see the difference, so each class states its answer. */
enum class QLUnlabelledPort
{
    kNull,   ///< an empty pointer
    kEmpty   ///< the empty string
};

/** The base of every operator class Derived. It answers from Derived's static members:
    - `kClassName`, `kClassId`, `kShortName`, `kDescription` (static text);
    - `kInputLabels`, `kOutputLabels` (arrays of static text, either may be left out) and
      `kUnlabelledPort`, for getPortLabel; a class whose labels depend on its record overrides
      getPortLabel and answers through portLabel and unlabelledPort;
    - `Attributes` and `kDefaultAttributes` with the member `attributes`, for the record's
      address and size and for loadRecord; a class without them has no record (null and 0);
    - `kRecordSince` (optional): the first version whose stored record the class reads; older
      records are ignored, so such an operator starts from the default record;
    - `kAnswers` (optional, QLOperatorAnswers): the class's role for the voice, the ports that
      use their scalar and what the base's getters and setters answer where the table has no
      row of the asked type; a class without it gives the base's answers.
    ptrCopy is `new Derived(*this)`. Derived names this class its friend, so these can reach its
    private record. */
template <class Derived>
class QLOperatorImpl : public QLOperator
{
public:
    //==== construction and identity (event thread) ====
    /** A new Derived through its copy constructor. Allocates. */
    QLOperator* ptrCopy() const override { return new Derived(static_cast<const Derived&>(*this)); }
    const char* getClassName() const override { return Derived::kClassName; }
    std::int32_t getClassId() const override { return Derived::kClassId; }
    const char* getOpShortName() const override { return Derived::kShortName; }
    const char* getOpDescription() const override { return Derived::kDescription; }

    //==== life cycle (event thread) ====
    /** The record, stored byte for byte; null for a class without one. */
    void* getStaticAttributes() override
    {
        if constexpr (hasRecord())
            return &static_cast<Derived&>(*this).attributes;
        else
            return nullptr;
    }
    std::int32_t getStaticAttributesSize() const override
    {
        if constexpr (hasRecord())
            return static_cast<std::int32_t>(sizeof(typename Derived::Attributes));
        else
            return 0;
    }

    //==== ports ====
    /** Label p of the side's table, or the class's answer for a port it does not label.
        Allocates. */
    QLSmartPtr<QLString> getPortLabel(QLIODIR dir, int port) const override
    {
        if (dir == QLIODIR_INPUT)
        {
            if constexpr (requires { Derived::kInputLabels; })
                if (port >= 0 && static_cast<std::size_t>(port) < std::size(Derived::kInputLabels))
                    return portLabel(Derived::kInputLabels[port]);
        }
        else if (dir == QLIODIR_OUTPUT)
        {
            if constexpr (requires { Derived::kOutputLabels; })
                if (port >= 0 && static_cast<std::size_t>(port) < std::size(Derived::kOutputLabels))
                    return portLabel(Derived::kOutputLabels[port]);
        }
        return unlabelledPort();
    }

protected:
    using QLOperator::QLOperator;

    const QLOperatorAnswers& answers() const noexcept override
    {
        if constexpr (requires { Derived::kAnswers; })
            return Derived::kAnswers;
        else
            return QLOperator::answers();
    }

    /** A port label holding text. Allocates. */
    static QLSmartPtr<QLString> portLabel(const char* text) { return QLSmartPtr<QLString>(new QLString(text)); }
    /** The class's answer for a port it does not label. Allocates for the empty string. */
    static QLSmartPtr<QLString> unlabelledPort()
    {
        if (Derived::kUnlabelledPort == QLUnlabelledPort::kEmpty)
            return portLabel("");
        return QLSmartPtr<QLString>();
    }

    /** The default record, with the stored one read over it when chunk is not null (and not
        older than kRecordSince): a short 'attr' keeps the default bytes it does not cover. The
        result goes through setFixedAttributeInfo, which folds it. Event thread. May allocate. */
    void loadRecord(const QLSmartPtr<QLRiffPacker>& chunk)
    {
        auto& self = static_cast<Derived&>(*this);
        typename Derived::Attributes stored = Derived::kDefaultAttributes;
        if (chunk && chunkVersionNumber(chunk) >= recordSince())
            readChildRecord(chunk, kChunkAttr, &stored, sizeof stored);
        self.setFixedAttributeInfo(&stored);
    }

    /** The first steps of setFixedAttributeInfo: copies the record from record (unless it is
        null or the own record) and folds every field the attribute table names
        (foldAttributes). Event thread. Never allocates. */
    void applyRecord(const void* record) noexcept
    {
        auto& self = static_cast<Derived&>(*this);
        copyRecord(&self.attributes, record, sizeof self.attributes);
        foldAttributes();
    }

private:
    static constexpr bool hasRecord()
    {
        return requires { typename Derived::Attributes; };
    }
    static constexpr std::int64_t recordSince()
    {
        if constexpr (requires { Derived::kRecordSince; })
            return Derived::kRecordSince;
        else
            return 0;
    }
};

}   // namespace quorlane
