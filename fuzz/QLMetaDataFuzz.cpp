// Fuzz target "meta": a metadata record's chunk as a bank's 'meta' and 'pmta' compartments and
// the bank list hold it. Whatever the chunk, the record takes what it can; the record written
// back reads into a record with the same fields, which writes what it read byte for byte. (The
// first reading may give a record without a date the current date, as any read of an empty
// date does.)

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/QLMetaData.h"
#include "fuzz/QLFuzzCheck.h"
#include "storage/QLFilePacker.h"

using namespace quorlane;

namespace {

/** The record written and read into a new record. */
QLSmartPtr<QLMetaData> reread(const QLMetaData& record)
{
    const juce::MemoryBlock written = QLFilePacker::packRiff(record.getRiff());
    const QLSmartPtr<QLRiffPacker> back = fuzz::parseTree(static_cast<const std::uint8_t*>(written.getData()),
                                                          written.getSize());
    fuzz::check(back && back->getValid(), "a written record is a valid chunk");
    QLSmartPtr<QLMetaData> again(new QLMetaData());
    again->setRiff(back);
    return again;
}

} // namespace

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

    const QLSmartPtr<QLMetaData> again = reread(*record);
    const auto text = [](const QLSmartPtr<QLString>& s) {
        return s && s->getStorage() != nullptr ? std::string(s->getStorage(), static_cast<std::size_t>(s->getLength()))
                                               : std::string();
    };
    fuzz::check(text(again->getName()) == text(record->getName()) && text(again->getAuthor()) == text(record->getAuthor())
                    && text(again->getDescription()) == text(record->getDescription())
                    && text(again->getGenre()) == text(record->getGenre())
                    && text(again->getGeoString()) == text(record->getGeoString()),
                "a written record reads back with its texts");
    fuzz::check(again->getLocked() == record->getLocked() && again->getPasswordHash() == record->getPasswordHash()
                    && again->getTagCount() == record->getTagCount() && again->getId().isEqualTo(record->getId()),
                "a written record reads back with its lock, tags and id");
    for (int i = 0; i < record->getTagCount(); ++i)
        fuzz::check(again->getTagAt(i) == record->getTagAt(i), "the tags read back");
    if (!record->getLastModDate() || record->getLastModDate()->getLength() > 0)
        fuzz::check(text(again->getLastModDate()) == text(record->getLastModDate()), "a date reads back");

    const juce::MemoryBlock written = QLFilePacker::packRiff(again->getRiff());
    const juce::MemoryBlock rewritten = QLFilePacker::packRiff(reread(*again)->getRiff());
    fuzz::check(rewritten.getSize() == written.getSize()
                    && std::memcmp(rewritten.getData(), written.getData(), written.getSize()) == 0,
                "a record read back writes what it read");
    return 0;
}
