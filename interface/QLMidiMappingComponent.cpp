/*
 * Lets the user bind MIDI to registered receivers (child components or plain rectangles) and plays
 * notes from the computer keyboard. Entering a mapping mode stops the receivers taking clicks and
 * disables the image buttons; mouseDown then arms receivers into numbered groups, and
 * paintOverChildren blinks their outlines. performMappingFromMidiData touches only the mailbox and
 * atomic flags. learnPollCallback takes the stored block and learnFromBlock hands it to the render
 * engine for each armed receiver. A block is accepted only while lockedOut is clear; taking a
 * block starts the lockout timer, and midiMapCallback clears the flag when that timer fires.
 */
#include "interface/QLMidiMappingComponent.h"

#include <algorithm>

#include "core/QLLogger.h"
#include "engine/QLRenderEngine.h"
#include "interface/QLCommandIds.h"
#include "interface/QLImageButton.h"
#include "interface/QLLookAndFeel.h"
#include "interface/QLTimer.h"

namespace quorlane {

namespace {

/** The computer keyboard's note keys, in semitone order from the octave's first key. */
constexpr std::array<char, 15> kNoteKeys = {'A', 'W', 'S', 'E', 'D', 'F', 'T', 'G', 'Y', 'H', 'U', 'J', 'K', 'O', 'L'};

/** The semitone of a key code (letters in either case), or -1 for a key that plays nothing. */
int semitoneOfKey(int upperKeyCode)
{
    // Linear search: 'A' gives 0, 'W' gives 1, 'K' gives 12 and 'L' gives 14. Callers pass the
    // code through upperLetter first, so a lower-case letter matches too.
    for (std::size_t k = 0; k < kNoteKeys.size(); ++k)
        if (kNoteKeys[k] == upperKeyCode)
            return static_cast<int>(k);
    return -1;
}

int upperLetter(int keyCode)
{
    // Only ASCII 'a' to 'z' are shifted ('z' becomes 'Z'); every other code comes back unchanged.
    return keyCode >= 'a' && keyCode <= 'z' ? keyCode - 'a' + 'A' : keyCode;
}

// The drawing colours of receivers and captions.
const juce::Colour kArmedColour(0, 255, 0);
const juce::Colour kWaitingColour(255, 127, 0);
// Half-transparent yellow, so the caption does not hide the controls under it.
const juce::Colour kCaptionColour = juce::Colour(255, 255, 0).withAlpha(static_cast<std::uint8_t>(127));
constexpr int kOutlineThickness = 3;

}   // namespace

// Each timer gets a static callback with this as its user pointer; none is started here.
QLMidiMappingComponent::QLMidiMappingComponent()
    : blinkTimer(std::make_unique<QLTimer>()),
      lockoutTimer(std::make_unique<QLTimer>()),
      learnTimer(std::make_unique<QLTimer>())
{
    blinkTimer->registerCallback(&QLMidiMappingComponent::blinkCallback, this);
    lockoutTimer->registerCallback(&QLMidiMappingComponent::midiMapCallback, this);
    learnTimer->registerCallback(&QLMidiMappingComponent::learnPollCallback, this);
}

// Stopping all three timers keeps any callback from reaching this object after it is gone.
QLMidiMappingComponent::~QLMidiMappingComponent()
{
    blinkTimer->stopTimer();
    lockoutTimer->stopTimer();
    learnTimer->stopTimer();
}

//==== receivers and mode ====

void QLMidiMappingComponent::registerChildCCReceiver(std::uint16_t controlId, juce::Component* component,
                                                     juce::Rectangle<int> rectangle)
{
    // A receiver without a component needs a rectangle of positive size. With a component the
    // rectangle is still stored, but receiverArea uses the component's bounds while it is visible.
    if (component == nullptr && (rectangle.getWidth() <= 0 || rectangle.getHeight() <= 0))
        return;
    _ql_midi_component record;
    record.kind = QLMIDIMAPPINGMODE_CC;
    record.component = component;
    record.x = rectangle.getX();
    record.y = rectangle.getY();
    record.width = rectangle.getWidth();
    record.height = rectangle.getHeight();
    record.controlId = controlId;
    // Appended, so a receiver's index is its position in this list; savedEnabled and
    // removeAllMappedTo rely on that index.
    receivers.getItems().push_back(record);
    QL_LOG("MIDI_UI", "registerChildCCReceiver", "registered child receiver component.");
}

int QLMidiMappingComponent::getReceiverCount() const
{
    return receivers.getCount();
}

QLMidiMappingComponent::_ql_midi_component QLMidiMappingComponent::getReceiver(int i) const
{
    // An index out of range gives a default-constructed record rather than failing.
    if (i < 0 || i >= receivers.getCount())
        return {};
    return receivers.getItems()[static_cast<std::size_t>(i)];
}

void QLMidiMappingComponent::setMidiMappingMode(QLMidiMappingMode mode)
{
    // exchange returns the old mode. entering and leaving are true only for changes to or from
    // OFF, so a change from KEYS to CC is neither.
    const auto previous = static_cast<QLMidiMappingMode>(mappingMode.exchange(mode));
    const bool entering = previous == QLMIDIMAPPINGMODE_OFF && mode != QLMIDIMAPPINGMODE_OFF;
    const bool leaving = previous != QLMIDIMAPPINGMODE_OFF && mode == QLMIDIMAPPINGMODE_OFF;
    // Group numbering starts again with every mode change, and every receiver is disarmed below.
    groupCount = 0;

    // A block accepted for the old mode is not learnt in the new one.
    std::array<std::uint8_t, kMaxLearnBytes> dropped;
    // This also restarts the lockout window when a block was waiting.
    takePendingBlock(dropped);

    if (mode != QLMIDIMAPPINGMODE_OFF)
    {
        blinkTimer->startTimer(kBlinkMs);
        learnTimer->startTimer(kLearnPollMs);
        // The saved enabled states are cleared only on entering from OFF, so a change between two
        // mapping modes keeps the states saved at the first entry.
        if (entering)
            savedEnabled.resize(0);
    }
    else
    {
        blinkTimer->stopTimer();
        learnTimer->stopTimer();
    }

    // In a mapping mode the children stop taking clicks, so the clicks reach this component's
    // mouseDown.
    const bool clicksToComponents = mode == QLMIDIMAPPINGMODE_OFF;
    auto& items = receivers.getItems();
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        _ql_midi_component& r = items[i];
        r.armed = false;
        if (r.component == nullptr)
            continue;
        if (entering)
            savedEnabled.setItemAt(static_cast<int>(i), r.component->isEnabled());
        r.component->setInterceptsMouseClicks(clicksToComponents, clicksToComponents);
        // Only QLImageButton receivers are disabled and restored; other components keep their
        // enabled state.
        if (auto* button = dynamic_cast<QLImageButton*>(r.component))
        {
            if (entering)
                button->setEnabled(false);
            // A receiver registered during the mode was never disabled and has no saved state.
            else if (leaving && static_cast<int>(i) < savedEnabled.getCount())
                button->setEnabled(savedEnabled.itemAt(static_cast<int>(i)));
        }
    }
    repaint();
    // Hook for subclasses, run after the receivers have been updated and a repaint requested.
    midiMappingModeChanged(mode);
}

