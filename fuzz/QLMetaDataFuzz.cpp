// Fuzz target "meta": a metadata record's chunk as a bank's 'meta' and 'pmta' compartments and
// the bank list hold it. Whatever the chunk, the record takes what it can, and each of its texts
// is shown as well-formed text that differs only where the bytes were ill-formed; the record written
// back reads into a record with the same fields, which writes what it read byte for byte. (The
// first reading may give a record without a date the current date, as any read of an empty
// date does.)

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QLMetaData.h"
#include "core/QLUtf8.h"
#include "fuzz/QLFuzzRoundTrip.h"
#include "fuzz/QLFuzzStorageSupport.h"
#include "storage/QLFilePacker.h"
#include "storage/QLOutsideText.h"

using namespace quorlane;
using fuzz::textOf;

namespace {

/** The record's chunk as a bank's compartment holds it. */
std::vector<std::uint8_t> written(const QLMetaData& record)
{
    const juce::MemoryBlock block = QLFilePacker::packRiff(record.getRiff());
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    return std::vector<std::uint8_t>(bytes, bytes + block.getSize());
}

/** Written bytes read into a new record. */
QLSmartPtr<QLMetaData> readBack(const std::vector<std::uint8_t>& bytes)
{
    const QLSmartPtr<QLRiffPacker> back = fuzz::parseTree(bytes.data(), bytes.size());
    fuzz::check(back && back->getValid(), "a written record is a valid chunk");
    QLSmartPtr<QLMetaData> again(new QLMetaData());
    again->setRiff(back);
    return again;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QLSmartPtr<QLRiffPacker> tree = fuzz::parseTree(data, size);
    if (!tree || !tree->getValid())
        return 0;
    QLSmartPtr<QLMetaData> record(new QLMetaData());
    record->setRiff(tree);
    record->getName();
    record->getAuthor();
    record->getDescription();
    record->getGenre();
    record->getGeoString();
    record->getLastModDate();
    record->getLocked();
    for (int i = 0; i < record->getTagCount(); ++i)
        record->getTagAt(i);
    record->containsString(QLString("a"));
    record->getImageRiff();
    // Each text as the librarian and the metadata editor show it: the record's bytes with every
    // ill-formed part replaced, and nothing else changed.
    for (const QLSmartPtr<QLString>& text : {record->getName(), record->getAuthor(), record->getDescription(),
                                             record->getGenre(), record->getGeoString(), record->getLastModDate()})
    {
        const juce::String shown = ql_textFromBytes(text);
        fuzz::checkJuceText(shown, "a record's text is shown as well-formed text");
        const std::string bytes = textOf(text);
        fuzz::check(shown.toStdString() == ql_wellFormedUtf8(bytes.data(), bytes.size()), "only ill-formed parts are replaced");
    }

    QLSmartPtr<QLMetaData> again = readBack(written(*record));
    fuzz::check(textOf(again->getName()) == textOf(record->getName())
                    && textOf(again->getAuthor()) == textOf(record->getAuthor())
                    && textOf(again->getDescription()) == textOf(record->getDescription())
                    && textOf(again->getGenre()) == textOf(record->getGenre())
                    && textOf(again->getGeoString()) == textOf(record->getGeoString()),
                "a written record reads back with its texts");
    fuzz::check(again->getLocked() == record->getLocked() && again->getPasswordHash() == record->getPasswordHash()
                    && again->getTagCount() == record->getTagCount() && again->getId().isEqualTo(record->getId()),
                "a written record reads back with its lock, tags and id");
    for (int i = 0; i < record->getTagCount(); ++i)
        fuzz::check(again->getTagAt(i) == record->getTagAt(i), "the tags read back");
    if (!record->getLastModDate() || record->getLastModDate()->getLength() > 0)
        fuzz::check(textOf(again->getLastModDate()) == textOf(record->getLastModDate()), "a date reads back");

    fuzz::checkRoundTrip([&] { return written(*again); },
                         [&](const std::vector<std::uint8_t>& bytes) {
                             again = readBack(bytes);
                             return true;   // readBack checks the chunk
                         },
                         "a written record reads back", "a record read back writes what it read");
    return 0;
}
