#pragma once
// Host MIDI: turns the raw bytes of a host block into tokens, applies the control changes
// among them to control values through per-channel maps, counts held notes per key, and keeps
// the per-channel key maps that assign keys to renderers.

#include <atomic>
#include <cstdint>

#include "core/QLDataBlock.h"
#include "core/QLEventHandler.h"
#include "core/QLEventManager.h"
#include "core/QLList.h"
#include "core/QLLocker.h"
#include "core/QLRange.h"
#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"
#include "network/QLPublishedTable.h"

namespace quorlane {

class QLControlManager;
class QLEvent;

/** The maps and held-note counts of one MIDI channel. Lists are changed and read only by
    QLMidiManager's map operations, under its edit lock; the audio thread reads the manager's
    published routing instead. Not copyable. */
class QLMidiChannel
{
public:
    /** One map: a control-change map drives valueId (renderer 0); a key map addresses
        rendererHandle (valueId 0). A map acts only while enabled. A plain value. */
    struct _ql_midi_map
    {
        std::uint16_t valueId = 0;
        std::int64_t rendererHandle = 0;
        std::uint8_t enabled = 0;
        bool operator==(const _ql_midi_map&) const = default;
    };

    static constexpr int kKeyCount = 128;
    /** Controller lists 0..255: the stored map format holds controller numbers up to 255,
        although MIDI bytes only ever name 0..127. */
    static constexpr int kControllerCount = 256;

    /** Empty lists, every count 0. Never allocates. */
    QLMidiChannel();
    QLMidiChannel(const QLMidiChannel&) = delete;
    QLMidiChannel& operator=(const QLMidiChannel&) = delete;
    /** Empties the lists (frees their links). */
    virtual ~QLMidiChannel();

    QLList<_ql_midi_map> keyMaps[kKeyCount];
    QLList<_ql_midi_map> ccMaps[kControllerCount];
    /** Per key: note-ons minus note-offs seen (a note-on of velocity 0 counts as an off).
        Atomic so that a reset from another thread never tears a count. */
    std::atomic<std::int32_t> noteCounts[kKeyCount];
    /** The same count for the whole channel. */
    std::atomic<std::int32_t> activeNoteCount{0};
};

/** One MIDI message as a token. type: 0x80 note off, 0x90 note on, 0xB0 control change;
    channel 0..15; data1 the key or controller (0..127); data2 the velocity or value (0..127);
    byteSize the message's length in bytes (3). extra is always 0 and data stays empty. */
class QLMidiEvent
{
public:
    QLMidiEvent() = default;
    QLMidiEvent(const QLMidiEvent&) = default;
    QLMidiEvent& operator=(const QLMidiEvent&) = default;
    virtual ~QLMidiEvent() = default;