void QLMidiMappingComponent::midiMappingModeChanged(QLMidiMappingMode)
{
}

QLMidiMappingMode QLMidiMappingComponent::getMidiMappingMode() const noexcept
{
    return static_cast<QLMidiMappingMode>(mappingMode.load(std::memory_order_acquire));
}

//==== MIDI ====

void QLMidiMappingComponent::performMappingFromMidiData(const void* bytes, int count) noexcept
{
    // A block is dropped while the lockout runs, or when it is null or empty.
    if (lockedOut.load(std::memory_order_acquire) || bytes == nullptr || count <= 0)
        return;
    // claim fails while an earlier block is still stored.
    if (!mailbox.claim())
        return;   // the block before is still being learnt from
    // The flag is set before the bytes are written, so any later block is dropped until
    // midiMapCallback clears it.
    lockedOut.store(true, std::memory_order_release);
    mailbox.fill(bytes, count);
}

bool QLMidiMappingComponent::isMidiMapLockedOut() const noexcept
{
    return lockedOut.load(std::memory_order_acquire);
}

int QLMidiMappingComponent::takePendingBlock(std::array<std::uint8_t, kMaxLearnBytes>& bytes)
{
    // take gives -1 when no block is stored.
    const int count = mailbox.take(bytes);
    if (count < 0)
        return -1;
    // The window in which further blocks are ignored starts now.
    lockoutTimer->startTimer(kLockoutMs);
    return count;
}

