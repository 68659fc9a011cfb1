#pragma once
// Writes bank files from patches built in code: the tool behind ql_bank_writer and the tests'
// bank fixtures.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/QLRiffPacker.h"
#include "core/QLSmartPtr.h"
#include "core/QLTypes.h"
#include "network/QLRenderEngineAttributes.h"

namespace quorlane {

/** A bank to be written: its name and author, and the slots that hold a patch (the others stay
    empty). write() creates the bank through QLBankFile, stores each slot's patch data and
    metadata, and only then puts the file in place, so a failed write leaves no half-written
    bank behind and an existing file as it was.

    A slot's patch data ('pdat', a chunk tree packed without checksum) is a 'RIFF' tree with one
    'data' child whose bytes are the patch description the engine loads (loadPatchDesc): the
    packed 'ptch' tree. The bank list hands the 'data' child on to the plug-in unchanged.

    Threads: one thread at a time (a command line, a test). Allocates. */
class QLBankWriter
{
public:
    /** The modification date every written record carries, in the records' own form. */
    static constexpr const char* kFixedDate = "Tue Dec  1 12:00:00 2026\n";

    /** The root and child ids of a slot's patch data. */
    static constexpr std::uint32_t kSlotDataRoot = ql_fourcc("RIFF");
    static constexpr std::uint32_t kSlotPatchDescription = ql_fourcc("data");

    /** One slot that holds a patch. */
    struct Slot
    {
        int index;
        std::string name;
        std::string description;
        QLSmartPtr<QLRiffPacker> patch;
        /** Search words: written after the description (which the librarian searches) and
            as the genre. */
        std::string keywords;
        /** The slot's picture, an image chunk; none when empty. */
        QLSmartPtr<QLRiffPacker> picture;
    };

    /** An empty bank of that name and author. Allocates. */
    QLBankWriter(std::string bankName, std::string author);

    /** Puts patch into slot index (0 to 63) with its metadata's name, description, keywords
        and picture; false, changing nothing, for another index, a slot already taken or an
        empty patch. Allocates. */
    bool addSlot(int index, std::string name, std::string description, QLSmartPtr<QLRiffPacker> patch,
                 std::string keywords = {}, QLSmartPtr<QLRiffPacker> picture = {});

    /** The bank's own description, keywords and picture (none until set). Allocates. */
    void setBankInfo(std::string description, std::string keywords, QLSmartPtr<QLRiffPacker> picture);

    /** The slots added so far, in the order they were added. Never allocates. */
    const std::vector<Slot>& getSlots() const { return slots; }

    /** Writes the bank to file (replacing a file that is there); true when it is in place.
        On false, error says why and the file is as it was. The same bank writes the same
        bytes every time: nothing is drawn or read from the clock (every date is kFixedDate).
        The bank's id (its record's, which names the bank in host sessions) is a digest of
        everything the bank holds (its name, description, keywords and picture, every slot's
        record and patch data): banks of different content have different ids. A slot's record
        id is made from the bank's and the slot's names. Allocates; waits for the disk. */
    bool write(const juce::File& file, std::string& error) const;

    /** A slot's patch data for the patch tree, as write() stores it. Allocates. */
    static juce::MemoryBlock slotData(const QLSmartPtr<QLRiffPacker>& patch);

    /** The demo bank the plug-in ships: every recipe of QLDemoPatches in its slot (slot 0 the
        test tone, slot 1 the soft sine keys), each with its metadata and a picture drawn here,
        made by engine's factories. Allocates. */
    static QLBankWriter demoBank(const QLRenderEngineAttributes* engine);

    /** The command line: args[0] the program, args[1] the bank file to write, optional
        args[2] the bank's name (default "Demo"). Writes the demo bank; answers the exit code:
        0 written, 1 wrong arguments (usage on err), 2 not written (reason on err). Allocates. */
    static int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

private:
    std::string bankName;
    std::string author;
    std::string bankDescription;
    std::string bankKeywords;
    QLSmartPtr<QLRiffPacker> bankPicture;
    std::vector<Slot> slots;
};

}   // namespace quorlane
