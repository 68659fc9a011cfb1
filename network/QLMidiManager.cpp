/*
 * Parses raw MIDI bytes into note and control-change tokens and routes them through per-channel
 * key and controller maps to renderers and control values. Edits take editLock, change the map
 * lists and then call publishRouting(), which rebuilds a flat Routing table from the lists and
 * publishes it. The audio path never walks the lists: processMidiDataBuffer() holds one published
 * table, tokenizes into eventQueue, and drains the queue through that table. tokenize() also keeps
 * per-key and per-channel note counts, which reset() zeroes and getActiveNoteRange() reads.
 * getAllRiff() and setAllFromRiff() store and restore the lists as a 'midm' chunk holding key and
 * controller children.
 */
#include "network/QLMidiManager.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "core/QLEvent.h"
#include "core/QLLogger.h"
#include "network/QLChunkFields.h"
#include "network/QLControlManager.h"

namespace quorlane {

namespace {

using MidiMap = QLMidiChannel::_ql_midi_map;
using MapList = QLList<MidiMap>;

// Chunk and record ids of the stored layout; a restored chunk must carry kMidiChunkId at its root
// or it is refused.
constexpr std::uint32_t kMidiChunkId = ql_fourcc("midm");
constexpr std::uint32_t kKeyMapsId = ql_fourcc("kmap");
constexpr std::uint32_t kKeyRecordId = ql_fourcc("keyh");
constexpr std::uint32_t kControllerMapsId = ql_fourcc("cmap");
constexpr std::uint32_t kControllerRecordId = ql_fourcc("cnth");
// Both stored record types are exactly this many bytes, which the static_asserts below enforce.
constexpr std::int32_t kRecordSize = 24;

constexpr std::int32_t kNoteOff = 0x80;
constexpr std::int32_t kNoteOn = 0x90;
constexpr std::int32_t kControlChange = 0xB0;
// Status bytes 0x80..0xEF start channel messages, 0xF0..0xF7 are system bytes and 0xF8 and above
// are real-time bytes, which may appear anywhere.
constexpr std::uint8_t kFirstStatus = 0x80;
constexpr std::uint8_t kFirstSystem = 0xF0;
constexpr std::uint8_t kFirstRealTime = 0xF8;

/** The stored 'keyh' record. */
struct KeyRecord
{
    std::int32_t channel;
    std::int32_t key;
    std::int64_t renderer;
    // Written as zeros by getAllRiff() and ignored when reading.
    std::uint8_t reserved[8];
};
// The byte layout is part of the stored format, so a change of size or offset would make old state
// unreadable.
static_assert(sizeof(KeyRecord) == kRecordSize && offsetof(KeyRecord, renderer) == 8);

/** The stored 'cnth' record. */
struct ControllerRecord
{
    std::int32_t channel;
    std::int32_t controller;
    std::uint8_t reserved1[8];
    std::uint16_t valueId;
    std::uint8_t reserved2[6];
};
// valueId sits at byte 16, after the channel, the controller and 8 reserved bytes.
static_assert(sizeof(ControllerRecord) == kRecordSize && offsetof(ControllerRecord, valueId) == 16);

bool validChannel(std::int32_t channel)
{
    return channel >= 0 && channel < QLMidiManager::kChannelCount;
}
bool validKey(std::int32_t key)
{
    return key >= 0 && key < QLMidiChannel::kKeyCount;
}
bool validController(std::int32_t controller)
{
    return controller >= 0 && controller < QLMidiChannel::kControllerCount;
}

/** The message length (status included) of a channel status byte 0x80..0xEF. */
int messageLength(std::uint8_t status)
{
    // Program change (0xC0) and channel pressure (0xD0) carry one data byte and every other
    // channel message carries two, so 0xC5 gives 2 and 0x93 gives 3.
    const int kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
}

/** The part of [first, last] (64-bit, last >= first) that lies in [0, max]; false when the
    range reaches outside it. lo > hi when nothing is left. */
bool clipRange(std::int64_t first, std::int64_t last, std::int64_t max, std::int64_t& lo, std::int64_t& hi)
{
    // Example: first 120, last 135, max 127 gives lo 120, hi 127 and false; first -5, last -1
    // gives lo 0, hi -1, so the caller's loop runs zero times.
    lo = std::max<std::int64_t>(first, 0);
    hi = std::min<std::int64_t>(last, max);
    return first >= 0 && last <= max;
}

/** start + span without overflow (saturating). */
std::int64_t saturatingAdd(std::int64_t start, std::int64_t span)
{
    std::int64_t sum = 0;
    // Saturating keeps a start near the int64 limit from wrapping into a small key number.
    if (__builtin_add_overflow(start, span, &sum))
        return span > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

/** Calls apply(key) in order for each key of the range [start, start + length] (both ends
    included) that lies in 0..127, and answers whether the range lay wholly inside 0..127 and
    every call answered true. A range of negative length visits nothing and answers true; a
    channel outside 0..15 visits nothing and answers false. */
template <class Apply>
bool forEachKeyInRange(std::int32_t channel, QLIRange keys, Apply apply)
{
    // Checked before the channel, so an empty range on a bad channel still answers true.
    if (keys.length < 0)
        return true;
    if (!validChannel(channel))
        return false;
    // Example: start 60, length 12 visits keys 60 through 72 (13 keys); start 120, length 20
    // visits 120 through 127 and answers false.
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    // Only keys inside 0..127 are visited, so a huge range costs no more than the table.
    bool answer = clipRange(keys.start, saturatingAdd(keys.start, keys.length), QLMidiChannel::kKeyCount - 1, lo, hi);
    for (std::int64_t key = lo; key <= hi; ++key)
        answer = apply(static_cast<std::int32_t>(key)) && answer;
    return answer;
}

/** Calls apply(record) for each child of parent with that id, in order, whose data hold a
    whole Record; shorter children are skipped, and a missing parent has none. */
template <class Record, class Apply>
void forEachStoredRecord(const QLSmartPtr<QLRiffPacker>& parent, std::uint32_t id, Apply apply)
{
    ql_forEachTaggedChild(parent, id, [&apply](const QLSmartPtr<QLRiffPacker>& child) {
        Record record;
        if (ql_readLeading(child, record))
            apply(record);
        return true;
    });
}

}   // namespace

/** Per channel and key, the renderers an enabled key map names (each once, at most
    kMaxNoteTargets, in list order); per channel and controller, the ids of the enabled maps
    with an id other than 0, in list order. Entry e's items lie in [begin[e], begin[e + 1]). */
struct QLMidiManager::Routing
{
    // One entry per channel and key (or controller) pair, laid out channel-major.
    static constexpr int kKeyEntries = kChannelCount * QLMidiChannel::kKeyCount;
    static constexpr int kControllerEntries = kChannelCount * QLMidiChannel::kControllerCount;