void QLMidiMappingComponent::learnPollCallback(void* user)
{
    auto* self = static_cast<QLMidiMappingComponent*>(user);
    std::array<std::uint8_t, kMaxLearnBytes> bytes;
    // Runs every kLearnPollMs while a mapping mode is on.
    const int count = self->takePendingBlock(bytes);
    if (count >= 0)
        self->learnFromBlock(bytes.data(), count);
}

void QLMidiMappingComponent::learnFromBlock(const std::uint8_t* bytes, int count)
{
    QL_LOG("MIDI_UI", "performMappingFromMidiData", "midi mapping from %d raw data bytes.", count);
    const QLMidiMappingMode mode = getMidiMappingMode();
    int position = 0;
    int remaining = count;
    auto& items = receivers.getItems();
    // Each group learns from the bytes after those the groups before it used, so groups armed
    // together learn from successive controller messages.
    for (int g = 0; g <= groupCount; ++g)
    {
        // These are reset for each group. The first armed receiver of a group parses a controller
        // message from the bytes, and later receivers of that group reuse the result.
        std::int32_t status = -1;
        std::int32_t channel = -1;
        std::int32_t controller = -1;
        for (_ql_midi_component& r : items)
        {
            if (!r.armed || r.group != g || renderEngine == nullptr)
                continue;
            QLRESULT answer = QLRESULT_FAILED;
            if (mode == QLMIDIMAPPINGMODE_KEYS)
            {
                // In key mode every armed receiver is given the whole block.
                answer = renderEngine->mapMidiKeysTo(r.renderer, bytes, count);
            }
            else if (mode == QLMIDIMAPPINGMODE_CC)
            {
                if (status < 0 || channel < 0 || controller < 0)
                {
                    // A controller message needs three bytes, so a group that finds fewer left
                    // learns nothing.
                    if (remaining >= 3)
                    {
                        std::int32_t consumed = 0;
                        answer = renderEngine->mapMidiContinousControllerFromData(
                            r.controlId, bytes + position, remaining, &status, &channel, &controller, &consumed);
                        // The clamp keeps position within count. For example, with 6 bytes, group
                        // 1 consumes bytes 0 to 2 and group 2 parses from byte 3.
                        consumed = std::clamp(consumed, 0, remaining);
                        position += consumed;
                        remaining -= consumed;
                    }
                }
                else
                {
                    // The group's controller is known: this further receiver takes it too.
                    answer = renderEngine->midiMapAddCCToControlValue(r.controlId, 0, channel, controller);
                }
            }
            // On success the receiver is disarmed and leaves its group. In key mode the stored
            // channel and controller stay -1.
            if (answer == QLRESULT_OK)
            {
                r.armed = false;
                r.group = -1;
                r.channel = channel;
                r.controller = controller;
                QL_LOG("MIDI_UI", "performMappingFromMidiData", "successfully stream mapped chan %d cc %d", channel,
                       controller);
            }
            else
            {
                QL_LOG("MIDI_UI", "performMappingFromMidiData", "unsuccessful mapping chan %d cc %d!", channel,
                       controller);
            }
        }
    }
    repaint();
}

//==== timer callbacks ====

void QLMidiMappingComponent::blinkCallback(void* user)
{
    auto* self = static_cast<QLMidiMappingComponent*>(user);
    // Flipping this makes armed receivers alternate between green and orange on each tick.
    self->blinkOn = !self->blinkOn;
    // The repaint is posted and done later by handleCommandMessage.
    self->postCommandMessage(QL_CMD_REPAINT);
}

void QLMidiMappingComponent::midiMapCallback(void* user)
{
    auto* self = static_cast<QLMidiMappingComponent*>(user);
    // Clearing the flag lets the next block in. Stopping the timer makes the lockout a single
    // shot.
    self->lockedOut.store(false, std::memory_order_release);
    self->lockoutTimer->stopTimer();
}

//==== drawing ====

void QLMidiMappingComponent::paint(juce::Graphics&) {}

juce::Rectangle<int> QLMidiMappingComponent::receiverArea(const _ql_midi_component& r) const
{
    // A visible component's bounds are converted into this component's coordinates. Otherwise the
    // stored rectangle is used.
    if (r.component != nullptr && r.component->isVisible())
        return getLocalArea(r.component, r.component->getLocalBounds());
    return {r.x, r.y, r.width, r.height};
}