    std::int32_t type = 0;
    std::int32_t channel = 0;
    std::int32_t extra = 0;
    std::int32_t data1 = 0;
    std::int32_t data2 = 0;
    QLDataBlock data;
    std::int32_t byteSize = 0;
};

/** Where the notes of host MIDI go: the engine plays them on the renderers that the keys map to.
    The manager calls it on the thread that applies host MIDI (the audio thread), in the order of
    the bytes, never while it holds a lock of its own. An implementation never allocates. */
class QLMidiNoteReceiver
{
public:
    virtual ~QLMidiNoteReceiver() = default;
    /** A note of key for renderer: velocity (0..1, the MIDI velocity / 127) above 0 starts it,
        0 (a note-off, or a note-on of velocity 0) stops it. */
    virtual void receiveMidiKey(std::int64_t renderer, std::int32_t key, double velocity) noexcept = 0;
    /** Controller 123 (all notes off) or, with soundOff, 120 (all sound off) on channel: every
        sounding note ends. */
    virtual void receiveMidiAllNotesOff(std::int32_t channel, bool soundOff) noexcept = 0;
};

/** The engine's MIDI manager: 16 channels of maps and note counts, a token queue and a lock.

    Tokenizer: each message begins with its status byte (no running status: loose data bytes
    are skipped one at a time). A status byte 0x80..0xF7 where a data byte is expected abandons
    the unfinished message and starts the next one; real-time bytes 0xF8..0xFF may stand
    anywhere, also inside a message, and are passed over. So data bytes are always 0..127 and
    every key or controller number that reaches a table is in range. Note messages are counted
    per key and tokenized; control changes act on the mapped controls, and host notes go to the
    note receiver (when one is set) for every renderer their channel's key list maps them to.
    Only control changes coalesce: notes reach the receiver one for one, in order. The tokenizer and
    the application of host bytes write no log lines, since they run on the audio thread; the
    mapping operations log to category "MIDI".

    Threads and locks: processMidiDataBuffer() runs on the audio thread (one caller at a
    time) and takes no lock: it reads the routing, an immutable table of every enabled map
    (per channel and key the renderers, per channel and controller the control ids), which
    each map edit rebuilds from the channel lists and publishes with one pointer swap
    (QLPublishedTable); a replaced table is freed later by an editor, never by the audio
    thread. The token queue belongs to the thread that applies host bytes. The mapping
    operations and queries run on the message thread and are serialised by editLock, which the
    audio thread never takes. Note counts are atomics written by the tokenizer's thread.

    The 'midm' chunk (an engine format; nothing in this system writes or reads it):
    'ver ' (16-byte version record), 'kmap' with one 24-byte 'keyh' per key map (int32
    channel, int32 key, int64 renderer, 8 reserved bytes), 'cmap' with one 24-byte 'cnth' per
    map of a control in use (int32 channel, int32 controller, 8 reserved, uint16 id, 6
    reserved); little-endian; the enabled flag is not stored. */
class QLMidiManager : public QLEventHandler
{
public:
    static constexpr int kChannelCount = 16;
    /** Links of the token queue allocated at construction. processMidiDataBuffer() never
        needs more: a buffer with more messages is applied in slices. */
    static constexpr int kQueueCapacity = 50;
    /** Controller 123 (all notes off) never drives a control; it and 120 (all sound off) end
        every sounding note through the note receiver. */
    static constexpr int kControllerAllNotesOff = 123;
    static constexpr int kControllerAllSoundOff = 120;
    /** Different renderers one host note reaches at most (the engine holds at most 16). */
    static constexpr int kMaxNoteTargets = 32;
    /** Event types this handler answers (numbers of the engine's event table). */
    static constexpr QLEventType kEventPruneMappings = 2;
    static constexpr QLEventType kEventLoadPreset = 7;

    //==== construction and identity ====
    /** No maps, counts 0, a token queue with kQueueCapacity pooled links. Both managers are
        borrowed and must outlive this one; the event manager is the parent handler (this
        manager does not register for its mail). A null control manager makes control
        changes and the 'midm' writer's control test no-ops. Allocates. */
    QLMidiManager(QLEventManager* eventManager, QLControlManager* controlManager);
    /** Removes all maps, then frees the queue, the channels and the locks. */
    ~QLMidiManager() override;

    /** "QLMidiManager". */
    const char* getClassName() const override;
    /** Every note count of every channel back to 0. Any thread (a tokenizer running at the
        same time may lose a count). Never allocates. */
    void reset() override;
    /** Does nothing. */
    void init(std::uint8_t state) override;

    //==== events and mail (event thread) ====
    /** Type 2: pruneInvalidMappings(), 1. Type 7 with a chunk tree: the answer of
        setAllFromRiff(); with an object of another class 14 (bad data), without one 1. A null
        event and other types answer 1. Never throws. */
    QLRESULT handleEvent(QLEvent* event) override;
    /** Mail is ignored. */
    void handleQLMailMessage(int message) override;

