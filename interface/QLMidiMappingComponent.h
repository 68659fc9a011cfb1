#pragma once
// The MIDI-learn overlay: a component that binds MIDI controllers (or keys) to controls by
// example. The window that holds the receivers derives from it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/QLByteMailbox.h"
#include "core/QLRange.h"
#include "core/QLVector.h"

namespace quorlane {

class QLRenderEngine;
class QLTimer;

/** What the overlay maps while it is on. */
enum QLMidiMappingMode : std::int32_t
{
    QLMIDIMAPPINGMODE_OFF = 0,
    /** Controller (CC) mapping: a learnt controller drives the receiver's control. */
    QLMIDIMAPPINGMODE_CC = 1,
    /** Key mapping: learnt keys drive the receiver's renderer. */
    QLMIDIMAPPINGMODE_KEYS = 2,
};

/** The MIDI-learn overlay. While a mapping mode is on, clicks arm receivers (child widgets or
    rectangles standing for controls of the render engine) in numbered groups; the next MIDI
    block binds its first controller message to every receiver armed in group 1, the next
    controller message to group 2, and so on. The overlay draws the mode's caption, an outline
    round each receiver (blinking green while armed) and an "M" badge on mapped receivers, all
    in paintOverChildren; paint draws nothing. Letters of the computer keyboard play notes.

    The engine is lent by the subclass (setRenderEngine); while there is none, learning,
    removal and notes do nothing.

    Threads: everything runs on the message thread except performMappingFromMidiData and
    getMidiMappingMode, which a thread that must not wait (the host's audio thread) may call.
    That thread never touches the receivers: it copies an accepted block into a fixed mailbox
    (atomics only; no allocation, no lock, no log line), and a message-thread timer takes the
    block from there and learns from it. The lockout that ignores blocks for 500 ms after an
    accepted one is an atomic flag, set by that thread and cleared by the lockout timer, which
    the message thread starts when it takes the block. So the lockout window runs from the
    moment the block is taken. */
class QLMidiMappingComponent : public juce::Component
{
public:
    /** One receiver, in registration order. */
    struct _ql_midi_component
    {
        /** The mode in which the receiver is drawn: 1 for controller receivers. */
        std::int32_t kind = QLMIDIMAPPINGMODE_CC;
        /** The widget that stands for the control (not owned; it must outlive the overlay), or
            null. */
        juce::Component* component = nullptr;
        /** The receiver's area in the overlay when there is no visible component. */
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        /** Renderer handle for key mapping; 0 as registered. */
        std::int64_t renderer = 0;
        /** The control to bind. */
        std::uint16_t controlId = 0;
        /** Waiting for MIDI. */
        bool armed = false;
        /** Mapping group of an armed receiver; -1 before the first arming and after a
            successful mapping. */
        std::int32_t group = -1;
        /** Learnt MIDI channel and controller; -1 none. */
        std::int32_t channel = -1;
        std::int32_t controller = -1;
        /** Two further numbers of key mapping: -1, and -1 again when the keys are unmapped.
            Nothing learns them; a value of 0 or more in the first marks the receiver as mapped. */
        std::int32_t keyFirst = -1;
        std::int32_t keySecond = -1;
        /** The key range; (-1, 1) as registered and when the keys are unmapped. */
        QLIRange keyRange{-1, 1};
    };

    /** The bytes of one block the overlay learns from; the host path passes at most 256, so
        more are never needed. Bytes beyond this are not looked at. */
    static constexpr int kMaxLearnBytes = 256;
    /** How long blocks are ignored after an accepted one, and the blink period, in ms. */
    static constexpr int kLockoutMs = 500;
    static constexpr int kBlinkMs = 500;
    /** How often the message thread looks for an accepted block while a mode is on, in ms. */
    static constexpr int kLearnPollMs = 20;
    /** The octave of the computer keyboard: 4 at construction, 0 to 8. */
    static constexpr int kDefaultOctave = 4;
    static constexpr int kMaxOctave = 8;

    /** No receivers, mode 0, no groups, blink and lockout flags clear, octave 4, the blink and
        lockout timers made (not running). Message thread. Allocates. */
    QLMidiMappingComponent();
    /** Stops and deletes the timers. Touches no engine: the subclass lends the engine and must
        take it back (setRenderEngine(nullptr)) before the engine goes. Message thread. */
    ~QLMidiMappingComponent() override;

    //==== receivers and mode (message thread) ====
    /** Adds a controller receiver for controlId: the component (not owned; must outlive the
        overlay) or, when it is null or hidden, the rectangle in overlay coordinates. Nothing
        when the component is null and the rectangle has no area. A component registered twice
        gets two receivers. Message thread. Allocates. */
    void registerChildCCReceiver(std::uint16_t controlId, juce::Component* component, juce::Rectangle<int> rectangle);
    /** Number of receivers. Message thread. Never allocates. */
    int getReceiverCount() const;
    /** A copy of receiver i; a default record for an index out of range. Message thread. Never
        allocates. */
    _ql_midi_component getReceiver(int i) const;

    /** Switches the mode; the group count restarts at 0 and every receiver is disarmed.
        Entering a mode from off saves each receiver component's enabled state, lets clicks on
        the components reach this overlay and disables image buttons; leaving it for off gives
        the components their click handling and the image buttons their saved enabled state.
        Switching from one mode to another keeps the saved states. Starts or stops the blink
        timer. A block accepted but not yet learnt from is dropped. Message thread. */
    void setMidiMappingMode(QLMidiMappingMode mode);
    /** The mode. Any thread, lock-free. Never allocates. */
    QLMidiMappingMode getMidiMappingMode() const noexcept;
    /** Number of groups opened since the last mode change. Message thread. */
    int getMappingGroupCount() const { return groupCount; }