    // One extra slot holds the total item count, so begin[e + 1] bounds the last entry too.
    std::uint32_t keyBegin[kKeyEntries + 1] = {};
    std::uint32_t controllerBegin[kControllerEntries + 1] = {};
    std::vector<std::int64_t> renderers;
    std::vector<std::uint16_t> controls;

    // Example: channel 2, key 60 is entry 2 × kKeyCount + 60.
    static int keyEntry(std::int32_t channel, std::int32_t key) { return channel * QLMidiChannel::kKeyCount + key; }
    static int controllerEntry(std::int32_t channel, std::int32_t controller)
    {
        return channel * QLMidiChannel::kControllerCount + controller;
    }
};

//==== QLMidiChannel ====

QLMidiChannel::QLMidiChannel()
{
    // Relaxed stores are enough here because no other thread can see the channel during
    // construction.
    for (auto& count : noteCounts)
        count.store(0, std::memory_order_relaxed);
}

QLMidiChannel::~QLMidiChannel() = default;   // the lists free their links

//==== construction and identity ====

QLMidiManager::QLMidiManager(QLEventManager* events, QLControlManager* controls)
    : QLEventHandler(events), controlManager(controls), eventManager(events)
{
    // Reserves links so the audio path, which tokenizes with poolOnly, can queue tokens into links
    // that already exist instead of appending new ones.
    eventQueue.addCapacity(kQueueCapacity);
}

QLMidiManager::~QLMidiManager()
{
    // Goes through the locked path, so a final empty routing is published before the lists go
    // away.
    removeAllMappings();
}

const char* QLMidiManager::getClassName() const
{
    return "QLMidiManager";
}

void QLMidiManager::reset()
{
    // Only the note counters are cleared; every mapping stays as it was.
    for (QLMidiChannel& channel : channels)
    {
        for (auto& count : channel.noteCounts)
            count.store(0, std::memory_order_relaxed);
        channel.activeNoteCount.store(0, std::memory_order_relaxed);
    }
}

void QLMidiManager::init(std::uint8_t)
{
}

//==== events and mail ====

QLRESULT QLMidiManager::handleEvent(QLEvent* event)
{
    // Event handling is shared with the other map managers; the two event ids select the prune and
    // preset-load cases.
    return ql_handleMapManagerEvent(*this, event, kEventPruneMappings, kEventLoadPreset);
}

void QLMidiManager::handleQLMailMessage(int)
{
}

//==== map list helpers ====

void QLMidiManager::publishRouting()
{
    // The whole table is built off to the side and published in one step, so a reader sees either
    // the old routing or the new one, never a partly filled table.
    auto next = std::make_unique<Routing>();
    for (std::int32_t c = 0; c < kChannelCount; ++c)
    {
        for (std::int32_t key = 0; key < QLMidiChannel::kKeyCount; ++key)
        {
            const auto begin = static_cast<std::uint32_t>(next->renderers.size());
            // An entry's items start where the previous entry's items ended; an entry with no
            // items gets a begin equal to the next entry's begin.
            next->keyBegin[Routing::keyEntry(c, key)] = begin;
            for (auto it = channels[c].keyMaps[key].getHead(); it != nullptr; it = it->next)
            {
                const MidiMap& map = it->value;
                // Only enabled maps that name a renderer and no control id route notes.
                if (map.enabled == 0 || map.valueId != 0 || map.rendererHandle == 0)
                    continue;
                const auto first = next->renderers.begin() + begin;
                if (std::find(first, next->renderers.end(), map.rendererHandle) != next->renderers.end())
                    continue;   // a key mapped twice to one renderer plays once
                // Example: with kMaxNoteTargets 4 and five distinct renderers on one key, the
                // first four in list order are kept.
                if (next->renderers.size() - begin < static_cast<std::size_t>(kMaxNoteTargets))
                    next->renderers.push_back(map.rendererHandle);
            }
        }
        for (std::int32_t cc = 0; cc < QLMidiChannel::kControllerCount; ++cc)
        {
            // Controller items are not de-duplicated, so a control mapped twice on one controller
            // is set twice per message.
            next->controllerBegin[Routing::controllerEntry(c, cc)] = static_cast<std::uint32_t>(next->controls.size());
            for (auto it = channels[c].ccMaps[cc].getHead(); it != nullptr; it = it->next)
                if (it->value.enabled != 0 && it->value.valueId != 0)
                    next->controls.push_back(it->value.valueId);
        }
    }
    // Sentinel totals close the last entry of each table.
    next->keyBegin[Routing::kKeyEntries] = static_cast<std::uint32_t>(next->renderers.size());
    next->controllerBegin[Routing::kControllerEntries] = static_cast<std::uint32_t>(next->controls.size());
    // Called only with editLock held, so two edits cannot interleave their rebuilds.
    routing.publish(std::move(next));
}

namespace {

void clearList(MapList& list)
{
    // deleteIterator answers the link after the deleted one, which lets the loop delete while
    // walking.
    for (auto it = list.getHead(); it != nullptr;)
        it = list.deleteIterator(it);
}

}   // namespace

//==== virtual operations ====

void QLMidiManager::removeAllMappings()
{
    // The caller holds no lock here; clearAllLocked and publishRouting both expect editLock to be
    // held.
    std::lock_guard<QLLocker> edit(editLock);
    clearAllLocked();
    publishRouting();
}

void QLMidiManager::clearAllLocked()
{
    // Clears lists only; the caller publishes the empty routing.
    for (QLMidiChannel& channel : channels)
    {
        for (MapList& list : channel.keyMaps)
            clearList(list);
        for (MapList& list : channel.ccMaps)
            clearList(list);
    }
}

QLRESULT QLMidiManager::setAllFromRiff(QLSmartPtr<QLRiffPacker> chunk)
{
    // Everything is checked before any map is removed, so a refused chunk changes nothing.
    if (!chunk || !chunk->getValid() || chunk->getId() != kMidiChunkId)
        return QLRESULT_WRONG_FORM;
    // A version check failure returns its own result before editLock is taken, so no list has been
    // touched yet.
    if (const QLRESULT version = ql_checkStoredVersion(*chunk, QLRESULT_WRONG_FORM); version != QLRESULT_OK)
        return version;

    std::lock_guard<QLLocker> edit(editLock);
    // The old maps are dropped only after the chunk has passed every check.
    clearAllLocked();

    // Records with a channel, controller or key out of range are skipped silently rather than
    // failing the load.
    const auto addController = [this](const ControllerRecord& record) {
        if (validChannel(record.channel) && validController(record.controller))
            channels[record.channel].ccMaps[record.controller].appendItem(MidiMap{record.valueId, 0, 1});
    };
    const auto addKey = [this](const KeyRecord& record) {
        if (validChannel(record.channel) && validKey(record.key))
            channels[record.channel].keyMaps[record.key].appendItem(MidiMap{0, record.renderer, 1});
    };
    // A missing 'cmap' or 'kmap' child simply adds no maps of that kind.
    forEachStoredRecord<ControllerRecord>(chunk->getTaggedChild(kControllerMapsId, 0), kControllerRecordId,
                                          addController);
    forEachStoredRecord<KeyRecord>(chunk->getTaggedChild(kKeyMapsId, 0), kKeyRecordId, addKey);
    publishRouting();
    return QLRESULT_OK;
}

QLSmartPtr<QLRiffPacker> QLMidiManager::getAllRiff()
{
    // The version chunk comes first, ahead of the key and controller groups.
    QLSmartPtr<QLRiffPacker> root(new QLRiffPacker(kMidiChunkId));
    root->addChild(ql_makeVersionChunk());

    QLSmartPtr<QLRiffPacker> keys(new QLRiffPacker(kKeyMapsId));
    QLSmartPtr<QLRiffPacker> controllers(new QLRiffPacker(kControllerMapsId));
    // editLock keeps the lists still while they are read.
    std::lock_guard<QLLocker> edit(editLock);
    // Records are written channel by channel and, within a list, in list order, so a reload with
    // appendItem restores the same order; enabled flags are not stored.
    for (std::int32_t c = 0; c < kChannelCount; ++c)
    {
        for (std::int32_t key = 0; key < QLMidiChannel::kKeyCount; ++key)
            for (auto it = channels[c].keyMaps[key].getHead(); it != nullptr; it = it->next)
            {
                // Only the renderer handle is written for a key map; its control id is not stored.
                const KeyRecord record{c, key, it->value.rendererHandle, {}};
                keys->addChild(ql_makeLeafChunk(kKeyRecordId, &record, sizeof record));
            }
        for (std::int32_t cc = 0; cc < QLMidiChannel::kControllerCount; ++cc)
            for (auto it = channels[c].ccMaps[cc].getHead(); it != nullptr; it = it->next)
            {
                // Maps of controls the control manager no longer uses are left out, and with no
                // control manager no controller map is written.
                if (controlManager == nullptr || !controlManager->getIsControlUsed(it->value.valueId))
                    continue;
                const ControllerRecord record{c, cc, {}, it->value.valueId, {}};
                controllers->addChild(ql_makeLeafChunk(kControllerRecordId, &record, sizeof record));
            }
    }
    root->addChild(keys);
    root->addChild(controllers);
    return root;
}

// Replaces every map on that channel and controller, key-style or controller-style alike, with the
// one map.
bool QLMidiManager::setMidiControlToValueId(std::int32_t channel, std::int32_t controller, std::uint16_t id)
{
    if (!validChannel(channel) || !validController(controller))
        return false;
    {
        std::lock_guard<QLLocker> edit(editLock);
        MapList& list = channels[channel].ccMaps[controller];
        clearList(list);
        list.appendItem(MidiMap{id, 0, 1});
        publishRouting();
    }
    QL_LOG("MIDI", "setMidiControlToValueId", "mapping chan %d cc %d to val id %d", channel, controller, id);
    return true;
}

// Appends without checking for an existing map of the same id, so repeated calls leave duplicates
// that each set the control.
bool QLMidiManager::addMidiControlToValueId(std::int32_t channel, std::int32_t controller, std::uint16_t id)
{
    if (!validChannel(channel) || !validController(controller))
        return false;
    {
        std::lock_guard<QLLocker> edit(editLock);
        channels[channel].ccMaps[controller].appendItem(MidiMap{id, 0, 1});
        publishRouting();
    }
    QL_LOG("MIDI", "addMidiControlToValueId", "mapping chan %d cc %d to val id %d", channel, controller, id);
    return true;
}

// Only controller maps whose renderer handle is 0 count as the id's maps; key maps are never
// touched.
void QLMidiManager::unmapControlValueId(std::uint16_t id)
{
    QL_LOG("MIDI", "unmapControlValueId", "unmapping var id %d", id);
    std::lock_guard<QLLocker> edit(editLock);
    bool removed = false;
    for (QLMidiChannel& channel : channels)
        for (MapList& list : channel.ccMaps)
            for (auto it = list.getHead(); it != nullptr;)
            {
                // removed turns true on the first match and stays true.
                const bool match = it->value.valueId == id && it->value.rendererHandle == 0;
                removed = removed || match;
                it = match ? list.deleteIterator(it) : it->next;
            }
    // The routing follows the lists: when none changed it stays as published. (A restored state
    // unmaps each knob before it maps it, mostly knobs that have no maps.)
    if (removed)
        publishRouting();
}

// Makes the id's controller maps match exactly the count pairs in maps: pairs listed keep or gain
// one map of the id and every other map of the id is deleted; true when any list changed.
bool QLMidiManager::replaceControlMaps(std::uint16_t id, const ControllerMap* maps, int count)
{
    // A linear scan of maps per channel and controller pair; duplicate pairs in maps act as one.
    const auto wanted = [&](std::int32_t c, std::int32_t cc) {
        for (int i = 0; i < count; ++i)
            if (maps[i].channel == c && maps[i].controller == cc)
                return true;
        return false;
    };
    const auto isOurs = [id](const MidiMap& map) { return map.valueId == id && map.rendererHandle == 0; };
    std::lock_guard<QLLocker> edit(editLock);
    bool changed = false;
    for (std::int32_t c = 0; c < kChannelCount; ++c)
        for (std::int32_t cc = 0; cc < QLMidiChannel::kControllerCount; ++cc)
        {
            MapList& list = channels[c].ccMaps[cc];
            const bool keep = wanted(c, cc);
            bool kept = false;
            for (auto it = list.getHead(); it != nullptr;)
            {
                // A wanted pair keeps its first map of the id, enabled; every other map of the id goes.
                if (isOurs(it->value) && keep && !kept && it->value.enabled != 0)
                {
                    kept = true;
                    it = it->next;
                    continue;
                }
                if (isOurs(it->value))
                {
                    it = list.deleteIterator(it);
                    changed = true;
                    continue;
                }
                it = it->next;
            }
            // Example: if the wanted pair held only a disabled map of the id, that map was deleted
            // above and a fresh one is appended here.
            if (keep && !kept)
            {
                list.appendItem(MidiMap{id, 0, 1});
                changed = true;
            }
        }
    // An unchanged set of maps leaves the published routing as it was.
    if (changed)
        publishRouting();
    QL_LOG("MIDI", "replaceControlMaps", "%d controller maps for val id %d%s", count, static_cast<int>(id),
           changed ? "" : " (unchanged)");
    return changed;
}

// The break leaves only the list being walked, so in each channel and controller list the first
// map of the id gets the flag and later duplicates keep theirs.
void QLMidiManager::enableMappedControlValueId(std::uint16_t id, std::uint8_t enabled)
{
    QL_LOG("MIDI", "enableMappedControlValueId", "set enabled mapping of val id %d to %d", id, enabled);
    std::lock_guard<QLLocker> edit(editLock);
    for (QLMidiChannel& channel : channels)
        for (MapList& list : channel.ccMaps)
            for (auto it = list.getHead(); it != nullptr; it = it->next)
                if (it->value.valueId == id && it->value.rendererHandle == 0)
                {
                    it->value.enabled = enabled;
                    break;
                }
    publishRouting();
}

// The enabled flag is not consulted: a disabled map still counts as mapped.
bool QLMidiManager::getIsKeyMappedTo(std::int64_t renderer, std::int32_t channel, std::int32_t key)
{
    if (!validChannel(channel) || !validKey(key))
        return false;
    std::lock_guard<QLLocker> edit(editLock);
    for (auto it = channels[channel].keyMaps[key].getHead(); it != nullptr; it = it->next)
        if (it->value.valueId == 0 && it->value.rendererHandle == renderer)
            return true;
    return false;
}

bool QLMidiManager::getIsCCMappedTo(std::uint16_t id, std::int32_t channel, std::int32_t controller)
{
    if (!validChannel(channel) || !validController(controller))
        return false;
    std::lock_guard<QLLocker> edit(editLock);
    for (auto it = channels[channel].ccMaps[controller].getHead(); it != nullptr; it = it->next)
        if (it->value.valueId == id && it->value.rendererHandle == 0)
            return true;
    return false;
}

// break leaves only the list being walked, so the last matching channel and controller pair in
// channel-major order ends up in the outputs; renderer handles are not checked. On false the
// outputs are untouched.
bool QLMidiManager::getCCMappedTo(std::uint16_t id, std::int32_t& channel, std::int32_t& controller)
{
    bool found = false;
    std::lock_guard<QLLocker> edit(editLock);
    for (std::int32_t c = 0; c < kChannelCount; ++c)
        for (std::int32_t cc = 0; cc < QLMidiChannel::kControllerCount; ++cc)
        {
            for (auto it = channels[c].ccMaps[cc].getHead(); it != nullptr; it = it->next)
                if (it->value.valueId == id)
                {
                    channel = c;
                    controller = cc;
                    found = true;
                    break;
                }
        }
    return found;
}

// Caller holds editLock and has checked channel and key. With only true, every existing map on the
// key goes first, including maps that name a control id.
void QLMidiManager::mapKeyLocked(std::int32_t channel, std::int32_t key, std::int64_t renderer, bool only)
{
    MapList& list = channels[channel].keyMaps[key];
    if (only)
        clearList(list);
    list.appendItem(MidiMap{0, renderer, 1});
}

bool QLMidiManager::setMidiKeyToRenderer(std::int32_t channel, std::int32_t key, std::int64_t renderer)
{
    if (!validChannel(channel) || !validKey(key))
        return false;
    std::lock_guard<QLLocker> edit(editLock);
    mapKeyLocked(channel, key, renderer, true);
    publishRouting();
    return true;
}

bool QLMidiManager::addMidiKeyToRenderer(std::int32_t channel, std::int32_t key, std::int64_t renderer)
{
    if (!validChannel(channel) || !validKey(key))
        return false;
    std::lock_guard<QLLocker> edit(editLock);
    mapKeyLocked(channel, key, renderer, false);
    publishRouting();
    return true;
}

// A range is one edit: the audio thread sees all of its keys mapped or none, and the routing is
// built once rather than once per key.
bool QLMidiManager::setMidiKeyRangeToRenderer(std::int32_t channel, QLIRange keys, std::int64_t renderer)
{
    // The lock is taken and the routing published even when the channel is invalid, so a refused
    // range still republishes the unchanged lists.
    std::lock_guard<QLLocker> edit(editLock);
    const bool answer = forEachKeyInRange(channel, keys, [&](std::int32_t key) {
        mapKeyLocked(channel, key, renderer, true);
        return true;
    });
    publishRouting();
    return answer;
}

bool QLMidiManager::addMidiKeyRangeToRenderer(std::int32_t channel, QLIRange keys, std::int64_t renderer)
{
    std::lock_guard<QLLocker> edit(editLock);
    const bool answer = forEachKeyInRange(channel, keys, [&](std::int32_t key) {
        mapKeyLocked(channel, key, renderer, false);
        return true;
    });
    publishRouting();
    return answer;
}

// Unlike the key ranges, length here counts controllers: start 10, length 3 maps controllers 10,
// 11 and 12 to ids[0], ids[1] and ids[2]; ids must hold length entries.
bool QLMidiManager::addMidiCCtoControlValueRange(std::int32_t channel, QLIRange controllers, const std::uint16_t* ids)
{
    if (controllers.length < 1)
        return true;
    if (!validChannel(channel) || ids == nullptr)
        return false;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    const bool inside = clipRange(controllers.start, saturatingAdd(controllers.start, controllers.length - 1),
                                  QLMidiChannel::kControllerCount - 1, lo, hi);
    std::lock_guard<QLLocker> edit(editLock);
    for (std::int64_t cc = lo; cc <= hi; ++cc)
    {
        // Index from the unclipped start, so ids stays aligned. Example: start -2, length 5 clips
        // to 0..2 and uses ids[2], ids[3] and ids[4], and the call answers false.
        const std::int64_t i = cc - controllers.start;
        QL_LOG("MIDI", "addMidiCCtoControlValueRange", "mapping chan %d cc %d to val index %d", channel,
               static_cast<int>(cc), ids[i]);
        channels[channel].ccMaps[cc].appendItem(MidiMap{ids[i], 0, 1});
    }
    publishRouting();
    return inside;
}

// Deletes only key maps that name this renderer and no control id.
void QLMidiManager::unmapRendererKeys(std::int64_t renderer)
{
    std::lock_guard<QLLocker> edit(editLock);
    for (QLMidiChannel& channel : channels)
        for (MapList& list : channel.keyMaps)
            for (auto it = list.getHead(); it != nullptr;)
                it = (it->value.valueId == 0 && it->value.rendererHandle == renderer) ? list.deleteIterator(it)
                                                                                      : it->next;
    publishRouting();
}

std::int32_t QLMidiManager::getMappedToControlCount(std::uint16_t)
{
    return 0;
}

std::int32_t QLMidiManager::getMappedToControlByIndex(std::uint16_t, std::int32_t, std::int32_t&, std::int32_t&)
{
    return 0;
}

std::int32_t QLMidiManager::getMappedToRendererCount(std::int64_t)
{
    return 0;
}

std::int32_t QLMidiManager::getMappedRendererByIndex(std::int64_t, std::int32_t, std::int32_t&, std::int32_t&)
{
    return 0;
}

QLIRange QLMidiManager::getActiveNoteRange(std::int32_t channel)
{
    // A count of zero or below on the channel, or an invalid channel, answers the empty range {-1,
    // 0} without scanning.
    if (!validChannel(channel) || channels[channel].activeNoteCount.load(std::memory_order_relaxed) <= 0)
        return QLIRange{-1, 0};
    const QLMidiChannel& ch = channels[channel];
    int lowest = -1;
    int highest = -1;
    for (int key = 0; key < QLMidiChannel::kKeyCount; ++key)
        if (ch.noteCounts[key].load(std::memory_order_relaxed) > 0)
        {
            if (lowest < 0)
                lowest = key;
            highest = key;
        }
    if (lowest < 0)
        return QLIRange{-1, 0};
    // Example: keys 60 and 64 held gives {60, 4}, length being the distance from lowest to
    // highest, not a count.
    return QLIRange{lowest, highest - lowest};
}

//==== tokens and host MIDI ====

bool QLMidiManager::placeToken(const QLMidiEvent& token, bool coalesce, QLList<QLMidiEvent>* list,
                               bool poolOnly) noexcept
{
    // The caller's own list (MIDI learn): nobody else sees it, and the manager's queue is
    // empty between host blocks, so nothing coalesces; it may grow.
    if (list != &eventQueue)
    {
        // Caller-owned lists always grow and are never coalesced.
        list->appendItem(token);
        return true;
    }
    // Only control changes coalesce: a later value of a controller replaces the waiting one,
    // but every note is played, so a note-on, note-off, note-on of one key stays three notes.
    if (coalesce && token.type == kControlChange)
    {
        for (auto it = eventQueue.getHead(); it != nullptr; it = it->next)
        {
            QLMidiEvent& waiting = it->value;
            // A waiting control change matches on channel, extra and controller number; only its
            // value and payload are replaced, so it keeps its place in the queue.
            if (waiting.type == token.type && waiting.channel == token.channel && waiting.extra == token.extra
                && waiting.data1 == token.data1)
            {
                waiting.data2 = token.data2;
                waiting.data = token.data;
                waiting.byteSize = token.byteSize;
                return true;
            }
        }
    }
    // Refuses when every allocated link is in use; tokenize then stops and reports queueFull.
    if (poolOnly && eventQueue.getAllocatedLinks() - eventQueue.getCount() <= 0)
        return false;
    eventQueue.appendItem(token);
    return true;
}

QLMidiManager::TokenizeOutcome QLMidiManager::tokenize(const std::uint8_t* bytes, std::int32_t count, bool coalesce,
                                                       QLList<QLMidiEvent>* list, bool poolOnly) noexcept
{
    TokenizeOutcome outcome;
    // One token object for the whole run: building one draws an object handle (a clock read).
    QLMidiEvent token;
    // All channel tokens are stored with a byteSize of 3, program change and channel pressure
    // included.
    token.byteSize = 3;
    std::int32_t pos = 0;
    while (pos < count)
    {
        const std::uint8_t status = bytes[pos];
        // Running status is not supported: data bytes with no status byte before them are skipped
        // one at a time.
        if (status < kFirstStatus || status >= kFirstSystem)
        {
            // A data byte without its status, or a system byte (real-time bytes included).
            ++pos;
            continue;
        }
        const int dataNeeded = messageLength(status) - 1;
        std::uint8_t data[2] = {0, 0};
        int got = 0;
        // next walks past the status byte collecting data bytes, with interleaved real-time bytes
        // skipped.
        std::int32_t next = pos + 1;
        bool abandoned = false;
        while (got < dataNeeded && next < count)
        {
            const std::uint8_t b = bytes[next];
            if (b >= kFirstRealTime)
            {
                ++next;   // real-time bytes may interleave with a message's data
                continue;
            }
            if (b >= kFirstStatus)
            {
                abandoned = true;   // a new status byte: the unfinished message is dropped
                break;
            }
            data[got++] = b;
            ++next;
        }
        if (abandoned)
        {
            // next points at the new status byte, so it starts the next message.
            pos = next;
            continue;
        }
        // pos still points at this status byte, so consumed excludes the unfinished tail.
        if (got < dataNeeded)
            break;   // the message runs past the buffer: not read

        // known marks any complete channel message, including program change, pressure and pitch
        // bend, which are read but produce no token.
        outcome.known = true;
        const std::int32_t kind = status & 0xF0;
        if (kind == kNoteOff || kind == kNoteOn || kind == kControlChange)
        {
            token.type = kind;
            token.channel = status & 0x0F;
            token.data1 = data[0];   // 0..127: every byte >= 0x80 was handled above
            token.data2 = data[1];
            // Note counts change only after a token was placed, so a refused message is neither
            // queued nor counted.
            if (!placeToken(token, coalesce, list, poolOnly))
            {
                outcome.queueFull = true;
                break;   // this message is read again once the queue is drained
            }
            if (kind != kControlChange)
            {
                QLMidiChannel& channel = channels[token.channel];
                // Note-on with velocity 0 counts as a note-off; counts follow notes whichever list
                // received the token.
                const int step = (kind == kNoteOn && token.data2 != 0) ? 1 : -1;
                channel.noteCounts[token.data1].fetch_add(step, std::memory_order_relaxed);
                channel.activeNoteCount.fetch_add(step, std::memory_order_relaxed);
            }
        }
        pos = next;
    }
    // On a full queue, consumed stops at the refused message's status byte so the caller can
    // resume from there.
    outcome.consumed = outcome.queueFull ? pos : std::min(pos, count);
    return outcome;
}

bool QLMidiManager::tokenizeMidiData(const void* bytes, std::int32_t count, std::uint8_t coalesce,
                                     QLList<QLMidiEvent>* list)
{
    // Answers whether any complete channel message was read; poolOnly is false, so the caller's
    // list may allocate.
    if (bytes == nullptr || list == nullptr || count <= 0)
        return false;
    return tokenize(static_cast<const std::uint8_t*>(bytes), count, coalesce != 0, list, false).known;
}

void QLMidiManager::deliverNote(const Routing& table, const QLMidiEvent& token,
                                QLMidiNoteReceiver& receiver) noexcept
{
    // Tokens from the queue come from status bytes and data bytes below 0x80, so this check guards
    // only against an out-of-range kChannelCount or kKeyCount.
    if (!validChannel(token.channel) || !validKey(token.data1))
        return;
    const int entry = Routing::keyEntry(token.channel, token.data1);
    // Example: note-on velocity 127 gives 1.0 and 64 gives 0.5039...; note-offs and note-on
    // velocity 0 give 0.0.
    const double velocity = token.type == kNoteOn ? static_cast<double>(token.data2) / 127.0 : 0.0;
    for (std::uint32_t k = table.keyBegin[entry]; k < table.keyBegin[entry + 1]; ++k)
        receiver.receiveMidiKey(table.renderers[k], token.data1, velocity);
}

void QLMidiManager::applyQueuedTokens(const Routing& table) noexcept
{
    QLMidiEvent token;
    // Every queued token is drained, so the queue is empty when this returns.
    while (eventQueue.pop_front(token) != 0)
    {
        // Acquire pairs with the release store in setNoteReceiver; it is reloaded per token, so a
        // receiver set mid-buffer takes effect from the next token.
        QLMidiNoteReceiver* receiver = noteReceiver.load(std::memory_order_acquire);
        if (receiver != nullptr)
        {
            if (token.type == kNoteOn || token.type == kNoteOff)
                deliverNote(table, token, *receiver);
            else if (token.type == kControlChange
                     && (token.data1 == kControllerAllNotesOff || token.data1 == kControllerAllSoundOff))
                receiver->receiveMidiAllNotesOff(token.channel, token.data1 == kControllerAllSoundOff);
        }
        // All Notes Off only goes to the receiver, while All Sound Off also sets any controls
        // mapped to that controller.
        if (token.type != kControlChange || token.data1 == kControllerAllNotesOff || controlManager == nullptr
            || !validChannel(token.channel) || !validController(token.data1))
            continue;
        // Single-precision division as the value has always been computed (64 gives 0.503937...).
        const double value = static_cast<double>(static_cast<float>(token.data2) / 127.0f);
        // Example: value 127 sets every mapped control to 1.0 and value 0 sets them to 0.0.
        const int entry = Routing::controllerEntry(token.channel, token.data1);
        for (std::uint32_t k = table.controllerBegin[entry]; k < table.controllerBegin[entry + 1]; ++k)
            controlManager->setControlValueLockFree(table.controls[k], value);
    }
}

bool QLMidiManager::processMidiDataBuffer(const void* bytes, std::int32_t count, std::uint8_t coalesce) noexcept
{
    if (bytes == nullptr || count <= 0)
        return false;
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    // One published table is held for the whole buffer, so every slice routes through the same
    // mappings even if an edit publishes meanwhile.
    const QLPublishedTable<Routing>::Reader table(routing);
    bool known = false;
    std::int32_t pos = 0;
    // A buffer with more tokens than the queue has links is applied in slices; each slice
    // makes progress (the drained queue has room for at least one token), so this ends.
    for (;;)
    {
        // consumed is relative to data + pos, so adding it to pos resumes at the refused message.
        const TokenizeOutcome outcome = tokenize(data + pos, count - pos, coalesce != 0, &eventQueue, true);
        known = known || outcome.known;
        applyQueuedTokens(*table);
        // With no allocated links at all nothing could ever be queued, so the loop stops instead
        // of retrying forever.
        if (!outcome.queueFull || (outcome.consumed == 0 && eventQueue.getAllocatedLinks() == 0))
            break;
        pos += outcome.consumed;
    }
    return known;
}

void QLMidiManager::pruneInvalidMappings()
{
    std::lock_guard<QLLocker> edit(editLock);
    for (std::int32_t c = 0; c < kChannelCount; ++c)
        for (std::int32_t cc = 0; cc < QLMidiChannel::kControllerCount; ++cc)
        {
            MapList& list = channels[c].ccMaps[cc];
            for (auto it = list.getHead(); it != nullptr;)
            {
                // Without a control manager every controller map counts as invalid and is removed;
                // key maps are never pruned.
                if (controlManager != nullptr && controlManager->getIsControlUsed(it->value.valueId))
                {
                    it = it->next;
                    continue;
                }
                QL_LOG("MIDI", "pruneInvalidMappings", "Unmapping chan %d cc %d from val id %d", c, cc,
                       static_cast<int>(it->value.valueId));
                it = list.deleteIterator(it);
            }
        }
    publishRouting();
}

void QLMidiManager::setNoteReceiver(QLMidiNoteReceiver* receiver) noexcept
{
    // Release makes the receiver's construction visible to the audio thread's acquire load.
    noteReceiver.store(receiver, std::memory_order_release);
}

const QLMidiChannel* QLMidiManager::getChannel(std::int32_t channel) const
{
    // An invalid channel answers null rather than an out-of-range pointer.
    return validChannel(channel) ? &channels[channel] : nullptr;
}

}   // namespace quorlane