    //==== virtual operations added by the manager, in slot order ====
    /** Empties every key list and every controller list of every channel. Message thread.
        Never allocates. */
    virtual void removeAllMappings();
    /** Loads the maps of a 'midm' chunk (see the class comment). 16 (wrong form) for a null
        chunk, another id, or a missing or short 'ver ' child; 25 (too new) when the version
        is above this program's; the maps are unchanged on either refusal. Otherwise every
        map is replaced by the chunk's (records shorter than 24 bytes or with a channel, key
        or controller out of range are skipped) and the answer is 1. Message or event thread.
        Allocates. */
    virtual QLRESULT setAllFromRiff(QLSmartPtr<QLRiffPacker> chunk);
    /** A 'midm' chunk of every key map and of every controller map whose control is in use.
        Message or event thread. Allocates. */
    virtual QLSmartPtr<QLRiffPacker> getAllRiff();
    /** (channel, controller) maps to id only. False, nothing changed, for a channel outside
        0..15 or a controller outside 0..255. Message thread. Allocates a link. */
    virtual bool setMidiControlToValueId(std::int32_t channel, std::int32_t controller, std::uint16_t id);
    /** Adds a map of (channel, controller) to id after those it has. Range checks and cost as
        setMidiControlToValueId. */
    virtual bool addMidiControlToValueId(std::int32_t channel, std::int32_t controller, std::uint16_t id);
    /** Removes every controller map with that id and renderer 0. Allocates (the new routing)
        only when it removed one. */
    virtual void unmapControlValueId(std::uint16_t id);
    /** In every controller list of every channel, the first map with that id and renderer 0
        takes the flag. Never allocates. */
    virtual void enableMappedControlValueId(std::uint16_t id, std::uint8_t enabled);
    /** Whether the key's list holds a map with id 0 and that renderer; false out of range. */
    virtual bool getIsKeyMappedTo(std::int64_t renderer, std::int32_t channel, std::int32_t key);
    /** Whether the controller's list holds a map with that id and renderer 0; false out of
        range. */
    virtual bool getIsCCMappedTo(std::uint16_t id, std::int32_t channel, std::int32_t controller);
    /** Scans channels 0..15 and controllers 0..255; the last (channel, controller) whose list
        holds a map with that id is written to the outputs. Answers whether any was found;
        the outputs are untouched when none was. */
    virtual bool getCCMappedTo(std::uint16_t id, std::int32_t& channel, std::int32_t& controller);
    /** (channel, key) maps to the renderer only. False, nothing changed, for a channel
        outside 0..15 or a key outside 0..127. Allocates a link. */
    virtual bool setMidiKeyToRenderer(std::int32_t channel, std::int32_t key, std::int64_t renderer);
    /** Adds a map of (channel, key) to the renderer. Checks as setMidiKeyToRenderer. */
    virtual bool addMidiKeyToRenderer(std::int32_t channel, std::int32_t key, std::int64_t renderer);
    /** setMidiKeyToRenderer for keys start to start + span, both included; keys outside
        0..127 are refused and not mapped. True when nothing was refused (also for an empty
        range, start + span below start). */
    virtual bool setMidiKeyRangeToRenderer(std::int32_t channel, QLIRange keys, std::int64_t renderer);
    /** The same with addMidiKeyToRenderer. */
    virtual bool addMidiKeyRangeToRenderer(std::int32_t channel, QLIRange keys, std::int64_t renderer);
    /** Adds ids[i] to controller start + i for i from 0 to span - 1 (start + span itself is
        not included); nothing for a span below 1. Controllers outside 0..255 are refused and
        not mapped; true when nothing was refused. ids must hold span entries. */
    virtual bool addMidiCCtoControlValueRange(std::int32_t channel, QLIRange controllers, const std::uint16_t* ids);
    /** Removes every key map with id 0 and that renderer. Never allocates. */
    virtual void unmapRendererKeys(std::int64_t renderer);
    /** Not provided by this manager: answer 0 and write nothing. */
    virtual std::int32_t getMappedToControlCount(std::uint16_t id);
    virtual std::int32_t getMappedToControlByIndex(std::uint16_t id, std::int32_t index, std::int32_t& channel,
                                                   std::int32_t& controller);
    virtual std::int32_t getMappedToRendererCount(std::int64_t renderer);
    virtual std::int32_t getMappedRendererByIndex(std::int64_t renderer, std::int32_t index, std::int32_t& channel,
                                                  std::int32_t& key);
    /** Held keys of the channel: start = the lowest key with a count above 0, span = the
        highest such key - start; {-1, 0} when the channel's count is 0 or below, no key is
        above 0, or the channel is outside 0..15. Any thread. Never allocates. */
    virtual QLIRange getActiveNoteRange(std::int32_t channel);