void QLMidiMappingComponent::paintOverChildren(juce::Graphics& g)
{
    const QLMidiMappingMode mode = getMidiMappingMode();
    const auto& items = receivers.getItems();
    if (mode != QLMIDIMAPPINGMODE_OFF)
    {
        for (const _ql_midi_component& r : items)
        {
            // Only receivers of the current mode's kind are outlined; registerChildCCReceiver
            // registers only the CC kind.
            if (r.kind != mode)
                continue;
            const juce::Rectangle<int> area = receiverArea(r);
            if (blinkOn && r.armed)
            {
                g.setColour(kArmedColour);
                if (mode == QLMIDIMAPPINGMODE_CC)
                    g.drawFittedText(juce::String(r.group), area, juce::Justification::centred, 1);
            }
            else
            {
                g.setColour(kWaitingColour);
            }
            g.drawRect(area, kOutlineThickness);
        }
        // The caption area becomes the whole component the first time it is empty, and keeps that
        // value afterwards.
        if (captionArea.isEmpty())
            captionArea = getLocalBounds();
        g.setColour(kCaptionColour);
        // Font height is a quarter of the caption area's height, with up to three lines.
        g.setFont(juce::Font(0.25f * static_cast<float>(captionArea.getHeight())));
        g.drawFittedText(mode == QLMIDIMAPPINGMODE_CC ? "MIDI Controller Mapping Mode" : "MIDI Key Mapping Mode",
                         captionArea, juce::Justification::centred, 3);
    }

    // The mapped marker is drawn in every mode, including OFF.
    const juce::Colour inner = findColour(QLLookAndFeel::kTraceColourId).withAlpha(0.5f);
    const juce::Colour outer = inner.contrasting(0.9f).withAlpha(0.5f);
    for (const _ql_midi_component& r : items)
    {
        // A receiver counts as mapped when it has a learnt controller or a first key.
        if (r.controller < 0 && r.keyFirst < 0)
            continue;
        const juce::Rectangle<int> area = receiverArea(r);
        // A bold 14-point "M" in the contrasting colour under a 10-point one gives the marker an
        // outline.
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.setColour(outer);
        g.drawText("M", area, juce::Justification::centredBottom, false);
        g.setFont(juce::Font(10.0f));
        g.setColour(inner);
        g.drawText("M", area, juce::Justification::centredBottom, false);
    }
}

//==== mouse and keys ====

void QLMidiMappingComponent::mouseDown(const juce::MouseEvent& event)
{
    const QLMidiMappingMode mode = getMidiMappingMode();
    if (mode == QLMIDIMAPPINGMODE_OFF)
        return;
    const juce::Point<int> at = event.getEventRelativeTo(this).getPosition();
    const bool right = event.mods.isRightButtonDown();
    std::vector<int> menuReceivers;
    auto& items = receivers.getItems();
    // Walks from the last receiver backwards, and every receiver under the point is toggled, not
    // just the topmost.
    for (std::size_t k = items.size(); k-- > 0;)
    {
        _ql_midi_component& r = items[k];
        if (!receiverArea(r).contains(at))
            continue;
        if (right)
        {
            // A right click only collects receivers for the menu and arms nothing.
            menuReceivers.push_back(static_cast<int>(k));
            continue;
        }
        if (!r.armed)
        {
            // Shift adds to the current group unless there is none yet. Click A gives group 1,
            // shift-click B also gives group 1, and a plain click on C gives group 2.
            if (!event.mods.isShiftDown() || groupCount == 0)
                ++groupCount;
            r.group = groupCount;
        }
        // Clicking an armed receiver disarms it and leaves its group number as it was.
        r.armed = !r.armed;
    }
    if (!menuReceivers.empty())
        showReceiverMenu(menuReceivers);
    repaint();
}

void QLMidiMappingComponent::showReceiverMenu(const std::vector<int>& hit)
{
    const QLMidiMappingMode mode = getMidiMappingMode();
    juce::PopupMenu menu;
    menu.addItem(1, "remove all mapped to this");
    // The SafePointer makes the menu's callback do nothing if this component is gone. The indices
    // and the mode are captured as they were when the menu opened.
    juce::Component::SafePointer<QLMidiMappingComponent> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options(), [self, hit, mode](int chosen) {
        if (chosen != 1 || self == nullptr)
            return;
        for (int i : hit)
            self->removeAllMappedTo(i, mode);
        self->repaint();
    });
}

