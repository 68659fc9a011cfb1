// Fuzz target "meta": a metadata record's chunk as a bank's 'meta' and 'pmta' compartments and
// the bank list hold it. Whatever the chunk, the record takes what it can; the record written
// back reads into a record that writes the very same bytes.

#include <cstddef>
#include <cstdint>

#include "core/QLMetaData.h"
#include "fuzz/QLFuzzCheck.h"
#include "storage/QLFilePacker.h"

using namespace quorlane;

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

    const juce::MemoryBlock written = QLFilePacker::packRiff(record->getRiff());
    const QLSmartPtr<QLRiffPacker> back = fuzz::parseTree(static_cast<const std::uint8_t*>(written.getData()),
                                                          written.getSize());
    fuzz::check(back && back->getValid(), "a written record is a valid chunk");
    QLSmartPtr<QLMetaData> again(new QLMetaData());
    again->setRiff(back);
    fuzz::check(QLFilePacker::packRiff(again->getRiff()) == written, "a written record reads back whole");
    fuzz::check(again->getId().isEqualTo(record->getId()), "the record keeps its id");
    return 0;
}