    //==== tokens and host MIDI ====
    /** Appends the tokens of count bytes to list and counts the note messages; answers true
        when at least one complete known message (0x80..0xEF) was seen. A message whose bytes
        do not all lie in the buffer is not read. With coalesce, a token whose type, channel,
        extra and key or controller equal those of a token waiting in this manager's own
        queue updates that token (value, data, byte size) instead of being added. list may
        be the caller's own (MIDI learn); appending to it may allocate, and since this manager's
        queue is empty between host blocks a token for such a list never coalesces. Nothing
        for null bytes, a null list or count <= 0. The caller's thread (one tokenizing thread
        at a time per list). */
    bool tokenizeMidiData(const void* bytes, std::int32_t count, std::uint8_t coalesce, QLList<QLMidiEvent>* list);
    /** Tokenizes into the manager's queue, then applies each control change of a mapped
        controller other than 123: value = data2 / 127 (in single precision, then widened),
        written with the control manager's setControlValue to every enabled map with an id
        other than 0, in list order. With a note receiver, each note goes to it once for every
        renderer that an enabled key map of its (channel, key) names (velocity / 127; 0 for a
        note-off or a note-on of velocity 0), and controllers 123 and 120 end every note. The
        queue is empty afterwards.
        Maps edited meanwhile act from the next call on: one call reads one routing table.
        Answers the tokenizer's answer. Audio thread (one caller at a time). Takes no lock,
        writes no log line and never allocates; control values are written through the
        control manager's lock-free path. */
    bool processMidiDataBuffer(const void* bytes, std::int32_t count, std::uint8_t coalesce) noexcept;
    /** Removes every controller map whose control is not in use, logging each. Message or
        event thread. Never allocates. */
    void pruneInvalidMappings();
    /** One controller map, as replaceControlMaps takes it. */
    struct ControllerMap
    {
        std::int32_t channel;
        std::int32_t controller;
    };
    /** The controller maps of control id (renderer 0) become exactly maps[0..count): every
        other map of the id goes, maps of other ids stay as they are, a pair out of range or
        given twice counts once or not at all. The routing is rebuilt once, and only when the
        maps changed, so a control given the maps it has costs no allocation. Answers whether
        they changed. Message thread (or a host thread, serialised by editLock). */
    bool replaceControlMaps(std::uint16_t id, const ControllerMap* maps, int count);
    /** Host notes go to receiver from the next processMidiDataBuffer on; null stops them. The
        receiver is borrowed: it must outlive its registration, and processMidiDataBuffer must
        not run while it is taken away. Any thread. */
    void setNoteReceiver(QLMidiNoteReceiver* receiver) noexcept;

    /** The channel record (0..15), or null; for inspection. */
    const QLMidiChannel* getChannel(std::int32_t channel) const;
    /** Tokens waiting in the queue (0 between calls of processMidiDataBuffer). Lock-free. */
    int getQueuedTokenCount() const { return eventQueue.getCount(); }

private:
    /** The audio thread's view of the maps; defined in the .cpp. */
    struct Routing;

    /** What one tokenizer run did. */
    struct TokenizeOutcome
    {
        bool known = false;          // a complete known message was seen
        std::int32_t consumed = 0;   // bytes read up to where the run stopped
        bool queueFull = false;      // stopped at a token for which the queue has no free link
    };

    /** The tokenizer. With poolOnly (list is the queue) it stops before a token that would
        need a new link, so it never allocates. */
    TokenizeOutcome tokenize(const std::uint8_t* bytes, std::int32_t count, bool coalesce, QLList<QLMidiEvent>* list,
                             bool poolOnly) noexcept;
    /** Places one token (coalescing, appending); false when poolOnly and no link is free. */
    bool placeToken(const QLMidiEvent& token, bool coalesce, QLList<QLMidiEvent>* list, bool poolOnly) noexcept;
    /** Takes every token from the queue and applies the control changes and the notes. */
    void applyQueuedTokens(const Routing& table) noexcept;
    /** Hands a note token to the receiver for every renderer its key routes to. */
    void deliverNote(const Routing& table, const QLMidiEvent& token, QLMidiNoteReceiver& receiver) noexcept;
    /** Builds the routing from the channel lists and publishes it; the caller holds editLock.
        Allocates (and frees replaced tables). */
    void publishRouting();
    /** Empties every list; the caller holds editLock. */
    void clearAllLocked();
    /** Key maps of (channel, key): the only map becomes, or a map is added for, renderer; the
        caller holds editLock and publishes. */
    void mapKeyLocked(std::int32_t channel, std::int32_t key, std::int64_t renderer, bool only);

    QLControlManager* controlManager = nullptr;               // borrowed
    QLEventManager* eventManager = nullptr;                   // borrowed; the parent handler
    QLMidiChannel channels[kChannelCount];                    // the maps as edited; guarded by editLock
    QLList<QLMidiEvent> eventQueue;                           // the applying thread's own
    QLLocker editLock;                                        // serialises map edits and queries; never the audio thread's
    QLPublishedTable<Routing> routing;                        // what the audio thread reads
    std::atomic<QLMidiNoteReceiver*> noteReceiver{nullptr};   // borrowed
};

}   // namespace quorlane
