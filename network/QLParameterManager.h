#pragma once
// Host automation: 32 numbered external parameters, each with its last value and the control
// ids it drives.

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/QLEventHandler.h"
#include "core/QLEventManager.h"
#include "core/QLList.h"
#include "core/QLLocker.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"
#include "network/QLPublishedTable.h"

namespace quorlane {

class QLControlManager;
class QLEvent;

/** Keeps, per external parameter 0..31, the last value set and the list of control ids it
    drives (in the order added; an id may appear twice and then receives each value twice).
    Setting a parameter to a value other than its stored one writes that value to every
    mapped control through the control manager's lock-free path.

    The 'pmgr' chunk (an engine format; nothing in this system writes or reads it): 'ver '
    (16-byte version record), then 'cmap' with 32 'parm' children in index order, each with
    'pval' (float64 value) and one 'pmap' per mapped id (uint16 id, 6 reserved bytes).

    Threads: setParameterValue on whatever thread the host uses for parameters (in VST3 and LV2
    hosts the audio thread): it takes no lock, writes no log line and writes the controls
    through the control manager's lock-free path. It reads the routing, an immutable copy of
    the lists that every edit rebuilds and publishes with one pointer swap (QLPublishedTable),
    so lists may change while a host sets values; a replaced copy is freed by a later edit,
    never by the setter. The values are atomics, so readers on other threads see whole values.
    Edits and queries of the lists are serialised by editLock, which setParameterValue never
    takes. Indices outside 0..31 are refused (13) and never index a table. */
class QLParameterManager : public QLEventHandler
{
public:
    static constexpr int kParameterCount = 32;
    /** Event types this handler answers (numbers of the engine's event table). */
    static constexpr QLEventType kEventPruneMappings = 2;
    static constexpr QLEventType kEventLoadPreset = 7;

    //==== construction and identity ====
    /** Empty lists, every value 0.0. With an event manager (the parent handler) registers
        for its mail walks. Both managers are borrowed and must outlive this one; a null
        control manager makes writes to controls no-ops. Allocates. */
    QLParameterManager(QLEventManager* eventManager, QLControlManager* controlManager);
    /** Empties the lists. */
    ~QLParameterManager() override;

    /** "QLParameterManager". */
    const char* getClassName() const override;
    /** Every value back to 0.0; the lists stay. Never allocates. */
    void reset() override;
    /** Stores the state and sets every value to 0.0 (either state). Never allocates. */
    void init(std::uint8_t state) override;

    //==== events and mail (event thread) ====
    /** Type 2: pruneInvalidMappings(), 1. Type 7 with a chunk tree: the answer of
        setAllFromRiff(); with an object of another class 14 (bad data), without one 1. A null
        event and other types answer 1. Never throws. */
    QLRESULT handleEvent(QLEvent* event) override;
    /** Mail is ignored. */
    void handleQLMailMessage(int message) override;

    //==== virtual operations added by the manager, in slot order ====
    /** Empties all 32 lists. Never allocates. */
    virtual void removeAllMappings();
    /** Loads values and lists from a 'pmgr' chunk. 16 (wrong form) for a null chunk, another
        id, a missing or short 'ver ' child or a missing 'cmap' child; 25 (too new) when the
        version is above this program's; nothing changes on either refusal. Otherwise the
        lists are emptied, the i-th 'parm' (at most 32) feeds parameter i: a 'pval' of 8 or
        more bytes is stored as the value (not sent to the controls), every 'pmap' of 2 or
        more bytes appends its id; shorter children are skipped. Answers 1. Allocates. */
    virtual QLRESULT setAllFromRiff(QLSmartPtr<QLRiffPacker> chunk);
    /** A 'pmgr' chunk of all 32 values and lists. Allocates. */
    virtual QLSmartPtr<QLRiffPacker> getAllRiff();
    /** 1 after writing value to every mapped control in list order and storing it; 1 and
        nothing written when value equals the stored one exactly (NaN never does, so it is
        always passed on). 13 for an index outside 0..31. Any thread (one setter at a time per
        index), lock-free. Never allocates. */
    virtual QLRESULT setParameterValue(std::int32_t index, double value);
    /** 1 with the stored value in value; 13 (value untouched) for an index outside 0..31.
        Any thread, lock-free. */
    virtual QLRESULT getParameterValue(std::int32_t index, double& value);
    /** The parameter's list becomes [id]; 13 for an index outside 0..31, else 1. Allocates. */
    virtual QLRESULT setExternalParameterToValue(std::int32_t index, std::uint16_t id);
    /** Appends id to the parameter's list; 13 for an index outside 0..31, else 1. Allocates. */
    virtual QLRESULT addExternalParameterToValue(std::int32_t index, std::uint16_t id);
    /** Removes every occurrence of id from every list. Never allocates. */
    virtual void unmapControlValueId(std::uint16_t id);
    /** Whether the parameter's list holds id; false for an index outside 0..31. */
    virtual bool getIsParameterMappedTo(std::uint16_t id, std::int32_t index);
    /** The lowest parameter whose list holds id, written to index, and true; index -1 and
        false when none does. */
    virtual bool getParameterMappedTo(std::uint16_t id, std::int32_t& index);

    //==== non-virtual ====
    /** Removes from every list each id whose control is not in use (all ids without a control
        manager). Never allocates. */
    void pruneInvalidMappings();
    /** Number of ids in the parameter's list (0 out of range); for inspection. */
    int getMappedCount(std::int32_t index) const;

private:
    /** Per parameter, the ids of its list in order: entry i's ids lie in
        [begin[i], begin[i + 1]). */
    struct Routing
    {
        std::int32_t begin[kParameterCount + 1] = {};
        std::vector<std::uint16_t> ids;
    };

    static bool validIndex(std::int32_t index) { return index >= 0 && index < kParameterCount; }
    void clearValues();
    /** Empties every list; the caller holds editLock. */
    void clearListsLocked();
    /** Builds the routing from the lists and publishes it; the caller holds editLock. */
    void publishRouting();

    QLControlManager* controlManager = nullptr;         // borrowed
    QLEventManager* eventManager = nullptr;             // borrowed; the parent handler
    QLList<std::uint16_t> paramMaps[kParameterCount];   // the lists as edited; guarded by editLock
    QLLocker editLock;                                  // never taken by setParameterValue
    QLPublishedTable<Routing> routing;                  // what setParameterValue reads
    std::atomic<double> paramValues[kParameterCount];
    static_assert(std::atomic<double>::is_always_lock_free);
};

}   // namespace quorlane