void QLMidiMappingComponent::removeAllMappedTo(int i, QLMidiMappingMode mode)
{
    if (i < 0 || i >= receivers.getCount())
        return;
    _ql_midi_component& r = receivers.getItems()[static_cast<std::size_t>(i)];
    // Key mode clears the receiver's key fields; controller mode clears its channel, controller
    // and first key.
    if (mode == QLMIDIMAPPINGMODE_KEYS)
    {
        if (renderEngine != nullptr)
            renderEngine->midiUnmapAllKeysFromRenderer(r.renderer);
        r.keyFirst = -1;
        r.keySecond = -1;
        r.keyRange = QLIRange(-1, 1);
    }
    else if (mode == QLMIDIMAPPINGMODE_CC)
    {
        if (renderEngine != nullptr)
            renderEngine->midiUnmapAllCCFromControlValue(r.controlId);
        r.channel = -1;
        r.controller = -1;
        r.keyFirst = -1;
    }
}

bool QLMidiMappingComponent::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const int upper = upperLetter(code);
    // Z and X move the octave within 0 to kMaxOctave. Every key press returns true, so none passes
    // on to other components.
    if (upper == 'Z')
    {
        if (octave > 0)
            --octave;
        return true;
    }
    if (upper == 'X')
    {
        if (octave < kMaxOctave)
            ++octave;
        return true;
    }
    const int semitone = semitoneOfKey(upper);
    if (semitone < 0 || renderEngine == nullptr)
        return true;
    // A key already held is ignored, which drops auto-repeat.
    for (int k = 0; k < heldCount; ++k)
        if (upperLetter(heldKeys[static_cast<std::size_t>(k)].keyCode) == upper)
            return true;   // the key repeating while held
    // For example, octave 4 with 'E' (semitone 3) gives note 51.
    const int note = octave * 12 + semitone;
    // When every held-key slot is full, the key plays nothing.
    if (note >= 0 && heldCount < static_cast<int>(heldKeys.size()))
    {
        renderEngine->sendAllChanMidiNoteOn(note, 1.0);
        // The original key code is kept, because keyStateChanged asks the keyboard whether that
        // code is still down.
        heldKeys[static_cast<std::size_t>(heldCount++)] = {code, note};
    }
    return true;
}

bool QLMidiMappingComponent::keyStateChanged(bool)
{
    bool released = false;
    // The walk goes backwards so that moving the last entry into a freed slot never skips an
    // unchecked key.
    for (int k = heldCount; k-- > 0;)
    {
        const HeldKey held = heldKeys[static_cast<std::size_t>(k)];
        if (isComputerKeyDown(held.keyCode))
            continue;
        if (renderEngine != nullptr)
            renderEngine->sendAllChanMidiNoteOff(held.note);
        heldKeys[static_cast<std::size_t>(k)] = heldKeys[static_cast<std::size_t>(--heldCount)];
        released = true;
    }
    // Returns true only when at least one note was released.
    return released;
}

void QLMidiMappingComponent::focusLost(FocusChangeType)
{
    // Sending note-offs here keeps notes from sticking once key releases stop arriving.
    releaseHeldNotes();
}

void QLMidiMappingComponent::releaseHeldNotes()
{
    if (renderEngine != nullptr)
        for (int k = 0; k < heldCount; ++k)
            renderEngine->sendAllChanMidiNoteOff(heldKeys[static_cast<std::size_t>(k)].note);
    heldCount = 0;
}

bool QLMidiMappingComponent::isComputerKeyDown(int keyCode) const
{
    return juce::KeyPress::isKeyCurrentlyDown(keyCode);
}

void QLMidiMappingComponent::handleCommandMessage(int commandId)
{
    if (commandId == QL_CMD_REPAINT)
        repaint();
}

//==== engine and timers ====

void QLMidiMappingComponent::setRenderEngine(QLRenderEngine* engine)
{
    // Switching engines first sends note-offs for the held notes to the old engine; setting the
    // same engine does nothing.
    if (engine == renderEngine)
        return;
    releaseHeldNotes();
    renderEngine = engine;
}

const juce::Timer& QLMidiMappingComponent::getBlinkTimer() const
{
    // Exposes the timers read-only, so callers can check for example whether they are running.
    return *blinkTimer;
}

const juce::Timer& QLMidiMappingComponent::getLockoutTimer() const
{
    return *lockoutTimer;
}

}   // namespace quorlane
