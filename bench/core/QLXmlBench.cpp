/*
 * Times parsing and serialising of a preset-list XML document. makePresetList builds 100
 * 'preset_file' elements with a 'path' attribute under 'saved_presets', wraps them in
 * 'xml_wrapper' under an untagged root, and returns the text of getFullStringDesc. Parsing
 * rebuilds the tree from that text each iteration, while serialising parses once outside the loop.
 */
#include "core/QLXml.h"

#include <string>

#include <benchmark/benchmark.h>

namespace xml_bench {

namespace {

using quorlane::QLSmartPtr;
using quorlane::QLXmlElement;

constexpr int kPresets = 100;

// A preset list document as the main component writes it.
std::string makePresetList()
{
    QLSmartPtr<QLXmlElement> presets(new QLXmlElement());
    presets->setTag("saved_presets");
    for (int i = 0; i < kPresets; ++i)
    {
        QLSmartPtr<QLXmlElement> file(new QLXmlElement());
        file->setTag("preset_file");
        // The path holds '&' and spaces, so the text includes a character XML requires escaped in
        // attribute values.
        const std::string path = "/Users/someone/Library/Lumivane/Presets/Preset & Co " + std::to_string(i) + ".lumi_preset";
        file->addAttribute("path", path.c_str());
        // The second argument follows nesting depth: 0 at the root, 1 under the wrapper, 2 here.
        presets->addChildElement(file, 2);
    }
    QLSmartPtr<QLXmlElement> wrapper(new QLXmlElement());
    wrapper->setTag("xml_wrapper");
    wrapper->addChildElement(presets, 1);
    QLXmlElement doc;
    doc.addChildElement(wrapper, 0);
    QLSmartPtr<quorlane::QLString> text = doc.getFullStringDesc(0);
    return std::string(text->getStorage(), static_cast<std::size_t>(text->getLength()));
}

// Restoring the preset list: parse, then read every path.
void BM_QLXmlElement_parse(benchmark::State& state)
{
    const std::string document = makePresetList();
    for (auto _ : state)
    {
        QLXmlElement doc(document.data(), document.size());
        // Child 0 of the parsed root is the wrapper; saved_presets is then found by tag under it.
        QLSmartPtr<QLXmlElement> presets = doc.getChildElement(0)->getChildElement("saved_presets", 0);
        int paths = 0;
        for (int i = 0; i < presets->getNumChildElements(); ++i)
            paths += presets->getChildElement(i)->getAttribValue("path") ? 1 : 0;
        benchmark::DoNotOptimize(paths);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}
BENCHMARK(BM_QLXmlElement_parse);

void BM_QLXmlElement_getFullStringDesc(benchmark::State& state)
{
    const std::string document = makePresetList();
    QLXmlElement doc(document.data(), document.size());
    for (auto _ : state)
    {
        QLSmartPtr<quorlane::QLString> text = doc.getFullStringDesc(0);
        benchmark::DoNotOptimize(text->getLength());
    }
    // Counted against the source document's size, the same measure the parse benchmark uses.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}
BENCHMARK(BM_QLXmlElement_getFullStringDesc);

}   // namespace

}   // namespace xml_bench