    //==== MIDI ====
    /** Takes the raw MIDI bytes of one host block for learning, in place of the engine's MIDI
        input while a mode is on. Nothing while the lockout flag is set, for count <= 0 or null
        bytes, or while an earlier block still waits to be learnt from; otherwise the lockout
        flag is set and the first kMaxLearnBytes bytes are handed to the message thread, which
        learns from them (see the class comment). Audio thread (one caller at a time). Never
        allocates, takes no lock. */
    void performMappingFromMidiData(const void* bytes, int count) noexcept;
    /** Whether blocks are being ignored now. Any thread, lock-free. */
    bool isMidiMapLockedOut() const noexcept;

    //==== timer callbacks (message thread; user is the overlay) ====
    /** Toggles the blink flag and posts QL_CMD_REPAINT to the overlay. */
    static void blinkCallback(void* user);
    /** Clears the lockout flag and stops the lockout timer. */
    static void midiMapCallback(void* user);

    /** The octave of the computer keyboard's notes. Message thread. */
    int getComputerKeyboardOctave() const { return octave; }

    //==== component overrides (message thread) ====
    /** Draws nothing: the overlay draws over the children. */
    void paint(juce::Graphics& g) override;
    /** Outlines (mode on), the caption (mode on) and the badges of mapped receivers. */
    void paintOverChildren(juce::Graphics& g) override;
    /** In a mode: every receiver under the click, last registered first, is handled: a right
        click offers "remove all mapped to this" (showReceiverMenu); another click arms the
        receiver in a new group (or, with Shift and a group open, in the newest group), or
        disarms an armed one. Then repaint. */
    void mouseDown(const juce::MouseEvent& event) override;
    /** The computer keyboard: A W S E D F T G Y H U J K O L play the semitones 0 to 14 above
        the octave's first key (note = octave x 12 + semitone) at velocity 1 until the key is
        released; Z lowers and X raises the octave within 0 to 8. Every key is consumed. A key
        held down plays its note once (no repeats). */
    bool keyPressed(const juce::KeyPress& key) override;
    /** Sends the note-off of every computer-keyboard note whose key is no longer down. */
    bool keyStateChanged(bool isKeyDown) override;
    /** Ends every computer-keyboard note: a key released elsewhere is never reported. */
    void focusLost(FocusChangeType cause) override;
    /** QL_CMD_REPAINT repaints. */
    void handleCommandMessage(int commandId) override;

protected:
    /** Lends the engine the overlay acts on (null for none; not owned). The notes of the
        computer keyboard still sounding end on the old engine first. Message thread. */
    void setRenderEngine(QLRenderEngine* engine);
    /** The engine lent, or null. Message thread. */
    QLRenderEngine* getRenderEngine() const { return renderEngine; }

    /** Offers the one menu item "remove all mapped to this" for the receivers under a right
        click; choosing it calls removeAllMappedTo for each of them with the mode of the click.
        The menu is asynchronous. Message thread. */
    virtual void showReceiverMenu(const std::vector<int>& receivers);
    /** Removes every map of receiver i: in key mode the renderer's key maps (the further
        numbers and the key range reset), in controller mode the control's controller maps
        (channel, controller and the first further number reset). The engine calls are skipped
        without an engine. Message thread. */
    void removeAllMappedTo(int i, QLMidiMappingMode mode);

    /** Told at the end of every setMidiMappingMode, with the new mode (a holder that feeds the
        overlay its MIDI learns when to). The default does nothing. Message thread. */
    virtual void midiMappingModeChanged(QLMidiMappingMode mode);

    /** Whether the key with this code is down now (the framework's keyboard state). Message
        thread. */
    virtual bool isComputerKeyDown(int keyCode) const;

    /** The timers (owned), for subclasses that show their state. */
    const juce::Timer& getBlinkTimer() const;
    const juce::Timer& getLockoutTimer() const;
    /** The blink flag. Message thread. */
    bool getBlinkState() const { return blinkOn; }

private:
    /** A computer-keyboard note that is sounding: the key code as delivered and its note. */
    struct HeldKey
    {
        int keyCode = 0;
        int note = 0;
    };
    static void learnPollCallback(void* user);
    /** Takes an accepted block from the mailbox into bytes: its length, or -1 when there is
        none. Starts the lockout timer when a block was taken. */
    int takePendingBlock(std::array<std::uint8_t, kMaxLearnBytes>& bytes);
    /** The mapping pass over the groups, from a block taken from the mailbox. */
    void learnFromBlock(const std::uint8_t* bytes, int count);
    /** The area of receiver r in overlay coordinates: its visible component's bounds, else
        its rectangle. */
    juce::Rectangle<int> receiverArea(const _ql_midi_component& r) const;
    void releaseHeldNotes();

    QLVector<_ql_midi_component> receivers;
    QLVector<bool> savedEnabled;   // per receiver, taken on entering a mode from off
    QLRenderEngine* renderEngine = nullptr;
    std::atomic<std::int32_t> mappingMode{QLMIDIMAPPINGMODE_OFF};
    int groupCount = 0;
    std::unique_ptr<QLTimer> blinkTimer;
    std::unique_ptr<QLTimer> lockoutTimer;
    std::unique_ptr<QLTimer> learnTimer;
    bool blinkOn = false;
    std::atomic<bool> lockedOut{false};
    juce::Rectangle<int> captionArea;   // empty until the caption is first drawn
    int octave = kDefaultOctave;
    std::array<HeldKey, 15> heldKeys{};
    int heldCount = 0;

    // The hand-over from the audio thread to the message thread.
    QLByteMailbox<kMaxLearnBytes> mailbox;

    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE(QLMidiMappingComponent)
};

}   // namespace quorlane
